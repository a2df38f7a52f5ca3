// A program file mapped read-only and told by its headers: DOS, NE, LE, LX or PE, with
// the PE data directories and the translation of relative virtual addresses into the
// mapping. Every offset and size read from the file is checked against it first.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "svcbase/mapped_file.h"

namespace svcimage {

class CExecutableImage {
 public:
  enum Error { kNoError = 0, kFileNotFound = 1, kNotPE = 2, kGeneralFailure = 3 };
  enum Kind { kNone = 0, kDos = 1, kNE = 2, kLE = 3, kLX = 4, kPE = 5 };
  static constexpr unsigned kDirectories = 16;
  static constexpr unsigned kMaxSections = 96;

  // Maps and classifies the file; only a regular file is opened (never a FIFO or device).
  explicit CExecutableImage(const std::string& path);
  // The same over bytes the caller keeps alive, as a file of that size.
  CExecutableImage(const uint8_t* data, uint32_t size);
  CExecutableImage(const CExecutableImage&) = delete;
  CExecutableImage& operator=(const CExecutableImage&) = delete;

  // Checks the PE headers: error 2 unless the kind is PE and the file, optional and
  // section headers lie wholly in the file. The error after the call.
  int OpenPE();

  int error() const { return error_; }
  int kind() const { return kind_; }
  int64_t headerOffset() const { return headerOffset_; }
  const uint8_t* base() const { return base_; }
  uint32_t size() const { return size_; }
  bool isPE() const { return peHeader_ != nullptr; }
  bool is64() const { return is64_; }

  // Nothing for an index above 15; null when the directory's address is 0 or maps to no
  // section; else its start in the mapping.
  std::optional<const uint8_t*> GetDataDirectory(unsigned index) const;
  // -1 for an index above 15; 0 for a directory the optional header does not hold.
  int64_t GetDataDirectorySize(unsigned index) const;
  uint32_t GetDataDirectoryAddress(unsigned index) const;

  // The file offset of a relative address in the raw data of a section, or -1.
  int64_t RVAToFileOffset(uint32_t rva) const;
  // base + that offset, or null also when it lies at or past the file's end.
  const uint8_t* RVAToPointer(uint32_t rva) const;
  // The bytes readable from rva on, within its section's raw data and the file; 0 for none.
  uint32_t BytesAt(uint32_t rva) const;

 private:
  void Classify();
  bool DirectoryEntry(unsigned index, uint32_t* address, uint32_t* size) const;
  // The section holding rva in its raw data: its start offset in the file and the raw
  // bytes left from rva on.
  bool FindSection(uint32_t rva, uint64_t* offset, uint64_t* left) const;

  svcbase::CMappedFile file_;
  const uint8_t* base_ = nullptr;
  uint32_t size_ = 0;
  int error_ = kFileNotFound;
  int64_t headerOffset_ = -1;
  int kind_ = kNone;
  const uint8_t* peHeader_ = nullptr;
  bool is64_ = false;
  uint32_t directoriesAt_ = 0;  // from the signature
  uint32_t directoriesEnd_ = 0;
  uint32_t sectionsAt_ = 0;  // from the file's start
  unsigned sections_ = 0;
};

}  // namespace svcimage
