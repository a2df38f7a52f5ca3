// The component object of a monitoring agent, or of one instance of a multi-instance agent:
// its site list and ENV file names, the transport placeholder of its descriptor, its level
// file, hot-standby check and settings report, the warehouse connection values that the
// warehouse dialogs and the configuration run pass on, its install information and the
// simple configuration file of agents that run without a monitoring server.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "svcagents/agent_config_settings.h"
#include "svcbase/component_hooks.h"
#include "svcbase/log.h"
#include "svccomponents/service_config_array.h"
#include "svccomponents/service_config_object.h"

namespace svcagents {

class ConfigureUi;

// A text that is zeroed before its memory is given back: the enciphered warehouse values.
// Zeroes the text's bytes and empties it: plain secrets a caller has used.
void WipeText(std::string* text);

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
  // The configuration run over the settings map: stops the service, writes the install
  // information, asks the prompts, writes the configuration files, runs the installer
  // runtime on the generated ini of the descriptor's directory, stores the warehouse
  // settings and restores the startup settings. True when the agent is configured.
  bool Configure(const CAgentConfigSettings& settings, ConfigureUi& ui);
  // Sets the portal server's help-server port; false (logged) without its Environment key
  // or for a port text other than 1 to 15 digits.
  bool MirrorEHSPortToPortava(const std::string& port) const;
  // Copies the files of the descriptor's first [CopyFile] section inside its directory.
  void ProcessCopyFileSection() const;
  // Writes the descriptor to target (relative to the descriptor's directory) with its
  // [Override Local Settings] taken out and collected into a last [Local Settings].
  bool MergeOverrideSettings(const std::string& target) const;
  // Rewrites the template file of [Qvrprompt Info] with the answers to its prompt blocks;
  // false when the user cancels, a file cannot be used or an answer is not one line.
  bool ProcessPromptedFiles(ConfigureUi& ui) const;
  enum class PromptedFiles {
    kWritten,     // every block answered (and, when asked to, the target written)
    kUnanswered,  // a block's question cancelled, or its answer not one unquoted line
    kNotUsable,   // the descriptor, its section's files or the target cannot be used
  };
  // ProcessPromptedFiles's questions, and its write only with write set: a batch run asks
  // them all before it installs anything. The question left unanswered goes to unanswered.
  PromptedFiles PromptPromptedFiles(ConfigureUi& ui, bool write, std::string* unanswered) const;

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

  // Instances of a multi-instance agent (agent_instances.cpp).
  // The longest instance name the descriptor's [Template] section allows, 20 without one
  // or when the descriptor cannot be read; title gets its TemplateSystemTitle when given.
  int GetMaxTemplateNameSize(std::string* title) const;
  // Makes instance `instance` of this template, or of the template of this instance: its
  // descriptor, edit files, ENV file, program copy and product files, then the object of
  // the new descriptor. extra is the profiling port of product QHG. None (logged, nothing
  // made) for an object that is no template or instance, a name outside the instance-name
  // rule or longer than the template allows, an instance that exists, or a descriptor that
  // cannot be read or made; the later copies only log their failures.
  std::unique_ptr<CAgentObject> CreateInstance(const std::string& instance,
                                               const std::string& extra) const;

  // Stored passwords. Both change the text in place. EncryptPassword: true when it is a
  // cipher tag that deciphers (left as it is) or was enciphered now; DecryptPassword: true
  // when it was no cipher tag (left as it is) or was deciphered now. An empty text, a text
  // over 1,023 characters or a missing cipher library gives false without a message; a
  // failing cipher call shows QMXCF8020E or QMXCF8019E. The text is unchanged on false.
  bool EncryptPassword(std::string& text) const;
  bool DecryptPassword(std::string& text) const;
  // Whether PXURTE_DIR and KEYFILE_DIR both have a value of under 260 characters.
  bool IsSekvarEnvSet() const;
  // Puts KEYFILE_DIR (the install root + "/keyfiles", else the current directory's parent
  // + "/keyfiles") and PXURTE_DIR (the suite's library directory) into the settings of the
  // process, which children get in their environment blocks.
  bool SetSekvarEnvVar() const;
  // The directory the cipher library "qvrcipher" is loaded from; by default the one the
  // suite's own libraries were loaded from (and kept loaded). Tests name one without it.
  void SetCipherLibraryDirectory(std::string directory) { cipherDirectory_ = std::move(directory); }

  // Warehouse data-source settings. The getters read a member first, then the warehouse
  // proxy's Environment key and the portal server's (swapped for the caller "QPS"); the
  // enciphered ones answer a deciphered copy, empty when that fails.
  std::string GetQYSdataSourceName(const std::string& productCode);
  std::string GetQYSdatabaseName(const std::string& productCode);
  std::string GetQYSdatabaseType(const std::string& productCode);
  std::string GetDBuserid(const std::string& productCode);
  std::string GetDBpassword(const std::string& productCode);
  std::string GetQYSuserid();
  std::string GetQYSpassword();
  std::string GetWarehouseUserid() const;
  std::string GetWarehousePassword() const;
  bool SetWarehouseDSN(const std::string& text);
  bool SetWarehouseDatabaseName(const std::string& text);
  bool SetWarehouseDatabaseType(const std::string& text);
  // The enciphered setters: false (member emptied) for an empty text or when it cannot be
  // enciphered; a plain text is never stored.
  bool SetWarehouseUserid(const std::string& text);
  bool SetWarehousePassword(const std::string& text);
  bool SetWarehouseAdminUserid(const std::string& text);
  bool SetWarehouseAdminPassword(const std::string& text);
  // The portal server's DSW1 into dsw1: 0 when it is enciphered (the defined flag set), -2
  // when it is missing or not, -1 when the key cannot be opened (the flag cleared).
  int CheckCindraxRegistry(std::string* dsw1);
  // Deciphers (when it begins with "{") and splits "DSN=..;UID=..;PWD=..". The outputs are
  // plain: callers wipe them after use.
  bool ParseConnectString(const std::string& connection, std::string* dataSource,
                          std::string* userId, std::string* password) const;
  // Writes DSW1 (registry and "QPSRZD.INI") and the values beside it for the portal server.
  // False without writing for an empty or ";"-holding connection field, or a text over its
  // buffer; true without writing when the install root is unknown.
  bool UpdateDSW1info(std::string dataSource, std::string userId, std::string password,
                      std::string databaseType, std::string databaseName, std::string adminUserId,
                      std::string adminPassword);
  // Rewrites DSW1 when the warehouse proxy's values differ from it; always true.
  bool SyncDSW1info(const std::string& dsw1);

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
  void StoreWarehouseSettings(bool portalStringUsed, const std::string& dsw1);
  void CreateHistoryDirectory() const;
  svcbase::LogClock clock_ = svcbase::LocalNow;
  void SetFileNames();
  std::string cipherDirectory_;
  bool Cipher(bool encipher, std::string& text) const;
  std::string ReadWarehouseValue(const char* method, const char* name,
                                 const std::string& productCode, bool bothKeys) const;
  bool SetEnciphered(const char* method, WipedText* member, const std::string& text);
};

// Unconfigures the instance, then deletes what CreateInstance made for it: the program
// copy, the descriptor, the ENV file (not a database agent's, which is shared), the site
// list, its own edit files and product files. Only regular files inside the instance's
// directory are deleted; failures are logged and otherwise ignored.
void DeleteInstanceFiles(std::unique_ptr<CAgentObject> instance);
// Fills the core's instance hook: the component's descriptor read as an agent object and
// its instance made by CreateInstance.
void FillInstanceHook(svcbase::ComponentHooks* hooks);

// The component list's agent slots.
svccomponents::ComponentPointer MakeAgentObject(const std::string& descriptor);
svccomponents::ComponentPointer MakeAgentServiceObject(
    std::unique_ptr<svccomponents::CServiceNT> service);
// Fills the agent slots of the table.
void FillAgentConstructors(svccomponents::ComponentConstructors* table);

// The key-file directory's parent taken from a current directory: everything from its
// last "/" on removed (a trailing "/" removed first); none when no "/" is left.
std::optional<std::string> SekvarParentDirectory(std::string directory);
// The install option for creating the warehouse database: false only when it reads "N".
bool IsWarehouseDatabaseCreationEnabled();
// The warehouse proxy's and the portal server's Environment keys of the warehouse values.
std::string WarehouseProxyKey(const std::string& versionKey);
inline constexpr char kPortalServerKey[] = "SOFTWARE\\Quendal\\QPS\\Cindrax\\QPSSRV\\Environment";

}  // namespace svcagents
