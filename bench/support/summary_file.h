// The summary file of make bench (QUENDAL_BENCH_SUMMARY): the rows a program adds to it,
// each also printed as a ratio line, so that make bench can count both.
#pragma once

#include <string>

namespace qbench {

// Where the rows go: the file QUENDAL_BENCH_SUMMARY names, made absolute when the program
// starts (a benchmark that changes its working directory must not move it), and whether
// every row reached it. Without the variable the rows are only printed.
class Summary {
 public:
  // False, with why, when the file is named but cannot be written.
  bool Open(std::string* why);

  // One line of the summary, printed as a ratio line too: a ratio, or "failed" and why in
  // place of the ratio and its direction.
  void Add(const std::string& program, const std::string& what, const std::string& run,
           const std::string& peer, const std::string& ratio, const std::string& better);

  // Appends the lines added; false, with why, when not every byte reached the file.
  bool Write(std::string* why);

 private:
  std::string path_;
  std::string lines_;
};

}  // namespace qbench
