// Fuzz entry of the stand-alone provider's receive task: the input is what a data
// collector sends over the link, read by the real receive loop from one end of a socket
// pair through the TCP/IP transport. The first byte says whether a request waits for a
// reply; the rest are the stream bytes (replies, action requests, name lists, lengths
// of every kind). The loop ends when the stream ends or a length cannot be framed.
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "qfuzz/silent_trace.h"
#include "xdpudp/action_entries.h"
#include "xdpudp/anchor.h"
#include "xdpudp/dch_comm.h"
#include "xdpudp/receive_loop.h"
#include "xdpudp/startup.h"
#include "xdpudp/tcpip_transport.h"

namespace {

// Below what a socket pair holds, so that the whole input is written before it is read.
constexpr size_t kLargestInput = 60000;
constexpr int32_t kReceiveBuffer = 4096;

DP_Anchor* Anchor() {
  static DP_Anchor* anchor = QAVP_StartupInitialization(1);
  return anchor;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qfuzz::SilenceTrace();
  if (size == 0 || Anchor() == nullptr) return 0;
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return 0;
  size_t length = std::min(size - 1, kLargestInput);
  if (length > 0 && write(ends[1], data + 1, length) != static_cast<ssize_t>(length)) {
    close(ends[0]);
    close(ends[1]);
    return 0;
  }
  shutdown(ends[1], SHUT_WR);

  DCHcomm comm;
  comm.pDPAB = Anchor();
  comm.pTransport = xdpudp::TcpipTransport();
  comm.CommType = QAVP_COMM_TCP;
  comm.socket = ends[0];
  comm.ReceiveOutstanding = (data[0] & 1) != 0 ? 1 : 0;
  std::vector<uint8_t> buffer(kReceiveBuffer);
  xdpudp::RunReceiveLoop(&comm, buffer.data(), kReceiveBuffer);
  if (comm.socket > 0) close(comm.socket);
  close(ends[1]);
  // No automation server runs: the action requests read wait on the anchor; they go.
  xdpudp::FreeActionEntries(Anchor());
  return 0;
}
