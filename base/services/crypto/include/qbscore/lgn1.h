// Logon validation: is this user id and password valid? Either the local
// system's accounts (through the basic-services logon over PAM) or an LDAP
// directory (search for the user's entry, then bind as it), chosen by the
// setting QBS_LDAP_VALIDATE ("YES" for the directory).
//
// Directory settings: QBS_LDAP_USER_FILTER ("%v" is the user id),
// QBS_LDAP_BASE, QBS_LDAP_BIND_ID, QBS_LDAP_BIND_PASSWORD (plain or a cipher
// tag), QBS_LDAP_HOST_NAME, QBS_LDAP_PORT, QBS_LDAP_SSL_ENABLED,
// QBS_KEYRING_FILE, QBS_KEYRING_STASH, QBS_KEYRING_PASSWORD, QBS_KEYRING_LABEL
// (the last four fall back to the QTRBE_ ones), QBS_LDAP_QTR_ENABLED.
#pragma once

#include <cstdint>
#include <string>

extern "C" {

// Statuses of both roads.
enum : int32_t {
  LGN1_VALID = 0,
  LGN1_FAILED = 8,            // LDAP not in effect, configuration or directory failure
  LGN1_BAD_HANDLE = 12,
  LGN1_BAD_USER = 13,         // not found, ambiguous or unusable; illegal user
  LGN1_BAD_PASSWORD = 14,
  LGN1_PASSWORD_EXPIRED = 16,
  LGN1_DENIED = 20,
  LGN1_NO_USER_FILTER = 21,
  LGN1_SSL_FAILED = 22,
  LGN1_SSL_UNSUPPORTED = 23,
};

// Types of the directory configuration.
enum : int32_t {
  LDP1_TYPE_UNREAD = 0,
  LDP1_TYPE_NONE = 1,
  LDP1_TYPE_NO_FILTER = 2,
  LDP1_TYPE_SSL_FAILED = 3,
  LDP1_TYPE_SSL_UNSUPPORTED = 4,
  LDP1_TYPE_LDAP = 100,
};

}  // extern "C"

// The directory configuration as read from the settings.
struct LDP1_config_t {
  int32_t type = LDP1_TYPE_UNREAD;
  std::string user_filter;
  bool has_user_filter = false;
  std::string base;
  std::string bind_id;  // empty: anonymous
  std::string bind_password;
  std::string host;
  int32_t port = 389;
  bool ssl = false;
  std::string keyring_file;
  std::string keyring_stash;
  std::string keyring_password;
  std::string key_label;
  bool immediate = false;  // QBS_LDAP_QTR_ENABLED
};

extern "C" {

int32_t LGN1_ValidateLogonID(const char* user, const char* password, void* reserved1, void* reserved2);
int32_t LDP1_ValidateLogonID(const char* user, const char* password, void* reserved1, void* reserved2);
int32_t LDP1_ValidateLDAPID(const char* user, const char* password);
int32_t LDP1_ValidateLDAPType();
int32_t LDP1_ValidateLDAPTypeConfigInit(LDP1_config_t* config);
// The template with "%v" replaced by the value escaped for filters and "%a"
// by the attribute text: 0, or 4 when the result does not fit (cut and
// terminated).
int32_t LDP1_CreateFilter(char* output, uint32_t size, const char* filter_template, void* reserved1, void* reserved2,
                          const char* attribute, const char* value, void* reserved3);

}  // extern "C"
