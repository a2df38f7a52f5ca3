// Files of one kind found in several directories: the static helpers choose among copies
// by time and merge two lists of them; an instance stands for one install directory.
#pragma once

#include <string>
#include <vector>

#include "svcfiles/file_time.h"

namespace svcfiles {

class CFileInfo {
 public:
  explicit CFileInfo(std::string directory) : directory_(std::move(directory)) {}

  const std::string& Directory() const { return directory_; }

  // The index of the latest time, the first of equal ones; -1 for an empty list.
  static int GetNewestIndex(const std::vector<FileTime>& times);

  // Of two same-named entries across the lists (names compared without regard to case)
  // the earlier one goes, list B's when the times are equal; each removal is logged.
  // Entry i of a time list belongs to entry i of its name list.
  static void EliminateDups(std::vector<std::string>& namesA, std::vector<std::string>& namesB,
                            std::vector<FileTime>& timesA, std::vector<FileTime>& timesB);

 private:
  std::string directory_;
};

}  // namespace svcfiles
