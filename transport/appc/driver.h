// The SNA pipe driver over the verb layer: the driver vector the pipe layer calls, its
// per-family and per-channel areas, and the routine of each inbound conversation.
#pragma once

#include <cstdint>

#include "qtr/qtrp.h"
#include "qtr/status.h"

// The transport's SNA configuration record, as the open context's third word gives it.
struct QTRA_snacfg_t {
  uint32_t mode_length;
  uint32_t program_length;
  char mode[8];
  char program[64];
  char alias[9];
};

struct QTRA_family_t {
  uint32_t lu;       // local LU handle
  QTR1_ad_t* local;  // the local address filled at open
};

struct QTRA_channel_t {
  uint32_t conversation;  // 0: none
  uint32_t what_received;
  uint32_t status_received;
  uint32_t request_to_send;
  uint32_t flags;  // bit 0: a receive has completed
};

inline constexpr uint32_t QTRA_RECEIVED = 0x1;

extern "C" {

const QTRP1_dvt_t* QTRA0_Vector(void);
QTR1_stc_t QTRA0_PipeTransport(void);
QTR1_stc_t QTRA_Open(QTRP_handle_t* record, uint16_t protseq, uint32_t ignored, QTR1_ad_t** cursor);
QTR1_stc_t QTRA_PipeStatus(QTRP_handle_t* record, QTRP1_pipe_t* pipe, uint32_t operation);
QTR1_stc_t QTRA_NewChannel(QTRP_handle_t* channel, const QTR1_ad_t* peer, QTR1_epn_t** pool);
QTR1_stc_t QTRA_Send(QTRP_handle_t* channel, uint8_t* data, uint32_t length, uint32_t flags);
QTR1_stc_t QTRA_Receive(QTRP_handle_t* channel, uint8_t* buffer, uint32_t capacity,
                        uint32_t* length, uint32_t nonblocking);
QTR1_stc_t QTRA_DeleteChannel(QTRP_handle_t* channel);
void PipeTP(void* word);
// The transport handle of the process, kept for the inbound conversations' channels.
void** QTRA_TransportSlot(void);

}  // extern "C"
