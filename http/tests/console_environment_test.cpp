// What the console shows of the environment: secret settings masked, the rest as it is.
#include "console_environment.h"

#include <gtest/gtest.h>

#include <string>

#include "qfn/safety.h"

namespace {

TEST(ConsoleEnvironment, SecretSettingsAreMaskedWhateverTheirCase) {
  struct Case {
    const char* entry;
    bool secret;
  } cases[] = {
      {"QBS_LDAP_BIND_PASSWORD=hunter2", true},
      {"db_passwd=x", true},
      {"Ldap_Pswd=abc", true},
      {"API_SECRET=s3cr3t", true},
      {"AWS_CREDENTIALS=a:b", true},
      {"session_token=t", true},
      {"KEYFILE_DIR=/opt/keys", true},  // names a key: masked, as the rule says
      {"QWB_SERVICEPOINT=alpha", false},
      {"PATH=/usr/bin:/bin", false},
      {"PASS=word", true},         // a name that ends with PASS
      {"PASSIVE_MODE=on", false},  // none of the words, nor ends with one
      {"NOEQUALS", false},
      {"SECRET=", true},  // empty value: nothing to hide
      {"HOME=/root=a=b", false},
  };
  for (const Case& c : cases) {
    std::string entry = c.entry;
    size_t equals = entry.find('=');
    std::string line = qwb::EnvironmentLine(entry);
    if (!c.secret || equals == std::string::npos) {
      EXPECT_EQ(line, entry) << c.entry;
      continue;
    }
    std::string value = entry.substr(equals + 1);
    EXPECT_EQ(line, entry.substr(0, equals + 1) + qfn::MaskSecret(value)) << c.entry;
    if (!value.empty()) EXPECT_EQ(line.substr(equals + 1).find(value), std::string::npos) << c.entry;
  }
}

TEST(ConsoleEnvironment, ASingleSettingIsShownTheSameWay) {
  EXPECT_EQ(qwb::ShownSetting("HOME", "/root"), "/root");
  EXPECT_EQ(qwb::ShownSetting("My_Token", "abc"), qfn::MaskSecret("abc"));
  EXPECT_EQ(qwb::ShownSetting("My_Token", nullptr), "");
  // The mask tells nothing of the length.
  EXPECT_EQ(qwb::ShownSetting("PASSWORD", "a"), qwb::ShownSetting("PASSWORD", std::string(80, 'a').c_str()));
}

}  // namespace
