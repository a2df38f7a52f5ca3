// What an agent's configuration run asks of the window beyond the descriptor prompts: the
// startup-parameters dialog 125 and the question dialog 112 of the prompted template files.
// The window implements it over the GUI layer; tests answer from a script.
#pragma once

#include <string>

#include "svcagents/config_question_model.h"
#include "svcagents/prompts_ui.h"

namespace svcagents {

class ConfigureUi : public PromptsUi {
 public:
  // Dialog 125 with the caption: true with the edited parameters after OK.
  virtual bool AskStartUpParms(const std::string& caption, std::string* parameters) = 0;
  // Dialog 112 over the model: true with its answer after OK.
  virtual bool AskQuestion(CConfigQuestionModel& model) = 0;
};

}  // namespace svcagents
