// libxdpudp.so as the log monitor uses it: loaded by name, its entries bound by name,
// a file provider started, both callbacks registered, stopped, and all of it again.
#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "gnxhost_logmonitor/log_monitor_engine.h"
#include "qfn/bss1.h"
#include "qfn/csv1.h"
#include "qtest/test_directory.h"

namespace {

int Data(const char*, const char*, const char*, const char*, const QAVP_AttributePair*, int) {
  return 0;
}
int Status(const char*, const char*, const char*, int) { return 0; }

int TaskCount() {
  int count = 0;
  DIR* tasks = opendir("/proc/self/task");
  if (tasks == nullptr) return -1;
  while (dirent* entry = readdir(tasks))
    if (entry->d_name[0] != '.') ++count;
  closedir(tasks);
  return count;
}

TEST(ProviderLoad, StartRegisterStopTwiceThroughTheLoadedLibrary) {
  ASSERT_NE(std::getenv("QUENDAL_LIB_DIR"), nullptr) << "QUENDAL_LIB_DIR names the build's lib";
  CSV1_Handle library = nullptr;
  ASSERT_EQ(CSV1_Load(&library, "xdpudp.dll"), 0);
  const char* names[] = {"QAVP_LoadMetafile",         "QAVP_StartCommonProvider",
                         "QAVP_StopCommonProvider",   "QAVP_RegisterStatusCallback",
                         "QAVP_RegisterDataCallback", "QAVP_RegisterMatchCallback"};
  void* entries[6] = {};
  for (int i = 0; i < 6; ++i) ASSERT_EQ(CSV1_Entry(library, names[i], &entries[i]), 0) << names[i];
  auto start = reinterpret_cast<QAVP_StartCommonProviderFn>(entries[1]);
  auto stop = reinterpret_cast<QAVP_StopCommonProviderFn>(entries[2]);
  auto status = reinterpret_cast<QAVP_RegisterStatusCallbackFn>(entries[3]);
  auto data = reinterpret_cast<QAVP_RegisterDataCallbackFn>(entries[4]);
  auto load = reinterpret_cast<QAVP_LoadMetafileFn>(entries[0]);
  std::string work = qtest::FreshDirectory("provider-load-work");
  ASSERT_FALSE(work.empty());
  ASSERT_EQ(BSS1_PutEnv(("QAV_WORK_PATH=" + work).c_str()), 0);
  const std::string metafile =
      "//APPL LOGS\n//NAME T1 P 60\n//SOURCE FILE /var/log/a.log\n//ATTRIBUTES\nA D 8\nB C 100\n";
  int before = -1;
  for (int round = 0; round < 2; ++round) {
    QAVP_Handle handle = nullptr;
    ASSERT_EQ(start(&handle, QAVP_PROVIDER_FILE), 0) << "round " << round;
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(status(handle, Status), 0);
    EXPECT_EQ(data(handle, Data), 0);
    // A file metafile loads into the running provider; the stop releases it again, so
    // the next round loads it anew.
    EXPECT_EQ(load(handle, metafile.c_str(), static_cast<int>(metafile.size() + 1)), 0);
    // A socket metafile is of a type this provider does not serve.
    const std::string sock =
        "//APPL SOCKS\n//NAME T1 P 60\n//SOURCE SOCK 127.0.0.2\n//ATTRIBUTES\nA D 8\n";
    EXPECT_NE(load(handle, sock.c_str(), static_cast<int>(sock.size() + 1)), 0);
    QAVP_Handle second = nullptr;
    EXPECT_EQ(start(&second, QAVP_PROVIDER_FILE), 14);
    EXPECT_EQ(stop(handle), 0);
    // Threads a runtime keeps for itself (a sanitizer's) exist after the first round.
    if (before < 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      before = TaskCount();
    }
  }
  // The provider's detached tasks end right after the stop; the library's code must not
  // be unmapped under them.
  for (int i = 0; i < 200 && TaskCount() > before; ++i) usleep(10000);
  ASSERT_EQ(TaskCount(), before);
  EXPECT_EQ(CSV1_Unload(library), 0);
}

}  // namespace
