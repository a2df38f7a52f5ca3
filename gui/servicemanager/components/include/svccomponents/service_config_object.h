// One installed component as the service manager sees it: what its descriptor says about
// it, the markers that steer its configuration, and the services of its main program and
// of the further programs that start and stop with it. Every component class derives
// from it; the shell and the service worker drive components only through it.
#pragma once

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "svccomponents/component_registry.h"
#include "svccomponents/env_file.h"
#include "svccomponents/service_nt.h"
#include "svccomponents/settings_report.h"

namespace svccomponents {

// A value of the [Identity] section as the "service=" line's substitutions use it:
// ZelTask=Primary stands as "@ZelTask@" for "Primary".
struct SubstitutionToken {
  std::string name;
  std::string value;
};
// The token of one [Identity] line: "@" and the line with every "=" made "@=".
SubstitutionToken MakeSubstitutionToken(const std::string& line);

// Start parameters beyond these refuse the start; they are never cut.
inline constexpr size_t kStartParametersCap = 255;
inline constexpr size_t kStartArgumentsCap = 100;

// Expansion of variable references stops after this many substitutions or at a result of
// this many characters; the rest of the text stays as written.
inline constexpr int kSubstitutionCap = 64;
inline constexpr size_t kSubstitutedTextCap = 64 * 1024;

// The rolling trace log setting "QFN_RAS1_LOG=" and its keywords.
struct RollingLogSetting {
  std::string inventory;
  std::string limit;
  std::string maxFiles;
  std::string count;
  std::string preserve;
};

// The trace choices of an ENV file: the active filter first (or "-none-"), then the
// commented alternatives, each with its description.
struct TraceChoices {
  std::vector<std::string> filters;
  std::vector<std::string> descriptions;
  std::string debug;
};

// The value of key in a rolling log setting, up to the next blank; "0" without the key.
std::string GetRASParm(const std::string& key, const std::string& setting);
// This host's name up to its first ".".
std::string ComputerName();

class CServiceConfigObject {
 public:
  CServiceConfigObject();
  // From a service of the machine: owned from now on; the description is its display name.
  explicit CServiceConfigObject(std::unique_ptr<CServiceNT> service);
  virtual ~CServiceConfigObject();
  CServiceConfigObject(const CServiceConfigObject&) = delete;
  CServiceConfigObject& operator=(const CServiceConfigObject&) = delete;

  // The operations each component class may answer otherwise, in their fixed order.
  virtual const char* GetRuntimeClassName() const { return "CServiceConfigObject"; }
  virtual bool IsMalvoServer() const { return false; }
  virtual bool IsServiceComponent() const { return true; }
  virtual bool Initialize();
  virtual bool SupportsInstances() const { return instance_; }
  // True for a descriptor named "<template>_<name>.ini" beside a template descriptor
  // "<template>.ini" that holds a [Template] or [Instance] line.
  virtual bool IsInstance() const;
  virtual std::string GetLevelFile() const { return std::string(); }
  // True when the installer runtime removed the component.
  virtual bool Unconfigure(bool removeService);
  virtual bool UnconfigureInstance() { return Unconfigure(true); }
  // Writes the component's settings report to the path; the base class writes none.
  virtual void WriteComponentReport(const std::string& /*reportPath*/) {}
  virtual bool IsJavaApp() const { return false; }
  virtual bool IsBatchApp() const { return false; }
  virtual bool IsStandAloneOnly() const { return false; }
  virtual bool SetStartupAccount(const std::string& user, const std::string* password);
  // Sets the release level from the version file's VRMF digits; false (the level left)
  // without the install root, the file or its "[COMPONENT INFO]" VRMF line.
  virtual bool ReadVersionFile();
  virtual void CheckHotStandby() {}
  // Moves the Environment key's variables into the configuration block of each ENV file
  // and deletes the key; false, the key kept, when a file cannot be read or replaced.
  virtual bool MoveEnvironmentToEnvFiles(const std::string& commentPrefix);
  virtual bool QueryFlag(int /*number*/) const { return false; }
  virtual std::string GetLevelFileStem() const = 0;

  // The readers Initialize runs over the descriptor's lines.
  bool ReadIdentity(const std::vector<std::string>& lines);
  bool ReadServiceData(const std::vector<std::string>& lines);
  void ReadSectionFlags(const std::vector<std::string>& lines);
  void ReadEnvFilesSection(const std::vector<std::string>& lines);
  void ReadHTTPSection(const std::vector<std::string>& lines);
  void ReadTransportVariable(const std::vector<std::string>& lines);

  void SetEnvFile(const std::string& path) { m_EnvFilePath = path; }

  // Environment files and the Environment key.
  // Entry i of [ENV_Files]: its file name, or the empty text.
  std::string GetEnvFileName(size_t i) const;
  // The native paths of the ENV files: each [ENV_Files] entry below the directory of the
  // ENV file (one resolving outside it is skipped, logged), else the ENV file itself.
  std::vector<std::string> EnvFilePaths() const;
  std::string EnvironmentKey() const;
  // The key's value, else the process environment's, else for [QVRENV] the ENV file's.
  std::string GetEnvStringValue(const std::string& name) const;
  // For [QVRENV] components the ENV file's value; a missing file gives "" (logged).
  std::string GetEnvStringValueFromFile(const std::string& name) const;
  // Each marker + "(" + name + ")" replaced by the variable's value, also inside values.
  std::string SubstituteVariables(const std::string& text, const std::string& marker) const;

  // Local overrides, startup parameters and the service account.
  // Empties overrides, then fills local from [Local Settings] and overrides from
  // [Override Local Settings]; settings after the override section are not read.
  void ReadLocalSettings(VariableMap* overrides, VariableMap* local) const;
  // Rewrites the descriptor with the overrides as its last section, then deletes the old
  // overrides from the Environment key; a failed rewrite changes neither.
  bool WriteOverrideSettings(const VariableMap& overrides);
  void DeleteOverrideValues() const;
  void DeleteEnvironmentValue(const std::string& name) const;
  // Replaces every "StartUpParms=" line of the descriptor; false when the parameters are
  // not one-line text or the descriptor cannot be rewritten.
  bool SetStartUpParms(const std::string& parameters);
  // The main service's account, a leading ".\" dropped.
  bool GetStartupAccount(std::string* account) const;
  static void ReadRegistryInfo(RegistryRoot root, const std::string& subkey, VariableMap* map);
  static bool DeleteKey(RegistryRoot root, const std::string& subkey);
  bool IsInactive() const;
  bool CanRemoveInstance() const;

  // Service program validation and the watched system variables.
  // 0 when the program and its imports and dependency services are there (or there is no
  // service), -1 when something is missing (one line each in missing), 1 when the
  // program cannot be read. An instance's program older or newer than the base program
  // beside it is first replaced by a copy of it.
  int ValidateServiceExe(std::string* missing);
  // False, nothing watched, when the descriptor cannot be read (logged).
  bool ReadCompareSystemVar();
  void CheckCompareSystemVar();
  bool SystemVariableChanged() const { return systemVariableChanged_; }
  // The watched variables found changed, in the order they are watched.
  size_t MismatchCount() const { return mismatchNames_.size(); }
  std::string GetMismatchVariable(size_t index) const {
    return index < mismatchNames_.size() ? mismatchNames_[index] : std::string();
  }
  const std::vector<std::string>& WatchedNames() const { return watchedNames_; }
  bool GetCompareSystemVarValues(const std::string& name, std::vector<std::string>* values) const;
  // Creates the directory and its missing parents; failures are only logged.
  static void CreateDirectoryPath(const std::string& path);

  // The settings report's sections, each appended to report.
  void WriteReportHeader(SettingsReport* report) const;
  void WriteServiceInfo(SettingsReport* report) const;
  static void WriteRegistryInfo(RegistryRoot root, const std::string& subkey,
                                const std::string& heading, SettingsReport* report,
                                const std::string& machine);
  void WriteConfigurationInfo(SettingsReport* report) const;
  void WriteEnvironmentRegistryInfo(SettingsReport* report) const;
  static void WriteGlbSiteInfo(const std::string& sitePath, SettingsReport* report);
  // The site list section 6 prints: QRP_GLBSITES, else the component's own list, else
  // "glb_site.txt" beside the descriptor.
  std::string ReportedGlbSitePath() const;
  void WriteQFNENVPathInfo(SettingsReport* report) const;
  void WriteEnvFileInfo(SettingsReport* report) const;
  void WriteEditFilesInfo(SettingsReport* report) const;
  static void WriteEnvironmentInfo(SettingsReport* report);
  static void WriteBuildLevelInfo(const std::string& levelFile, SettingsReport* report);
  // The short report: heading and service (with its registry key).
  bool WriteSettingsReport(const std::string& reportPath) const;
  // The report of an agent or of the monitoring server: without a descriptor the short
  // one; else every section of the component's kind, a relative report path taken beside
  // the descriptor.
  bool WriteFullReport(const std::string& reportPath, const std::string& levelFile) const;
  // The path a report is written to: a relative one beside the descriptor.
  std::string ReportPath(const std::string& reportPath) const;

  // Trace settings in the ENV file.
  bool UsesRollingLogs() const;
  bool GetTraceParms(std::string* logFile, TraceChoices* choices, std::string* defaultLogFile,
                     int* position);
  // Always true.
  bool SetTraceParms(bool remove, const std::string& logFile, const std::string& filter,
                     const std::string& debug, bool keepPrevious);
  bool GetRollingTraceParms(RollingLogSetting* setting, TraceChoices* choices);
  // True when the parameters were written; false when removed or on a failure.
  bool SetRollingTraceParms(bool remove, const RollingLogSetting& setting,
                            const std::string& filter, const std::string& debug, bool keepPrevious);
  bool GetRollingTraceLogs(std::vector<std::string>* logs);
  static void ParseRASLogValue(const std::string& value, RollingLogSetting* setting);
  std::string GetDefaultRASLogName(const std::string& inventory) const;
  const std::string& GetSelectedEnvFile() const { return selectedEnvFile_; }

  const std::string& GetINIFile() const { return m_IniFilePath; }
  const std::string& GetTask() const { return task_; }
  const std::string& GetProductCode() const { return m_ProductCode; }
  const std::string& GetDescription() const { return description_; }
  const std::string& GetEnvFile() const { return m_EnvFilePath; }
  const std::string& GetStartUpParms() const { return startParameters_; }
  const std::string& GetVersion() const { return version_; }
  const std::string& GetDisplayVersion() const { return releaseLevel_; }
  const std::string& GetClientLogName() const { return javaTraceFile_; }
  const std::string& GetVersionKeyText() const { return versionKey_; }
  const std::string& GetEnvName() const { return envName_; }
  const std::string& GetServiceBaseProgram() const { return serviceBaseProgram_; }
  const std::string& GetServiceProgram() const { return serviceProgram_; }
  const std::string& GetInstanceName() const { return instanceName_; }
  const std::vector<std::string>& GetEnvFileList() const { return envFiles_; }
  const std::string& GetHTTPLine() const { return httpLine_; }
  const std::string& GetTransportVariable() const { return transportVariable_; }
  long GetStartupTypeSetting() const { return m_lStartupType; }
  bool HasStartParameters() const { return startParametersFlag_; }
  bool IsNoC() const { return noC_; }
  bool IsTemplate() const { return template_; }
  bool IsENVOnly() const { return m_bENVOnly; }
  bool HasPromptInfo() const { return promptInfo_; }
  bool IsSS() const { return ss_; }
  bool ConfiguresStartParameters() const { return configureStartParameters_; }

  // Each answers as stated only while the main service is there; otherwise the empty
  // text, -1 or false.
  bool HasService() const { return servicePresent_ && service_ != nullptr; }
  CServiceNT* MainService() const { return HasService() ? service_.get() : nullptr; }
  const std::vector<std::unique_ptr<CServiceNT>>& FurtherServices() const { return services_; }
  std::string GetServiceStatus() const;
  std::string GetStartupTypeText() const;
  long GetStartupType() const;
  bool IsStarted() const;
  std::string GetServiceName() const;
  std::string GetServiceStateName() const;
  void RefreshStatus();
  bool IsInteractive() const;
  bool SetServiceType(uint32_t type);

  bool SetStartup(uint32_t startupType);
  // What a configuration run gives the new service: the start type, and the own-process
  // interactive type (0x110) when the old service could interact with the desktop.
  void RestoreStartupSettings(long startupType, bool interactive);
  bool StartService(bool wait);
  bool StopService();
  void RemoveAllServices() { services_.clear(); }

 protected:
  bool servicePresent_ = false;
  std::string m_IniFilePath;
  std::string task_;
  std::string versionKey_;
  std::string m_ProductCode;
  std::string description_;
  std::string m_GlobalSitePath;
  std::string m_EnvFilePath;
  std::string envName_;
  std::string m_EvantraFilePath;
  std::string startParameters_;
  std::string version_;
  std::string serviceBaseProgram_;
  std::string serviceProgram_;
  std::string instanceName_;
  std::string releaseLevel_;
  bool hotStandby_ = false;
  std::unique_ptr<CServiceNT> service_;
  bool noC_ = false;
  bool template_ = false;
  bool instance_ = false;
  bool startParametersFlag_ = false;
  bool m_bENVOnly = false;
  bool databaseAgent_ = false;
  bool promptInfo_ = false;
  bool configureStartParameters_ = false;
  std::vector<std::unique_ptr<CServiceNT>> services_;
  std::vector<std::string> envFiles_;
  long m_lStartupType = 2;
  bool ss_ = false;
  std::string javaCatalogueFile_;
  std::string javaSwitchFile_;
  std::string javaRuntimeFile_;
  std::string javaLaunchApplication_;
  std::string javaIniDirectory_;
  std::string javaTraceFile_;
  bool systemVariableChanged_ = false;
  std::vector<std::string> watchedNames_;
  std::vector<std::string> watchedValues_;
  std::vector<std::string> mismatchNames_;
  std::string httpLine_;
  std::string selectedEnvFile_;
  std::string transportVariable_;
};

// The start parameters as the service's argument list: split at blanks. False when they
// pass kStartParametersCap characters or kStartArgumentsCap words.
bool SplitStartParameters(const std::string& text, std::vector<std::string>* arguments);

}  // namespace svccomponents
