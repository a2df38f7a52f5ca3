#include "qbench/scratch.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace qbench {
namespace {

void Say(std::string* why, const std::string& text) {
  if (why != nullptr) *why = text;
}

}  // namespace

std::string ScratchRoot(std::string* why) {
  const char* root = std::getenv("QUENDAL_TEST_ROOT");
  struct stat seen {};
  if (root != nullptr && *root == '\0') root = nullptr;
  if (root == nullptr || root[0] != '/' || stat(root, &seen) != 0 || !S_ISDIR(seen.st_mode)) {
    Say(why, std::string("QUENDAL_TEST_ROOT (") + (root != nullptr ? root : "not set") +
                 ") is not the absolute path of a directory: a benchmark keeps its files there "
                 "(make bench gives each program one)");
    return "";
  }
  return root;
}

std::string ScratchDirectory(const std::string& name, std::string* why) {
  static std::atomic<int> made{0};
  std::string root = ScratchRoot(why);
  if (root.empty()) return "";
  std::string path =
      root + "/" + name + "-" + std::to_string(getpid()) + "-" + std::to_string(made++);
  if (mkdir(path.c_str(), 0755) != 0) {
    Say(why, "could not make " + path + ": " + std::strerror(errno));
    return "";
  }
  return path;
}

bool WriteFile(const std::string& path, const std::string& text, std::string* why) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) {
    Say(why, "could not make " + path + ": " + std::strerror(errno));
    return false;
  }
  bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  int error = errno;
  if (std::fclose(file) != 0 && written) {
    written = false;
    error = errno;
  }
  if (!written) Say(why, "could not write " + path + ": " + std::strerror(error));
  return written;
}

}  // namespace qbench
