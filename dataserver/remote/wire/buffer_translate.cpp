// Typed-entry lists from a sender of another representation, entry by entry through the
// request base's value conversions.
#include <cstring>

#include "qlbcore/sqlda.h"
#include "qlbreq/transmit.h"
#include "qrp/qrp.h"

namespace {

// Returned when the output or the received data end too early, and also for a negative entry
// length.
constexpr int32_t kExhausted = 8;
constexpr uint32_t kInteger32 = 7;
constexpr uint32_t kInteger16 = 5;
constexpr size_t kEntryHeader = 5;

}  // namespace

extern "C" int32_t Translate_JQDS_Buffer(uint32_t drep, const uint8_t* source,
                                         uint32_t sourceLength, uint8_t* output,
                                         uint32_t outputSize) {
  // The count itself needs four bytes on both sides.
  if (sourceLength < 4 || outputSize < 4) return kExhausted;
  QRPR1_ConvertArray(drep, kInteger32, source, output, 1);
  int32_t count = 0;
  std::memcpy(&count, output, 4);
  size_t in = 4, out = 4;
  int32_t status = 0;
  // A count of zero or below skips the loop and gives status 0, with only the count written.
  for (int32_t i = 0; i < count && status == 0; ++i) {
    // Both limits are tested before the header is written, so an entry whose header does not fit
    // leaves no trace in the output.
    if (out + kEntryHeader > outputSize || in + kEntryHeader > sourceLength) return kExhausted;
    // One call converts two 16-bit fields, the length and the type; they are then read from the
    // output, where they are in host order.
    QRPR1_ConvertArray(drep, kInteger16, source + in, output + out, 2);
    output[out + 4] = source[in + 4];
    int16_t length = 0, type = 0;
    std::memcpy(&length, output + out, 2);
    std::memcpy(&type, output + out + 2, 2);
    const size_t n = length < 0 ? 0 : static_cast<size_t>(length);
    if (length < 0 || out + kEntryHeader + n > outputSize || in + kEntryHeader + n > sourceLength)
      return kExhausted;
    const unsigned char* value = source + in + kEntryHeader;
    // A nonzero status ends the loop and is returned as it came, so callers can see codes other
    // than 8.
    status = translate_input_output(drep, type, output + out + kEntryHeader,
                                    static_cast<uint32_t>(n), &value);
    in += kEntryHeader + n;
    out += kEntryHeader + n;
  }
  return status;
}
