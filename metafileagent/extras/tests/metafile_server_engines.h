// Engine processes of the older build for the metafile server's end-to-end tests: each a
// stand-alone FILE provider against a data-collector double of its own, driven over its
// standard input.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "qtest/case_directory.h"
#include "qtest/child_process.h"
#include "qtest/free_port.h"
#include "qtest/peer_on_free_port.h"
#include "stream_peer.h"

namespace metaserver_engines {

using Clock = std::chrono::steady_clock;

template <typename Predicate>
bool Within(int ms, Predicate done) {
  auto end = Clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

inline bool Holds(datacollector::StreamPeer& collector, const std::string& text) {
  for (const std::vector<uint8_t>& request : collector.Requests())
    if (std::search(request.begin(), request.end(), text.begin(), text.end()) != request.end())
      return true;
  return false;
}

class TwoEngineProcesses : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(first_collector_.ok());
    ASSERT_TRUE(second_collector_.ok());
    served_ = qtest::NamedDirectory("served", true);
    rows_ = served_ + "/rows.log";
    std::ofstream(rows_) << "old line\n";
    std::ofstream(served_ + "/REMOTE.mdl")
        << "//APPL REMOTEAPP\n\n//NAME REMOTEROWS S 300\n//SOURCE FILE " << rows_
        << "\n//ATTRIBUTES ';'\nLine D 128\n";
  }
  void TearDown() override {
    for (auto* engine : {&first_, &second_, &replacement_})
      if (*engine) (*engine)->Finish(30, SIGKILL);
  }

  // An engine with its own work and metafile directories and collector; extra settings
  // are added to its environment. Its console port is one free when drawn: another
  // process may take it before the engine binds it, and the engine, which then refuses to
  // start, is started again on another.
  std::unique_ptr<qtest::ChildProcess> Engine(const std::string& name,
                                              datacollector::StreamPeer& collector,
                                              const std::string& metaPath,
                                              const std::vector<std::string>& extra = {}) {
    auto engine = qtest::StartOnFreePorts(1, SOCK_STREAM, [&](const std::vector<uint16_t>& ports) {
      return Started(name, collector, metaPath, extra, ports[0]);
    });
    EXPECT_NE(engine, nullptr) << name << " did not start";
    return engine;
  }
  // An engine that holds the metafile server's port: a port is drawn with its console
  // port, and the engine is started again on others until it found the port free and runs
  // as the server (the port may have been taken before the engine looked, and the engine
  // would then be a client of whatever holds it). Over TCP/IP its server must listen there
  // too.
  std::unique_ptr<qtest::ChildProcess> ServingEngine(const std::string& name,
                                                     datacollector::StreamPeer& collector,
                                                     const std::string& metaPath,
                                                     const std::vector<std::string>& extra = {},
                                                     bool listens = true) {
    auto engine = qtest::StartOnFreePorts(2, SOCK_STREAM, [&](const std::vector<uint16_t>& ports) {
      port_ = ports[0];
      std::unique_ptr<qtest::ChildProcess> started =
          Started(name, collector, metaPath, extra, ports[1]);
      if (started && !Serves(name, collector, listens)) started.reset();
      return started;
    });
    EXPECT_NE(engine, nullptr) << name << " never held the metafile server's port";
    return engine;
  }
  // The engine on the console port, null when it did not start.
  std::unique_ptr<qtest::ChildProcess> Started(const std::string& name,
                                               datacollector::StreamPeer& collector,
                                               const std::string& metaPath,
                                               const std::vector<std::string>& extra,
                                               uint16_t consolePort) {
    std::string work = qtest::NamedDirectory(name + "_work", true);
    std::string lib = std::getenv("QUENDAL_BUILD_LIB");
    std::optional<std::string> written = qtest::RunProgram(
        {lib + "/../bin/qavpsf_writer", work + "/QAVPSF"}, "PRODUCT_CODE=vq\nENABLE_DPLOG=Y\n");
    EXPECT_TRUE(written.has_value()) << "the profile writer did not run";
    // The FILE provider's console port is the setting plus its type, 2.
    std::vector<std::string> environment{"QAV_PRODSPEC_PATH=" + work + "/",
                                         "QAV_WORK_PATH=" + work + "/",
                                         "QAVP_META_PATH=" + metaPath,
                                         "QAVP_META_SERVER=127.0.0.1",
                                         "QAVP_META_SERVER_PORT=" + std::to_string(port_),
                                         "QAVP_META_IO_WAIT=20",
                                         "QAVP_COMMON_PROVIDER=N",
                                         "QAVP_CONSOLE_SERVER=N",
                                         "QAVP_AUTOMATION_SERVER=N",
                                         "QAVP_ENABLE_DPLOG=Y",
                                         "QAVP_DCH_HOST=127.0.0.1",
                                         "QAVA_DCH_PORT=" + std::to_string(collector.port()),
                                         "QAVP_DPCONSOLE_PORT=" + std::to_string(consolePort - 2),
                                         "QFN_RAS1=ERROR ^> " + work + "/trace.log"};
    environment.insert(environment.end(), extra.begin(), extra.end());
    auto engine = std::make_unique<qtest::ChildProcess>(
        std::vector<std::string>{METAFILE_SERVER_ENGINE}, environment);
    // READY comes with the anchor; the start goes on, and ends the engine when its console
    // thread cannot bind the port after all.
    std::string opened = "Opened FILE DP console port " + std::to_string(consolePort);
    if (engine->WaitFor("READY", 30) == "READY" &&
        Within(15000, [&] { return Traced(name, opened) || Traced(name, "cannot continue"); }) &&
        Traced(name, opened))
      return engine;
    engine->Finish(10, SIGKILL);
    return nullptr;
  }
  // The engine runs as the metafile server (and, with listens, its server listens on the
  // port); false as soon as it is known that it does not.
  bool Serves(const std::string& name, datacollector::StreamPeer& collector, bool listens) {
    std::string port = std::to_string(port_);
    std::string listening = "Metafile server listens on port " + port + ".";
    std::string taken = "Metafile server could not open port " + port + ";";
    Within(15000, [&] {
      if (Traced(name, "runs as client") || Holds(collector, taken)) return true;
      return listens ? Holds(collector, listening) : Traced(name, "runs as server");
    });
    if (Traced(name, "runs as client")) return false;
    return listens ? Holds(collector, listening) : Traced(name, "runs as server");
  }
  // The engine's trace file holds the text.
  bool Traced(const std::string& name, const std::string& text) {
    std::ifstream in(qtest::NamedDirectory(name + "_work", false) + "/trace.log");
    std::string line;
    while (std::getline(in, line))
      if (line.find(text) != std::string::npos) return true;
    return false;
  }
  bool Published(qtest::ChildProcess& engine) {
    engine.Send("AREA");
    return engine.WaitFor("AREA", 10) == "AREA 1";
  }

  datacollector::StreamPeer first_collector_;
  datacollector::StreamPeer second_collector_;
  int port_ = 0;  // the metafile server's, drawn by ServingEngine
  std::string served_;
  std::string rows_;
  std::unique_ptr<qtest::ChildProcess> first_;
  std::unique_ptr<qtest::ChildProcess> second_;
  std::unique_ptr<qtest::ChildProcess> replacement_;
};

}  // namespace metaserver_engines
