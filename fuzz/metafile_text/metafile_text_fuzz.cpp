// Fuzz entry of the metafile utility's text decoders: Base64 and records read by
// QAV0_fgets.
//
// Input: a mode byte, then the text. Mode bit 0 clear: the text is decoded as Base64 into
// a buffer of the size bits 1-7 pick; what decodes is encoded again and decoded back to
// the same bytes, and any text encoded and decoded comes back as it was. Bit 0 set: the
// text is a file read record by record into a buffer of the size bits 1-7 pick.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "qfuzz/silent_trace.h"
#include "xdpudp/encodings.h"
#include "xdpudp/text_records.h"

namespace {

constexpr char kGuard = '\x5A';

// out holds room bytes for the callee and guard bytes after them, which must stay.
void CheckGuard(const std::vector<char>& out, size_t room) {
  for (size_t i = room; i < out.size(); ++i)
    if (out[i] != kGuard) abort();  // written past the caller's buffer
}

// Bytes the Base64 form of length bytes takes, its terminator included.
size_t EncodedRoom(size_t length) { return (length + 2) / 3 * 4 + 1; }

// plain (no zero byte, not empty) encoded and decoded again: the same text, each result
// within its exact room.
void RoundTrip(const std::string& plain) {
  size_t room = EncodedRoom(plain.size());
  std::vector<char> encoded(room + 8, kGuard);
  if (QAV0_EncodeBase64(plain.c_str(), encoded.data(), room) != 1) abort();
  CheckGuard(encoded, room);
  std::vector<char> back(plain.size() + 1 + 8, kGuard);
  if (QAV0_DecodeBase64(encoded.data(), back.data(), plain.size() + 1) != 1) abort();
  CheckGuard(back, plain.size() + 1);
  if (plain != back.data()) abort();  // encode then decode changed the text
}

void Base64(const std::string& text, size_t room) {
  std::vector<char> decoded(room + 16, kGuard);
  if (QAV0_DecodeBase64(text.c_str(), decoded.data(), room) == 1) {
    size_t length = strnlen(decoded.data(), room);
    if (length >= room) abort();  // the result lost its terminator
    // Decode, encode, decode gives the same text.
    if (length > 0) RoundTrip(std::string(decoded.data(), length));
  }
  CheckGuard(decoded, room);
  // Any text up to its first zero byte that the decoder can take back (511 bytes)
  // survives an encode and a decode.
  std::string plain(text.c_str());
  if (!plain.empty() && plain.size() <= 380) RoundTrip(plain);
}

void Records(const std::string& text, size_t room) {
  FILE* file = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
  if (file == nullptr) return;
  std::vector<char> record(room + 16, kGuard);
  for (int i = 0; i < 4096 && QAV0_fgets(record.data(), static_cast<int>(room), file) != nullptr;
       ++i) {
    if (strnlen(record.data(), room) >= room) abort();  // the record lost its terminator
    CheckGuard(record, room);
  }
  CheckGuard(record, room);
  fclose(file);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qfuzz::SilenceTrace();
  if (size < 1 || size > (1 << 16)) return 0;
  const uint8_t mode = data[0];
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  const size_t room = 1 + (mode >> 1) * 4;
  if (mode & 1)
    Records(text, room);
  else
    Base64(text, room);
  return 0;
}
