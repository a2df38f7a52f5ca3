/*
 * Flattens a writer record into one byte vector: a fixed block of little-endian words, then the
 * three texts back to back. The first loop settles how many bytes of each text fit, and the length
 * words, the offset words and the final copying all rely on those settled sizes.
 */
#include "message_record.h"

#include <algorithm>
#include <cstring>

#include "qfn/bytes.h"

namespace qbsmem {

std::vector<uint8_t> BuildMessageRecord(const qbsms_writer_record_t& record) {
  struct Part {
    const char16_t* text;
    uint32_t bytes;
  };
  Part parts[3] = {{record.text, record.text_bytes},
                   {record.explanation, record.explanation_bytes},
                   {record.parameters, record.parameter_bytes}};
  uint32_t room = kMessageTextRoom;
  for (Part& part : parts) {
    // A null text counts as empty whatever length came with it, so the copying below never reads
    // through null.
    if (part.text == nullptr) part.bytes = 0;
    part.bytes = std::min(part.bytes, room);
    room -= part.bytes;
  }

  std::vector<uint8_t> out(kMessageBlockBytes, 0);
  uint8_t* p = out.data();
  qfn::StoreLE32(p + 0, record.kind);
  qfn::StoreLE32(p + 4, record.seconds);
  qfn::StoreLE32(p + 8, record.nanoseconds);
  std::memcpy(p + 12, record.id, sizeof record.id);
  qfn::StoreLE32(p + 24, static_cast<uint32_t>(record.severity));
  uint32_t offset = kMessageBlockBytes;
  for (int i = 0; i < 3; ++i) {
    qfn::StoreLE32(p + 28 + 8 * i, parts[i].bytes);
    qfn::StoreLE32(p + 32 + 8 * i, offset);
    offset += parts[i].bytes;
  }
  // Appending may move the vector's storage, so p must not be used from here on.
  for (const Part& part : parts) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(part.text);
    if (part.bytes > 0) out.insert(out.end(), bytes, bytes + part.bytes);
  }
  return out;
}

}  // namespace qbsmem
