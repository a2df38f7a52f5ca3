// The settings of the base services, one table for every area, read through
// qfn::ReadSetting. Keyword settings ("YES"/"NO" and the like) stay texts and are
// compared exactly where they are used, as they always were; the numbers are checked.
// base/services/README.md lists the same table.
#pragma once

#include <cstdint>

#include "qfn/settings.h"

namespace qbs::settings {

// ---- Logon and the directory (crypto/logon) ----
inline constexpr qfn::TextSetting kLdapValidate{
    "QBS_LDAP_VALIDATE", "NO", "exactly YES: logons are checked against the directory"};
inline constexpr qfn::TextSetting kLdapUserFilter{
    "QBS_LDAP_USER_FILTER", nullptr, "filter template that finds a user (%v: the user id)"};
inline constexpr qfn::TextSetting kLdapBase{"QBS_LDAP_BASE", "", "search base of the user lookup"};
inline constexpr qfn::TextSetting kLdapBindId{"QBS_LDAP_BIND_ID", nullptr,
                                              "user the search binds as; unset: anonymous"};
inline constexpr qfn::TextSetting kLdapBindPassword{
    "QBS_LDAP_BIND_PASSWORD", nullptr, "password of the bind user, plain or as a cipher tag"};
inline constexpr qfn::TextSetting kLdapHostName{"QBS_LDAP_HOST_NAME", nullptr,
                                                "directory host; unset: this host's name"};
// Numbers outside 1..65535 become 389 with their own trace line, as the logon code says.
inline constexpr int64_t kLdapDefaultPort = 389;
inline constexpr qfn::IntSetting kLdapPort{"QBS_LDAP_PORT", kLdapDefaultPort, INT32_MIN, INT32_MAX,
                                           "directory port; a number outside 1..65535 becomes 389"};
inline constexpr qfn::TextSetting kLdapSslEnabled{"QBS_LDAP_SSL_ENABLED", "NO",
                                                  "exactly YES: the directory is reached over SSL"};
// The keyring settings: the QBS_ name wins over the QTRBE_ one only when set and not empty.
inline constexpr qfn::TextSetting kKeyringFile{"QBS_KEYRING_FILE", nullptr, "keyring file"};
inline constexpr qfn::TextSetting kTransportKeyringFile{
    "QTRBE_KEYRING_FILE", nullptr, "keyring file, when QBS_KEYRING_FILE is empty"};
inline constexpr qfn::TextSetting kKeyringStash{"QBS_KEYRING_STASH", nullptr, "keyring stash file"};
inline constexpr qfn::TextSetting kTransportKeyringStash{
    "QTRBE_KEYRING_STASH", nullptr, "keyring stash file, when QBS_KEYRING_STASH is empty"};
inline constexpr qfn::TextSetting kKeyringLabel{"QBS_KEYRING_LABEL", nullptr, "label of the key"};
inline constexpr qfn::TextSetting kTransportKeyLabel{
    "QTRBE_KEY_LABEL", nullptr, "label of the key, when QBS_KEYRING_LABEL is empty"};
inline constexpr qfn::TextSetting kKeyringPassword{"QBS_KEYRING_PASSWORD", "",
                                                   "keyring password, plain or as a cipher tag"};
inline constexpr qfn::TextSetting kLdapQtrEnabled{
    "QBS_LDAP_QTR_ENABLED", nullptr, "set (any value): the directory is opened at once"};

// ---- Ciphers and keys (crypto) ----
// The product's built-in fixed key, used when QBS_CRY_FIXED_KEY is not set.
inline constexpr qfn::TextSetting kCryFixedKey{
    "QBS_CRY_FIXED_KEY", "5175656e64616c2d6669786564206b6579206d6174657269616c2d2d30303031",
    "the fixed key in 64 hexadecimal digits"};
inline constexpr qfn::TextSetting kKeyFileDirectory{"KEYFILE_DIR", nullptr,
                                                    "directory of the key files"};
inline constexpr qfn::TextSetting kCipherLibraryDirectory{"PXURTE_DIR", nullptr,
                                                          "directory of the cipher library"};

// ---- Messages, trace control and security exits (messages) ----
inline constexpr qfn::TextSetting kMessageMode{
    "MSG_MODE", "MSG2", "other than MSG2: messages also go to the operations log"};
inline constexpr qfn::TextSetting kUniversalMessages{
    "QBS_MSG2_UNIVERSAL", "NO", "exactly YES: messages are handed to the agent's deliverer"};
inline constexpr qfn::TextSetting kMessageEventLog{
    "QBS_MSG2_EVENTLOG", "", "words: SYSTEM (event log), FORMAT (time stamps), or an output file"};
inline constexpr qfn::TextSetting kEventSource{"QBS_EventSource", "Quendal",
                                               "event-log source name"};
inline constexpr qfn::TextSetting kTraceCommands{
    "QBS_TRC1", nullptr, "trace-control commands run at start, split by ';'"};
inline constexpr qfn::TextSetting kMessageBaseName{"QBS_QBSMSGBASE", "VORIROVI",
                                                   "message base of the security messages"};
inline constexpr qfn::TextSetting kSecurityExits{"QBS_SEC1", nullptr,
                                                 "security exits and their modes"};

// ---- Affinities (affinity) ----
inline constexpr qfn::TextSetting kAffinitySelfTest{
    "QBS_AFFINITY_TEST", "N", "starting with Y or y: self-tests run after loading"};

// ---- Message buffer, metrics and member libraries (core) ----
inline constexpr int64_t kMessageBufferCeiling = 1000000;  // keeps the index arrays' size sane
inline constexpr qfn::IntSetting kMessageBufferLimit{
    "QBS_MSG_BUFFER_LIMIT",
    256,
    INT32_MIN,
    kMessageBufferCeiling,
    "records the message buffer keeps; 0 or less disables it",
    qfn::OutOfRange::kClamp};
inline constexpr qfn::TextSetting kInstrumentation{
    "QLB_INSTRUMENTATION", "NO", "starting with Y or y: storage metrics are kept"};
inline constexpr qfn::TextSetting kInstrumentationAddresses{
    "QLB_INSTRUMENTATION_ADDRESS", "DISABLED", "exactly ENABLED: metrics keep block addresses too"};
inline constexpr qfn::TextSetting kMemberLibraryBase{
    "QBS_MEMBERLIB_BASE", nullptr,
    "directory relative member-library paths start from; unset: the current one"};
// A member library's own directory is the setting named after the library.
inline qfn::TextSetting MemberLibraryDirectory(const char* libraryName) {
  return {libraryName, nullptr, "directory searched first for the member library of this name"};
}

}  // namespace qbs::settings
