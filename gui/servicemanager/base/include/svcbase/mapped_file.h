// A whole file mapped read-only. Callers check status 0 before they touch the view.
#pragma once

#include <cstdint>
#include <string>

namespace svcbase {

class CMappedFile {
 public:
  enum Status { kMapped = 0, kNotOpen = 1, kNoMapping = 2, kNoView = 3 };

  explicit CMappedFile(const std::string& fileName);
  ~CMappedFile();
  CMappedFile(const CMappedFile&) = delete;
  CMappedFile& operator=(const CMappedFile&) = delete;

  void Close();

  int status() const { return status_; }
  uint32_t size() const { return size_; }
  const void* view() const { return view_; }

 private:
  int fd_ = -1;
  const void* view_ = nullptr;
  std::size_t mappedBytes_ = 0;
  uint32_t size_ = 0;  // the low 32 bits of the file's size
  int status_ = kNotOpen;
};

}  // namespace svcbase
