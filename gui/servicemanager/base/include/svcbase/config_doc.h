// The local computer's document: the installation's directories as the services view
// reads them.
#pragma once

#include <functional>
#include <string>

#include "svcbase/install_directories.h"

namespace svcbase {

inline constexpr int kLocalComputerString = 6292;

class CQvrConfigDoc {
 public:
  using ShowError = std::function<void(const std::string& text)>;

  // Empties the directories and finds them below the program's home; without a home shows
  // QMXCF7054E and fails, so that no document opens.
  bool OnNewDocument(const std::string& programPath, const ShowError& showError);

  // The directory of the running program as OnNewDocument recorded it; the suite's install
  // tools lie there.
  std::string GetHomeDir() const { return directories.program; }

  std::string title;  // set by the GUI from string kLocalComputerString
  InstallDirectories directories;
};

}  // namespace svcbase
