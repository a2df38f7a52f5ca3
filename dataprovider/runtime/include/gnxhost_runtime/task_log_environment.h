// Where the programs the data provider starts write their own logs, derived from the data
// provider's trace settings: the log file of each take-action script (TASKLOGNAME).
#pragma once

#include <string>

namespace gnxhost {

// The log directory and name parts derived from the trace settings.
struct LogLocation {
  std::string path;
  std::string base;
  std::string separator = "/";
  std::string limit = "1";
  std::string count = "03";
  std::string maxfiles = "10";
};

// From the log setting (QFN_RAS1_LOG: a file pattern and keywords), else the redirection
// ("> file", with |NAME| references to environment variables) of the trace setting,
// else the log directory (VEXO_LOG_PATH, may be null).
LogLocation getLogPath(const std::string& log_setting, const std::string& trace_spec,
                       const char* log_directory);

// The log file of one take-action script: the base name, the task name and, when
// GNX_ACTION_LOG_APPEND_TIMESTAMP says yes, "_" and the time stamp, under the log path
// that the log setting, else the trace setting's redirection, else the log directory gives.
std::string setTaskLogEnvVarsForBat(const char* task_name, const char* time_stamp);

// The log setting of a started client program: under the derived log path, a file named
// after the program's task and start time ("<prefix>(systask)", "<prefix>(sysutcstart)")
// with its inventory, and the keywords of the data provider's own setting.
std::string childLogSetting(const LogLocation& where, const std::string& prefix);

// Before a client program starts: its trace settings QFN_RAS1, QFN_VARPREFIX and
// QFN_RAS1_LOG, derived from the data provider's own (environment_file is not used).
void setQfnRas1EnvironmentVariable(const char* environment_file);
// Sets the three settings from the given trace setting, log setting and prefix.
void setTaskLogEnvVariables(const std::string& trace_spec, const std::string& log_setting,
                            const std::string& prefix);
// Puts name=value into the environment that started programs are given.
void setVar(const char* name, const char* value);

}  // namespace gnxhost
