// The component object of a monitoring agent, or of one instance of a multi-instance agent:
// its site list and ENV file names, the transport placeholder of its descriptor, its level
// file, hot-standby check and settings report, the warehouse connection values that the
// warehouse dialogs and the configuration run pass on, its install information and the
// simple configuration file of agents that run without a monitoring server.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "svcagents/agent_config_settings.h"
#include "svcbase/log.h"
#include "svccomponents/service_config_array.h"
#include "svccomponents/service_config_object.h"

namespace svcagents {

// A text that is zeroed before its memory is given back: the enciphered warehouse values.
class WipedText {
 public:
  WipedText() = default;
  ~WipedText() { Clear(); }
  WipedText(const WipedText&) = delete;
  WipedText& operator=(const WipedText&) = delete;
  WipedText& operator=(std::string text) {
    Clear();
    text_ = std::move(text);
    return *this;
  }
  void Clear();
  const std::string& str() const { return text_; }
  bool empty() const { return text_.empty(); }

 private:
  std::string text_;
};

// The value the transport line of a descriptor's [Local Settings] stands with until a
// configuration run puts the protocols in.
inline constexpr char kProtocolPlaceholder[] = "@Protocol@";
// The product codes of the database agents, whose instances share one site list and ENV file.
bool IsDatabaseAgent(const std::string& productCode);

// The descriptor's lines with every transport line of every [Local Settings] section made
// name + "=@Protocol@", lines outside those sections and headers trimmed; false (lines left)
// when the first such line already holds the placeholder (any case) or there is no name.
bool RewriteTransportPlaceholder(const std::string& transportVariable,
                                 std::vector<std::string>* lines);
// Whether the server list names more servers than the transport text uses protocols.
bool HasHotStandbyServer(const std::string& transport, const std::string& serverList);

class CAgentObject : public svccomponents::CServiceConfigObject {
 public:
  // From a descriptor: initialised and its watched system variables read.
  explicit CAgentObject(const std::string& descriptor);
  // From a service of the machine; no descriptor is read.
  explicit CAgentObject(std::unique_ptr<svccomponents::CServiceNT> service);
  // A carrier of the password operations, nothing read.
  CAgentObject();
  ~CAgentObject() override;

  const char* GetRuntimeClassName() const override { return "CAgentObject"; }
  bool Initialize() override;
  // The agent's level file beside its descriptor when it exists, else the empty text.
  std::string GetLevelFile() const override;
  bool UnconfigureInstance() override;
  void WriteComponentReport(const std::string& reportPath) override;
  bool IsJavaApp() const override { return m_bJavaSwitch; }
  bool IsStandAloneOnly() const override { return m_bStandAloneOnly; }
  void CheckHotStandby() override;
  // "XUDWIDRM" for the portal server (exactly "QPS"), else the product code and "WIRZD".
  std::string GetLevelFileStem() const override;
  // The Java switch and runtime file lines; always true.
  virtual bool ReadJavaSections(const std::vector<std::string>& lines);
  // Runs the switch tool over the Java switch file and waits for it.
  virtual void RunSwitchTool();

  void DeleteConnectionValues() const;
  // The value under the agent's Environment key, else the empty text.
  std::string GetEnvironmentStringValue(const std::string& name) const;
  // The text after the last "=" of the ENV file's first line holding the name; with
  // fallback an empty result is looked up in the ENV file + "_old" as well.
  std::string GetEnvFileValue(const std::string& name, bool fallback) const;

  // Writes "qvr.ini" anew in the descriptor's directory, owner-only; false (logged, nothing
  // written) when it cannot be written or the data-source name is not one line.
  bool UpdateInstallSection(const CAgentConfigSettings& settings) const;
  // Rewrites the ini file with the stand-alone settings in its [Local Settings] sections;
  // false (logged, the file whole) when it cannot be read or rewritten or a value written
  // into it is not one line.
  bool ConfigureSimpleFile(const std::string& iniPath, const CAgentConfigSettings& settings) const;

  // Appends the host and transport lines to "qvr.ini" (which must exist), writes the
  // generated ini (relative to the descriptor's directory) from the descriptor with the
  // new [Local Settings] at its end, and, for an agent with its own site list, that list
  // and the merge into "glb_site.txt". False, every file whole and nothing written, when a
  // setting would change the files' structure (logged with its key) or a file fails.
  bool ConfigureFiles(const std::string& directory, const std::string& generatedIni,
                      const CAgentConfigSettings& settings) const;
  // The configured connection values read back from the Environment key, then the ENV
  // file; false (the product's defaults in the map) without an ENV file or a protocol.
  bool GetConfigurationSettings(CAgentConfigSettings* settings) const;
  // Merges the server list into "glb_site.txt" of the descriptor's directory after saving
  // the old list as a time-stamped backup; true when the new list was written.
  bool WriteGlbSite(const std::string& serverList) const;
  // The local time the backup's name is made from; tests inject a fixed one.
  void SetClock(svcbase::LogClock clock) { clock_ = std::move(clock); }

  // The agent runs without a monitoring server (the configuration run decides).
  void SetNoConnection(bool noConnection) { noC_ = noConnection; }
  bool HotStandby() const { return hotStandby_; }
  bool IsDatabaseAgentObject() const { return databaseAgent_; }
  const std::string& GetGlobalSitePath() const { return m_GlobalSitePath; }
  const std::string& GetSwitchFile() const { return javaSwitchFile_; }
  const std::string& GetRuntimeFile() const { return javaRuntimeFile_; }
  // The descriptor's directory: its path up to its last "/" (all of it without one).
  std::string DescriptorDirectory() const;

  // Warehouse connection values carried between the dialogs and the configuration run.
  bool m_bJavaSwitch = false;
  bool m_bStandAloneOnly = false;
  int32_t m_lOsAgentPort = 0;
  bool m_bWarehouseDialogCancelled = false;
  bool m_bPortalDataSourceDefined = false;
  bool m_bSyncPortalWarehouse = false;
  WipedText m_sPortalUserid;
  WipedText m_sPortalPassword;
  std::string m_sPortalDataSource;
  WipedText m_sWarehouseUserid;
  WipedText m_sWarehousePassword;
  std::string m_sWarehouseDataSource;
  std::string m_sWarehouseDatabaseName;
  std::string m_sWarehouseDatabaseType;
  WipedText m_sAdminUserid;
  WipedText m_sAdminPassword;

 private:
  void FixTransportPlaceholder() const;
  svcbase::LogClock clock_ = svcbase::LocalNow;
  void SetFileNames();
};

// The component list's agent slots.
svccomponents::ComponentPointer MakeAgentObject(const std::string& descriptor);
svccomponents::ComponentPointer MakeAgentServiceObject(
    std::unique_ptr<svccomponents::CServiceNT> service);
// Fills the agent slots of the table.
void FillAgentConstructors(svccomponents::ComponentConstructors* table);

}  // namespace svcagents
