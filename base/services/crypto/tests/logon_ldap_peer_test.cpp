// Logon validation against a private slapd on loopback with a seeded tree.
// Each case is its own process: the configuration is read once.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "crypto_test_support.h"
#include "qbscore/cry.h"
#include "qbscore/lgn1.h"
#include "qtest/test_directory.h"
#include "qtest/trace_capture.h"
#include "tests/slapd_fixture.h"

namespace {

using qbscore::test::Slapd;

const std::string kSuffix = "dc=example,dc=com";

std::string seed() {
  std::string ldif = qbscore::test::read_file(qbscore::test::peer_script_dir() + "/main.ldif.in");
  ldif = qbscore::test::fill(ldif, "SUFFIX", kSuffix);
  return qbscore::test::fill(ldif, "REFERRAL", "ldap://127.0.0.1:1/" + kSuffix);
}

// The service password goes in as a cipher tag, as an installation keeps it.
std::string tagged(const std::string& clear) {
  setenv("KEYFILE_DIR", qtest::FreshDirectory("ldap-keys").c_str(), 1);
  std::vector<unsigned char> key(32, 0x17);
  EXPECT_EQ(CRY_SetKey("AES256", key.data(), 32), 0);
  char* text = nullptr;
  uint32_t length = 0;
  EXPECT_EQ(CRY_Encrypt(reinterpret_cast<const unsigned char*>(clear.data()), static_cast<uint32_t>(clear.size()),
                        &text, &length, "AES256", "keyfile"),
            0);
  std::string out(text, length);
  CRY_Free(text);
  return out;
}

void configure(const Slapd& server, const std::string& service_password) {
  setenv("QBS_LDAP_VALIDATE", "YES", 1);
  setenv("QBS_LDAP_HOST_NAME", "127.0.0.1", 1);
  setenv("QBS_LDAP_PORT", std::to_string(server.port()).c_str(), 1);
  setenv("QBS_LDAP_BASE", kSuffix.c_str(), 1);
  setenv("QBS_LDAP_USER_FILTER", "(|(uid=%v)(cn=%v))", 1);
  setenv("QBS_LDAP_BIND_ID", ("cn=validator,ou=service," + kSuffix).c_str(), 1);
  setenv("QBS_LDAP_BIND_PASSWORD", tagged(service_password).c_str(), 1);
}

TEST(Lgn1Ldap, SearchThenBindDecides) {
  Slapd server("logon", kSuffix, seed(), false);
  ASSERT_TRUE(server.ok());
  configure(server, "service-pass");
  qtest::TraceCapture trace;
  struct Case {
    const char* user;
    const char* password;
    int32_t status;
  } cases[] = {
      {"jdoe", "right-pass", LGN1_VALID},
      {"jdoe", "wrong-pass", LGN1_BAD_PASSWORD},
      {"jdoe", "", LGN1_BAD_PASSWORD},
      {"nobody", "right-pass", LGN1_BAD_USER},
      {"Twin", "twin-pass", LGN1_BAD_USER},      // two entries match
      {"jdo*", "right-pass", LGN1_BAD_USER},     // the star matches only itself
      {"jdoe)(uid=*", "right-pass", LGN1_BAD_USER},
  };
  for (const Case& c : cases)
    EXPECT_EQ(LGN1_ValidateLogonID(c.user, c.password, nullptr, nullptr), c.status) << c.user << "/" << c.password;
  EXPECT_TRUE(trace.Has("User Twin matched multiple entries in LDAP: 2 entries."));
  for (const std::string& line : trace.Lines()) {
    EXPECT_EQ(line.find("right-pass"), std::string::npos) << line;
    EXPECT_EQ(line.find("service-pass"), std::string::npos) << line;
  }
}

TEST(Lgn1Ldap, ConcurrentValidationsKeepTheirOwnHandles) {
  Slapd server("logon-threads", kSuffix, seed(), false);
  ASSERT_TRUE(server.ok());
  configure(server, "service-pass");
  std::vector<std::thread> threads;
  std::vector<int> wrong(6, 0);
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([t, &wrong] {
      for (int i = 0; i < 5; ++i) {
        const bool right = (t + i) % 2 == 0;
        int32_t status = LGN1_ValidateLogonID("jdoe", right ? "right-pass" : "nope", nullptr, nullptr);
        if (status != (right ? LGN1_VALID : LGN1_BAD_PASSWORD)) ++wrong[t];
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < 6; ++t) EXPECT_EQ(wrong[t], 0) << "thread " << t;
}

TEST(Lgn1Ldap, WrongServicePasswordFailsTheConfiguration) {
  Slapd server("logon-service", kSuffix, seed(), false);
  ASSERT_TRUE(server.ok());
  configure(server, "not-the-service-pass");
  setenv("QBS_LDAP_QTR_ENABLED", "Y", 1);
  EXPECT_EQ(LGN1_ValidateLogonID("jdoe", "right-pass", nullptr, nullptr), LGN1_FAILED);
}

}  // namespace
