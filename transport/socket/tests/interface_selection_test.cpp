// Which interfaces the socket layer offers under which settings, on a host
// made for the purpose: a network namespace with loopback and one card
// carrying 10.1.1.5, 10.1.1.6, fd00::5 and fe80::9.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

const char* const CARD =
    "ip link set lo up\n"
    "ip link add qd0 type dummy 2>/dev/null || ip link add qd0 type veth peer name qd1\n"
    "ip link set qd0 addrgenmode none 2>/dev/null || true\n"
    "ip addr add 10.1.1.5/24 dev qd0\n"
    "ip addr add 10.1.1.6/24 dev qd0\n"
    "ip -6 addr add fd00::5/64 dev qd0 nodad\n"
    "ip -6 addr add fe80::9/64 dev qd0 nodad\n"
    "ip link set qd0 up\n"
    "if [ -e /sys/class/net/qd1 ]; then ip link set qd1 up; fi\n";

std::string run(const std::string& command) {
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return output;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
  pclose(pipe);
  return output;
}

// The lines of the report that start with `prefix`, without it, joined by
// ",". Scope ids (interface numbers of the namespace) read as "%s".
std::string lines(const std::string& report, const std::string& prefix) {
  std::string result;
  size_t at = 0;
  while (at < report.size()) {
    size_t end = report.find('\n', at);
    if (end == std::string::npos) end = report.size();
    std::string line = report.substr(at, end - at);
    if (line.compare(0, prefix.size(), prefix) == 0) {
      size_t scope = line.find('%');
      if (scope != std::string::npos) line = line.substr(0, scope) + "%s";
      if (!result.empty()) result += ",";
      result += line.substr(prefix.size());
    }
    at = end + 1;
  }
  return result;
}

// Runs the report in a fresh network and host-name namespace.
std::string report_in_namespace(bool card, const std::string& settings) {
  const char* root = std::getenv("QUENDAL_TEST_ROOT");
  std::string directory = root != nullptr ? root : "/tmp";
  run("mkdir -p '" + directory + "'");
  std::string path = directory + "/selection-" + std::to_string(getpid()) + ".sh";
  {
    std::ofstream script(path);
    script << "set -e\n"
           << (card ? CARD : "ip link set lo up\n") << "hostname qtrb-selection-test\n"
           << "exec env " << settings << " " << INTERFACE_REPORT << "\n";
  }
  std::string output = run("unshare --net --uts sh " + path + " 2>&1");
  std::remove(path.c_str());
  return output;
}

bool namespaces_available() {
  return run("unshare --net --uts sh -c 'ip link set lo up && echo ready' 2>/dev/null") ==
         "ready\n";
}

struct Case {
  const char* what;
  bool card;
  std::string settings;  // variable assignments for env
  const char* ipv4;      // offered, in order
  const char* ipv6;      // offered, in order; null: not checked
  const char* bind4;     // where a wildcard IPv4 bind lands
};

TEST(InterfaceSelection, SettingsChooseTheOfferedInterfaces) {
  if (!namespaces_available())
    GTEST_FAIL() << "network namespaces are not available here (unshare --net failed)";

  const std::string token31 = std::string(23, '0') + "12.1.1.6";  // octal 012 is 10
  const std::string token32 = "0" + token31;
  const std::vector<Case> all = {
      {"defaults: local and loopback held back", true, "", "10.1.1.5,10.1.1.6", "FD00::5", "*"},
      {"no card: loopback is all there is", false, "", "127.0.0.1", "::1", "*"},
      {"additive loopback", true, "QTRB_INTERFACELIST=+*loopback", "10.1.1.5,10.1.1.6,127.0.0.1",
       nullptr, "*"},
      {"loopback only", true, "QTRB_INTERFACELIST=*loopback", "127.0.0.1", nullptr, "*"},
      {"keywords in any case", true, "QTRB_INTERFACELIST=*LoopBack", "127.0.0.1", nullptr, "*"},
      {"lone bypass prefix", true, "QTRB_INTERFACELIST='- 10.1.1.5'", "10.1.1.6", nullptr, "*"},
      {"default interface", true, "QTRB_INTERFACELIST='!10.1.1.5 10.1.1.6'", "10.1.1.5", nullptr,
       "10.1.1.5"},
      {"loopback as the default interface", true, "QTRB_INTERFACELIST=!127.0.0.1", "127.0.0.1",
       nullptr, "127.0.0.1"},
      {"link-local added for IPv6", true, "QTRB_INTERFACELIST_IPV6=+*local", "10.1.1.5,10.1.1.6",
       "FE80::9%s,FD00::5,::1", "*"},
      {"IPv6 switched off", true, "QTRB_INTERFACELIST_IPV6=-", "10.1.1.5,10.1.1.6", "", "*"},
      {"host name setting", true, "QTRB_HOSTNAME=10.1.1.6", "10.1.1.6", nullptr, "*"},
      {"host name also on the card: one record", true, "QTRB_HOSTNAME=10.1.1.5", "10.1.1.5",
       nullptr, "*"},
      {"list token of 31 characters", true, "QTRB_INTERFACELIST=" + token31, "10.1.1.6", nullptr,
       "*"},
      {"list token of 32 characters is ignored", true, "QTRB_INTERFACELIST=" + token32,
       "10.1.1.5,10.1.1.6", nullptr, "*"},
  };

  for (const Case& c : all) {
    SCOPED_TRACE(c.what);
    std::string report = report_in_namespace(c.card, c.settings);
    ASSERT_NE(std::string::npos, report.find("IPV4 open 00000000")) << report;
    EXPECT_EQ(c.ipv4, lines(report, "IPV4 offer ")) << report;
    if (c.ipv6 != nullptr) {
      EXPECT_EQ(c.ipv6, lines(report, "IPV6 offer ")) << report;
    }
    EXPECT_EQ(c.bind4, lines(report, "IPV4 bind ")) << report;
  }
}

TEST(InterfaceSelection, WaitLimitSetting) {
  if (!namespaces_available())
    GTEST_FAIL() << "network namespaces are not available here (unshare --net failed)";
  struct {
    const char* settings;
    const char* limit;
  } cases[] = {
      {"", "180"},
      {"QTRB_WAITLIMIT=0", "4294967295"},
      {"QTRB_WAITLIMIT=7", "7"},
      {"QTRB_WAITLIMIT=soon", "180"},
      {"QTRB_WAITLIMIT=12x", "180"},
  };
  for (const auto& c : cases) {
    std::string report = report_in_namespace(false, c.settings);
    EXPECT_EQ(c.limit, lines(report, "waitlimit ")) << c.settings << "\n" << report;
  }
}

}  // namespace
