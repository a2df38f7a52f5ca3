// A web page fetched with curl through an entry gateway, a relay connection
// and an exit gateway, in a network namespace of this test's own; and the
// client's connection closed when the relay goes away.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "gateway.h"
#include "qtest/child_process.h"

namespace {

using qtest::ChildProcess;

bool enter_own_network() {
  if (unshare(CLONE_NEWNET) != 0) return false;
  int fd = socket(AF_INET, SOCK_DGRAM, 0);
  ifreq request{};
  strcpy(request.ifr_name, "lo");
  bool up = ioctl(fd, SIOCGIFFLAGS, &request) == 0;
  request.ifr_flags |= IFF_UP;
  up = up && ioctl(fd, SIOCSIFFLAGS, &request) == 0;
  close(fd);
  return up;
}

const bool own_network = enter_own_network();

std::string write_file(const std::string& path, const std::string& text) {
  FILE* file = fopen(path.c_str(), "w");
  fputs(text.c_str(), file);
  fclose(file);
  return path;
}

std::string run(const std::string& command) {
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return output;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
  pclose(pipe);
  return output;
}

bool port_open(uint16_t port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  close(fd);
  return ok;
}

// Asks until condition holds; false when it did not within 30 seconds.
bool wait_until(const std::function<bool()>& condition) {
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < until) {
    if (condition()) return true;
    usleep(100000);
  }
  return false;
}

bool wait_for_port(uint16_t port) {
  return wait_until([port] { return port_open(port); });
}

std::string read_text(const std::string& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// Whether a connection of the server on local port is established, as this
// test's network namespace shows it.
bool established_at(uint16_t port) {
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);  // the heading
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state;
    fields >> slot >> local >> remote >> state;
    size_t colon = local.find(':');
    if (colon != std::string::npos && std::stoul(local.substr(colon + 1), nullptr, 16) == port && state == "01")
      return true;
  }
  return false;
}

const std::string kNs = std::string("xmlns=\"") + kGatewayNamespace + "\"";

TEST(GatewayRelay, CurlThroughEntryRelayAndExit) {
  if (!own_network) GTEST_FAIL() << "no network namespace of its own";
  const char* root_env = getenv("QUENDAL_TEST_ROOT");
  std::string root = root_env ? root_env : "/tmp/gateway_relay";
  mkdir(root.c_str(), 0755);
  std::string www = root + "/www";
  mkdir(www.c_str(), 0755);
  write_file(www + "/index.html", "hello through the gateways\n");
  std::string exit_doc = write_file(
      root + "/exit.xml",
      "<gateway " + kNs + " name=\"exit\"><zone name=\"z\">\n"
      "<interface name=\"services\" role=\"proxy\">\n"
      "  <bind service=\"web\">127.0.0.1<connection remoteport=\"8000\">127.0.0.1</connection></bind>\n"
      "  <interface name=\"relays\" role=\"listen\"><bind>127.0.0.1:7000</bind></interface>\n"
      "</interface></zone></gateway>\n");
  std::string entry_doc = write_file(
      root + "/entry.xml",
      "<gateway " + kNs + " name=\"entry\"><zone name=\"z\">\n"
      "<interface name=\"relay\" role=\"connect\">\n"
      "  <bind>127.0.0.1<connection remoteport=\"7000\">127.0.0.1</connection></bind>\n"
      "  <interface name=\"clients\" role=\"proxy\"><bind service=\"web\">127.0.0.1:8080</bind></interface>\n"
      "</interface></zone></gateway>\n");

  ChildProcess web({"/usr/bin/python3", "-m", "http.server", "8000", "--bind", "127.0.0.1", "--directory", www});
  ASSERT_TRUE(wait_for_port(8000));
  // The gateways' state changes and errors go to files of this run that a
  // failure below shows.
  auto trace = [&](const std::string& name) {
    std::remove((root + "/" + name + ".trace").c_str());
    return "QFN_RAS1=ERROR STATE (UNIT:relay ALL) (UNIT:runtime ALL) ^> " + root + "/" + name + ".trace";
  };
  ChildProcess exit_gateway({GATEWAY_HOST}, {"QTR_GATEWAY=" + exit_doc, "QTRB_INTERFACELIST=*loopback", trace("exit")});
  ASSERT_EQ(exit_gateway.ReadLine(), "ready");
  ASSERT_TRUE(wait_for_port(7000));
  ChildProcess entry_gateway({GATEWAY_HOST}, {"QTR_GATEWAY=" + entry_doc, "QTRB_INTERFACELIST=*loopback", trace("entry")});
  ASSERT_EQ(entry_gateway.ReadLine(), "ready");
  ASSERT_TRUE(wait_for_port(8080));

  std::string page;
  for (int i = 0; i < 20 && page.find("hello") == std::string::npos; ++i) {
    page = run("curl -s --max-time 5 http://127.0.0.1:8080/index.html");
    if (page.find("hello") == std::string::npos) usleep(250000);
  }
  EXPECT_EQ(page, "hello through the gateways\n");

  // A client whose circuit is open loses its connection with the relay.
  int client = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(8080);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  // A request begun but not ended: once the circuit reaches the web server,
  // it stays open there.
  const char begun[] = "GET /index.html HTTP/1.0\r\n";
  ASSERT_EQ(send(client, begun, sizeof begun - 1, MSG_NOSIGNAL), static_cast<ssize_t>(sizeof begun - 1));
  ASSERT_TRUE(wait_until([] { return established_at(8000); }))
      << "the circuit did not reach the web server\n" << read_text("/proc/net/tcp") << "entry gateway:\n"
      << read_text(root + "/entry.trace") << "exit gateway:\n" << read_text(root + "/exit.trace");
  exit_gateway.Finish(0);  // killed at once
  pollfd p{client, POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 10000), 1) << "the client's connection is closed";
  char byte;
  EXPECT_LE(recv(client, &byte, 1, 0), 0);
  close(client);
}

TEST(GatewayRelay, RelayRecordsAgainstAnIndependentPeer) {
  if (!own_network) GTEST_FAIL() << "no network namespace of its own";
  const char* root_env = getenv("QUENDAL_TEST_ROOT");
  std::string root = root_env ? root_env : "/tmp/gateway_relay";
  mkdir(root.c_str(), 0755);
  std::string www = root + "/www_peer";
  mkdir(www.c_str(), 0755);
  write_file(www + "/index.html", "hello through the gateways\n");
  std::string exit_doc = write_file(
      root + "/exit_peer.xml",
      "<gateway " + kNs + " name=\"exit\"><zone name=\"z\" maxconn=\"8\">\n"
      "<interface name=\"services\" role=\"proxy\">\n"
      "  <bind service=\"web\">127.0.0.1<connection remoteport=\"8000\">127.0.0.1</connection></bind>\n"
      "  <interface name=\"relays\" role=\"listen\"><bind>127.0.0.1:7000</bind></interface>\n"
      "</interface></zone></gateway>\n");
  ChildProcess web({"/usr/bin/python3", "-m", "http.server", "8000", "--bind", "127.0.0.1", "--directory", www});
  ASSERT_TRUE(wait_for_port(8000));
  ChildProcess exit_gateway({GATEWAY_HOST}, {"QTR_GATEWAY=" + exit_doc, "QTRB_INTERFACELIST=*loopback"});
  ASSERT_EQ(exit_gateway.ReadLine(), "ready");
  ASSERT_TRUE(wait_for_port(7000));
  ChildProcess peer({"/usr/bin/python3", RELAY_PEER, "--port", "7000", "--service", "web", "--maxconn", "8"});
  EXPECT_EQ(peer.ReadLine(), "ok bad check byte ends the relay connection");
  EXPECT_EQ(peer.ReadLine(), "ok lengths 7 and 16377 end the relay connection");
  EXPECT_EQ(peer.ReadLine(), "ok confirmed");
  EXPECT_EQ(peer.ReadLine(), "ok page relayed");
  EXPECT_EQ(peer.ReadLine(), "ok unknown service refused");
  EXPECT_EQ(peer.ReadLine(), "ok circuit slots run out at 8");
}

}  // namespace
