/*
 * Gathers result rows in memory, printing each at once, and appends them to the summary file
 * together. Open comes first, since it settles the path; Add then collects rows and Write sends
 * them out. An empty path_ means that no file was named, and Write then succeeds without writing.
 */
#include "summary_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace qbench {

bool Summary::Open(std::string* why) {
  const char* named = std::getenv("QUENDAL_BENCH_SUMMARY");
  if (named == nullptr || *named == '\0') return true;
  path_ = named;
  if (path_[0] != '/') {
    char here[4096];
    if (getcwd(here, sizeof here) == nullptr) {
      *why = "the summary " + path_ + " is relative and the working directory unknown";
      return false;
    }
    path_ = std::string(here) + "/" + path_;
  }
  // Append mode lets this trial create the file without cutting off rows already in it.
  FILE* file = std::fopen(path_.c_str(), "a");
  if (file == nullptr || std::fclose(file) != 0) {
    *why = "cannot write the summary " + path_ + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

void Summary::Add(const std::string& program, const std::string& what, const std::string& run,
                  const std::string& peer, const std::string& ratio, const std::string& better) {
  if (ratio == "failed")
    std::printf("ratio %s [%s]: failed, %s\n", what.c_str(), run.c_str(), better.c_str());
  else
    std::printf("ratio %s [%s]: %s (%s is better)\n", what.c_str(), run.c_str(), ratio.c_str(),
                better.c_str());
  lines_ += program + "\t" + what + "\t" + run + "\t" + peer + "\t" + ratio + "\t" + better + "\n";
}

// The rows stay in lines_ afterwards, so a second call would append them again.
bool Summary::Write(std::string* why) {
  if (path_.empty()) return true;
  FILE* file = std::fopen(path_.c_str(), "a");
  bool written =
      file != nullptr && std::fwrite(lines_.data(), 1, lines_.size(), file) == lines_.size();
  // The first failure's errno is kept: an error from fclose counts only if the write itself
  // succeeded.
  int error = errno;
  if (file != nullptr && std::fclose(file) != 0 && written) {
    written = false;
    error = errno;
  }
  if (!written) *why = "cannot write the summary " + path_ + ": " + std::strerror(error);
  return written;
}

}  // namespace qbench
