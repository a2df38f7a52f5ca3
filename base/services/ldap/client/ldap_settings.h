// The LDAP client's settings, one table, read through the typed reader from the client's
// own environment (ldap_getenv: the private overlay ldap_putenv fills, then the process
// environment). The debug settings are in debug.cpp.
#pragma once

#include <cstdint>

#include "client/debug.h"
#include "qfn/settings.h"

namespace qbscore::settings {

// The null default lets an unset variable be told from one that is set, so each way of opening a
// handle can keep its own default version.
inline constexpr qfn::TextSetting kLdapVersion{
    "LDAP_VERSION", nullptr,
    "protocol version of new handles: \"2\" makes ldap_init's handles version 2, \"3\" makes "
    "ldap_open's version 3 (each keeps its own default otherwise)"};
// The default is 16 * 1024 * 1024 = 16,777,216 bytes. The accepted range runs from 1 to
// 4,294,967,279, and that upper end does not fit in a signed 32-bit int.
inline constexpr qfn::IntSetting kMaxIncoming{"LDAP_MAX_INCOMING", 16 * 1024 * 1024, 1, 0xFFFFFFEF,
                                              "bytes one message from a server may hold"};
inline constexpr qfn::TextSetting kUseUnicode{
    "LDAP_USE_UNICODE", nullptr,
    "starting with y or Y: translate through Unicode between the local and the server's code sets"};
inline constexpr qfn::TextSetting kBackslash{
    "LDAP_BACKSLASH", nullptr,
    "exactly YES or yes: a backslash in translated text is a path separator, kept as it is"};
inline constexpr qfn::TextSetting kCodepage{
    "LDAP_CODEPAGE", nullptr, "the local code page (at most 32 characters; else the locale's)"};
inline constexpr qfn::TextSetting kCodesetName{
    "NLX_CODESET", nullptr, "the process code set of the translation tables (unset: \"OS\")"};
inline constexpr qfn::TextSetting kCodesetDirectory{"NLXDIR", nullptr,
                                                    "directory of the code-set tables and aliases"};
inline constexpr qfn::TextSetting kMessagePath{"NLSPATH", nullptr,
                                               "where message catalogues are looked for"};
inline constexpr qfn::TextSetting kBinaryDirectory{
    "BINDIR", nullptr, "program directory; its ..\\generic\\codeset holds more code-set tables"};
inline constexpr qfn::TextSetting kConfigurationDirectory{
    "HELMORALDAP_CONF", nullptr, "directory of the client's configuration file"};
inline constexpr qfn::TextSetting kAlternateHome{
    "HELMORALDAP_ALTHOME", nullptr, "the client's home directory, in place of the registry's"};
inline constexpr qfn::TextSetting kInstallDirectory{
    "QUENDAL_HOME", nullptr, "install directory: its ldap home and the server information cache"};
// This is a text setting and not a flag: being set is what counts, so "0" or "no" turns it on as
// well.
inline constexpr qfn::TextSetting kKeysOnPkcs11{
    "HELMORA_LDAP_USE_KEYS_ON_PKCS11", nullptr,
    "set (to any text): the TLS keys are on a PKCS #11 token"};
inline constexpr qfn::TextSetting kPkcs11TokenLabel{"HELMORA_LDAP_PKCS11_TOKEN_LABEL", nullptr,
                                                    "label of that token"};

}  // namespace qbscore::settings

namespace qbscore {

// The type of the setting alone picks the overload, so changing an entry's type in the table
// changes what its readers get back. Nothing is cached here: each call looks the name up again, so
// a value put in the overlay later is seen by the next read.
inline const char* ReadLdapSetting(const qfn::TextSetting& setting) {
  return qfn::ReadSetting(setting, ldap_getenv(setting.name));
}
// The result is 64 bits wide because the upper limit of kMaxIncoming exceeds a signed 32-bit int;
// a caller that narrows it must allow for that.
inline int64_t ReadLdapSetting(const qfn::IntSetting& setting) {
  return qfn::ReadSetting(setting, ldap_getenv(setting.name));
}
inline bool ReadLdapSetting(const qfn::FlagSetting& setting) {
  return qfn::ReadSetting(setting, ldap_getenv(setting.name));
}

}  // namespace qbscore
