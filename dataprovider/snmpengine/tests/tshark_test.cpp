// Our SNMPv3 requests as Wireshark's dissector sees them, given the users' passwords:
// authentication checked, the PDU decrypted, nothing malformed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "gnxhost/snmp_engine.h"
#include "gnxhost/snmp_usm.h"
#include "message_fixture.h"
#include "qtest/child_process.h"
#include "qtest/test_directory.h"
#include "snmp_test_util.h"

using namespace gnxhost;
using snmp_test::MessageRecord;
using Bytes = std::vector<uint8_t>;

namespace {

// The engine id for which the keys are localised. It goes into the requests and into Wireshark's
// user table; with different values there, authentication could not be confirmed.
const Bytes kAgent = snmp_test::Unhex("80007ed9050a0b0c0d");

// Returns the first executable match, or an empty string when neither directory has one, which the
// test turns into a hint about the package.
std::string Program(const char* name) {
  for (const char* dir : {"/usr/bin", "/usr/sbin"}) {
    std::string path = std::string(dir) + "/" + name;
    if (access(path.c_str(), X_OK) == 0) return path;
  }
  return "";
}

// Adds an active user with keys from passwords. A null priv and an empty privacy password give a
// user with authentication alone. The function returns void because ASSERT_EQ requires it; a
// failure leaves this helper but not the calling test.
void AddUser(const char* name, const char* auth, const char* auth_password, const char* priv, const char* priv_password) {
  snmpUsmUserConfig c{};
  c.user_name = reinterpret_cast<const uint8_t*>(name);
  c.user_name_length = static_cast<uint32_t>(std::strlen(name));
  c.auth_password = reinterpret_cast<const uint8_t*>(auth_password);
  c.auth_password_length = static_cast<uint32_t>(std::strlen(auth_password));
  c.priv_password = reinterpret_cast<const uint8_t*>(priv_password);
  c.priv_password_length = static_cast<uint32_t>(std::strlen(priv_password));
  c.auth_protocol = auth;
  c.priv_protocol = priv;
  c.storage_type = 2;
  c.row_status = 1;
  ASSERT_EQ(snmp_usm_add_user(&c), 0);
}

// Four encoded requests go into one hex dump, text2pcap makes a capture of it, and tshark prints
// one line of fields for each packet. Line n is then compared with case n, so the order of the
// cases must be kept through every step.
TEST(SnmpWireshark, RequestsAuthenticateAndDecrypt) {
  std::string text2pcap = Program("text2pcap"), tshark = Program("tshark");
  ASSERT_FALSE(text2pcap.empty()) << "text2pcap is not installed (Debian package tshark)";
  ASSERT_FALSE(tshark.empty()) << "tshark is not installed (Debian package tshark)";
  // Forgotten engines and an empty user table keep state from other tests in this process out of
  // the requests.
  snmp_engine_forget();
  snmp_usm_delete_all_users();
  AddUser("md5auth", "1.3.6.1.6.3.10.1.1.2", "md5password", nullptr, "");
  AddUser("shaauth", "1.3.6.1.6.3.10.1.1.3", "shapassword", nullptr, "");
  AddUser("md5user", "1.3.6.1.6.3.10.1.1.2", "md5password", "1.3.6.1.6.3.10.1.2.2", "md5privpass");
  AddUser("shauser", "1.3.6.1.6.3.10.1.1.3", "shapassword", "1.3.6.1.6.3.10.1.2.2", "shaprivpass");
  struct Case {
    const char* user;
    int32_t level;
  } cases[] = {{"md5auth", SNMP_SEC_AUTH}, {"shaauth", SNMP_SEC_AUTH}, {"md5user", SNMP_SEC_PRIV}, {"shauser", SNMP_SEC_PRIV}};

  std::string directory = qtest::FreshDirectory("tshark");
  // With XDG_CONFIG_HOME set to the config directory, tshark reads its SNMP users from
  // wireshark/snmp_users below it, and not from the settings of whoever runs the test.
  std::filesystem::create_directories(directory + "/config/wireshark");
  std::ofstream users(directory + "/config/wireshark/snmp_users");
  std::ostringstream dump;
  for (const Case& c : cases) {
    MessageRecord r;
    r.Request(SNMP_VERSION_3, SNMP_PDU_GET, 31);
    r.V3(31, c.level, c.user, kAgent, 2, 5000);
    r.SetContextEngineId(kAgent);
    r.Add("1.3.6.1.2.1.1.5.0");
    int32_t rc;
    Bytes octets = snmp_test::Encode(&r.m, &rc);
    ASSERT_EQ(rc, 0) << c.user;
    for (size_t i = 0; i < octets.size(); i += 16) {
      char offset[16];
      std::snprintf(offset, sizeof offset, "%06zx", i);
      dump << offset;
      for (size_t j = i; j < i + 16 && j < octets.size(); ++j) dump << ' ' << snmp_test::Hex(&octets[j], 1);
      dump << '\n';
    }
  }
  const char* const passwords[][4] = {{"md5auth", "MD5", "md5password", ""},
                                      {"shaauth", "SHA1", "shapassword", ""},
                                      {"md5user", "MD5", "md5password", "md5privpass"},
                                      {"shauser", "SHA1", "shapassword", "shaprivpass"}};
  for (const auto& p : passwords) {
    // One row of the user table: engine id, name, authentication protocol and password, privacy
    // protocol and password. DES is written even for the two users without privacy, whose last
    // field is empty.
    users << snmp_test::Hex(kAgent.data(), kAgent.size()) << ",\"" << p[0] << "\",\"" << p[1] << "\",\"" << p[2]
          << "\",\"DES\",\"" << p[3] << "\"\n";
  }
  // Closed by hand because the stream stays in scope; tshark might otherwise read a table still
  // partly in the buffer.
  users.close();
  std::ofstream(directory + "/requests.txt") << dump.str();
  // The messages have no transport header, so text2pcap adds a UDP one. Destination port 161 makes
  // tshark treat the payload as SNMP.
  ASSERT_TRUE(qtest::RunProgram({text2pcap, "-q", "-u", "40000,161", directory + "/requests.txt", directory + "/requests.pcap"}, ""));
  std::optional<std::string> fields = qtest::RunProgram(
      {"/usr/bin/env", "XDG_CONFIG_HOME=" + directory + "/config", "HOME=" + directory, tshark, "-r",
       directory + "/requests.pcap", "-T", "fields", "-E", "separator=|", "-e", "snmp.msgUserName", "-e",
       "snmp.v3.auth", "-e", "snmp.decrypted_pdu", "-e", "_ws.malformed", "-e", "snmp.name"},
      "");
  ASSERT_TRUE(fields.has_value());
  std::istringstream lines(*fields);
  std::string line;
  int seen = 0;
  while (std::getline(lines, line)) {
    if (line.empty()) continue;
    SCOPED_TRACE(line);
    std::vector<std::string> f;
    std::istringstream parts(line);
    std::string part;
    while (std::getline(parts, part, '|')) f.push_back(part);
    // A trailing empty field is not returned by getline, so the list is filled up to five before
    // the fields are read by index.
    f.resize(5);
    const Case& c = cases[seen++];
    EXPECT_EQ(f[0], c.user);
    // Either spelling of a true boolean field is accepted.
    EXPECT_TRUE(f[1] == "1" || f[1] == "True") << "authentication not confirmed";
    // A decrypted PDU must be present for the users with privacy and absent for the others.
    EXPECT_EQ(f[2].empty(), c.level != SNMP_SEC_PRIV);
    EXPECT_TRUE(f[3].empty()) << "malformed";
    // For an encrypted request this name can be read only after decryption, so it also shows that
    // the privacy key is right.
    EXPECT_EQ(f[4], "1.3.6.1.2.1.1.5.0");
  }
  // With no output at all the loop would check nothing and the test would pass; the count rules
  // that out.
  EXPECT_EQ(seen, 4);
}

}  // namespace
