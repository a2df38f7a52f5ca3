// Registry values, the per-user defaults with the scrambled password, and the
// client's home taken from the registry.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "client/debug.h"
#include "client/env.h"
#include "qbscore/ldap.h"
#include "qtest/test_directory.h"
#include "util/registry.h"

namespace qbscore {
namespace {

constexpr const char* kKey = "SOFTWARE\\Quendal\\LdapTest";

// Each case runs in its own process, with its own registry database.
class LdapRegistry : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = qtest::FreshDirectory("registry");
    ASSERT_NE(dir_, "");
    setenv("QUENDAL_REGISTRY_DB", (dir_ + "/registry.db").c_str(), 1);
  }
  std::string dir_;
};

std::string read_any(const char* name, int32_t expected, int* rc, uint32_t* type = nullptr) {
  void* data = nullptr;
  uint32_t t = 0, size = 0;
  *rc = ldap_reg_read(QREG_HKEY_CURRENT_USER, kKey, name, expected, &data, &t, &size);
  std::string out = data ? std::string(static_cast<char*>(data), size) : "";
  if (type) *type = t;
  free(data);
  return out;
}

TEST_F(LdapRegistry, ValuesAreWrittenReadAndDeleted) {
  int rc = 0;
  EXPECT_EQ(read_any("bin", QREG_BINARY, &rc), "");
  EXPECT_EQ(rc, 32);  // no key yet
  ASSERT_EQ(ldap_reg_write(QREG_HKEY_CURRENT_USER, kKey, "bin", "a\0b", QREG_BINARY, 3), 0);
  ASSERT_EQ(ldap_reg_write(QREG_HKEY_CURRENT_USER, kKey, "text", "hello", QREG_SZ, 6), 0);
  struct Case {
    const char* name;
    int32_t expected;
    int rc;
    std::string data;
  };
  const Case cases[] = {{"bin", QREG_BINARY, 0, std::string("a\0b", 3)},
                        {"BIN", kRegAnyType, 0, std::string("a\0b", 3)},
                        {"text", QREG_SZ, 0, std::string("hello\0", 6)},
                        {"text", QREG_BINARY, 18, ""},
                        {"missing", QREG_BINARY, 32, ""}};
  for (const Case& c : cases) {
    EXPECT_EQ(read_any(c.name, c.expected, &rc), c.data) << c.name;
    EXPECT_EQ(rc, c.rc) << c.name;
  }
  EXPECT_EQ(ldap_reg_delete(QREG_HKEY_CURRENT_USER, kKey, "bin"), 0);
  read_any("bin", kRegAnyType, &rc);
  EXPECT_EQ(rc, 32);
  EXPECT_EQ(ldap_reg_delete(QREG_HKEY_CURRENT_USER, kKey, "bin"), 0);
  EXPECT_EQ(ldap_reg_delete(QREG_HKEY_CURRENT_USER, "SOFTWARE\\NoSuchKey", "x"), 0);
}

TEST_F(LdapRegistry, UserDefaults) {
  char* text = nullptr;
  EXPECT_EQ(ldap_set_enetwork_domain(nullptr), 0);  // nothing to delete
  EXPECT_EQ(ldap_get_enetwork_domain(&text), 32);
  ASSERT_EQ(ldap_set_default_user_dn("cn=jdoe,o=example"), 0);
  ASSERT_EQ(ldap_set_enetwork_domain("EXAMPLE"), 0);
  ASSERT_EQ(ldap_get_default_user_dn(&text), 0);
  EXPECT_STREQ(text, "cn=jdoe,o=example");
  free(text);
  ASSERT_EQ(ldap_get_enetwork_domain(&text), 0);
  EXPECT_STREQ(text, "EXAMPLE");
  free(text);
  // Stored with the terminating zero, the DN as binary and the domain as text.
  void* data = nullptr;
  uint32_t type = 0, size = 0;
  ASSERT_EQ(ldap_reg_read(QREG_HKEY_CURRENT_USER, "SOFTWARE\\Helmora\\LDAP", "default_user_dn", kRegAnyType, &data,
                          &type, &size),
            0);
  EXPECT_EQ(type, static_cast<uint32_t>(QREG_BINARY));
  EXPECT_EQ(size, strlen("cn=jdoe,o=example") + 1);
  free(data);
  ASSERT_EQ(ldap_reg_read(QREG_HKEY_CURRENT_USER, "SOFTWARE\\Helmora\\LDAP", "enetwork_domain", QREG_BINARY, &data,
                          &type, &size),
            18);
  EXPECT_EQ(ldap_set_default_user_dn(nullptr), 0);
  EXPECT_EQ(ldap_get_default_user_dn(&text), 32);
}

std::string slurp(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST_F(LdapRegistry, PasswordIsKeptScrambledAndNeverTraced) {
  std::string log = dir_ + "/debug.log";
  ASSERT_EQ(ldap_set_debug_file(log.c_str()), 0);
  ldap_set_debug_mask(0xFFFFFFFF);
  const char* password = "Secret-42xyz";
  EXPECT_EQ(ldap_set_default_user_password(password, nullptr), 89);
  ASSERT_EQ(ldap_set_default_user_password(password, "cn=jdoe"), 0);
  void* data = nullptr;
  uint32_t type = 0, size = 0;
  ASSERT_EQ(ldap_reg_read(QREG_HKEY_CURRENT_USER, "SOFTWARE\\Helmora\\LDAP", "default_user_password", QREG_BINARY,
                          &data, &type, &size),
            0);
  std::string stored(static_cast<char*>(data), size);
  free(data);
  EXPECT_EQ(stored.find("Secret"), std::string::npos);
  EXPECT_NE(stored, password);
  char* back = nullptr;
  EXPECT_EQ(ldap_get_default_user_password(nullptr, &back), 89);
  ASSERT_EQ(ldap_get_default_user_password("cn=jdoe", &back), 0);
  EXPECT_STREQ(back, password);
  free(back);
  ASSERT_EQ(ldap_get_default_user_password("cn=other", &back), 0);
  EXPECT_STRNE(back, password);
  free(back);
  EXPECT_EQ(ldap_set_default_user_password(nullptr, "cn=jdoe"), 0);
  EXPECT_EQ(ldap_get_default_user_password("cn=jdoe", &back), 32);
  ldap_close_debug_file();
  std::string traced = slurp(log);
  EXPECT_EQ(traced.find("Secret"), std::string::npos);
  EXPECT_EQ(traced.find(stored), std::string::npos);
}

TEST_F(LdapRegistry, HomeComesFromTheRegistryBeforeTheInstallDirectory) {
  unsetenv("HELMORALDAP_ALTHOME");
  unsetenv("QUENDAL_HOME");
  std::string home;
  EXPECT_EQ(ldap_home(&home), 176);
  setenv("QUENDAL_HOME", "/opt/quendal", 1);
  ASSERT_EQ(ldap_home(&home), 0);
  EXPECT_EQ(home, "/opt/quendal/ldap");
  const char value[] = "/srv/ldap-home";
  ASSERT_EQ(ldap_reg_write(QREG_HKEY_LOCAL_MACHINE, "SOFTWARE\\Helmora\\Direxo\\6.0", "LDAPHome", value, QREG_SZ,
                           sizeof value),
            0);
  ASSERT_EQ(ldap_home(&home), 0);
  EXPECT_EQ(home, "/srv/ldap-home");
  setenv("HELMORALDAP_ALTHOME", "/alt/home", 1);
  ASSERT_EQ(ldap_home(&home), 0);
  EXPECT_EQ(home, "/alt/home");
}

TEST_F(LdapRegistry, ToolkitIsLoadedFromTheRegistrysLibraryDirectory) {
  // A "LibPath" naming a directory without the toolkit: the load fails there
  // instead of quietly falling back to another copy.
  const std::string empty = dir_ + "/no-toolkit";
  ASSERT_EQ(system(("mkdir -p '" + empty + "'").c_str()), 0);
  ASSERT_EQ(ldap_reg_write(QREG_HKEY_LOCAL_MACHINE, "SOFTWARE\\Helmora\\WDX7\\CurrentVersion", "LibPath",
                           empty.c_str(), QREG_SZ, static_cast<uint32_t>(empty.size() + 1)),
            0);
  int reason = 0;
  EXPECT_EQ(ldap_ssl_client_init(nullptr, nullptr, 0, &reason), LDAP_SSL_NOT_AVAILABLE);
  EXPECT_EQ(reason, LDAP_SSL_NOT_AVAILABLE);
}

}  // namespace
}  // namespace qbscore
