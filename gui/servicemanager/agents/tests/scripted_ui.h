// The prompts' window side answered from a script: each box and dialog is recorded in
// order, yes/no questions take the next scripted answer (No once it runs out), dialog 108
// the next scripted reply (Cancel once it runs out).
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "svcagents/prompts_ui.h"

namespace svcagents_testing {

class ScriptedUi : public svcagents::PromptsUi {
 public:
  bool AskYesNo(const std::string& caption, const svcagents::ProgramText& text) override {
    Record("yesno", caption, text);
    return Next(yes);
  }
  void Inform(const std::string& caption, const svcagents::ProgramText& text) override {
    Record("info", caption, text);
  }
  void Error(const std::string& caption, const svcagents::ProgramText& text) override {
    Record("error", caption, text);
  }
  bool AskPrompt(const svcagents::PromptRequest& request, std::string* answer) override {
    prompts.push_back(request);
    calls.push_back("prompt|" + request.caption + "|" + request.text + "|" + request.answer);
    if (replies.empty()) return false;
    std::optional<std::string> reply = replies.front();
    replies.pop_front();
    if (!reply) return false;
    *answer = *reply;
    return true;
  }
  bool AskWide(const std::string& caption, const svcagents::ProgramText& question) override {
    Record("wide", caption, question);
    return Next(wide);
  }
  void ShowWarehouseDatabase(const std::string& directory) override {
    calls.push_back("warehouse|" + directory);
  }
  void* OwnerWindow() override { return this; }
  svcagents::ChildWait ProgramWait() override {
    return [this](pid_t pid, int pidfd) {
      ++waits;
      return svcagents::BlockingWait(pid, pidfd);
    };
  }

  // "kind|caption|number|English text filled in"
  std::vector<std::string> calls;
  std::vector<svcagents::PromptRequest> prompts;
  std::deque<bool> yes;
  std::deque<bool> wide;
  std::deque<std::optional<std::string>> replies;
  int waits = 0;

 private:
  static bool Next(std::deque<bool>& answers) {
    if (answers.empty()) return false;
    bool answer = answers.front();
    answers.pop_front();
    return answer;
  }
  void Record(const char* kind, const std::string& caption, const svcagents::ProgramText& text) {
    calls.push_back(std::string(kind) + "|" + caption + "|" + std::to_string(text.number) + "|" +
                    svcagents::English(text));
  }
};

}  // namespace svcagents_testing
