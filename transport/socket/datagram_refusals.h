// Refusals of datagrams sent from a client socket. An unconnected datagram
// socket hears nothing of the ICMP errors its sends draw unless it asks for
// them (IP_RECVERR, IPV6_RECVERR); then each error waits in the socket's error
// queue with the address the failed datagram went to, and is also left
// pending, where the next receive or send on the socket returns it once,
// whatever peer that call is about.
#pragma once

#include <cstdint>

namespace qtrb {

// Asks the kernel to queue the socket's ICMP errors. False when it refused.
bool ReportRefusals(int socket);

// Whether a send or receive error may be an ICMP error left pending on the
// socket, rather than a fault of the call itself.
bool MayBeQueuedError(int error);

// Takes entries from the socket's error queue (never blocking) until one is a
// refusal (port unreachable): true then, with the address the refused
// datagram was sent to in address (capacity bytes) and its length. Other
// errors (unreachable hosts and networks, which a retransmission may yet
// overcome) are taken and dropped. False when the queue holds no refusal.
bool TakeRefusal(int socket, void* address, uint32_t capacity, uint32_t* length);

}  // namespace qtrb
