// Fuzz entry of the runtime's packet layer: every received datagram passes the
// inbound check (which brings a big-endian sender's header into local order),
// and the fragments of a request are collected and joined the way the server
// collects them, bounded by the largest body the runtime reassembles.
//
// Input: a script of packets, each a two-byte little-endian length and that
// many bytes. Packets that pass the check and carry the fragment flag join one
// fragment list; a complete list is joined into a buffer of exactly the size
// the list declares.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "internal.h"
#include "packet_header.h"
#include "qfn/ras1.h"
#include "qfuzz/silent_trace.h"

namespace {

void check_status(status__t status) {
  if (status != 0 && status != QRP1_STC_BADPACKETLENGTH && status != QRP1_STC_BADPACKETVERSION &&
      status != QRP1_STC_BADPACKETTYPE)
    abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool once = [] {
    qfuzz::SilenceTrace();
    RAS1_Configure("(COMP:QRP ALL)");
    return true;
  }();
  (void)once;
  using namespace qrp;
  FragList list{};
  size_t at = 0;
  while (at + 2 <= size) {
    size_t length = size_t(data[at]) | (size_t(data[at + 1]) << 8);
    at += 2;
    if (length > size - at) length = size - at;
    // The packet sits in a buffer of its own length, as a receive leaves it.
    std::vector<uint8_t> packet(data + at, data + at + length);
    at += length;
    status__t status =
        QRPR0_InboundPacket(nullptr, packet.data(), uint32_t(packet.size()), nullptr);
    check_status(status);
    if (status != 0) continue;
    if (hdr::BodyLength(packet.data()) > packet.size() - hdr::kSize) abort();
    status__t packet_status = 0;
    if (packet.size() >= hdr::kSize + 4) QRPR0_GetPacketStatus(packet.data(), &packet_status);
    if (!(hdr::Flags(packet.data()) & hdr::kFrag)) continue;
    QTR1_buffer_t* linked = QRPR0_AllocLinkedPacket(packet.data(), hdr::BodyLength(packet.data()));
    if (linked == nullptr) continue;
    uint8_t complete = 0, duplicate = 0;
    QRPR0_InsertFrag(&list, linked, &complete, &duplicate);
    QTR1_FreeBuffer(linked);
    if (list.body_length > MaxBody()) {
      QRPR0_FreeFragList(&list);
      list = FragList{};
      continue;
    }
    if (complete) {
      std::vector<uint8_t> joined(hdr::kSize + list.body_length);
      QRPR0_ReassembleFragList(&list, joined.data());
      list = FragList{};
    }
  }
  QRPR0_FreeFragList(&list);
  return 0;
}
