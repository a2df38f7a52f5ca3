// URL monitoring's fetches against a scripted web server on loopback (tests/peers/http/
// url_pages.py, two hosts 127.0.0.1 and 127.0.0.2): titles, charsets, objects, redirects,
// Basic challenges that only the configured host gets answered, the HTTP/1.0 fall-back,
// a page slower than the reply wait whose late body never reaches the lent buffer, a
// page larger than the buffer, the output files, the response time against curl's, and
// no credential in any file or trace line the run wrote.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "nginx_site.h"
#include "qtest/child_process.h"
#include "qtest/free_port.h"
#include "qtest/test_certificates.h"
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

// The same pair goes to the scripted server as its expected login and to the fetching side through
// the environment, so a reported auth=ok means both ends used these values.
constexpr const char* kUser = "monitor";
constexpr const char* kPassword = "s3cr3t-Pw";

// The fetch code reports log messages and status rows through the runtime services. These two
// stand in for them and drop what they are given.
void NoLog(DP_Anchor*, int, const char*, const char*, const char*, const char*, SourceEntry*) {}
void NoRow(DP_Anchor*, ProcessEntry*, SourceEntry*) {}

// Binary mode keeps the bytes as stored. A file that cannot be opened reads as an empty string, so
// callers that search for text need another check that there was something to read.
std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// One scripted server runs for the whole suite, while each test gets its own directory, anchor and
// URL management block. A test calls Start, makes entries with Add, runs them with Fetch, then
// compares the entry's fields with the request lines the server printed. Those lines are a stream
// shared by the suite, so SetUp and Requests both consume them.
class URLfetchPeer : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The -u switch stops Python from buffering its output; without it the port line and the
    // request lines could stay in the child instead of arriving when they are printed.
    server_ =
        new qtest::ChildProcess({"python3", "-u", URL_PAGES, std::string(kUser) + ":" + kPassword});
    // The server's first line holds both ports with a blank between them: "40001 40002" gives
    // port_ "40001" and otherPort_ "40002".
    std::string ports = server_->ReadLine(10);
    size_t blank = ports.find(' ');
    // On a missing or malformed line the ports stay empty, and the first check in SetUp then fails
    // the test with a readable message.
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
    // Process id and test name together keep parallel runs apart. Clearing the directory first
    // removes files left by an earlier run that had the same id, which would otherwise be found by
    // the tests that scan it.
    dir_ = fs::temp_directory_path() /
           ("url_fetch_" + std::to_string(getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    setenv("QAV_WORK_PATH", (dir_.string() + "/").c_str(), 1);
    setenv("QAVP_URL_OUTPUT_DIR", (dir_.string() + "/out/").c_str(), 1);
    fs::create_directories(dir_ / "out");
    ASSERT_EQ(QAV0_InitializeProductSpec(nullptr, 1), 1);
    // The table is zeroed and just two services are filled in, so the others are null during these
    // tests.
    QAVP_RuntimeServices table{};
    table.QueueAndWaitDCHstatus = NoRow;
    table.SendDPlogMessage = NoLog;
    QAVP_RegisterRuntimeServices(&table);
    anchor_ = xdpudp::CreateAnchor(QAVP_DP_HTTP, 0);
    ASSERT_NE(anchor_, nullptr);
    // Drains request lines that a previous test left unread, so that the counts taken by Requests
    // belong to the current test.
    while (!server_->ReadLine(0).empty()) {
    }
  }
  void TearDown() override {
    // Teardown runs against the order of setup: the block was initialized with the anchor, so it
    // is released while the anchor still exists.
    QAVP_ReleaseUMB();
    xdpudp::DestroyAnchor(anchor_);
    QAVP_RegisterRuntimeServices(nullptr);
    // The environment belongs to the process, so a setting such as a reply wait of 1 would
    // otherwise carry over into the next test.
    for (const char* name :
         {"QAV_WORK_PATH", "QAVP_URL_OUTPUT_DIR", "QAVP_HTTP_PROXY_USERID",
          "QAVP_HTTP_PROXY_PASSWORD", "QAVP_URL_MAX_REPLY_WAIT", "QAVP_URL_OUTPUT_HTML",
          "QAVP_URL_OUTPUT_CONTENT", "QAVP_URL_OUTPUT_STAT"})
      unsetenv(name);
    fs::remove_all(dir_);
  }
  URLmanagementBlock* Start(bool credentials = false) {
    // The credentials are in the environment before the block and its work tasks exist, so they
    // are found whichever of these reads them.
    if (credentials) {
      setenv("QAVP_HTTP_PROXY_USERID", kUser, 1);
      setenv("QAVP_HTTP_PROXY_PASSWORD", kPassword, 1);
    }
    QAVP_InitializeUMB(anchor_);
    URLmanagementBlock* block = QAVP_URLmanagementBlock();
    // The caller keeps ActivitySubtaskCount, raising it once per task that was really created.
    // Three successes give 3, the starting point for the pool growth test that later expects 4.
    for (int i = 0; i < 3; ++i)
      if (QAVP_CreateHTTPclientWorkTask(block) != 0) ++block->ActivitySubtaskCount;
    return block;
  }
  std::string URL(const std::string& path, bool other = false) {
    return std::string("http://127.0.0.") + (other ? "2:" + otherPort_ : "1:" + port_) + path;
  }
  URLrequestEntry* Add(const std::string& url) {
    // The 60 is the interval that the statistics file later shows as Status_Interval.
    return QAVP_AllocateHTTPrequestBlock(anchor_, url.c_str(), nullptr, 60, "TESTER", 0, nullptr);
  }
  // Fetches the entry and waits until its objects are in.
  void Fetch(URLrequestEntry* entry) {
    // The page itself is finished when this returns, but its objects are fetched by the work
    // tasks, hence the wait below. The buffer is passed by address because a large page makes the
    // vector grow.
    xdpudp::FetchDueEntry(QAVP_URLmanagementBlock(), entry, &buffer_);
    // Waits at most 500 times 10 ms, about 5 s. Running out of time is not reported here; it shows
    // in the object counts the test checks afterwards.
    for (int i = 0; i < 500; ++i) {
      {
        // The inner block drops the lock before the sleep, because the work tasks need the same
        // lock to count the objects down.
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
    // The pause lets the server print lines for requests that have just ended. The loop then reads
    // until a line comes back empty, so tests that expect an exact number of requests also notice
    // surplus ones.
    std::this_thread::sleep_for(std::chrono::milliseconds(settleMs));
    std::vector<std::string> lines;
    for (std::string line; !(line = server_->ReadLine(1)).empty();) lines.push_back(line);
    return lines;
  }

  static qtest::ChildProcess* server_;
  static std::string port_, otherPort_;
  fs::path dir_;
  DP_Anchor* anchor_ = nullptr;
  // A vector rather than a fixed array, since a fetch may enlarge it; the object lives as long as
  // the test, as do the entries' fetches that borrow it.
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
  // A single request shows that the first fetch took the page alone and left its objects for
  // later.
  ASSERT_EQ(first.size(), 1u);
  // The layer's own client text, and no credentials before any challenge.
  EXPECT_NE(first[0].find("agent=QWB/"), std::string::npos) << first[0];
  EXPECT_NE(first[0].find("auth=none"), std::string::npos);
  // The second fetch scans the objects: a.gif once though the page names it twice.
  Fetch(entry);
  // Two distinct objects, whose sizes add up to 32. Counting the repeated a.gif again would give
  // three.
  EXPECT_EQ(entry->PageObjects, 2);
  EXPECT_EQ(entry->TotalObjectSize, 32);
  std::vector<std::string> second = Requests();
  // Each comparison is a bool that adds 0 or 1, so the sums are the number of request lines naming
  // that object.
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
  // The title is stored converted: the single ISO-8859-1 byte E9 becomes the two UTF-8 bytes C3
  // A9, and E8 becomes C3 A8.
  EXPECT_STREQ(latin->PageTitle, "Caf\xc3\xa9 cr\xc3\xa8me");
  EXPECT_EQ(latin->Charset, "iso-8859-1");
  URLrequestEntry* missing = Add(URL("/missing"));
  Fetch(missing);
  EXPECT_EQ(Status(missing), "404: resource not found");
  // A failed fetch leaves the page size at zero, even though the server did answer.
  EXPECT_EQ(missing->PageSize, 0);
}

TEST_F(URLfetchPeer, Redirects) {
  Start();
  // A null title means the case ends in a failure and has no title to compare.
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
    // A new entry per case keeps status and title of one redirect from showing up in the next.
    URLrequestEntry* entry = Add(URL(c.path));
    ASSERT_NE(entry, nullptr);
    Fetch(entry);
    EXPECT_EQ(static_cast<QWB1_stc_t>(entry->SavedActivityStatus), c.status) << Status(entry);
    if (c.title != nullptr) {
      EXPECT_STREQ(entry->PageTitle, c.title);
    }
  }
  int chained = 0;
  // The blank before /chain ties the match to the start of the path, and whatever follows it is
  // left open. The limit shows as 1 + 5 = 6 requests, after which the fetch gives up with
  // QWB1_STC_NOTACCEPTABLE.
  for (const std::string& line : Requests()) chained += line.find(" /chain") != std::string::npos;
  EXPECT_EQ(chained, 6) << "the first request and five redirects";
}

TEST_F(URLfetchPeer, CredentialsOnlyForTheConfiguredHost) {
  // The capture starts before the block and the tasks, with tracing on for "ALL", so the search at
  // the end covers their start as well as the fetches.
  qtest::TraceCapture trace("ALL");
  // The three output settings are switched on so that there are files in which a credential could
  // turn up.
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
  // Two fetches were made, but just the first two requests matter here: the unasked one and the
  // answer to its challenge. The number of later ones is left open.
  ASSERT_GE(asked.size(), 2u);
  EXPECT_NE(asked[0].find("/secret version=1.1 auth=none"), std::string::npos) << asked[0];
  EXPECT_NE(asked[1].find("/secret version=1.1 auth=ok"), std::string::npos) << asked[1];

  // A redirect to another host that challenges gets no credentials.
  URLrequestEntry* away = Add(URL("/away"));
  Fetch(away);
  // The other host's 401 stays as the final status, because its challenge is left unanswered.
  EXPECT_EQ(static_cast<QWB1_stc_t>(away->SavedActivityStatus), QWB1_STC_UNAUTHORIZED);
  std::vector<std::string> redirected = Requests();
  int atOther = 0;
  for (const std::string& line : redirected) {
    // The rfind call with position 0 is a prefix test. It skips the request for /away itself,
    // which goes to 127.0.0.1.
    if (line.rfind("127.0.0.2 /secret", 0) != 0) continue;
    ++atOther;
    EXPECT_NE(line.find("auth=none"), std::string::npos) << line;
  }
  // Exactly one request at the other host: a second would mean the challenge had been answered or
  // the request repeated.
  EXPECT_EQ(atOther, 1);

  // A proxy challenge without a configured proxy is not answered.
  URLrequestEntry* proxy = Add(URL("/proxy"));
  Fetch(proxy);
  EXPECT_EQ(static_cast<QWB1_stc_t>(proxy->SavedActivityStatus), QWB1_STC_PROXYAUTHREQUIRED);
  std::vector<std::string> proxied = Requests();
  // One line proves that the 407 ended the fetch and no second attempt followed.
  ASSERT_EQ(proxied.size(), 1u);
  EXPECT_NE(proxied[0].find("proxyauth=none"), std::string::npos);

  // Writes the statistics now, so that URLSTATS.csv is among the files searched below.
  QAVP_OutputURLstat(block);
  // A Basic header carries user and password in Base64, so a search for the plain password alone
  // would miss a header copied into a file or the trace.
  std::string encoded = "bW9uaXRvcjpzM2NyM3QtUHc=";  // Base64 of monitor:s3cr3t-Pw
  size_t files = 0;
  for (const auto& file : fs::recursive_directory_iterator(dir_)) {
    if (!file.is_regular_file()) continue;
    ++files;
    std::string content = ReadAll(file.path());
    EXPECT_EQ(content.find(kPassword), std::string::npos) << file.path();
    EXPECT_EQ(content.find(encoded), std::string::npos) << file.path();
  }
  // Without a minimum number of files the loop above would also pass on an empty directory.
  EXPECT_GE(files, 2u) << "the statistics file and the page file";
  EXPECT_TRUE(fs::exists(dir_ / "out" / "URLSTATS.csv"));
  std::string traced = trace.Text();
  EXPECT_EQ(traced.find(kPassword), std::string::npos);
  EXPECT_EQ(traced.find(encoded), std::string::npos);
}

// On the wire, as tshark decodes a capture on loopback: the layer's own User-Agent, no
// Authorization before a challenge, and none to the host a redirect leads to.
TEST_F(URLfetchPeer, TsharkSeesNoCredentialsUnaskedOrAcrossHosts) {
  // A missing tool or right fails this test instead of skipping it, so a run that captured nothing
  // cannot pass for a good one.
  ASSERT_EQ(access("/usr/bin/dumpcap", X_OK), 0) << "needs dumpcap (tshark)";
  ASSERT_EQ(geteuid(), 0u) << "needs the right to capture on loopback";
  std::string file = (dir_ / "fetch.pcap").string();
  // The filter keeps other loopback traffic out of the file, and the duration makes dumpcap end by
  // itself after 60 s should the test stop early.
  qtest::ChildProcess capture({"/usr/bin/dumpcap", "-q", "-i", "lo", "-f",
                               "tcp port " + port_ + " or tcp port " + otherPort_, "-a",
                               "duration:60", "-w", file});
  bool capturing = false;
  // A file that is no longer empty is the sign that the capture has begun; requests sent earlier
  // would be missing from it. The loop allows 300 times 100 ms, about 30 s.
  for (int i = 0; i < 300 && !capturing; ++i) {
    struct stat info {};
    capturing = stat(file.c_str(), &info) == 0 && info.st_size > 0;
    if (!capturing) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_TRUE(capturing) << "dumpcap did not start";
  Start(true);
  Fetch(Add(URL("/secret")));
  Fetch(Add(URL("/away")));
  auto decode = [&file] {
    return qtest::RunProgram(
        {"tshark", "-r", file, "-Y", "http.request", "-T", "fields", "-E", "separator=|", "-e",
         "ip.dst", "-e", "http.request.uri", "-e", "http.user_agent", "-e", "http.authorization"},
        "");
  };
  auto lines = [](const std::string& text) {
    std::vector<std::string> found;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
      if (!line.empty()) found.push_back(line);
    return found;
  };
  // dumpcap drops what it has not written when it stops: it stops once the file holds the
  // four requests, or at the deadline.
  for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
       std::chrono::steady_clock::now() < until;) {
    // The file is read while it is still being written, so a decode that fails or finds too few
    // rows is simply tried again.
    auto partial = decode();
    if (partial && lines(*partial).size() >= 4) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  // The capture is ended before the last decode, so that the rows checked below come from a
  // finished file.
  capture.Signal(SIGINT);
  capture.Finish(20, SIGINT);
  auto fields = decode();
  ASSERT_TRUE(fields.has_value()) << "tshark did not run";
  std::vector<std::string> requests = lines(*fields);
  ASSERT_EQ(requests.size(), 4u) << *fields;
  EXPECT_NE(requests[0].find("|QWB/"), std::string::npos) << requests[0];
  // The challenged URL: first without, then with the credentials.
  EXPECT_EQ(requests[0].substr(0, requests[0].find('|', 10) + 1), "127.0.0.1|/secret|");
  EXPECT_EQ(requests[0].back(), '|') << "no Authorization before the challenge";
  // The bar before "Basic " places the match at the start of a field, so the word inside another
  // value would not count.
  EXPECT_NE(requests[1].find("|Basic "), std::string::npos) << requests[1];
  // The redirect to another host that challenges: no credentials there.
  EXPECT_EQ(requests[2].rfind("127.0.0.1|/away|", 0), 0u) << requests[2];
  EXPECT_EQ(requests[3].rfind("127.0.0.2|/secret|", 0), 0u) << requests[3];
  EXPECT_EQ(requests[3].back(), '|') << requests[3];
}

TEST_F(URLfetchPeer, DroppedHTTP11FallsBackTo10) {
  Start();
  URLrequestEntry* entry = Add(URL("/old"));
  Fetch(entry);
  EXPECT_EQ(Status(entry), "OK");
  EXPECT_STREQ(entry->PageTitle, "Old");
  // HTTPversion holds the minor number: 0 stands for HTTP/1.0 and 1 for HTTP/1.1. The entry keeps
  // it, which is how the next fetch knows where to begin.
  EXPECT_EQ(entry->HTTPversion, 0);
  std::vector<std::string> first = Requests();
  // Both requests belong to a single fetch: the dropped HTTP/1.1 one and its repetition with
  // HTTP/1.0.
  ASSERT_EQ(first.size(), 2u);
  EXPECT_NE(first[0].find("version=1.1"), std::string::npos);
  EXPECT_NE(first[1].find("version=1.0"), std::string::npos);
  // From then on the URL is asked with HTTP/1.0 at once.
  Fetch(entry);
  std::vector<std::string> later = Requests();
  ASSERT_EQ(later.size(), 1u);
  EXPECT_NE(later[0].find("version=1.0"), std::string::npos);
}

// A server that drops HTTP/1.0 as well: the URL is never asked with HTTP/1.0 again.
// Subtasks that all stay busy for QAVP_URL_MAX_FREE_SUBTASK_WAIT make the pool grow by one.
TEST_F(URLfetchPeer, FailedFallbackIsNotRetriedAndBusySubtasksGrowThePool) {
  setenv("QAVP_URL_MAX_FREE_SUBTASK_WAIT", "1", 1);
  URLmanagementBlock* block = Start();
  URLrequestEntry* dead = Add(URL("/dead"));
  Fetch(dead);
  EXPECT_EQ(Status(dead), "Timeout occurred while obtaining URL status");
  // The flag records that the fall-back was tried, and the version returns to 1 because it did not
  // help. An entry whose fall-back works, as for /old, ends with version 0 instead.
  EXPECT_EQ(dead->HTTP10retried, 1);
  EXPECT_EQ(dead->HTTPversion, 1);
  std::vector<std::string> first = Requests();
  ASSERT_EQ(first.size(), 2u);
  EXPECT_NE(first[0].find("version=1.1"), std::string::npos);
  EXPECT_NE(first[1].find("version=1.0"), std::string::npos);
  Fetch(dead);
  std::vector<std::string> later = Requests();
  // One request, where the first fetch needed two: with the flag set, the drop is no longer
  // followed by an HTTP/1.0 attempt.
  ASSERT_EQ(later.size(), 1u);
  EXPECT_NE(later[0].find("version=1.1"), std::string::npos);

  URLrequestEntry* slow = Add(URL("/slow"));
  // Three dispatches occupy the three subtasks made by Start. The slow page takes about 3 s,
  // longer than the wait of 1, so they are still busy when a fourth is asked for.
  for (int i = 0; i < 3; ++i) {
    URLactivityTaskBlock* task = QAVP_LocateFreeActivitySubtask(block);
    ASSERT_NE(task, nullptr);
    EXPECT_EQ(QAVP_DispatchActivitySubtask(block, task, slow, URL("/slow").c_str(), kRequestObject,
                                           0, 0, 0),
              1);
  }
  auto started = std::chrono::steady_clock::now();
  URLactivityTaskBlock* grown = QAVP_LocateFreeActivitySubtask(block);
  ASSERT_NE(grown, nullptr);
  // The call blocks for the configured wait before it adds a subtask; returning sooner would mean
  // the pool grew without giving the busy ones time to finish.
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
  // The counter in the block and the number reported for its list must agree: 3 + 1 = 4.
  EXPECT_EQ(block->ActivitySubtaskCount, 4);
  EXPECT_EQ(xdpudp::ActivitySubtaskCount(block), 4u);
  // Dispatching to the new subtask shows that it takes work and is not just counted.
  EXPECT_EQ(QAVP_DispatchActivitySubtask(block, grown, slow, URL("/c.swf").c_str(), kRequestObject,
                                         0, 0, 0),
            1);
}

TEST_F(URLfetchPeer, SlowPageTimesOutAndNeverTouchesTheLentBuffer) {
  // The wait of 1 is shorter than the 3 s the page needs, so the fetch gives up while the server
  // is still preparing its answer.
  setenv("QAVP_URL_MAX_REPLY_WAIT", "1", 1);
  Start();
  URLrequestEntry* entry = Add(URL("/slow"));
  Fetch(entry);
  EXPECT_EQ(Status(entry), "Timeout occurred while obtaining URL status");
  // The entry lets go of the buffer at the timeout, which leaves a late body without a place to be
  // written.
  EXPECT_EQ(entry->PageBuffer, nullptr);
  // The page arrives 3 s after its request: the buffer the task lends next stays as it is.
  memset(buffer_.data(), 'm', 64);
  // The sleep alone exceeds the 3 s delay, so the late body has had time to arrive before the
  // buffer is compared.
  std::this_thread::sleep_for(std::chrono::milliseconds(3500));
  EXPECT_EQ(std::string(buffer_.data(), 64), std::string(64, 'm'));
  // The late page must not fill in the title either, although its request belonged to this entry.
  EXPECT_STRNE(entry->PageTitle, "Slow");
}

TEST_F(URLfetchPeer, LargePageGrowsTheBufferAndResponseTimeMatchesCurl) {
  Start();
  URLrequestEntry* big = Add(URL("/big"));
  Fetch(big);
  EXPECT_EQ(Status(big), "OK");
  EXPECT_EQ(big->PageSize, 100018);
  EXPECT_STREQ(big->PageTitle, "Big");
  // The test's own vector has grown, because the fetch was given its address and resizes it in
  // place.
  EXPECT_GE(buffer_.size(), 100018u);

  URLrequestEntry* delayed = Add(URL("/delay"));
  Fetch(delayed);
  ASSERT_EQ(Status(delayed), "OK");
  // The nanosecond part may be negative and still comes out right: from 10.900 s to 11.450 s is 1
  // * 1000 + (-450), or 550 ms.
  int64_t ours = (delayed->EndReqTime.tv_sec - delayed->BeginReqTime.tv_sec) * 1000 +
                 (delayed->EndReqTime.tv_nsec - delayed->BeginReqTime.tv_nsec) / 1000000;
  auto curl = qtest::RunProgram(
      {"curl", "-s", "-o", "/dev/null", "-w", "%{time_total}", URL("/delay")}, "");
  ASSERT_TRUE(curl.has_value()) << "curl did not run";
  // curl prints seconds with decimals, so "0.512345" becomes 512 ms after the cast drops the rest.
  int64_t theirs = static_cast<int64_t>(std::stod(*curl) * 1000);
  EXPECT_NEAR(static_cast<double>(ours), static_cast<double>(theirs), 50.0)
      << "ours " << ours << " ms, curl " << theirs << " ms";
  // Agreement with curl is not enough on its own; the lower bound shows that the server's delay
  // lies inside the measured span.
  EXPECT_GE(ours, 500);
}

TEST_F(URLfetchPeer, StatisticsFileCutsAndBlanksTitles) {
  setenv("QAVP_URL_OUTPUT_STAT", "Y", 1);
  URLmanagementBlock* block = Start();
  URLrequestEntry* entry = Add(URL("/page.html"));
  // The title is written straight into the entry and nothing is fetched, which is why the sizes,
  // counts and times in the expected row are zero.
  strcpy(entry->PageTitle, "A, title");
  QAVP_OutputURLstat(block);
  std::string text = ReadAll(dir_ / "out" / "URLSTATS.csv");
  EXPECT_EQ(text.substr(0, text.find('\n')),
            "URL,URL_Alias,Page_Title,Page_Size,Page_Objects,Total_Object_Size,"
            "Total_Samples_Taken,Status_Interval,Current_Response_Time (ms),"
            "Average_Response_Time (ms),Maximum_Response_Time (ms),HTTP_Version,Server_Type,"
            "Status,Status_Timestamp");
  // The comma in the title becomes a blank, giving "A  title" with two blanks, since a comma would
  // shift the columns after it. The four blanks before it are the alias that was not given, and 60
  // is the interval passed by Add.
  EXPECT_NE(text.find("\n" + URL("/page.html") + ",    ,A  title,0,0,0,0,60,0,0,0,1.1, ,OK,"),
            std::string::npos)
      << text;
}

// A body longer than the layer's QWB_MAXRESPONSE (1 MiB here), with a length or chunked,
// arrives cut there: the URL is OK, and the stored page, its title and its object scan see
// only the first MiB; the trace says the body was cut.
TEST_F(URLfetchPeer, LongBodyIsCutAtTheResponseLimit) {
  constexpr int64_t kLimit = 1048576;
  Start();
  for (const char* path : {"/long", "/longchunked", "/huge"}) {
    SCOPED_TRACE(path);
    // A new capture per path, so the message found below was written for this page and not for the
    // one before.
    qtest::TraceCapture trace("ERROR");
    URLrequestEntry* entry = Add(URL(path));
    ASSERT_NE(entry, nullptr);
    Fetch(entry);
    EXPECT_EQ(Status(entry), "OK");
    // The size is that of the kept part, exactly the limit of 1024 * 1024 bytes, not the length
    // the server sent.
    EXPECT_EQ(entry->PageSize, kLimit);
    EXPECT_TRUE(trace.Has("body cut at the response limit")) << trace.Text();
    ASSERT_GE(buffer_.size(), static_cast<size_t>(kLimit));
    // This body is filler without a title or objects, so its first bytes are compared and the
    // checks for HTML are passed over.
    if (std::string(path) == "/huge") {
      EXPECT_EQ(std::string(buffer_.data(), 16), std::string(16, 'h'));
      continue;
    }
    EXPECT_STREQ(entry->PageTitle, "Long");
    EXPECT_EQ(std::string(buffer_.data(), 6), "<html>");
    // Index 1048575 is the last byte kept; finding the page's filler there shows that the buffer
    // is filled up to the cut.
    EXPECT_EQ(buffer_[kLimit - 1], 'l');
    // The second fetch scans the objects of the page as it was cut.
    Fetch(entry);
    EXPECT_EQ(Status(entry), "OK");
    EXPECT_EQ(entry->PageObjects, 1) << "the object after the cut is not seen";
    EXPECT_EQ(entry->TotalObjectSize, 16);
  }
}

// Hostile servers: one that never answers and one that trickles a head that never ends.
// Each ends in a failure status, and the subtask is free again within the layer's
// request deadline.
TEST_F(URLfetchPeer, HostileServersEndWithinTheDeadline) {
  setenv("QAVP_URL_MAX_REPLY_WAIT", "1", 1);
  URLmanagementBlock* block = Start();
  for (const char* path : {"/silent", "/trickle"}) {
    SCOPED_TRACE(path);
    URLrequestEntry* entry = Add(URL(path));
    ASSERT_NE(entry, nullptr);
    auto started = std::chrono::steady_clock::now();
    Fetch(entry);
    EXPECT_NE(entry->SavedActivityStatus, 0) << Status(entry);
    EXPECT_EQ(entry->PageSize, 0);
    // Fetch returns soon after the reply wait of 1, long before the request deadline of the layer,
    // so a stuck server does not hold up the calling task.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(4));
  }
  // QWB_REQUESTTIMEOUT (10 s here) bounds every request however its server behaves.
  auto allFree = [&] {
    // The list lock is taken first and keeps the pool from changing during the walk; each task's
    // own lock is then held just while its state is read.
    std::lock_guard hold(block->ActivityListLock);
    for (auto& task : block->ActivityTasks) {
      std::lock_guard state(task->Lock);
      if (task->ActivityState != kActivityFree) return false;
    }
    return true;
  };
  bool free = false;
  // A subtask may still be inside its request after the fetch gave up on it. The loop allows 150
  // times 100 ms, about 15 s, which leaves room beyond the 10 s request deadline.
  for (int i = 0; i < 150 && !free; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    free = allFree();
  }
  EXPECT_TRUE(free) << "a subtask is still held by a hostile server";
}

// An https URL reaches a server that proves the URL's host with a certificate of the
// trusted authority; one whose certificate is not trusted gets no request, and the URL
// the layer's error and no page data.
TEST(URLfetchHttps, OnlyATrustedServerIsFetched) {
  // Stays in scope to the end of the test, because the servers and the client use its files by
  // path.
  qtest::TestCertificates certificates;
  ASSERT_TRUE(certificates.ok()) << certificates.error();
  setenv("QTRB_SSLMODULE", QTRBE_MODULE, 1);
  setenv("QTRBE_CAFILE", certificates.authority().c_str(), 1);
  fs::path dir = fs::temp_directory_path() / ("url_https_" + std::to_string(getpid()));
  fs::create_directories(dir);
  setenv("QAV_WORK_PATH", (dir.string() + "/").c_str(), 1);
  ASSERT_EQ(QAV0_InitializeProductSpec(nullptr, 1), 1);
  QAVP_RuntimeServices table{};
  table.QueueAndWaitDCHstatus = NoRow;
  table.SendDPlogMessage = NoLog;
  QAVP_RegisterRuntimeServices(&table);
  DP_Anchor* anchor = xdpudp::CreateAnchor(QAVP_DP_HTTP, 0);
  QAVP_InitializeUMB(anchor);
  URLmanagementBlock* block = QAVP_URLmanagementBlock();
  ASSERT_EQ(QAVP_CreateHTTPclientWorkTask(block), 1);
  // One task is enough for a page without its objects; as in the fixture, the caller keeps the
  // count itself.
  block->ActivitySubtaskCount = 1;
  std::vector<char> buffer(xdpudp::kCommonPageBufferSize + 4, '\0');
  for (const char* leaf : {"server", "untrusted"}) {
    SCOPED_TRACE(leaf);
    // A new server per certificate, which it receives through its environment. Its output is its
    // own too, so a line read below cannot come from the other round.
    qtest::ChildProcess server({"python3", "-u", URL_PAGES, "u:p"},
                               {"URL_PAGES_CERTIFICATE=" + certificates.certificate(leaf),
                                "URL_PAGES_KEY=" + certificates.key(leaf)});
    std::string ports = server.ReadLine(10);
    ASSERT_FALSE(ports.empty());
    std::string url = "https://127.0.0.1:" + ports.substr(0, ports.find(' ')) + "/page.html";
    URLrequestEntry* entry =
        QAVP_AllocateHTTPrequestBlock(anchor, url.c_str(), nullptr, 60, "TESTER", 0, nullptr);
    ASSERT_NE(entry, nullptr);
    // No wait for objects follows, since the first fetch of an entry takes just the page.
    xdpudp::FetchDueEntry(block, entry, &buffer);
    std::string status =
        xdpudp::URLstatusText(static_cast<uint32_t>(entry->SavedActivityStatus)).text;
    if (std::string(leaf) == "server") {
      EXPECT_EQ(status, "OK");
      EXPECT_STREQ(entry->PageTitle, "My Page");
      EXPECT_NE(server.ReadLine(5).find("/page.html"), std::string::npos);
    } else {
      EXPECT_NE(entry->SavedActivityStatus, 0) << status;
      EXPECT_FALSE(status.empty());
      EXPECT_EQ(entry->PageSize, 0);
      // The four blanks are the title of an entry that has not received a page.
      EXPECT_STREQ(entry->PageTitle, "    ");
      // An empty read means the connection failed before a request line reached the server, so the
      // check of the certificate comes ahead of the request.
      EXPECT_EQ(server.ReadLine(1), "") << "nothing reached a server that is not trusted";
    }
  }
  QAVP_ReleaseUMB();
  xdpudp::DestroyAnchor(anchor);
  QAVP_RegisterRuntimeServices(nullptr);
  fs::remove_all(dir);
}

// With a proxy configured for the layer's clients, a 407 is answered once with
// Proxy-Authorization (never Authorization), through the proxy only.
TEST(URLfetchProxy, ProxyChallengeGetsProxyAuthorization) {
  // Here the scripted server plays the proxy, and it expects the same user and password that the
  // client is given below.
  qtest::ChildProcess server({"python3", "-u", URL_PAGES, std::string(kUser) + ":" + kPassword});
  std::string ports = server.ReadLine(10);
  ASSERT_FALSE(ports.empty());
  std::string port = ports.substr(0, ports.find(' '));
  // Set before the block and its task are created, so the client finds the proxy whenever it reads
  // the setting.
  setenv("QWB_CLIENTPROXY", ("127.0.0.1:" + port).c_str(), 1);
  setenv("QAVP_HTTP_PROXY_USERID", kUser, 1);
  setenv("QAVP_HTTP_PROXY_PASSWORD", kPassword, 1);
  fs::path dir = fs::temp_directory_path() / ("url_proxy_" + std::to_string(getpid()));
  fs::create_directories(dir);
  setenv("QAV_WORK_PATH", (dir.string() + "/").c_str(), 1);
  ASSERT_EQ(QAV0_InitializeProductSpec(nullptr, 1), 1);
  QAVP_RuntimeServices table{};
  table.QueueAndWaitDCHstatus = NoRow;
  table.SendDPlogMessage = NoLog;
  QAVP_RegisterRuntimeServices(&table);
  DP_Anchor* anchor = xdpudp::CreateAnchor(QAVP_DP_HTTP, 0);
  QAVP_InitializeUMB(anchor);
  URLmanagementBlock* block = QAVP_URLmanagementBlock();
  ASSERT_EQ(QAVP_CreateHTTPclientWorkTask(block), 1);
  block->ActivitySubtaskCount = 1;
  std::vector<char> buffer(xdpudp::kCommonPageBufferSize + 4, '\0');
  // The host name need not resolve: with a proxy the client connects to the proxy and passes it
  // the full URL. An OK status therefore shows that the request took that way.
  URLrequestEntry* entry = QAVP_AllocateHTTPrequestBlock(
      anchor, "http://monitored.example:8080/viaproxy", nullptr, 60, "T", 0, nullptr);
  ASSERT_NE(entry, nullptr);
  xdpudp::FetchDueEntry(block, entry, &buffer);
  EXPECT_EQ(xdpudp::URLstatusText(static_cast<uint32_t>(entry->SavedActivityStatus)).text, "OK");
  EXPECT_STREQ(entry->PageTitle, "Proxied");
  std::string first = server.ReadLine(5);
  std::string second = server.ReadLine(5);
  // Both lines show auth=none, so the answer to the 407 is in the proxy header alone, even though
  // the same credentials are configured for either kind of challenge.
  EXPECT_NE(first.find("auth=none proxyauth=none"), std::string::npos) << first;
  EXPECT_NE(second.find("auth=none proxyauth=ok"), std::string::npos) << second;
  QAVP_ReleaseUMB();
  xdpudp::DestroyAnchor(anchor);
  QAVP_RegisterRuntimeServices(nullptr);
  fs::remove_all(dir);
}

// The same fetches against nginx (a prefix of the test's own, one process, 127.0.0.1 on
// free ports): a titled page with .gif and .jpg objects, an ISO-8859-1 page with a META
// charset, 301 and 302, auth_basic, 404 with nginx's Server header, and https with a
// certificate made at run time (trusted: "OK"; untrusted: the layer's error, no page).
TEST(URLfetchNginx, PagesRedirectsAuthenticationAndMissingPages) {
  qtest::TestCertificates certificates;
  ASSERT_TRUE(certificates.ok()) << certificates.error();
  setenv("QTRB_SSLMODULE", QTRBE_MODULE, 1);
  setenv("QTRBE_CAFILE", certificates.authority().c_str(), 1);
  fs::path dir = fs::temp_directory_path() / ("url_nginx_" + std::to_string(getpid()));
  std::string d = dir.string();
  // The extra locations give nginx the two redirects and the protected directory. The password
  // file they name is written further down, which works because nginx opens it when a request for
  // that directory arrives.
  xdpudp::testing::NginxSite site(dir, certificates,
                                  "  location = /old { return 301 /index.html; }\n"
                                  "  location = /temp { return 302 /latin.html; }\n"
                                  "  location /private/ { auth_basic \"r\"; auth_basic_user_file " +
                                      d + "/htpasswd; }\n");
  ASSERT_TRUE(site.ok()) << "nginx did not start: " << site.ErrorLog();
  fs::create_directories(site.www() / "private");
  std::ofstream(site.www() / "index.html")
      << "<html><title>Nginx Page</title><img src=\"a.gif\"><img src=\"b.jpg\"></html>";
  // The byte E9 is written as it is in ISO-8859-1, and the META element is what tells the fetch
  // how to convert it.
  std::ofstream(site.www() / "latin.html", std::ios::binary)
      << "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=iso-8859-1\">"
         "<title>Caf\xe9</title>";
  // The sizes matter: 10 bytes here and 14 in b.jpg add up to the total of 24 expected below. The
  // temporary stream closes at the end of the statement, so the file is complete before a fetch.
  std::ofstream(site.www() / "a.gif", std::ios::binary) << "GIF89a0123";
  std::ofstream(site.www() / "b.jpg", std::ios::binary) << "JPEG0123456789";
  std::ofstream(site.www() / "private" / "p.html") << "<title>Private</title>";
  // nginx compares Basic logins with hashed passwords, and the apr1 form is one it understands.
  auto hash = qtest::RunProgram({"openssl", "passwd", "-apr1", kPassword}, "");
  ASSERT_TRUE(hash.has_value()) << "openssl passwd did not run";
  std::string line = *hash;
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  std::ofstream(dir / "htpasswd") << kUser << ":" << line << "\n";

  setenv("QAV_WORK_PATH", (d + "/").c_str(), 1);
  setenv("QAVP_HTTP_PROXY_USERID", kUser, 1);
  setenv("QAVP_HTTP_PROXY_PASSWORD", kPassword, 1);
  ASSERT_EQ(QAV0_InitializeProductSpec(nullptr, 1), 1);
  QAVP_RuntimeServices table{};
  table.QueueAndWaitDCHstatus = NoRow;
  table.SendDPlogMessage = NoLog;
  QAVP_RegisterRuntimeServices(&table);
  DP_Anchor* anchor = xdpudp::CreateAnchor(QAVP_DP_HTTP, 0);
  QAVP_InitializeUMB(anchor);
  URLmanagementBlock* block = QAVP_URLmanagementBlock();
  for (int i = 0; i < 3; ++i)
    if (QAVP_CreateHTTPclientWorkTask(block) != 0) ++block->ActivitySubtaskCount;
  std::vector<char> buffer(xdpudp::kCommonPageBufferSize + 4, '\0');
  std::string base = site.Base();
  // The lambda takes base by reference, so assigning a new address to it further down sends later
  // fetches to the https ports.
  auto fetch = [&](const std::string& path) {
    URLrequestEntry* entry =
        QAVP_AllocateHTTPrequestBlock(anchor, (base + path).c_str(), nullptr, 60, "T", 0, nullptr);
    // An EXPECT, because an ASSERT returns without a value and cannot be used in a lambda that
    // returns the entry.
    EXPECT_NE(entry, nullptr) << path;
    if (entry != nullptr) xdpudp::FetchDueEntry(block, entry, &buffer);
    return entry;
  };
  auto status = [](URLrequestEntry* entry) {
    return xdpudp::URLstatusText(static_cast<uint32_t>(entry->SavedActivityStatus)).text;
  };
  URLrequestEntry* index = fetch("/index.html");
  ASSERT_NE(index, nullptr);
  EXPECT_EQ(status(index), "OK");
  EXPECT_STREQ(index->PageTitle, "Nginx Page");
  EXPECT_EQ(std::string(index->ServerType).rfind("nginx", 0), 0u) << index->ServerType;
  // The Server header is stored as one word, without a blank in it.
  EXPECT_EQ(std::string(index->ServerType).find(' '), std::string::npos);
  // The second fetch of the same entry is the one that scans the page and asks for its two
  // objects.
  xdpudp::FetchDueEntry(block, index, &buffer);
  // The work tasks count the page's objects down and add their sizes under the entry's lock.
  auto outstanding = [&] {
    std::lock_guard<std::mutex> hold(index->EntryLock);
    return index->ObjRequestOutstanding;
  };
  // Waits up to 200 times 10 ms, about 2 s, and reads the number under the lock at every turn.
  for (int i = 0; i < 200 && outstanding() > 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  {
    // The lock is taken again for the results, since the work tasks write both fields under it.
    std::lock_guard<std::mutex> hold(index->EntryLock);
    EXPECT_EQ(index->PageObjects, 2);
    EXPECT_EQ(index->TotalObjectSize, 24);
  }
  URLrequestEntry* latin = fetch("/latin.html");
  EXPECT_STREQ(latin->PageTitle, "Caf\xc3\xa9");
  URLrequestEntry* moved = fetch("/old");
  // A followed redirect leaves the status and title of the page it leads to, not the 301 itself.
  EXPECT_EQ(status(moved), "OK");
  EXPECT_STREQ(moved->PageTitle, "Nginx Page");
  URLrequestEntry* temporary = fetch("/temp");
  EXPECT_EQ(status(temporary), "OK");
  EXPECT_STREQ(temporary->PageTitle, "Caf\xc3\xa9");
  URLrequestEntry* secret = fetch("/private/p.html");
  // The server asks for a login and the URL is on the host the entry names, so the credentials are
  // sent.
  EXPECT_EQ(status(secret), "OK") << "the 401 was answered once with the credentials";
  EXPECT_STREQ(secret->PageTitle, "Private");
  URLrequestEntry* missing = fetch("/missing.html");
  EXPECT_EQ(status(missing), "404: resource not found");
  // From here on fetch uses the address with the trusted certificate; the same page must then
  // arrive as it did over http.
  base = site.TrustedBase();
  URLrequestEntry* secure = fetch("/index.html");
  EXPECT_EQ(status(secure), "OK");
  EXPECT_STREQ(secure->PageTitle, "Nginx Page");
  base = site.UntrustedBase();
  URLrequestEntry* untrusted = fetch("/index.html");
  // With the untrusted certificate the same path yields an error and no page, so the difference
  // lies in the certificate alone.
  EXPECT_NE(untrusted->SavedActivityStatus, 0) << status(untrusted);
  EXPECT_FALSE(status(untrusted).empty());
  EXPECT_EQ(untrusted->PageSize, 0);
  QAVP_ReleaseUMB();
  xdpudp::DestroyAnchor(anchor);
  QAVP_RegisterRuntimeServices(nullptr);
}

}  // namespace
