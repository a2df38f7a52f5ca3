// The service worker's test install: a case directory with its own registry database,
// components whose services are recording test services (tests/peers/test_service), and a
// clock whose waits pass quickly. The order of starts and stops is read from the records
// the services wrote themselves.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "qsvc/service_control.h"
#include "qtest/case_directory.h"
#include "service_install.h"
#include "svcbase/config_app.h"
#include "svcbase/log.h"
#include "svccomponents/service_clock.h"
#include "svccomponents/service_config_object.h"

namespace svcthread_testing {

namespace fs = std::filesystem;

// Each wait passes a little real time (so that service programs can answer) and the
// whole of its length on the clock the deadlines read.
class QuickClock : public svccomponents::ServiceClock {
 public:
  std::chrono::steady_clock::time_point Now() override {
    std::lock_guard<std::mutex> hold(lock_);
    return now_;
  }
  void Sleep(std::chrono::milliseconds duration) override {
    std::this_thread::sleep_for(std::min(duration, std::chrono::milliseconds(50)));
    std::lock_guard<std::mutex> hold(lock_);
    now_ += duration;
  }
  std::chrono::milliseconds Elapsed() {
    std::lock_guard<std::mutex> hold(lock_);
    return std::chrono::duration_cast<std::chrono::milliseconds>(now_ - start_);
  }

 private:
  std::mutex lock_;
  const std::chrono::steady_clock::time_point start_{};
  std::chrono::steady_clock::time_point now_{};  // guarded by lock_
};

// What a row of the test list holds.
struct ComponentTraits {
  std::string code;
  std::string version = "V610";
  std::string mode = "run";  // the test service's mode; empty: no service
  bool server = false;       // the monitoring server
  bool application = false;  // a Java application the view launches itself
};

class TestComponent : public svccomponents::CServiceConfigObject {
 public:
  TestComponent(const ComponentTraits& traits, std::unique_ptr<svccomponents::CServiceNT> service)
      : CServiceConfigObject(std::move(service)), traits_(traits) {
    m_ProductCode = traits.code;
    version_ = traits.version;
    description_ = "Component " + traits.code;
  }
  bool IsMalvoServer() const override { return traits_.server; }
  bool IsServiceComponent() const override { return !traits_.application; }
  bool IsJavaApp() const override { return traits_.application; }
  std::string GetLevelFileStem() const override { return "QTEST"; }

 private:
  ComponentTraits traits_;
};

class ServiceInstall {
 public:
  // Fails the test (with the reason) when the test service program is missing.
  void SetUp() {
    const char* program = std::getenv("TEST_SERVICE");
    ASSERT_TRUE(program != nullptr && fs::exists(program))
        << "TEST_SERVICE names no test service program";
    program_ = program;
    services_.clear();
    root_ = qtest::TestCaseRoot();
    ASSERT_NO_FATAL_FAILURE(svccomponents_testing::OpenServiceInstall(root_, &clock_));
  }
  void TearDown() {
    // Stopped twice: a service that ignores its first stop ends on the second.
    for (int round = 0; round < 2; ++round)
      for (const auto& [name, code] : services_) {
        auto status = qsvc::QueryStatus(name);
        if (status && status->current_state != qsvc::kStopped)
          qsvc::Control(name, qsvc::kControlStop);
      }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (const auto& [name, code] : services_)
      while (std::chrono::steady_clock::now() < deadline) {
        auto status = qsvc::QueryStatus(name);
        if (!status || status->current_state == qsvc::kStopped) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    svccomponents::SetServiceClock(nullptr);
    svcbase::TheConfigApp().silentMode = false;
  }

  // A component with a test service named after its product code (when it has one).
  std::unique_ptr<TestComponent> Make(const ComponentTraits& traits) {
    std::unique_ptr<svccomponents::CServiceNT> service;
    if (!traits.mode.empty()) {
      const std::string name = "svc_" + traits.code;
      const std::string command = "'" + program_ + "' '" + name + "' '" +
                                  RecordPath(traits.code).string() + "' '" + traits.mode + "'";
      EXPECT_EQ(qsvc::Create(name, "Display " + traits.code, command, qsvc::kStartDemand), 0u);
      services_.emplace_back(name, traits.code);
      service = std::make_unique<svccomponents::CServiceNT>("", name, "", "Display " + traits.code);
    }
    auto component = std::make_unique<TestComponent>(traits, std::move(service));
    component->RefreshStatus();
    return component;
  }

  fs::path RecordPath(const std::string& code) const { return root_ / (code + ".record"); }

  // The events the services recorded ("start", "stop", "failed"), each as "<event> <code>",
  // in the order of their times.
  std::vector<std::string> Events(const std::string& only = std::string()) const {
    std::vector<std::pair<long long, std::string>> events;
    for (const auto& [name, code] : services_) {
      std::ifstream in(RecordPath(code));
      std::string event;
      long long time = 0;
      while (in >> event >> time)
        if (only.empty() || event == only) events.emplace_back(time, event + " " + code);
    }
    std::sort(events.begin(), events.end());
    std::vector<std::string> ordered;
    for (auto& [time, text] : events) ordered.push_back(text);
    return ordered;
  }

  // Starts a component's service outside the worker, waiting until it runs.
  void StartNow(svccomponents::CServiceConfigObject& component) {
    ASSERT_EQ(qsvc::Start(component.GetServiceName(), {}), 0u);
    // A deadline on the clock: a loaded machine starts the program late.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
      auto status = qsvc::QueryStatus(component.GetServiceName());
      if (status && status->current_state == qsvc::kRunning) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    component.RefreshStatus();
    ASSERT_TRUE(component.IsStarted()) << component.GetServiceName();
  }

  std::string LogText() const {
    std::ifstream in(root_ / "svcpanel.log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  QuickClock clock_;

 private:
  std::string program_;
  fs::path root_;
  std::vector<std::pair<std::string, std::string>> services_;  // service name, code
};

}  // namespace svcthread_testing
