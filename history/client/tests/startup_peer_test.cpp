// The client's once-only start-up: the well-known mode its first export decides, start-ups
// whose threads cannot be created, and the error statistics object it installs. Each case
// is a process of its own (the start-up runs once per process).
#include <pthread.h>

#include "peer_harness.h"
#include "qfn/bss1.h"
#include "qtest/trace_capture.h"
#include "qys/base.h"
#include "status_manager.h"

namespace qyslink_test {
namespace {

// While it lives, every thread the process creates asks for a stack no system gives, so that
// each creation fails; the process's default attributes come back when it goes.
class ThreadsCannotBeCreated {
 public:
  ThreadsCannotBeCreated() {
    pthread_getattr_default_np(&saved_);
    pthread_attr_t huge;
    pthread_attr_init(&huge);
    pthread_attr_setstacksize(&huge, size_t{1} << 46);
    pthread_setattr_default_np(&huge);
    pthread_attr_destroy(&huge);
  }
  ~ThreadsCannotBeCreated() {
    pthread_setattr_default_np(&saved_);
    pthread_attr_destroy(&saved_);
  }

 private:
  pthread_attr_t saved_;
};

// The proxy double's port as the well-known one, for the settings the first export reads.
void UseWellKnownAddressOf(long port) {
  BSS1_PutEnv("QYS_WELLKNOWNHOSTNAME=127.0.0.1");
  BSS1_PutEnv(("QYS_WELLKNOWNPORT=" + std::to_string(port)).c_str());
}

uint32_t ThreadExport(const std::string& route, const std::string& notify) {
  int last = -1;
  return QYS_ExportHistoryThread(1, 0, "DSKTAB", nullptr, nullptr, "QRM", "DSKTAB", "WAREHOUSE",
                                 "DSKTAB", "Primary:HOST:NT", "", "qnduser", route.c_str(),
                                 notify.c_str(), nullptr, nullptr, &last);
}

// The first export's well-known bit puts the whole process in well-known mode: an export
// without a route reaches the proxy at the well-known address, the one after it too,
// although it no longer asks for that mode.
TEST_F(HistoryPeerTest, TheFirstExportDecidesWellKnownModeForTheProcess) {
  StartDouble();
  UseWellKnownAddressOf(port_);
  qtest::TraceCapture trace("ALL");
  EXPECT_EQ(0u, Export("", QYS_OPT_WELL_KNOWN));
  EXPECT_TRUE(trace.Has("Using wellknown host/port"));
  EXPECT_FALSE(LinesUntil("DESTROY").empty()) << proxy_->seen();
  EXPECT_EQ(0u, Export(""));
  EXPECT_FALSE(LinesUntil("DESTROY").empty()) << proxy_->seen();
  EXPECT_EQ(2, trace.Count("routeNode using well known addr ip:127.0.0.1["));
}

// Without the bit in the first export, a later export asking for it does not change the
// mode: without a route it takes the default route, not the well-known address.
TEST_F(HistoryPeerTest, ALaterWellKnownBitChangesNothing) {
  StartDouble();
  UseWellKnownAddressOf(port_);
  std::string route = "ip:127.0.0.1[" + std::to_string(port_) + "]";
  EXPECT_EQ(0u, Export(route));
  EXPECT_FALSE(LinesUntil("DESTROY").empty()) << proxy_->seen();
  qtest::TraceCapture trace("ALL");
  Export("", QYS_OPT_WELL_KNOWN);
  EXPECT_TRUE(trace.Has("Well known mode specified"));
  EXPECT_FALSE(trace.Has("routeNode using well known addr"));
  EXPECT_TRUE(trace.Has("Using default routeNode *NOVEM"));
}

// A timer manager that cannot start fails the start-up with 75, and every later export with
// it; the start-up stops there, before the RPC client and the error statistics.
TEST_F(HistoryPeerTest, ATimerManagerThatCannotStartFailsEveryExport) {
  std::string route = StartDouble();
  qtest::TraceCapture trace("ALL");
  {
    ThreadsCannotBeCreated failing;
    EXPECT_EQ(75u, Export(route));
  }
  EXPECT_TRUE(trace.Has("initTimerMgr failed, initStatus is 75"));
  EXPECT_EQ(75u, Export(route));
  EXPECT_EQ(75u, ThreadExport(route, notify_));
  EXPECT_EQ(nullptr, TheSelfStatistics);
}

// A status manager whose export thread cannot be created stays in place with internal
// error 4 and refuses every queued export instead of letting them pile up.
TEST_F(HistoryPeerTest, AStatusManagerWithoutItsThreadRefusesToQueue) {
  std::string route = StartDouble();
  qtest::TraceCapture trace("ALL");
  {
    ThreadsCannotBeCreated failing;
    qyslink::initStatusMgr();
  }
  EXPECT_TRUE(trace.Has("Unable to create warehouse thread, error code"));
  EXPECT_EQ(4u, ThreadExport(route, notify_));
  EXPECT_EQ(4u, ThreadExport(route, notify_));
  EXPECT_EQ(2, trace.Count("Export for DSKTAB aborted due to internal error."));
  EXPECT_EQ(0, qyslink::InspectStatus("DSKTAB").exportState);
  QYS_Client_Shutdown();  // no thread to wait for
}

// A sound start-up installs the client's error statistics object; an error recorded through
// it is traced and returned, and keeps nothing.
TEST_F(HistoryPeerTest, AStartUpInstallsTheClientErrorStatistics) {
  std::string route = StartDouble();
  EXPECT_EQ(nullptr, TheSelfStatistics);
  EXPECT_EQ(0u, Export(route));
  ASSERT_NE(nullptr, TheSelfStatistics);
  VozOze* installed = TheSelfStatistics;
  qtest::TraceCapture trace("ALL");
  JQExporterBase base;
  for (int i = 0; i < 2; ++i)
    EXPECT_EQ(32, base.setError(32, JQX_Error, "ClientTest", __LINE__, "recorded error"));
  EXPECT_EQ(2, trace.Count("recorded error"));
  EXPECT_EQ(installed, TheSelfStatistics);
}

}  // namespace
}  // namespace qyslink_test
