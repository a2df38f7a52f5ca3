// Name resolution, the local host name chain, the IP family probe and listen servers,
// each in a child process inside network, mount and host-name namespaces the test makes
// (unshare, ip), with its own /etc/hosts, so that nothing is resolved or listens outside.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "qtest/child_entry.h"
#include "qtest/child_process.h"
#include "qtest/test_directory.h"
#include "xdpudp/addresses.h"
#include "xdpudp/listen_server.h"
#include "xdpudp/local_host.h"
#include "xdpudp/storage.h"

namespace {

std::string SelfPath() {
  char path[4096];
  ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  return length > 0 ? std::string(path, static_cast<size_t>(length)) : "";
}

std::string Text(const char* text) { return text != nullptr ? text : "(null)"; }

std::vector<std::string> Split(const char* list) {
  std::vector<std::string> items;
  std::stringstream in(list != nullptr ? list : "");
  for (std::string item; std::getline(in, item, ',');)
    if (!item.empty()) items.push_back(item);
  return items;
}

// What the child sees, one "key=value" line each.
QTEST_CHILD(NetworkReport) {
  printf("name=%s\n", Text(QAV0_LocalHostNameString()).c_str());
  printf("domain=%s\n", Text(QAV0_GetLocalDomainName()).c_str());
  printf("address=%s\n", Text(QAV0_LocalHostAddrString()).c_str());
  printf("msn=%s\n", Text(QAV0_GetMSNhostOverride()).c_str());
  printf("v6override=%s\n", Text(QAV0_GetIPv6addressOverride()).c_str());
  printf("ipv4=%d\nipv6=%d\n", QAV0_IsIPv4Available(), QAV0_IsIPv6Available());
  printf("family=%s\n", QAV0_UseDefaultIPfamily() == AF_INET6 ? "AF_INET6" : "AF_INET");
  char source[256];
  printf("source6=%d:%s\n", QAV0_GetSourceIPv6Address(source), source);
  for (const std::string& text : Split(std::getenv("XDPUDP_RESOLVE"))) {
    char* name = QAV0_ResolveAddressToName(text.c_str());
    printf("resolve:%s=%s\n", text.c_str(), Text(name).c_str());
    QAV0_FreeStorage(&name);
  }
  for (const std::string& text : Split(std::getenv("XDPUDP_OWN")))
    printf("own:%s=%d\n", text.c_str(), QAV0_IsOwnHostName(text.c_str()));
  sockaddr_in6 loopback{};
  loopback.sin6_family = AF_INET6;
  loopback.sin6_addr = in6addr_loopback;
  printf("ntoa6loopback=%s\n", Text(QAV0_ntoa(reinterpret_cast<sockaddr*>(&loopback))).c_str());
  fflush(stdout);
}

struct Namespace {
  std::string hostname = "host";
  // The host's IPv6 address is site-local, so that no global source address is found
  // unless a case adds one.
  std::string hosts =
      "127.0.0.1 localhost\n::1 localhost\n10.9.9.9 host.example.com host\nfec0::9 "
      "host.example.com host\n";
  std::vector<std::string> setup;  // more shell commands, run before the child starts
  std::vector<std::string> environment;
  std::string child = "NetworkReport";  // the child entry the namespace runs
  bool without_stdin = false;
};

// Runs the child test in fresh namespaces; its output, or a failure with the reason.
std::map<std::string, std::string> RunChild(const Namespace& ns, std::string* raw = nullptr) {
  std::map<std::string, std::string> values;
  std::string dir = qtest::FreshDirectory("netns");
  EXPECT_FALSE(dir.empty());
  std::ofstream(dir + "/hosts") << ns.hosts;
  std::string script =
      "set -e; ip link set lo up; ip addr add 10.9.9.9/32 dev lo; ip -6 addr add fec0::9/128 dev "
      "lo; hostname '" +
      ns.hostname + "'; mount --bind '" + dir + "/hosts' /etc/hosts; ";
  for (const std::string& command : ns.setup) script += command + "; ";
  // Without standard input the child's first descriptor is 0; a library preloaded into the
  // run (faketime's, in the dated run) would take it before the code under test does.
  if (ns.without_stdin) script += "unset LD_PRELOAD; exec 0<&-; ";
  script += "exec \"$0\" --child " + ns.child;
  std::vector<std::string> environment = ns.environment;
  qtest::ChildProcess child(
      {"unshare", "--net", "--mount", "--uts", "--", "sh", "-c", script, SelfPath()}, environment);
  EXPECT_TRUE(child.started()) << "unshare did not start (util-linux is needed)";
  std::string output;
  EXPECT_TRUE(child.Exchange("", &output, 60));
  int code = child.Finish(30);
  EXPECT_EQ(code, 0)
      << "the namespace child failed (unshare and ip need root or user namespaces):\n"
      << output;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    size_t equals = line.find('=');
    if (equals != std::string::npos && line.find(' ') > equals)
      values[line.substr(0, equals)] = line.substr(equals + 1);
  }
  if (raw != nullptr) *raw = output;
  return values;
}

// The host-name chain: one child per combination of settings.
TEST(HostNameChain, OneChildPerSettings) {
  struct Case {
    const char* name;
    std::vector<std::string> environment;
    const char* hostname;
    const char* expected;
    const char* msn;
  } cases[] = {
      {"system name gains its domain", {}, "host", "host.example.com", "(null)"},
      {"collector name", {"QAV_DCH_HOSTNAME=alpha"}, "host", "alpha", "(null)"},
      {"provider name", {"QAV_DP_HOSTNAME=beta"}, "host", "beta", "(null)"},
      {"both equal",
       {"QAV_DCH_HOSTNAME=gamma", "QAV_DP_HOSTNAME=gamma"},
       "host",
       "gamma",
       "(null)"},
      {"both differ: the system name",
       {"QAV_DCH_HOSTNAME=a1", "QAV_DP_HOSTNAME=b1"},
       "host",
       "host.example.com",
       "(null)"},
      {"remote procedure call name", {"QRPB0_HOSTNAME=rpchost"}, "host", "rpchost", "(null)"},
      {"interface list resolved to the short system name",
       {"QTRB_INTERFACELIST=+10.9.9.9 10.1.1.1"},
       "host",
       "host.example.com",
       "(null)"},
      {"interface list with an unknown mark",
       {"QTRB_INTERFACELIST=!x9"},
       "host",
       "host.example.com",
       "(null)"},
      {"interface list '-'", {"QTRB_INTERFACELIST=-"}, "host", "host.example.com", "(null)"},
      {"unresolvable interface address kept",
       {"QTRB_INTERFACELIST=10.7.7.7"},
       "host",
       "10.7.7.7",
       "(null)"},
      {"framework name for managed systems",
       {"VEXO_HOSTNAME=other"},
       "host",
       "host.example.com",
       "other"},
      {"framework name equal to the system name",
       {"VEXO_HOSTNAME=HOST"},
       "host",
       "host.example.com",
       "(null)"},
      {"framework name refused",
       {"VEXO_HOSTNAME=other", "QAV_USE_VEXO_HOSTNAME=N"},
       "host",
       "host.example.com",
       "(null)"},
      {"no domain wanted", {"QAV_USE_DOMAIN_NAME=N"}, "host", "host", "(null)"},
      {"loopback name repaired", {"QAV_DCH_HOSTNAME=localhost"}, "host", "127.0.0.1", "(null)"},
      // The IPv6 loopback address: formatting it while the name is computed must not ask
      // for that name; its colon then turns it into the computer name.
      {"IPv6 loopback address", {"QAV_DCH_HOSTNAME=::1"}, "host", "host", "(null)"},
      {"IPv6 loopback address written out",
       {"QAV_DCH_HOSTNAME=0:0:0:0:0:0:0:1"},
       "host",
       "host",
       "(null)"},
  };
  for (const Case& c : cases) {
    Namespace ns;
    ns.hostname = c.hostname;
    ns.environment = c.environment;
    auto values = RunChild(ns);
    EXPECT_EQ(values["name"], c.expected) << c.name;
    EXPECT_EQ(values["msn"], c.msn) << c.name;
  }
}

// A colon in a chosen name makes it the IPv6 override; the name becomes the computer name.
TEST(HostNameChain, ColonNameRepaired) {
  Namespace ns;
  ns.hostname = "node7.lab";
  ns.environment = {"QAV_DP_HOSTNAME=fe80::1", "QAV_USE_DOMAIN_NAME=N"};
  auto values = RunChild(ns);
  EXPECT_EQ(values["v6override"], "fe80::1");
  EXPECT_EQ(values["name"], "node7");
}

TEST(HostNameChain, SystemNameLocalhostIsRepaired) {
  Namespace ns;
  ns.hostname = "localhost";
  auto values = RunChild(ns);
  EXPECT_EQ(values["name"], "127.0.0.1");
  EXPECT_EQ(values["domain"], "(null)");
}

TEST(Resolution, DomainsAndReverseNames) {
  Namespace ns;
  ns.hosts += "10.8.8.8 host2.com host2\n10.1.2.3 dyn-10-1-2-3\n10.4.4.4 named.example.com\n";
  ns.environment = {"XDPUDP_RESOLVE=10.1.2.3,10.4.4.4,10.6.6.6,::1",
                    "XDPUDP_OWN=HOST,host.example.com,HOST.EXAMPLE.COM,host2,hosta"};
  auto values = RunChild(ns);
  EXPECT_EQ(values["domain"], "example.com");
  EXPECT_EQ(values["name"], "host.example.com");  // the short name gained its domain
  EXPECT_EQ(values["address"], "10.9.9.9");
  EXPECT_EQ(values["resolve:10.1.2.3"], "10.1.2.3");  // dynamically assigned name
  EXPECT_EQ(values["resolve:10.4.4.4"], "named.example.com");
  EXPECT_EQ(values["resolve:10.6.6.6"], "10.6.6.6");
  EXPECT_EQ(values["resolve:::1"], "(null)");
  EXPECT_EQ(values["own:HOST"], "1");
  EXPECT_EQ(values["own:HOST.EXAMPLE.COM"], "1");
  EXPECT_EQ(values["own:host.example.com"], "1");
  EXPECT_EQ(values["own:host2"], "0");
  EXPECT_EQ(values["own:hosta"], "0");
  EXPECT_EQ(values["ntoa6loopback"], "host.example.com");

  Namespace dotted;
  dotted.hostname = "host2";
  dotted.hosts = "127.0.0.1 localhost\n10.9.9.9 host2.com host2\n";
  EXPECT_EQ(RunChild(dotted)["domain"], "(null)");  // one dot: no domain
}

TEST(IpFamily, Probe) {
  struct Case {
    const char* name;
    std::vector<std::string> setup;
    std::vector<std::string> environment;
    const char* ipv6;
    const char* family;
  } cases[] = {
      {"dual stack, no preference", {}, {}, "1", "AF_INET"},
      {"dual stack, IPv6 preferred", {}, {"QAV_PREFER_IP_VERSION=6"}, "1", "AF_INET6"},
      {"dual stack, preference 5", {}, {"QAV_PREFER_IP_VERSION=5"}, "1", "AF_INET"},
      {"no IPv6, IPv6 preferred",
       {"echo 1 >/proc/sys/net/ipv6/conf/all/disable_ipv6"},
       {"QAV_PREFER_IP_VERSION=6"},
       "0",
       "AF_INET"},
  };
  for (const Case& c : cases) {
    Namespace ns;
    ns.setup = c.setup;
    ns.environment = c.environment;
    auto values = RunChild(ns);
    EXPECT_EQ(values["ipv4"], "1") << c.name;
    EXPECT_EQ(values["ipv6"], c.ipv6) << c.name;
    EXPECT_EQ(values["family"], c.family) << c.name;
  }
}

// The global address is found beside a link-local one (put on the loopback interface:
// it is the address list that counts, not the kind of interface).
TEST(IpFamily, GlobalSourceAddress) {
  Namespace ns;
  ns.setup = {"ip -6 addr add fe80::2/64 dev lo", "ip -6 addr add 2001:db8::1/128 dev lo"};
  EXPECT_EQ(RunChild(ns)["source6"], "1:2001:db8::1");
  Namespace none;
  EXPECT_EQ(RunChild(none)["source6"], "1:");
}

// Listen servers in the namespace; the child checks and reports with gtest.
QTEST_CHILD(ListenServers) {
  bool expect_ipv6 = std::getenv("XDPUDP_EXPECT_IPV6") != nullptr;
  ASSERT_EQ(QAV0_WinSockInitialization(), 1);
  SocketStatusEntry entry;
  QAV0_ClearSocketStatus(&entry);
  int opened = QAV0_ReadyListenServer(&entry, 0, QAV_LISTEN_BOTH, 0);
  ASSERT_EQ(opened, expect_ipv6 ? 4 : 2);
  EXPECT_EQ(entry.serverSocketCount, opened);
  for (int slot = 0; slot < 4; ++slot) {
    bool present = slot < 2 || expect_ipv6;
    EXPECT_EQ(entry.sock[slot] != 0, present) << slot;
    if (!present) continue;
    EXPECT_NE(QAV0_RetrieveSockPort(entry.sock[slot]), 0) << slot;
    EXPECT_NE(fcntl(entry.sock[slot], F_GETFD) & FD_CLOEXEC, 0)
        << "scripts the engine starts do not inherit it";
  }
  if (std::getenv("XDPUDP_NO_STDIN") != nullptr) {  // socket 0 stayed open, out of use
    char link[64] = "";
    EXPECT_GT(readlink("/proc/self/fd/0", link, sizeof link - 1), 0) << "socket 0 is kept open";
    EXPECT_EQ(std::string(link).rfind("socket:", 0), 0u) << link;
  }

  // Application sockets: type 3 gives one per family and protocol, into free slots.
  int v4_udp = 0, v6_udp = 0, v4_tcp = 0, v6_tcp = 0;
  int added = QAV0_OpenApplicationListenSocket(&entry, 0, QAV_LISTEN_BOTH, 0, &v4_udp, &v6_udp,
                                               &v4_tcp, &v6_tcp);
  EXPECT_EQ(added, expect_ipv6 ? 4 : 2);
  EXPECT_EQ(entry.appSocketCount, added);
  EXPECT_EQ(entry.sock[4], v4_udp);
  EXPECT_NE(v4_tcp, 0);
  EXPECT_EQ(v6_udp != 0, expect_ipv6);
  QAV0_CloseApplicationSocket(v4_udp, &entry);
  EXPECT_EQ(entry.sock[4], 0);
  int again = 0;
  EXPECT_EQ(QAV0_OpenApplicationListenSocket(&entry, 0, QAV_LISTEN_UDP, 0, &again, nullptr, nullptr,
                                             nullptr),
            expect_ipv6 ? 2 : 1);
  EXPECT_EQ(entry.sock[4], again);  // the closed slot is used again

  // Up to 28 application sockets; the next one is refused.
  while (entry.appSocketCount < 28)
    if (QAV0_OpenApplicationListenSocket(&entry, 0, QAV_LISTEN_TCP, 0, nullptr, nullptr, nullptr,
                                         nullptr) == 0)
      break;
  EXPECT_EQ(entry.appSocketCount, 28);
  EXPECT_EQ(QAV0_OpenApplicationListenSocket(&entry, 0, QAV_LISTEN_UDP, 0, nullptr, nullptr,
                                             nullptr, nullptr),
            0);
  QAV0_SetMaxSocketFD(&entry);
  int highest = 0;
  for (int32_t socket : entry.sock) highest = std::max(highest, socket);
  EXPECT_EQ(entry.maxFD, static_cast<uint32_t>(highest) + 1);

  // A datagram to the IPv4 UDP socket and a connect to the IPv4 TCP one.
  QAV0_SetServerSocketMask(&entry);
  EXPECT_EQ(entry.readMask.fd_count, static_cast<uint32_t>(opened));
  sockaddr_in6 target{};
  socklen_t length = sizeof target;
  getsockname(entry.sock[QAV_SLOT_IPV4_UDP], reinterpret_cast<sockaddr*>(&target), &length);
  int sender = socket(AF_INET, SOCK_DGRAM, 0);
  ASSERT_EQ(sendto(sender, "x", 1, 0, reinterpret_cast<sockaddr*>(&target), length), 1);
  length = sizeof target;
  getsockname(entry.sock[QAV_SLOT_IPV4_TCP], reinterpret_cast<sockaddr*>(&target), &length);
  int caller = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_EQ(connect(caller, reinterpret_cast<sockaddr*>(&target), length), 0);
  QAV_SocketSet ready{};
  for (int i = 0; i < 50 && ready.fd_count < 2; ++i) {
    ready = entry.readMask;
    QAV0_SelectRead(&ready, 100);
  }
  EXPECT_EQ(ready.fd_count, 2u);
  entry.readMask = ready;
  EXPECT_EQ(QAV0_IsServerUDPselected(&entry), entry.sock[QAV_SLOT_IPV4_UDP]);
  EXPECT_EQ(QAV0_IsServerUDPselected(&entry), 0);
  EXPECT_EQ(QAV0_IsServerTCPselected(&entry), entry.sock[QAV_SLOT_IPV4_TCP]);
  EXPECT_EQ(QAV0_IsServerTCPselected(&entry), 0);
  close(sender);
  close(caller);

  // A datagram port another socket holds is not shared, even with a socket that allows
  // reuse: what is sent to the port would reach only one of the two. Stream sockets keep
  // their reuse, so that a listener can bind its port while old connections linger.
  int squatter = socket(AF_INET, SOCK_DGRAM, 0);
  int on = 1;
  setsockopt(squatter, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in held{};
  held.sin_family = AF_INET;
  length = sizeof held;
  ASSERT_EQ(bind(squatter, reinterpret_cast<sockaddr*>(&held), sizeof held), 0);
  getsockname(squatter, reinterpret_cast<sockaddr*>(&held), &length);
  sockaddr_in6 local{};
  int error = 0;
  EXPECT_EQ(QAV0_OpenLocalSocket(AF_INET, SOCK_DGRAM, held.sin_port,
                                 reinterpret_cast<sockaddr*>(&local), 0, &error, 1),
            -1);
  EXPECT_EQ(error, EADDRINUSE);
  close(squatter);
  int stream = QAV0_OpenLocalSocket(AF_INET, SOCK_STREAM, 0, reinterpret_cast<sockaddr*>(&local), 0,
                                    &error, 1);
  ASSERT_GT(stream, 0);
  int reuse = 0;
  length = sizeof reuse;
  getsockopt(stream, SOL_SOCKET, SO_REUSEADDR, &reuse, &length);
  EXPECT_EQ(reuse, 1);
  close(stream);

  int kept = entry.sock[QAV_SLOT_IPV4_TCP];
  QAV0_CloseServerSocket(kept, &entry);
  EXPECT_EQ(entry.sock[QAV_SLOT_IPV4_TCP], 0);
  EXPECT_EQ(entry.serverSocketCount, opened - 1 + 28);
  QAV0_StopListenServer(&entry);
  EXPECT_EQ(entry.serverSocketCount, 0);
  for (int32_t socket : entry.sock) EXPECT_EQ(socket, 0);
  fflush(stdout);
}

TEST(ListenServer, InNamespaces) {
  struct Case {
    const char* name;
    std::vector<std::string> setup;
    std::vector<std::string> environment;
    bool without_stdin;
  } cases[] = {
      {"both families", {}, {"XDPUDP_EXPECT_IPV6=1"}, false},
      {"IPv6 unusable", {"echo 1 >/proc/sys/net/ipv6/conf/all/disable_ipv6"}, {}, false},
      {"no standard input: socket 0 skipped",
       {},
       {"XDPUDP_EXPECT_IPV6=1", "XDPUDP_NO_STDIN=1"},
       true},
  };
  for (const Case& c : cases) {
    Namespace ns;
    ns.hosts = "127.0.0.1 localhost host\n::1 localhost host\n";
    ns.setup = c.setup;
    ns.environment = c.environment;
    ns.environment.push_back("QAV_USE_DOMAIN_NAME=N");
    ns.child = "ListenServers";
    ns.without_stdin = c.without_stdin;
    std::string output;
    RunChild(ns, &output);
    EXPECT_NE(output.find("[       OK ] Child.ListenServers"), std::string::npos) << c.name << "\n"
                                                                                  << output;
  }
}

// A type-3 listen server on the host's addresses: a datagram and a connect from socat on
// each family; UDP is reported before TCP, IPv4 before IPv6.
QTEST_CHILD(SocatPeers) {
  SocketStatusEntry entry;
  QAV0_ClearSocketStatus(&entry);
  ASSERT_EQ(QAV0_ReadyListenServer(&entry, 0, QAV_LISTEN_BOTH, 0), 4);
  struct Peer {
    int slot;
    const char* address;
  } peers[] = {
      {QAV_SLOT_IPV4_UDP, "UDP4-SENDTO:127.0.0.1:"},
      {QAV_SLOT_IPV6_UDP, "UDP6-SENDTO:[::1]:"},
      {QAV_SLOT_IPV4_TCP, "TCP4:127.0.0.1:"},
      {QAV_SLOT_IPV6_TCP, "TCP6:[::1]:"},
  };
  for (const Peer& peer : peers) {
    std::string target =
        peer.address + std::to_string(QAV0_RetrieveSockPort(entry.sock[peer.slot]));
    ASSERT_TRUE(qtest::RunProgram({"socat", "-u", "-", target}, "ping\n").has_value())
        << "socat to " << target << " (is socat installed?)";
  }
  QAV0_SetMaxSocketFD(&entry);
  QAV0_SetServerSocketMask(&entry);
  QAV_SocketSet ready = entry.readMask;
  EXPECT_EQ(QAV0_SelectRead(&ready, 5000), 4);
  entry.readMask = ready;
  std::vector<int> reported;
  for (int socket; (socket = QAV0_IsServerUDPselected(&entry)) != 0;) reported.push_back(socket);
  for (int socket; (socket = QAV0_IsServerTCPselected(&entry)) != 0;) reported.push_back(socket);
  EXPECT_EQ(reported,
            (std::vector<int>{entry.sock[QAV_SLOT_IPV4_UDP], entry.sock[QAV_SLOT_IPV6_UDP],
                              entry.sock[QAV_SLOT_IPV4_TCP], entry.sock[QAV_SLOT_IPV6_TCP]}));
  char datagram[16] = "";
  EXPECT_EQ(recv(entry.sock[QAV_SLOT_IPV6_UDP], datagram, sizeof datagram, 0), 5);
  int connection = accept(entry.sock[QAV_SLOT_IPV6_TCP], nullptr, nullptr);
  EXPECT_GE(connection, 0);
  close(connection);
  QAV0_StopListenServer(&entry);
  fflush(stdout);
}

TEST(ListenServer, SocatPeersOnBothFamilies) {
  Namespace ns;
  ns.hosts = "127.0.0.1 localhost host\n::1 localhost host\n";
  ns.environment = {"QAV_USE_DOMAIN_NAME=N"};
  ns.child = "SocatPeers";
  std::string output;
  RunChild(ns, &output);
  EXPECT_NE(output.find("[       OK ] Child.SocatPeers"), std::string::npos) << output;
}

}  // namespace
