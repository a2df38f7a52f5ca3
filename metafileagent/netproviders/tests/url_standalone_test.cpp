// A stand-alone HTTP provider with the data-collector double and the scripted web server:
// it registers the Internet application, fetches the URL of its configuration file every
// 10 s, starts a URL for a situation's rule start and stops it at the rule stop, and its
// Managed_URL and URL_Objects rows, the statistics file and the page file appear.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "qfn/bss1.h"
#include "qtest/child_process.h"
#include "qtest/free_port.h"
#include "qtest/test_directory.h"
#include "stream_peer.h"
#include "xdpudp/anchor.h"
#include "xdpudp/main_anchor.h"
#include "xdpudp/model.h"
#include "xdpudp/startup.h"
#include "xdpudp/storage.h"
#include "xdpudp/url_management.h"

namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

int FreePort(int type) {
  qtest::LoopbackSocket s = qtest::BindLoopback(type);
  close(s.fd);
  return s.port;
}

template <typename Done>
bool WaitFor(Done done, int ms) {
  auto deadline = std::chrono::steady_clock::now() + milliseconds(ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(milliseconds(20));
  }
  return true;
}

bool Holds(const std::vector<uint8_t>& bytes, const std::string& text) {
  std::string_view all(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  return all.find(text) != std::string_view::npos;
}

// The number of requests of the type that hold every one of the texts.
int CountRequests(datacollector::StreamPeer& collector, uint16_t type,
                  std::initializer_list<std::string> texts) {
  int count = 0;
  for (const auto& request : collector.Requests()) {
    if (datacollector::RequestType(request) != type) continue;
    bool all = true;
    for (const std::string& text : texts) all = all && Holds(request, text);
    count += all;
  }
  return count;
}

bool Monitored(const std::string& url) {
  URLmanagementBlock* block = QAVP_URLmanagementBlock();
  if (block == nullptr) return false;
  std::lock_guard hold(block->RequestListLock);
  for (URLrequestEntry* e = block->pFirstURE; e != nullptr; e = e->pNext)
    if (url == e->URL) return true;
  return false;
}

TEST(StandaloneHTTPprovider, URLsFromTheFileAndASituationReachTheCollector) {
  qtest::ChildProcess server({"python3", "-u", URL_PAGES, "u:p"});
  std::string ports = server.ReadLine(10);
  ASSERT_FALSE(ports.empty()) << "python3 with tests/peers/http/url_pages.py did not start";
  std::string base = "http://127.0.0.1:" + ports.substr(0, ports.find(' '));
  datacollector::StreamPeer collector;
  ASSERT_TRUE(collector.ok());
  std::string profile = qtest::FreshDirectory("profile");
  std::string writer = std::string(std::getenv("QUENDAL_BUILD_LIB")) + "/../bin/qavpsf_writer";
  ASSERT_TRUE(qtest::RunProgram({writer, profile + "/QAVPSF"}, "PRODUCT_CODE=vq\n").has_value())
      << "the profile writer did not run";
  BSS1_PutEnv(("QAV_PRODSPEC_PATH=" + profile + "/").c_str());
  std::string work = qtest::FreshDirectory("work");
  std::ofstream(work + "/QAVPURLS") << base << "/page.html INTERVAL=60 USER=CFG\n";
  BSS1_PutEnv(("QAV_WORK_PATH=" + work + "/").c_str());
  BSS1_PutEnv(("QAVP_META_PATH=" + work + "/").c_str());
  QAV0_PutEnv("QAVP_COMMON_PROVIDER=N");
  QAV0_PutEnv("QAVP_ENABLE_DPLOG=N");
  QAV0_PutEnv("QAVP_AUTOMATION_SERVER=Y");
  QAV0_PutEnv("QAVP_DCH_HOST=127.0.0.1");
  QAV0_PutEnv(("QAVA_DCH_PORT=" + std::to_string(collector.port())).c_str());
  QAV0_PutEnv(
      ("QAVP_DPCONSOLE_PORT=" + std::to_string(FreePort(SOCK_DGRAM) - QAVP_DP_HTTP)).c_str());
  // A sample set of 30 s in three samples: every URL is due every 10 s.
  QAV0_PutEnv("QAVP_URL_DATASET_PERIOD=30");
  QAV0_PutEnv("QAVP_URL_OUTPUT_STAT=Y");
  QAV0_PutEnv("QAVP_URL_OUTPUT_HTML=Y");
  QAV0_PutEnv(("QAVP_URL_OUTPUT_DIR=" + work + "/out/").c_str());
  fs::create_directories(work + "/out");
  QAVP_SetDPprogramStart();
  std::atomic<bool> ended{false};
  std::thread provider([&] {
    int type = QAVP_DP_HTTP;
    QAVP_StartDataProvider(&type);
    ended = true;
  });
  struct Ending {
    std::thread& provider;
    std::atomic<bool>& ended;
    ~Ending() {
      if (!ended)
        if (DP_Anchor* running = QAVP_GetMainDPanchor(QAVP_DP_HTTP)) running->JobTermination = 1;
      if (provider.joinable()) provider.join();
    }
  } ending{provider, ended};
  ASSERT_TRUE(collector.WaitForConnections(1, 10000));
  DP_Anchor* anchor = nullptr;
  ASSERT_TRUE(WaitFor(
      [&] {
        anchor = QAVP_GetMainDPanchor(QAVP_DP_HTTP);
        return anchor != nullptr && anchor->pHttpSE != nullptr;
      },
      15000))
      << "the Internet application came online";
  EXPECT_EQ(CountRequests(collector, datacollector::kDpRegister, {"Internet", "PC{QWB}"}), 1);

  // The configured URL's row, with its title, and later its page objects' rows.
  EXPECT_TRUE(WaitFor(
      [&] {
        return CountRequests(collector, datacollector::kDpData,
                             {base + "/page.html", "My Page", "CFG", "TestServer/1.0"}) >= 1;
      },
      20000))
      << "a Managed_URL row of the configured URL";
  EXPECT_TRUE(WaitFor(
      [&] { return CountRequests(collector, datacollector::kDpData, {base + "/img/a.gif"}) >= 1; },
      25000))
      << "a URL_Objects row at the second fetch";
  std::string host = "127.0.0.1_" + ports.substr(0, ports.find(' '));
  EXPECT_TRUE(WaitFor([&] { return fs::exists(work + "/out/URLSTATS.csv"); }, 10000));
  EXPECT_TRUE(fs::exists(work + "/out/" + host + "/" + host + "-page.html"));

  // A situation's rule start on Managed_URL monitors its URL for the situation.
  std::string node = std::string(anchor->pHttpSE->pSourceNodeName) + ":INTERNETMANAGED_URLAB";
  std::string latin = base + "/latin.html";
  std::string parm = "INTERVAL=60 ATTRIBUTES=URL == " + latin + ")";
  datacollector::ActionRequest start;
  start.actionType = 2;
  start.actionID = 41;
  start.owner = "SIT1";
  start.name = "RULESTART";
  start.parm = parm.c_str();
  start.node = node.c_str();
  ASSERT_TRUE(collector.Push(datacollector::ProvideAction(start)));
  EXPECT_TRUE(WaitFor(
      [&] {
        return CountRequests(collector, datacollector::kDpData,
                             {latin, "SIT1", "Caf\xc3\xa9 cr\xc3\xa8me"}) >= 1;
      },
      20000))
      << "the situation's URL was fetched and its UTF-8 title sent";
  datacollector::ActionRequest stop = start;
  stop.actionID = 42;
  stop.name = "RULESTOP";
  stop.parm = "";
  ASSERT_TRUE(collector.Push(datacollector::ProvideAction(stop)));
  EXPECT_TRUE(WaitFor([&] { return !Monitored(latin); }, 10000));
  // The deletion row carries the URL and the user only.
  auto deletionRows = [&] {
    int count = 0;
    for (const auto& request : collector.Requests())
      count += datacollector::RequestType(request) == datacollector::kDpData &&
               Holds(request, latin) && Holds(request, "SIT1") && !Holds(request, "Page_Title");
    return count;
  };
  EXPECT_TRUE(WaitFor([&] { return deletionRows() == 1; }, 10000))
      << "the deletion row of the situation's URL";
  EXPECT_TRUE(Monitored(base + "/page.html"));

  anchor->JobTermination = 1;
  EXPECT_TRUE(WaitFor([&] { return ended.load(); }, 30000));
}

}  // namespace
