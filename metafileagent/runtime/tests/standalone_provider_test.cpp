// A stand-alone provider program's provider (QAVP_SetDPprogramStart): it reaches its data
// collector over TCP/IP, starts itself again when the collector drops the connection,
// and ends on QAVP_ImmediateDPshutdown. The collector is the double on loopback.
#include "xdpudp/standalone_provider.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "qfn/bss1.h"
#include "qtest/test_directory.h"
#include "qtest/trace_capture.h"
#include "standalone_run.h"
#include "stream_peer.h"
#include "xdpudp/load_metafile.h"
#include "xdpudp/main_anchor.h"
#include "xdpudp/runtime_services.h"

namespace {

using xdpudp::testing::StandaloneProviderRun;

TEST(StandaloneProvider, ReconnectsThroughARestartAndEndsOnShutdown) {
  datacollector::StreamPeer collector;
  ASSERT_TRUE(collector.ok());
  ASSERT_TRUE(xdpudp::testing::UseProductProfile(qtest::FreshDirectory("standalone")))
      << "the profile writer did not run";
  qtest::TraceCapture trace("ERROR");
  StandaloneProviderRun provider(collector.port(), {});
  provider.Start();
  EXPECT_TRUE(collector.WaitForConnections(1, 10000)) << "the link connects to the collector";
  EXPECT_NE(QAVP_RuntimeServicesTable().FileServer, nullptr)
      << "the provider thread registers the runtime's routines, the file server among them";

  // Its first request asks for the collector's application names, without a wait.
  ASSERT_TRUE(collector.WaitForRequests(1, 10000));
  EXPECT_EQ(datacollector::RequestType(collector.Requests()[0]), datacollector::kApplNameListAsk);
  collector.Close();
  EXPECT_TRUE(collector.WaitForConnections(2, 20000))
      << "a lost collector restarts the provider, whose link connects again";
  EXPECT_FALSE(provider.ended()) << "the provider runs on after its restart";
  EXPECT_TRUE(trace.Has("*** Lost DP-to-DCH connection, recycling standalone FILE DP"));
  EXPECT_TRUE(trace.Has("Restarting FILE DP..."));
  EXPECT_FALSE(trace.Has("No file server is available")) << "each pass has its file server";

  ASSERT_TRUE(provider.Stop(20000)) << "the shutdown ends the provider program's pass";
  EXPECT_EQ(QAVP_GetMainDPanchor(QAVP_DP_FILE), nullptr) << "the provider released itself";
}

// The program's stop that comes while the provider starts itself again after a lost
// collector ends it: the restart does not swallow it.
TEST(StandaloneProvider, AStopDuringARestartEndsTheProvider) {
  datacollector::StreamPeer collector;
  ASSERT_TRUE(collector.ok());
  ASSERT_TRUE(xdpudp::testing::UseProductProfile(qtest::FreshDirectory("standalone_stop")))
      << "the profile writer did not run";
  qtest::TraceCapture trace("ERROR");
  StandaloneProviderRun provider(collector.port(), {});
  provider.Start();
  ASSERT_TRUE(collector.WaitForRequests(1, 10000)) << "the link connects to the collector";
  collector.Close();
  ASSERT_TRUE(xdpudp::testing::WaitUntil(
      [&] { return trace.Has("*** Lost DP-to-DCH connection, recycling standalone FILE DP"); },
      20000));
  auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(provider.Stop(15000)) << "the stop ends the provider during its restart";
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));
  EXPECT_EQ(QAVP_GetMainDPanchor(QAVP_DP_FILE), nullptr) << "the provider released itself";
}

// A provider program that loads metafiles through QAVP_LoadMetafile, its temporary
// metafiles in a work directory of its own, against the collector double.
class LoadingProvider : public ::testing::Test {
 protected:
  // Starts the provider once the test has scripted the collector; its anchor, or null.
  DP_Anchor* Start(const std::string& name) {
    if (!collector_.ok() || !xdpudp::testing::UseProductProfile(qtest::FreshDirectory(name)))
      return nullptr;
    work_ = qtest::FreshDirectory(name + "_work");
    BSS1_PutEnv(("QAV_WORK_PATH=" + work_ + "/").c_str());
    provider_ = std::make_unique<StandaloneProviderRun>(collector_.port(),
                                                        xdpudp::testing::StandaloneOptions{});
    provider_->Start();
    return provider_->WaitForLink(10000);
  }
  // A FILE metafile of one table whose monitored file lies in the work directory.
  std::string Metafile(const std::string& application, const std::string& table) const {
    return "//APPL " + application + "\n//NAME " + table + " S 300\n//SOURCE FILE " + work_ + "/" +
           table + ".log\n//ATTRIBUTES ';'\nLine D 128\n";
  }
  static int Load(DP_Anchor* anchor, const std::string& text) {
    DP_Anchor* handle[] = {anchor};
    return QAVP_LoadMetafile(handle, text.c_str(), static_cast<int>(text.size() + 1));
  }

  datacollector::StreamPeer collector_;
  std::string work_;
  std::unique_ptr<StandaloneProviderRun> provider_;
};

// A load whose registration the collector never answers waits for the link, and the
// link for the reply: the program's stop ends both at once, not after the reply's waits.
TEST_F(LoadingProvider, AStopEndsALoadThatWaitsForASilentCollector) {
  collector_.ScriptFor(datacollector::kDpRegister, {datacollector::kNoAnswer});
  DP_Anchor* anchor = Start("standalone_load");
  ASSERT_NE(anchor, nullptr) << "the provider did not start (is the profile writer built?)";
  std::string text = Metafile("SILENT", "QUIET");
  std::atomic<bool> loaded{false};
  int result = -1;
  std::thread load([&] {
    result = Load(anchor, text);
    loaded = true;
  });
  // The registration request has reached the collector, which stays silent.
  EXPECT_TRUE(xdpudp::testing::WaitUntil(
      [&] {
        for (const auto& request : collector_.Requests())
          if (datacollector::RequestType(request) == datacollector::kDpRegister) return true;
        return false;
      },
      10000));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_FALSE(loaded) << "the load waits for the registration; it gave " << result;
  auto start = std::chrono::steady_clock::now();
  QAVP_ImmediateDPshutdown();
  EXPECT_TRUE(xdpudp::testing::WaitUntil([&] { return loaded.load(); }, 10000));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5))
      << "the stop ends the load's wait";
  load.join();
  ASSERT_TRUE(provider_->Stop(20000)) << "the pass ends";
}

// The collector pushes application name lists while metafiles load: each load checks its
// application's name against the list that the receive task keeps replacing (the sanitizer
// build aborts on a read of a list already freed).
TEST_F(LoadingProvider, NameListsPushedDuringLoads) {
  DP_Anchor* anchor = Start("standalone_lists");
  ASSERT_NE(anchor, nullptr) << "the provider did not start (is the profile writer built?)";
  std::atomic<bool> loading{true};
  std::thread pusher([&] {
    for (int i = 0; loading; ++i) {
      std::string list = ";ORX" + std::to_string(i) + ";" + std::string(i % 300, 'N') + ";";
      std::vector<uint8_t> value(list.begin(), list.end());
      if (!collector_.Push(datacollector::Message({{16, {0x20, 0x4C}}, {34, value}}))) break;
    }
  });
  int loaded = 0;
  for (int i = 0; i < 60; ++i) {
    std::string n = std::to_string(i);
    loaded += Load(anchor, Metafile("ORX" + n, "T" + n)) == 0;
  }
  loading = false;
  pusher.join();
  EXPECT_GT(loaded, 0);
  ASSERT_TRUE(provider_->Stop(20000));
}

}  // namespace
