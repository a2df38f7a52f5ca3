// The start-up configuration: start requests the agent keeps in a file of its own
// ("<node>.str") and starts itself, so that situations run without a monitoring server.
// Outside record mode only start requests whose instructions hold "CFG(" are kept; in
// record mode every start that succeeds. The agent command "CFG(" deletes, stops or
// starts kept requests by name.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <string>

#include "qgn/locks.h"
#include "qgn/request.h"
#include "qgn/startup_file.h"
#include "qgn/timer.h"

struct ConfigurationSettings {
  bool enabled = false;
  bool recordMode = false;
  bool allSubnodes = false;  // every stored text gets "ALLNODES()"
  std::string file;
  // From VEXO_CONFIGMGR, VEXO_RECORD, VEXO_TARGET_ALL_SUBNODES and VEXO_CONFIGFILE.
  static ConfigurationSettings FromEnvironment();
};

// The default file: the origin node with "/", "\" and ":" made "_", and ".str".
std::string DefaultConfigurationFile(const char* originNode);

class Configuration {
 public:
  static constexpr uint32_t kEnabled = 0x1, kFileNamed = 0x4, kRecordMode = 0x8,
                            kFileExisted = 0x10, kChecking = 0x80, kAllSubnodes = 0x100;

  explicit Configuration(const ConfigurationSettings& settings);
  ~Configuration();
  Configuration(const Configuration&) = delete;
  Configuration& operator=(const Configuration&) = delete;

  // The process's manager, created from the settings at the first call.
  static Configuration* getManager();

  // Keeps a start request that started with status 0; 0, or non-zero when it was to be
  // kept and could not be (the file could not be written, the text is too long).
  int storeCommand(RequestDetail* detail, TargetTable* target, Novem_Predicate* predicate,
                   ContextInfo* context);
  // Act on the records of that name whose subnode key and first REQNO digit match text:
  // 0 when at least one changed and the file was rewritten, 2 when none changed, else
  // the write's error.
  int deleteCommand(const char* name, const char* text);
  int stopCommand(const char* name, const char* text);
  int startCommand(const char* name, const char* text);
  // Starts every active record; 0.
  int processCommands();
  // Stops and removes every record; the first failing stop's status ends it.
  int deleteCommands();
  // Calls visit with each record in order until it returns non-zero; that value.
  int forEachRecord(void* context, int (*visit)(void* context, const startup::Record& record));
  // Reloads and replays the file when its write time changed: 0 after a reload, 5 when
  // unchanged, 0 when there is no file, else the failing step's status.
  int checkForUpdates();
  // The checker: checkForUpdates every interval seconds on the timer service.
  int autoCheckForUpdates(int seconds);
  // The same for the process's manager; 6 when there is none.
  static int autoCheck(int seconds);
  void stopAutoCheck();
  // Writes the whole file; 0 or the error (the old file then stays).
  int writeConfiguration();

  uint32_t Flags() const { return flags_; }
  bool Enabled() const { return (flags_ & kEnabled) != 0; }
  bool RecordMode() const { return (flags_ & kRecordMode) != 0; }
  const std::string& FileName() const { return file_; }
  uint32_t RecordCount();

 private:
  using Records = std::list<startup::Record>;
  bool matches(const startup::Record& record, const char* name, const char* text) const;
  int stopRecord(startup::Record* record);
  int invokeCommand(startup::Record* record);
  int deleteMatching(const char* name, const char* text);
  int checkNewConfiguration();
  int loadConfiguration();
  static void timeout(JQRA_Timerspec_* spec);

  Vexo_RecursiveLock lock_;  // commands replayed under it may come back (CFG()
  Records records_;
  uint32_t flags_ = 0;
  std::string file_;
  int32_t lastWriteTime_ = 0;
  JQRA_Timerspec_ checker_{};
};
