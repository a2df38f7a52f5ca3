// What every test of a stand-alone provider program sets up: the product profile made
// by the profile writer, the settings that point the provider's link at the collector
// double, and the provider's pass on a thread of its own, stopped and joined however the
// test ends. It calls only the runtime's entry points and the main anchor, which both
// engine builds have, so tests of either build and the benchmarks share it.
#pragma once

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "qfn/bss1.h"
#include "qtest/child_process.h"
#include "qtest/free_port.h"
#include "xdpudp/anchor.h"
#include "xdpudp/main_anchor.h"
#include "xdpudp/shutdown.h"
#include "xdpudp/startup.h"
#include "xdpudp/storage.h"

namespace xdpudp::testing {

// Polls until done() holds; false once ms have passed.
template <typename Done>
bool WaitUntil(Done done, int ms) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// The profile writer, built beside the running program.
inline std::string ProfileWriter() {
  char self[4096] = {};
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return "";
  std::string path(self, static_cast<size_t>(n));
  return path.substr(0, path.rfind('/') + 1) + "qavpsf_writer";
}

// Writes the product profile QAVPSF of the plain lines into directory and points the
// process at it. False when the writer did not run.
inline bool UseProductProfile(const std::string& directory,
                              const std::string& lines = "PRODUCT_CODE=vq\n") {
  std::string writer = ProfileWriter();
  if (directory.empty() || writer.empty()) return false;
  if (!qtest::RunProgram({writer, directory + "/QAVPSF"}, lines).has_value()) return false;
  BSS1_PutEnv(("QAV_PRODSPEC_PATH=" + directory + "/").c_str());
  return true;
}

struct StandaloneOptions {
  int dpType = QAVP_DP_FILE;
  bool automationServer = false;
  // Off where the console service of the build cannot start.
  bool consoleServer = true;
};

// A stand-alone provider of the options' type whose link reaches the collector on the
// loopback port. The settings are put when it is made, so that a test can add its own
// before Start.
class StandaloneProviderRun {
 public:
  StandaloneProviderRun(int collectorPort, StandaloneOptions options) : options_(options) {
    QAV0_PutEnv("QAVP_COMMON_PROVIDER=N");
    QAV0_PutEnv("QAVP_ENABLE_DPLOG=N");
    QAV0_PutEnv(options.automationServer ? "QAVP_AUTOMATION_SERVER=Y" : "QAVP_AUTOMATION_SERVER=N");
    if (!options.consoleServer) QAV0_PutEnv("QAVP_CONSOLE_SERVER=N");
    QAV0_PutEnv("QAVP_DCH_HOST=127.0.0.1");
    QAV0_PutEnv(("QAVA_DCH_PORT=" + std::to_string(collectorPort)).c_str());
    // The console port is the setting plus the type, bound without reuse: a port of this
    // run's own.
    consolePort_ = qtest::FreeLoopbackPort(SOCK_DGRAM);
    QAV0_PutEnv(("QAVP_DPCONSOLE_PORT=" + std::to_string(consolePort_ - options.dpType)).c_str());
  }
  ~StandaloneProviderRun() { Stop(30000); }
  StandaloneProviderRun(const StandaloneProviderRun&) = delete;
  StandaloneProviderRun& operator=(const StandaloneProviderRun&) = delete;

  // Marks the process a provider program and runs the provider's pass on its thread.
  void Start() {
    QAVP_SetDPprogramStart();
    thread_ = std::thread([this] {
      int type = options_.dpType;
      QAVP_StartDataProvider(&type);
      ended_ = true;
    });
  }

  // The main anchor once the provider runs with its link to the collector, or null.
  DP_Anchor* WaitForLink(int ms) const {
    DP_Anchor* anchor = nullptr;
    WaitUntil(
        [&] {
          anchor = xdpudp::MainDPanchor();
          return anchor != nullptr && anchor->CommHandle != nullptr;
        },
        ms);
    return anchor != nullptr && anchor->CommHandle != nullptr ? anchor : nullptr;
  }

  // Ends the pass as the provider program does and joins it. False when the pass did not
  // end in time: nothing else would end it, so the thread is left behind.
  bool Stop(int ms) {
    if (!thread_.joinable()) return true;
    QAVP_ImmediateDPshutdown();
    if (!WaitUntil([this] { return ended_.load(); }, ms)) {
      thread_.detach();
      return false;
    }
    thread_.join();
    return true;
  }

  bool ended() const { return ended_; }
  // The UDP port the provider's console service listens on.
  int consolePort() const { return consolePort_; }

 private:
  StandaloneOptions options_;
  int consolePort_ = 0;
  std::atomic<bool> ended_{false};
  std::thread thread_;
};

}  // namespace xdpudp::testing
