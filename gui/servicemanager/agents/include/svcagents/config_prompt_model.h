// Dialog 108, "Configuration Prompt": one prompt's text and answer, the masking of a
// password answer and the range check of "REPLYANDVALIDATE" prompts.
#pragma once

#include <optional>
#include <string>

#include "svcagents/program_text.h"
#include "svcagents/prompts_ui.h"

namespace svcagents {

inline constexpr int kConfigPromptDialog = 108;
inline constexpr int kPromptTextControl = 1007;
inline constexpr int kPromptAnswerControl = 1004;

class CConfigPromptModel {
 public:
  explicit CConfigPromptModel(PromptRequest request);

  // String 6166 "Configuring {0}" with the caption.
  ProgramText Title() const;
  const std::string& Text() const { return request_.text; }
  // The answer shows as "*" characters: the text holds "PASSWORD".
  bool Masked() const;

  // OK with the answer typed: nothing when the dialog closes (the answer kept), else the
  // information box that keeps it open.
  std::optional<ProgramText> Ok(const std::string& typed);
  // Cancel: the answer becomes empty.
  void Cancel() { answer.clear(); }

  std::string answer;

 private:
  PromptRequest request_;
};

}  // namespace svcagents
