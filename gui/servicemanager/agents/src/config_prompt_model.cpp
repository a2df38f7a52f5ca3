#include "svcagents/config_prompt_model.h"

#include <strings.h>

#include "svcagents/prompt_line.h"

namespace svcagents {

CConfigPromptModel::CConfigPromptModel(PromptRequest request)
    : answer(request.answer), request_(std::move(request)) {}

ProgramText CConfigPromptModel::Title() const {
  return {6166, "Configuring {0}", {request_.caption}};
}

bool CConfigPromptModel::Masked() const {
  return request_.text.find("PASSWORD") != std::string::npos;
}

std::optional<ProgramText> CConfigPromptModel::Ok(const std::string& typed) {
  if (strcasecmp(request_.type.c_str(), "REPLYANDVALIDATE") == 0 &&
      strcasecmp(request_.kind.c_str(), "RANGE") == 0) {
    AnswerRange range = ParseRange(request_.parameter);
    if (!range.Holds(typed))
      return ProgramText{6205,
                         "Please enter a number between {0} and {1}",
                         {std::to_string(range.minimum), std::to_string(range.maximum)}};
  }
  answer = typed;
  return std::nullopt;
}

}  // namespace svcagents
