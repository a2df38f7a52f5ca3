// SASL binds: the plug-in route, the configuration file and the fall-back to the server.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <dlfcn.h>
#include <unistd.h>

#include "qbscore/ldap.h"
#include "sasl/plugin.h"
#include "tests/fake_server.h"

namespace qbscore {
namespace {

std::string conf_dir() {
  const char* d = getenv("HELMORALDAP_CONF");
  return d ? d : "";
}

std::string slurp(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Writes the configuration file before the client reads it (once per process).
// Cases run in parallel processes, so each one points the setting at its own directory.
void write_conf(const std::string& body) {
  ASSERT_FALSE(conf_dir().empty());
  std::string dir = conf_dir() + "/" + std::to_string(getpid());
  ASSERT_EQ(system(("mkdir -p '" + dir + "'").c_str()), 0);
  setenv("HELMORALDAP_CONF", dir.c_str(), 1);
  std::ofstream(dir + "/helmoraldap.conf") << body;
}

std::string plugin_path() { return std::string(getenv("QUENDAL_BUILD_LIB")) + "/libqbs_ldap_test_plugin.dll"; }

// Answers every bind with authMethodNotSupported (7) and keeps the request bytes.
struct BindRecorder {
  std::vector<uint8_t> request;
  test::FakeServer server{[this](int fd) {
    auto req = test::read_message(fd);
    request = req;
    int id = test::message_id(req);
    test::send_bytes(fd, {0x30, 0x0C, 0x02, 0x01, static_cast<uint8_t>(id), 0x61, 0x07, 0x0A, 0x01, 0x07, 0x04, 0x00, 0x04, 0x00});
    test::read_message(fd, 500);
  }};
};

TEST(SaslPlugins, ConfiguredPluginRunsWithItsArguments) {
  std::string out = conf_dir() + "/plugin-" + std::to_string(getpid()) + ".out";
  write_conf("# test plug-ins\nplugin sasl TEST-MECH\nplugin sasl TEST-MECH " + plugin_path() + " test_plugin_start " + out +
             " 0 alpha beta\n");
  LDAP* ld = ldap_init("127.0.0.1", 1);
  ASSERT_NE(ld, nullptr);
  berval cred{4, const_cast<char*>("pw12")};
  EXPECT_EQ(ldap_sasl_bind_s(ld, "cn=u", "TEST-MECH", &cred, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(slurp(out), "mech=TEST-MECH dn=cn=u cred=pw12 host=127.0.0.1 argc=4 alpha beta");
  ldap_unbind(ld);
  EXPECT_EQ(ldap_conf_is_read(), 1);
}

// The plug-in's close routine sees the default connection's block when the handle ends,
// and the registered list can be copied and freed by callers.
TEST(SaslPlugins, CloseRoutineAndListCopy) {
  LDAPPluginInfo** infos = reinterpret_cast<LDAPPluginInfo**>(1);
  ASSERT_EQ(ldap_plugin_list_copy(&infos), 0);
  EXPECT_EQ(infos, nullptr);
  std::string out = conf_dir() + "/plugin-" + std::to_string(getpid()) + ".out";
  write_conf("plugin sasl TEST-MECH " + plugin_path() + " test_plugin_start " + out + " 0 a\n");
  BindRecorder peer;
  LDAP* ld = ldap_init("127.0.0.1", peer.server.port());
  ASSERT_NE(ld, nullptr);
  EXPECT_EQ(ldap_sasl_bind_s(ld, "cn=u", "TEST-MECH", nullptr, nullptr, nullptr, nullptr), 0);
  // The block waits for the first connection, which the simple bind opens.
  EXPECT_EQ(ldap_simple_bind_s(ld, "cn=u", "pw"), 7);
  std::string lib = std::string(getenv("QUENDAL_BUILD_LIB")) + "/libqbs_ldap_test_plugin.so";
  void* handle = dlopen(lib.c_str(), RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(handle, nullptr);
  auto* closed = static_cast<int*>(dlsym(handle, "test_plugin_closed_count"));
  ASSERT_NE(closed, nullptr);
  EXPECT_EQ(*closed, 0);
  ldap_unbind(ld);
  EXPECT_EQ(*closed, 1);
  dlclose(handle);

  ASSERT_EQ(ldap_plugin_list_copy(&infos), 0);
  ASSERT_NE(infos, nullptr);
  ASSERT_NE(infos[0], nullptr);
  EXPECT_STREQ(infos[0]->type, "sasl");
  EXPECT_STREQ(infos[0]->subtype, "TEST-MECH");
  EXPECT_STREQ(infos[0]->path, plugin_path().c_str());
  EXPECT_STREQ(infos[0]->init, "test_plugin_start");
  EXPECT_EQ(std::string(infos[0]->args), out + " 0 a");
  EXPECT_EQ(infos[1], nullptr);
  EXPECT_EQ(ldap_plugin_list_free(&infos), 0);
  EXPECT_EQ(infos, nullptr);
  // A list of 64 plug-ins or more is refused.
  std::string lib_dll = plugin_path();
  for (int i = 1; i < 64; ++i) {
    std::string subtype = "MECH-" + std::to_string(i);
    const char* fields[5] = {"sasl", subtype.c_str(), lib_dll.c_str(), "test_plugin_start", nullptr};
    ASSERT_EQ(ldap_register_plugin(fields, 0), 0) << i;
  }
  EXPECT_EQ(ldap_plugin_list_copy(&infos), LDAP_PARAM_ERROR);
  EXPECT_EQ(infos, nullptr);
}

TEST(SaslPlugins, PluginCodeIsReturnedWithoutFallback) {
  std::string out = conf_dir() + "/plugin-" + std::to_string(getpid()) + ".out";
  write_conf("plugin sasl FAIL-MECH " + plugin_path() + " test_plugin_start " + out + " 49\n"
             "plugin sasl BROKEN /nonexistent/libnothing.dll\n"
             "plugin sasl NOINIT " + plugin_path() + " no_such_routine\n");
  BindRecorder peer;
  LDAP* ld = ldap_init("127.0.0.1", peer.server.port());
  EXPECT_EQ(ldap_sasl_bind_s(ld, "cn=u", "FAIL-MECH", nullptr, nullptr, nullptr, nullptr), LDAP_INVALID_CREDENTIALS);
  EXPECT_EQ(ldap_sasl_bind_s(ld, "cn=u", "BROKEN", nullptr, nullptr, nullptr, nullptr), 193);
  EXPECT_EQ(ldap_sasl_bind_s(ld, "cn=u", "NOINIT", nullptr, nullptr, nullptr, nullptr), 194);
  EXPECT_EQ(peer.server.connections(), 0);
  ldap_unbind(ld);
}

TEST(SaslPlugins, UnconfiguredMechanismGoesToTheServer) {
  write_conf("plugin sasl OTHER " + plugin_path() + "\n");
  BindRecorder peer;
  LDAP* ld = ldap_init("127.0.0.1", peer.server.port());
  berval cred{3, const_cast<char*>("abc")};
  EXPECT_EQ(ldap_sasl_bind_s(ld, "cn=u", "CRAM-MD5", &cred, nullptr, nullptr, nullptr), 7);
  ldap_unbind(ld);
  // {id, bind{3, "cn=u", sasl{"CRAM-MD5", "abc"}}}
  std::vector<uint8_t> want = {0x30, 0x1E, 0x02, 0x01, 0x01, 0x60, 0x19, 0x02, 0x01, 0x03, 0x04, 0x04, 'c', 'n', '=', 'u',
                               0xA3, 0x0F, 0x04, 0x08, 'C',  'R',  'A',  'M',  '-',  'M',  'D',  '5',  0x04, 0x03, 'a', 'b', 'c'};
  want[1] = static_cast<uint8_t>(want.size() - 2);
  want[6] = static_cast<uint8_t>(want.size() - 7);
  want[17] = static_cast<uint8_t>(want.size() - 18);
  EXPECT_EQ(peer.request, want);
}

TEST(SaslBinds, RequestChecksAndSimpleFallback) {
  BindRecorder peer;
  LDAP* ld = ldap_init("127.0.0.1", peer.server.port());
  int id = 0;
  berval cred{3, const_cast<char*>("abc")};
  EXPECT_EQ(ldap_sasl_bind(ld, nullptr, "EXTERNAL", &cred, nullptr, nullptr, &id), LDAP_PARAM_ERROR);
  LDAPControl critical{const_cast<char*>("1.2.3"), {0, nullptr}, 1};
  LDAPControl* crit[] = {&critical, nullptr};
  EXPECT_EQ(ldap_sasl_bind(ld, nullptr, "PLAIN", &cred, nullptr, crit, &id), LDAP_PARAM_ERROR);
  EXPECT_EQ(ldap_bind(ld, "cn=u", "x", LDAP_AUTH_SASL), -1);
  EXPECT_EQ(ldap_last_result(ld), LDAP_AUTH_UNKNOWN);
  // A missing mechanism is a simple bind with the credentials as password.
  EXPECT_EQ(ldap_sasl_bind_s(ld, "cn=u", nullptr, &cred, nullptr, nullptr, nullptr), 7);
  ldap_unbind(ld);
  std::vector<uint8_t> want = {0x30, 0x13, 0x02, 0x01, 0x01, 0x60, 0x0E, 0x02, 0x01, 0x03, 0x04, 0x04,
                               'c',  'n',  '=',  'u',  0x80, 0x03, 'a',  'b',  'c'};
  EXPECT_EQ(peer.request, want);
}

TEST(SaslConfiguration, LineFormat) {
  std::vector<ConfLine> lines;
  ldap_process_conf_text("# comment\nplugin sasl X\nplugin sasl Y /p/lib.dll\nplugin sasl Z /p/l.dll init a b  c\tignored\n",
                         &lines);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].id, "Y");
  EXPECT_EQ(lines[0].init, "");
  EXPECT_EQ(lines[0].args, "");
  EXPECT_EQ(lines[1].init, "init");
  EXPECT_EQ(lines[1].args, "a b  c");
}

TEST(SaslConfiguration, WorkingDirectoryIsNeverSearched) {
  // No HELMORALDAP_CONF file and no install directory: a file in the working directory is ignored.
  unsetenv("HELMORALDAP_CONF");
  unsetenv("HELMORALDAP_ALTHOME");
  unsetenv("QUENDAL_HOME");
  std::ofstream("helmoraldap.conf") << "plugin sasl CWD-MECH /tmp/libx.dll\n";
  EXPECT_EQ(ldap_locate_conf_file(), nullptr);
  EXPECT_EQ(ldap_read_conf_file(), 192);
  remove("helmoraldap.conf");
}

}  // namespace
}  // namespace qbscore
