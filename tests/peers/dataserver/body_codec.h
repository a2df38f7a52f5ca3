// The double's own body codec: fields at their natural alignment from the body's start,
// integers in the byte order of the representation the double speaks for. Requests come
// from this host's runtime and are read little-endian; a field past the end ends the read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace dsdouble {

// The representation the double speaks for.
struct Sender {
  bool bigEndian = false;
  bool ebcdic = false;
  uint32_t Representation() const { return (bigEndian ? 0x00 : 0x10) | (ebcdic ? 0x01 : 0x00); }
};

// UTF-8 text in code page 037; characters it lacks become "?".
std::string ToEbcdic(const std::string& text);

class BodyWriter {
 public:
  explicit BodyWriter(Sender sender) : big_(sender.bigEndian), ebcdic_(sender.ebcdic) {}
  void Align(size_t n);
  void U16(uint16_t v);
  void U32(uint32_t v);
  void Bytes(const void* data, size_t n);
  // Characters in the sender's character set.
  void Chars(const std::string& text);
  const std::vector<uint8_t>& bytes() const { return bytes_; }
  std::vector<uint8_t>& bytes() { return bytes_; }

 private:
  bool big_;
  bool ebcdic_;
  std::vector<uint8_t> bytes_;
};

class BodyReader {
 public:
  BodyReader(const uint8_t* body, size_t length) : body_(body), length_(length) {}
  // False once a field passed the end; the values read then are 0.
  bool ok() const { return ok_; }
  uint16_t U16();
  uint32_t U32();
  std::string Chars(size_t n);

 private:
  const uint8_t* Take(size_t n, size_t alignment);
  const uint8_t* body_;
  size_t length_;
  size_t at_ = 0;
  bool ok_ = true;
};

}  // namespace dsdouble
