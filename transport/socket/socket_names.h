// Socket creation from port pools, host-name resolution both ways, and the
// name operations of the socket transports.
#pragma once

#include <cstdint>
#include <mutex>

#include "qtr/qtrb.h"

// One resolved address: a native socket address in a 28-byte slot.
typedef unsigned char QTRB_slot_t[28];

// Bit of QTRB_NewSocket's options: a listening endpoint.
inline constexpr uint32_t QTRB_LISTENING = 1;

QTR1_stc_t QTRB_InitFD(QTRB_asd_t* asd);
// Resolves a host name or numeric text; family 0 takes any family. Returns
// the number of slots filled.
uint32_t QTRB_HostByName(std::mutex* lock, const char* name, uint32_t maximum, QTRB_slot_t* slots,
                         uint16_t family);
QTR1_stc_t QTRB_HostByAddr(std::mutex* lock, char* buffer, uint32_t size, const void* address,
                           uint32_t length);
QTR1_stc_t QTRB_FromName(const QTR1_avt_t* vector, const char* name, uint32_t length,
                         QTR1_ad_t* out);
QTR1_stc_t QTRB_ToName(const QTR1_ad_t* address, char* buffer, uint32_t* size);
void QTRB_AddrToString(const void* address, char* buffer, uint32_t size);
