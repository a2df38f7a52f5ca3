// A remote shutdown of the notify server's own listener: allowed from this host, and from
// a host in another network namespace joined by a veth pair refused, the listener still
// serving. Each side runs in a process of its own (the runtime binds in the namespace it
// starts in); without namespaces (root, iproute2) the test fails and says why.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>

#include "qfn/pfm1.h"
#include "qlbcore/global_store.h"
#include "qlbcore/requester.h"
#include "qlbreq/notify.h"
#include "qlbreq/requester.h"
#include "qrp/qrp.h"
#include "qrp/status.h"
#include "qtest/child_entry.h"
#include "qtest/child_process.h"
#include "qtest/network_namespace.h"
#include "qtest/trace_capture.h"
#include "socket_table.h"

namespace {

const SQL1_NotifyBlock* Block() {
  return static_cast<const SQL1_NotifyBlock*>(qlbcore::GlobalStore()->serverData->notifyServer);
}

bool Ended(const SQL1_NotifyBlock* block, int seconds) {
  for (int i = 0; i < seconds * 100; ++i) {
    {
      std::lock_guard<std::mutex> hold(const_cast<SQL1_NotifyBlock*>(block)->mutex);
      if (block->ended) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// Asks the listener at the address to shut down: the status.
status__t RemoteShutdown(const std::string& address) {
  uint8_t bytes[104];
  uint32_t length = sizeof bytes;
  status__t status = 0;
  socket__from_name(0, address.data(), static_cast<uint32_t>(address.size()), 0, bytes, &length,
                    &status);
  if (status != 0) return status;
  handle_t h = rpc__bind(&uuid__nil, bytes, length, &status);
  if (status != 0) return status;
  status__t shutdown = 0;
  const uint32_t fault = PFM1_Run([&] { rrpc__shutdown(h, &shutdown); });
  rpc__free_handle(h, &status);
  return fault != 0 ? fault : shutdown;
}

std::string OwnAddress() {
  const SQL1_NotifySocket& entry = qlbcore::GlobalStore()->serverData->sockets[0];
  return std::string(entry.socketText, strnlen(entry.socketText, sizeof entry.socketText)) + "[" +
         std::to_string(entry.port) + "]";
}

QTEST_CHILD(LoopbackShutdownStopsTheListener) {
  ASSERT_EQ(0, sql1init(SQL1_OPTION_NOTIFY_SERVER));
  ASSERT_TRUE(Block()->ownListener);
  EXPECT_EQ(0u, RemoteShutdown(OwnAddress()));
  EXPECT_TRUE(Ended(Block(), 10));
  // A listener that has ended is not stopped again: the termination goes on.
  EXPECT_EQ(0, sql1term());
}

// The listener in its namespace: prints its address, answers "check" with whether it still
// listens, ends at the end of its input.
QTEST_CHILD(ListenerInNamespace) {
  qtest::TraceCapture& capture = qtest::TraceCapture::Lasting();
  ASSERT_EQ(0, sql1init(SQL1_OPTION_NOTIFY_SERVER));
  ASSERT_GE(qlbcore::GlobalStore()->serverData->socketCount, 1);
  std::cout << "ADDRESS " << OwnAddress() << std::endl;
  std::string line;
  while (std::getline(std::cin, line))
    if (line == "check")
      std::cout << "LISTENING " << (Ended(Block(), 0) ? 0 : 1) << " refused by the check "
                << capture.Has("Remote shutdown refused: caller ip:#10.165.4.2") << std::endl;
  EXPECT_EQ(0, sql1term());
}

QTEST_CHILD(ShutdownFromNamespace) {
  const char* target = std::getenv("NOTIFY_TARGET");
  ASSERT_NE(nullptr, target);
  char line[64];
  std::snprintf(line, sizeof line, "SHUTDOWN 0x%08x", RemoteShutdown(target));
  std::cout << line << std::endl;
}

TEST(NotifyShutdown, FromThisHostTheOwnListenerStops) {
  qtest::ChildProcess child({qtest::SelfProgram(), "--child", "LoopbackShutdownStopsTheListener"});
  ASSERT_TRUE(child.started());
  std::string output;
  EXPECT_TRUE(child.Exchange("", &output));
  EXPECT_EQ(0, child.Finish()) << output;
  EXPECT_NE(std::string::npos, output.find("[       OK ] Child.LoopbackShutdownStopsTheListener"))
      << output;
}

TEST(NotifyShutdown, FromAnotherHostItIsRefusedAndTheListenerServesOn) {
  qtest::NetworkNamespace listener("nl"), caller("nc");
  ASSERT_TRUE(listener.ok()) << listener.error();
  ASSERT_TRUE(caller.ok()) << caller.error();
  ASSERT_TRUE(qtest::ConnectNamespaces(listener, "vl", caller, "vc"));
  ASSERT_TRUE(listener.Run("ip addr add 10.165.4.1/24 dev vl"));
  ASSERT_TRUE(caller.Run("ip addr add 10.165.4.2/24 dev vc"));
  qtest::ChildProcess side(listener.Exec({qtest::SelfProgram(), "--child", "ListenerInNamespace"}),
                           {"QTRB_INTERFACELIST=!10.165.4.1"});
  ASSERT_TRUE(side.started());
  const std::string address = side.WaitFor("ADDRESS ", 30);
  ASSERT_FALSE(address.empty()) << side.seen();
  const std::string target = address.substr(std::strlen("ADDRESS "));
  ASSERT_NE(std::string::npos, target.find("10.165.4.1")) << target;
  qtest::ChildProcess attacker(
      caller.Exec({qtest::SelfProgram(), "--child", "ShutdownFromNamespace"}),
      {"NOTIFY_TARGET=" + target, "QTRB_INTERFACELIST=!10.165.4.2"});
  ASSERT_TRUE(attacker.started());
  char refused[32];
  std::snprintf(refused, sizeof refused, "SHUTDOWN 0x%08x", QRP1_STC_SHUTDOWN_NOT_ALLOWED);
  const std::string answer = attacker.WaitFor("SHUTDOWN ", 60);
  EXPECT_EQ(refused, answer) << attacker.seen();
  EXPECT_EQ(0, attacker.Finish());
  side.Send("check");
  EXPECT_EQ("LISTENING 1 refused by the check 1", side.WaitFor("LISTENING ", 10));
  std::string rest;
  EXPECT_TRUE(side.Exchange("", &rest));
  EXPECT_EQ(0, side.Finish()) << rest;
}

}  // namespace
