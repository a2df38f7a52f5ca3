// The engine's start: the service-point names, the start parameters, and the service
// "QuendalWebServer" under the service dispatcher in this process: its status recorded
// under the service's key through start-up to running, a hub of the hub list file serving
// on a free loopback port, pause refused, and stop to stopped.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "qreg/registry.h"
#include "qsoap/engine.h"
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

TEST(EngineService, StartsRunsRefusesPauseAndStops) {
  const std::string root = qtest::FreshDirectory("engine-service");
  const std::string home = root + "/HTML";
  std::filesystem::create_directories(home);
  std::ofstream(home + "/qopxhubs.xml")
      << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ENTERPRISE>\n<HUB>\n<MALVO_Name>HUB_SVC"
         "</MALVO_Name>\n<Service_Name>svc</Service_Name>\n<Alias>svc</Alias>\n</HUB>\n"
         "</ENTERPRISE>\n";
  std::ofstream(home + "/svc.htm") << "<html>served</html>";
  const uint16_t port = qtest::FreeLoopbackPort();
  setenv("QOP_DIRECTORY", home.c_str(), 1);
  setenv("QTR_TRANSPORT", ("http:" + std::to_string(port) + " https:0").c_str(), 1);
  QREG_HKEY key = nullptr;
  ASSERT_EQ(0, QREG_CreateKey(QREG_HKEY_LOCAL_MACHINE, kKey.c_str(), &key));
  QREG_CloseKey(key);

  QOP_StartBlock block;  // no parameter: the service
  std::thread service([&] { qopstart(&block); });
  ASSERT_TRUE(WaitForState(qsvc::kRunning, 60)) << "state " << Recorded("State");
  EXPECT_EQ(0u, Recorded("CheckPoint"));
  std::optional<std::string> served;
  for (int i = 0; i < 500 && !(served = qtest::RunProgram({"/usr/bin/curl", "-s", "--max-time", "10",
                                                            "http://127.0.0.1:" +
                                                                std::to_string(port) + "/svc/svc.htm"},
                                                           "", 20))
                                  .has_value();
       ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(served.has_value()) << "curl reached no hub";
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

}  // namespace
