// What the descriptor prompts ask of the window: boxes, dialogs 108, 180 and 173, the
// ODBC data-source manager's owner and the wait for a program the user runs. The window
// implements it over the GUI layer; tests answer from a script.
#pragma once

#include <string>

#include "svcagents/program_runner.h"
#include "svcagents/program_text.h"

namespace svcagents {

// What dialog 108 is opened with.
struct PromptRequest {
  std::string caption;
  std::string text;
  std::string type;       // "REPLY" or "REPLYANDVALIDATE"
  std::string kind;       // the validation kind
  std::string parameter;  // its parameter
  std::string answer;     // the default
};

class PromptsUi {
 public:
  virtual ~PromptsUi() = default;

  // Task-modal boxes with the caption as their title.
  virtual bool AskYesNo(const std::string& caption, const ProgramText& text) = 0;
  virtual void Inform(const std::string& caption, const ProgramText& text) = 0;
  virtual void Error(const std::string& caption, const ProgramText& text) = 0;
  // Dialog 108: true with the answer after OK.
  virtual bool AskPrompt(const PromptRequest& request, std::string* answer) = 0;
  // Dialog 180: true for Yes.
  virtual bool AskWide(const std::string& caption, const ProgramText& question) = 0;
  // Dialog 173 for the component, through the dialog launchers.
  virtual void ShowWarehouseDatabase(const std::string& componentDirectory) = 0;
  // The main window's handle for the ODBC installer (null: none).
  virtual void* OwnerWindow() = 0;
  // Waits for a program the user ends.
  virtual ChildWait ProgramWait() = 0;
};

}  // namespace svcagents
