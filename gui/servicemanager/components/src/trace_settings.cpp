// The trace settings of a component's ENV file: the active filter line and its commented
// alternatives, the debug variable, and the rolling trace log setting with its inventory.
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "qfn/path.h"
#include "svcbase/install_root.h"
#include "svcbase/log.h"
#include "svcbase/method_trace.h"
#include "svccomponents/descriptor_file.h"
#include "svccomponents/service_config_object.h"
#include "svccomponents/text_file.h"
#include "texts.h"

namespace svccomponents {

namespace {

constexpr int kNoneText = 6365;
// The "=" is part of the key and keeps the lines apart: "QFN_RAS1_LOG=..." does not begin with
// "QFN_RAS1=", so the rolling log line is not taken for a filter line.
constexpr char kFilterKey[] = "QFN_RAS1=";
constexpr char kLogKey[] = "QFN_RAS1_LOG=";
constexpr char kPrefixKey[] = "QFN_VARPREFIX=";
constexpr char kDebugKey[] = "QRP_DEBUG=";

std::string TrimEnd(std::string text) {
  size_t last = text.find_last_not_of(" \t");
  text.resize(last == std::string::npos ? 0 : last + 1);
  return text;
}

bool Begins(const std::string& text, std::string_view prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

// The filter of a trace line from the text after its key: up to its first "^", failing
// that its first ">", blanks stripped.
std::string FilterPart(const std::string& afterKey) {
  size_t end = afterKey.find('^');
  // The caret is tried first because a line written with a log file has " ^>" before the path;
  // cutting at ">" would leave the "^" in the filter. "ERROR ^>/l/a.log" gives "ERROR". With
  // neither mark the whole text is the filter.
  if (end == std::string::npos) end = afterKey.find('>');
  return TrimLine(afterKey.substr(0, end));
}

enum class TraceLine { kOther, kActive, kAlternative };

// What a line is, its filter and the description of an alternative.
TraceLine ClassifyTraceLine(const std::string& line, std::string* filter,
                            std::string* description) {
  // The upper-case copy serves for finding keys, while values are cut from the line itself so that
  // their case survives. The offsets are shared, so both must have the same length.
  std::string upper = UpperCase(line);
  if (Begins(upper, kFilterKey)) {
    *filter = FilterPart(line.substr(std::strlen(kFilterKey)));
    return TraceLine::kActive;
  }
  size_t key = upper.find(kFilterKey);
  // With "*" at index 0 the key is at 1 or later, so key - 1 cannot wrap around. "*Errors
  // QFN_RAS1=ERROR" has its key at 8 and gives the description "Errors" and the filter "ERROR".
  if (!line.empty() && line[0] == '*' && key != std::string::npos) {
    *description = TrimLine(line.substr(1, key - 1));
    *filter = FilterPart(line.substr(key + std::strlen(kFilterKey)));
    return TraceLine::kAlternative;
  }
  return TraceLine::kOther;
}

// Adds an active filter line's filter first, an alternative's last; what the line was.
TraceLine AddTraceChoice(const std::string& line, TraceChoices* choices) {
  std::string filter, description;
  TraceLine kind = ClassifyTraceLine(line, &filter, &description);
  if (kind == TraceLine::kActive) {
    // Active lines go to the front, so the last one in the file ends up first. Active A,
    // alternative B, active C become C, A, B. Filters and descriptions must change together, as
    // they are matched by index.
    choices->filters.insert(choices->filters.begin(), filter);
    choices->descriptions.insert(choices->descriptions.begin(), std::string());
  } else if (kind == TraceLine::kAlternative) {
    choices->filters.push_back(filter);
    choices->descriptions.push_back(description);
  }
  return kind;
}

// The text after a key found in the line's upper-case form, blanks at its end stripped.
bool ValueAfter(const std::string& line, const std::string& upper, std::string_view key,
                std::string* value) {
  size_t at = upper.find(key);
  if (at == std::string::npos) return false;
  *value = TrimEnd(line.substr(at + key.size()));
  return true;
}

// Works on the text alone: "/a/b" gives "/a", "/a" gives "/", and a name without a slash gives
// ".".
std::string ParentOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

bool IsDirectory(const std::string& path) {
  std::error_code ignored;
  return std::filesystem::is_directory(path, ignored);
}

// The product code without its first letter, "ps" made "ud".
std::string LogCode(const std::string& productCode) {
  // "QPS" loses its first letter and the remaining "PS" becomes "ud". The replacement has the same
  // length, so the loop's bound stays right.
  std::string code = productCode.empty() ? std::string() : productCode.substr(1);
  for (size_t at = 0; at + 1 < code.size(); ++at)
    if (SameText(code.substr(at, 2), "ps")) code.replace(at, 2, "ud");
  return code;
}

// The log line with the keyword's value set: appended when missing, else replaced up to
// the next blank.
void SetKeyword(std::string* line, const std::string& keyword, const std::string& value) {
  // For "A COUNT=3 LIMIT=5", keyword "COUNT=" and value "10", the value starts at 8 and the next
  // blank is at 9, giving "A COUNT=10 LIMIT=5". The keyword must carry its "=", since the value
  // starts right behind it.
  size_t at = line->find(keyword);
  if (at == std::string::npos) {
    *line += " " + keyword + value;
    return;
  }
  size_t start = at + keyword.size();
  size_t end = line->find(' ', start);
  line->replace(start, (end == std::string::npos ? line->size() : end) - start, value);
}

bool IsClient(const std::string& productCode) {
  return productCode == "QEB" || productCode == "QJN";
}

}  // namespace

// "LIMIT=5 COUNT=3" with "LIMIT=" gives "5". A missing key gives "0", but a key directly followed
// by a blank gives an empty string; GetRollingTraceParms puts its defaults in place of the empty
// one alone.
std::string GetRASParm(const std::string& key, const std::string& setting) {
  size_t at = setting.find(key);
  if (at == std::string::npos) return "0";
  std::string rest = setting.substr(at + key.size());
  return rest.substr(0, rest.find(' '));
}

std::string ComputerName() {
  // Zero-filled and offered one byte short, so the name is terminated even if gethostname cuts it
  // off. A failed call gives an empty name, and "a.b" is shortened to "a".
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) != 0) return std::string();
  std::string host = name;
  return host.substr(0, host.find('.'));
}

bool CServiceConfigObject::UsesRollingLogs() const {
  if (IsClient(m_ProductCode)) return false;
  // The name of the descriptor's directory decides: for "/opt/xrzd/a.ini" it is "xrzd", whose last
  // three letters match, so the answer is false.
  std::string directory = std::filesystem::path(m_IniFilePath).parent_path().filename().string();
  return !(directory.size() >= 3 && SameText(directory.substr(directory.size() - 3), "rzd"));
}

bool CServiceConfigObject::GetTraceParms(std::string* logFile, TraceChoices* choices,
                                         std::string* defaultLogFile, int* position) {
  svcbase::MethodTrace trace("CServiceConfigObject::GetTraceParms", m_EnvFilePath);
  *position = -1;
  std::string envFile = qfn::NativePath(m_EnvFilePath);
  std::string logDirectory = ParentOf(envFile) + "/logs";
  // Without a logs directory beside the ENV file, the one two levels above the file's directory is
  // used: "/opt/a/config/x" leads to "/opt/logs". That one is not checked for existence.
  if (!IsDirectory(logDirectory)) logDirectory = ParentOf(ParentOf(ParentOf(envFile))) + "/logs";
  std::string defaultLog;
  if (IsClient(m_ProductCode)) {
    const std::string& client = GetClientLogName();
    if (client.empty()) {
      trace.SetExitText("false");
      return false;
    }
    defaultLog = client.find(':') != std::string::npos ? client : logDirectory + "/" + client;
  } else {
    std::string name = GetServiceName();
    // Takes the name from the end of the ENV path when the service has none: "/cfg/QXYENV" ends in
    // the six characters "QXYENV", whose first three give "QXYRAS1.log".
    if (name.empty() && m_EnvFilePath.size() >= 6)
      name = m_EnvFilePath.substr(m_EnvFilePath.size() - 6, 3);
    defaultLog = logDirectory + "/" + name + "RAS1.log";
  }
  *logFile += defaultLog;
  // Remembered for SetTraceParms, which takes no path of its own. It is set before the read, so a
  // file that could not be read here is still the one written later.
  selectedEnvFile_ = envFile;
  TextFile file;
  if (ReadTextFile(envFile, &file) != TextRead::kRead) {
    trace.Log("Unable to open env file " + envFile);
    trace.SetExitText("false");
    return false;
  }
  bool active = false;
  for (const std::string& line : file.lines) {
    switch (AddTraceChoice(line, choices)) {
      case TraceLine::kActive: {
        active = true;
        // The path after ">" is the log file; a filter line without one means standard error,
        // passed on as an empty string. With several active lines the last decides, in step with
        // the filter that AddTraceChoice leaves in front.
        size_t arrow = line.find('>');
        *logFile = arrow == std::string::npos ? std::string() : TrimLine(line.substr(arrow + 1));
        break;
      }
      case TraceLine::kAlternative:
        break;
      case TraceLine::kOther:
        if (UpperCase(line).find(kDebugKey) != std::string::npos)
          choices->debug = TrimEnd(line.size() > 10 ? line.substr(10) : std::string());
        break;
    }
  }
  // Without an active line a "-none-" entry is put first and position tells the caller where it
  // is. The log file is then the default, or standard error if a debug value is stored, the one
  // combination in which the log dialog allows debugging without a filter.
  if (!active) {
    *logFile = choices->debug.empty() ? defaultLog : std::string();
    choices->filters.insert(choices->filters.begin(), ProgramText(kNoneText, "-none-"));
    choices->descriptions.insert(choices->descriptions.begin(), std::string());
    *position = 0;
  }
  *defaultLogFile = defaultLog;
  trace.Log("log file " + *logFile + ", debug " + LoggedValue(kDebugKey, choices->debug));
  trace.SetExitText("true");
  return true;
}

bool CServiceConfigObject::SetTraceParms(bool remove, const std::string& logFile,
                                         const std::string& filter, const std::string& debug,
                                         bool keepPrevious) {
  svcbase::MethodTrace trace("CServiceConfigObject::SetTraceParms", selectedEnvFile_);
  // Nothing has been selected until GetTraceParms or GetRollingTraceParms has got as far as the
  // ENV path. This counts as success and writes nothing.
  if (selectedEnvFile_.empty()) {
    trace.Log("no ENV file selected");
    return true;
  }
  TextFile file;
  file.lineEnd = LineEnd::kCrLf;
  TextRead read = ReadTextFile(selectedEnvFile_, &file);
  // A missing file is accepted: it has no lines to carry over, and the write below stores the new
  // ones. Other read failures stop here, so that a file whose content is unknown is not
  // overwritten.
  if (read != TextRead::kRead && read != TextRead::kMissing) {
    trace.Log("Cannot update trace for file " + selectedEnvFile_);
    trace.SetExitText("false");
    return false;
  }
  std::vector<std::string> lines;
  for (std::string& line : file.lines) {
    if (Begins(line, kFilterKey)) {
      // The star turns the old line into an alternative, which ClassifyTraceLine later reads back
      // with an empty description, since nothing stands between the star and the key.
      if (keepPrevious) lines.push_back("*" + line);
    } else if (!Begins(line, kDebugKey)) {
      lines.push_back(std::move(line));
    }
  }
  // For a removal the loop above has already done the work by leaving out the filter and debug
  // lines. Otherwise the new ones go to the end of the file.
  if (!remove) {
    std::string trimmed = TrimLine(filter);
    // Filter "ERROR" and log "/l/a.log" give "QFN_RAS1=ERROR ^>/l/a.log", the form FilterPart and
    // GetTraceParms take apart again. Without a filter the log file is not stored.
    if (!trimmed.empty())
      lines.push_back(kFilterKey + filter + (logFile.empty() ? std::string() : " ^>" + logFile));
    if (!debug.empty()) lines.push_back(kDebugKey + debug);
  }
  file.lines = std::move(lines);
  if (int error = WriteTextFile(selectedEnvFile_, file); error != 0) {
    trace.Log("Cannot update trace for file " + selectedEnvFile_ + ": " + std::strerror(error));
    trace.SetExitText("false");
    return false;
  }
  trace.SetExitText("true");
  return true;
}

// An empty value leaves the setting as it was. Otherwise the four numbers are overwritten, but the
// inventory just when the keyword is there.
void CServiceConfigObject::ParseRASLogValue(const std::string& value, RollingLogSetting* setting) {
  std::string text = TrimLine(value);
  if (text.empty()) return;
  size_t at = text.find("INVENTORY=");
  if (at != std::string::npos) {
    std::string rest = text.substr(at + 10);
    // A quoted path runs to its closing quote, blanks and all.
    size_t end = !rest.empty() && rest[0] == '"' ? rest.find('"', 1) : rest.find(' ');
    // Steps past the closing quote so that the piece holds both quotes, which are then erased: "/a
    // b/x.inv" in quotes keeps its blank. If the closing quote is missing, the rest of the text is
    // taken.
    if (end != std::string::npos && rest[0] == '"') ++end;
    std::string inventory = rest.substr(0, end);
    inventory.erase(std::remove(inventory.begin(), inventory.end(), '"'), inventory.end());
    setting->inventory = inventory;
  }
  setting->limit = GetRASParm("LIMIT=", text);
  setting->maxFiles = GetRASParm("MAXFILES=", text);
  setting->count = GetRASParm("COUNT=", text);
  setting->preserve = GetRASParm("PRESERVE=", text);
}

std::string CServiceConfigObject::GetDefaultRASLogName(const std::string& inventory) const {
  // The new log goes beside its inventory, the separator kept: "/l/x.inv" gives "/l/". An
  // inventory without a directory puts it in the current one.
  size_t separator = inventory.find_last_of("/\\");
  std::string directory;
  if (separator != std::string::npos) {
    directory = inventory.substr(0, separator + 1);
  } else {
    std::error_code ignored;
    directory = std::filesystem::current_path(ignored).string() + "/";
  }
  return directory + ComputerName() + "_" + LogCode(m_ProductCode) + "_$(sysutcstart)-.log";
}

bool CServiceConfigObject::GetRollingTraceParms(RollingLogSetting* setting, TraceChoices* choices) {
  svcbase::MethodTrace trace("CServiceConfigObject::GetRollingTraceParms", m_EnvFilePath);
  std::string home = svcbase::GetMovantaHome();
  std::string prefix = "$";
  selectedEnvFile_ = qfn::NativePath(m_EnvFilePath);
  TextFile file;
  if (ReadTextFile(selectedEnvFile_, &file) != TextRead::kRead) {
    trace.Log("Unable to open env file " + selectedEnvFile_);
    trace.SetExitText("false");
    return false;
  }
  std::string logSetting;
  bool logFound = false;
  for (const std::string& line : file.lines) {
    // Filter lines are done here; the rest are tried for the debug, log and prefix keys in that
    // order, and the first that matches takes the line.
    if (AddTraceChoice(line, choices) != TraceLine::kOther) continue;
    std::string upper = UpperCase(line);
    if (ValueAfter(line, upper, kDebugKey, &choices->debug)) continue;
    if (ValueAfter(line, upper, kLogKey, &logSetting))
      logFound = true;
    else
      ValueAfter(line, upper, kPrefixKey, &prefix);
  }
  if (logFound) {
    // Done after the loop because the prefix line may come after the log line, and the variables
    // in the inventory path can be replaced just when the prefix is known.
    ParseRASLogValue(logSetting, setting);
    setting->inventory = SubstituteVariables(setting->inventory, prefix);
  }
  // Fills what is still empty, as when the file has no log line. A keyword missing from an
  // existing log line was read as "0" and stays so.
  for (auto [value, fallback] : {std::pair<std::string*, const char*>{&setting->limit, "5"},
                                 {&setting->maxFiles, "32"},
                                 {&setting->count, "5"},
                                 {&setting->preserve, "1"}})
    if (value->empty()) *value = fallback;
  if (setting->inventory.empty())
    setting->inventory = home + "/logs/" + ComputerName() + "_" + LogCode(m_ProductCode) + ".inv";
  trace.Log("inventory " + setting->inventory + ", limit " + setting->limit + ", debug " +
            LoggedValue(kDebugKey, choices->debug));
  trace.SetExitText("true");
  return true;
}

bool CServiceConfigObject::SetRollingTraceParms(bool remove, const RollingLogSetting& setting,
                                                const std::string& filter, const std::string& debug,
                                                bool keepPrevious) {
  svcbase::MethodTrace trace("CServiceConfigObject::SetRollingTraceParms", selectedEnvFile_);
  TextFile file;
  file.lineEnd = LineEnd::kCrLf;
  TextRead read = ReadTextFile(selectedEnvFile_, &file);
  // Unlike in SetTraceParms a missing file is a failure here, so this method updates an ENV file
  // and does not start one.
  if (read != TextRead::kRead) {
    trace.Log((read == TextRead::kMissing ? "Unable to find " : "Unable to open ") +
              selectedEnvFile_);
    trace.SetExitText("false");
    return false;
  }
  std::vector<std::string> lines;
  std::string oldLog, prefixLine, oldDebug;
  bool filePrefix = false;
  for (std::string& line : file.lines) {
    if (Begins(line, kFilterKey)) {
      if (keepPrevious) lines.push_back("*" + line);
    } else if (Begins(line, kLogKey)) {
      // Taken out of its place and held back, so that it can be written again, updated, with the
      // other trace lines.
      oldLog = line;
    } else if (Begins(line, kPrefixKey)) {
      // The first prefix line keeps its place and further ones are dropped. The block above the
      // marker repeats the prefix, so without this each save would add another copy.
      if (filePrefix) continue;
      filePrefix = true;
      prefixLine = line;
      lines.push_back(std::move(line));
    } else if (Begins(line, kDebugKey)) {
      oldDebug = line;
    } else {
      lines.push_back(std::move(line));
    }
  }
  bool written = false;
  if (remove) {
    trace.Log("Trace params deleted.");
  } else {
    std::string filterText = TrimLine(filter), debugText = TrimLine(debug);
    std::string filterLine = filterText.empty() ? std::string() : kFilterKey + filterText;
    std::string debugLine = debugText.empty() ? TrimLine(oldDebug) : kDebugKey + debugText;
    std::string logLine = TrimLine(oldLog);
    // An existing log line gets three values replaced and keeps its path, inventory and preserve
    // value. A new one is built in full, with "$" as prefix because the default log name holds
    // "$(sysutcstart)".
    if (!logLine.empty()) {
      SetKeyword(&logLine, "COUNT=", setting.count);
      SetKeyword(&logLine, "MAXFILES=", setting.maxFiles);
      SetKeyword(&logLine, "LIMIT=", setting.limit);
    } else {
      logLine = kLogKey + GetDefaultRASLogName(setting.inventory) +
                " INVENTORY=" + setting.inventory + " MAXFILES=" + setting.maxFiles +
                " LIMIT=" + setting.limit + " COUNT=" + setting.count +
                " PRESERVE=" + setting.preserve;
      prefixLine = std::string(kPrefixKey) + "$";
    }
    // Leaves out the parts that are empty, so that an unset filter or debug value does not become
    // a blank line in the block.
    auto present = [](std::initializer_list<std::string> candidates) {
      std::vector<std::string> block;
      for (const std::string& line : candidates)
        if (!line.empty()) block.push_back(line);
      return block;
    };
    const std::string marker = MarkerLine("*");
    auto markerAt = std::find_if(lines.begin(), lines.end(),
                                 [&](const std::string& line) { return SameText(line, marker); });
    if (markerAt != lines.end()) {
      std::vector<std::string> block = present({debugLine, filterLine, prefixLine, logLine});
      block.insert(block.begin(), {"", ""});
      block.insert(block.end(), {"", ""});
      // Three lines above the marker; a marker among the first three lines gets the block
      // directly above it.
      size_t index = static_cast<size_t>(markerAt - lines.begin());
      lines.insert(lines.begin() + static_cast<long>(index >= 3 ? index - 3 : index), block.begin(),
                   block.end());
    } else {
      trace.Log("Configuration info not found, added to end of file.");
      std::vector<std::string> block =
          present({debugLine, filterLine, filePrefix ? std::string() : prefixLine, logLine});
      lines.push_back("");
      lines.insert(lines.end(), block.begin(), block.end());
    }
    written = true;
  }
  file.lines = std::move(lines);
  if (int error = WriteTextFile(selectedEnvFile_, file); error != 0) {
    trace.Log("Cannot update trace for file " + selectedEnvFile_ + ": " + std::strerror(error));
    trace.SetExitText("false");
    return false;
  }
  trace.SetExitText(written ? "true" : "false");
  return written;
}

// Runs GetRollingTraceParms for the inventory path, which also selects the ENV file that a later
// Set call will write.
bool CServiceConfigObject::GetRollingTraceLogs(std::vector<std::string>* logs) {
  svcbase::MethodTrace trace("CServiceConfigObject::GetRollingTraceLogs", m_EnvFilePath);
  RollingLogSetting setting;
  TraceChoices choices;
  if (!GetRollingTraceParms(&setting, &choices)) return false;
  TextFile inventory;
  if (ReadTextFile(qfn::NativePath(setting.inventory), &inventory) != TextRead::kRead) {
    trace.Log("Unable to open inventory " + setting.inventory);
    trace.SetExitText("false");
    return false;
  }
  // Entries are appended, and the result tells whether logs holds anything afterwards: entries
  // from before the call count, and so does a blank inventory line.
  for (const std::string& line : inventory.lines) logs->push_back(TrimEnd(line));
  trace.SetExitText(logs->empty() ? "false" : "true");
  return !logs->empty();
}

}  // namespace svccomponents
