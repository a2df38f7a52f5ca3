// The pieces only the configuration run uses: the [CopyFile] section, the merge of the
// override settings into the generated ini, the help-server port mirror and the warehouse
// proxy's data-source values after the installer runtime.
#include <unistd.h>

#include <map>
#include <memory>
#include <string>

#include "cipher_library.h"
#include "file_copy.h"
#include "qfn/path.h"
#include "qreg/registry.h"
#include "svcagents/agent_object.h"
#include "svcagents/process_prompts.h"
#include "svcbase/config_app.h"
#include "svcbase/log.h"
#include "svcbase/message_box.h"
#include "svcbase/method_trace.h"
#include "svccomponents/component_registry.h"
#include "svccomponents/descriptor_file.h"
#include "svccomponents/text_file.h"

namespace svcagents {

namespace {

using svccomponents::SameText;
using svccomponents::TrimLine;

constexpr size_t kPortDigits = 15;
// The registry values are copied into buffers of 1,024 characters.
constexpr size_t kWarehouseValueCap = 1023;

struct KeyCloser {
  void operator()(QREG_Key* key) const { QREG_CloseKey(key); }
};
using Key = std::unique_ptr<QREG_Key, KeyCloser>;

bool IsPortText(const std::string& port) {
  if (port.empty() || port.size() > kPortDigits) return false;
  for (char c : port)
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace

void CAgentObject::ProcessCopyFileSection() const {
  svcbase::MethodTrace trace("CAgentObject::ProcessCopyFileSection");
  std::vector<std::string> lines;
  if (svccomponents::ReadTextLines(m_IniFilePath, &lines) != svccomponents::TextRead::kRead) return;
  const std::string directory = DescriptorDirectory();
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].find("[CopyFile]") == std::string::npos) continue;
    // The section ends at the next line beginning with "[", which is not looked at again:
    // a [CopyFile] header right after it starts no second section.
    for (++i; i < lines.size() && (lines[i].empty() || lines[i][0] != '['); ++i) {
      std::string entry = TrimLine(lines[i]);
      size_t blank = entry.find(' ');
      if (entry.empty() || entry[0] == ';' || blank == std::string::npos) continue;
      std::string source = qfn::NativePath(entry.substr(0, blank));
      std::string target = qfn::NativePath(TrimLine(entry.substr(blank + 1)));
      std::string from, to;
      if (SameText(source, "qava610.exe") && qfn::ResolveUnder("qava620.exe", directory, &from) &&
          access(from.c_str(), F_OK) == 0) {
        trace.Log("qava620.exe copied in place of " + source);
        source = "qava620.exe";
      }
      if (!qfn::ResolveUnder(source, directory, &from) ||
          !qfn::ResolveUnder(target, directory, &to)) {
        trace.Log(entry + ": outside " + directory + ", skipped");
        continue;
      }
      if (!CopyWholeFile(from, to)) trace.Log("copy of " + from + " to " + to + " failed");
    }
  }
}

bool CAgentObject::MergeOverrideSettings(const std::string& target) const {
  svcbase::MethodTrace trace("CAgentObject::MergeOverrideSettings", target);
  svccomponents::TextFile descriptor;
  if (svccomponents::ReadTextFile(m_IniFilePath, &descriptor) != svccomponents::TextRead::kRead)
    return false;
  svccomponents::TextFile merged;
  merged.lineEnd = descriptor.lineEnd;
  std::map<std::string, std::string> overrides;
  bool inOverrides = false;
  for (const std::string& raw : descriptor.lines) {
    std::string line = TrimLine(raw);
    if (SameText(line, "[Override Local Settings]")) {
      inOverrides = true;
      continue;
    }
    if (inOverrides && !line.empty() && line[0] == '[') inOverrides = false;
    if (!inOverrides) {
      merged.lines.push_back(line);
      continue;
    }
    size_t equals = line.find('=');
    if (equals != std::string::npos) overrides[line.substr(0, equals)] = line.substr(equals + 1);
  }
  merged.lines.push_back("[Local Settings]");
  for (const auto& [name, value] : overrides) merged.lines.push_back(name + "=" + value);
  const std::string path =
      !target.empty() && target[0] == '/' ? target : DescriptorDirectory() + "/" + target;
  int error = svccomponents::WriteTextFile(path, merged);
  if (error != 0) trace.Log(path + " not written, error " + std::to_string(error));
  return error == 0;
}

bool CAgentObject::MirrorEHSPortToPortava(const std::string& port) const {
  svcbase::MethodTrace trace("CAgentObject::MirrorEHSPortToPortava", port);
  if (!IsPortText(port)) {
    trace.Log("the port is not 1 to 15 digits, not set");
    return false;
  }
  QREG_HKEY opened = nullptr;
  if (QREG_OpenKey(svccomponents::LocalMachine(), kPortalServerKey, QREG_KEY_ALL_ACCESS, &opened) !=
      QREG_SUCCESS) {
    trace.Log("the portal server's Environment key was not found");
    return false;
  }
  Key key(opened);
  int32_t error = QREG_SetValue(key.get(), "QPS_ECLIPSE_HELP_SERVER_PORT", QREG_SZ, port.c_str(),
                                static_cast<uint32_t>(port.size() + 1));
  trace.Log("QPS_ECLIPSE_HELP_SERVER_PORT=" + port + ", rc " + std::to_string(error));
  return true;
}

void CAgentObject::StoreWarehouseSettings(bool portalStringUsed, const std::string& dsw1) {
  svcbase::MethodTrace trace("CAgentObject::StoreWarehouseSettings");
  const std::string keyPath = WarehouseProxyKey(versionKey_);
  QREG_HKEY created = nullptr;
  int32_t error = QREG_CreateKey(svccomponents::LocalMachine(), keyPath.c_str(), &created);
  if (error != QREG_SUCCESS) {
    trace.Log("RegCreateKey failed for " + keyPath);
    ShowErrorBox("QMXCF8009E RegCreateKey failed for Warehouse Proxy Environment, rc: {0}",
                 std::to_string(error), true);
    return;
  }
  Key key(created);
  struct Row {
    const char* name;
    const std::string& text;
    const char* message;
    bool logged;  // the value itself may be logged
  };
  const std::string& dataSource =
      !m_sWarehouseDataSource.empty() ? m_sWarehouseDataSource : m_sPortalDataSource;
  const std::string& userId =
      !m_sWarehouseUserid.empty() ? m_sWarehouseUserid.str() : m_sPortalUserid.str();
  const std::string& password =
      !m_sWarehousePassword.empty() ? m_sWarehousePassword.str() : m_sPortalPassword.str();
  const Row rows[] = {
      {"ODBCDATABASETYPE", m_sWarehouseDatabaseType,
       "QMXCF8002E ODBCDATABASETYPE RegSetValueEx failed, rc: {0}", true},
      {"ODBCDATABASENAME", m_sWarehouseDatabaseName,
       "QMXCF8003E ODBCDATABASENAME RegSetValueEx failed, rc: {0}", true},
      {"ODBCDATASOURCE", dataSource, "QMXCF8004E ODBCDATASOURCE RegSetValueEx failed, rc: {0}",
       true},
      {"ODBCUSERID", userId, "QMXCF8005E ODBCUSERID RegSetValueEx failed, rc: {0}", false},
      {"ODBCPASSWORD", password, "QMXCF8006E ODBCPASSWORD RegSetValueEx failed, rc: {0}", false},
      {"ODBCADMINUID", m_sAdminUserid.str(),
       "QMXCF8007E ODBCADMINUID RegSetValueEx failed, rc: {0}", false},
      {"ODBCADMINPWD", m_sAdminPassword.str(),
       "QMXCF8008E ODBCADMINPWD RegSetValueEx failed, rc: {0}", false},
  };
  for (const Row& row : rows) {
    if (row.text.empty()) continue;
    if (row.text.size() > kWarehouseValueCap) {
      trace.Log(std::string(row.name) + " passes its buffer and is not stored");
      continue;
    }
    error = QREG_SetValue(key.get(), row.name, QREG_SZ, row.text.c_str(),
                          static_cast<uint32_t>(row.text.size() + 1));
    // The user id, the passwords and the administrator values are named, never shown.
    trace.Log(row.logged ? std::string(row.name) + "=" + row.text : std::string(row.name) + " set");
    if (error != QREG_SUCCESS) ShowErrorBox(row.message, std::to_string(error), true);
  }
  key.reset();
  if (m_bWarehouseDialogCancelled) return;
  if (portalStringUsed && m_bSyncPortalWarehouse) {
    SyncDSW1info(dsw1);
  } else if (!m_bPortalDataSourceDefined && m_bSyncPortalWarehouse && !svcbase::IsBatchMode()) {
    svcbase::ShowMessageBox("",
                            "QMXCF8021E Determine if the warehouse connection information must "
                            "also be\nreconfigured on the Sarvik Enterprise Portal Server machine.",
                            svcbase::BoxIcon::kWarning);
  }
}

}  // namespace svcagents
