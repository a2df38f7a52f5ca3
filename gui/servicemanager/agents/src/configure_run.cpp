// An agent's configuration run: the settings map turned into the installed configuration
// through the install information, the descriptor prompts, the configuration files and the
// installer runtime, then the warehouse settings, the startup settings and the service
// program check. Every path works in the descriptor's directory by name; the current
// directory never changes.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "svcagents/agent_env_variables.h"
#include "svcagents/agent_object.h"
#include "svcagents/agent_transport.h"
#include "svcagents/configure_ui.h"
#include "svcagents/process_prompts.h"
#include "svcagents/program_text.h"
#include "svcbase/config_app.h"
#include "svcbase/log.h"
#include "svcbase/message_box.h"
#include "svcbase/method_trace.h"
#include "svcbase/setuprt_dll.h"
#include "svccomponents/descriptor_file.h"

namespace svcagents {

namespace {

using svccomponents::SameText;

// The version key text without its first three characters as a number; 0 when it is none.
long VersionNumber(const std::string& versionKey) {
  if (versionKey.size() <= 3) return 0;
  return std::strtol(versionKey.c_str() + 3, nullptr, 10);
}

// In a batch run the message goes to the log and standard error, so that no box waits
// for a user; in an interactive run it is a warning box.
void WarnOrLog(const std::string& caption, const ProgramText& text) {
  if (svcbase::IsBatchMode()) {
    svcbase::LogWrite(English(text) + "\n");
    std::fprintf(stderr, "%s\n", English(text).c_str());
    return;
  }
  svcbase::ShowMessageBox(caption, English(text), svcbase::BoxIcon::kWarning);
}

}  // namespace

void CAgentObject::CreateHistoryDirectory() const {
  if (!IsInstance()) return;
  std::string history = GetEnvFileValue("VEXO_HIST_DIR", false);
  if (history.empty()) history = GetEnvironmentStringValue("VEXO_HIST_DIR");
  if (!history.empty()) CreateDirectoryPath(history);
}

bool CAgentObject::Configure(const CAgentConfigSettings& settings, ConfigureUi& ui) {
  svcbase::MethodTrace trace("CAgentObject::Configure");
  // Step 1: the working state.
  const std::string directory = DescriptorDirectory();
  const std::string generatedIni = directory + "/" + kCopyFile;
  const bool batch = svcbase::IsBatchMode();
  bool portalStringUsed = false;
  bool silentCredentials = false;
  std::string dsw1;
  m_bWarehouseDialogCancelled = false;
  const bool configuredBefore = HasService();
  trace.Log("product " + m_ProductCode + ", descriptor " + m_IniFilePath + ", directory " +
            directory + ", reconfigure " + (svcbase::TheConfigApp().reconfigure ? "Y" : "N") +
            ", instance " + instanceName_ + ", base program " + serviceBaseProgram_ + ", program " +
            serviceProgram_);

  // Every value is checked before the run changes anything: a value that does not fit a
  // file it goes into ends the run as a failed one does (step 17), with the service, the
  // files and the keys as they were; an agent configured before keeps its configuration.
  if (std::optional<RefusedValue> refused = RefusedConnectionSetting(settings)) {
    trace.Log(std::string("refused: ") + AgentSettingName(refused->key) + " does not fit " +
              refused->format + "; nothing changed");
    trace.Log("the installer runtime failed or was cancelled");
    trace.SetExitText(configuredBefore ? "TRUE" : "FALSE");
    return configuredBefore;
  }

  // A batch run answers the prompted file's questions before it changes anything, from the
  // batch's own answers: one they leave open ends the run here, naming the section.
  if (batch && promptInfo_) {
    std::string question;
    if (PromptPromptedFiles(ui, false, &question) == PromptedFiles::kUnanswered) {
      ui.Error(description_, {0,
                              "The question \"{0}\" of the [Qvrprompt Info] section has no "
                              "answer in this batch run: {1} is not configured.",
                              {question, description_}});
      trace.Log("the installer runtime failed or was cancelled");
      trace.SetExitText(configuredBefore ? "TRUE" : "FALSE");
      return configuredBefore;
    }
  }

  // Step 2: the no-connection flag.
  bool noConnection = (SameText(settings.GetValue(AgentSettingKey::kStandalone), "Y") &&
                       !svcbase::IsMonitoringServerMode()) ||
                      m_bStandAloneOnly;
  SetNoConnection(noConnection);
  trace.Log(std::string("stand-alone ") + (noConnection ? "Y" : "N"));

  // Step 3: the products' cases before the prompts.
  const bool warehouse =
      SameText(m_ProductCode, kWarehouseProxyCode) && VersionNumber(versionKey_) > 349;
  if (SameText(m_ProductCode, kWarehouseProxyCode)) {
    if (!IsSekvarEnvSet()) SetSekvarEnvVar();
  }
  if (warehouse) {
    if (!batch) {
      if (CheckCindraxRegistry(&dsw1) == 0) {
        std::string dataSource, userId, password;
        if (ParseConnectString(dsw1, &dataSource, &userId, &password)) {
          m_sPortalDataSource = dataSource;
          if (EncryptPassword(userId) && EncryptPassword(password)) {
            m_sPortalUserid = userId;
            m_sPortalPassword = password;
            portalStringUsed = true;
          }
        }
        WipeText(&userId);
        WipeText(&password);
      }
    } else {
      std::string userId = settings.GetValue(AgentSettingKey::kUserId);
      std::string password = settings.GetValue(AgentSettingKey::kPassword);
      const bool given = !userId.empty() && !password.empty();
      if (given && !(EncryptPassword(userId) && EncryptPassword(password))) {
        // The credentials the command line gave cannot be kept: the configuration stops
        // before anything changed, and the run counts it failed.
        trace.Log("the warehouse user id and password cannot be enciphered: not configured");
        WipeText(&userId);
        WipeText(&password);
        return false;
      }
      if (given) {
        m_sWarehouseUserid = userId;
        m_sWarehousePassword = password;
        m_sWarehouseDataSource = GetQYSdataSourceName(m_ProductCode);
        m_sWarehouseDatabaseName = GetQYSdatabaseName(m_ProductCode);
        m_sWarehouseDatabaseType = GetQYSdatabaseType(m_ProductCode);
        std::string admin = GetDBuserid(m_ProductCode);
        std::string adminPassword = GetDBpassword(m_ProductCode);
        if (!admin.empty()) SetWarehouseAdminUserid(admin);
        if (!adminPassword.empty()) SetWarehouseAdminPassword(adminPassword);
        WipeText(&admin);
        WipeText(&adminPassword);
        silentCredentials = true;
      }
      WipeText(&userId);
      WipeText(&password);
    }
  }
  if (SameText(m_ProductCode, "QZJ"))
    m_lOsAgentPort = static_cast<int32_t>(
        std::strtol(GetAgentDefaultValue(*this, "OSAGENT_PORT").c_str(), nullptr, 10));

  // Step 4: the startup settings, and the service stopped.
  long savedStartupType = m_lStartupType;
  bool savedInteractive = false;
  if (configuredBefore) {
    savedStartupType = GetStartupType();
    savedInteractive = IsInteractive();
    if (IsStarted()) StopService();
  }
  trace.Log("startup type " + std::to_string(savedStartupType));

  bool configured = configuredBefore;
  bool installed = false;
  // Steps 6 to 14; a failure leaves the block with installed false.
  if (UpdateInstallSection(settings)) {
    ProcessCopyFileSection();
    ProcessPrompts prompts(ui, batch);
    if (prompts.IssuePrompts(directory, m_ProductCode, m_IniFilePath, description_, true) != 0) {
      const std::string reply = prompts.Answer();
      if (SameText(m_ProductCode, "QZJ") &&
          std::strtol(reply.c_str(), nullptr, 10) != m_lOsAgentPort)
        ui.Inform(description_,
                  {6248,
                   "Reminder: Reconfigure the related Sarvik Enterprise Portal GUIs (Desktop "
                   "and/or Browser) to use the new port number.",
                   {}});
      if (SameText(m_ProductCode, "QDY")) MirrorEHSPortToPortava(reply);

      bool files = false;
      if (noConnection) {
        trace.Log("simple configuration");
        ConfigureSimpleFile(m_IniFilePath, settings);
        files = MergeOverrideSettings(kCopyFile);
      } else {
        ConfigureFiles(directory, kCopyFile, settings);
        ConfigureSimpleFile(generatedIni, settings);
        files = ConfigureSimpleFile(m_IniFilePath, settings);
      }
      svcbase::CSetuprtDLL runtime;
      const std::string settingsFile = directory + "/" + kAnswersFile;
      // The runtime is loaded before the old installation is taken away, so that one that
      // cannot load leaves the agent's connection values and service as they were.
      if (files && runtime.Init("", settingsFile, "", 1, 0, 0)) {
        DeleteConnectionValues();
        RemoveAllServices();
        service_.reset();
        servicePresent_ = false;
        const std::string response = settings.GetValue(AgentSettingKey::kResponseFile);
        trace.Log(response.empty() ? "no response file" : "response file " + response);
        if (runtime.DllRun(generatedIni, response)) {
          installed = true;
        } else {
          trace.Log("the installer runtime failed");
        }
      }
    }
  }

  if (installed) {
    // Step 13.
    if (m_bENVOnly) MoveEnvironmentToEnvFiles("*");
    if (warehouse && (silentCredentials || portalStringUsed || !m_bWarehouseDialogCancelled))
      StoreWarehouseSettings(portalStringUsed, dsw1);
    ProcessLauncher(ui, batch).PostLaunch(m_IniFilePath, description_);
    if (configureStartParameters_) {
      // A batch run shows no dialog: nobody may be there to answer it.
      if (batch) {
        trace.Log("startup parameters kept: " + startParameters_);
      } else {
        std::string parameters = startParameters_;
        if (ui.AskStartUpParms(description_, &parameters)) SetStartUpParms(parameters);
      }
    }
    CreateHistoryDirectory();
    Initialize();
    configured = true;
  }
  WipeText(&dsw1);

  if (!installed) {
    // Step 17.
    trace.Log("the installer runtime failed or was cancelled");
    unlink(generatedIni.c_str());
    if (!configured) return false;
    CreateHistoryDirectory();
    Initialize();
    RestoreStartupSettings(savedStartupType, savedInteractive);
    CheckCompareSystemVar();
    return true;
  }

  // Step 15.
  RestoreStartupSettings(savedStartupType, savedInteractive);
  bool result = true;
  std::string missing;
  const int valid = ValidateServiceExe(&missing);
  if (!IsInactive()) {
    if (valid == -1) {
      if (!batch &&
          !ui.AskYesNo(description_,
                       {6059,
                        "The service executable contains the following dependencies which could "
                        "not be found:\n\n{0}\n\nDo you wish to configure the service anyway?",
                        {missing}})) {
        UnconfigureInstance();
        // Unconfigured now: the run reports it.
        result = false;
      }
      trace.Log("the agent was not configured; missing: " + missing);
    } else if (valid == 1) {
      WarnOrLog(
          description_,
          {0, "QMXCF8022E Service executable not found. Cannot configure service. machine.", {}});
      UnconfigureInstance();
    }
  }
  unlink(generatedIni.c_str());
  if (result && promptInfo_) result = ProcessPromptedFiles(ui);
  CheckCompareSystemVar();
  trace.SetExitText(result ? "TRUE" : "FALSE");
  return result;
}

}  // namespace svcagents
