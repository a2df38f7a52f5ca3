// The descriptor prompts' side in the window: task-modal boxes over the active window,
// dialogs 108 and 180 run modally, dialog 173 through the dialog launchers, and the wait
// for a program the user runs, which serves the window's events until the child's
// process descriptor says it ended.
#pragma once

#include "svcagents/prompts_ui.h"

namespace svcagentsview {

class WindowPromptsUi : public svcagents::PromptsUi {
 public:
  bool AskYesNo(const std::string& caption, const svcagents::ProgramText& text) override;
  void Inform(const std::string& caption, const svcagents::ProgramText& text) override;
  void Error(const std::string& caption, const svcagents::ProgramText& text) override;
  bool AskPrompt(const svcagents::PromptRequest& request, std::string* answer) override;
  bool AskWide(const std::string& caption, const svcagents::ProgramText& question) override;
  void ShowWarehouseDatabase(const std::string& componentDirectory) override;
  void* OwnerWindow() override;
  svcagents::ChildWait ProgramWait() override;
};

// Serves the window's events but user input (so the window repaints while nothing in it
// can be started again) until the child ends, then reaps it: its exit code.
int32_t WaitServingEvents(pid_t pid, int pidfd);

}  // namespace svcagentsview
