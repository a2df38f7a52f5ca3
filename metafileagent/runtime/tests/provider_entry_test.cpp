// The host's start and stop calls: results by provider type, one provider per process,
// the handle block, the process settings and repeated start and stop cycles.
#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "qfn/bss1.h"
#include "qtest/free_port.h"
#include "xdpudp/anchor.h"
#include "xdpudp/main_anchor.h"
#include "xdpudp/provider_api.h"
#include "xdpudp/storage.h"

namespace {

// Drives the host's start and stop calls and checks their result codes, the handle they give and
// what they leave in the process. A successful start hands back a block that holds the pointer to
// the provider's anchor, and the same handle goes to the stop. Since a process runs one provider
// at a time, each test has to stop what it started, or the next start is refused with 14. The
// thread count read from /proc serves the last test, which compares it before and after many
// cycles.
int TaskCount() {
  int count = 0;
  DIR* tasks = opendir("/proc/self/task");
  if (tasks == nullptr) return -1;
  while (dirent* entry = readdir(tasks))
    if (entry->d_name[0] != '.') ++count;
  closedir(tasks);
  return count;
}

// Pairs a provider type with the code its start has to return; 0 stands for a running provider,
// which the test then stops.
struct StartCase {
  int dpType;
  int result;
};

TEST(StartCommonProvider, ResultByProviderType) {
  // FILE, ODBC, SCRP, SOCK, HTTP, APIS, ASFS and POST run; types without servers here,
  // SNMP without its library, and codes outside the table never give a handle.
  qtest::LoopbackSocket port = qtest::BindLoopback(SOCK_STREAM);
  ASSERT_GE(port.fd, 0);
  // Binding made the system choose a free port; the socket is closed again because the provider
  // has to bind that number itself.
  close(port.fd);  // the socket server's port: one no other test uses
  ASSERT_EQ(BSS1_PutEnv(("QAVP_DP_PORT=" + std::to_string(port.port)).c_str()), 0);
  qtest::LoopbackSocket postPort = qtest::BindLoopback(SOCK_DGRAM);
  ASSERT_GE(postPort.fd, 0);
  close(postPort.fd);  // the post server's port, likewise
  ASSERT_EQ(BSS1_PutEnv(("QAVP_POST_DP_PORT=" + std::to_string(postPort.port)).c_str()), 0);
  const StartCase cases[] = {{-1, 1},           {9, 1},
                             {QAVP_DP_FILE, 0}, {QAVP_DP_ODBC, 0},
                             {QAVP_DP_SCRP, 0}, {QAVP_DP_APIS, 0},
                             {QAVP_DP_ASFS, 0}, {QAVP_DP_HTTP, 0},
                             {QAVP_DP_POST, 0}, {8, 0},
                             {QAVP_DP_SNMP, 4}};
  for (const StartCase& c : cases) {
    // A value that is not null, so the check for null after a failed start proves that the call
    // cleared the slot and did not just leave it as it was.
    void* handle = reinterpret_cast<void*>(0x1);
    int result = QAVP_StartCommonProvider(&handle, c.dpType);
    EXPECT_EQ(result, c.result) << "type " << c.dpType;
    if (c.result == 0) {
      ASSERT_NE(handle, nullptr) << "type " << c.dpType;
      DP_Anchor* anchor = *static_cast<DP_Anchor**>(handle);
      EXPECT_EQ(anchor->DPtype, c.dpType);
      EXPECT_EQ(anchor->CommonProviderMode, 1);
      EXPECT_NE(anchor->CommHandle, nullptr) << "published before the start returns";
      EXPECT_EQ(QAVP_StopCommonProvider(handle), 0);
    } else {
      EXPECT_EQ(handle, nullptr) << "type " << c.dpType;
    }
    // Checked after failures as well as stops: an anchor left behind would make the next case
    // return 14 instead of its own code.
    EXPECT_EQ(QAVP_GetMainDPanchor(c.dpType), nullptr) << "type " << c.dpType;
  }
}

TEST(StartCommonProvider, NullSlotIsRefused) {
  EXPECT_EQ(QAVP_StartCommonProvider(nullptr, QAVP_DP_FILE), 6);
  EXPECT_EQ(QAVP_GetMainDPanchor(QAVP_DP_FILE), nullptr);
}

// The loop includes the type that is already running, so the refusal depends on there being a
// provider and not on its type. The slot is cleared here too, and the running anchor has to stay
// the same object.
TEST(StartCommonProvider, SecondStartOfAnyTypeLeavesTheRunningOneAlone) {
  void* handle = nullptr;
  ASSERT_EQ(QAVP_StartCommonProvider(&handle, QAVP_DP_FILE), 0);
  DP_Anchor* running = *static_cast<DP_Anchor**>(handle);
  for (int type = 0; type < QAVP_DP_TYPES; ++type) {
    void* second = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(QAVP_StartCommonProvider(&second, type), 14) << "type " << type;
    EXPECT_EQ(second, nullptr);
  }
  EXPECT_EQ(QAVP_GetMainDPanchor(QAVP_DP_FILE), running);
  EXPECT_EQ(running->DPtype, QAVP_DP_FILE);
  EXPECT_EQ(QAVP_StopCommonProvider(handle), 0);
}

// Either thread may win, so the results are compared as a pair: the smaller has to be 0 and the
// larger 14. The winner is stopped only after both threads are joined, so the loser cannot start
// after a finished stop and get 0 as well.
TEST(StartCommonProvider, TwoFirstStartsAtOnceGiveOneProvider) {
  for (int round = 0; round < 20; ++round) {
    void* handles[2] = {};
    int results[2] = {-1, -1};
    std::thread first([&] { results[0] = QAVP_StartCommonProvider(&handles[0], QAVP_DP_FILE); });
    std::thread second([&] { results[1] = QAVP_StartCommonProvider(&handles[1], QAVP_DP_FILE); });
    first.join();
    second.join();
    EXPECT_EQ(std::min(results[0], results[1]), 0);
    EXPECT_EQ(std::max(results[0], results[1]), 14);
    int winner = results[0] == 0 ? 0 : 1;
    // The loser's slot has to stay null, as a host could otherwise stop a provider it never got.
    EXPECT_EQ(handles[1 - winner], nullptr);
    EXPECT_EQ(QAVP_StopCommonProvider(handles[winner]), 0);
  }
}

// The codes tell the two errors apart: 5 for no handle at all, 6 for a handle whose block has no
// anchor in it.
TEST(StopCommonProvider, HandleErrors) {
  EXPECT_EQ(QAVP_StopCommonProvider(nullptr), 5);
  // A block that holds no anchor is refused and still freed (the leak check sees it).
  void* empty = QAV0_GetStorage(sizeof(DP_Anchor*));
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(QAVP_StopCommonProvider(empty), 6);
}

TEST(StopCommonProvider, StartAfterStopRunsAgainAndStopsQuickly) {
  for (int round = 0; round < 3; ++round) {
    void* handle = nullptr;
    ASSERT_EQ(QAVP_StartCommonProvider(&handle, QAVP_DP_FILE), 0) << "round " << round;
    auto begin = std::chrono::steady_clock::now();
    EXPECT_EQ(QAVP_StopCommonProvider(handle), 0);
    // The bound catches a stop that sits out a long wait instead of noticing that its tasks have
    // ended; the steady clock keeps changes of the system time out of the measurement.
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(1500));
    EXPECT_EQ(QAVP_GetMainDPanchor(QAVP_DP_FILE), nullptr);
  }
}

TEST(StartCommonProvider, PutsTheProcessSettings) {
  void* handle = nullptr;
  ASSERT_EQ(QAVP_StartCommonProvider(&handle, QAVP_DP_FILE), 0);
  EXPECT_STREQ(BSS1_GetEnv("QAVP_COMMON_PROVIDER", ""), "Y");
  EXPECT_STREQ(BSS1_GetEnv("QHF_MAXCOLS", ""), "127");
  EXPECT_STREQ(BSS1_GetEnv("QAVP_ENABLE_DPLOG", ""), "N");
  EXPECT_STREQ(BSS1_GetEnv("QAVP_AUTOMATION_SERVER", ""), "N");
  // N is put only where no value was set before, as the next test shows, so in a shared process
  // this test has to run ahead of that one.
  EXPECT_STREQ(BSS1_GetEnv("QAVP_CONSOLE_SERVER", ""), "N");
  EXPECT_EQ(QAVP_StopCommonProvider(handle), 0);
}

TEST(StartCommonProvider, KeepsAPresetConsoleServer) {
  ASSERT_EQ(BSS1_PutEnv("QAVP_CONSOLE_SERVER=Y"), 0);
  void* handle = nullptr;
  ASSERT_EQ(QAVP_StartCommonProvider(&handle, QAVP_DP_FILE), 0);
  EXPECT_STREQ(BSS1_GetEnv("QAVP_CONSOLE_SERVER", ""), "Y");
  EXPECT_EQ(QAVP_StopCommonProvider(handle), 0);
}

TEST(StartCommonProvider, CyclesLeaveNoThreadBehind) {
  // One cycle first, so that threads a runtime keeps for itself (a sanitizer's) exist.
  void* first = nullptr;
  ASSERT_EQ(QAVP_StartCommonProvider(&first, QAVP_DP_FILE), 0);
  ASSERT_EQ(QAVP_StopCommonProvider(first), 0);
  // Gives the detached tasks of the first cycle time to end; counted too early, they would raise
  // the base figure and hide threads left behind later.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  int before = TaskCount();
  ASSERT_GT(before, 0);
  for (int cycle = 0; cycle < 200; ++cycle) {
    void* handle = nullptr;
    ASSERT_EQ(QAVP_StartCommonProvider(&handle, QAVP_DP_FILE), 0) << "cycle " << cycle;
    // A host routine is registered in each cycle so that the stop also runs with one in place.
    ASSERT_EQ(QAVP_RegisterStatusCallback(
                  handle, [](const char*, const char*, const char*, int) { return 0; }),
              0);
    ASSERT_EQ(QAVP_StopCommonProvider(handle), 0) << "cycle " << cycle;
  }
  // The provider's detached tasks end right after they have given up their entries.
  for (int i = 0; i < 200 && TaskCount() > before; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // The wait above ends after two seconds at most, so a thread that never ends shows up here as a
  // failed comparison and not as a hanging test.
  EXPECT_EQ(TaskCount(), before);
}

}  // namespace
