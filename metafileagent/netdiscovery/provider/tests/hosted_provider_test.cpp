// The SNMP provider under a host: libxdpudp.so loaded by name as the host program loads
// it, the SNMP type started through its common-provider start, the host's status and data
// routines registered on the handle it returns; the rows of the provider's engine instance
// reach them. In network namespaces (root), with net-snmp's snmptrap sending the trap.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "provider_start_fixture.h"
#include "qfn/csv1.h"
#include "xdpudp/provider_api.h"

struct QAVP_AttributePair {
  const char* name;
  const char* value;
};

namespace {

using snmp_provider_test::kFullProfile;
using snmp_provider_test::ProviderRun;
using snmp_provider_test::WaitFor;

constexpr int kHostColumns = 127;  // the column count the common-provider start puts
constexpr int kSnmpType = 7;       // the provider type of the start call

struct HostCall {
  std::string table;
  int status = -1;     // -1 for a row
  std::string values;  // "name=value" pairs joined by "|"
};

std::mutex calls_lock;
std::vector<HostCall> calls;

int OnStatus(const char*, const char* table, const char*, int status) {
  std::lock_guard<std::mutex> hold(calls_lock);
  calls.push_back({table != nullptr ? table : "", status, ""});
  return 0;
}

int OnData(const char*, const char* table, const char*, const char*,
           const QAVP_AttributePair* pairs, int) {
  HostCall call{table != nullptr ? table : "", -1, ""};
  for (int i = 0; i < kHostColumns; ++i)
    if (pairs[i].name != nullptr && pairs[i].value != nullptr)
      call.values += std::string(pairs[i].name) + "=" + pairs[i].value + "|";
  std::lock_guard<std::mutex> hold(calls_lock);
  calls.push_back(call);
  return 0;
}

bool HasRow(const std::string& table, const std::string& text) {
  std::lock_guard<std::mutex> hold(calls_lock);
  for (const HostCall& call : calls)
    if (call.status < 0 && call.table == table && call.values.find(text) != std::string::npos)
      return true;
  return false;
}

std::string Seen() {
  std::lock_guard<std::mutex> hold(calls_lock);
  std::string all;
  for (const HostCall& call : calls)
    all += call.table +
           (call.status < 0 ? " row " + call.values : " " + std::to_string(call.status)) + "\n";
  return all;
}

// The engine's five calls, bound by name from libxdpudp.so.
struct Engine {
  using Start = int (*)(void**, int);
  using Stop = int (*)(void*);
  using RegisterData = int (*)(void*, QAVP_DataCallbackRoutine);
  using RegisterStatus = int (*)(void*, QAVP_StatusCallbackRoutine);
  CSV1_Handle library = nullptr;
  Start start = nullptr;
  Stop stop = nullptr;
  RegisterData registerData = nullptr;
  RegisterStatus registerStatus = nullptr;

  Engine() = default;
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;
  ~Engine() {
    if (library != nullptr) CSV1_Unload(library);
  }

  bool Bind() {
    if (CSV1_Load(&library, "xdpudp") != 0) return false;
    void* s = nullptr;
    void* t = nullptr;
    void* d = nullptr;
    void* u = nullptr;
    if (CSV1_Entry(library, "QAVP_StartCommonProvider", &s) != 0 ||
        CSV1_Entry(library, "QAVP_StopCommonProvider", &t) != 0 ||
        CSV1_Entry(library, "QAVP_RegisterDataCallback", &d) != 0 ||
        CSV1_Entry(library, "QAVP_RegisterStatusCallback", &u) != 0)
      return false;
    start = reinterpret_cast<Start>(s);
    stop = reinterpret_cast<Stop>(t);
    registerData = reinterpret_cast<RegisterData>(d);
    registerStatus = reinterpret_cast<RegisterStatus>(u);
    return true;
  }
};

// The start returns once the provider runs, with a handle on which the host's routines
// receive the NETSUMMARY rows of the local network and a TRAP row of a trap from
// snmptrap; a second start is refused while it runs; the stop ends it (no routine of the
// host is called after it), after which the type starts again.
TEST(HostedProvider, RowsAndTrapsReachTheHostsRoutines) {
  ProviderRun run(kFullProfile);
  ASSERT_EQ(run.error(), "");
  std::string probe;
  ASSERT_TRUE(run.host().Run("command -v snmptrap", &probe))
      << "snmptrap is needed (Debian package snmp): " << probe;
  Engine engine;
  ASSERT_TRUE(engine.Bind()) << "libxdpudp.so or one of its calls was not found";
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE(round);
    {
      std::lock_guard<std::mutex> hold(calls_lock);
      calls.clear();
    }
    void* handle = nullptr;
    auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(engine.start(&handle, kSnmpType), QAVP_PROVIDER_STARTED);
    ASSERT_NE(handle, nullptr);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(60))
        << "the start waited for more than the start-up";
    EXPECT_EQ(engine.registerStatus(handle, OnStatus), 0);
    EXPECT_EQ(engine.registerData(handle, OnData), 0);
    void* second = nullptr;
    EXPECT_EQ(engine.start(&second, kSnmpType), QAVP_PROVIDER_ALREADY_STARTED);
    EXPECT_EQ(second, nullptr);

    EXPECT_TRUE(WaitFor([] { return HasRow("NETSUMMARY", "10.77.1"); }, 90))
        << "no NETSUMMARY row of the local network:\n"
        << Seen();
    // The trap monitor listens on the host's address (QAV_DP_HOSTNAME); a trap until one
    // is seen (the monitor may still be preparing its port when the first is sent).
    bool trapped = WaitFor(
        [&] {
          run.host().Run(
              "MIBS= snmptrap -v 1 -c public 127.0.0.1:162 1.3.6.1.4.1.32473.9 10.77.1.1 6 29 '' "
              "1.3.6.1.4.1.32473.9.1 s 'hosted trap'");
          return WaitFor([] { return HasRow("TRAP", "hosted trap"); }, 2);
        },
        60);
    EXPECT_TRUE(trapped) << "no TRAP row of the trap:\n" << Seen();
    EXPECT_EQ(engine.stop(handle), 0);
    // Once the stop has returned, no routine of the host is called any more.
    size_t afterStop = 0;
    {
      std::lock_guard<std::mutex> hold(calls_lock);
      afterStop = calls.size();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    std::lock_guard<std::mutex> hold(calls_lock);
    EXPECT_EQ(calls.size(), afterStop) << "a host routine was called after the stop";
  }
}

}  // namespace
