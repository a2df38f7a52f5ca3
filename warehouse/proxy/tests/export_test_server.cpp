// qys_export_test_server: the export interface on the RPC runtime with the proxy's
// request handling, work queue and exporters over the warehouse of the settings, without
// the server's start-up, listener set-up or agent.
//
// It serves on loopback at the port of QYS_EXPORT_TEST_PORT (0: one the transport picks),
// prints "READY port=P" once the warehouse answered, and ends at the end of its standard
// input or on "quit" with "DONE". Lines on standard input steer it, each answered by
// "OK <line>": "suspend" and "resume" the work queue, "advance N" moves the proxy's clock
// N seconds on, "cleanup" runs the clean-up timer's pass at once, "age" the idle requests' pass,
// "queue" answers "QUEUE <requests waiting>", "full" answers "FULL <creates refused as the queue
// was full>".
#include <atomic>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <string>
#include <thread>

#include "qfn/settings.h"
#include "qrp/qrp.h"
#include "qys/attributes.h"
#include "qys/config.h"
#include "qys/platform.h"
#include "qys/settings.h"
#include "qys/timer.h"
#include "qysdb/clock.h"
#include "qysdb/cnx_pool.h"
#include "qysdb/database.h"
#include "qysware/export_manager.h"
#include "qysware/export_stubs.h"
#include "qysware/rpc_source.h"
#include "qysware/self_statistics.h"
#include "qysware/work_queue.h"

namespace {

const qfn::IntSetting kPort{"QYS_EXPORT_TEST_PORT", 0, 0, 65535, "loopback port served (0: any)"};

// The proxy's clock: the system's, moved on by "advance".
std::atomic<time_t> clockOffset{0};
time_t MovedClock() { return time(nullptr) + clockOffset.load(); }

// Runs one steering line; false for an unknown one.
bool Steer(const std::string& line) {
  if (line == "suspend") return WQ_Suspend() == 0;
  if (line == "resume") return WQ_Resume() == 0;
  if (line.rfind("advance ", 0) == 0) {
    clockOffset += std::stoll(line.substr(8));
    return true;
  }
  if (line == "queue") {
    std::printf("QUEUE %d\n", CurrentWorkQueueStatistics().currentLength);
    return true;
  }
  if (line == "cleanup") {
    JQRPCSource::cleanup_EVT_handler(nullptr);
    return true;
  }
  if (line == "age") {
    JQRPCSource::AgeIdleRequests();
    return true;
  }
  if (line == "full") {
    std::printf("FULL %d\n", CurrentWorkQueueStatistics().full);
    return true;
  }
  return false;
}

int Fail(const char* what) {
  std::printf("ERROR %s\n", what);
  std::fflush(stdout);
  return 1;
}

}  // namespace

int main() {
  JQSetProxyClock(&MovedClock);
  if (initGlobalParms("qys_export_test_server") != 0) return Fail("global parameters");
  initEventLog();
  if (InitializeAttributes() != 0 || initTimerMgr() != 0 || initConfigurationMgr() != 0)
    return Fail("framework");
  if (initWorkQueue(&runExportThread) != 0 || initCnxPool() != 0 || initRevOduZud() != 0 ||
      initDBCBase() != 0)
    return Fail("proxy parts");
  JQCnxBase* cnx = TheCnxPool->getCnx();
  if (cnx == nullptr || TheDBCBase->initializeDatabase(cnx) != 0) return Fail("warehouse");
  TheDBCBase->releaseCnx(cnx);
  if (QYSRegisterExportInterface(&QYSExportManager()) != 0) return Fail("interface");
  uint8_t address[104] = {};
  uint32_t length = sizeof address;
  status__t st = 0;
  socket__from_name(2, "127.0.0.1", 9, static_cast<uint32_t>(qfn::ReadSetting(kPort)), address,
                    &length, &st);
  if (st == 0) rpc__use_family_wk(2, nullptr, address, &length, &st);
  if (st != 0) return Fail("endpoint");
  std::thread listener([] {
    status__t s = 0;
    rpc__listen(5, &s);
  });
  std::printf("READY port=%u\n", socket__inq_port(address, length, &st));
  std::fflush(stdout);
  for (std::string line; std::getline(std::cin, line) && line != "quit";) {
    std::printf("%s %s\n", Steer(line) ? "OK" : "UNKNOWN", line.c_str());
    std::fflush(stdout);
  }
  WQ_Delete();
  rpc__shutdown(&st);
  listener.join();
  termTimerMgr();
  termConfigurationMgr();
  termCnxPool();
  termDBCBase();
  termRevOduZud();
  termEventLog();
  termGlobalParms();
  std::printf("DONE\n");
  return 0;
}
