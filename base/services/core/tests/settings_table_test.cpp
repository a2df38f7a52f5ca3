// The base services' settings as their users see them: numbers are checked (bad text is
// refused with a trace naming the setting and the default holds), texts set but empty and
// "="-joined name chains mean what they meant before the settings had a table.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "qbscore/lgn1.h"
#include "qbscore/memberlib.h"
#include "qbscore/msgbuffer.h"
#include "qtest/trace_capture.h"

namespace {

namespace fs = std::filesystem;
using qtest::TraceCapture;

const char* const kLogonSettings[] = {
    "QBS_LDAP_VALIDATE",      "QBS_LDAP_USER_FILTER", "QBS_LDAP_BASE",     "QBS_LDAP_BIND_ID",
    "QBS_LDAP_BIND_PASSWORD", "QBS_LDAP_HOST_NAME",   "QBS_LDAP_PORT",     "QBS_LDAP_SSL_ENABLED",
    "QBS_KEYRING_FILE",       "QTRBE_KEYRING_FILE",   "QBS_KEYRING_STASH", "QTRBE_KEYRING_STASH",
    "QBS_KEYRING_PASSWORD",   "QBS_KEYRING_LABEL",    "QTRBE_KEY_LABEL",   "QBS_LDAP_QTR_ENABLED",
};

// The directory configuration read with LDAP validation on and the given settings.
LDP1_config_t ReadLogonConfig(const std::vector<std::pair<const char*, const char*>>& settings) {
  for (const char* name : kLogonSettings) unsetenv(name);
  setenv("QBS_LDAP_VALIDATE", "YES", 1);
  setenv("QBS_LDAP_USER_FILTER", "(uid=%v)", 1);
  for (const auto& [name, value] : settings) setenv(name, value, 1);
  LDP1_config_t config;
  LDP1_ValidateLDAPTypeConfigInit(&config);
  return config;
}

TEST(QbsSettings, LdapPortIsCheckedAndBadTextRefusedWithATrace) {
  struct Case {
    const char* text;  // null: unset
    int32_t port;
    const char* trace;  // a line expected in the trace, or null for none of the two below
  } cases[] = {
      {nullptr, 389, nullptr},
      {"636", 636, nullptr},
      {" 636 ", 636, nullptr},
      {"0", 389, "LDAP host port 0 changed to 389"},
      {"-5", 389, "LDAP host port -5 changed to 389"},
      {"65536", 389, "LDAP host port 65536 changed to 389"},
      // Text that is no number: once read as its leading digits or as 0, now refused.
      {"", 389, "setting QBS_LDAP_PORT= refused"},
      {"636x", 389, "setting QBS_LDAP_PORT=636x refused"},
      {"ldaps", 389, "setting QBS_LDAP_PORT=ldaps refused"},
  };
  for (const Case& c : cases) {
    TraceCapture trace;
    LDP1_config_t config =
        c.text ? ReadLogonConfig({{"QBS_LDAP_PORT", c.text}}) : ReadLogonConfig({});
    const char* label = c.text ? c.text : "(unset)";
    EXPECT_EQ(config.port, c.port) << label;
    if (c.trace) {
      EXPECT_TRUE(trace.Has(c.trace)) << label;
    } else {
      EXPECT_FALSE(trace.Has("changed to")) << label;
      EXPECT_FALSE(trace.Has("refused")) << label;
    }
  }
}

TEST(QbsSettings, TextsSetButEmptyKeepTheirMeaning) {
  using Field = std::function<std::string(const LDP1_config_t&)>;
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, const char*>> settings;
    Field field;
    std::string expected;
  } cases[] = {
      // Set but empty is set: an empty filter, an empty bind user, an empty host.
      {"empty filter",
       {{"QBS_LDAP_USER_FILTER", ""}},
       [](const LDP1_config_t& c) {
         return std::to_string(c.has_user_filter) + "<" + c.user_filter + ">";
       },
       "1<>"},
      {"empty bind id",
       {{"QBS_LDAP_BIND_ID", ""}},
       [](const LDP1_config_t& c) { return "<" + c.bind_id + ">"; },
       "<>"},
      {"empty host",
       {{"QBS_LDAP_HOST_NAME", ""}},
       [](const LDP1_config_t& c) { return "<" + c.host + ">"; },
       "<>"},
      {"empty immediate",
       {{"QBS_LDAP_QTR_ENABLED", ""}},
       [](const LDP1_config_t& c) { return std::to_string(c.immediate); },
       "1"},
      {"immediate unset",
       {},
       [](const LDP1_config_t& c) { return std::to_string(c.immediate); },
       "0"},
      // Keyword settings compare exactly, as before: "yes" and "" are not YES.
      {"empty ssl",
       {{"QBS_LDAP_SSL_ENABLED", ""}},
       [](const LDP1_config_t& c) { return std::to_string(c.ssl); },
       "0"},
      {"lower-case ssl",
       {{"QBS_LDAP_SSL_ENABLED", "yes"}},
       [](const LDP1_config_t& c) { return std::to_string(c.ssl); },
       "0"},
      // An empty QBS_ keyring name gives way to the transport's.
      {"empty label",
       {{"QBS_KEYRING_LABEL", ""}, {"QTRBE_KEY_LABEL", "theirs"}},
       [](const LDP1_config_t& c) { return c.key_label; },
       "theirs"},
      {"empty both",
       {{"QBS_KEYRING_STASH", ""}, {"QTRBE_KEYRING_STASH", ""}},
       [](const LDP1_config_t& c) { return "<" + c.keyring_stash + ">"; },
       "<>"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.field(ReadLogonConfig(c.settings)), c.expected) << c.name;

  for (const char* validate : {"", "yes", "Y"}) {
    setenv("QBS_LDAP_VALIDATE", validate, 1);
    LDP1_config_t config;
    EXPECT_EQ(LDP1_ValidateLDAPTypeConfigInit(&config), LDP1_TYPE_NONE) << "<" << validate << ">";
  }
}

// A member library's directory setting is named after the library; a name joined by "="
// is a chain whose first set name wins, as every setting lookup is.
TEST(QbsSettings, ChainedNamesTakeTheFirstSetOne) {
  const char* root = std::getenv("QUENDAL_TEST_ROOT");
  const fs::path top = fs::path(root ? root : "/tmp/qbs_settings") / "chain";
  fs::remove_all(top);
  fs::create_directories(top / "second");
  fs::create_directories(top / "base");
  std::ofstream(top / "second" / "member.atr") << "x\n";
  setenv("QBS_MEMBERLIB_BASE", (top / "base").c_str(), 1);
  unsetenv("QBSCHAIN_FIRST");
  setenv("QBSCHAIN_SECOND", (top / "second").c_str(), 1);
  qbs_library_t* library = nullptr;
  ASSERT_EQ(qbsqpopd("QBSCHAIN_FIRST=QBSCHAIN_SECOND", 'R', &library), 0u);
  char name[256];
  qbs_member_seq_t* sequence = nullptr;
  ASSERT_EQ(qbsqprdd(library, name, &sequence), 0u);
  EXPECT_EQ(std::string(name, 10), "member.atr");
  qbsqpcld(library);

  // Set but empty stops the chain: the empty text names no directory.
  setenv("QBSCHAIN_FIRST", "", 1);
  EXPECT_NE(qbsqpopd("QBSCHAIN_FIRST=QBSCHAIN_SECOND", 'R', &library), 0u);
}

// The message buffer reads its limit once per process: each case runs in a child.
TEST(QbsSettings, MessageBufferLimitIsCheckedAndHeldToItsCeiling) {
  struct Case {
    const char* text;     // null: unset
    const char* result;   // the facility's own line
    const char* refusal;  // the settings line, or null for none
  } cases[] = {
      {nullptr, "initialized, limit 256", nullptr},
      {"5", "initialized, limit 5", nullptr},
      {"0", "disabled by QBS_MSG_BUFFER_LIMIT", nullptr},
      {"-3", "disabled by QBS_MSG_BUFFER_LIMIT", nullptr},
      {"2000000", "initialized, limit 1000000", "QBS_MSG_BUFFER_LIMIT=2000000 outside"},
      // Once read as 0 (the facility off) or as its leading digits, now refused.
      {"", "initialized, limit 256", "QBS_MSG_BUFFER_LIMIT= refused"},
      {"12x", "initialized, limit 256", "QBS_MSG_BUFFER_LIMIT=12x refused"},
      {"lots", "initialized, limit 256", "QBS_MSG_BUFFER_LIMIT=lots refused"},
  };
  for (const Case& c : cases) {
    const char* label = c.text ? c.text : "(unset)";
    std::fflush(nullptr);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      if (c.text)
        setenv("QBS_MSG_BUFFER_LIMIT", c.text, 1);
      else
        unsetenv("QBS_MSG_BUFFER_LIMIT");
      int failures = 0;
      {
        TraceCapture trace;
        unsigned char record[64];
        int32_t index = -1;
        QBS_MsgBufferRead(record, sizeof record, &index);  // the first use reads the setting
        if (!trace.Has(c.result)) {
          std::fprintf(stderr, "%s: no line \"%s\"\n", label, c.result);
          ++failures;
        }
        if (c.refusal ? !trace.Has(c.refusal) : trace.Has("QBS_MSG_BUFFER_LIMIT=")) {
          std::fprintf(stderr, "%s: settings trace not as expected\n", label);
          ++failures;
        }
      }
      _exit(failures == 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << label;
  }
}

}  // namespace
