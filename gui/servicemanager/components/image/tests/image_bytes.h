// Small program images made byte by byte: a DOS header, and a PE32 image of one section
// whose import directory names the given modules (complete enough for objdump to list).
#pragma once

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "qfn/bytes.h"

namespace svcimage_testing {

using Bytes = std::vector<uint8_t>;

// Positions in the PE image below.
constexpr uint32_t kSignatureAt = 0x40;
constexpr uint32_t kSectionTableAt = kSignatureAt + 24 + 224;
constexpr uint32_t kSectionRaw = 0x200;
constexpr uint32_t kSectionAddress = 0x1000;
constexpr uint32_t kSectionSize = 0x200;
constexpr uint32_t kImageSize = kSectionRaw + kSectionSize;

inline Bytes DosHeader(uint16_t relocations, uint32_t headerOffset, std::size_t size) {
  Bytes b(size, 0);
  b[0] = 'M';
  b[1] = 'Z';
  qfn::StoreLE16(&b[24], relocations);
  qfn::StoreLE32(&b[60], headerOffset);
  return b;
}

// One section ".idata" at 0x1000 (raw 0x200 bytes at file offset 0x200): the descriptors
// at its start, a zero one after them, the names from 0x100 on.
inline Bytes PeImage(const std::vector<std::string>& imports) {
  Bytes b = DosHeader(0x40, kSignatureAt, kImageSize);
  uint8_t* sig = &b[kSignatureAt];
  sig[0] = 'P';
  sig[1] = 'E';
  qfn::StoreLE16(sig + 4, 0x14C);
  qfn::StoreLE16(sig + 6, 1);
  qfn::StoreLE16(sig + 20, 224);
  qfn::StoreLE16(sig + 22, 0x102);  // an executable for 32-bit machines
  qfn::StoreLE16(sig + 24, 0x10B);
  qfn::StoreLE32(sig + 24 + 28, 0x400000);  // image base
  qfn::StoreLE32(sig + 24 + 32, 0x1000);    // section alignment
  qfn::StoreLE32(sig + 24 + 36, 0x200);     // file alignment
  qfn::StoreLE32(sig + 24 + 56, 0x2000);    // image size
  qfn::StoreLE32(sig + 24 + 60, 0x200);     // headers size
  qfn::StoreLE32(sig + 24 + 92, 16);        // data directories
  qfn::StoreLE32(sig + 120 + 8, kSectionAddress);
  qfn::StoreLE32(sig + 120 + 12, static_cast<uint32_t>(20 * (imports.size() + 1)));
  uint8_t* section = &b[kSectionTableAt];
  std::copy_n(".idata", 6, section);
  qfn::StoreLE32(section + 8, kSectionSize);
  qfn::StoreLE32(section + 12, kSectionAddress);
  qfn::StoreLE32(section + 16, kSectionSize);
  qfn::StoreLE32(section + 20, kSectionRaw);
  uint32_t name = 0x100;
  for (std::size_t i = 0; i < imports.size(); ++i) {
    qfn::StoreLE32(&b[kSectionRaw + 20 * i + 12], kSectionAddress + name);
    std::copy(imports[i].begin(), imports[i].end(), &b[kSectionRaw + name]);
    name += static_cast<uint32_t>(imports[i].size()) + 1;
  }
  return b;
}

inline void WriteFile(const std::string& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

inline Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace svcimage_testing
