// The listing as a text file, every line with its line end.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace qvrtier {

class ListingFile {
 public:
  // Creates (or empties) path. Only a regular file is written, so that a FIFO or a device
  // at the name cannot hold the program, and the file is made the user's own. False with
  // errno when it cannot be created.
  bool Create(const std::string& path);

  // Writes the lines and closes the file; 0, or the errno of the write that failed.
  int WriteAndClose(const std::vector<std::string>& lines);

 private:
  struct Closer {
    void operator()(std::FILE* file) const { std::fclose(file); }
  };
  std::unique_ptr<std::FILE, Closer> file_;
};

// Output mode: the listing of start written to path; the exit status, with a line on
// errors when the file cannot be created or written (there is no window to show it).
int WriteListingOfDirectory(const std::string& path, const std::string& start, std::FILE* errors);

}  // namespace qvrtier
