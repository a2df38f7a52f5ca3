// Two host processes sharing one well-known port: the primary lists and routes to the
// secondary's services, and the secondary takes the port over when the primary dies.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "host_process.h"
#include "qtest/test_directory.h"

namespace {

using qwbtest::Curl;
using qwbtest::HostProcess;
using qwbtest::Reply;

bool WaitFor(const std::function<bool()>& condition, int seconds = 15) {
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < until) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

std::vector<std::string> Settings(const std::string& point, const std::string& home) {
  return {"QWB_SERVICEPOINT=" + point, "QWB_HOME=" + home, "QWB_CONFIG=" + home + "/none",
          "ASAN_OPTIONS=detect_leaks=0"};
}

// A host that shares the port held by the primary.
std::vector<std::string> SecondarySettings(const std::string& point, uint16_t well_known,
                                           const std::string& home) {
  std::vector<std::string> settings = Settings(point, home);
  settings.push_back("QTR_TRANSPORT=http:" + std::to_string(well_known) + " https:0");
  return settings;
}

TEST(PortSharing, PrimaryRoutesToTheSecondaryAndTheSecondaryTakesOver) {
  std::string home = qtest::FreshDirectory("sharing");
  uint16_t well_known = 0;
  std::unique_ptr<HostProcess> alpha = qwbtest::PrimaryHost(Settings("alpha", home), &well_known);
  ASSERT_TRUE(alpha && alpha->ready());
  std::string shared = "http://127.0.0.1:" + std::to_string(well_known);
  HostProcess beta(SecondarySettings("beta", well_known, home));
  ASSERT_TRUE(beta.ready());
  std::string beta_port = std::to_string(beta.port());

  // The secondary registers its service point with the primary.
  ASSERT_TRUE(WaitFor([&] {
    return Curl(shared + "/qwb/index.xml").body.find("<servicepoint>beta<location><protocol>ip.tcp<endpoint>" +
                                                     beta_port) != std::string::npos;
  }));
  Reply index = Curl(shared + "/");
  EXPECT_NE(index.body.find("<li>Service Point: alpha<ul>"), std::string::npos);
  EXPECT_NE(index.body.find("<a href=\"http://127.0.0.1:" + beta_port + "/demo/echo\">Echo service</a>"),
            std::string::npos)
      << index.body;

  // Two leading slashes and a service-point name: redirected to the owner's own port.
  Reply redirected = Curl("--path-as-is " + shared + "//beta/demo/count");
  EXPECT_EQ(redirected.status, 302);
  EXPECT_EQ(qwbtest::Header(redirected.head, "Location"), "http://127.0.0.1:" + beta_port + "/demo/count");
  // Three: the primary passes the request on and relays the response.
  Reply proxied = Curl("--path-as-is " + shared + "///beta/demo/count");
  EXPECT_EQ(proxied.status, 200);
  EXPECT_EQ(proxied.body, "count=1\r\n");
  Reply posted = Curl("--path-as-is --data-binary 'through the primary' " + shared + "///beta/demo/echo");
  EXPECT_EQ(posted.body, "through the primary");
  // A service point of this process is served here.
  Reply local = Curl("--path-as-is " + shared + "//alpha/demo/count");
  EXPECT_EQ(local.status, 200);
  Reply unknown = Curl("--path-as-is " + shared + "//gamma/demo/count");
  EXPECT_EQ(unknown.status, 404);

  // The primary dies: the secondary wins the next election and serves the port itself.
  // It is held still until the primary has gone: a dying process closes its sockets one
  // after the other, and a secondary that sees its connection close before the primary's
  // listener has, finds the port taken and nobody to connect to, and its next election
  // comes only a minute later.
  ASSERT_TRUE(beta.Stop());
  alpha->Kill();
  beta.Resume();
  ASSERT_TRUE(WaitFor([&] {
    Reply reply = Curl(shared + "/qwb/index.xml");
    return reply.status == 200 && reply.body.find("<servicepoint>beta<location><protocol>ip.tcp<endpoint>" +
                                                  beta_port) != std::string::npos &&
           reply.body.find("alpha") == std::string::npos;
  }));
  EXPECT_EQ(Curl(shared + "/demo/count").status, 200);
}

TEST(PortSharing, DirectoryUpdatesForeignToTheHostAreRefused) {
  std::string home = qtest::FreshDirectory("directory");
  uint16_t well_known = 0;
  std::unique_ptr<HostProcess> alpha = qwbtest::PrimaryHost(Settings("alpha", home), &well_known);
  ASSERT_TRUE(alpha && alpha->ready());
  std::string shared = "http://127.0.0.1:" + std::to_string(well_known);
  // An update may not take over a service point that this process serves itself.
  Reply update = Curl("--data 'n=alpha&e=1&d=Hijacked&a=0&s=/evil' " + shared + "/qwb/directory");
  EXPECT_EQ(update.status, 200);
  Reply index = Curl(shared + "/qwb/index.xml");
  EXPECT_EQ(index.body.find("/evil"), std::string::npos);
  // A proper update from this host is listed; an empty description withdraws it again.
  Curl("--data 'n=delta&e=4242&d=Delta+service&a=0&s=/delta/x' " + shared + "/qwb/directory");
  EXPECT_NE(Curl(shared + "/qwb/index.xml").body.find("<path>/delta/x</path><description>Delta service"),
            std::string::npos);
  Curl("--data 'n=delta&e=4242&a=1&s=/delta/x' " + shared + "/qwb/directory");
  EXPECT_EQ(Curl(shared + "/qwb/index.xml").body.find("/delta/x"), std::string::npos);
}

// An IPv4 address of this host other than loopback, or empty.
std::string OutsideAddress() {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return std::string();
  std::string found;
  for (ifaddrs* each = list; each && found.empty(); each = each->ifa_next) {
    if (each->ifa_addr == nullptr || each->ifa_addr->sa_family != AF_INET) continue;
    auto* address = reinterpret_cast<sockaddr_in*>(each->ifa_addr);
    if ((ntohl(address->sin_addr.s_addr) >> 24) == 127) continue;
    char text[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, &address->sin_addr, text, sizeof text);
    found = text;
  }
  freeifaddrs(list);
  return found;
}

TEST(PortSharing, DirectoryUpdatesComeFromLoopbackOnly) {
  std::string outside = OutsideAddress();
  if (outside.empty()) GTEST_FAIL() << "no address besides loopback";
  std::string home = qtest::FreshDirectory("outside");
  uint16_t well_known = 0;
  std::unique_ptr<HostProcess> alpha = qwbtest::PrimaryHost(Settings("alpha", home), &well_known);
  ASSERT_TRUE(alpha && alpha->ready());
  // The server listens on loopback only; this peer connects from another address of the host.
  std::string from_outside = "--interface " + outside + " ";
  Reply update = Curl(from_outside + "--data 'n=far&e=4242&d=Far&a=0&s=/far/x' http://127.0.0.1:" +
                      std::to_string(well_known) + "/qwb/directory");
  EXPECT_EQ(update.status, 403);
  // Nor is the server an open proxy for peers elsewhere.
  std::string target = "http://127.0.0.1:" + std::to_string(alpha->port()) + "/demo/count";
  EXPECT_EQ(Curl(from_outside + "-x http://127.0.0.1:" + std::to_string(well_known) + " " + target).status, 403);
  EXPECT_EQ(Curl("-x http://127.0.0.1:" + std::to_string(well_known) + " " + target).body, "count=1\r\n");
  EXPECT_EQ(Curl("http://127.0.0.1:" + std::to_string(well_known) + "/qwb/index.xml").body.find("/far/x"),
            std::string::npos);
}

}  // namespace
