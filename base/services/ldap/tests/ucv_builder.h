// Builds small codeset table files for tests, field by field in little-endian
// order, independently of the library's reader.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace qbscore::test {

class UcvBuilder {
 public:
  // The second region starts at 2048; block numbers count 4-byte units from there.
  static constexpr uint32_t kRegion2 = 2048;

  UcvBuilder(const char* name, uint16_t type) : image_(kRegion2, 0) {
    put32(0, kRegion2);
    memcpy(&image_[8], "ucv", 3);
    strncpy(reinterpret_cast<char*>(&image_[16]), name, 31);
    put16(48, type);
    put16(58, 0xFFFF);  // no Unicode value maps legitimately to the substitution byte
    image_[60] = 0x3F;
    // Every high byte starts on an empty out-of-UCS-2 block; every into entry unmapped.
    for (int i = 0; i < 256; ++i) put16(736 + 2 * i, 0xFFFF);
  }

  void put16(size_t at, uint16_t v) {
    grow(at + 2);
    image_[at] = static_cast<uint8_t>(v);
    image_[at + 1] = static_cast<uint8_t>(v >> 8);
  }
  void put32(size_t at, uint32_t v) {
    grow(at + 4);
    for (int i = 0; i < 4; ++i) image_[at + i] = static_cast<uint8_t>(v >> (8 * i));
  }
  void put8(size_t at, uint8_t v) {
    grow(at + 1);
    image_[at] = v;
  }

  // A new block of `bytes` bytes in the second region, filled with `fill`; returns its number.
  uint16_t block(size_t bytes, uint8_t fill) {
    size_t at = image_.size();
    image_.resize(at + ((bytes + 3) & ~size_t{3}), fill);
    return static_cast<uint16_t>((at - kRegion2) / 4);
  }
  size_t block_offset(uint16_t number) const { return kRegion2 + 4ull * number; }

  void set_out_index(uint8_t high, uint16_t block_number) { put16(224 + 2 * high, block_number); }
  void set_into(uint8_t byte, uint16_t value) { put16(736 + 2 * byte, value); }
  void set_class(uint8_t byte, uint8_t cls) { put8(1248 + byte, cls); }
  void set_scheme(uint16_t scheme) { put16(50, scheme); }

  const std::vector<uint8_t>& bytes() const { return image_; }
  std::vector<uint8_t>& bytes() { return image_; }

  bool save(const std::string& path) const { return write_file(path, image_); }

  static bool write_file(const std::string& path, const std::vector<uint8_t>& data) {
    FILE* f = fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    bool ok = fwrite(data.data(), 1, data.size(), f) == data.size();
    return fclose(f) == 0 && ok;
  }

 private:
  void grow(size_t size) {
    if (image_.size() < size) image_.resize(size, 0);
  }
  std::vector<uint8_t> image_;
};

}  // namespace qbscore::test
