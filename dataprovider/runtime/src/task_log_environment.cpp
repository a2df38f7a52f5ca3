#include "gnxhost_runtime/task_log_environment.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "gnxhost_runtime/trace.h"
#include "qfn/bss1.h"

namespace gnxhost {
namespace {

// Replaces each |NAME| of a set variable by its value, scanning on after the value;
// references to unset variables stay as written.
std::string expandBarReferences(std::string text) {
  size_t at = 0;
  while ((at = text.find('|', at)) != std::string::npos) {
    const size_t end = text.find('|', at + 1);
    if (end == std::string::npos) break;
    const std::string name = text.substr(at + 1, end - at - 1);
    const char* value = name.empty() ? nullptr : BSS1_GetEnv(name.c_str(), nullptr);
    if (value == nullptr) {
      at = end + 1;
      continue;
    }
    text.replace(at, end - at + 1, value);
    at += std::strlen(value);
  }
  return text;
}

// The value after a keyword of the log setting: leading blanks and '=' dropped, cut at
// the next blank.
std::string keywordValue(const std::string& setting, const char* keyword) {
  size_t at = setting.find(keyword);
  if (at == std::string::npos) return std::string();
  at = setting.find_first_not_of(" =", at + std::strlen(keyword));
  if (at == std::string::npos) return std::string();
  return setting.substr(at, setting.find(' ', at) - at);
}

void fromLogSetting(const std::string& setting, LogLocation& where) {
  GNX_TRACE_BLOCK();
  const size_t dash = setting.find("-.");
  if (dash == std::string::npos) {
    GNX_TRACE(trace::kDetail, "No '-' found, resetting path name.\n");
    where.path.clear();
    return;
  }
  const std::string text = setting.substr(0, dash);
  const size_t slash = text.find_last_of("\\/");
  if (slash != std::string::npos) {
    where.path = text.substr(0, slash);
    where.separator = text.substr(slash, 1);
    where.base = text.substr(slash + 1);
  } else {
    where.base = text;
  }
  // host1_ab_agent_4ad1c2f3 gives host1_ab_: the stamp and the program's own name go.
  size_t underscore = where.base.rfind('_');
  if (underscore == std::string::npos) {
    GNX_TRACE(trace::kDetail, "No '_' found, resetting base name.\n");
    where.base.clear();
  } else {
    where.base.erase(underscore);
    underscore = where.base.rfind('_');
    if (underscore == std::string::npos) {
      GNX_TRACE(trace::kDetail, "No second '_' found, resetting base name.\n");
      where.base.clear();
    } else {
      const std::string token = where.base.substr(underscore + 1);
      where.base.erase(underscore);
      if (where.base.find("_" + token + "_") != std::string::npos)
        where.base.erase(where.base.rfind('_'));
      where.base += '_';
    }
  }
  std::string upper = setting;
  std::transform(upper.begin(), upper.end(), upper.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  for (auto [keyword, value] :
       {std::pair{"LIMIT", &where.limit}, std::pair{"MAXFILES", &where.maxfiles},
        std::pair{"COUNT", &where.count}}) {
    std::string found = keywordValue(upper, keyword);
    if (!found.empty()) *value = std::move(found);
  }
}

}  // namespace

LogLocation getLogPath(const std::string& log_setting, const std::string& trace_spec,
                       const char* log_directory) {
  GNX_TRACE_FUNCTION();
  LogLocation where;
  if (!log_setting.empty()) {
    fromLogSetting(log_setting, where);
  } else {
    GNX_TRACE(trace::kDetail, "ras1_log_current_value empty\n");
    const size_t redirect = trace_spec.find('>');
    if (redirect != std::string::npos) {
      std::string file = trace_spec.substr(redirect + 1);
      // Blanks around the file name are not part of it.
      file.erase(0, file.find_first_not_of(" \t"));
      file.erase(file.find_last_not_of(" \t\r\n") + 1);
      file = expandBarReferences(file);
      const size_t slash = file.find_last_of("\\/");
      if (slash != std::string::npos) {
        where.path = file.substr(0, slash);
        where.separator = file.substr(slash, 1);
      } else {
        where.path = file;
      }
    } else {
      GNX_TRACE(trace::kDetail, "Found no output file set\n");
      where.path = log_directory != nullptr ? log_directory : "";
    }
  }
  GNX_TRACE(trace::kDetail, "logpath: %s\n", where.path.c_str());
  return where;
}

std::string setTaskLogEnvVarsForBat(const char* task_name, const char* time_stamp) {
  const char* log_setting = BSS1_GetEnv("QFN_RAS1_LOG", nullptr);
  // The trace setting's redirection counts too: a client program's start puts a log
  // setting under that directory into the environment, and a task's log must not move
  // there only once some client has started.
  const char* trace_spec = BSS1_GetEnv("QFN_RAS1", nullptr);
  const LogLocation where =
      getLogPath(log_setting != nullptr ? log_setting : "", trace_spec != nullptr ? trace_spec : "",
                 BSS1_GetEnv("VEXO_LOG_PATH", nullptr));
  std::string name = where.base + (task_name != nullptr ? task_name : "");
  const char* append = BSS1_GetEnv("GNX_ACTION_LOG_APPEND_TIMESTAMP", nullptr);
  if (append != nullptr && (std::strcmp(append, "YES") == 0 || std::strcmp(append, "yes") == 0 ||
                            std::strcmp(append, "Y") == 0 || std::strcmp(append, "y") == 0))
    name += std::string("_") + (time_stamp != nullptr ? time_stamp : "");
  const std::string file = name + ".log";
  return where.path.empty() ? file : where.path + where.separator + file;
}

std::string childLogSetting(const LogLocation& where, const std::string& prefix) {
  const std::string file_base = where.base + prefix + "(systask)";
  const std::string file_name = file_base + "_" + prefix + "(sysutcstart)-.log";
  const std::string inventory = file_base + ".inv";
  if (where.path.empty()) return file_name + " INVENTORY=" + inventory;
  // A quoted log path has its opening quote only: each file name closes it.
  const std::string quote = where.path.front() == '"' ? "\"" : "";
  return where.path + where.separator + file_name + quote + " INVENTORY=" + where.path +
         where.separator + inventory + quote + " COUNT=" + where.count +
         " PRESERVE=0 LIMIT=" + where.limit + " MAXFILES=" + where.maxfiles;
}

void setVar(const char* name, const char* value) {
  GNX_TRACE_FUNCTION();
  if (const char* old = BSS1_GetEnv(name, nullptr); old != nullptr)
    GNX_TRACE(trace::kDetail, "resetting the value of %s from %s to %s", name, old, value);
  const std::string assignment = std::string(name) + "=" + value;
  BSS1_PutEnv(assignment.c_str());
  GNX_TRACE(trace::kDetail, "Adding env variable: %s\n", assignment.c_str());
}

void setTaskLogEnvVariables(const std::string& trace_spec, const std::string& log_setting,
                            const std::string& prefix) {
  GNX_TRACE_FUNCTION();
  const LogLocation where =
      getLogPath(log_setting, trace_spec, BSS1_GetEnv("VEXO_LOG_PATH", nullptr));
  const std::string setting = childLogSetting(where, prefix);
  GNX_TRACE(trace::kDetail, "newLogPath: %s\n", setting.c_str());
  setVar("QFN_RAS1", trace_spec.c_str());
  setVar("QFN_VARPREFIX", prefix.c_str());
  setVar("QFN_RAS1_LOG", setting.c_str());
}

void setQfnRas1EnvironmentVariable(const char* /*environment_file*/) {
  const char* trace_spec = BSS1_GetEnv("QFN_RAS1", nullptr);
  const char* log_setting = BSS1_GetEnv("QFN_RAS1_LOG", nullptr);
  const char* prefix = BSS1_GetEnv("QFN_VARPREFIX", nullptr);
  setTaskLogEnvVariables(trace_spec != nullptr ? trace_spec : "",
                         log_setting != nullptr ? log_setting : "",
                         prefix != nullptr ? prefix : "$");
}

}  // namespace gnxhost
