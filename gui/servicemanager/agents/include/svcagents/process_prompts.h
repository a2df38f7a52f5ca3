// The interactive sections of a component's descriptor: [Prompts] and [PrePrompts] (answers
// into "qvr.ini", stored defaults under AgentDefaults), [EditFiles], [LaunchPrograms] and the
// copy of the rest into "temp.ini"; [PostLaunch] after the agent started. Both files lie in
// the component's directory, owner-only; the process's current directory never changes.
#pragma once

#include <cstdint>
#include <string>

#include "svcagents/agent_config_settings.h"  // kAgentDefaultsKey, where the defaults live
#include "svcagents/prompts_ui.h"

namespace svcagents {

inline constexpr char kAnswersFile[] = "qvr.ini";
inline constexpr char kCopyFile[] = "temp.ini";
// The installer runtime's data-source manager, loaded by name.
inline constexpr char kOdbcInstaller[] = "libodbcinst.so.2";
// The product code of the warehouse proxy, whose "ODBC" line opens dialog 173.
inline constexpr char kWarehouseProxyCode[] = "QYS";
// The creation flags of RunExe that start a program apart from the service manager (a
// detached or windowless process): here a session of its own.
inline constexpr unsigned kDetachedProcess = 0x00000008;
inline constexpr unsigned kCreateNoWindow = 0x08000000;

// Whether a prompt's answer is secret: its text holds "PASSWORD" (as dialog 108 masks it)
// or its key is a secret name.
bool IsSecretPrompt(const std::string& text, const std::string& key);

class ProcessPrompts {
 public:
  // The batch flag is the application's unless given.
  explicit ProcessPrompts(PromptsUi& ui);
  ProcessPrompts(PromptsUi& ui, bool batch);

  // Processes [Prompts], [EditFiles] and [LaunchPrograms] of the descriptor and writes
  // "temp.ini" and the answers in directory. Non-zero: go on with the configuration.
  int IssuePrompts(const std::string& directory, const std::string& productCode,
                   const std::string& descriptorPath, const std::string& description,
                   bool startAutomatically);
  // Processes [PrePrompts] in the descriptor's directory; 1 when a file cannot be opened.
  int IssuePrePrompts(const std::string& descriptorPath, const std::string& description);

  // One stored default of the product code's key; empty when missing or over 259 bytes.
  std::string GetDefault(const std::string& key) const;
  bool SetDefault(const std::string& key, const std::string& answer) const;

  // One program, as RunProgram; the show-window value has no meaning here, and of the
  // creation flags kDetachedProcess and kCreateNoWindow start it in a session of its own.
  // Its working directory is directory (empty: the host's); program, when given, is the
  // file run (else the one the command's first word names).
  static int32_t RunExe(const std::string& commandLine, bool wait, int showWindow,
                        unsigned creationFlags, const std::string& logFile,
                        const std::string& directory = {}, const std::string& program = {});
  // A [LaunchPrograms] command in the component's directory, waited for without a deadline.
  int32_t RunInDirectory(const std::string& command, const std::string& directory) const;

  const std::string& Answer() const { return answer_; }

 private:
  class Run;

  PromptsUi& ui_;
  bool batch_;
  std::string answer_;
  std::string caption_;
  std::string descriptorPath_;
  std::string productCode_;
};

class ProcessLauncher {
 public:
  explicit ProcessLauncher(PromptsUi& ui);
  ProcessLauncher(PromptsUi& ui, bool batch);

  // Starts the program detached, waits for it (no deadline: the user ends it) and returns
  // its exit code, or the system error number. Its working directory is directory.
  int32_t Run(const std::string& commandLine, const std::string& directory = {}) const;
  // The [PostLaunch] programs, in the descriptor's directory; interactive only.
  void PostLaunch(const std::string& descriptorPath, const std::string& description);

 private:
  PromptsUi& ui_;
  bool batch_;
  std::string caption_;
  std::string descriptorPath_;
};

// The service manager's own log, the standard output and error of the programs the
// descriptor sections run; empty while logging is off.
std::string ProgramLogFile();

}  // namespace svcagents
