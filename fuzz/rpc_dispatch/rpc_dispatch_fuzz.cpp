// Fuzz entry of the server's dispatch: a server of the runtime listens on loopback
// in this process with a small test interface, and each input is a script of
// datagrams sent to it from one client socket, the server's answers read in
// between.
//
// Input: a script of packets, each a flag byte, a two-byte little-endian length
// and that many bytes. Flag bit 0 puts the test interface's identity and version
// into the header, bit 1 the activity of this input, both in the byte order the
// header's representation bytes name, so that scripts reach the activities and
// calls rather than stop at the first check. Operations that sleep or call back
// are mapped to the echo operation.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "echo_interface.h"
#include "packet_header.h"
#include "qfn/ras1.h"
#include "qfuzz/silent_trace.h"
#include "qrp/qrp.h"

namespace {

sockaddr_in g_server{};
int g_client = -1;
uint32_t g_activity = 0;

bool start_server() {
  setenv("QTRB_INTERFACELIST", "!127.0.0.1", 0);
  setenv("QTRB_INTERFACELIST_IPV6", "!::1", 0);
  setenv("QTR_TRANSPORT", "ip.udp http:0 https:0", 0);
  qfuzz::SilenceTrace();
  status__t st = 0;
  rpc__register(&echo::kSpec, echo::ServerEpv(), &st);
  uint8_t address[104] = {};
  uint32_t length = sizeof address;
  rpc__use_family(2, address, &length, &st);
  if (st != 0) abort();
  uint32_t port = socket__inq_port(address, length, &st);
  std::thread([] {
    status__t s = 0;
    rpc__listen(4, &s);
  }).detach();
  g_server.sin_family = AF_INET;
  g_server.sin_port = htons(static_cast<uint16_t>(port));
  g_server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  g_client = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in own{};
  own.sin_family = AF_INET;
  own.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (g_client < 0 || bind(g_client, reinterpret_cast<sockaddr*>(&own), sizeof own) != 0) abort();
  return true;
}

void put32(uint8_t* p, uint32_t v, bool big) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (big ? 24 - 8 * i : 8 * i));
}
void put16(uint8_t* p, uint16_t v, bool big) {
  p[0] = static_cast<uint8_t>(big ? v >> 8 : v);
  p[1] = static_cast<uint8_t>(big ? v : v >> 8);
}

void put_uuid(uint8_t* p, const uuid__t& u, bool big) {
  put32(p, u.time_high, big);
  put16(p + 4, u.time_low, big);
  put16(p + 6, u.reserved, big);
  p[8] = u.family;
  memcpy(p + 9, u.host, 7);
}

void drain(int milliseconds) {
  for (;;) {
    pollfd p{g_client, POLLIN, 0};
    if (poll(&p, 1, milliseconds) <= 0) return;
    uint8_t answer[2048];
    if (recv(g_client, answer, sizeof answer, 0) < 0) return;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool started = start_server();
  (void)started;
  using namespace qrp;
  const uuid__t activity{++g_activity, 0x0506, 0, 2, {7, 7, 7, 7, 7, 7, 7}};
  size_t at = 0;
  while (at + 3 <= size) {
    const uint8_t flags = data[at];
    size_t length = size_t(data[at + 1]) | size_t(data[at + 2]) << 8;
    at += 3;
    if (length > size - at) length = size - at;
    std::vector<uint8_t> packet(data + at, data + at + length);
    at += length;
    if (packet.size() >= hdr::kSize) {
      const bool big = ((packet[hdr::kDrep] >> 4) & 0x0F) != 1;
      if (flags & 1) {
        put_uuid(packet.data() + hdr::kInterface, echo::kSpec.id, big);
        put32(packet.data() + hdr::kIfVersion, echo::kSpec.version, big);
      }
      if (flags & 2) put_uuid(packet.data() + hdr::kActivity, activity, big);
      const uint16_t opnum = big ? hdr::LoadBE16(packet.data() + hdr::kOpnum)
                                 : hdr::LoadLE16(packet.data() + hdr::kOpnum);
      if (opnum >= 3) put16(packet.data() + hdr::kOpnum, static_cast<uint16_t>(opnum % 3), big);
    }
    sendto(g_client, packet.data(), packet.size(), 0, reinterpret_cast<const sockaddr*>(&g_server),
           sizeof g_server);
    drain(1);
  }
  drain(3);
  return 0;
}
