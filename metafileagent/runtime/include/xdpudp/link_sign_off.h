// The link's last requests before it closes: the collector learns that the provider's
// sources go offline and its applications go away.
#pragma once

struct DCHcomm;

namespace xdpudp {

// With a TCP connection up (socket above 0): the provider log's source goes offline
// (when the product profile enables the log and its source was registered), then a 3 s
// pause; under GlobalApplLock the first source of each table of an SNMP application of
// the SNMP provider goes offline, and each application whose first source was registered
// (neither Pending nor Initial) and is not the log's is unregistered. The whole sign-off,
// replies and repeats included, ends by kSignOffSeconds; requests not begun by then are
// left out (traced). Runs on the link thread, which holds DCHClientSignalMutex.
void SignOffFromCollector(DCHcomm* comm);

// The total bound of the sign-off, and the pause after the log source's offline.
inline constexpr int kSignOffSeconds = 10;
inline constexpr int kLogOfflinePauseMs = 3000;

}  // namespace xdpudp
