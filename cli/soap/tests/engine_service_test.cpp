// The engine's start: the service-point names, the start parameters, and the service
// "QuendalWebServer" under the service dispatcher in this process: its status recorded
// under the service's key through start-up to running, a hub of the hub list file serving
// on a free loopback port, pause refused, and stop to stopped; and the start inside the
// hub (the host double): its node record and VALIDATE, the local hub 'soap' serving, the
// stop waiting for the engine main.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "data_server_host.h"
#include "qfn/bss1.h"
#include "qreg/registry.h"
#include "qsoap/engine.h"
#include "qsoap/hub_list.h"
#include "qsvc/service_dispatcher.h"
#include "qtest/child_process.h"
#include "qtest/free_port.h"
#include "qtest/test_directory.h"
#include "qtest/trace_capture.h"

namespace {

const std::string kKey = std::string("SYSTEM\\CurrentControlSet\\Services\\") + WSQL_SERVICE_NAME;

uint32_t Recorded(const char* value) {
  QREG_HKEY key = nullptr;
  if (QREG_OpenKey(QREG_HKEY_LOCAL_MACHINE, kKey.c_str(), QREG_KEY_READ, &key) != QREG_SUCCESS)
    return 0xFFFFFFFF;
  uint32_t number = 0xFFFFFFFF, length = sizeof number, type = 0;
  QREG_QueryValue(key, value, &type, &number, &length);
  QREG_CloseKey(key);
  return number;
}

bool WaitForState(uint32_t state, int seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < end) {
    if (Recorded("State") == state) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

TEST(EngineStart, ServicePointNames) {
  struct Case {
    const char* point;
    const char* id;
    const char* host;
    std::string name;
  };
  const std::string longPoint(260, 'p');
  const Case cases[] = {
      {nullptr, "malvo", "hubhost", "hubhost_malvo"},
      {nullptr, "malvo", "node1_ms", "node1_malvo"},
      {nullptr, "malvo", "", "malvo"},
      {nullptr, "malvo", nullptr, "malvo"},
      {"ip:10.0.0.1", "malvo", "hubhost", "ip:10.0.0.1_malvo"},
      {longPoint.c_str(), "malvo", "hubhost", "hubhost_malvo"},  // too long: dropped
      {"a_ms_b", "x", "h", "a_ms_b_x"},                          // only a final "_ms" goes
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.name, wsql::ServicePointName(c.point, c.id, c.host)) << c.name;
}

TEST(EngineStart, UnsupportedParameterRunsNothing) {
  qtest::TraceCapture trace("ALL");
  QOP_StartBlock block;
  block.parameterCount = 1;
  std::strcpy(block.parameter, "stop");
  EXPECT_EQ(0, qopstart(&block));
  EXPECT_TRUE(trace.Has("*** Error *** Unsupported parm 'stop'"));
}

// One engine directory and port for the process (the engine reads its settings once): a
// hub list file naming the hub "svc", and a page to serve.
class EngineHome : public testing::Environment {
 public:
  void SetUp() override {
    const std::string home = qtest::FreshDirectory("engine-service") + "/HTML";
    std::filesystem::create_directories(home);
    std::ofstream(home + "/qopxhubs.xml")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ENTERPRISE>\n<HUB>\n<MALVO_Name>HUB_SVC"
           "</MALVO_Name>\n<Service_Name>svc</Service_Name>\n<Alias>svc</Alias>\n</HUB>\n"
           "</ENTERPRISE>\n";
    std::ofstream(home + "/svc.htm") << "<html>served</html>";
    port = qtest::FreeLoopbackPort();
    setenv("QOP_DIRECTORY", home.c_str(), 1);
    setenv("QTR_TRANSPORT", ("http:" + std::to_string(port) + " https:0").c_str(), 1);
  }
  static uint16_t port;
};
uint16_t EngineHome::port = 0;
const auto* const kHome = testing::AddGlobalTestEnvironment(new EngineHome);

// The page of a hub's service path through curl, tried until the hub listens.
std::optional<std::string> Served(const std::string& path) {
  std::optional<std::string> served;
  for (int i = 0; i < 500; ++i) {
    served = qtest::RunProgram({"/usr/bin/curl", "-s", "-f", "--max-time", "10",
                                "http://127.0.0.1:" + std::to_string(EngineHome::port) + path},
                               "", 20);
    if (served.has_value()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return served;
}

TEST(EngineInHub, StartAsksTheHubAndStopWaitsForTheMain) {
  QOP_StartBlock outside;
  outside.parameterCount = 1;
  std::strcpy(outside.parameter, "start");
  EXPECT_EQ(0, qopstart(&outside));  // no host: its record cannot be had, nothing runs
  EXPECT_EQ(0u, outside.flags);

  struct Case {
    const char* validate;
    uint32_t before;
    bool validates;
  };
  for (const Case& c : {Case{"YES", 0, true}, Case{"NO", WSQL_START_VALIDATES, false}}) {
    dataserverhost::DataServerHost host;
    host.SetServerIdentity("HUB_LOCAL", 1);
    host.SetSetting("VALIDATE", c.validate);
    QOP_StartBlock block;
    block.parameterCount = 1;
    block.flags = c.before;
    std::strcpy(block.parameter, "START");
    std::thread engine([&] { qopstart(&block); });
    const std::optional<std::string> page = Served("/soap/svc.htm");
    EXPECT_TRUE(page.has_value()) << "the local hub soap did not serve";
    const auto asked = std::chrono::steady_clock::now();
    EXPECT_EQ(0, qopstop(&block));  // returns once the engine main signalled its end
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(120));
    engine.join();
    // The flags the start set, read once its thread has ended.
    EXPECT_NE(0u, block.flags & WSQL_START_IN_HUB);
    EXPECT_EQ(c.validates, (block.flags & WSQL_START_VALIDATES) != 0) << c.validate;
  }
}

TEST(EngineService, StartsRunsRefusesPauseAndStops) {
  const uint16_t port = EngineHome::port;
  QREG_HKEY key = nullptr;
  ASSERT_EQ(0, QREG_CreateKey(QREG_HKEY_LOCAL_MACHINE, kKey.c_str(), &key));
  QREG_CloseKey(key);

  QOP_StartBlock block;  // no parameter: the service
  std::thread service([&] { qopstart(&block); });
  ASSERT_TRUE(WaitForState(qsvc::kRunning, 60)) << "state " << Recorded("State");
  EXPECT_EQ(0u, Recorded("CheckPoint"));
  const std::optional<std::string> served = Served("/svc/svc.htm");
  ASSERT_TRUE(served.has_value()) << "curl reached no hub on port " << port;
  EXPECT_EQ("<html>served</html>", *served);

  constexpr uint32_t kPause = 2;  // not accepted: the service keeps running
  qsvc::SendControl(kPause);
  EXPECT_EQ(qsvc::kRunning, Recorded("State"));

  const auto stopAsked = std::chrono::steady_clock::now();
  qsvc::SendControl(qsvc::kControlStop);
  service.join();
  EXPECT_LT(std::chrono::steady_clock::now() - stopAsked, std::chrono::seconds(120));
  EXPECT_EQ(qsvc::kStopped, Recorded("State"));
}

TEST(EngineService, EnvironmentFromTheRegistry) {
  const char* path = "SOFTWARE\\Quendal\\WebServer\\V1\\Test\\Environment";
  QREG_HKEY key = nullptr;
  ASSERT_EQ(0, QREG_CreateKey(QREG_HKEY_LOCAL_MACHINE, path, &key));
  QREG_SetValue(key, "QOP_FROM_REGISTRY", QREG_SZ, "yes", 4);
  QREG_SetValue(key, "QOP_SECOND", QREG_SZ, "two words", 10);
  QREG_CloseKey(key);
  EXPECT_EQ(0, wsql::PutEnvFromRegistry("WebServer", "V1", "Test"));
  EXPECT_STREQ("yes", BSS1_GetEnv("QOP_FROM_REGISTRY", ""));
  EXPECT_STREQ("two words", BSS1_GetEnv("QOP_SECOND", ""));
  EXPECT_EQ(1, wsql::PutEnvFromRegistry("WebServer", "V1", "Missing"));
}

}  // namespace
