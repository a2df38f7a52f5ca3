// Reading the directory configuration from the settings.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "ldp1_text.h"
#include "qbs_settings.h"
#include "qbs_trace.h"
#include "qbscore/cry.h"
#include "qbscore/lgn1.h"
#include "qfn/bss1.h"
#include "qfn/safety.h"

using qbs::kTraceFlow;

namespace {

namespace settings = qbs::settings;

// A QBS_ setting wins over its QTRBE_ fallback only when it is set and not empty.
std::string preferred(const qfn::TextSetting& first, const qfn::TextSetting& second) {
  const char* value = qfn::ReadSetting(first);
  if (value && *value) return value;
  value = qfn::ReadSetting(second);
  return value ? value : "";
}

// Deciphers a password given as a cipher tag; other values stay as they are.
void decipher_in_place(std::string* password) {
  if (password->empty() || (*password)[0] != '{') return;
  unsigned char* plain = nullptr;
  uint32_t length = 0;
  int32_t rc = CRY_Decrypt(password->data(), static_cast<uint32_t>(password->size()), &plain, &length);
  if (rc != 0) {
    QBS_TRACE(kTraceFlow, "Password not deciphered, rc = %d; used as given\n", rc);
    return;
  }
  std::string clear(reinterpret_cast<char*>(plain), length);
  std::memset(plain, 0, length);
  CRY_Free(plain);
  std::fill(password->begin(), password->end(), '\0');
  *password = std::move(clear);
}

}  // namespace

extern "C" int32_t LDP1_ValidateLDAPTypeConfigInit(LDP1_config_t* config) {
  if (config->type != LDP1_TYPE_UNREAD) {
    QBS_TRACE(kTraceFlow, "LDAP type is %d", config->type);
    return config->type;
  }
  *config = LDP1_config_t{};
  config->type = LDP1_TYPE_LDAP;
  if (std::string_view(qfn::ReadSetting(settings::kLdapValidate)) != "YES") {
    QBS_TRACE(kTraceFlow, "LDAP authentication is NONE\n");
    QBS_TRACE(kTraceFlow, "LDAP authentication not in effect\n");
    config->type = LDP1_TYPE_NONE;
    return config->type;
  }
  QBS_TRACE(kTraceFlow, "LDAP authentication is LDAP\n");
  if (const char* filter = qfn::ReadSetting(settings::kLdapUserFilter)) {
    config->user_filter = filter;
    config->has_user_filter = true;
    QBS_TRACE(kTraceFlow, "LDAP filter %s\n", filter);
  } else {
    QBS_TRACE(kTraceFlow, "QBS_LDAP_USER_FILTER is not defined\n");
    QBS_TRACE(kTraceFlow, "LDAP authentication requires user filter\n");
    config->type = LDP1_TYPE_NO_FILTER;
  }
  config->base = qfn::ReadSetting(settings::kLdapBase);
  QBS_TRACE(kTraceFlow, "LDAP base %s\n", config->base.c_str());
  if (const char* id = qfn::ReadSetting(settings::kLdapBindId)) {
    config->bind_id = id;
    QBS_TRACE(kTraceFlow, "LDAP bind user %s\n", id);
  } else {
    QBS_TRACE(kTraceFlow, "LDAP anonymous bind user\n");
  }
  if (const char* password = qfn::ReadSetting(settings::kLdapBindPassword)) {
    config->bind_password = password;
    decipher_in_place(&config->bind_password);
    QBS_TRACE(kTraceFlow, "LDAP bind password %s\n", qfn::MaskSecret(config->bind_password).c_str());
  } else {
    QBS_TRACE(kTraceFlow, "LDAP anonymous bind password\n");
  }
  char host[256] = "";
  BSS1_Info(BSS1_INFO_SYSID, host, sizeof host);
  const char* host_name = qfn::ReadSetting(settings::kLdapHostName);
  config->host = host_name ? host_name : host;
  QBS_TRACE(kTraceFlow, "LDAP host name %s\n", config->host.c_str());
  int64_t number = qfn::ReadSetting(settings::kLdapPort);
  if (number < 1 || number > 65535) {
    QBS_TRACE(kTraceFlow, "LDAP host port %s changed to %d\n", std::to_string(number).c_str(),
              static_cast<int>(settings::kLdapDefaultPort));
    number = settings::kLdapDefaultPort;
  }
  config->port = static_cast<int32_t>(number);
  QBS_TRACE(kTraceFlow, "LDAP host port %d\n", config->port);
  const std::string ssl = qfn::ReadSetting(settings::kLdapSslEnabled);
  config->ssl = ssl == "YES";
  if (ssl != "YES" && ssl != "NO")
    QBS_TRACE(kTraceFlow, "QBS_LDAP_SSL_ENABLED is %s. Valid values are YES, NO.\n", ssl.c_str());
  QBS_TRACE(kTraceFlow, config->ssl ? "LDAP SSL is enabled\n" : "LDAP SSL is not enabled\n");
  config->keyring_file = preferred(settings::kKeyringFile, settings::kTransportKeyringFile);
  QBS_TRACE(kTraceFlow, "LDAP keyring file %s\n", config->keyring_file.c_str());
  config->keyring_stash = preferred(settings::kKeyringStash, settings::kTransportKeyringStash);
  QBS_TRACE(kTraceFlow, "LDAP keyring stash %s\n", config->keyring_stash.c_str());
  config->key_label = preferred(settings::kKeyringLabel, settings::kTransportKeyLabel);
  QBS_TRACE(kTraceFlow, "LDAP keyring label %s\n", config->key_label.c_str());
  config->keyring_password = qfn::ReadSetting(settings::kKeyringPassword);
  decipher_in_place(&config->keyring_password);
  QBS_TRACE(kTraceFlow, "LDAP keyring password %s\n", qfn::MaskSecret(config->keyring_password).c_str());
  config->immediate = qfn::ReadSetting(settings::kLdapQtrEnabled) != nullptr;
  return config->type;
}
