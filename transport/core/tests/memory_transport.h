// A test-only in-memory network: an address family, a datagram transport, a
// connection transport and a wait vector, registered through the same
// registration interface as the real families and transports.
//
// Addresses: the common and native form are 8 bytes: family tag (16-bit, the
// family index), port (16-bit, network order), node (32-bit, network order).
// Numeric text is the decimal node number ("*" for node 0); host names come
// from a small table served by a name-converting override vector.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "qtr/driver.h"

namespace memnet {

inline constexpr uint32_t kAddressLength = 8;

// The family vector (numeric text only).
const QTR1_avt_t* FamilyVector();

// Registers the family under the index and name.
QTR1_stc_t RegisterFamily(uint16_t index, const char* name);

// Registers a transport: datagram ("udp"-like) or connection ("tcp"-like).
// With `names` the transport passes an override vector that resolves host
// names ("alpha" node 1, "beta" node 2, "gamma" node 3).
enum class Kind { kDatagram, kConnection, kDatagramNoReuse };
QTR1_stc_t RegisterTransport(uint16_t protseq, const char* protocol, const char* transport,
                             Kind kind, bool names = false);

// Interfaces handed out when a transport opens: nodes 1 .. count. 0 makes
// opening fail to register any.
void SetInterfaceCount(uint32_t count);

// Bytes the transports accept from now on before sends report NOTREADY
// (unlimited by default). Raising it makes blocked endpoints writable.
void SetSendBudget(uint64_t bytes);
void ClearSendBudget();

// Makes the next connect fail with the given status (0: succeed again).
void FailNextConnect(QTR1_stc_t status);

// Number of connect operations so far.
uint32_t ConnectCount();

// Makes the next datagram receive wait inside the transport, as a slow one does,
// until ReleaseReceive.
void HoldNextReceive();
// Waits at most `limit` for the held receive to begin; false when none began.
bool WaitForHeldReceive(std::chrono::milliseconds limit);
// Lets the held receive go on (and cancels a hold not taken yet).
void ReleaseReceive();

// Builds an 8-byte common form (used both as ip.udp-style record body).
std::string Address(uint16_t family, uint32_t node, uint16_t port);

}  // namespace memnet
