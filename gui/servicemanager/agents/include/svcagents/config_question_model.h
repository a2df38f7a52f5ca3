// Dialog 112, "Agent Configuration Question": one value of an agent's question file, a
// directory, a file or free text, with its "(Required)" and "(Required File)" checks.
#pragma once

#include <string>

#include "svcagents/program_text.h"

namespace svcagents {

inline constexpr int kConfigQuestionDialog = 112;
inline constexpr int kQuestionAnswerControl = 1015;
inline constexpr int kQuestionTextControl = 1011;
inline constexpr int kQuestionBrowseControl = 1018;

// What OK asks for next.
enum class QuestionOk {
  kClose,        // the dialog closes with OK
  kRequired,     // string 6199 titled 6200, warning icon; the dialog stays
  kMissingFile,  // question 6203 titled 6204, Yes/No; No keeps the dialog open
};

class CConfigQuestionModel {
 public:
  CConfigQuestionModel(std::string question, std::string defaultAnswer,
                       const std::string& productName, bool folderKind);

  // String 6364 "{0} Configuration" with the product name; empty (the template's caption
  // "Agent Configuration Question") without one.
  const ProgramText& Title() const { return title_; }
  const std::string& Question() const { return question_; }
  bool FolderKind() const { return folderKind_; }

  QuestionOk Ok(const std::string& typed);
  // A folder or file chosen by Browse; an empty one changes nothing.
  void Browsed(const std::string& chosen);

  static ProgramText RequiredText();
  static ProgramText RequiredTitle();
  static ProgramText MissingFileText();
  static ProgramText MissingFileTitle();

  std::string answer;

 private:
  std::string question_;
  ProgramText title_;
  bool folderKind_;
};

}  // namespace svcagents
