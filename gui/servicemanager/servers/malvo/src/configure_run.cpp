// The monitoring server's configuration run and its removal half: the installer runtime
// loaded before anything changes, the service stopped, the install information and the
// server's files written, the old installation removed and the new one installed from the
// generated ini, and the start type restored in the service and the descriptor. Every
// path names the descriptor's directory: the current directory never changes.
#include <sys/stat.h>

#include <optional>
#include <string>

#include "qfn/profile.h"
#include "server_texts.h"
#include "svcagents/install_information.h"
#include "svcbase/config_app.h"
#include "svcbase/method_trace.h"
#include "svcbase/setuprt_dll.h"
#include "svccomponents/descriptor_file.h"
#include "svcmalvo/malvo_object.h"

namespace svcmalvo {

namespace {

constexpr char kGeneratedIni[] = "qvrmalvo.ini";
constexpr char kManualSection[] = "StartManual";

// The Environment values a removal deletes, in order; nullptr stands for the transport
// variable of the descriptor.
const char* const kRemovedValues[] = {"QRP_PORTS",     "QRPFC_ALIAS",    "QRPFC_MODE",
                                      "QRPFC_TPNAME",  nullptr,          "QRP_PARTITIONFILE",
                                      "QRP_PARTITION", "MALVO_VALIDATE", "QOP_DIRECTORY"};

bool IsStartType(long type) { return type == 2 || type == 3 || type == 4; }

// A server name the install information can carry: no blank and no control character.
bool IsNodeName(const std::string& name) {
  for (unsigned char c : name)
    if (c <= ' ' || c == 0x7f) return false;
  return true;
}

bool IsRegularFile(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

}  // namespace

bool CMalvoObject::UpdateInstallSection(const svcbase::CMalvoConfigSettings& settings) const {
  svcbase::MethodTrace trace("CMalvoObject::UpdateInstallSection", m_IniFilePath);
  // The short form of a directory is the directory itself here.
  const std::string directory = ServerDirectory();
  const std::string name = settings.GetValue(svcbase::kMalvoName);
  if (!IsNodeName(name)) {
    trace.Log(
        "refused: the server name holds a blank or a control character; qvr.ini not "
        "written\n");
    trace.SetExitText("false");
    return false;
  }
  const bool remote = settings.GetValue(svcbase::kMalvoType) == "REMOTE";
  const std::string text = "[InstallInfo]\nBINPATH=" + directory + "\nDLLPATH=" + directory +
                           "\nTABLESPATH=" + directory + "\nLOGPATH=" + directory +
                           "/logs\nTYPE=SERVER\nNODEID=" + name +
                           "\nHUB=" + (remote ? "*REMOTE" : "*LOCAL") + "\n";
  const bool written = svcagents::WriteInstallInformation(directory, text, &trace);
  trace.SetExitText(written ? "true" : "false");
  return written;
}

void CMalvoObject::SetStartupInINI(long startupType) const {
  svcbase::MethodTrace trace("CMalvoObject::SetStartupInINI", std::to_string(startupType));
  if (startupType != 2 && startupType != 3) {
    trace.Log("Service not auto or manual, no changes made.\n");
    return;
  }
  // The profile files would make a missing descriptor anew; there is none to mark.
  if (!IsRegularFile(m_IniFilePath)) {
    trace.Log(m_IniFilePath + " is no regular file; no changes made.\n");
    return;
  }
  int error = 0;
  if (startupType == 2) {
    error = qfn::DeleteProfileSection(m_IniFilePath, kManualSection);
  } else {
    bool present = false;
    for (const std::string& section : qfn::GetProfileSectionNames(m_IniFilePath))
      present = present || svccomponents::SameText(section, kManualSection);
    if (!present) error = qfn::WriteProfileSection(m_IniFilePath, kManualSection, {});
  }
  if (error != 0)
    trace.Log(m_IniFilePath + " not rewritten: error " + std::to_string(error) + "\n");
}

bool CMalvoObject::RemoveInstallation(svcbase::CSetuprtDLL* runtime, bool removeService) {
  svcbase::MethodTrace trace("CMalvoObject::RemoveInstallation", m_IniFilePath);
  StopService();
  long startupType = GetStartupType();
  if (!IsStartType(startupType)) {
    trace.Log("start type " + std::to_string(startupType) + ", will use auto\n");
    startupType = 2;
  }
  SetStartupInINI(startupType);
  for (const char* name : kRemovedValues) {
    const std::string value = name != nullptr ? name : GetTransportVariable();
    if (!value.empty()) DeleteEnvironmentValue(value);
  }
  DeleteOverrideValues();
  bool removed = false;
  if (runtime != nullptr) {
    const bool flag = removeService && !svcbase::TheConfigApp().servicePreserve;
    trace.Log(std::string("remove-service flag ") + (flag ? "1" : "0") + "\n");
    removed = runtime->DllRemove(m_IniFilePath, flag);
  }
  RemoveAllServices();
  service_.reset();
  servicePresent_ = false;
  trace.SetExitText(removed ? "TRUE" : "FALSE");
  return removed;
}

bool CMalvoObject::Unconfigure(bool removeService) {
  svcbase::MethodTrace trace("CMalvoObject::Unconfigure", removeService ? "1" : "0");
  svcbase::CSetuprtDLL runtime;
  const bool loaded =
      runtime.Init("", svcagents::InstallInformationPath(ServerDirectory()), "", 1, 0, 0);
  return RemoveInstallation(loaded ? &runtime : nullptr, removeService);
}

bool CMalvoObject::Configure(const svcbase::CMalvoConfigSettings& settings) {
  svcbase::MethodTrace trace("CMalvoObject::Configure", m_IniFilePath);
  const std::string directory = ServerDirectory();
  // Every value is checked before anything changes: one that does not fit a file it goes
  // into leaves the service, its keys and its files as they were.
  if (std::optional<svcagents::RefusedValue> refused = RefusedServerSetting(settings)) {
    trace.Log(std::string("setting ") + svcbase::MalvoSettingName(refused->key) + " does not fit " +
              refused->format + ": nothing changed\n");
    trace.SetExitText("false");
    return false;
  }

  // The start type of the service when it has one of its own, else the descriptor's.
  long startupType = GetStartupType();
  if (IsStartType(startupType)) {
    if (startupType != m_lStartupType)
      trace.Log("the service's start type " + std::to_string(startupType) +
                " is used, not the descriptor's " + std::to_string(m_lStartupType) + "\n");
  } else {
    startupType = m_lStartupType;
  }
  trace.Log("startup type " + std::to_string(startupType) + "\n");

  // The runtime is loaded before anything changes: without it the server keeps its
  // service, its keys and its files as they were.
  svcbase::CSetuprtDLL runtime;
  if (!runtime.Init("", svcagents::InstallInformationPath(directory), "", 1, 0, 0)) {
    trace.Log("the installer runtime cannot be loaded; the old configuration is kept\n");
    trace.SetExitText("false");
    return false;
  }

  bool interactive = false;
  if (HasService()) {
    interactive = IsInteractive();
    if (IsStarted()) StopService();
  }

  bool result = false;
  if (UpdateInstallSection(settings) && ConfigureFiles(directory, kGeneratedIni, settings)) {
    // The old installation goes before the new one is installed; a run that fails after
    // it leaves the server unconfigured.
    if (HasService()) RemoveInstallation(&runtime, false);
    if (runtime.DllRun(directory + "/" + kGeneratedIni)) {
      Initialize();
      result = true;
    } else {
      trace.Log("the installer runtime failed; the server is not configured\n");
    }
  }

  RestoreStartupSettings(startupType, interactive);
  SetStartupInINI(startupType);
  trace.SetExitText(result ? "true" : "false");
  return result;
}

}  // namespace svcmalvo
