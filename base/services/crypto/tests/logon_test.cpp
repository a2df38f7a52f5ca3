// Logon validation without a directory server: filters and DNs built from
// templates, password masks, the configuration read from the settings, the
// statuses decided before any directory traffic and the local result mapping.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "qfn/safety.h"
#include "crypto_test_support.h"
#include "lgn1_local.h"
#include "ldp1_text.h"
#include "qbscore/cry.h"
#include "qbscore/lgn1.h"
#include "qtest/test_directory.h"
#include "qtest/trace_capture.h"

namespace {

using qtest::TraceCapture;
using qbs::logon::Escape;
using qbs::logon::fill_template;

const char* const kSettings[] = {
    "QBS_LDAP_VALIDATE",   "QBS_LDAP_USER_FILTER", "QBS_LDAP_BASE",       "QBS_LDAP_BIND_ID",
    "QBS_LDAP_BIND_PASSWORD", "QBS_LDAP_HOST_NAME", "QBS_LDAP_PORT",      "QBS_LDAP_SSL_ENABLED",
    "QBS_KEYRING_FILE",    "QTRBE_KEYRING_FILE",   "QBS_KEYRING_STASH",   "QTRBE_KEYRING_STASH",
    "QBS_KEYRING_PASSWORD", "QBS_KEYRING_LABEL",   "QTRBE_KEY_LABEL",     "QBS_LDAP_QTR_ENABLED",
};

void clear_settings() {
  for (const char* name : kSettings) unsetenv(name);
}

TEST(Ldp1Filter, UserIdIsEscapedForFilters) {
  struct Case {
    const char* text;
    const char* attribute;
    const char* value;
    const char* built;
  } cases[] = {
      {"(uid=%v)", nullptr, "jdoe", "(uid=jdoe)"},
      {"(uid=%v)", nullptr, "jdo*", "(uid=jdo\\2a)"},
      {"(&(uid=%v)(cn=%v))", nullptr, "a(b)\\c", "(&(uid=a\\28b\\29\\5cc)(cn=a\\28b\\29\\5cc))"},
      {"(%a=%v)", "mail", "x@y", "(mail=x@y)"},
      {"(uid=%v)", nullptr, "", "(uid=%v)"},
      {"(%a=%v)", "", "v", "(%a=v)"},
      {"100%", nullptr, "v", "100%"},
  };
  for (const Case& c : cases) {
    char out[128];
    EXPECT_EQ(LDP1_CreateFilter(out, sizeof out, c.text, nullptr, nullptr, c.attribute, c.value, nullptr), 0);
    EXPECT_STREQ(out, c.built) << c.text << " / " << c.value;
  }
}

TEST(Ldp1Filter, ResultThatDoesNotFitIsCutAndRefused) {
  std::string text = "(uid=%v)" + std::string(4090, 'x');
  std::vector<char> out(4096, '#');
  EXPECT_EQ(LDP1_CreateFilter(out.data(), 4096, text.c_str(), nullptr, nullptr, nullptr, "user", nullptr), 4);
  EXPECT_EQ(out[4095], '\0');
  EXPECT_EQ(std::string(out.data()).size(), 4095u);
  char small[6];
  EXPECT_EQ(LDP1_CreateFilter(small, sizeof small, "(uid=%v)", nullptr, nullptr, nullptr, "u", nullptr), 4);
  EXPECT_STREQ(small, "(uid=");
}

TEST(Ldp1Filter, DistinguishedNamesEscapeTheirOwnSpecials) {
  struct Case {
    const char* value;
    const char* built;
  } cases[] = {
      {"jdoe", "uid=jdoe,ou=people"},
      {"a,b+c", "uid=a\\,b\\+c,ou=people"},
      {"x;y<z>\"q\"", "uid=x\\;y\\<z\\>\\\"q\\\",ou=people"},
      {"#lead", "uid=\\#lead,ou=people"},
      {" both ", "uid=\\ both\\ ,ou=people"},
      {"back\\slash", "uid=back\\\\slash,ou=people"},
      {"x=y", "uid=x\\=y,ou=people"},
      {"star*", "uid=star*,ou=people"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(fill_template("uid=%v,ou=people", nullptr, c.value, Escape::kDistinguishedName), c.built) << c.value;
}

TEST(Ldp1Config, SettingsBecomeTheConfiguration) {
  struct Case {
    std::vector<std::pair<const char*, const char*>> settings;
    int32_t type;
    int32_t port;
    bool ssl;
    const char* keyring;
    const char* label;
  } cases[] = {
      {{}, LDP1_TYPE_NONE, 389, false, "", ""},
      {{{"QBS_LDAP_VALIDATE", "yes"}, {"QBS_LDAP_USER_FILTER", "(uid=%v)"}}, LDP1_TYPE_NONE, 389, false, "", ""},
      {{{"QBS_LDAP_VALIDATE", "YES"}}, LDP1_TYPE_NO_FILTER, 389, false, "", ""},
      {{{"QBS_LDAP_VALIDATE", "YES"}, {"QBS_LDAP_USER_FILTER", "(uid=%v)"}, {"QBS_LDAP_PORT", "0"}},
       LDP1_TYPE_LDAP, 389, false, "", ""},
      {{{"QBS_LDAP_VALIDATE", "YES"}, {"QBS_LDAP_USER_FILTER", "(uid=%v)"}, {"QBS_LDAP_PORT", "-5"}},
       LDP1_TYPE_LDAP, 389, false, "", ""},
      {{{"QBS_LDAP_VALIDATE", "YES"}, {"QBS_LDAP_USER_FILTER", "f"}, {"QBS_LDAP_PORT", "636"},
        {"QBS_LDAP_SSL_ENABLED", "YES"}, {"QTRBE_KEYRING_FILE", "/k/qtr.kdb"}, {"QBS_KEYRING_LABEL", "mine"},
        {"QTRBE_KEY_LABEL", "theirs"}},
       LDP1_TYPE_LDAP, 636, true, "/k/qtr.kdb", "mine"},
      {{{"QBS_LDAP_VALIDATE", "YES"}, {"QBS_LDAP_USER_FILTER", "f"}, {"QBS_LDAP_SSL_ENABLED", "yes"},
        {"QBS_KEYRING_FILE", ""}, {"QTRBE_KEYRING_FILE", "/k/fallback.kdb"}},
       LDP1_TYPE_LDAP, 389, false, "/k/fallback.kdb", ""},
  };
  for (const Case& c : cases) {
    clear_settings();
    for (const auto& [name, value] : c.settings) setenv(name, value, 1);
    LDP1_config_t config;
    EXPECT_EQ(LDP1_ValidateLDAPTypeConfigInit(&config), c.type);
    if (c.type == LDP1_TYPE_NONE) continue;
    EXPECT_EQ(config.port, c.port);
    EXPECT_EQ(config.ssl, c.ssl);
    EXPECT_EQ(config.keyring_file, c.keyring);
    EXPECT_EQ(config.key_label, c.label);
    EXPECT_EQ(LDP1_ValidateLDAPTypeConfigInit(&config), c.type) << "read once per configuration";
  }
}

TEST(Ldp1Config, TaggedPasswordsAreDecipheredAndNeverTraced) {
  clear_settings();
  setenv("KEYFILE_DIR", qtest::FreshDirectory("logon-keys").c_str(), 1);
  std::vector<unsigned char> key(32, 0x5A);
  ASSERT_EQ(CRY_SetKey("AES256", key.data(), 32), 0);
  const std::string clear = "Service-Secret-99";
  char* text = nullptr;
  uint32_t length = 0;
  ASSERT_EQ(CRY_Encrypt(reinterpret_cast<const unsigned char*>(clear.data()), static_cast<uint32_t>(clear.size()),
                        &text, &length, "AES256", "keyfile"),
            0);
  setenv("QBS_LDAP_VALIDATE", "YES", 1);
  setenv("QBS_LDAP_USER_FILTER", "(uid=%v)", 1);
  setenv("QBS_LDAP_BIND_PASSWORD", text, 1);
  setenv("QBS_KEYRING_PASSWORD", "plain-keyring-pw", 1);
  CRY_Free(text);
  TraceCapture trace;
  LDP1_config_t config;
  EXPECT_EQ(LDP1_ValidateLDAPTypeConfigInit(&config), LDP1_TYPE_LDAP);
  EXPECT_EQ(config.bind_password, clear);
  EXPECT_EQ(config.keyring_password, "plain-keyring-pw");
  // Both passwords show as the suite's one mask, which tells neither content nor length:
  // the two masks are the same though the passwords' lengths differ.
  EXPECT_TRUE(trace.Has("LDAP bind password " + qfn::MaskSecret(clear)));
  EXPECT_TRUE(trace.Has("LDAP keyring password " + qfn::MaskSecret(clear)));
  for (const std::string& line : trace.Lines()) {
    EXPECT_EQ(line.find(clear), std::string::npos) << line;
    EXPECT_EQ(line.find("plain-keyring-pw"), std::string::npos) << line;
    EXPECT_EQ(line.find(std::string(clear.size(), 'x')), std::string::npos) << line;
  }
}

TEST(Lgn1Status, LdapWithoutUserFilterRefusesEveryLogon) {
  clear_settings();
  setenv("QBS_LDAP_VALIDATE", "YES", 1);
  EXPECT_EQ(LGN1_ValidateLogonID("jdoe", "pw", nullptr, nullptr), LGN1_NO_USER_FILTER);
  EXPECT_EQ(LGN1_ValidateLogonID("jdoe", "pw", nullptr, nullptr), LGN1_NO_USER_FILTER);
}

TEST(Lgn1Status, FailedSslSetUpIsRetriedAndRefused) {
  clear_settings();
  setenv("QBS_LDAP_VALIDATE", "YES", 1);
  setenv("QBS_LDAP_USER_FILTER", "(uid=%v)", 1);
  setenv("QBS_LDAP_SSL_ENABLED", "YES", 1);
  setenv("QBS_KEYRING_FILE", "/no/such/keyring.kdb", 1);
  setenv("QBS_KEYRING_PASSWORD", "Keyring-Secret", 1);
  TraceCapture trace;
  EXPECT_EQ(LGN1_ValidateLogonID("jdoe", "pw", nullptr, nullptr), LGN1_SSL_FAILED);
  EXPECT_EQ(LGN1_ValidateLogonID("jdoe", "pw", nullptr, nullptr), LGN1_SSL_FAILED);
  EXPECT_EQ(trace.Count("LDAP SSL initialization ("), 2) << "the set-up is tried again";
  for (const std::string& line : trace.Lines()) EXPECT_EQ(line.find("Keyring-Secret"), std::string::npos) << line;
}

TEST(Lgn1Status, LdapNotInEffectGives8) {
  clear_settings();
  EXPECT_EQ(LDP1_ValidateLogonID("jdoe", "pw", nullptr, nullptr), LGN1_FAILED);
}

TEST(Lgn1Status, EmptyPasswordNeverReachesTheDirectory) {
  clear_settings();
  setenv("QBS_LDAP_VALIDATE", "YES", 1);
  setenv("QBS_LDAP_USER_FILTER", "(uid=%v)", 1);
  setenv("QBS_LDAP_HOST_NAME", "127.0.0.1", 1);
  setenv("QBS_LDAP_PORT", "1", 1);
  setenv("QBS_LDAP_QTR_ENABLED", "", 1);
  TraceCapture trace;
  EXPECT_EQ(LGN1_ValidateLogonID("jdoe", "", nullptr, nullptr), LGN1_BAD_PASSWORD);
  EXPECT_FALSE(trace.Has("calling ldap_open"));
  EXPECT_EQ(LGN1_ValidateLogonID("jdoe", nullptr, nullptr, nullptr), LGN1_FAILED);
  // With a password the immediate open is tried, and nothing listens there.
  EXPECT_EQ(LGN1_ValidateLogonID("jdoe", "pw", nullptr, nullptr), LGN1_FAILED);
  EXPECT_TRUE(trace.Has("calling ldap_open( 127.0.0.1, 1 )"));
}

TEST(Lgn1Local, LogonResultsMapToStatuses) {
  struct Case {
    int result;
    int32_t status;
    const char* trace;
  } cases[] = {
      {0, LGN1_VALID, "Local Registry Validation is successful for user acct"},
      {1, LGN1_DENIED, "No memory. Account = acct, error code = 1"},
      {2, LGN1_DENIED, "Access denied. Account = acct"},
      {3, LGN1_PASSWORD_EXPIRED, "Password Expired. Account = acct"},
      {5, LGN1_BAD_HANDLE, "Invalid login handle. Account = acct"},
      {7, LGN1_BAD_PASSWORD, "Credential type invalid. Account = acct"},
      {10, LGN1_BAD_USER, "Illegal user. Account = acct"},
      {11, LGN1_BAD_PASSWORD, "Invalid password. Account = acct"},
      {12, LGN1_BAD_PASSWORD, "New password invalid. Account = acct"},
      {99, LGN1_DENIED, "Logon Validation failed. Account = acct, error code = 99"},
      {-1, LGN1_DENIED, "Logon Validation failed. Account = acct, error code = -1"},
  };
  for (const Case& c : cases) {
    TraceCapture trace;
    EXPECT_EQ(qbs::logon::local_status(c.result, "acct"), c.status) << c.result;
    EXPECT_TRUE(trace.Has(c.trace)) << c.result;
  }
}

}  // namespace
