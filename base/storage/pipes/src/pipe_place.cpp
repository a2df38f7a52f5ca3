/*
 * Turns a pipe name into its path and the socket file that stands for it. PlaceOf builds the path
 * from the current directory, then checks its length, gets the private directory and hashes the
 * path into a file name, and a failed step sets the status. Creator and sender meet at one socket
 * only if they share the current directory and the pipe directory.
 */
#include "pipe_place.h"

#include <openssl/evp.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "qbsmem/malvomsg.h"

namespace qbsmem {
namespace {

std::string Sha256Hex(const std::string& text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr) != 1) return "";
  static const char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) {
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 0xF];
  }
  return hex;
}

}  // namespace

std::string SocketFile(const std::string& directory, const std::string& path) {
  return directory + "/" + Sha256Hex(path);
}

std::string PrivatePipeDirectory(int* error) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  const std::string directory = runtime && runtime[0] == '/'
                                    ? std::string(runtime) + "/quendal-pipes"
                                    : "/tmp/quendal-pipes-" + std::to_string(geteuid());
  // EEXIST is no failure: an earlier call may have made the directory, and the checks below decide
  // whether it will do.
  if (mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST) {
    *error = errno;
    return "";
  }
  // lstat: a symbolic link planted at the name is refused, not followed.
  struct stat status {};
  if (lstat(directory.c_str(), &status) != 0) {
    *error = errno;
    return "";
  }
  // 077 covers the group and other bits: mode 0700 passes, while 0750 leaves 050 and answers
  // EACCES.
  if (!S_ISDIR(status.st_mode) || status.st_uid != geteuid() || (status.st_mode & 077) != 0) {
    *error = EACCES;
    return "";
  }
  return directory;
}

PipePlace PlaceOf(const char* name) {
  PipePlace place;
  char directory[PATH_MAX];
  if (!getcwd(directory, sizeof directory)) {
    place.status = MALVOMSG_FAILED;
    place.error = errno;
    return place;
  }
  place.path = std::string("\\\\.\\PIPE\\") + directory + "\\" + name;
  if (place.path.size() + 1 > MALVOMSG_PATH_MAX) {
    place.status = MALVOMSG_TOO_LONG;
    return place;
  }
  const std::string pipes = PrivatePipeDirectory(&place.error);
  if (pipes.empty()) {
    place.status = MALVOMSG_FAILED;
    return place;
  }
  place.socket = SocketFile(pipes, place.path);
  // The slash, 64 digits and NUL take 66 bytes, so Linux's 108-byte sun_path leaves 42 for the
  // directory.
  if (place.socket.size() + 1 > sizeof(sockaddr_un{}.sun_path)) {
    place.status = MALVOMSG_FAILED;
    place.error = ENAMETOOLONG;
  }
  return place;
}

}  // namespace qbsmem
