// The in-process data collector's decoders: a request the engine would send to a data
// collector, read field by field and handed to the host's routines as plain arguments.
#pragma once

#include <cstdint>

#include "xdpudp/collector_messages.h"
#include "xdpudp/provider_api.h"

struct DCHcomm;

// Each decoder reads the request of message (size bytes in the buffer; the message's own
// length prefix counts only up to size) from position, the first field after the request
// type. 0, or 1 when a field it needs is missing.
//
// dp_register: checked field by field; nothing reaches the host.
int QAVP_ExtractdpRegister(DCHcomm* comm, uint8_t* message, int32_t size, uint8_t* position);
// dp_online: the status routine with status 1.
int QAVP_ExtractdpOnline(DCHcomm* comm, uint8_t* message, int32_t size, uint8_t* position);
// dp_offline: the status routine with status 0 for the handle's source.
int QAVP_ExtractdpOffline(DCHcomm* comm, uint8_t* message, int32_t size, uint8_t* position);
// dp_data: the data routine with the row's values as text, at their slots.
int QAVP_ExtractdpData(DCHcomm* comm, uint8_t* message, int32_t size, uint8_t* position);

// Call the host's routine; 1, or 0 after a C++ exception out of it (traced).
int QAVP_PerformStatusCallback(QAVP_StatusCallbackRoutine routine, const char* application,
                               const char* table, const char* source, int status);
int QAVP_PerformDataCallback(QAVP_DataCallbackRoutine routine, const char* application,
                             const char* table, const char* source, const char* description,
                             const QAVP_AttributePair* pairs, int count);
