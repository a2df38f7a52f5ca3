// The service dispatcher: the main routine on its thread, the status reports other
// processes read from the service's key, controls from a call and from SIGTERM.
#include "qsvc/service_dispatcher.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "qreg/registry.h"

namespace {

// Runs a service's main routine through the dispatcher inside the test process and compares what
// it left in the registry and in the handler. ServiceMain makes three reports through Report,
// which reads each one back from the service's key into g_seen, while Handler gathers the controls
// that arrive. The second test checks both lists after the dispatcher has returned. Nothing clears
// these globals, so the comparison holds for one run of ServiceMain per process.
const std::string kKey = "SYSTEM\\CurrentControlSet\\Services\\qsvc_dispatch";

uint32_t Recorded(const char* value) {
  QREG_HKEY key = nullptr;
  if (QREG_OpenKey(QREG_HKEY_LOCAL_MACHINE, kKey.c_str(), QREG_KEY_READ, &key) != QREG_SUCCESS) return 0xFFFFFFFF;
  // The number starts at the same mark as a key that does not open, since the query's own result
  // is not looked at.
  uint32_t number = 0xFFFFFFFF, length = sizeof number, type = 0;
  QREG_QueryValue(key, value, &type, &number, &length);
  QREG_CloseKey(key);
  return number;
}

struct Seen {
  uint32_t state, checkpoint, wait_hint;
  bool operator==(const Seen&) const = default;
};
std::vector<Seen> g_seen;
// The handler runs on the thread that sends the control: the service's and the dispatcher's.
std::mutex g_controls_mutex;
std::vector<uint32_t> g_controls;
std::atomic<bool> g_stopped{false};

void Report(uint32_t state, uint32_t checkpoint, uint32_t wait_hint) {
  qsvc::ServiceStatus status;
  status.current_state = state;
  status.checkpoint = checkpoint;
  status.wait_hint = wait_hint;
  ASSERT_TRUE(qsvc::SetServiceStatus(status));
  // Read back at once, so a report must be in the registry by the time SetServiceStatus returns.
  g_seen.push_back({Recorded("State"), Recorded("CheckPoint"), Recorded("WaitHint")});
  EXPECT_EQ(static_cast<uint32_t>(getpid()), Recorded("ProcessId"));
}

void Handler(uint32_t control) {
  {
    std::lock_guard<std::mutex> hold(g_controls_mutex);
    g_controls.push_back(control);
  }
  // Set after the push, so whoever sees the flag finds the stop control already in the list.
  if (control == qsvc::kControlStop) g_stopped = true;
}

void ServiceMain(int, char**) {
  uint32_t error = 0;
  // Only the name the dispatcher was started with can register a handler; another one gets the
  // error for a service that does not exist.
  EXPECT_FALSE(qsvc::RegisterServiceCtrlHandler("other", Handler, &error));
  EXPECT_EQ(qsvc::kErrorServiceDoesNotExist, error);
  ASSERT_TRUE(qsvc::RegisterServiceCtrlHandler("qsvc_dispatch", Handler, &error));
  Report(qsvc::kStartPending, 1, 1000);
  Report(qsvc::kRunning, 0, 0);
  qsvc::SendControl(qsvc::kControlInterrogate);
  // SIGTERM reaches the handler as the stop control.
  kill(getpid(), SIGTERM);
  // The signal is handled asynchronously, so this waits up to 200 times 10 ms, about two seconds.
  for (int i = 0; i < 200 && !g_stopped; ++i) usleep(10000);
  Report(qsvc::kStopped, 0, 0);
}

TEST(QsvcDispatcher, AbsentServiceFails1063WithItsText) {
  EXPECT_EQ(1063u, qsvc::StartServiceCtrlDispatcher("qsvc_absent", ServiceMain));
  EXPECT_EQ("The service process could not connect to the service controller.", qsvc::SystemMessage(1063));
  EXPECT_FALSE(qsvc::SetServiceStatus(qsvc::ServiceStatus{})) << "no dispatcher runs";
}

TEST(QsvcDispatcher, RunsTheMainRoutineAndRecordsItsReports) {
  QREG_HKEY key = nullptr;
  // The dispatcher needs the service's key to exist.
  ASSERT_EQ(QREG_CreateKey(QREG_HKEY_LOCAL_MACHINE, kKey.c_str(), &key), 0);
  QREG_CloseKey(key);
  EXPECT_EQ(0u, qsvc::StartServiceCtrlDispatcher("qsvc_dispatch", ServiceMain));
  EXPECT_EQ(g_seen, (std::vector<Seen>{{qsvc::kStartPending, 1, 1000}, {qsvc::kRunning, 0, 0}, {qsvc::kStopped, 0, 0}}));
  std::lock_guard<std::mutex> hold(g_controls_mutex);
  EXPECT_EQ(g_controls, (std::vector<uint32_t>{qsvc::kControlInterrogate, qsvc::kControlStop}));
}

}  // namespace
