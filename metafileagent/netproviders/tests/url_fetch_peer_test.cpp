// URL monitoring's fetches against a scripted web server on loopback (tests/peers/http/
// url_pages.py, two hosts 127.0.0.1 and 127.0.0.2): titles, charsets, objects, redirects,
// Basic challenges that only the configured host gets answered, the HTTP/1.0 fall-back,
// a page slower than the reply wait whose late body never reaches the lent buffer, a
// page larger than the buffer, the output files, the response time against curl's, and
// no credential in any file or trace line the run wrote.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "qtest/child_process.h"
#include "qtest/trace_capture.h"
#include "qwb/qwb.h"
#include "xdpudp/anchor.h"
#include "xdpudp/product_profile.h"
#include "xdpudp/runtime_services.h"
#include "xdpudp/url_fetch.h"
#include "xdpudp/url_management.h"
#include "xdpudp/url_manager.h"
#include "xdpudp/url_output_files.h"
#include "xdpudp/url_rows.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kUser = "monitor";
constexpr const char* kPassword = "s3cr3t-Pw";

void NoLog(DP_Anchor*, int, const char*, const char*, const char*, const char*, SourceEntry*) {}
void NoRow(DP_Anchor*, ProcessEntry*, SourceEntry*) {}

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class URLfetchPeer : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ =
        new qtest::ChildProcess({"python3", "-u", URL_PAGES, std::string(kUser) + ":" + kPassword});
    std::string ports = server_->ReadLine(10);
    size_t blank = ports.find(' ');
    if (blank == std::string::npos) return;
    port_ = ports.substr(0, blank);
    otherPort_ = ports.substr(blank + 1);
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override {
    ASSERT_FALSE(port_.empty()) << "python3 with tests/peers/http/url_pages.py did not start";
    dir_ = fs::temp_directory_path() /
           ("url_fetch_" + std::to_string(getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    setenv("QAV_WORK_PATH", (dir_.string() + "/").c_str(), 1);
    setenv("QAVP_URL_OUTPUT_DIR", (dir_.string() + "/out/").c_str(), 1);
    fs::create_directories(dir_ / "out");
    ASSERT_EQ(QAV0_InitializeProductSpec(nullptr, 1), 1);
    QAVP_RuntimeServices table{};
    table.QueueAndWaitDCHstatus = NoRow;
    table.SendDPlogMessage = NoLog;
    QAVP_RegisterRuntimeServices(&table);
    anchor_ = xdpudp::CreateAnchor(QAVP_DP_HTTP, 0);
    ASSERT_NE(anchor_, nullptr);
    while (!server_->ReadLine(0).empty()) {
    }
  }
  void TearDown() override {
    QAVP_ReleaseUMB();
    xdpudp::DestroyAnchor(anchor_);
    QAVP_RegisterRuntimeServices(nullptr);
    for (const char* name :
         {"QAV_WORK_PATH", "QAVP_URL_OUTPUT_DIR", "QAVP_HTTP_PROXY_USERID",
          "QAVP_HTTP_PROXY_PASSWORD", "QAVP_URL_MAX_REPLY_WAIT", "QAVP_URL_OUTPUT_HTML",
          "QAVP_URL_OUTPUT_CONTENT", "QAVP_URL_OUTPUT_STAT"})
      unsetenv(name);
    fs::remove_all(dir_);
  }
  URLmanagementBlock* Start(bool credentials = false) {
    if (credentials) {
      setenv("QAVP_HTTP_PROXY_USERID", kUser, 1);
      setenv("QAVP_HTTP_PROXY_PASSWORD", kPassword, 1);
    }
    QAVP_InitializeUMB(anchor_);
    URLmanagementBlock* block = QAVP_URLmanagementBlock();
    for (int i = 0; i < 3; ++i)
      if (QAVP_CreateHTTPclientWorkTask(block) != 0) ++block->ActivitySubtaskCount;
    return block;
  }
  std::string URL(const std::string& path, bool other = false) {
    return std::string("http://127.0.0.") + (other ? "2:" + otherPort_ : "1:" + port_) + path;
  }
  URLrequestEntry* Add(const std::string& url) {
    return QAVP_AllocateHTTPrequestBlock(anchor_, url.c_str(), nullptr, 60, "TESTER", 0, nullptr);
  }
  // Fetches the entry and waits until its objects are in.
  void Fetch(URLrequestEntry* entry) {
    xdpudp::FetchDueEntry(QAVP_URLmanagementBlock(), entry, &buffer_);
    for (int i = 0; i < 500; ++i) {
      {
        std::lock_guard hold(entry->EntryLock);
        if (entry->ObjRequestOutstanding == 0) break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  std::string Status(URLrequestEntry* entry) {
    return xdpudp::URLstatusText(static_cast<uint32_t>(entry->SavedActivityStatus)).text;
  }
  // The request lines the server reported since the last call.
  std::vector<std::string> Requests(int settleMs = 300) {
    std::this_thread::sleep_for(std::chrono::milliseconds(settleMs));
    std::vector<std::string> lines;
    for (std::string line; !(line = server_->ReadLine(1)).empty();) lines.push_back(line);
    return lines;
  }

  static qtest::ChildProcess* server_;
  static std::string port_, otherPort_;
  fs::path dir_;
  DP_Anchor* anchor_ = nullptr;
  std::vector<char> buffer_ = std::vector<char>(xdpudp::kCommonPageBufferSize + 4, '\0');
};

qtest::ChildProcess* URLfetchPeer::server_ = nullptr;
std::string URLfetchPeer::port_;
std::string URLfetchPeer::otherPort_;

TEST_F(URLfetchPeer, PageTitleServerTypeAndObjects) {
  Start();
  URLrequestEntry* entry = Add(URL("/page.html"));
  ASSERT_NE(entry, nullptr);
  Fetch(entry);
  EXPECT_EQ(Status(entry), "OK");
  EXPECT_STREQ(entry->PageTitle, "My Page");
  EXPECT_STREQ(entry->ServerType, "TestServer/1.0");
  EXPECT_EQ(entry->ValidURLstat, 1);
  EXPECT_EQ(entry->HTTPversion, 1);
  std::vector<std::string> first = Requests();
  ASSERT_EQ(first.size(), 1u);
  // The layer's own client text, and no credentials before any challenge.
  EXPECT_NE(first[0].find("agent=QWB/"), std::string::npos) << first[0];
  EXPECT_NE(first[0].find("auth=none"), std::string::npos);
  // The second fetch scans the objects: a.gif once though the page names it twice.
  Fetch(entry);
  EXPECT_EQ(entry->PageObjects, 2);
  EXPECT_EQ(entry->TotalObjectSize, 32);
  std::vector<std::string> second = Requests();
  int gif = 0, swf = 0;
  for (const std::string& line : second) {
    gif += line.find("/img/a.gif") != std::string::npos;
    swf += line.find("/c.swf") != std::string::npos;
  }
  EXPECT_EQ(gif, 1);
  EXPECT_EQ(swf, 1);
}

TEST_F(URLfetchPeer, LatinTitleBecomesUTF8AndMissingPageIs404) {
  Start();
  URLrequestEntry* latin = Add(URL("/latin.html"));
  Fetch(latin);
  EXPECT_EQ(Status(latin), "OK");
  EXPECT_STREQ(latin->PageTitle, "Caf\xc3\xa9 cr\xc3\xa8me");
  EXPECT_EQ(latin->Charset, "iso-8859-1");
  URLrequestEntry* missing = Add(URL("/missing"));
  Fetch(missing);
  EXPECT_EQ(Status(missing), "404: resource not found");
  EXPECT_EQ(missing->PageSize, 0);
}

TEST_F(URLfetchPeer, Redirects) {
  Start();
  struct Case {
    const char* path;
    QWB1_stc_t status;
    const char* title;
  } cases[] = {
      {"/moved", QWB1_STC_OK, "My Page"},
      {"/self", QWB1_STC_OK, "Self"},
      {"/chain", QWB1_STC_NOTACCEPTABLE, nullptr},
      {"/empty", QWB1_STC_NORESOURCE, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    URLrequestEntry* entry = Add(URL(c.path));
    ASSERT_NE(entry, nullptr);
    Fetch(entry);
    EXPECT_EQ(static_cast<QWB1_stc_t>(entry->SavedActivityStatus), c.status) << Status(entry);
    if (c.title != nullptr) EXPECT_STREQ(entry->PageTitle, c.title);
  }
  int chained = 0;
  for (const std::string& line : Requests()) chained += line.find(" /chain") != std::string::npos;
  EXPECT_EQ(chained, 6) << "the first request and five redirects";
}

TEST_F(URLfetchPeer, CredentialsOnlyForTheConfiguredHost) {
  qtest::TraceCapture trace("ALL");
  setenv("QAVP_URL_OUTPUT_HTML", "Y", 1);
  setenv("QAVP_URL_OUTPUT_CONTENT", "Y", 1);
  setenv("QAVP_URL_OUTPUT_STAT", "Y", 1);
  URLmanagementBlock* block = Start(true);
  URLrequestEntry* secret = Add(URL("/secret"));
  Fetch(secret);
  Fetch(secret);
  EXPECT_EQ(Status(secret), "OK");
  EXPECT_STREQ(secret->PageTitle, "Inside");
  std::vector<std::string> asked = Requests();
  ASSERT_GE(asked.size(), 2u);
  EXPECT_NE(asked[0].find("/secret version=1.1 auth=none"), std::string::npos) << asked[0];
  EXPECT_NE(asked[1].find("/secret version=1.1 auth=ok"), std::string::npos) << asked[1];

  // A redirect to another host that challenges gets no credentials.
  URLrequestEntry* away = Add(URL("/away"));
  Fetch(away);
  EXPECT_EQ(static_cast<QWB1_stc_t>(away->SavedActivityStatus), QWB1_STC_UNAUTHORIZED);
  std::vector<std::string> redirected = Requests();
  int atOther = 0;
  for (const std::string& line : redirected) {
    if (line.rfind("127.0.0.2 /secret", 0) != 0) continue;
    ++atOther;
    EXPECT_NE(line.find("auth=none"), std::string::npos) << line;
  }
  EXPECT_EQ(atOther, 1);

  // A proxy challenge without a configured proxy is not answered.
  URLrequestEntry* proxy = Add(URL("/proxy"));
  Fetch(proxy);
  EXPECT_EQ(static_cast<QWB1_stc_t>(proxy->SavedActivityStatus), QWB1_STC_PROXYAUTHREQUIRED);
  std::vector<std::string> proxied = Requests();
  ASSERT_EQ(proxied.size(), 1u);
  EXPECT_NE(proxied[0].find("proxyauth=none"), std::string::npos);

  QAVP_OutputURLstat(block);
  std::string encoded = "bW9uaXRvcjpzM2NyM3QtUHc=";  // Base64 of monitor:s3cr3t-Pw
  size_t files = 0;
  for (const auto& file : fs::recursive_directory_iterator(dir_)) {
    if (!file.is_regular_file()) continue;
    ++files;
    std::string content = ReadAll(file.path());
    EXPECT_EQ(content.find(kPassword), std::string::npos) << file.path();
    EXPECT_EQ(content.find(encoded), std::string::npos) << file.path();
  }
  EXPECT_GE(files, 2u) << "the statistics file and the page file";
  EXPECT_TRUE(fs::exists(dir_ / "out" / "URLSTATS.csv"));
  std::string traced = trace.Text();
  EXPECT_EQ(traced.find(kPassword), std::string::npos);
  EXPECT_EQ(traced.find(encoded), std::string::npos);
}

TEST_F(URLfetchPeer, DroppedHTTP11FallsBackTo10) {
  Start();
  URLrequestEntry* entry = Add(URL("/old"));
  Fetch(entry);
  EXPECT_EQ(Status(entry), "OK");
  EXPECT_STREQ(entry->PageTitle, "Old");
  EXPECT_EQ(entry->HTTPversion, 0);
  std::vector<std::string> first = Requests();
  ASSERT_EQ(first.size(), 2u);
  EXPECT_NE(first[0].find("version=1.1"), std::string::npos);
  EXPECT_NE(first[1].find("version=1.0"), std::string::npos);
  // From then on the URL is asked with HTTP/1.0 at once.
  Fetch(entry);
  std::vector<std::string> later = Requests();
  ASSERT_EQ(later.size(), 1u);
  EXPECT_NE(later[0].find("version=1.0"), std::string::npos);
}

TEST_F(URLfetchPeer, SlowPageTimesOutAndNeverTouchesTheLentBuffer) {
  setenv("QAVP_URL_MAX_REPLY_WAIT", "1", 1);
  Start();
  URLrequestEntry* entry = Add(URL("/slow"));
  Fetch(entry);
  EXPECT_EQ(Status(entry), "Timeout occurred while obtaining URL status");
  EXPECT_EQ(entry->PageBuffer, nullptr);
  // The page arrives 3 s after its request: the buffer the task lends next stays as it is.
  memset(buffer_.data(), 'm', 64);
  std::this_thread::sleep_for(std::chrono::milliseconds(3500));
  EXPECT_EQ(std::string(buffer_.data(), 64), std::string(64, 'm'));
  EXPECT_STRNE(entry->PageTitle, "Slow");
}

TEST_F(URLfetchPeer, LargePageGrowsTheBufferAndResponseTimeMatchesCurl) {
  Start();
  URLrequestEntry* big = Add(URL("/big"));
  Fetch(big);
  EXPECT_EQ(Status(big), "OK");
  EXPECT_EQ(big->PageSize, 100018);
  EXPECT_STREQ(big->PageTitle, "Big");
  EXPECT_GE(buffer_.size(), 100018u);

  URLrequestEntry* delayed = Add(URL("/delay"));
  Fetch(delayed);
  ASSERT_EQ(Status(delayed), "OK");
  int64_t ours = (delayed->EndReqTime.tv_sec - delayed->BeginReqTime.tv_sec) * 1000 +
                 (delayed->EndReqTime.tv_nsec - delayed->BeginReqTime.tv_nsec) / 1000000;
  auto curl = qtest::RunProgram(
      {"curl", "-s", "-o", "/dev/null", "-w", "%{time_total}", URL("/delay")}, "");
  ASSERT_TRUE(curl.has_value()) << "curl did not run";
  int64_t theirs = static_cast<int64_t>(std::stod(*curl) * 1000);
  // The completion's 50 ms pause is part of the engine's own measure.
  EXPECT_NEAR(static_cast<double>(ours), static_cast<double>(theirs), 100.0)
      << "ours " << ours << " ms, curl " << theirs << " ms";
  EXPECT_GE(ours, 500);
}

TEST_F(URLfetchPeer, StatisticsFileCutsAndBlanksTitles) {
  setenv("QAVP_URL_OUTPUT_STAT", "Y", 1);
  URLmanagementBlock* block = Start();
  URLrequestEntry* entry = Add(URL("/page.html"));
  strcpy(entry->PageTitle, "A, title");
  QAVP_OutputURLstat(block);
  std::string text = ReadAll(dir_ / "out" / "URLSTATS.csv");
  EXPECT_EQ(text.substr(0, text.find('\n')),
            "URL,URL_Alias,Page_Title,Page_Size,Page_Objects,Total_Object_Size,"
            "Total_Samples_Taken,Status_Interval,Current_Response_Time (ms),"
            "Average_Response_Time (ms),Maximum_Response_Time (ms),HTTP_Version,Server_Type,"
            "Status,Status_Timestamp");
  EXPECT_NE(text.find("\n" + URL("/page.html") + ",    ,A  title,0,0,0,0,60,0,0,0,1.1, ,OK,"),
            std::string::npos)
      << text;
}

}  // namespace
