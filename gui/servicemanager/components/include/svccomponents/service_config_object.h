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

#include "svccomponents/service_nt.h"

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
  virtual bool IsInstance() const { return false; }
  virtual std::string GetLevelFile() const { return std::string(); }
  // True when the installer runtime removed the component.
  virtual bool Unconfigure(bool removeService);
  virtual bool UnconfigureInstance() { return Unconfigure(true); }
  virtual void WriteComponentReport(std::ostream& /*report*/) {}
  virtual bool IsJavaApp() const { return false; }
  virtual bool IsBatchApp() const { return false; }
  virtual bool IsStandAloneOnly() const { return false; }
  virtual bool SetStartupAccount(const std::string& user, const std::string* password);
  // Sets the release level; here it leaves the one the identity gave.
  virtual bool ReadVersionFile() { return false; }
  virtual void CheckHotStandby() {}
  virtual bool MoveEnvironmentToEnvFiles(const std::string& /*commentPrefix*/) { return false; }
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

  const std::string& GetINIFile() const { return m_IniFilePath; }
  const std::string& GetTask() const { return task_; }
  const std::string& GetProductCode() const { return m_ProductCode; }
  const std::string& GetDescription() const { return description_; }
  const std::string& GetEnvFile() const { return m_EnvFilePath; }
  const std::string& GetStartUpParms() const { return startParameters_; }
  const std::string& GetVersion() const { return version_; }
  const std::string& GetDisplayVersion() const { return releaseLevel_; }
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
  std::string httpLine_;
  std::string selectedEnvFile_;
  std::string transportVariable_;
};

// The start parameters as the service's argument list: split at blanks. False when they
// pass kStartParametersCap characters or kStartArgumentsCap words.
bool SplitStartParameters(const std::string& text, std::vector<std::string>* arguments);

}  // namespace svccomponents
