// The window's side of an agent's configuration run from the services view: the
// descriptor prompts' boxes and dialogs (svcagentsview's), the startup-parameters dialog
// 125 and the question dialog 112 of the prompted template files, over the view.
#pragma once

#include "svcagents/configure_ui.h"
#include "svcagentsview/window_prompts_ui.h"

class QWidget;

namespace svcshellview {

class WindowConfigureUi : public svcagents::ConfigureUi {
 public:
  explicit WindowConfigureUi(QWidget* parent) : parent_(parent) {}

  bool AskYesNo(const std::string& caption, const svcagents::ProgramText& text) override {
    return prompts_.AskYesNo(caption, text);
  }
  void Inform(const std::string& caption, const svcagents::ProgramText& text) override {
    prompts_.Inform(caption, text);
  }
  void Error(const std::string& caption, const svcagents::ProgramText& text) override {
    prompts_.Error(caption, text);
  }
  bool AskPrompt(const svcagents::PromptRequest& request, std::string* answer) override {
    return prompts_.AskPrompt(request, answer);
  }
  bool AskWide(const std::string& caption, const svcagents::ProgramText& question) override {
    return prompts_.AskWide(caption, question);
  }
  void ShowWarehouseDatabase(const std::string& componentDirectory) override {
    prompts_.ShowWarehouseDatabase(componentDirectory);
  }
  void* OwnerWindow() override { return prompts_.OwnerWindow(); }
  svcagents::ChildWait ProgramWait() override { return prompts_.ProgramWait(); }

  bool AskStartUpParms(const std::string& caption, std::string* parameters) override;
  bool AskQuestion(svcagents::CConfigQuestionModel& model) override;

 private:
  QWidget* parent_;
  svcagentsview::WindowPromptsUi prompts_;
};

}  // namespace svcshellview
