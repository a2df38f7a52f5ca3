// Reading the directory configuration from the settings.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "qfn/safety.h"
#include "ldp1_text.h"
#include "qbs_settings.h"
#include "qbs_trace.h"
#include "qbscore/cry.h"
#include "qbscore/lgn1.h"
#include "qfn/bss1.h"

using qbs::kTraceFlow;

namespace {

// A QBS_ setting wins over its QTRBE_ fallback only when it is set and not empty.
std::string preferred(const char* first, const char* second) {
  std::optional<std::string> value = qbs::setting_if_set(first);
  if (value && !value->empty()) return *value;
  return qbs::setting_if_set(second).value_or("");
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
  if (qbs::setting("QBS_LDAP_VALIDATE", "NO") != "YES") {
    QBS_TRACE(kTraceFlow, "LDAP authentication is NONE\n");
    QBS_TRACE(kTraceFlow, "LDAP authentication not in effect\n");
    config->type = LDP1_TYPE_NONE;
    return config->type;
  }
  QBS_TRACE(kTraceFlow, "LDAP authentication is LDAP\n");
  if (std::optional<std::string> filter = qbs::setting_if_set("QBS_LDAP_USER_FILTER")) {
    config->user_filter = *filter;
    config->has_user_filter = true;
    QBS_TRACE(kTraceFlow, "LDAP filter %s\n", filter->c_str());
  } else {
    QBS_TRACE(kTraceFlow, "QBS_LDAP_USER_FILTER is not defined\n");
    QBS_TRACE(kTraceFlow, "LDAP authentication requires user filter\n");
    config->type = LDP1_TYPE_NO_FILTER;
  }
  config->base = qbs::setting("QBS_LDAP_BASE", "");
  QBS_TRACE(kTraceFlow, "LDAP base %s\n", config->base.c_str());
  if (std::optional<std::string> id = qbs::setting_if_set("QBS_LDAP_BIND_ID")) {
    config->bind_id = *id;
    QBS_TRACE(kTraceFlow, "LDAP bind user %s\n", id->c_str());
  } else {
    QBS_TRACE(kTraceFlow, "LDAP anonymous bind user\n");
  }
  if (std::optional<std::string> password = qbs::setting_if_set("QBS_LDAP_BIND_PASSWORD")) {
    config->bind_password = *password;
    decipher_in_place(&config->bind_password);
    QBS_TRACE(kTraceFlow, "LDAP bind password %s\n", qfn::MaskSecret(config->bind_password).c_str());
  } else {
    QBS_TRACE(kTraceFlow, "LDAP anonymous bind password\n");
  }
  char host[256] = "";
  BSS1_Info(BSS1_INFO_SYSID, host, sizeof host);
  config->host = qbs::setting("QBS_LDAP_HOST_NAME", host);
  QBS_TRACE(kTraceFlow, "LDAP host name %s\n", config->host.c_str());
  const std::string port = qbs::setting("QBS_LDAP_PORT", "389");
  long number = std::strtol(port.c_str(), nullptr, 10);
  if (number < 1 || number > 65535) {
    number = 389;
    QBS_TRACE(kTraceFlow, "LDAP host port %s changed to %d\n", port.c_str(), 389);
  }
  config->port = static_cast<int32_t>(number);
  QBS_TRACE(kTraceFlow, "LDAP host port %d\n", config->port);
  const std::string ssl = qbs::setting("QBS_LDAP_SSL_ENABLED", "NO");
  config->ssl = ssl == "YES";
  if (ssl != "YES" && ssl != "NO")
    QBS_TRACE(kTraceFlow, "QBS_LDAP_SSL_ENABLED is %s. Valid values are YES, NO.\n", ssl.c_str());
  QBS_TRACE(kTraceFlow, config->ssl ? "LDAP SSL is enabled\n" : "LDAP SSL is not enabled\n");
  config->keyring_file = preferred("QBS_KEYRING_FILE", "QTRBE_KEYRING_FILE");
  QBS_TRACE(kTraceFlow, "LDAP keyring file %s\n", config->keyring_file.c_str());
  config->keyring_stash = preferred("QBS_KEYRING_STASH", "QTRBE_KEYRING_STASH");
  QBS_TRACE(kTraceFlow, "LDAP keyring stash %s\n", config->keyring_stash.c_str());
  config->key_label = preferred("QBS_KEYRING_LABEL", "QTRBE_KEY_LABEL");
  QBS_TRACE(kTraceFlow, "LDAP keyring label %s\n", config->key_label.c_str());
  config->keyring_password = qbs::setting("QBS_KEYRING_PASSWORD", "");
  decipher_in_place(&config->keyring_password);
  QBS_TRACE(kTraceFlow, "LDAP keyring password %s\n", qfn::MaskSecret(config->keyring_password).c_str());
  config->immediate = qbs::setting_if_set("QBS_LDAP_QTR_ENABLED").has_value();
  return config->type;
}
