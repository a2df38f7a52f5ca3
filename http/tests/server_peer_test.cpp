// The server seen from outside: curl and raw sockets against a host process.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "host_process.h"
#include "qfn/safety.h"
#include "qtest/test_directory.h"

namespace {

using qwbtest::Curl;
using qwbtest::HostProcess;
using qwbtest::Reply;

class ServerPeer : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = qtest::FreshDirectory(::testing::UnitTest::GetInstance()->current_test_info()->name());
    home_ = dir_ + "/home";
    mkdir(home_.c_str(), 0755);
    mkdir((home_ + "/sub").c_str(), 0755);
    qwbtest::WriteFile(home_ + "/readme.txt", "line one\nline two\n");
    qwbtest::WriteFile(home_ + "/trace.txt", "trace text\n");
    qwbtest::WriteFile(dir_ + "/secret.txt", "outside the home\n");
    binary_ = std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
    qwbtest::WriteFile(home_ + "/image.png", binary_);
    symlink((dir_ + "/secret.txt").c_str(), (home_ + "/link.txt").c_str());
    qwbtest::WriteFile(dir_ + "/qwbcfg", "filetype text/plain log=txt\nbogus statement\n");
    std::vector<std::string> environment{"QWB_HOME=" + home_,
                                         "QWB_CONFIG=" + dir_ + "/qwbcfg",
                                         "QWB_SERVICEPOINT=alpha",
                                         "LD_PRELOAD=" QWB_PAM_WRAPPER,
                                         "PAM_WRAPPER=1",
                                         "PAM_WRAPPER_SERVICE_DIR=" QWB_PAM_DIR,
                                         "PAM_WRAPPER_DISABLE_DEEPBIND=1",
                                         "UID_WRAPPER_DISABLE_DEEPBIND=1",
                                         "ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0",
                                         "QWB_API_Token=tok-4711-secret"};
    for (const std::string& entry : Settings()) environment.push_back(entry);
    host_ = qwbtest::PrimaryHost(environment, &well_known_);
    ASSERT_TRUE(host_ && host_->ready());
    port_ = host_->port();
    ASSERT_NE(port_, 0);
    base_ = "http://127.0.0.1:" + std::to_string(port_);
  }

  // Settings of the host that differ between fixtures (the logon service among them).
  virtual std::vector<std::string> Settings() const { return {"QFN_PAM_SERVICE=quendal_http"}; }

  std::string dir_, home_, binary_, base_;
  uint16_t well_known_ = 0, port_ = 0;
  std::unique_ptr<HostProcess> host_;
};

TEST_F(ServerPeer, IndexListsTheServicePointAsHtmlAndXml) {
  for (const char* path : {"/", "/qwb", "/qwb/index"}) {
    Reply html = Curl(base_ + path);
    EXPECT_EQ(html.status, 200) << path;
    EXPECT_NE(html.body.find("Helmora Sarvik Monitoring Service Index"), std::string::npos) << path;
    EXPECT_NE(html.body.find("<li>Service Point: alpha<ul>"), std::string::npos) << path;
    EXPECT_NE(html.body.find("<a href=\"/demo/echo\">Echo service</a>"), std::string::npos) << path;
    EXPECT_NE(html.body.find("<a href=\"/qwb/console\">"), std::string::npos) << path;
  }
  Reply xml = Curl(base_ + "/qwb/index.xml");
  EXPECT_EQ(xml.status, 200);
  EXPECT_EQ(qwbtest::Header(xml.head, "Content-Type"), "text/xml");
  EXPECT_NE(xml.body.find("<servicepoint>alpha<location><protocol>ip.tcp<endpoint>" + std::to_string(port_)),
            std::string::npos)
      << xml.body;
  EXPECT_NE(xml.body.find("<service><path>/demo/echo</path><description>Echo service</description></service>"),
            std::string::npos);
  // The Host header is the client's text: it comes back escaped.
  Reply hostile = Curl("-H 'Host: <b>x</b>' " + base_ + "/qwb/index.xml");
  EXPECT_EQ(hostile.body.find("<b>"), std::string::npos);
  EXPECT_NE(hostile.body.find("host=\"&lt;b&gt;x&lt;/b&gt;\""), std::string::npos);
}

TEST_F(ServerPeer, LibraryFilesAreFramedByProtocolVersion) {
  Reply chunked = Curl(base_ + "/qwb/lib/readme.txt");
  EXPECT_EQ(chunked.status, 200);
  EXPECT_EQ(qwbtest::Header(chunked.head, "Transfer-Encoding"), "chunked");
  EXPECT_EQ(qwbtest::Header(chunked.head, "Content-Type"), "text/plain");
  EXPECT_TRUE(std::regex_match(qwbtest::Header(chunked.head, "Last-Modified"),
                               std::regex("[A-Z][a-z]{2}, \\d\\d [A-Z][a-z]{2} \\d{4} \\d\\d:\\d\\d:\\d\\d GMT")));
  EXPECT_EQ(chunked.body, "line one\r\nline two\r\n");  // text goes out with CR LF

  Reply old = Curl("-0 " + base_ + "/qwb/lib/readme.txt");
  EXPECT_EQ(old.status, 200);
  EXPECT_EQ(qwbtest::Header(old.head, "Transfer-Encoding"), "");
  EXPECT_EQ(qwbtest::Header(old.head, "Content-Length"), "");
  EXPECT_EQ(old.body, "line one\r\nline two\r\n");  // delimited by the connection's end
  EXPECT_EQ(old.exit_code, 0);

  Reply head = Curl("-I " + base_ + "/qwb/lib/readme.txt");
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.body, "");

  Reply binary = Curl(base_ + "/qwb/lib/image.png");
  EXPECT_EQ(qwbtest::Header(binary.head, "Content-Type"), "image/png");
  EXPECT_EQ(qwbtest::Header(binary.head, "Content-Length"), std::to_string(binary_.size()));
  EXPECT_EQ(binary.body, binary_);

  // A large file outruns the socket: the rest goes out as the connection becomes writable.
  std::string large;
  for (uint32_t i = 0; i < 3u * 1024 * 1024; ++i) large += static_cast<char>((i * 7919u) >> 3);
  qwbtest::WriteFile(home_ + "/large.tab", large);
  Reply slow = Curl("--limit-rate 8M " + base_ + "/qwb/lib/large.tab");
  EXPECT_EQ(slow.status, 200);
  EXPECT_TRUE(slow.body == large) << slow.body.size();

  // The configuration maps the extension log to the files named .txt.
  Reply mapped = Curl(base_ + "/qwb/lib/trace.log");
  EXPECT_EQ(mapped.status, 200);
  EXPECT_EQ(mapped.body, "trace text\r\n");
}

TEST_F(ServerPeer, KeepAliveConnectionCarriesSeveralRequests) {
  Reply reply = Curl("-v " + base_ + "/qwb/lib/readme.txt " + base_ + "/qwb/index.xml " + base_ + "/demo/cached");
  EXPECT_EQ(reply.status, 200);
  size_t connects = 0;
  for (size_t at = reply.diagnostics.find("Connected to"); at != std::string::npos;
       at = reply.diagnostics.find("Connected to", at + 1))
    ++connects;
  EXPECT_EQ(connects, 1u) << reply.diagnostics;
  EXPECT_NE(reply.diagnostics.find("Re-using existing connection"), std::string::npos);
}

TEST_F(ServerPeer, PathsOutsideTheHomeAndBadEscapesAreRefused) {
  struct Case {
    const char* path;
    int status;
  } cases[] = {
      {"/qwb/lib/../secret.txt", 403},
      {"/qwb/lib/sub/../../secret.txt", 403},
      {"/qwb/lib/%2e%2e/secret.txt", 403},
      {"/qwb/lib/sub%2f..%2f..%2fsecret.txt", 403},
      {"/qwb/lib/link.txt", 403},        // a symbolic link out of the home
      {"/qwb/lib/readme.exe2", 403},     // no file type for the extension
      {"/qwb/lib/missing.txt", 404},
      {"/qwb/lib/readme.", 404},
      {"/qwb/lib/readme%00.txt", 400},
      {"/qwb/lib/readme%zz.txt", 400},
      {"/qwb/lib/readme.txt%2", 400},
      {"/nosuchserver/x", 404},
      {"/qwb/lib/aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"
       "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"
       "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa.txt", 414},
  };
  for (const Case& c : cases) {
    Reply reply = Curl("--path-as-is '" + base_ + c.path + "'");
    EXPECT_EQ(reply.status, c.status) << c.path;
    EXPECT_EQ(reply.body.find("outside the home"), std::string::npos) << c.path;
  }
}

// The status line carries the reason phrase a client shows, not the layer's status name.
TEST_F(ServerPeer, StatusLinesCarryTheReasonPhrases) {
  struct Case {
    const char* path;
    const char* status_line;
  } cases[] = {
      {"/qwb/lib/readme.txt", "HTTP/1.1 200 OK"},
      {"/qwb/lib/missing.txt", "HTTP/1.1 404 Not Found"},
      {"/qwb/lib/link.txt", "HTTP/1.1 403 Forbidden"},
      {"/qwb/lib/readme%zz.txt", "HTTP/1.1 400 Bad Request"},
  };
  for (const Case& c : cases) {
    Reply reply = Curl("--path-as-is '" + base_ + c.path + "'");
    EXPECT_EQ(reply.head.substr(0, reply.head.find("\r\n")), c.status_line) << c.path;
  }
  Reply http10 = Curl("--http1.0 " + base_ + "/qwb/lib/readme.txt");
  EXPECT_EQ(http10.head.substr(0, http10.head.find("\r\n")), "HTTP/1.0 200 OK");
}

TEST_F(ServerPeer, ErrorPageOmitsCredentialsAndTheHome) {
  Reply reply = Curl("-H 'Authorization: Basic c2VjcmV0OnNlY3JldA==' -H 'Cookie: QWB1_session_t=atoken' "
                     "-H 'X-Visible: shown' " + base_ + "/nosuchserver/page");
  EXPECT_EQ(reply.status, 404);
  EXPECT_NE(reply.body.find("JQ Status Name: QWB1_STC_NOTFOUND"), std::string::npos);
  EXPECT_NE(reply.body.find("X-Visible: shown"), std::string::npos);
  EXPECT_EQ(reply.body.find("c2VjcmV0"), std::string::npos);
  EXPECT_EQ(reply.body.find("atoken"), std::string::npos);
  EXPECT_EQ(reply.body.find(home_), std::string::npos);
}

TEST_F(ServerPeer, CallbacksWithoutResponseAndOwnCacheControl) {
  Reply nothing = Curl(base_ + "/demo/nothing");
  EXPECT_EQ(nothing.status, 501);
  EXPECT_NE(nothing.head.find("501 Not Implemented"), std::string::npos);
  Reply cached = Curl(base_ + "/demo/cached");
  EXPECT_EQ(qwbtest::Header(cached.head, "Cache-Control"), "max-age");
  EXPECT_EQ(qwbtest::Header(cached.head, "Pragma"), "");
  Reply plain = Curl(base_ + "/qwb/index.xml");
  EXPECT_EQ(qwbtest::Header(plain.head, "Pragma"), "no-cache");
  Reply echo = Curl("-H 'Transfer-Encoding: chunked' --data-binary 'hello there' " + base_ + "/demo/echo");
  EXPECT_EQ(echo.status, 200);
  EXPECT_EQ(echo.body, "hello there");
}

TEST_F(ServerPeer, SessionCookieIsARandomTokenAndSettlesOnTheClientsForm) {
  Reply first = Curl(base_ + "/demo/count");
  EXPECT_EQ(first.body, "count=1\r\n");
  std::smatch match;
  std::regex form("Set-Cookie: QWB1_session_t=c([0-9a-f]{32}); Version=1; Path=/demo; HttpOnly");
  ASSERT_TRUE(std::regex_search(first.head, match, form)) << first.head;
  std::string token = match[1];
  size_t cookies = 0;
  for (size_t at = first.head.find("Set-Cookie"); at != std::string::npos; at = first.head.find("Set-Cookie", at + 1))
    ++cookies;
  EXPECT_EQ(cookies, 4u);
  Reply second = Curl("-H 'Cookie: QWB1_session_t=c" + token + "' " + base_ + "/demo/count");
  EXPECT_EQ(second.body, "count=2\r\n");
  EXPECT_EQ(second.head.find("Set-Cookie"), std::string::npos);
  // A guessed or foreign token is no session.
  Reply guessed = Curl("-H 'Cookie: QWB1_session_t=c00000000000000000000000000000001' " + base_ + "/demo/count");
  EXPECT_EQ(guessed.body, "count=1\r\n");
}

TEST_F(ServerPeer, DeletedSessionIsGoneAndItsCookieCleared) {
  Reply first = Curl(base_ + "/demo/count");
  std::smatch match;
  ASSERT_TRUE(std::regex_search(first.head, match, std::regex("QWB1_session_t=d([0-9a-f]{32})")));
  std::string token = match[1];
  // A client of the newest form (level 4) is told to drop the cookie.
  Reply logout = Curl("-H 'Cookie2: $Version=1' -H 'Cookie: QWB1_session_t=d" + token + "' " + base_ + "/demo/logout");
  EXPECT_EQ(logout.body, "logout=ok\r\n");
  EXPECT_EQ(qwbtest::Header(logout.head, "Set-Cookie"), "QWB1_session_t=0; HttpOnly");
  Reply again = Curl("-H 'Cookie: QWB1_session_t=d" + token + "' " + base_ + "/demo/count");
  EXPECT_EQ(again.body, "count=1\r\n");
  Reply none = Curl(base_ + "/demo/logout");
  EXPECT_EQ(none.body, "logout=none\r\n");
}

TEST_F(ServerPeer, TemplateReferencesAreFilledOrLeftAsTheyAre) {
  Reply page = Curl(base_ + "/demo/template");
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.body,
            "[&nosuch.item;][hello][alpha][alpha][QWB][Linux][] & no end");
}

TEST_F(ServerPeer, ConsoleAsksForLogonAndThenKeepsTheSession) {
  Reply anonymous = Curl(base_ + "/qwb/console");
  EXPECT_EQ(anonymous.status, 401);
  EXPECT_EQ(qwbtest::Header(anonymous.head, "WWW-Authenticate"),
            "Basic realm=\"Helmora Sarvik Monitoring Service Console\"");
  EXPECT_NE(anonymous.body.find("Service Console at alpha</h1>"), std::string::npos);
  Reply wrong = Curl("-u webuser:nope " + base_ + "/qwb/console");
  EXPECT_EQ(wrong.status, 401);

  std::string jar = dir_ + "/cookies";
  Reply logged = Curl("-u webuser:webpass -c " + jar + " " + base_ + "/qwb/console");
  ASSERT_EQ(logged.status, 200) << logged.head;
  EXPECT_NE(logged.body.find("<frameset rows="), std::string::npos);
  EXPECT_NE(qwbtest::Header(logged.head, "Set-Cookie").find("HttpOnly"), std::string::npos);

  Reply top = Curl("-b " + jar + " " + base_ + "/qwb/console/top.html");
  EXPECT_EQ(top.status, 200);
  EXPECT_NE(top.body.find(">alpha<"), std::string::npos);
  EXPECT_EQ(top.body.find("&qwb."), std::string::npos);  // every reference filled in

  Reply command = Curl("-b " + jar + " --data-urlencode 'command1=http status' " + base_ +
                       "/qwb/console/command.html");
  EXPECT_EQ(command.status, 200);
  EXPECT_NE(command.body.find("HTTP Endpoint: " + std::to_string(well_known_)), std::string::npos) << command.body;
  EXPECT_NE(command.body.find("'Inbound': Backlog("), std::string::npos);

  // Without commands the page shows the environment, secret settings masked.
  Reply environment = Curl("-b " + jar + " " + base_ + "/qwb/console/command.html");
  EXPECT_EQ(environment.status, 200);
  EXPECT_NE(environment.body.find("QWB_SERVICEPOINT=alpha"), std::string::npos) << environment.body;
  EXPECT_NE(environment.body.find("QWB_API_Token=" + qfn::MaskSecret("tok-4711-secret")),
            std::string::npos)
      << environment.body;
  EXPECT_EQ(environment.body.find("tok-4711"), std::string::npos);

  Reply missing = Curl("-b " + jar + " " + base_ + "/qwb/console/nothing.html");
  EXPECT_EQ(missing.status, 404);
}

// A host that failed its logons too often is refused without a check for a while, even
// with the right password; the first failures are checked as usual.
TEST_F(ServerPeer, RepeatedFailedLogonsAreRefusedForAWhile) {
  for (int i = 0; i < 5; ++i) EXPECT_EQ(Curl("-u webuser:wrong" + std::to_string(i) + " " + base_ + "/qwb/console").status, 401);
  Reply locked = Curl("-u webuser:webpass " + base_ + "/qwb/console");
  EXPECT_EQ(locked.status, 401);
  EXPECT_EQ(locked.body.find("<frameset"), std::string::npos);
}

TEST_F(ServerPeer, PipelinedRequestsAreAnsweredInOrder) {
  bool closed = false;
  // The first is served slowly, so the others finish first on the server's other threads.
  std::string replies = qwbtest::RawExchange(
      port_,
      "GET /demo/slow HTTP/1.1\r\nHost: x\r\n\r\n"
      "POST /demo/echo HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n\r\nfirst"
      "POST /demo/echo HTTP/1.1\r\nHost: x\r\nContent-Length: 6\r\nConnection: close\r\n\r\nsecond"
      "GET /demo/count HTTP/1.1\r\nHost: x\r\n\r\n",  // after the close: not answered
      5, &closed);
  EXPECT_TRUE(closed);
  size_t slow = replies.find("\r\n\r\nslow");
  size_t first = replies.find("\r\n\r\nfirst");
  size_t second = replies.find("\r\n\r\nsecond");
  ASSERT_NE(slow, std::string::npos) << replies;
  ASSERT_NE(first, std::string::npos) << replies;
  ASSERT_NE(second, std::string::npos) << replies;
  EXPECT_LT(slow, first);
  EXPECT_LT(first, second);
  EXPECT_EQ(replies.find("count="), std::string::npos);
}

TEST_F(ServerPeer, PeerLeavingWhileItsResponseIsQueuedIsReleased) {
  std::string large(4 * 1024 * 1024, 'q');
  qwbtest::WriteFile(home_ + "/huge.tab", large);
  for (int i = 0; i < 5; ++i) {
    bool closed = false;
    // Reads nothing and goes away while megabytes are still queued for it.
    qwbtest::RawExchange(port_, "GET /qwb/lib/huge.tab HTTP/1.1\r\nHost: x\r\n\r\n", 0.05, &closed);
  }
  Reply after = Curl(base_ + "/qwb/lib/readme.txt");
  EXPECT_EQ(after.status, 200);
  EXPECT_EQ(after.body, "line one\r\nline two\r\n");
}

// A request past a limit or with a refused framing is answered with one status, then the
// connection closes: nothing behind it is read as a request of its own. Other malformed
// requests (status 0 below) close the connection without an answer.
TEST_F(ServerPeer, MalformedRequestsAreAnsweredOnceAndClosed) {
  const std::string smuggled = "GET /qwb/console HTTP/1.1\r\nHost: x\r\n\r\n";
  const std::string chunk = "0\r\n\r\n" + smuggled;
  const std::string length = std::to_string(chunk.size());
  struct Case {
    std::string request;
    int status;
  } cases[] = {
      {"BREW /pot HTTP/1.1\r\n\r\n", 0},
      {"GET / HTTP/7.0\r\n\r\n", 0},
      {"POST /demo/echo HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", 0},
      {"POST /demo/echo HTTP/1.1\r\nContent-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n", 400},
      {"POST /demo/echo HTTP/1.1\r\nContent-Length: -1\r\n\r\n", 400},
      // Codings before chunked, with a length that would frame the chunk data as a request.
      {"POST /demo/echo HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: gzip, chunked\r\nContent-Length: " + length +
           "\r\n\r\n" + chunk, 400},
      {"POST /demo/echo HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: identity, chunked\r\nContent-Length: " + length +
           "\r\n\r\n" + chunk, 400},
      {"POST /demo/echo HTTP/1.1\r\nHost: x\r\nContent-Length: " + length +
           "\r\nTransfer-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n\r\n" + chunk, 400},
      // A last coding that is not chunked leaves the length unknown.
      {"POST /demo/echo HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked, gzip\r\n\r\n" + chunk, 400},
      {"POST /demo/echo HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: gzip\r\n\r\n" + chunk, 400},
      {"POST /demo/echo HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n\r\n" +
           chunk, 400},
      // Limits: request line, head, header count, white space before a head, entity.
      {"GET /" + std::string(40000, 'a') + " HTTP/1.1\r\n\r\n", 414},
      {"GET / HTTP/1.1\r\nX-Big: " + std::string(40000, 'b') + "\r\n\r\n", 431},
      {[] {
         std::string many = "GET / HTTP/1.1\r\n";
         for (int i = 0; i < 70; ++i) many += "X-Fill-" + std::to_string(i) + ": " + std::string(1000, 'c') + "\r\n";
         return many + "\r\n";
       }(), 431},
      {[] {
         std::string many = "GET / HTTP/1.1\r\n";
         for (int i = 0; i < 150; ++i) many += "X-" + std::to_string(i) + ": y\r\n";
         return many + "\r\n";
       }(), 431},
      {std::string(70000, ' ') + "GET / HTTP/1.1\r\n\r\n", 431},
      {"POST /demo/echo HTTP/1.1\r\nContent-Length: 20000000\r\n\r\n", 413},
  };
  for (const Case& c : cases) {
    bool closed = false;
    std::string reply = qwbtest::RawExchange(port_, c.request, 5, &closed);
    SCOPED_TRACE(c.request.substr(0, 120));
    EXPECT_TRUE(closed);
    if (c.status == 0) {
      EXPECT_EQ(reply, "");
      continue;
    }
    EXPECT_EQ(reply.rfind("HTTP/1.1 " + std::to_string(c.status) + " ", 0), 0u) << reply;
    size_t answers = 0;
    for (size_t at = reply.find("HTTP/1."); at != std::string::npos; at = reply.find("HTTP/1.", at + 1)) ++answers;
    EXPECT_EQ(answers, 1u) << reply;
    EXPECT_EQ(reply.find("Service Console"), std::string::npos);
  }
}

// A body framed as chunked under another coding is read whole (so the next request on
// the connection is found where it begins) and refused, as its coding is not understood.
TEST_F(ServerPeer, ChunkedBodyUnderAnotherCodingIsReadAndRefused) {
  bool closed = false;
  std::string reply = qwbtest::RawExchange(
      port_,
      "POST /demo/echo HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: gzip, chunked\r\n\r\n"
      "5\r\nhello\r\n0\r\n\r\n"
      "POST /demo/echo HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n"
      "5\r\nworld\r\n0\r\n\r\n",
      5, &closed);
  EXPECT_TRUE(closed);
  EXPECT_EQ(reply.rfind("HTTP/1.1 501 ", 0), 0u) << reply;
  EXPECT_NE(reply.find("\r\n\r\nworld"), std::string::npos) << reply;
  EXPECT_EQ(reply.find("hello"), std::string::npos) << reply;
}

// Logons whose check takes 3 s, with room for four of them to wait at once.
class SlowLogonPeer : public ServerPeer {
 protected:
  std::vector<std::string> Settings() const override {
    return {"QFN_PAM_SERVICE=quendal_http_slow", "QWB_MAXWAITING=4"};
  }
};

// More slow logons than the service has threads: the index, served by the same threads,
// keeps answering at once; four checks wait, the others are refused at once with 503
// instead of queuing behind them.
TEST_F(SlowLogonPeer, SlowLogonsHoldNoThreadTheQueueNeeds) {
  using Clock = std::chrono::steady_clock;
  constexpr int kLogons = 14;  // the service has 8 threads
  std::vector<Reply> logons(kLogons);
  std::vector<double> seconds(kLogons);
  const Clock::time_point start = Clock::now();
  std::vector<std::thread> clients;
  for (int i = 0; i < kLogons; ++i)
    clients.emplace_back([&, i] {
      logons[i] = Curl("-u slowuser:slowpass " + base_ + "/qwb/console");
      seconds[i] = std::chrono::duration<double>(Clock::now() - start).count();
    });
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  for (int round = 0; round < 3; ++round) {
    const Clock::time_point asked = Clock::now();
    Reply index = Curl(base_ + "/");
    double took = std::chrono::duration<double>(Clock::now() - asked).count();
    EXPECT_EQ(index.status, 200) << index.diagnostics;
    EXPECT_LT(took, 1.0) << "round " << round;
  }
  // The index was asked while the checks still waited.
  EXPECT_LT(std::chrono::duration<double>(Clock::now() - start).count(), 2.9);
  for (std::thread& client : clients) client.join();
  int checked = 0, refused = 0;
  for (int i = 0; i < kLogons; ++i) {
    if (logons[i].status == 200) {
      ++checked;
      EXPECT_GE(seconds[i], 2.9) << "a logon passed without its check";
    } else {
      EXPECT_EQ(logons[i].status, 503) << logons[i].head << logons[i].diagnostics;
      EXPECT_LT(seconds[i], 2.0) << "a refused logon waited";
      ++refused;
    }
  }
  EXPECT_EQ(checked, 4);
  EXPECT_EQ(refused, kLogons - 4);
  // With the checks over, a logon is taken again.
  EXPECT_EQ(Curl("-u slowuser:slowpass " + base_ + "/qwb/console").status, 200);
}

}  // namespace
