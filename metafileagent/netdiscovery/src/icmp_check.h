// Node checks: does a host of a known network, or every host of it, answer ICMP echo. By
// the host's ICMP daemon when it answered a probe, else over a raw ICMP socket when one
// opens (CAP_NET_RAW), else over the kernel's ping socket.
#pragma once

#include <netinet/in.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "qavsnmp/discovery.h"
#include "stop_wait.h"

namespace qavsnmp {

inline constexpr size_t kEchoRequestLength = 44;
inline constexpr const char kEchoText[] = "Quendal ";

// The 44-byte echo request: type 8, checksum, identifier (host order), sequence 0, the
// sender's thread id and its monotonic send time in milliseconds (host order), the text.
void FormatEchoRequest(uint8_t* out, uint16_t identifier, uint32_t threadId, uint32_t sentMs);

// What a raw socket's datagram says: its IPv4 header's length taken from the header.
struct EchoReply {
  uint8_t type = 0;
  uint32_t source = 0;      // network order
  uint16_t identifier = 0;  // of the request answered
  uint32_t threadId = 0;
  uint32_t sentMs = 0;
  bool echoed = false;  // thread id and send time were present
  uint32_t target = 0;  // an unreachable's: where the quoted request went
};
std::optional<EchoReply> ReadRawReply(const uint8_t* datagram, size_t size);

// A daemon reply "seq time": none when it is not of that form.
std::optional<std::pair<int32_t, int32_t>> ReadDaemonReply(const char* text, size_t size);

// Milliseconds of the monotonic clock, as the echo carries them.
uint32_t MonotonicMs();

// True once the daemon answered the probe.
bool IcmpDaemonActive();

// The probe and the check of QAVS_CheckICMPdaemonStatus and QAVS_CheckActiveNode, whose
// waits end at the provider's shutdown and also once callerStop says so (a monitor told to
// end, the engine's stop during the start): a stopped check counts what answered so far.
void ProbeIcmpDaemon(const StopAsked& callerStop);
int CheckActiveNode(uint32_t host, uint16_t port, int wholeNetwork, NetworkEntry* entry,
                    NetworkEntry* second, int waitMs, int verify, const StopAsked& callerStop);

}  // namespace qavsnmp

void QAVS_CheckICMPdaemonStatus();
// Closes the daemon's socket when one is open (the provider's release).
void QAVS_CloseICMPdaemonSocket();
int QAVS_CheckActiveNode(uint32_t host, uint16_t port, int wholeNetwork, NetworkEntry* entry,
                         NetworkEntry* second, int waitMs, int verify);
int QAVS_SendAndReceiveICMPpacket(uint32_t host, uint16_t port, int wholeNetwork,
                                  NetworkEntry* entry, NetworkEntry* second, int waitMs,
                                  int verify);
void QAVS_UpdateResponseTimeStatus(NetworkEntry* entry, int32_t host, uint32_t responseMs);
