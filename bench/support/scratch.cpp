/*
 * Gives a benchmark its directories and files under one root, and ends the whole program when that
 * fails. ScratchRoot reports its error to the caller; the other helpers hand theirs to SetUpFailed
 * and so return only on success. SetUpFailed records a failed row, kills the processes below this
 * one and exits with status 1.
 */
#include "qbench/scratch.h"

#include <errno.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "process_tree.h"
#include "summary_file.h"

namespace qbench {

std::string ScratchRoot(std::string* why) {
  const char* root = std::getenv("QUENDAL_TEST_ROOT");
  if (root != nullptr && *root == '\0') root = nullptr;
  struct stat seen {};
  if (root == nullptr || root[0] != '/' || stat(root, &seen) != 0 || !S_ISDIR(seen.st_mode)) {
    *why = std::string("QUENDAL_TEST_ROOT (") + (root != nullptr ? root : "not set") +
           ") is not the absolute path of a directory: a benchmark keeps its files there "
           "(make bench gives each program one)";
    return "";
  }
  return root;
}

std::string ScratchDirectory(const std::string& name) {
  static std::atomic<int> made{0};
  std::string why;
  std::string root = ScratchRoot(&why);
  if (root.empty()) SetUpFailed(why);
  // The pid and the counter keep names apart: "db" in process 412 may give db-412-0, then
  // db-412-1. As mkdir refuses a path that exists, an old directory is never reused.
  std::string path =
      root + "/" + name + "-" + std::to_string(getpid()) + "-" + std::to_string(made++);
  if (mkdir(path.c_str(), 0755) != 0)
    SetUpFailed("could not make " + path + ": " + std::strerror(errno));
  return path;
}

void WriteFile(const std::string& path, const std::string& text) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) SetUpFailed("could not make " + path + ": " + std::strerror(errno));
  bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  // Saved before fclose, which may change errno.
  int error = errno;
  // Buffered bytes may be written only here, so a full disk can first show up in fclose.
  if (std::fclose(file) != 0 && written) {
    written = false;
    error = errno;
  }
  if (!written) SetUpFailed("could not write " + path + ": " + std::strerror(error));
}

void Close(std::ofstream& file, const std::string& path) {
  file.close();
  if (file.fail()) SetUpFailed("could not write " + path + ": " + std::strerror(errno));
}

void SetUpFailed(const std::string& why) {
  std::fflush(stdout);
  std::string ignored;
  Summary summary;
  summary.Open(&ignored);
  summary.Add(program_invocation_short_name, "the set-up", "-", "-", "failed", why);
  if (!summary.Write(&ignored)) std::printf("%s\n", ignored.c_str());
  std::fflush(stdout);
  // Its peers would outlive it: no destructor runs from here (other threads may be in the
  // middle of a run), so every one of them is ended here.
  std::vector<pid_t> tree = ProcessTree();
  // The list is taken before the first kill, since a process whose parent dies gets a new one and
  // would drop out of the tree. Going backwards ends children before their parents.
  for (auto process = tree.rbegin(); process != tree.rend(); ++process)
    if (*process != getpid()) kill(*process, SIGKILL);
  std::_Exit(1);
}

}  // namespace qbench
