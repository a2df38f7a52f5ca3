// What a seeding run shows, in the window: its boxes (the service manager's message box),
// the recycle question, dialog 126 and dialog 106 over the summary. Each call may come
// from the service worker; it runs on the GUI thread and returns once the user answered.
#pragma once

#include <string>

#include "svcseed/seed_ui.h"

namespace svcseedview {

class WindowSeedUi : public svcseed::SeedUi {
 public:
  void ShowMessage(const std::string& text, svcseed::SeedIcon icon) override;
  bool AskYesNo(const std::string& text) override;
  bool SelectSupport(svcseed::SeedLists& lists, const svcseed::SeedDirectories& directories,
                     unsigned mode, const std::string& caption, int longWait) override;
  void ShowSummary(const std::string& summaryPath, const std::string& completion) override;
};

}  // namespace svcseedview
