#include "svcbase/mapped_file.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "qfn/regular_file.h"

namespace svcbase {

CMappedFile::CMappedFile(const std::string& fileName) {
  // Only a regular file is opened: an open of a FIFO planted at the path would wait for a
  // writer, and a device has no size to map.
  fd_ = qfn::OpenRegularFile(fileName);
  if (fd_ < 0) return;
  struct stat info {};
  // An empty file has nothing to map, as a mapping of zero bytes cannot be created.
  if (::fstat(fd_, &info) != 0 || info.st_size <= 0) {
    Close();
    status_ = kNoMapping;
    return;
  }
  size_ = static_cast<uint32_t>(static_cast<uint64_t>(info.st_size));
  void* view =
      ::mmap(nullptr, static_cast<std::size_t>(info.st_size), PROT_READ, MAP_SHARED, fd_, 0);
  if (view == MAP_FAILED) {
    Close();
    status_ = kNoView;
    return;
  }
  view_ = view;
  mappedBytes_ = static_cast<std::size_t>(info.st_size);
  status_ = kMapped;
}

CMappedFile::~CMappedFile() { Close(); }

void CMappedFile::Close() {
  if (view_ != nullptr) ::munmap(const_cast<void*>(view_), mappedBytes_);
  view_ = nullptr;
  mappedBytes_ = 0;
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  status_ = kNotOpen;
}

}  // namespace svcbase
