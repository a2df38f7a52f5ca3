// Fuzz entry of the BER primitives: the input read as a run of elements; each length,
// INTEGER and OBJECT IDENTIFIER read is written again and must read back the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "qfn/ber.h"

namespace {

void CheckLength(uint32_t length) {
  uint8_t out[qfn::ber::kMaxLength];
  size_t size = qfn::ber::WriteLength(out, length);
  uint32_t back = 0;
  // LengthSize must predict exactly what WriteLength wrote, and ReadLength must consume all of it,
  // so a short read fails even when the value matches.
  if (size != qfn::ber::LengthSize(length) || qfn::ber::ReadLength(out, size, &back) != size ||
      back != length)
    abort();
}

void CheckInteger(const uint8_t* content, size_t length) {
  int64_t value = 0;
  if (!qfn::ber::ReadSigned(content, length, &value)) return;
  uint8_t out[qfn::ber::kMaxInteger];
  size_t size = qfn::ber::WriteSigned(out, value);
  int64_t back = 0;
  // The rewritten INTEGER may not be longer than the content it came from; empty content, if
  // accepted, may become one byte.
  if (size > length + (length == 0) || !qfn::ber::ReadSigned(out, size, &back) || back != value)
    abort();
  uint64_t number = 0;
  // A value that is refused as unsigned ends the check without a failure.
  if (!qfn::ber::ReadUnsigned(content, length, &number)) return;
  size = qfn::ber::WriteUnsigned(out, number);
  uint64_t again = 0;
  if (!qfn::ber::ReadUnsigned(out, size, &again) || again != number) abort();
}

void CheckObjectIdentifier(const uint8_t* content, size_t length) {
  uint32_t arcs[128];
  size_t count = 0;
  if (!qfn::ber::ReadObjectIdentifier(content, length, arcs, 128, &count) || count == 0) return;
  // Room for the worst case: 128 arcs, each at the longest subidentifier.
  uint8_t out[128 * qfn::ber::kMaxSubidentifier];
  size_t size = qfn::ber::WriteObjectIdentifier(out, arcs, count);
  if (size == 0 || size != qfn::ber::ObjectIdentifierSize(arcs, count) || size > length) abort();
  uint32_t back[128];
  size_t backCount = 0;
  if (!qfn::ber::ReadObjectIdentifier(out, size, back, 128, &backCount) || backCount != count)
    abort();
  for (size_t i = 0; i < count; ++i) {
    if (back[i] != arcs[i]) abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  size_t at = 0;
  // With 30 03 02 01 05, tag 0x30 has bit 0x20 set, so only its two header bytes are skipped and
  // the INTEGER 02 01 05 is read next.
  while (at < size) {
    uint32_t tag = 0, length = 0;
    size_t tagSize = qfn::ber::ReadTag(data + at, size - at, &tag, 4);
    if (tagSize == 0) return 0;
    at += tagSize;
    size_t lengthSize = qfn::ber::ReadLength(data + at, size - at, &length);
    if (lengthSize == 0) return 0;
    at += lengthSize;
    // Runs before the bounds test below, so lengths larger than the remaining input are
    // round-tripped too.
    CheckLength(length);
    // A constructed element's contents are read as the elements that follow.
    if (tag & 0x20) continue;
    // Compared by subtraction, as at never exceeds size here; the checks below may then read
    // length bytes.
    if (length > size - at) return 0;
    if (tag == qfn::ber::kInteger || tag == qfn::ber::kEnumerated) CheckInteger(data + at, length);
    if (tag == qfn::ber::kObjectIdentifier) CheckObjectIdentifier(data + at, length);
    at += length;
  }
  return 0;
}
