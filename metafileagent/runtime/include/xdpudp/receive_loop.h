// The receive task's work: reading the link's socket until it closes or the provider
// stops, handing each message of the collector to its place in the communication handle.
#pragma once

#include <cstdint>

struct DCHcomm;

namespace xdpudp {

// Consecutive failed receives after which the link is closed (status -3); the next
// request connects again.
inline constexpr int kMaxReceiveFailures = 300;
// Seconds within which a message whose first bytes came must be complete; a collector
// that sends part of a message and goes silent has the link closed after them.
inline constexpr int kPartialMessageSeconds = 30;

// Reads through the transport's DCHreceive into buffer (size bytes) until the socket is
// 0, the collector closes or resets the connection, a message has an impossible length or
// is not complete within kPartialMessageSeconds, or the provider stops. The caller holds
// no lock.
void RunReceiveLoop(DCHcomm* comm, uint8_t* buffer, int32_t size);

}  // namespace xdpudp
