// Fuzz entry of the pipe layer's inbound side: the packet header check of a
// received frame and the walk of an identification (XID) buffer through the
// pipe layer's own vector set, which fills a contact from the elements.
//
// Input: bit 0 of the first byte picks the frame check or the XID walk; the
// rest is the received bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "pipe.h"
#include "qfn/ras1.h"
#include "qfuzz/silent_trace.h"

namespace {

QTRP_family_t* Family() {
  static QTRP_family_t* family = [] {
    auto* f = new QTRP_family_t;
    memset(f, 0, sizeof *f);
    if (qtrp::register_pipe_vectors(f) != QTR1_STC_OK) abort();
    return f;
  }();
  return family;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qfuzz::SilenceTrace();
  if (size < 1) return 0;
  const uint8_t mode = data[0];
  std::vector<uint8_t> frame(data + 1, data + size);
  const uint32_t length = static_cast<uint32_t>(frame.size());
  if (mode & 1) {
    QTRP_contact_t contact;
    memset(&contact, 0, sizeof contact);
    QTRP_handle_t record{};
    QTR1_stc_t status = qtrp::parse_xid(Family(), &record, &contact, frame.data(), length);
    if (status != QTR1_STC_OK && status != QTR1_STC_INVALIDXIDBUFFER) abort();
    if (contact.correlator_length > sizeof contact.correlator) abort();
  } else {
    uint16_t source = 0, destination = 0;
    uint32_t offset = 0;
    QTR1_stc_t status = qtrp::parse_header(frame.data(), length, &source, &destination, &offset);
    if (status == QTR1_STC_OK) {
      if (offset > length) abort();
      qtrp::send_flag(frame.data() + offset, length - offset);
    } else if (status != QTR1_STC_PACKETHEADERINVALID) {
      abort();
    }
  }
  return 0;
}
