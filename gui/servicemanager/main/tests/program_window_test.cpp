// The real svcpanel's window offscreen (the tests' platform): -x opens no log and, without
// portal client data, ends; no options open the window with no log, -A opens it and writes
// one; the window moves a QRPB0_HOSTNAME of the system environment key to
// QTRB_INTERFACELIST.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <string>
#include <thread>

#include "program_case.h"
#include "qreg/registry.h"

namespace {

namespace fs = std::filesystem;

using svcpanel_testing::Contains;
using svcpanel_testing::kSystemEnvironment;
using svcpanel_testing::ProgramCase;
using svcpanel_testing::Read;

TEST_F(ProgramCase, TheWindowOffscreenAndTheLogOfItsOptions) {
  // -x opens no log; without portal client data it says so and the program ends.
  qtest::ChildProcess launcher(Words({"-x"}), Environment(true));
  std::string output;
  ASSERT_TRUE(launcher.Exchange("", &output, 120));
  EXPECT_EQ(launcher.Finish(60), 0);
  EXPECT_TRUE(Contains(Read(root_ / "stderr.txt"),
                       "No Sarvik Enterprise Portal data exists on this machine."));
  EXPECT_TRUE(Logs().empty());

  // Offscreen: no options open the window with no log; -A opens it and writes one. The
  // window moves a QRPB0_HOSTNAME of the system environment key to QTRB_INTERFACELIST.
  QREG_HKEY key = nullptr;
  ASSERT_EQ(QREG_CreateKey(QREG_HKEY_LOCAL_MACHINE, kSystemEnvironment, &key), 0);
  ASSERT_EQ(QREG_SetValue(key, "QRPB0_HOSTNAME", QREG_SZ, "hosta", 6), 0);
  for (const bool withA : {false, true}) {
    SCOPED_TRACE(withA ? "-A" : "no options");
    for (const fs::path& log : Logs()) fs::remove(log);
    qtest::ChildProcess window(withA ? Words({"-A"}) : Words({}), Environment(true));
    ASSERT_TRUE(window.started());
    bool logged = false;
    for (int i = 0; i < 300 && !logged; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      logged = Contains(TheLog(), "in interactive mode");
      if (!withA && i == 50) break;  // five seconds with the window open
    }
    EXPECT_FALSE(window.Ended()) << "the window is open";
    EXPECT_EQ(logged, withA) << TheLog();
    EXPECT_EQ(Logs().size(), withA ? 1u : 0u);
    window.Signal(SIGKILL);
  }
  char moved[16] = {};
  uint32_t length = sizeof moved;
  uint32_t type = 0;
  EXPECT_EQ(QREG_QueryValue(key, "QTRB_INTERFACELIST", &type, moved, &length), 0);
  EXPECT_STREQ(moved, "hosta");
  length = sizeof moved;
  EXPECT_NE(QREG_QueryValue(key, "QRPB0_HOSTNAME", &type, moved, &length), 0);
  QREG_CloseKey(key);
}

}  // namespace
