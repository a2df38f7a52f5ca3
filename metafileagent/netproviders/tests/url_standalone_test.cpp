// A stand-alone HTTP provider with the data-collector double and the scripted web server:
// it registers the Internet application, fetches the URL of its configuration file every
// 10 s, starts a URL for a situation's rule start and stops it at the rule stop, and its
// Managed_URL and URL_Objects rows, the statistics file and the page file appear. Two https
// URLs on nginx, with certificates made at run time: the trusted one is "OK", the one
// whose certificate is not trusted carries the layer's error and no page data.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>

#include "nginx_site.h"
#include "qfn/bss1.h"
#include "qtest/child_process.h"
#include "qtest/test_certificates.h"
#include "qtest/test_directory.h"
#include "standalone_run.h"
#include "stream_peer.h"
#include "xdpudp/anchor.h"
#include "xdpudp/main_anchor.h"
#include "xdpudp/model.h"
#include "xdpudp/storage.h"
#include "xdpudp/url_management.h"

namespace {

namespace fs = std::filesystem;

using xdpudp::testing::WaitUntil;

// The HTTP layer's text for a server whose certificate is not trusted: the secure
// connection to it is never made.
constexpr const char* kUntrustedStatus = "URI authority not found";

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
  ASSERT_TRUE(xdpudp::testing::UseProductProfile(qtest::FreshDirectory("profile")))
      << "the profile writer did not run";
  qtest::TestCertificates certificates;
  ASSERT_TRUE(certificates.ok()) << certificates.error();
  setenv("QTRB_SSLMODULE", QTRBE_MODULE, 1);
  setenv("QTRBE_CAFILE", certificates.authority().c_str(), 1);
  xdpudp::testing::NginxSite site(qtest::FreshDirectory("nginx"), certificates);
  ASSERT_TRUE(site.ok()) << "nginx did not start: " << site.ErrorLog();
  std::ofstream(site.www() / "index.html") << "<html><title>Nginx Page</title></html>";
  std::string trusted = site.TrustedBase() + "/index.html";
  std::string untrusted = site.UntrustedBase() + "/index.html";
  std::string work = qtest::FreshDirectory("work");
  std::ofstream(work + "/QAVPURLS") << base << "/page.html INTERVAL=60 USER=CFG\n"
                                    << trusted << " INTERVAL=60 USER=CFG\n"
                                    << untrusted << " INTERVAL=60 USER=CFG\n";
  BSS1_PutEnv(("QAV_WORK_PATH=" + work + "/").c_str());
  BSS1_PutEnv(("QAVP_META_PATH=" + work + "/").c_str());
  xdpudp::testing::StandaloneProviderRun provider(
      collector.port(), {.dpType = QAVP_DP_HTTP, .automationServer = true});
  // A sample set of 30 s in three samples: every URL is due every 10 s.
  QAV0_PutEnv("QAVP_URL_DATASET_PERIOD=30");
  QAV0_PutEnv("QAVP_URL_OUTPUT_STAT=Y");
  QAV0_PutEnv("QAVP_URL_OUTPUT_HTML=Y");
  QAV0_PutEnv(("QAVP_URL_OUTPUT_DIR=" + work + "/out/").c_str());
  fs::create_directories(work + "/out");
  provider.Start();
  ASSERT_TRUE(collector.WaitForConnections(1, 10000));
  // The provider defines its own application before it starts the HTTP manager, so the
  // anchor's slot of it is read once the manager runs.
  ASSERT_TRUE(WaitUntil(
      [] {
        URLmanagementBlock* block = QAVP_URLmanagementBlock();
        if (block == nullptr) return false;
        std::lock_guard hold(block->OutputMutex);
        return block->pManagerPE != nullptr;
      },
      15000))
      << "the HTTP manager started";
  DP_Anchor* anchor = QAVP_GetMainDPanchor(QAVP_DP_HTTP);
  ASSERT_TRUE(anchor != nullptr && anchor->pHttpSE != nullptr)
      << "the Internet application came online";
  EXPECT_EQ(CountRequests(collector, datacollector::kDpRegister, {"Internet", "PC{QWB}"}), 1);

  // The configured URL's row, with its title, and later its page objects' rows.
  EXPECT_TRUE(WaitUntil(
      [&] {
        return CountRequests(collector, datacollector::kDpData,
                             {base + "/page.html", "My Page", "CFG", "TestServer/1.0"}) >= 1;
      },
      20000))
      << "a Managed_URL row of the configured URL";
  EXPECT_TRUE(WaitUntil(
      [&] { return CountRequests(collector, datacollector::kDpData, {base + "/img/a.gif"}) >= 1; },
      25000))
      << "a URL_Objects row at the second fetch";
  // Over https: the trusted server's page with verification on, and for the untrusted
  // one the layer's error, no title and no page file.
  EXPECT_TRUE(WaitUntil(
      [&] {
        return CountRequests(collector, datacollector::kDpData,
                             {trusted, "Nginx Page", "OK", "nginx/"}) >= 1;
      },
      20000))
      << "a Managed_URL row of the trusted https URL";
  EXPECT_TRUE(WaitUntil(
      [&] {
        return CountRequests(collector, datacollector::kDpData,
                             {untrusted, kUntrustedStatus, "CFG"}) >= 1;
      },
      20000))
      << "a Managed_URL row of the untrusted https URL with the layer's error";
  EXPECT_EQ(CountRequests(collector, datacollector::kDpData, {untrusted, "Nginx Page"}), 0);
  std::string host = "127.0.0.1_" + ports.substr(0, ports.find(' '));
  EXPECT_TRUE(WaitUntil([&] { return fs::exists(work + "/out/URLSTATS.csv"); }, 10000));
  EXPECT_TRUE(fs::exists(work + "/out/" + host + "/" + host + "-page.html"));
  std::string secureHost = "127.0.0.1_" + std::to_string(site.trustedPort());
  std::string rogueHost = "127.0.0.1_" + std::to_string(site.untrustedPort());
  EXPECT_TRUE(WaitUntil(
      [&] { return fs::exists(work + "/out/" + secureHost + "/" + secureHost + "-index.html"); },
      10000));
  // The page file of a failed fetch holds no page.
  fs::path roguePage = work + "/out/" + rogueHost + "/" + rogueHost + "-index.html";
  EXPECT_TRUE(!fs::exists(roguePage) || fs::file_size(roguePage) == 0);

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
  EXPECT_TRUE(WaitUntil(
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
  EXPECT_TRUE(WaitUntil([&] { return !Monitored(latin); }, 10000));
  // The deletion row carries the URL and the user only.
  auto deletionRows = [&] {
    int count = 0;
    for (const auto& request : collector.Requests())
      count += datacollector::RequestType(request) == datacollector::kDpData &&
               Holds(request, latin) && Holds(request, "SIT1") && !Holds(request, "Page_Title");
    return count;
  };
  EXPECT_TRUE(WaitUntil([&] { return deletionRows() == 1; }, 10000))
      << "the deletion row of the situation's URL";
  EXPECT_TRUE(Monitored(base + "/page.html"));

  // A take action's URL remove: another user's is refused with status 13, the owner's
  // stops the URL and the configuration file is rewritten without it.
  std::string page = base + "/page.html";
  std::string refused = "URLREMOVE URL=" + page + " USER=BOB";
  datacollector::ActionRequest remove;
  remove.actionType = 1;
  remove.actionID = 43;
  remove.owner = "POLICY1";
  remove.name = "DP_CONFIG";
  remove.parm = refused.c_str();
  remove.node = node.c_str();
  ASSERT_TRUE(collector.Push(datacollector::ProvideAction(remove)));
  EXPECT_TRUE(WaitUntil(
      [&] {
        for (const auto& request : collector.Requests())
          if (Holds(request, "does not match requesting user ID [BOB]")) return true;
        return false;
      },
      10000))
      << "the refusal reached the collector";
  EXPECT_TRUE(Monitored(page));
  std::string owned = "URLREMOVE URL=" + page + " USER=CFG";
  remove.actionID = 44;
  remove.parm = owned.c_str();
  ASSERT_TRUE(collector.Push(datacollector::ProvideAction(remove)));
  EXPECT_TRUE(WaitUntil([&] { return !Monitored(page); }, 10000));
  EXPECT_TRUE(WaitUntil(
      [&] {
        std::ifstream in(work + "/QAVPURLS");
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return text.find("page.html") == std::string::npos;
      },
      10000))
      << "the configuration file no longer holds the removed URL";

  EXPECT_TRUE(provider.Stop(30000)) << "the provider program's pass ends";
}

}  // namespace
