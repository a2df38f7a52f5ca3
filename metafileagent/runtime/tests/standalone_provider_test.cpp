// A stand-alone provider program's provider (QAVP_SetDPprogramStart): it reaches its data
// collector over TCP/IP, starts itself again when the collector drops the connection,
// and ends on QAVP_ImmediateDPshutdown. The collector is the double on loopback.
#include "xdpudp/standalone_provider.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "qfn/bss1.h"
#include "qtest/child_process.h"
#include "qtest/test_directory.h"
#include "qtest/trace_capture.h"
#include "stream_peer.h"
#include "xdpudp/anchor.h"
#include "xdpudp/main_anchor.h"
#include "xdpudp/runtime_services.h"
#include "xdpudp/shutdown.h"
#include "xdpudp/startup.h"
#include "xdpudp/storage.h"

namespace {

// A loopback port free at the moment.
int FreePort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  close(fd);
  return ntohs(address.sin_port);
}

// The product profile a provider program reads at its start, written by the writer
// program from plain lines.
bool UseProfile(const std::string& lines) {
  std::string dir = qtest::FreshDirectory("standalone");
  if (dir.empty()) return false;
  std::string writer = std::string(std::getenv("QUENDAL_BUILD_LIB")) + "/../bin/qavpsf_writer";
  if (!qtest::RunProgram({writer, dir + "/QAVPSF"}, lines).has_value()) return false;
  BSS1_PutEnv(("QAV_PRODSPEC_PATH=" + dir + "/").c_str());
  return true;
}

TEST(StandaloneProvider, ReconnectsThroughARestartAndEndsOnShutdown) {
  datacollector::StreamPeer collector;
  ASSERT_TRUE(collector.ok());
  ASSERT_TRUE(UseProfile("PRODUCT_CODE=vq\n")) << "the profile writer did not run";
  qtest::TraceCapture trace("ERROR");
  QAV0_PutEnv("QAVP_COMMON_PROVIDER=N");
  QAV0_PutEnv("QAVP_ENABLE_DPLOG=N");
  QAV0_PutEnv("QAVP_AUTOMATION_SERVER=N");
  QAV0_PutEnv("QAVP_DCH_HOST=127.0.0.1");
  QAV0_PutEnv(("QAVA_DCH_PORT=" + std::to_string(collector.port())).c_str());
  // The console port test binds this port without reuse: one of this run's own.
  QAV0_PutEnv(("QAVP_DPCONSOLE_PORT=" + std::to_string(FreePort() - QAVP_DP_FILE)).c_str());
  QAVP_SetDPprogramStart();

  std::atomic<bool> ended{false};
  std::thread provider([&] {
    int type = QAVP_DP_FILE;
    QAVP_StartDataProvider(&type);
    ended = true;
  });
  EXPECT_TRUE(collector.WaitForConnections(1, 10000)) << "the link connects to the collector";
  EXPECT_NE(QAVP_RuntimeServicesTable().FileServer, nullptr)
      << "the provider thread registers the runtime's routines, the file server among them";

  // Its first request asks for the collector's application names, without a wait.
  ASSERT_TRUE(collector.WaitForRequests(1, 10000));
  EXPECT_EQ(datacollector::RequestType(collector.Requests()[0]), datacollector::kApplNameListAsk);
  collector.Close();
  EXPECT_TRUE(collector.WaitForConnections(2, 20000))
      << "a lost collector restarts the provider, whose link connects again";
  EXPECT_FALSE(ended) << "the provider runs on after its restart";
  EXPECT_TRUE(trace.Has("*** Lost DP-to-DCH connection, recycling standalone FILE DP"));
  EXPECT_TRUE(trace.Has("Restarting FILE DP..."));
  EXPECT_FALSE(trace.Has("No file server is available")) << "each pass has its file server";

  QAVP_ImmediateDPshutdown();
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!ended && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_TRUE(ended) << "the shutdown ends the provider program's pass";
  if (!ended) {
    // Nothing else will end it: the run fails above, and the thread is left behind.
    provider.detach();
    return;
  }
  provider.join();
  EXPECT_EQ(QAVP_GetMainDPanchor(QAVP_DP_FILE), nullptr) << "the provider released itself";
}

}  // namespace
