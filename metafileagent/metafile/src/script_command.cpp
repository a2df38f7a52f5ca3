// The split of a //SOURCE SCRIPT command into interpreter, script, arguments and
// environment file.
#include "script_command.h"

#include <cstring>
#include <string>
#include <string_view>

#include "model_support.h"
#include "xdpudp/keywords.h"

namespace xdpudp::compiler {

extern RAS1_EPB compiler_trace;

namespace {

constexpr int kMaxArgumentTokens = 512;

constexpr const char* kKeywordParameters[] = {"INTERVAL=",
                                              "MANAGEDSYSTEMNAME=",
                                              "ENVFILE=",
                                              "RUNTIME=",
                                              "USER=",
                                              "PSWD=",
                                              "ENCRYPT=",
                                              "CODEPAGE=",
                                              "LOCALE=",
                                              "RUNONCE=",
                                              "DECIMAL_SEPARATOR=",
                                              "THOUSANDS_SEPARATOR=",
                                              "XML=",
                                              "HOSTADDR=",
                                              "HOSTINFO="};

bool IsKeywordParameter(std::string_view text) {
  for (const char* keyword : kKeywordParameters)
    if (StartsNoCase(text, keyword)) return true;
  return false;
}

size_t SkipBlanks(std::string_view text, size_t at) {
  while (at < text.size() && text[at] == ' ') ++at;
  return at;
}

// The word at at (up to a blank or the end) and the position after it.
std::string_view WordAt(std::string_view text, size_t at, size_t* end) {
  size_t stop = text.find(' ', at);
  if (stop == std::string_view::npos) stop = text.size();
  if (end != nullptr) *end = stop;
  return text.substr(at, stop - at);
}

// The path character of a text: the first ".", failing one ":", then "/", then "\".
size_t PathCharacter(std::string_view text) {
  for (char c : {'.', ':', '/', '\\'})
    if (size_t at = text.find(c); at != std::string_view::npos) return at;
  return std::string_view::npos;
}

void TrimTrailingBlanks(std::string* text) {
  while (!text->empty() && (text->back() == ' ' || text->back() == '\t')) text->pop_back();
}

// An argument list that opens with the double quote at open: up to the next double quote
// (the rest of the text when there is none). Leading blanks and double quotes skipped.
void TakeQuotedArguments(std::string_view text, size_t open, ScriptCommand* result, size_t* end) {
  size_t from = open + 1;
  while (from < text.size() && (text[from] == ' ' || text[from] == '"')) ++from;
  size_t close = text.find('"', from);
  std::string_view list =
      text.substr(from, close == std::string_view::npos ? text.size() - from : close - from);
  if (end != nullptr) *end = close == std::string_view::npos ? text.size() : close + 1;
  if (list.size() <= 1) {
    MODEL_ERROR(compiler_trace,
                "*****Error: incomplete script arguments for script name <%s> in metafile <%s>\n",
                result->name.c_str(), result->metafile.c_str());
    return;
  }
  result->arguments = std::string(list);
  result->hasArguments = true;
}

// A word that may be single-quoted: to its closing quote or, failing that, the next blank.
std::string TakeName(std::string_view text, size_t at, size_t* end) {
  if (at < text.size() && text[at] == '\'') {
    size_t close = text.find('\'', at + 1);
    if (close != std::string_view::npos) {
      *end = close + 1;
      return std::string(text.substr(at + 1, close - at - 1));
    }
    size_t blank = text.find(' ', at);
    if (blank == std::string_view::npos) {
      MODEL_ERROR(compiler_trace,
                  "Warning: Unable to find termination character after script name token <%s>\n",
                  std::string(text.substr(at)).c_str());
      *end = text.size();
      return std::string(text.substr(at + 1));
    }
    *end = blank;
    return std::string(text.substr(at + 1, blank - at - 1));
  }
  return std::string(WordAt(text, at, end));
}

void EnvFileAfter(std::string_view text, size_t from, ScriptCommand* result) {
  if (result->hasEnvFile) return;
  if (from > text.size()) return;
  std::string tail(text.substr(from));
  const char* at = QAVP_strstrNoCase(tail.c_str(), "ENVFILE=", 1);
  if (at == nullptr) return;
  size_t offset = from + static_cast<size_t>(at - tail.c_str());
  std::string_view value = text.substr(offset + strlen("ENVFILE="));
  if (!value.empty() && value[0] == '\'') {
    size_t close = value.find('\'', 1);
    if (close == std::string_view::npos) {
      MODEL_ERROR(compiler_trace,
                  "Warning: Unable to find singlequote termination character after envfile "
                  "parameter <%s>\n",
                  std::string(text.substr(offset)).c_str());
      return;
    }
    result->envFile = std::string(value.substr(1, close - 1));
  } else {
    result->envFile = std::string(WordAt(value, 0, nullptr));
  }
  result->hasEnvFile = !result->envFile.empty();
}

// The quoted form: the record holds a single quote.
void SplitQuoted(std::string_view command, ScriptCommand* result) {
  size_t quote = command.find('\'');
  if (quote == 0) {
    size_t end = 0;
    std::string quoted = TakeName(command, 0, &end);
    size_t after = SkipBlanks(command, end);
    std::string_view rest = command.substr(after);
    bool isScript = rest.empty() || IsKeywordParameter(rest);
    if (!isScript && rest[0] == '"') {
      size_t path = PathCharacter(rest);
      if (path == std::string_view::npos) {
        isScript = true;
      } else {
        size_t close = rest.find('"', 1);
        bool inside = close == std::string_view::npos || path < close;
        bool flagFirst = rest.size() > 1 && (rest[1] == '-' || rest[1] == '/') &&
                         rest.substr(0, path).find(' ') != std::string_view::npos;
        isScript = !inside || flagFirst;
      }
    }
    if (isScript) {
      result->name = quoted;
      if (!rest.empty() && rest[0] == '"') TakeQuotedArguments(command, after, result, nullptr);
      return;
    }
    result->command = quoted;
    result->name = TakeName(command, after, &end);
    size_t next = SkipBlanks(command, end);
    if (next < command.size() && command[next] == '"')
      TakeQuotedArguments(command, next, result, nullptr);
    return;
  }
  size_t firstEnd = 0;
  std::string_view first = WordAt(command, 0, &firstEnd);
  size_t second = SkipBlanks(command, firstEnd);
  size_t envAt = std::string_view::npos;
  for (size_t at = command.find('='); at != std::string_view::npos; at = command.find('=', at + 1))
    if (at + 1 == quote && at >= 7 && EqualNoCase(command.substr(at - 7, 8), "ENVFILE="))
      envAt = at - 7;
  if (envAt != std::string_view::npos) {
    EnvFileAfter(command, envAt, result);
    size_t secondEnd = 0;
    std::string_view word = WordAt(command, second, &secondEnd);
    if (!word.empty() && !StartsNoCase(word, "ENVFILE=") && secondEnd < command.size()) {
      result->command = std::string(first);
      result->name = std::string(word);
    } else {
      result->name = std::string(first);
    }
    return;
  }
  size_t doubleQuote = command.find('"');
  if (doubleQuote != std::string_view::npos && doubleQuote < quote) {
    if (second < command.size() && command[second] == '"') {
      result->name = std::string(first);
    } else {
      result->command = std::string(first);
      result->name = std::string(WordAt(command, second, nullptr));
    }
    TakeQuotedArguments(command, doubleQuote, result, nullptr);
    return;
  }
  result->command = std::string(first);
  size_t end = 0;
  result->name = TakeName(command, quote, &end);
  size_t next = SkipBlanks(command, end);
  if (next < command.size() && command[next] == '"')
    TakeQuotedArguments(command, next, result, nullptr);
}

// The plain form: no single quote in the record.
void SplitPlain(std::string_view command, ScriptCommand* result) {
  size_t end = 0;
  std::string name(WordAt(command, 0, &end));
  result->name = name;
  size_t next = SkipBlanks(command, end);
  if (next >= command.size()) return;  // one word: the script runs by itself
  if (command[next] == '"') {
    // The list runs to the word that holds the closing double quote.
    size_t from = SkipBlanks(command, next + 1);
    std::string joined;
    int tokens = 0;
    bool closed = false;
    size_t at = from;
    while (at < command.size() && tokens < kMaxArgumentTokens) {
      size_t wordEnd = 0;
      std::string_view word = WordAt(command, at, &wordEnd);
      ++tokens;
      size_t close = word.find('"');
      if (!joined.empty()) joined += ' ';
      if (close != std::string_view::npos) {
        joined += word.substr(0, close);
        closed = true;
        break;
      }
      joined += word;
      at = SkipBlanks(command, wordEnd);
    }
    if (!closed) {
      MODEL_ERROR(compiler_trace,
                  "*****Error: Script metafile <%s> contains an invalid argument list\n",
                  result->metafile.c_str());
      result->invalidList = true;
      return;
    }
    TrimTrailingBlanks(&joined);
    if (!joined.empty()) {
      result->arguments = joined;
      result->hasArguments = true;
    }
    size_t close = command.find('"', next + 1);
    EnvFileAfter(command, close + 1, result);
    return;
  }
  size_t bEnd = 0;
  std::string_view bptr = WordAt(command, next, &bEnd);
  if (bptr == name) return;
  if (StartsNoCase(bptr, "ENVFILE=")) return EnvFileAfter(command, next, result);
  if (IsKeywordParameter(bptr)) return;
  // Bptr is the script and the name token its interpreter.
  result->command = name;
  result->name = std::string(bptr);
  size_t option = SkipBlanks(command, bEnd);
  if (option < command.size() && command[option] == '"') {
    size_t last = command.rfind('"');
    if (last == option) {
      if (option + 1 == command.size())
        MODEL_ERROR(
            compiler_trace,
            "*****Error: incomplete script arguments for script name <%s> in metafile <%s>\n",
            result->name.c_str(), result->metafile.c_str());
    } else {
      std::string list(
          command.substr(SkipBlanks(command, option + 1), last - SkipBlanks(command, option + 1)));
      TrimTrailingBlanks(&list);
      // The script given again at the head of its own arguments is not an argument.
      if (list.starts_with(result->name)) {
        list.erase(0, result->name.size());
        list.erase(0, list.find_first_not_of(' ') == std::string::npos
                          ? list.size()
                          : list.find_first_not_of(' '));
      }
      if (!list.empty()) {
        result->arguments = list;
        result->hasArguments = true;
      }
    }
    EnvFileAfter(command, last + 1, result);
  }
}

}  // namespace

ScriptCommand SplitScriptCommand(const std::string& record, const std::string& metafile) {
  ScriptCommand result;
  result.metafile = metafile;
  std::string_view text(record);
  const char* type = QAVP_strstrNoCase(record.c_str(), "SCRIPT", 1);
  if (type == nullptr) return result;
  size_t from = SkipBlanks(text, static_cast<size_t>(type - record.c_str()) + strlen("SCRIPT"));
  std::string_view command = text.substr(from);
  if (command.empty()) return result;
  // A quote that opens a keyword's value other than the environment file's leaves the
  // command in its plain form.
  size_t quote = command.find('\'');
  bool keywordValue = quote != std::string_view::npos && quote > 0 && command[quote - 1] == '=' &&
                      !(quote >= 8 && EqualNoCase(command.substr(quote - 8, 8), "ENVFILE="));
  if (quote != std::string_view::npos && !keywordValue)
    SplitQuoted(command, &result);
  else
    SplitPlain(command, &result);
  if (!result.hasEnvFile) EnvFileAfter(command, 0, &result);
  if (result.hasArguments) {
    TrimTrailingBlanks(&result.arguments);
    result.hasArguments = !result.arguments.empty();
  }
  return result;
}

}  // namespace xdpudp::compiler
