// What a seeding run shows: boxes, the choice of files (dialog 126), the summary (dialog
// 106) and the recycle question. On the service worker each call blocks until the GUI
// thread has shown it.
#pragma once

#include <array>
#include <string>
#include <vector>

namespace svcseed {

enum class SeedIcon { kInformation, kWarning };

using SeedLists = std::array<std::vector<std::string>, 3>;
using SeedDirectories = std::array<std::string, 3>;

class SeedUi {
 public:
  virtual ~SeedUi() = default;
  virtual void ShowMessage(const std::string& text, SeedIcon icon) = 0;
  // True for Yes.
  virtual bool AskYesNo(const std::string& text) = 0;
  // Dialog 126: true when the user confirmed; the lists then hold the chosen files.
  virtual bool SelectSupport(SeedLists& lists, const SeedDirectories& directories, unsigned mode,
                             const std::string& caption, int longWait) = 0;
  // Dialog 106 over the summary file.
  virtual void ShowSummary(const std::string& summaryPath, const std::string& completion) = 0;
};

}  // namespace svcseed
