// End to end in a network namespace of its own: a dummy interface holds 10.9.0.1 and
// 10.9.0.2, the namespace's hosts file names hubhost 10.9.0.2 and farhost 10.9.1.1, and its
// resolver names a name server on loopback that never answers (a socket the test holds on
// port 53). The probe runs the check inside it: its adapter list is what "ip -4 -o addr"
// and "getent ahostsv4 localhost" show there, and an unknown name is "Not found" within
// the smallest resolution deadline.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "qtest/case_directory.h"
#include "qtest/child_process.h"
#include "qtest/network_namespace.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) lines.push_back(line);
  return lines;
}

std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  std::istringstream in(line);
  for (std::string field; in >> field;) fields.push_back(field);
  return fields;
}

// The namespace's own hosts and resolver files, which "ip netns exec" mounts over /etc's.
class NamespaceEtc {
 public:
  explicit NamespaceEtc(const std::string& name) : directory_(fs::path("/etc/netns") / name) {
    fs::create_directories(directory_);
    std::ofstream(directory_ / "hosts") << "127.0.0.1 localhost\n10.9.0.2 hubhost\n"
                                           "10.9.1.1 farhost\n";
    std::ofstream(directory_ / "resolv.conf") << "nameserver 127.0.0.1\n"
                                                 "options timeout:30 attempts:1\n";
  }
  ~NamespaceEtc() {
    std::error_code ignored;
    fs::remove_all(directory_, ignored);
  }
  NamespaceEtc(const NamespaceEtc&) = delete;
  NamespaceEtc& operator=(const NamespaceEtc&) = delete;

 private:
  fs::path directory_;
};

// A name server that reads nothing and answers nothing: a UDP and a TCP socket on
// 127.0.0.1:53 of the namespace, held while the test runs.
class SilentNameServer {
 public:
  explicit SilentNameServer(const qtest::NetworkNamespace& ns) {
    qtest::EnterNetworkNamespace inside(ns);
    if (!inside.entered()) return;
    udp_ = Bound(SOCK_DGRAM);
    tcp_ = Bound(SOCK_STREAM);
    if (tcp_ >= 0 && listen(tcp_, 4) != 0) {
      close(tcp_);
      tcp_ = -1;
    }
  }
  ~SilentNameServer() {
    if (udp_ >= 0) close(udp_);
    if (tcp_ >= 0) close(tcp_);
  }
  SilentNameServer(const SilentNameServer&) = delete;
  SilentNameServer& operator=(const SilentNameServer&) = delete;
  bool ok() const { return udp_ >= 0 && tcp_ >= 0; }

 private:
  static int Bound(int type) {
    int fd = socket(AF_INET, type | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(53);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return fd;
    if (fd >= 0) close(fd);
    return -1;
  }
  int udp_ = -1;
  int tcp_ = -1;
};

class HostCheckPeerTest : public testing::Test {
 protected:
  void SetUp() override {
    root_ = qtest::TestCaseRoot();
    fs::remove_all(root_);
    fs::create_directories(root_);
    ASSERT_TRUE(ns_.ok()) << ns_.error();
    std::string out;
    // A dummy interface, or one end of a veth pair where the kernel has no dummy driver;
    // the other end holds no address.
    ASSERT_TRUE(
        ns_.Run("{ ip link add d0 type dummy 2>/dev/null || "
                "ip link add d0 type veth peer name d1; } && "
                "ip addr add 10.9.0.1/24 dev d0 && ip addr add 10.9.0.2/24 dev d0 && "
                "ip link set d0 up && { [ ! -e /sys/class/net/d1 ] || ip link set d1 up; }",
                &out))
        << out;
    ASSERT_TRUE(server_.ok()) << "no socket on port 53 of the namespace";
  }

  // The probe's standard output inside the namespace.
  std::string Probe(const std::vector<std::string>& arguments, int seconds = 60) {
    std::vector<std::string> program{HOST_CHECK_PROBE};
    program.insert(program.end(), arguments.begin(), arguments.end());
    std::vector<std::string> command = ns_.Exec(program);
    command.insert(command.begin(), {"env", "SVCPANEL_RESOLVE_TIMEOUT=1"});
    std::optional<std::string> out = qtest::RunProgram(command, "", seconds);
    EXPECT_TRUE(out.has_value()) << "probe " << arguments[0] << " failed";
    return out.value_or("");
  }

  std::string Check(int kind, bool silent, const char* answer, const char* udp, const char* pipe,
                    const char* spipe) {
    return Probe({"check", (root_ / "svcpanel.log").string(), std::to_string(kind),
                  silent ? "1" : "0", answer, udp, pipe, spipe});
  }

  std::string LogText() const {
    std::ifstream in(root_ / "svcpanel.log", std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

  fs::path root_;
  qtest::NetworkNamespace ns_{"hsr"};
  NamespaceEtc etc_{ns_.name()};
  SilentNameServer server_{ns_};
};

TEST_F(HostCheckPeerTest, TheAdapterListIsWhatTheSystemToolsShow) {
  std::string addr, localhost;
  ASSERT_TRUE(ns_.Run("ip -4 -o addr", &addr)) << addr;
  ASSERT_TRUE(ns_.Run("getent ahostsv4 localhost", &localhost)) << localhost;
  std::vector<std::string> expected;
  for (const std::string& line : Lines(addr)) {
    std::vector<std::string> fields = Fields(line);
    ASSERT_GE(fields.size(), 4u) << line;
    expected.push_back(fields[3].substr(0, fields[3].find('/')) + "\t" + fields[1]);
  }
  std::vector<std::string> seen;
  std::string canonical;
  for (const std::string& line : Lines(localhost)) {
    std::vector<std::string> fields = Fields(line);
    ASSERT_GE(fields.size(), 2u) << line;
    if (canonical.empty() && fields.size() >= 3) canonical = fields[2];
    if (std::find(seen.begin(), seen.end(), fields[0]) == seen.end()) seen.push_back(fields[0]);
  }
  for (const std::string& address : seen) expected.push_back(address + "\tlocalhost " + canonical);
  EXPECT_EQ(Lines(Probe({"adapters"})), expected);
  EXPECT_GE(expected.size(), 4u) << addr;
}

TEST_F(HostCheckPeerTest, KindsAgainstTheNamespacesHosts) {
  struct Case {
    const char* name;
    int kind;
    const char* answer;
    const char *udp, *pipe, *spipe;
    const char* result;
    const char* shown;  // a line the box holds, "" for no box
  } cases[] = {
      {"hub on hubhost", 0, "cancel", "hubhost", "-", "-", "result 1 shown 0", ""},
      {"hub on its address and localhost", 0, "cancel", "10.9.0.1", "localhost", "-",
       "result 1 shown 0", ""},
      {"remote naming hubhost", 1, "cancel", "hubhost", "-", "-", "result 0 shown 1",
       "hubhost was recognized as \"self reference\"."},
      {"remote naming hubhost, OK", 1, "ok", "-", "hubhost", "-", "result 1 shown 1",
       "hubhost was recognized as \"self reference\"."},
      {"hub on farhost", 0, "ok", "farhost", "-", "-", "result 1 shown 1",
       "farhost was not recognized as \"self reference\"."},
      {"hot standby on farhost passes", 3, "cancel", "farhost", "-", "-", "result 1 shown 0", ""},
  };
  for (const Case& c : cases) {
    std::string out = Check(c.kind, false, c.answer, c.udp, c.pipe, c.spipe);
    std::vector<std::string> lines = Lines(out);
    ASSERT_FALSE(lines.empty()) << c.name;
    EXPECT_EQ(lines[0], c.result) << c.name << "\n" << out;
    if (*c.shown != '\0') {
      EXPECT_EQ(lines.size() > 1 ? lines[1] : "", "Warning") << c.name;
      EXPECT_NE(out.find(std::string("\n") + c.shown + "\n"), std::string::npos) << c.name << out;
      EXPECT_NE(out.find("10.9.0.2 d0\n"), std::string::npos) << c.name << out;
    }
  }
  // The same host for two protocols is reported once.
  std::string twice = Check(1, false, "cancel", "hubhost", "hubhost", "-");
  size_t first = twice.find("hubhost was recognized");
  ASSERT_NE(first, std::string::npos) << twice;
  EXPECT_EQ(twice.find("hubhost was recognized", first + 1), std::string::npos) << twice;
  // Silent mode only logs.
  EXPECT_EQ(Lines(Check(1, true, "cancel", "hubhost", "-", "-"))[0], "result 1 shown 0");
  EXPECT_NE(LogText().find("Silent mode, installation is going on.\n"), std::string::npos);
}

TEST_F(HostCheckPeerTest, AnUnknownNameIsNotFoundWithinTheDeadline) {
  std::vector<std::string> fields = Fields(Probe({"resolve", "nowhere.example"}, 20));
  ASSERT_EQ(fields.size(), 5u);
  EXPECT_EQ(fields[0], "0");
  EXPECT_EQ(fields[1] + " " + fields[2], "Not found");
  EXPECT_EQ(fields[3], "0.0.0.0");
  long took = std::stol(fields[4]);
  EXPECT_GE(took, 900);
  EXPECT_LT(took, 2500);
  // And the check judges it as not this machine: a hub is warned, a remote passes.
  std::string hub = Check(0, false, "cancel", "nowhere.example", "-", "-");
  EXPECT_NE(hub.find("nowhere.example was not recognized"), std::string::npos) << hub;
  EXPECT_EQ(Lines(Check(1, false, "cancel", "nowhere.example", "-", "-"))[0], "result 1 shown 0");
}

}  // namespace
