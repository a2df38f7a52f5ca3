/*
 * Identifies an executable from its leading bytes and, for PE, turns relative virtual addresses
 * into pointers into those bytes. Both constructors run Classify once they have bytes; OpenPE must
 * then succeed before the directory and address queries find anything, because they use the
 * offsets it stores. Address queries go through FindSection, and BytesAt adds the check against
 * the file's end on which RVAToPointer relies. Pointers handed out last only as long as the
 * mapping or the caller's buffer.
 */
#include "svcimage/executable_image.h"

#include <sys/stat.h>

#include "qfn/bytes.h"

namespace svcimage {

namespace {

constexpr uint32_t kDosHeader = 64;
constexpr uint32_t kFileHeader = 20;      // after the four-byte signature
constexpr uint32_t kOptionalAt = 24;      // signature and file header
constexpr uint32_t kDirectories32 = 96;   // within the optional header, PE32
constexpr uint32_t kDirectories64 = 112;  // PE32+
constexpr uint32_t kSectionEntry = 40;
constexpr uint16_t kMagic64 = 0x20B;

bool RegularFile(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

// The type is checked with stat because opening a FIFO could block. When nothing is mapped, error_
// keeps its initial kFileNotFound.
CExecutableImage::CExecutableImage(const std::string& path)
    : file_(RegularFile(path) ? path : std::string()) {
  if (file_.status() != svcbase::CMappedFile::kMapped) return;
  base_ = static_cast<const uint8_t*>(file_.view());
  size_ = file_.size();
  Classify();
}

CExecutableImage::CExecutableImage(const uint8_t* data, uint32_t size) : file_(std::string()) {
  if (data == nullptr || size == 0) return;
  base_ = data;
  size_ = size;
  Classify();
}

void CExecutableImage::Classify() {
  error_ = kNotPE;
  if (size_ < kDosHeader || base_[0] != 'M' || base_[1] != 'Z') return;
  error_ = kNoError;
  // The word at 24 is the relocation table's offset. Below 64 the table starts inside the extended
  // header, so the field at 60 is not taken as a header offset; 0x1C, for example, gives kDos.
  if (qfn::LoadLE16(base_ + 24) < kDosHeader) {
    kind_ = kDos;
    return;
  }
  const uint32_t offset = qfn::LoadLE32(base_ + 60);
  // The two-byte signatures must lie in the file; the four-byte one is checked with it.
  if (offset > size_ || size_ - offset < 2) return;
  // Stored before the signature is compared, so an unknown signature leaves kNone with a valid
  // offset and no error.
  headerOffset_ = offset;
  const uint8_t* sig = base_ + offset;
  if (sig[0] == 'N' && sig[1] == 'E') {
    kind_ = kNE;
  } else if (sig[0] == 'L' && sig[1] == 'E') {
    kind_ = kLE;
  } else if (sig[0] == 'L' && sig[1] == 'X') {
    kind_ = kLX;
  } else if (size_ - offset >= 4 && sig[0] == 'P' && sig[1] == 'E' && sig[2] == 0 && sig[3] == 0) {
    kind_ = kPE;
  }
}

// A failure stays in error_, so later calls return it at once. peHeader_ is set only after every
// check, and the queries treat null as "not opened".
int CExecutableImage::OpenPE() {
  peHeader_ = nullptr;
  if (error_ != kNoError) return error_;
  error_ = kNotPE;
  if (kind_ != kPE) return error_;
  const uint64_t at = static_cast<uint64_t>(headerOffset_);
  // The two extra bytes are the optional header's magic, read below to choose the layout.
  if (size_ - at < kOptionalAt + 2) return error_;
  const uint8_t* sig = base_ + at;
  const unsigned sections = qfn::LoadLE16(sig + 6);
  const uint32_t optionalSize = qfn::LoadLE16(sig + 20);
  if (sections > kMaxSections) return error_;
  const bool wide = qfn::LoadLE16(sig + kOptionalAt) == kMagic64;
  const uint32_t directories = wide ? kDirectories64 : kDirectories32;
  const uint64_t tableAt = at + kOptionalAt + optionalSize;
  // The sum is made in 64 bits and also proves that tableAt fits sectionsAt_. With the signature
  // at 128, an optional header of 224 bytes and one section, the table runs from 376 to 416.
  if (optionalSize < directories || tableAt + uint64_t{sections} * kSectionEntry > size_) {
    return error_;
  }
  is64_ = wide;
  directoriesAt_ = kOptionalAt + directories;
  directoriesEnd_ = kOptionalAt + optionalSize;
  sectionsAt_ = static_cast<uint32_t>(tableAt);
  sections_ = sections;
  peHeader_ = sig;
  error_ = kNoError;
  return error_;
}

bool CExecutableImage::DirectoryEntry(unsigned index, uint32_t* address, uint32_t* size) const {
  *address = 0;
  *size = 0;
  if (peHeader_ == nullptr || index >= kDirectories) return false;
  // In PE32 the directories start at 24 + 96 = 120, so index 1 is at 128 with its size at 132.
  const uint32_t at = directoriesAt_ + index * 8;
  // The directory count of the optional header may hold fewer than 16: the rest are none.
  if (at + 8 > directoriesEnd_) return false;
  *address = qfn::LoadLE32(peHeader_ + at);
  *size = qfn::LoadLE32(peHeader_ + at + 4);
  return true;
}

std::optional<const uint8_t*> CExecutableImage::GetDataDirectory(unsigned index) const {
  if (index >= kDirectories) return std::nullopt;
  uint32_t address = 0;
  uint32_t size = 0;
  if (!DirectoryEntry(index, &address, &size) || address == 0) return nullptr;
  return RVAToPointer(address);
}

// The wider return type keeps a stored size of 0xFFFFFFFF distinct from -1.
int64_t CExecutableImage::GetDataDirectorySize(unsigned index) const {
  if (index >= kDirectories) return -1;
  uint32_t address = 0;
  uint32_t size = 0;
  DirectoryEntry(index, &address, &size);
  return size;
}

uint32_t CExecutableImage::GetDataDirectoryAddress(unsigned index) const {
  uint32_t address = 0;
  uint32_t size = 0;
  DirectoryEntry(index, &address, &size);
  return address;
}

bool CExecutableImage::FindSection(uint32_t rva, uint64_t* offset, uint64_t* left) const {
  if (peHeader_ == nullptr) return false;
  for (unsigned i = 0; i < sections_; ++i) {
    const uint8_t* entry = base_ + sectionsAt_ + i * kSectionEntry;
    const uint32_t virtualSize = qfn::LoadLE32(entry + 8);
    const uint32_t virtualAddress = qfn::LoadLE32(entry + 12);
    const uint32_t rawSize = qfn::LoadLE32(entry + 16);
    const uint32_t rawOffset = qfn::LoadLE32(entry + 20);
    // Past the raw data there are no file bytes, and past the virtual size they are not part of
    // the section: with sizes 0x1000 and 0x180 only the first 0x180 addresses resolve.
    const uint64_t extent = virtualSize < rawSize ? virtualSize : rawSize;
    // The 64-bit sum keeps a section near the top of the address range from wrapping.
    if (rva >= virtualAddress && uint64_t{rva} < uint64_t{virtualAddress} + extent) {
      const uint64_t distance = rva - virtualAddress;
      *offset = uint64_t{rawOffset} + distance;
      *left = extent - distance;
      return true;
    }
  }
  return false;
}

int64_t CExecutableImage::RVAToFileOffset(uint32_t rva) const {
  uint64_t offset = 0;
  uint64_t left = 0;
  if (!FindSection(rva, &offset, &left)) return -1;
  return static_cast<int64_t>(offset);
}

const uint8_t* CExecutableImage::RVAToPointer(uint32_t rva) const {
  // A nonzero count proves that a section was found, so the offset added here is not -1.
  return BytesAt(rva) == 0 ? nullptr : base_ + RVAToFileOffset(rva);
}

uint32_t CExecutableImage::BytesAt(uint32_t rva) const {
  uint64_t offset = 0;
  uint64_t left = 0;
  // FindSection does not compare the raw offset with the file, so a section may start or run past
  // its end; the result is cut to what the file holds.
  if (!FindSection(rva, &offset, &left) || offset >= size_) return 0;
  const uint64_t inFile = size_ - offset;
  return static_cast<uint32_t>(left < inFile ? left : inFile);
}

}  // namespace svcimage
