// Reading a file whose path comes from outside (a metafile, a setting, a command): only a
// regular file is opened, so that no thread waits in an open or a read on a FIFO, a device
// or a directory planted at the path.
#pragma once

#include <sys/stat.h>

#include <cstdio>
#include <memory>
#include <string>

namespace qfn {

enum class LinkRule { kFollow, kRefuse };

// Opens path read-only without waiting (a FIFO's open does not wait for a writer), the
// final symbolic link refused with LinkRule::kRefuse, and keeps the descriptor only when
// fstat shows a regular file; it is then blocking again and close-on-exec. The descriptor,
// or -1 with errno: EINVAL for something that is not a regular file (FIFO, device,
// directory, socket), ELOOP for a refused link, else what open gives.
int OpenRegularFile(const std::string& path, LinkRule links = LinkRule::kFollow);

enum class Absent { kFail, kCreate };

// OpenRegularFile for appending (write-only, each write at the end), links followed; an
// absent file is made owner-only with Absent::kCreate. A FIFO that no one reads answers
// ENXIO, a directory EISDIR, as open does.
int OpenRegularFileToAppend(const std::string& path, Absent absent);

// Whether two stats are of one file (the same device and inode).
bool SameFile(const struct stat& a, const struct stat& b);

// OpenRegularFile as a stdio stream for binary reading; null with errno as above.
FILE* OpenRegularStream(const std::string& path, LinkRule links = LinkRule::kFollow);
// The same for a C string; null gives null with errno ENOENT, as no file has that name.
FILE* OpenRegularStream(const char* path, LinkRule links = LinkRule::kFollow);

// Appends what is left to read of fd to out, read in chunks straight into out's heap
// storage (no buffer on the caller's stack, so it runs on small thread stacks too). 0,
// EFBIG when out would pass most bytes (out then holds what fitted), or read's errno.
int ReadToEnd(int fd, size_t most, std::string* out);

// The whole of a file from outside opened as OpenRegularFile does, at most most bytes, in
// out: 0, or the errno of the open (EINVAL when not a regular file) or of ReadToEnd (EFBIG
// when larger), errno then set too.
int ReadRegularFile(const std::string& path, size_t most, std::string* out);

struct StreamCloser {
  void operator()(FILE* file) const {
    if (file != nullptr) fclose(file);
  }
};
using RegularStream = std::unique_ptr<FILE, StreamCloser>;

}  // namespace qfn
