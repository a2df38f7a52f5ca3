// The warehouse data-source settings of the agent component object: the warehouse proxy's
// values and the portal server's enciphered connection string DSW1.
#include <memory>
#include <string>

#include "cipher_library.h"
#include "qfn/profile.h"
#include "qfn/safety.h"
#include "qreg/registry.h"
#include "svcagents/agent_object.h"
#include "svcbase/log.h"
#include "svcbase/method_trace.h"
#include "svcbase/string_tokenizer.h"
#include "svccomponents/component_registry.h"
#include "svccomponents/text_file.h"

namespace svcagents {
namespace {

// The registry value buffer of the getters (bytes with the terminator), and the one of DSW1,
// the install root and the ini path (characters with it).
constexpr size_t kValueBuffer = 1024;
constexpr size_t kPathBuffer = 260;
constexpr char kInstallOptionsKey[] = "SOFTWARE\\Quendal\\Ostravan";

struct KeyCloser {
  void operator()(QREG_Key* key) const { QREG_CloseKey(key); }
};
using Key = std::unique_ptr<QREG_Key, KeyCloser>;

Key OpenKey(const std::string& path, uint32_t access, int32_t* error) {
  QREG_HKEY key = nullptr;
  *error = QREG_OpenKey(svccomponents::LocalMachine(), path.c_str(), access, &key);
  return *error == QREG_SUCCESS ? Key(key) : nullptr;
}

// A text value that fits cap with its terminator; false (and logged) otherwise.
bool ReadCapped(const std::string& key, const char* name, size_t cap, std::string* value) {
  std::string found;
  if (!svccomponents::ReadRegistryText(svccomponents::LocalMachine(), key, name, &found))
    return false;
  if (found.size() >= cap) {
    svcbase::LogWrite(std::string(name) + " passes its buffer and is not used\n");
    WipeText(&found);
    return false;
  }
  *value = std::move(found);
  return true;
}

int32_t SetText(QREG_Key* key, const char* name, const std::string& text, bool terminated) {
  return QREG_SetValue(key, name, QREG_SZ, text.c_str(),
                       static_cast<uint32_t>(text.size() + (terminated ? 1 : 0)));
}

// The next connection field: with "prefix" removed (true, parsing goes on), the whole
// token when it lacks the prefix (false), empty when no token is left (false).
bool TakeField(svcbase::CStringTokenizer* tokens, const char* prefix, std::string* out) {
  // The fields may be deciphered secrets: they are trimmed in place, and every storage
  // given up is wiped first.
  std::string token;
  // Tokens of blanks only are as empty as no token between two ";".
  do {
    WipeText(&token);
    token = tokens->NextToken();
    size_t first = token.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) {
      WipeText(&token);
    } else {
      token.erase(token.find_last_not_of(" \t\r\n") + 1);
      token.erase(0, first);
    }
  } while (token.empty() && !tokens->GetRemainder().empty());
  WipeText(out);
  if (token.empty()) return false;
  const std::string key(prefix);
  bool prefixed = token.compare(0, key.size(), key) == 0;
  if (prefixed) token.erase(0, key.size());
  *out = std::move(token);
  return prefixed;
}

}  // namespace

std::string WarehouseProxyKey(const std::string& versionKey) {
  return "SOFTWARE\\Quendal\\QYS\\Ver" + (versionKey.size() > 3 ? versionKey.substr(3) : "") +
         "\\Primary\\Environment";
}

std::string CAgentObject::ReadWarehouseValue(const char* method, const char* name,
                                             const std::string& productCode, bool bothKeys) const {
  svcbase::MethodTrace trace(method);
  std::string first = WarehouseProxyKey(versionKey_);
  std::string second = kPortalServerKey;
  if (bothKeys && productCode == "QPS") std::swap(first, second);
  trace.Log("reading " + std::string(name) + " from " + first);
  std::string value;
  if (ReadCapped(first, name, kValueBuffer, &value) && !value.empty()) return value;
  if (!bothKeys) return std::string();
  trace.Log("falling back to " + second);
  if (!ReadCapped(second, name, kValueBuffer, &value)) value.clear();
  return value;
}

namespace {

// The deciphered copy of an enciphered member; empty when it does not decipher.
std::string Deciphered(const CAgentObject& object, const std::string& cipher) {
  std::string plain = cipher;
  if (plain.empty() || object.DecryptPassword(plain)) return plain;
  WipeText(&plain);
  return plain;
}

}  // namespace

std::string CAgentObject::GetQYSdataSourceName(const std::string& productCode) {
  if (m_sWarehouseDataSource.empty())
    m_sWarehouseDataSource = ReadWarehouseValue("CAgentObject::GetQYSdataSourceName",
                                                "ODBCDATASOURCE", productCode, true);
  return m_sWarehouseDataSource;
}

std::string CAgentObject::GetQYSdatabaseName(const std::string& productCode) {
  if (m_sWarehouseDatabaseName.empty())
    m_sWarehouseDatabaseName = ReadWarehouseValue("CAgentObject::GetQYSdatabaseName",
                                                  "ODBCDATABASENAME", productCode, true);
  return m_sWarehouseDatabaseName;
}

std::string CAgentObject::GetQYSdatabaseType(const std::string& productCode) {
  if (m_sWarehouseDatabaseType.empty())
    m_sWarehouseDatabaseType = ReadWarehouseValue("CAgentObject::GetQYSdatabaseType",
                                                  "ODBCDATABASETYPE", productCode, true);
  return m_sWarehouseDatabaseType;
}

std::string CAgentObject::GetDBuserid(const std::string& productCode) {
  if (m_sAdminUserid.empty())
    m_sAdminUserid =
        ReadWarehouseValue("CAgentObject::GetDBuserid", "ODBCADMINUID", productCode, true);
  return Deciphered(*this, m_sAdminUserid.str());
}

std::string CAgentObject::GetDBpassword(const std::string& productCode) {
  if (m_sAdminPassword.empty())
    m_sAdminPassword =
        ReadWarehouseValue("CAgentObject::GetDBpassword", "ODBCADMINPWD", productCode, true);
  return Deciphered(*this, m_sAdminPassword.str());
}

std::string CAgentObject::GetQYSuserid() {
  if (m_sWarehouseUserid.empty())
    m_sWarehouseUserid = ReadWarehouseValue("CAgentObject::GetQYSuserid", "ODBCUSERID", "", false);
  return Deciphered(*this, m_sWarehouseUserid.str());
}

std::string CAgentObject::GetQYSpassword() {
  if (m_sWarehousePassword.empty())
    m_sWarehousePassword =
        ReadWarehouseValue("CAgentObject::GetQYSpassword", "ODBCPASSWORD", "", false);
  return Deciphered(*this, m_sWarehousePassword.str());
}

std::string CAgentObject::GetWarehouseUserid() const {
  return Deciphered(*this, m_sPortalUserid.str());
}

std::string CAgentObject::GetWarehousePassword() const {
  return Deciphered(*this, m_sPortalPassword.str());
}

bool CAgentObject::SetWarehouseDSN(const std::string& text) {
  m_sWarehouseDataSource = text;
  return true;
}

bool CAgentObject::SetWarehouseDatabaseName(const std::string& text) {
  m_sWarehouseDatabaseName = text;
  return true;
}

bool CAgentObject::SetWarehouseDatabaseType(const std::string& text) {
  m_sWarehouseDatabaseType = text;
  return true;
}

bool CAgentObject::SetEnciphered(const char* method, WipedText* member, const std::string& text) {
  svcbase::MethodTrace trace(method);
  member->Clear();
  std::string cipher = text;
  bool made = !cipher.empty() && EncryptPassword(cipher);
  if (made) *member = std::move(cipher);
  WipeText(&cipher);
  trace.SetExitText(made ? "true" : "false");
  return made;
}

bool CAgentObject::SetWarehouseUserid(const std::string& text) {
  return SetEnciphered("CAgentObject::SetWarehouseUserid", &m_sWarehouseUserid, text);
}

bool CAgentObject::SetWarehousePassword(const std::string& text) {
  return SetEnciphered("CAgentObject::SetWarehousePassword", &m_sWarehousePassword, text);
}

bool CAgentObject::SetWarehouseAdminUserid(const std::string& text) {
  return SetEnciphered("CAgentObject::SetWarehouseAdminUserid", &m_sAdminUserid, text);
}

bool CAgentObject::SetWarehouseAdminPassword(const std::string& text) {
  return SetEnciphered("CAgentObject::SetWarehouseAdminPassword", &m_sAdminPassword, text);
}

int CAgentObject::CheckCindraxRegistry(std::string* dsw1) {
  svcbase::MethodTrace trace("CAgentObject::CheckCindraxRegistry");
  trace.Log(std::string("opening ") + kPortalServerKey);
  int32_t error = 0;
  if (!OpenKey(kPortalServerKey, QREG_KEY_READ, &error)) {
    m_bPortalDataSourceDefined = false;
    trace.SetExitText("-1");
    return -1;
  }
  std::string value;
  if (!ReadCapped(kPortalServerKey, "DSW1", kPathBuffer, &value)) value.clear();
  *dsw1 = value;
  if (!value.empty() && value[0] == '{') {
    m_bPortalDataSourceDefined = true;
    trace.SetExitText("0");
    return 0;
  }
  trace.SetExitText("-2");
  return -2;
}

bool CAgentObject::ParseConnectString(const std::string& connection, std::string* dataSource,
                                      std::string* userId, std::string* password) const {
  svcbase::MethodTrace trace("CAgentObject::ParseConnectString");
  trace.SetExitText("false");
  CipherLibrary library(cipherDirectory_);
  if (!library.loaded()) return false;
  std::string plain;
  if (!connection.empty() && connection[0] == '{') {
    int32_t status = library.Decrypt(connection, &plain);
    if (status != 0) {
      WipeText(&plain);
      ShowErrorBox("QMXCF8018E DSW1 registry key decryption failed, rc: {0}",
                   std::to_string(status));
      return false;
    }
  } else {
    plain = connection;
  }
  // The tokenizer takes the deciphered text over and wipes it when it goes.
  svcbase::CStringTokenizer tokens(std::move(plain), ";", true);
  WipeText(&plain);
  if (TakeField(&tokens, "DSN=", dataSource) && TakeField(&tokens, "UID=", userId))
    TakeField(&tokens, "PWD=", password);
  trace.SetExitText("true");
  return true;
}

bool CAgentObject::UpdateDSW1info(std::string dataSource, std::string userId, std::string password,
                                  std::string databaseType, std::string databaseName,
                                  std::string adminUserId, std::string adminPassword) {
  svcbase::MethodTrace trace("CAgentObject::UpdateDSW1info");
  trace.SetExitText("false");
  WipeAtExit wipe({&userId, &password, &adminUserId, &adminPassword});
  if (dataSource.empty() || userId.empty() || password.empty()) return false;
  // A ";" would read back as the start of another field of the connection string.
  for (const auto& [name, text] :
       {std::pair<const char*, const std::string*>{"data source", &dataSource},
        {"user id", &userId},
        {"password", &password}}) {
    if (text->find(';') != std::string::npos) {
      trace.Log(std::string("the ") + name + " holds \";\": not written");
      return false;
    }
  }
  std::string connection = "DSN=" + dataSource + ";UID=" + userId + ";PWD=" + password;
  WipeAtExit wipeConnection({&connection});
  // The cipher library refuses a text, or a tag, over its 1,023 characters.
  if (!EncryptPassword(connection)) return false;
  trace.Log(std::string("opening ") + svccomponents::kSystemEnvironmentKey);
  int32_t error = 0;
  if (!OpenKey(svccomponents::kSystemEnvironmentKey, QREG_KEY_READ, &error)) {
    ShowErrorBox("QMXCF8016E RegOpenKey failed for Session Manager\\Environment, rc: {0}",
                 std::to_string(error));
    return false;
  }
  std::string home;
  if (!svccomponents::ReadRegistryText(svccomponents::LocalMachine(),
                                       svccomponents::kSystemEnvironmentKey, "QUENDAL_HOME",
                                       &home) ||
      home.empty()) {
    trace.Log("QUENDAL_HOME is not set: nothing written");
    trace.SetExitText("true");
    return true;
  }
  std::string ini = home + "/Cindrax/QPSRZD.INI";
  if (home.size() >= kPathBuffer || ini.size() >= kPathBuffer) {
    trace.Log("QUENDAL_HOME or the path of QPSRZD.INI passes its buffer: nothing written");
    return false;
  }
  trace.Log(std::string("opening ") + kPortalServerKey);
  Key key = OpenKey(kPortalServerKey, QREG_KEY_ALL_ACCESS, &error);
  if (!key) {
    ShowErrorBox("QMXCF8015E Cindrax RegOpenKey failed, rc: {0}", std::to_string(error));
    return false;
  }
  trace.Log("setting DSW1");
  error = SetText(key.get(), "DSW1", connection, false);
  if (error != QREG_SUCCESS) {
    ShowErrorBox("QMXCF8014E DSW1 RegSetValueEx failed, rc: {0}", std::to_string(error), true);
    return false;
  }
  // The ini file is made owner-only first; the profile writer then keeps its mode.
  svccomponents::TextFile file;
  svccomponents::TextRead read = svccomponents::ReadTextFile(ini, &file);
  int written = -1;
  if (read == svccomponents::TextRead::kRead || read == svccomponents::TextRead::kMissing) {
    file.mode = 0600;
    written = svccomponents::WriteTextFile(ini, file);
    if (written == 0) written = qfn::WriteProfileString(ini, "Local Settings", "DSW1", connection);
  }
  if (written != 0) trace.Log("DSW1 of QPSRZD.INI cannot be written: " + std::to_string(written));
  if (!databaseType.empty()) {
    trace.Log("setting ODBCDATABASETYPE=" + databaseType);
    if (SetText(key.get(), "ODBCDATABASETYPE", databaseType, true) != QREG_SUCCESS) {
      ShowErrorBox("QMXCF8010E ODBCDATABASETYPE RegSetValueEx failed", "", true);
    }
  }
  if (!databaseName.empty()) {
    trace.Log("setting ODBCDATABASENAME=" + databaseName);
    if (SetText(key.get(), "ODBCDATABASENAME", databaseName, true) != QREG_SUCCESS) {
      ShowErrorBox("ODBCDATABASENAME RegSetValueEx failed", "", true);
    }
  }
  struct Admin {
    std::string* text;
    WipedText* member;
    const char* name;
    const char* message;
  };
  for (const Admin& admin : {Admin{&adminUserId, &m_sAdminUserid, "ODBCADMINUID",
                                   "QMXCF8012E ODBCADMINUID RegSetValueEx failed"},
                             Admin{&adminPassword, &m_sAdminPassword, "ODBCADMINPWD",
                                   "QMXCF8013E ODBCADMINPWD RegSetValueEx failed"}}) {
    if (admin.text->empty() || !EncryptPassword(*admin.text)) continue;
    *admin.member = *admin.text;
    trace.Log(std::string("setting ") + admin.name);
    if (SetText(key.get(), admin.name, *admin.text, true) != QREG_SUCCESS) {
      ShowErrorBox(admin.message, "", true);
    }
  }
  trace.SetExitText("true");
  return true;
}

bool CAgentObject::SyncDSW1info(const std::string& dsw1) {
  svcbase::MethodTrace trace("CAgentObject::SyncDSW1info");
  trace.SetExitText("true");
  std::string dataSource, userId, password;
  WipeAtExit wipe({&userId, &password});
  if (!ParseConnectString(dsw1, &dataSource, &userId, &password)) return true;
  bool changed = false;
  if (!m_sWarehouseDataSource.empty() && m_sWarehouseDataSource != dataSource) {
    dataSource = m_sWarehouseDataSource;
    changed = true;
  }
  for (auto [getter, parsed] : {std::pair{&CAgentObject::GetQYSuserid, &userId},
                                std::pair{&CAgentObject::GetQYSpassword, &password}}) {
    std::string current = (this->*getter)();
    if (!current.empty() && current != *parsed) {
      WipeText(parsed);
      *parsed = current;
      changed = true;
    }
    WipeText(&current);
  }
  if (changed) {
    trace.Log("the warehouse proxy's values differ from DSW1: rewriting it");
    UpdateDSW1info(dataSource, userId, password, "", "", "", "");
  }
  return true;
}

bool IsWarehouseDatabaseCreationEnabled() {
  std::string value;
  if (!ReadCapped(kInstallOptionsKey, "Quarbase_WHDatabase_Creation", 16, &value)) return true;
  return value != "N";
}

}  // namespace svcagents
