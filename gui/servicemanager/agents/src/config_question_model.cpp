#include "svcagents/config_question_model.h"

#include <sys/stat.h>

#include <cerrno>

namespace svcagents {
namespace {

bool Holds(const std::string& text, const char* mark) {
  return text.find(mark) != std::string::npos;
}

// Whether the file or a directory on its path is missing; the name is looked at, never
// opened, so that a FIFO there is not waited on.
bool Missing(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) != 0 && (errno == ENOENT || errno == ENOTDIR);
}

}  // namespace

CConfigQuestionModel::CConfigQuestionModel(std::string question, std::string defaultAnswer,
                                           const std::string& productName, bool folderKind)
    : answer(std::move(defaultAnswer)), question_(std::move(question)), folderKind_(folderKind) {
  if (!productName.empty()) title_ = {6364, "{0} Configuration", {productName}};
}

QuestionOk CConfigQuestionModel::Ok(const std::string& typed) {
  answer = typed;
  if (folderKind_)
    return answer.empty() && Holds(question_, "(Required)") ? QuestionOk::kRequired
                                                            : QuestionOk::kClose;
  const bool requiredFile = Holds(question_, "(Required File)");
  if (answer.empty())
    return Holds(question_, "(Required)") || requiredFile ? QuestionOk::kRequired
                                                          : QuestionOk::kClose;
  return requiredFile && Missing(answer) ? QuestionOk::kMissingFile : QuestionOk::kClose;
}

void CConfigQuestionModel::Browsed(const std::string& chosen) {
  if (!chosen.empty()) answer = chosen;
}

ProgramText CConfigQuestionModel::RequiredText() {
  return {6199, "You must supply a value before continuing.", {}};
}
ProgramText CConfigQuestionModel::RequiredTitle() { return {6200, "Error", {}}; }
ProgramText CConfigQuestionModel::MissingFileText() {
  return {6203,
          "The required file you have specified does not exist.\nContinuing may cause "
          "unpredictable behavior.\n\nDo you want to continue?",
          {}};
}
ProgramText CConfigQuestionModel::MissingFileTitle() { return {6204, "File not present", {}}; }

}  // namespace svcagents
