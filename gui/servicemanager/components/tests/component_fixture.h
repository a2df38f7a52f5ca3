// A test install for the component objects and the list: a case directory with its own
// registry database (the service stand-in's services), the service manager's log, a
// clock whose sleeps mark the services it watches as running, and a component class of
// the tests' own that reads its descriptor as the base class does.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "qsvc/service_control.h"
#include "qtest/case_directory.h"
#include "service_install.h"
#include "service_key_values.h"
#include "svcbase/config_app.h"
#include "svcbase/log.h"
#include "svccomponents/service_clock.h"
#include "svccomponents/service_config_array.h"

namespace svccomponents_testing {

namespace fs = std::filesystem;

// Sleeps pass at once (a little real time, so that a stopped program can end); each marks
// the watched services that are start pending as running, as their programs would.
class RunningClock : public svccomponents::ServiceClock {
 public:
  std::chrono::steady_clock::time_point Now() override { return now_; }
  void Sleep(std::chrono::milliseconds duration) override {
    now_ += duration;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    for (const std::string& name : watched) {
      auto status = qsvc::QueryStatus(name);
      if (status && status->current_state == qsvc::kStartPending)
        SetServiceNumber(name, "State", qsvc::kRunning);
    }
  }
  std::set<std::string> watched;

 private:
  std::chrono::steady_clock::time_point now_{};
};

// A component as the base class reads it, made from its descriptor.
class TestComponent : public svccomponents::CServiceConfigObject {
 public:
  explicit TestComponent(const std::string& descriptor, std::string kind = "agent")
      : kind_(std::move(kind)) {
    m_IniFilePath = descriptor;
    Initialize();
  }
  explicit TestComponent(std::unique_ptr<svccomponents::CServiceNT> service, std::string kind)
      : CServiceConfigObject(std::move(service)), kind_(std::move(kind)) {}
  std::string GetLevelFileStem() const override { return "QTEST"; }
  const std::string& kind() const { return kind_; }

 private:
  std::string kind_;
};

inline const std::string& KindOf(const svccomponents::CServiceConfigObject& object) {
  return static_cast<const TestComponent&>(object).kind();
}

// Every slot filled with the test class, each object marked with its kind.
inline svccomponents::ComponentConstructors TestConstructors() {
  svccomponents::ComponentConstructors table;
  auto file = [](const char* kind) {
    return [kind](const std::string& path) -> svccomponents::ComponentPointer {
      return std::make_unique<TestComponent>(path, kind);
    };
  };
  auto service = [](const char* kind) {
    return
        [kind](
            std::unique_ptr<svccomponents::CServiceNT> service) -> svccomponents::ComponentPointer {
          return std::make_unique<TestComponent>(std::move(service), kind);
        };
  };
  table.agentFile = file("agent");
  table.malvoDirectory = file("malvo");
  table.javaApp = file("java");
  table.browserClient = file("browser");
  table.agentService = service("agent service");
  table.malvoService = service("malvo service");
  return table;
}

// The case's install over a base test class: the plain one for the core's cases, the
// offscreen one for the window's (their views show what the core does).
template <class Base>
class ComponentTestOn : public Base {
 protected:
  void SetUp() override {
    Base::SetUp();
    const char* probe = std::getenv("QSVC_TEST_PROBE");
    ASSERT_NE(probe, nullptr) << "QSVC_TEST_PROBE names no probe program";
    probe_ = probe;
    root_ = qtest::TestCaseRoot();
    ASSERT_NO_FATAL_FAILURE(svccomponents_testing::OpenServiceInstall(root_, &clock_));
  }
  void TearDown() override {
    for (const std::string& name : clock_.watched) {
      auto status = qsvc::QueryStatus(name);
      if (status && status->current_state != qsvc::kStopped)
        qsvc::Control(name, qsvc::kControlStop);
    }
    svccomponents::SetServiceClock(nullptr);
    svcbase::TheConfigApp().silentMode = false;
    svcbase::SetBatchMode(false);
  }

  // A service whose program is the probe, writing what it was started with to <name>.out.
  void AddService(const std::string& name, const std::string& display = std::string()) {
    ASSERT_EQ(qsvc::Create(name, display.empty() ? "Display " + name : display,
                           "'" + probe_ + "' '" + (root_ / (name + ".out")).string() + "'",
                           qsvc::kStartDemand),
              0u);
    clock_.watched.insert(name);
  }
  std::string Write(const std::string& relative, const std::string& text) {
    fs::path path = root_ / relative;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
    return path.string();
  }
  static std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  std::string LogText() const { return Read(root_ / "svcpanel.log"); }
  // What the probe of a service was started with, once it wrote it (at most 5 s).
  std::string ProbeOutput(const std::string& name) const {
    fs::path out = root_ / (name + ".out");
    for (int i = 0; i < 250 && Read(out).find("env=") == std::string::npos; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return Read(out);
  }

  std::string probe_;
  fs::path root_;
  RunningClock clock_;
};

using ComponentTest = ComponentTestOn<testing::Test>;

}  // namespace svccomponents_testing
