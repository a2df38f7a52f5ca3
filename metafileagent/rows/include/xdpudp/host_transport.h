// The in-process collector's transport: a request the link would send to a collector,
// handed to the decoder of its type.
#pragma once

#include <cstdint>

struct DCHcomm;

// Decodes the request of message (length bytes, the 4-byte total length first) for the
// host; the request counts as sent in full: returns length.
int32_t QAVP_GNX_DCHsend(DCHcomm* comm, uint8_t* message, int32_t length);
