// Fuzz entry of the client's handling of replies: a call of the runtime goes to
// a loopback peer of this program, which answers the call's first packet with
// the input's packets, then rejects every packet that follows, so that each call
// ends whatever the replies were. The call is a test interface's echo or one of
// the management interface's operations, whose client stubs read the reply body.
//
// Input: a byte that picks the call (0 echo, 1 statistics, 2 interfaces, 3 are
// you there), then a script of packets, each a flag byte, a two-byte
// little-endian length and that many bytes. Flag bit 0 puts the call's activity, sequence,
// interface and version into the header (in the byte order its representation bytes name), so that
// replies reach the call rather than stop at the first check.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "echo_interface.h"
#include "packet_header.h"
#include "qfn/pfm1.h"
#include "qfn/ras1.h"
#include "qfuzz/silent_trace.h"
#include "qrp/qrp.h"

namespace {

using Bytes = std::vector<uint8_t>;

int g_peer = -1;
uint8_t g_address[104];
uint32_t g_address_length = 0;
std::mutex g_lock;
std::vector<std::pair<uint8_t, Bytes>> g_script;
bool g_answered = false;

void put32(uint8_t* p, uint32_t v, bool big) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (big ? 24 - 8 * i : 8 * i));
}

// Copies a field of the request (local order, little-endian) into the reply in its order.
void copy_field32(uint8_t* reply, const uint8_t* request, uint32_t offset, bool big) {
  put32(reply + offset, qrp::hdr::LoadLE32(request + offset), big);
}

void answer(const Bytes& request, const sockaddr_in& from) {
  using namespace qrp;
  auto send = [&](const Bytes& p) {
    sendto(g_peer, p.data(), p.size(), 0, reinterpret_cast<const sockaddr*>(&from), sizeof from);
  };
  std::vector<std::pair<uint8_t, Bytes>> script;
  {
    std::lock_guard<std::mutex> hold(g_lock);
    if (!g_answered) script = g_script;
    g_answered = true;
  }
  // The client writes little-endian headers.
  for (auto& [flags, packet] : script) {
    if ((flags & 1) && packet.size() >= hdr::kSize) {
      const bool big = ((packet[hdr::kDrep] >> 4) & 0x0F) != 1;
      memcpy(packet.data() + hdr::kActivity, request.data() + hdr::kActivity, 16);
      memcpy(packet.data() + hdr::kInterface, request.data() + hdr::kInterface, 16);
      if (big) {  // UUIDs carry their first three fields in the sender's order
        for (uint32_t field : {hdr::kActivity, hdr::kInterface}) {
          copy_field32(packet.data(), request.data(), field, true);
          std::swap(packet[field + 4], packet[field + 5]);
          std::swap(packet[field + 6], packet[field + 7]);
        }
      }
      copy_field32(packet.data(), request.data(), hdr::kSequence, big);
      copy_field32(packet.data(), request.data(), hdr::kIfVersion, big);
    }
    send(packet);
  }
  // A rejection ends the call.
  Bytes reject(request.begin(), request.begin() + hdr::kSize);
  reject[hdr::kType] = hdr::kReject;
  reject[hdr::kFlags] = 0;
  hdr::SetU16(reject.data(), hdr::kBodyLength, 4);
  const uint8_t status[4] = {0x03, 0x00, 0x01, 0x1C};
  reject.insert(reject.end(), status, status + 4);
  send(reject);
}

void peer() {
  for (;;) {
    Bytes request(4096);
    sockaddr_in from{};
    socklen_t length = sizeof from;
    ssize_t n = recvfrom(g_peer, request.data(), request.size(), 0,
                         reinterpret_cast<sockaddr*>(&from), &length);
    if (n < static_cast<ssize_t>(qrp::hdr::kSize)) continue;
    request.resize(static_cast<size_t>(n));
    answer(request, from);
  }
}

bool start() {
  setenv("QTRB_INTERFACELIST", "!127.0.0.1", 0);
  setenv("QTRB_INTERFACELIST_IPV6", "!::1", 0);
  setenv("QTR_TRANSPORT",
         "ip.udp unsupportedkeywords:y request:1 ping:1 work:1 shortcontact:2 contact:5 http:0 "
         "https:0",
         0);
  qfuzz::SilenceTrace();
  g_peer = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in own{};
  own.sin_family = AF_INET;
  own.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof own;
  if (g_peer < 0 || bind(g_peer, reinterpret_cast<sockaddr*>(&own), sizeof own) != 0 ||
      getsockname(g_peer, reinterpret_cast<sockaddr*>(&own), &length) != 0)
    abort();
  status__t st = 0;
  g_address_length = sizeof g_address;
  socket__from_name(2, "127.0.0.1", 9, ntohs(own.sin_port), g_address, &g_address_length, &st);
  if (st != 0) abort();
  std::thread(peer).detach();
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool started = start();
  (void)started;
  if (size < 1) return 0;
  const uint8_t call = data[0] % 4;
  ++data;
  --size;
  {
    std::lock_guard<std::mutex> hold(g_lock);
    g_script.clear();
    g_answered = false;
    size_t at = 0;
    while (at + 3 <= size && g_script.size() < 8) {
      const uint8_t flags = data[at];
      size_t length = size_t(data[at + 1]) | size_t(data[at + 2]) << 8;
      at += 3;
      if (length > size - at) length = size - at;
      g_script.emplace_back(flags, Bytes(data + at, data + at + length));
      at += length;
    }
  }
  status__t st = 0;
  handle_t handle = rpc__bind(&uuid__nil, g_address, g_address_length, &st);
  if (handle == nullptr || st != 0) abort();
  if (call == 0) {
    Bytes reply;
    echo::TryCall(handle, 0, {'p', 'i', 'n', 'g'}, &reply);
  } else {
    PFM1_Run([&] {
      status__t status = 0;
      uint32_t last = 0;
      // The arrays have room for maximum + 1 entries, and the last index handed out
      // must lie inside them.
      if (call == 1) {
        uint32_t stats[8];
        rrpc__inq_stats(handle, 7, stats, &last, &status);
        if (last != 0xFFFFFFFF && last > 7) abort();
      } else if (call == 2) {
        rpc__if_spec_t interfaces[4];
        rrpc__inq_interfaces(handle, 3, interfaces, &last, &status);
        if (last != 0xFFFFFFFF && last > 3) abort();
      } else {
        rrpc__are_you_there(handle, &status);
      }
    });
  }
  rpc__free_handle(handle, &st);
  return 0;
}
