// The prompted template file of a descriptor's [Qvrprompt Info] section: each prompt block
// of the file asks dialog 112 for its value, and the answer replaces the block's value line.
// Source and target lie in the descriptor's directory; the target is written whole, so a
// file rewritten in place is the old one or the new one.
#include <string>
#include <vector>

#include "qfn/path.h"
#include "svcagents/agent_object.h"
#include "svcagents/config_question_model.h"
#include "svcagents/configure_ui.h"
#include "svcbase/method_trace.h"
#include "svccomponents/descriptor_file.h"
#include "svccomponents/text_file.h"

namespace svcagents {

namespace {

using svccomponents::TrimLine;

bool Contains(const std::string& text, const char* part) {
  return text.find(part) != std::string::npos;
}

// The text after the first ":", or the empty text.
std::string AfterColon(const std::string& line) {
  size_t at = line.find(':');
  return at == std::string::npos ? std::string() : line.substr(at + 1);
}

// The value line of a block: its value without prefix, suffix and enclosing quotes.
std::string OfferedValue(std::string value, const std::string* prefix, const std::string* suffix,
                         bool folder, const std::string& defaultFile) {
  // One character more than the prefix is cut, the blank that stands between them: prefix "set x"
  // turns "set x 'a'" into "'a'". The suffix is handled likewise at the other end.
  if (prefix != nullptr)
    value = value.size() > prefix->size() ? value.substr(prefix->size() + 1) : "";
  if (suffix != nullptr)
    value = value.size() > suffix->size() ? value.substr(0, value.size() - suffix->size() - 1) : "";
  if (value.size() >= 2 && value.front() == '\'' && value.back() == '\'')
    value = value.substr(1, value.size() - 2);
  // The user is asked for the folder only: with default file "app.ini", "C:\data\app.ini" is
  // offered as "C:\data". The file name is put back when the answer is written.
  if (folder && Contains(value, defaultFile.c_str())) {
    size_t at = value.find_last_of('\\');
    if (at != std::string::npos) value = value.substr(0, at);
  }
  return value;
}

}  // namespace

// Cancelled, refused and unusable all come out as false here; PromptPromptedFiles tells them
// apart.
bool CAgentObject::ProcessPromptedFiles(ConfigureUi& ui) const {
  return PromptPromptedFiles(ui, true, nullptr) == PromptedFiles::kWritten;
}

// Builds the whole target in memory while asking, so leaving early at any question touches no
// file. With write false the same questions are asked and kWritten means that all were answered.
CAgentObject::PromptedFiles CAgentObject::PromptPromptedFiles(ConfigureUi& ui, bool write,
                                                              std::string* unanswered) const {
  svcbase::MethodTrace trace("CAgentObject::ProcessPromptedFiles", write ? "" : "asked only");
  std::vector<std::string> lines;
  if (svccomponents::ReadTextLines(m_IniFilePath, &lines) != svccomponents::TextRead::kRead)
    return PromptedFiles::kNotUsable;
  std::string sourceName, targetName;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (!Contains(lines[i], "[Qvrprompt Info]")) continue;
    // An entry is "source target", split at its first blank. Comments and lines without a blank
    // are skipped, and a later entry replaces an earlier one.
    for (++i; i < lines.size() && (lines[i].empty() || lines[i][0] != '['); ++i) {
      std::string entry = TrimLine(lines[i]);
      size_t blank = entry.find(' ');
      if (entry.empty() || entry[0] == ';' || blank == std::string::npos) continue;
      sourceName = entry.substr(0, blank);
      targetName = TrimLine(entry.substr(blank + 1));
    }
    // Steps back so that the outer loop looks again at the header that ended the section, which
    // may itself open another one.
    --i;
  }
  const std::string directory = DescriptorDirectory();
  std::string source, target;
  // Also the exit for a descriptor that has no such section or no usable entry, since sourceName
  // is then empty.
  if (sourceName.empty() || !qfn::ResolveUnder(qfn::NativePath(sourceName), directory, &source) ||
      !qfn::ResolveUnder(qfn::NativePath(targetName), directory, &target)) {
    trace.Log("the prompted file " + sourceName + " to " + targetName + " is not inside " +
              directory);
    return PromptedFiles::kNotUsable;
  }
  svccomponents::TextFile in;
  if (svccomponents::ReadTextFile(source, &in) != svccomponents::TextRead::kRead) {
    trace.Log(source + " cannot be read");
    return PromptedFiles::kNotUsable;
  }
  svccomponents::TextFile out;
  // The target takes over the line ends and mode of the source.
  out.lineEnd = in.lineEnd;
  out.mode = in.mode;
  const std::vector<std::string>& text = in.lines;
  size_t at = 0;
  // Reads through the shared position at; a "--at" below puts the last line back for the next
  // read.
  auto next = [&](std::string* line) {
    if (at >= text.size()) return false;
    *line = text[at++];
    return true;
  };
  std::string line;
  while (next(&line)) {
    out.lines.push_back(line);
    // A block is read in fixed order: prompt, prefix, suffix, an optional default line, value.
    // Lines outside a block are copied unchanged.
    if (!Contains(line, "qvrprompt")) continue;
    const std::string prompt = AfterColon(line);
    std::string prefixText, suffixText, defaultFile = "NODEFAULTFILE";
    bool hasPrefix = false, hasSuffix = false, folder = false;
    if (next(&line)) {
      out.lines.push_back(line);
      // The line is copied even if it carries no prefix marker, and the suffix line is treated the
      // same, so both places are always used up.
      if (Contains(line, "qvrprefix")) hasPrefix = true, prefixText = AfterColon(line);
    }
    if (next(&line)) {
      out.lines.push_back(line);
      if (Contains(line, "qvrsuffix")) hasSuffix = true, suffixText = AfterColon(line);
    }
    if (next(&line)) {
      if (Contains(line, "qvrdefault")) {
        defaultFile = AfterColon(line);
        folder = true;
        out.lines.push_back(line);
      } else {
        // Not a default line, so it is put back, still uncopied, to be read as the value line.
        --at;
      }
    }
    std::string offered;
    if (next(&line)) {
      // A line lacking the expected prefix or suffix is not taken as the value: it is put back,
      // the main loop copies it later, and the question starts with an empty offer. An accepted
      // line is not copied, because the answer takes its place.
      bool valid = (!hasPrefix || Contains(line, prefixText.c_str())) &&
                   (!hasSuffix || Contains(line, suffixText.c_str()));
      if (valid)
        offered = OfferedValue(line, hasPrefix ? &prefixText : nullptr,
                               hasSuffix ? &suffixText : nullptr, folder, defaultFile);
      else
        --at;
    }
    CConfigQuestionModel model(prompt, offered, description_, folder);
    if (!ui.AskQuestion(model)) {
      trace.Log("cancelled; " + target + " left as it was");
      if (unanswered != nullptr) *unanswered = TrimLine(prompt);
      return PromptedFiles::kUnanswered;
    }
    std::string answer = model.answer;
    // The answer stands quoted in one line: a line break or a quote would end it early.
    if (answer.find_first_of("\r\n'") != std::string::npos) {
      trace.Log("an answer holding a line break or a quote is refused");
      if (unanswered != nullptr) *unanswered = TrimLine(prompt);
      return PromptedFiles::kUnanswered;
    }
    // No value line is written for an empty answer.
    if (answer.empty()) continue;
    if (folder) answer += "\\" + defaultFile;
    std::string value;
    // Reverses OfferedValue: prefix "set x", answer "C:\data", default file "app.ini" and suffix
    // ";" give "set x 'C:\data\app.ini' ;".
    if (hasPrefix && !prefixText.empty()) value = prefixText + " ";
    value += "'" + answer + "'";
    if (hasSuffix && !suffixText.empty()) value += " " + suffixText;
    out.lines.push_back(value);
  }
  if (!write) return PromptedFiles::kWritten;
  int error = svccomponents::WriteTextFile(target, out);
  if (error != 0) trace.Log(target + " not written, error " + std::to_string(error));
  return error == 0 ? PromptedFiles::kWritten : PromptedFiles::kNotUsable;
}

}  // namespace svcagents
