// The warehouse-proxy address of an agent's history uploads, given by its monitoring
// server's QYS_LOC command: an agent process, the monitoring-server double and two
// warehouse-proxy doubles on loopback. The exports go to the proxy the latest command
// named, the ones after the second command no more to the first.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <memory>
#include <string>

#include "qtest/case_directory.h"
#include "qtest/child_process.h"
#include "qtest/peer_on_free_port.h"
#include "qtest/report_line.h"

namespace {

using qtest::Field;

// The status of an agent command sent as a start on QGNCOMMAND.
std::string Command(qtest::ChildProcess& hub, const std::string& node, const std::string& text) {
  hub.Send("start " + node + " Command * QGNCOMMAND 0 \"" + text + "\"");
  return Field(hub.WaitFor("STARTED", 30), "status");
}

// A warehouse-proxy double and the route address of its READY line.
std::unique_ptr<qtest::ChildProcess> StartProxy(const std::string& dir, std::string* route) {
  auto proxy = std::make_unique<qtest::ChildProcess>(std::vector<std::string>{QYS_PROXY_DOUBLE},
                                                     std::vector<std::string>{}, dir);
  std::string ready = proxy->WaitFor("READY", 20);
  if (ready.empty()) return nullptr;
  *route = "ip:127.0.0.1[" + Field(ready, "port") + "]";
  return proxy;
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(WarehouseLocationPeer, TheNextExportGoesToTheProxyTheCommandNamed) {
  const std::string dir = qtest::NamedDirectory("warehouse_location_peer", true);
  std::filesystem::create_directories(dir + "/hist");
  std::string port, first_route, second_route;
  auto hub = qtest::StartOnFreeUdpPort({QGN_MONITOR_DOUBLE, "-name", "HUB_WHLOC"}, {}, dir, &port);
  ASSERT_TRUE(hub != nullptr);
  auto first = StartProxy(dir, &first_route);
  auto second = StartProxy(dir, &second_route);
  ASSERT_TRUE(first != nullptr && second != nullptr) << "a warehouse-proxy double did not start";
  qtest::ChildProcess agent(
      {QGN_AGENT},
      {"VEXO_HOSTNAME=WHLOCNODE", "VEXO_IP_PORT=0", "JQ_MALVOLIST=ip.udp:127.0.0.1[" + port + "]",
       "JQ_MALVODIRECT=Y", "VEXO_HIST_DIR=" + dir + "/hist",
       std::string("ATTRLIB=") + QUENDAL_ATTRLIB},
      dir);
  ASSERT_NE("", hub->WaitFor("HEARTBEAT", 30)) << hub->seen();

  ASSERT_EQ("0x00000000", Command(*hub, "WHLOCNODE", "QYS_LOC(" + first_route + ")"));
  // History of the local time, uploaded after every sample.
  hub->Send(
      "start WHLOCNODE History * LOCALTIME 1000 \"HIST(RETAIN(24)) WAREHOUSE(TRIGGER(1) P1(N))\"");
  ASSERT_EQ("0x00000000", Field(hub->WaitFor("STARTED", 30), "status")) << hub->seen();
  ASSERT_NE("", first->WaitFor("EXPORT", 30)) << first->seen() << hub->seen();

  ASSERT_EQ("0x00000000", Command(*hub, "WHLOCNODE", "QYS_LOC(" + second_route + ")"));
  ASSERT_NE("", second->WaitFor("EXPORT", 30)) << second->seen() << "\nfirst:\n" << first->seen();
  const size_t first_count = Count(first->seen(), "CREATE ");
  // One more export to the new address; the first proxy sees none of them.
  ASSERT_NE("", second->WaitFor("EXPORT", 30)) << second->seen();
  EXPECT_EQ(first_count, Count(first->seen(), "CREATE ")) << first->seen();
  EXPECT_NE(std::string::npos, second->seen().find("object=\"")) << second->seen();
  agent.Signal(SIGTERM);
  agent.Finish(20);
}

}  // namespace
