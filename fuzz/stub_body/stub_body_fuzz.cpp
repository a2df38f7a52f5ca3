// Fuzz entry of the stub data codec: a body read field by field in a sender's
// representation, written again in ours and read back, which must give the same fields.
//
// Input: a byte whose bit 0 makes the sender big-endian and bit 1 EBCDIC, a byte n
// (taken modulo 17), n field codes, then the body.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "qfn/pfm1.h"
#include "qrp/stub_body.h"

namespace {

enum Code : uint8_t { kU8, kU16, kU32, kUuid, kChars, kCounted, kVarying, kCount, kCodes };

constexpr size_t kCharsSize = 8;
constexpr size_t kCountedField = 64;
constexpr size_t kVaryingCapacity = 256;

struct Field {
  Code code;
  uint32_t number = 0;
  uuid__t uuid{};
  std::string text;
};

std::vector<Field> ReadFields(qrp::StubReader& in, const std::vector<Code>& codes) {
  std::vector<Field> fields;
  for (Code code : codes) {
    Field f{code};
    switch (code) {
      case kU8:
        f.number = in.U8();
        break;
      case kU16:
        f.number = in.U16();
        break;
      case kU32:
        f.number = in.U32();
        break;
      case kUuid:
        f.uuid = in.Uuid();
        break;
      case kChars: {
        char chars[kCharsSize];
        in.Chars(chars, sizeof chars);
        f.text.assign(chars, strnlen(chars, sizeof chars));
        break;
      }
      case kCounted: {
        char counted[kCountedField];
        in.CountedString(counted, sizeof counted);
        f.text = counted;  // up to the first NUL, as a string copy takes it
        break;
      }
      case kVarying:
        f.text = in.VaryingString(kVaryingCapacity);
        break;
      case kCount: {
        uint16_t maximum = in.U16();
        f.number = maximum;
        f.uuid.time_low = in.Count(maximum, 32);
        break;
      }
      default:
        abort();
    }
    fields.push_back(f);
  }
  return fields;
}

void WriteFields(qrp::StubWriter& out, const std::vector<Field>& fields) {
  for (const Field& f : fields) {
    switch (f.code) {
      case kU8:
        out.U8(static_cast<uint8_t>(f.number));
        break;
      case kU16:
        out.U16(static_cast<uint16_t>(f.number));
        break;
      case kU32:
        out.U32(f.number);
        break;
      case kUuid:
        out.Uuid(f.uuid);
        break;
      case kChars:
        out.Chars(f.text, kCharsSize);
        break;
      case kCounted:
        out.CountedString(f.text.c_str(), kCountedField - 1);
        break;
      case kVarying:
        out.VaryingString(f.text);
        break;
      case kCount:
        out.U16(static_cast<uint16_t>(f.number));
        out.U16(f.uuid.time_low);
        break;
      default:
        abort();
    }
  }
}

bool Same(const Field& a, const Field& b) {
  return a.code == b.code && a.number == b.number && a.text == b.text &&
         memcmp(&a.uuid, &b.uuid, sizeof a.uuid) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  uint32_t drep = ((data[0] & 1) ? 0x00 : 0x01) | ((data[0] & 2) ? 0x10 : 0x00);
  size_t n = data[1] % 17;
  if (size < 2 + n) return 0;
  std::vector<Code> codes;
  for (size_t i = 0; i < n; ++i) codes.push_back(static_cast<Code>(data[2 + i] % kCodes));
  const uint8_t* body = data + 2 + n;
  size_t length = size - 2 - n;

  std::vector<Field> first;
  qrp::StubReader in(body, length, qrp::StubConversionFrom(drep));
  if (PFM1_Run([&] { first = ReadFields(in, codes); }) != 0) return 0;

  // What was read must survive being written in our representation and read back.
  std::vector<uint8_t> again(length + 16 * n + 16);
  qrp::StubWriter out(again.data(), again.size());
  if (PFM1_Run([&] { WriteFields(out, first); }) != 0) abort();
  std::vector<Field> second;
  qrp::StubReader back(again.data(), out.Length(), qrp::StubConversionFrom(QRP_LOCAL_DREP));
  if (PFM1_Run([&] { second = ReadFields(back, codes); }) != 0) abort();
  if (back.Remaining() != 0 || second.size() != first.size()) abort();
  for (size_t i = 0; i < first.size(); ++i) {
    if (!Same(first[i], second[i])) abort();
  }
  return 0;
}
