// End to end: a hub configured with LDAP validation and a bind password writes "qfnenv"; a
// program started with QFN_ENVFILE naming it validates a user through the logon service
// against a private slapd on loopback; every file of the run holds the bind password's
// cipher tag and never the plain text.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "malvo_fixture.h"
#include "qbscore/cry.h"
#include "qbscore/lgn1.h"
#include "qfn/bss1.h"
#include "qtest/child_process.h"
#include "svcbase/malvo_config_settings.h"
#include "svcmalvo/malvo_object.h"
#include "tests/slapd_fixture.h"

namespace {

namespace fs = std::filesystem;

const std::string kSuffix = "dc=example,dc=com";
const char kBindPassword[] = "service-pass";

std::string Seed() {
  std::string ldif = qbscore::test::read_file(qbscore::test::peer_script_dir() + "/main.ldif.in");
  ldif = qbscore::test::fill(ldif, "SUFFIX", kSuffix);
  return qbscore::test::fill(ldif, "REFERRAL", "ldap://127.0.0.1:1/" + kSuffix);
}

class LdapPeer : public svcmalvo_testing::MalvoCase {
 protected:
  std::string Validate(const std::string& user, const std::string& password) {
    const char* probe = std::getenv("SVCMALVO_LDAP_PROBE");
    if (probe == nullptr) return "probe not named";
    qtest::ChildProcess child({probe, user, password},
                              {"QFN_ENVFILE=" + (server_ / "qfnenv").string(),
                               "KEYFILE_DIR=" + (root_ / "keyfiles").string()});
    if (!child.started()) return "probe not started";
    std::string out;
    for (std::string line = child.ReadLine(60); !line.empty(); line = child.ReadLine(60))
      out += line;
    if (!child.OutputEnded() || child.Finish(30) != 0) return "probe failed: " + out;
    return out;
  }
};

TEST_F(LdapPeer, TheWrittenEnvFileValidatesUsersAndHoldsOnlyTheTag) {
  ASSERT_NE(std::getenv("SVCMALVO_LDAP_PROBE"), nullptr) << "the logon probe is not named";
  qbscore::test::Slapd slapd("svcmalvo-ldap", kSuffix, Seed(), false);
  ASSERT_TRUE(slapd.ok()) << "slapd did not start (Debian's slapd is needed)";
  fs::create_directories(root_ / "keyfiles");
  ASSERT_EQ(BSS1_PutEnv(("KEYFILE_DIR=" + (root_ / "keyfiles").string()).c_str()), 0);
  std::vector<unsigned char> key(32, 0x17);
  ASSERT_EQ(CRY_SetKey("AES256", key.data(), 32), 0);

  WriteDescriptor();
  svcbase::CMalvoConfigSettings s;
  for (const auto& [k, v] : std::initializer_list<std::pair<unsigned, std::string>>{
           {1, "IP.PIPE"},
           {4, "HUB"},
           {5, "HUB_ONE"},
           {13, "127.0.0.1"},
           {14, "1918"},
           {49, "Y"},
           {50, "(uid=%v)"},
           {51, kSuffix},
           {52, "cn=validator,ou=service," + kSuffix},
           {53, kBindPassword},
           {54, "127.0.0.1"},
           {55, std::to_string(slapd.port())}})
    s.SetValue(k, v);
  svcmalvo::CMalvoObject object(server_.string());
  ASSERT_TRUE(object.ConfigureFiles(server_.string(), "qvrmalvo.ini", s)) << LogText();
  const std::string env = Read("qfnenv");
  ASSERT_NE(env.find("QBS_LDAP_BIND_PASSWORD={"), std::string::npos) << env;

  EXPECT_EQ(Validate("jdoe", "right-pass"), "status " + std::to_string(LGN1_VALID));
  EXPECT_EQ(Validate("jdoe", "wrong-pass"), "status " + std::to_string(LGN1_BAD_PASSWORD));

  // Every file the run wrote: the server directory, the registry database, the log, the trace.
  EXPECT_GE(ExpectInNoFile(kBindPassword), 4);
  const char* trace = std::getenv("QFN_TRACE_FILE");
  ASSERT_NE(trace, nullptr);
  const std::string traced = FileText(trace);
  EXPECT_FALSE(traced.empty()) << "no trace written to " << trace;
  EXPECT_EQ(traced.find(kBindPassword), std::string::npos);
}

}  // namespace
