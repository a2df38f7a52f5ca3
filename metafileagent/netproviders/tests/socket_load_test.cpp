// libxdpudp.so loaded by name and bound by name, as the log monitor does, started as a
// SOCK provider with data and status callbacks: socat partners over UDP on 127.0.0.1 and
// TCP on ::1 name their metafile and send rows; the callbacks see them online, their
// rows, and offline after their end of input.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "gnxhost_logmonitor/log_monitor_engine.h"
#include "qfn/bss1.h"
#include "qfn/csv1.h"
#include "qtest/child_process.h"
#include "qtest/test_directory.h"
#include "socket_sandbox.h"

namespace {

constexpr int kSockProvider = 8;

std::mutex calls_lock;
std::condition_variable calls_changed;
std::vector<std::string> calls;  // "table status" or "table row name"

int Data(const char*, const char* table, const char*, const char*, const QAVP_AttributePair* pairs,
         int count) {
  std::string name;
  for (int i = 0; i < 127 && count > 0; ++i)
    if (pairs[i].name != nullptr && std::string(pairs[i].name) == "Name") name = pairs[i].value;
  std::lock_guard<std::mutex> hold(calls_lock);
  calls.push_back(std::string(table) + " row " + name);
  calls_changed.notify_all();
  return 0;
}

int Status(const char*, const char* table, const char*, int status) {
  std::lock_guard<std::mutex> hold(calls_lock);
  calls.push_back(std::string(table) + " " + std::to_string(status));
  calls_changed.notify_all();
  return 0;
}

bool Seen(const std::string& call, int seconds = 20) {
  std::unique_lock<std::mutex> hold(calls_lock);
  return calls_changed.wait_for(hold, std::chrono::seconds(seconds), [&] {
    for (const std::string& c : calls)
      if (c == call) return true;
    return false;
  });
}

TEST(SocketProviderLoad, PartnersRowsReachTheCallbacksOfTheLoadedLibrary) {
  ASSERT_TRUE(qsock::TheSandbox().error.empty()) << qsock::TheSandbox().error;
  ASSERT_NE(std::getenv("QUENDAL_LIB_DIR"), nullptr) << "QUENDAL_LIB_DIR names the build's lib";
  std::string work = qtest::FreshDirectory("socket-load-work");
  ASSERT_FALSE(work.empty());
  std::ofstream(work + "/ORDERS.mdl") << "//APPL ORDERS\n//NAME ROWS E 2\n"
                                         "//SOURCE SOCK 127.0.0.9\n//CONFIRM SEQ\n"
                                         "//ATTRIBUTES ';'\nName D 32\nValue C 999999\n";
  ASSERT_EQ(BSS1_PutEnv(("QAV_WORK_PATH=" + work + "/").c_str()), 0);
  ASSERT_EQ(BSS1_PutEnv("QAVP_SOCK_INADDR_ANY=Y"), 0);
  CSV1_Handle library = nullptr;
  ASSERT_EQ(CSV1_Load(&library, "xdpudp.dll"), 0);
  const char* names[] = {"QAVP_StartCommonProvider", "QAVP_StopCommonProvider",
                         "QAVP_RegisterStatusCallback", "QAVP_RegisterDataCallback"};
  void* entries[4] = {};
  for (int i = 0; i < 4; ++i) ASSERT_EQ(CSV1_Entry(library, names[i], &entries[i]), 0) << names[i];
  auto start = reinterpret_cast<QAVP_StartCommonProviderFn>(entries[0]);
  auto stop = reinterpret_cast<QAVP_StopCommonProviderFn>(entries[1]);
  auto status = reinterpret_cast<QAVP_RegisterStatusCallbackFn>(entries[2]);
  auto data = reinterpret_cast<QAVP_RegisterDataCallbackFn>(entries[3]);
  QAVP_Handle handle = nullptr;
  ASSERT_EQ(start(&handle, kSockProvider), 0);
  ASSERT_EQ(status(handle, Status), 0);
  ASSERT_EQ(data(handle, Data), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));

  std::optional<std::string> udp = qtest::RunProgram(
      {"sh", "-c",
       "( printf '//ORDERS\\n'; sleep 0.3; printf 'u1;1\\n'; sleep 0.3; printf 'u2;2\\n';"
       " sleep 0.5 ) | socat -t 1 - UDP4:127.0.0.1:7500 | od -An -tx1 | tr -d ' \\n'"},
      "", 30);
  ASSERT_TRUE(udp.has_value()) << "socat is needed";
  EXPECT_EQ(*udp, "000000010000000200000003") << "the SEQ acknowledgements socat read";
  std::optional<std::string> tcp = qtest::RunProgram(
      {"sh", "-c",
       "( printf '//ORDERS\\nt1;1\\nt'; sleep 0.3; printf '2;2\\n//END-DP-INPUT\\n'; sleep 0.5 )"
       " | socat -t 1 - TCP6:[::1]:7500 > /dev/null"},
      "", 30);
  ASSERT_TRUE(tcp.has_value());
  EXPECT_TRUE(Seen("ROWS 1"));
  for (const char* row : {"ROWS row u1", "ROWS row u2", "ROWS row t1", "ROWS row t2"})
    EXPECT_TRUE(Seen(row)) << row;
  EXPECT_TRUE(Seen("ROWS 0")) << "offline once the table's data (2 s) have expired";
  EXPECT_EQ(stop(handle), 0);
  EXPECT_EQ(CSV1_Unload(library), 0);
}

}  // namespace
