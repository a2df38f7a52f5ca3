// net-snmp's snmpusm and snmpset against our user table through the engine test host:
// users created by cloning, their keys changed by KeyChange values, and the new users'
// requests at authPriv.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "gnxhost/snmp_dynconf.h"
#include "gnxhost/snmp_engine.h"
#include "gnxhost/snmp_host.h"
#include "gnxhost/snmp_usm.h"
#include "host/engine_host.h"
#include "qtest/child_process.h"
#include "qtest/test_directory.h"

using namespace gnxhost;

namespace {

// The groups already list newmd5, newsha and keyed, which do not exist yet. Once a test creates
// and activates such a user, the access entry applies to it with no further change. That entry
// asks for level 3, authPriv, so each request has to be both authenticated and encrypted.
const char kConfig[] =
    "usmtables\n"
    "defaultviews 1\n"
    "user md5user MD5 md5password DES md5privpass\n"
    "user shauser SHA shapassword DES shaprivpass\n"
    "group 3 md5user priv\n"
    "group 3 shauser priv\n"
    "group 3 newmd5 priv\n"
    "group 3 newsha priv\n"
    "group 3 keyed priv\n"
    "access priv 3 3 internet internet\n";

// One engine serves the suite, and users made by a test stay in its table. The tests therefore
// create users under different names.
class UsmPeer : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    directory_ = qtest::FreshDirectory("snmpusm");
    std::ofstream(directory_ + "/host.conf") << kConfig;
    std::filesystem::create_directories(directory_ + "/cert_indexes");
    host_ = std::make_unique<snmp_test::EngineHost>();
    // The error text is kept and not checked here, so that SetUp can fail each test with it.
    start_error_ = host_->Start(directory_ + "/host.conf");
  }
  static void TearDownTestSuite() { host_.reset(); }

  void SetUp() override {
    for (const char* tool :
         {"/usr/bin/snmpusm", "/usr/bin/snmpget", "/usr/bin/snmpset", "/usr/bin/encode_keychange"})
      ASSERT_EQ(access(tool, X_OK), 0) << tool << " is missing (Debian package snmp)";
    ASSERT_EQ(start_error_, "");
  }

  static std::string Shell(const std::string& command) {
    // The private directory and the empty MIB settings keep the machine's own net-snmp
    // configuration out of the results and leave identifiers numeric.
    std::string env = "env SNMPCONFPATH=" + directory_ + " SNMP_PERSISTENT_DIR=" + directory_ +
                      " HOME=" + directory_ + " MIBS= MIBDIRS=/nonexistent ";
    auto out =
        qtest::RunProgram({"/bin/sh", "-c", "(" + env + command + "; echo exit=$?) 2>&1"}, "", 30);
    // This text has no "exit=0" in it, so Ok rejects a command that ran into the time limit.
    return out ? *out : "<did not finish>";
  }
  // A request as one user at authPriv.
  static std::string As(const std::string& program, const std::string& user,
                        const std::string& auth, const std::string& auth_pass,
                        const std::string& priv_pass, const std::string& args) {
    return Shell(program + " -On -Oq -r 0 -t 3 -v 3 -l authPriv -u " + user + " -a " + auth +
                 " -A " + auth_pass + " -x DES -X " + priv_pass +
                 " 127.0.0.1:" + std::to_string(host_->port()) + " " + args);
  }

  static std::vector<std::string> CommittedUsers() {
    // The entries point at rows the running engine may change, so the lock is held for the whole
    // walk. The names are copied into strings before it is released.
    SnmpEngineLock lock(snmp_engine_mutex());
    std::vector<std::string> out;
    for (const snmpDynConfEntryView& e : snmp_dynconf_entries()) {
      // The row pointer may be read as a user only for entries of this type, so the test must come
      // before the cast. Entries without a committed row are passed over.
      if (e.type != SNMP_DYNCONF_USM_USER || !e.committed) continue;
      auto* u = static_cast<const snmpUsmUser*>(e.committed);
      // The stored length bounds the copy, so no terminator is needed after the octets.
      out.emplace_back(reinterpret_cast<const char*>(u->user_name.octets), u->user_name.length);
    }
    return out;
  }

  static std::string directory_;
  static std::string start_error_;
  static std::unique_ptr<snmp_test::EngineHost> host_;
};

std::string UsmPeer::directory_;
std::string UsmPeer::start_error_;
std::unique_ptr<snmp_test::EngineHost> UsmPeer::host_;

// snmpusm exits with 0 even when the agent answers with an error.
bool Ok(const std::string& out) {
  // The exit code catches a command that failed or never finished; the two words catch an error
  // that was printed beside exit=0.
  return out.find("exit=0") != std::string::npos && out.find("Error") == std::string::npos &&
         out.find("Unknown") == std::string::npos;
}

TEST_F(UsmPeer, CloneThenChangeBothPasswordsThenUseThem) {
  struct Case {
    const char* auth;
    const char* admin;
    const char* admin_auth;
    const char* admin_priv;
    const char* user;
  };
  // A clone takes its protocols from the user it is made from, so one auth value serves the
  // administrator and the new user in each case.
  const Case cases[] = {{"MD5", "md5user", "md5password", "md5privpass", "newmd5"},
                        {"SHA", "shauser", "shapassword", "shaprivpass", "newsha"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.auth);
    // Each step until activation is sent as the administrator, since the new user cannot make
    // requests of its own yet.
    auto admin = [&](const std::string& args) {
      return As("snmpusm", c.admin, c.auth, c.admin_auth, c.admin_priv, args);
    };
    std::string user = c.user;
    std::string out = admin("create " + user + " " + c.admin);
    ASSERT_TRUE(Ok(out)) << out;
    // The clone has the administrator's passwords until they are changed.
    out = admin("-Ca passwd " + std::string(c.admin_auth) + " " + user + "-auth " + user);
    ASSERT_TRUE(Ok(out)) << out;
    // -Cx changes the privacy key alone, as -Ca above changes the authentication key alone, so
    // each is checked with its own old password.
    out = admin("-Cx passwd " + std::string(c.admin_priv) + " " + user + "-priv " + user);
    ASSERT_TRUE(Ok(out)) << out;
    out = admin("activate " + user);
    ASSERT_TRUE(Ok(out)) << out;
    // The first request by the new user itself, for newmd5 with "newmd5-auth" and "newmd5-priv".
    // It succeeds only if both key changes reached the engine.
    out = As("snmpget", user, c.auth, user + "-auth", user + "-priv", ".1.3.6.1.2.1.1.5.0");
    EXPECT_TRUE(Ok(out)) << out;
    EXPECT_NE(out.find(".1.3.6.1.2.1.1.5.0 "), std::string::npos) << out;
    // The old passwords no longer serve the new user.
    out = As("snmpget", user, c.auth, c.admin_auth, c.admin_priv, ".1.3.6.1.2.1.1.5.0");
    EXPECT_FALSE(Ok(out)) << out;
  }
  // The requests show that the users work; this shows that the list of changes holds them as
  // committed rows too.
  std::vector<std::string> users = CommittedUsers();
  for (const char* name : {"newmd5", "newsha"})
    EXPECT_NE(std::find(users.begin(), users.end(), name), users.end()) << name;
}

// Sets the authentication key by writing the KeyChange value straight into its column, where the
// other test leaves that to snmpusm. The value is computed outside the engine, so both sides must
// agree on the calculation.
TEST_F(UsmPeer, KeyChangeValuesOfEncodeKeychangeAreAccepted) {
  std::string out =
      As("snmpusm", "md5user", "MD5", "md5password", "md5privpass", "create keyed md5user");
  ASSERT_TRUE(Ok(out)) << out;
  // usmUserAuthKeyChange of the new row, from net-snmp's own KeyChange encoder.
  std::string engine = host_->engine_id_hex();
  out = Shell("encode_keychange -t md5 -E 0x" + engine + " -O md5password -N keyedpassword");
  ASSERT_TRUE(Ok(out)) << out;
  // Takes the first line only, because Shell puts "exit=0" after the value. A leading 0x is then
  // cut off if there is one.
  std::string hex = out.substr(0, out.find('\n'));
  if (hex.rfind("0x", 0) == 0) hex = hex.substr(2);
  // The user table's index starts with the number of engine id octets, then lists them in decimal.
  // An id of 80007e would give ".3.128.0.126".
  std::string index = "." + std::to_string(engine.size() / 2);
  for (size_t i = 0; i < engine.size(); i += 2)
    index += "." + std::to_string(std::stoul(engine.substr(i, 2), nullptr, 16));
  // The user name follows in the same way: its length 5, then the codes of "keyed".
  index += ".5.107.101.121.101.100";
  const std::string table = ".1.3.6.1.6.3.15.1.2.2.1.";
  // Column 6 is the authentication KeyChange. It is computed from the old password md5password,
  // which the clone still has from md5user.
  out = As("snmpset", "md5user", "MD5", "md5password", "md5privpass",
           table + "6" + index + " x " + hex);
  ASSERT_TRUE(Ok(out)) << out;
  // The privacy key is changed through snmpusm, so the new row has had both its keys replaced
  // before it is activated.
  out = As("snmpusm", "md5user", "MD5", "md5password", "md5privpass",
           "-Cx passwd md5privpass keyedprivpass keyed");
  ASSERT_TRUE(Ok(out)) << out;
  // Column 13 is the row status; 1 makes the row active, without which the request as "keyed"
  // below would fail.
  out =
      As("snmpset", "md5user", "MD5", "md5password", "md5privpass", table + "13" + index + " i 1");
  ASSERT_TRUE(Ok(out)) << out;
  out = As("snmpget", "keyed", "MD5", "keyedpassword", "keyedprivpass", ".1.3.6.1.2.1.1.5.0");
  EXPECT_TRUE(Ok(out)) << out;
  // A KeyChange value of the wrong length is refused.
  out = As("snmpset", "md5user", "MD5", "md5password", "md5privpass",
           table + "6" + index + " x 0102030405");
  // An MD5 KeyChange has 32 octets, 16 random and 16 computed, but this value has 5. The engine
  // must name the length as the reason.
  EXPECT_NE(out.find("wrongLength"), std::string::npos) << out;
}

}  // namespace
