// The configuration run's window answered from a script: the prompts' scripted window with
// dialog 125 and dialog 112 recorded in order and answered from their own scripts (Cancel
// once a script runs out).
#pragma once

#include <deque>
#include <optional>
#include <string>

#include "scripted_ui.h"
#include "svcagents/configure_ui.h"

namespace svcagents_testing {

class ScriptedConfigureUi : public svcagents::ConfigureUi {
 public:
  bool AskYesNo(const std::string& caption, const svcagents::ProgramText& text) override {
    return prompts.AskYesNo(caption, text);
  }
  void Inform(const std::string& caption, const svcagents::ProgramText& text) override {
    prompts.Inform(caption, text);
  }
  void Error(const std::string& caption, const svcagents::ProgramText& text) override {
    prompts.Error(caption, text);
  }
  bool AskPrompt(const svcagents::PromptRequest& request, std::string* answer) override {
    return prompts.AskPrompt(request, answer);
  }
  bool AskWide(const std::string& caption, const svcagents::ProgramText& question) override {
    return prompts.AskWide(caption, question);
  }
  void ShowWarehouseDatabase(const std::string& directory) override {
    prompts.ShowWarehouseDatabase(directory);
  }
  void* OwnerWindow() override { return this; }
  svcagents::ChildWait ProgramWait() override { return prompts.ProgramWait(); }

  bool AskStartUpParms(const std::string& caption, std::string* parameters) override {
    prompts.calls.push_back("startup|" + caption + "|" + *parameters);
    return Next(startup, parameters);
  }
  bool AskQuestion(svcagents::CConfigQuestionModel& model) override {
    prompts.calls.push_back("question|" + svcagents::English(model.Title()) + "|" +
                            model.Question() + "|" + model.answer +
                            (model.FolderKind() ? "|folder" : ""));
    return Next(questions, &model.answer);
  }

  ScriptedUi prompts;
  std::deque<std::optional<std::string>> startup;
  std::deque<std::optional<std::string>> questions;

 private:
  static bool Next(std::deque<std::optional<std::string>>& script, std::string* answer) {
    if (script.empty()) return false;
    std::optional<std::string> reply = script.front();
    script.pop_front();
    if (!reply) return false;
    *answer = *reply;
    return true;
  }
};

}  // namespace svcagents_testing
