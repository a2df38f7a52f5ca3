// The client against python3's http.server and against scripted upstreams.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "host_process.h"
#include "qtest/free_port.h"
#include "qtest/test_directory.h"
#include "qwb/qwb.h"

namespace {

// Runs the client calls against real peers on loopback: python3's http.server, a scripted upstream
// whose mode selects its behaviour, and a host process acting as proxy. Most tests start a peer,
// let Fetch carry one activity from opening to the last entity byte, and check the status, headers
// and text collected in an Exchange. Tests that need their own client options or proxy make the
// same calls by hand. The headers pointer comes from the activity, so it is read before
// QWB1_DeleteActivity, and a client is deleted after its activities.
struct Exchange {
  QWB1_stc_t status = 0;       // of QWB1_RequestActivity
  QWB1_headers_t* headers = nullptr;
  std::string entity;
  std::string Header(QWB1_hdr_t code) const {
    const char* value = nullptr;
    uint32_t length = 0;
    if (QWB1_GetHeader(headers, code, 0, &value, &length) != QWB1_STC_OK) return "<none>";
    return std::string(value, length);
  }
};

// Runs one activity; the activity is deleted by the caller through the returned handle.
QWB1_activity_t Fetch(const std::string& url, uint32_t method, Exchange* exchange, const std::string& body = "",
                    const QWB1_header_t* headers = nullptr, uint32_t count = 0) {
  QWB1_activity_t activity = nullptr;
  QWB1_stc_t opened = QWB1_NewActivity(nullptr, &activity, url.c_str(), static_cast<uint32_t>(url.size()), method,
                                       count, headers);
  // EXPECT and not ASSERT, because a gtest ASSERT returns without a value and cannot stand in a
  // function that returns a handle. The null returned next leaves the exchange at its initial
  // values.
  EXPECT_EQ(opened, QWB1_STC_OK) << url;
  if (opened != QWB1_STC_OK) return nullptr;
  // The entity has to be created with its full length before the bytes are put, and both come
  // before the request is sent. An empty body creates no entity at all.
  if (!body.empty()) {
    EXPECT_EQ(QWB1_CreateEntity(activity, QWB1_MEDIA_TEXT_PLAIN, static_cast<uint32_t>(body.size())), QWB1_STC_OK);
    EXPECT_EQ(QWB1_Put(activity, body.data(), static_cast<uint32_t>(body.size())), QWB1_STC_OK);
  }
  exchange->status = QWB1_RequestActivity(activity, &exchange->headers);
  // The status is not looked at here, so the entity of an error answer such as 404 is collected
  // too. Without a response the headers stay null and there is nothing to read.
  if (exchange->headers && QWB1_OpenEntity(activity, nullptr, nullptr) == QWB1_STC_OK) {
    char piece[1000];
    for (;;) {
      // The length goes in as the room in the buffer and comes back as the bytes delivered, so it
      // is set again for each piece; otherwise one short piece would shrink all later reads.
      uint32_t length = sizeof piece;
      // The normal end and a failure both leave the loop here. Tests notice a truncated entity
      // only by comparing its text or size.
      if (QWB1_Get(activity, piece, &length) != QWB1_STC_OK) break;
      exchange->entity.append(piece, length);
    }
  }
  return activity;
}

// A scripted server in a child process, living as long as the object. The constructor blocks until
// the script prints its port as its first line, so url() is usable as soon as construction ends;
// -u keeps python from holding that line back in its output buffer.
class Upstream {
 public:
  explicit Upstream(const std::string& mode) : program_({"python3", "-u", QWB_UPSTREAM, mode}) {
    port_ = static_cast<uint16_t>(atoi(program_.ReadLine().c_str()));
  }
  ~Upstream() { program_.Finish(6, SIGTERM); }
  std::string url(const std::string& path = "/") const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }

 private:
  qtest::ChildProcess program_;
  uint16_t port_ = 0;
};

TEST(ClientPeer, FilesFromPythonHttpServer) {
  std::string dir = qtest::FreshDirectory("pyserver");
  std::string content;
  // Gives 28890 bytes: 3000 times 6 fixed characters plus 10890 digits. That takes Fetch at least
  // 29 pieces of up to 1000 bytes, yet stays under this program's response cap of 100000.
  for (int i = 0; i < 3000; ++i) content += "line " + std::to_string(i) + "\n";
  qwbtest::WriteFile(dir + "/data.txt", content);
  // Port 0 lets the system choose a free port, which the server then names in its first line of
  // output.
  qtest::ChildProcess server({"python3", "-u", "-m", "http.server", "0", "--bind", "127.0.0.1"}, {}, dir);
  std::string line = server.ReadLine();
  size_t at = line.find("port ");
  ASSERT_NE(at, std::string::npos) << line;
  // Skips the 5 characters of "port "; atoi stops at the first character after the digits.
  std::string base = "http://127.0.0.1:" + std::to_string(atoi(line.c_str() + at + 5));

  Exchange found;
  QWB1_activity_t activity = Fetch(base + "/data.txt", QWB1_METHOD_GET, &found);
  EXPECT_EQ(found.status, QWB1_STC_OK);
  EXPECT_EQ(found.Header(QWB1_HDR_SYS_RESPONSESTATUS), "200");
  // http.server answers with HTTP/1.0 by default, so this is the version of the peer's answer and
  // not that of the request.
  EXPECT_EQ(found.Header(QWB1_HDR_SYS_RESPONSEVERSION), "HTTP/1.0");
  EXPECT_EQ(found.entity, content);
  QWB1_DeleteActivity(activity);

  Exchange missing;
  activity = Fetch(base + "/absent.txt", QWB1_METHOD_GET, &missing);
  EXPECT_EQ(missing.status, QWB1_STC_NOTFOUND);
  EXPECT_NE(missing.entity.find("404"), std::string::npos);  // the error entity is readable
  QWB1_DeleteActivity(activity);

  Exchange head;
  activity = Fetch(base + "/data.txt", QWB1_METHOD_HEAD, &head);
  EXPECT_EQ(head.status, QWB1_STC_OK);
  // An answer to HEAD describes the file's length but carries no bytes; a client that waited for
  // them would hang here.
  EXPECT_EQ(head.entity, "");
  QWB1_DeleteActivity(activity);

  // Scheme options: an HTTP/1.0 request.
  Exchange old;
  // The options sit inside the scheme, so the URL is built anew and only the port is taken from
  // base.
  activity = Fetch("http(=1.0,-CLOSE)://127.0.0.1:" + base.substr(base.rfind(':') + 1) + "/data.txt",
                 QWB1_METHOD_GET, &old);
  EXPECT_EQ(old.status, QWB1_STC_OK);
  EXPECT_EQ(old.entity.size(), content.size());
  QWB1_DeleteActivity(activity);
}

TEST(ClientPeer, InterimContinueIsSkipped) {
  Upstream upstream("continue");
  Exchange exchange;
  QWB1_activity_t activity = Fetch(upstream.url("/x"), QWB1_METHOD_POST, &exchange, "payload");
  EXPECT_EQ(exchange.status, QWB1_STC_OK);
  EXPECT_EQ(exchange.Header(QWB1_HDR_SYS_RESPONSESTATUS), "200");
  EXPECT_EQ(exchange.entity, "ok");
  const char* value = nullptr;
  uint32_t length = 0;
  // A header without a code of its own comes back as the whole line, name included. That index 1
  // finds nothing shows that the final answer's header is the only such line, with none left over
  // from an interim answer.
  EXPECT_EQ(QWB1_GetHeader(exchange.headers, QWB1_HDR_UNKNOWN, 0, &value, &length), QWB1_STC_OK);
  EXPECT_EQ(std::string(value, length), "X-Final: yes");
  EXPECT_EQ(QWB1_GetHeader(exchange.headers, QWB1_HDR_UNKNOWN, 1, &value, &length), QWB1_STC_HEADERNOTFOUND);
  QWB1_DeleteActivity(activity);
}

TEST(ClientPeer, ResponsesWithoutEntity) {
  struct Case {
    const char* mode;
    QWB1_stc_t status;
  } cases[] = {{"nocontent", QWB1_STC_NOCONTENT}, {"notmodified", QWB1_STC_NOTMODIFIED}};
  for (const Case& c : cases) {
    // The mode is fixed when the script starts, so each case gets its own server.
    Upstream upstream(c.mode);
    Exchange exchange;
    QWB1_activity_t activity = Fetch(upstream.url(), QWB1_METHOD_GET, &exchange);
    EXPECT_EQ(exchange.status, c.status) << c.mode;  // completes without waiting for a body
    EXPECT_EQ(exchange.entity, "") << c.mode;
    QWB1_DeleteActivity(activity);
  }
}

// Each block ends its upstream before the next one starts. The second answer also shows that a
// success other than 200 is reported under its own status and still has a readable entity.
TEST(ClientPeer, EntitiesReadToTheEndOrInPieces) {
  {
    Upstream upstream("closed");
    Exchange exchange;
    QWB1_activity_t activity = Fetch(upstream.url(), QWB1_METHOD_GET, &exchange);
    EXPECT_EQ(exchange.status, QWB1_STC_OK);
    EXPECT_EQ(exchange.entity, "read until the end");
    QWB1_DeleteActivity(activity);
  }
  {
    Upstream upstream("split");
    Exchange exchange;
    QWB1_activity_t activity = Fetch(upstream.url(), QWB1_METHOD_GET, &exchange);
    EXPECT_EQ(exchange.status, QWB1_STC_CREATED);
    EXPECT_EQ(exchange.entity, "hello world");
    QWB1_DeleteActivity(activity);
  }
}

// In this mode the upstream sends the request head it received back as the entity, so the
// assertions read what really went over the wire.
TEST(ClientPeer, RequestHeadCarriesAgentHostAndRefusesInjectedLines) {
  Upstream upstream("headers");
  const char* injected = "v\r\nX-Injected: 1";
  // Lengths are given by hand and count each character of the value: "op" is 4 with its quotes.
  QWB1_header_t headers[] = {{QWB1_HDR_SOAPACTION, 4, "\"op\""},
                             {QWB1_HDR_PRAGMA, static_cast<uint32_t>(strlen(injected)), injected}};
  Exchange exchange;
  QWB1_activity_t activity = Fetch(upstream.url("/p?q=1"), QWB1_METHOD_GET, &exchange, "", headers, 2);
  // A value with a line break does not fail the request; the header is left out and the rest is
  // sent.
  EXPECT_EQ(exchange.status, QWB1_STC_OK);
  // Searching backwards from position 0 can match only at the start, so this is a test for a
  // prefix. The patterns below begin with a line break to match only at the start of a line.
  EXPECT_EQ(exchange.entity.rfind("GET /p?q=1 HTTP/1.1\r\n", 0), 0u) << exchange.entity;
  EXPECT_NE(exchange.entity.find("\r\nUser-Agent: QWB/6100."), std::string::npos);
  EXPECT_NE(exchange.entity.find("\r\nHost: 127.0.0.1:"), std::string::npos);
  EXPECT_NE(exchange.entity.find("\r\nSoapAction: \"op\"\r\n"), std::string::npos);
  EXPECT_EQ(exchange.entity.find("X-Injected"), std::string::npos);
  QWB1_DeleteActivity(activity);
}

TEST(ClientPeer, CimHeadersGoOutAsTheirOwnLines) {
  Upstream upstream("headers");
  const char* injected = "no-cache\r\nCIMOperation: MethodCall";
  QWB1_header_t headers[] = {
      {QWB1_HDR_PRAGMA, static_cast<uint32_t>(strlen(injected)), injected},
      {QWB1_HDR_CIMPROTOCOLVERSION, 3, "1.0"},
      {QWB1_HDR_CIMOPERATION, 10, "MethodCall"},
      {QWB1_HDR_CIMMETHOD, 18, "EnumerateInstances"},
      {QWB1_HDR_CIMOBJECT, 12, "root%2Fcimv2"},
      {QWB1_HDR_CIMEXPORT, 14, "MethodResponse"},
  };
  Exchange exchange;
  QWB1_activity_t activity = Fetch(upstream.url("/cimom"), QWB1_METHOD_GET, &exchange, "", headers,
                                   sizeof headers / sizeof headers[0]);
  EXPECT_EQ(exchange.status, QWB1_STC_OK);
  for (const char* line : {"\r\nCIMProtocolVersion: 1.0\r\n", "\r\nCIMOperation: MethodCall\r\n",
                           "\r\nCIMMethod: EnumerateInstances\r\n",
                           "\r\nCIMObject: root%2Fcimv2\r\n", "\r\nCIMExport: MethodResponse\r\n"})
    EXPECT_NE(exchange.entity.find(line), std::string::npos) << line << exchange.entity;
  EXPECT_EQ(exchange.entity.find("no-cache"), std::string::npos)
      << "a value with a line break went out";
  QWB1_DeleteActivity(activity);
}

TEST(ClientPeer, SlowReplyEndsWithTheTimeOut) {
  Upstream upstream("slow");
  QWB1_client_t client = nullptr;
  ASSERT_EQ(QWB1_NewClient(&client, QWB1_VERSION_11, nullptr, 0), QWB1_STC_OK);
  QWB1_clientoptions_t options{};
  // With a null third argument the call reads the current options, with a null fourth it sets
  // them. Reading first keeps every option but the timeout as it was.
  ASSERT_EQ(QWB1_ClientOptions(client, sizeof options, nullptr, &options), QWB1_STC_OK);
  EXPECT_EQ(options.timeout, 120u);
  options.timeout = 1;
  ASSERT_EQ(QWB1_ClientOptions(client, sizeof options, &options, nullptr), QWB1_STC_OK);
  std::string url = upstream.url();
  QWB1_activity_t activity = nullptr;
  ASSERT_EQ(QWB1_NewActivity(client, &activity, url.c_str(), static_cast<uint32_t>(url.size()), QWB1_METHOD_GET,
                             0, nullptr),
            QWB1_STC_OK);
  QWB1_headers_t* response = nullptr;
  auto started = time(nullptr);
  // Running out of the client's own wait gives this status, whereas the limit on the whole
  // request, tested further down, gives QWB1_STC_TIMEOUT.
  EXPECT_EQ(QWB1_RequestActivity(activity, &response), QWB1_STC_CONNECTIONABANDONED);
  // time() counts whole seconds, so a wait of just over 1 second can show as 2; the bound of 3
  // leaves room for that and a slow machine.
  EXPECT_LE(time(nullptr) - started, 3);
  EXPECT_EQ(response, nullptr);
  QWB1_DeleteActivity(activity);
  QWB1_DeleteClient(&client);
}

// QWB_MAXRESPONSE is 100000 for this program.
TEST(ClientPeer, ResponsesBeyondTheCapAreRefused) {
  Upstream upstream("big");
  Exchange exchange;
  QWB1_activity_t activity = Fetch(upstream.url(), QWB1_METHOD_GET, &exchange);
  // Without the cut option an oversized response fails as a whole, under the same status name that
  // speaks of a request.
  EXPECT_EQ(exchange.status, QWB1_STC_REQUESTTOOLARGE);
  QWB1_DeleteActivity(activity);
}

// A client with the cut option takes the first QWB_MAXRESPONSE bytes of a longer body,
// with a length or chunked and never ending, and is told it was cut; a body within the
// cap is not. The cut connection is not kept for another request.
TEST(ClientPeer, CutOptionTakesTheFirstBytesOfLongerBodies) {
  struct Case {
    const char* mode;
    // For the two long bodies this is the cap itself; 18 is the length of "read until the end",
    // which lies below it.
    size_t length;
    int cut;
  } cases[] = {{"big", 100000, 1}, {"endless", 100000, 1}, {"closed", 18, 0}};
  QWB1_client_t client = nullptr;
  ASSERT_EQ(QWB1_NewClient(&client, QWB1_VERSION_11, nullptr, 0), QWB1_STC_OK);
  QWB1_clientoptions_t options{};
  ASSERT_EQ(QWB1_ClientOptions(client, sizeof options, nullptr, &options), QWB1_STC_OK);
  // Added to the options read above, so the client's other defaults stay in force.
  options.options |= QWB1_OPTION_CUTATLIMIT;
  ASSERT_EQ(QWB1_ClientOptions(client, sizeof options, &options, nullptr), QWB1_STC_OK);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    Upstream upstream(c.mode);
    std::string url = upstream.url();
    QWB1_activity_t activity = nullptr;
    ASSERT_EQ(QWB1_NewActivity(client, &activity, url.c_str(), static_cast<uint32_t>(url.size()),
                               QWB1_METHOD_GET, 0, nullptr),
              QWB1_STC_OK);
    QWB1_headers_t* response = nullptr;
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(QWB1_RequestActivity(activity, &response), QWB1_STC_OK);
    // The request limit of this program is also 3 seconds, so finishing sooner shows that the size
    // cap ended the endless body and not the clock.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
    uint32_t length = 0;
    std::string entity;
    // If the entity does not open, the length stays 0 and the text empty, and the checks below
    // fail instead of passing unnoticed.
    if (QWB1_OpenEntity(activity, nullptr, &length) == QWB1_STC_OK) {
      char piece[1000];
      for (uint32_t got = sizeof piece; QWB1_Get(activity, piece, &got) == QWB1_STC_OK;
           got = sizeof piece)
        entity.append(piece, got);
    }
    // The announced length has to be that of the bytes kept, also for a chunked body that never
    // stated one.
    EXPECT_EQ(length, c.length);
    EXPECT_EQ(entity.size(), c.length);
    EXPECT_EQ(QWB1_ResponseCut(activity), c.cut);
    QWB1_DeleteActivity(activity);
  }
  QWB1_DeleteClient(&client);
}

// A server that answers in time, piece by piece, but never finishes: QWB_REQUESTTIMEOUT
// (3 s for this program) ends the request, although every piece comes within the 120 s
// the client waits for each; an endless chunked body is cut at QWB_MAXRESPONSE.
TEST(ClientPeer, ServersThatNeverFinishAreCutOff) {
  struct Case {
    const char* mode;
    QWB1_stc_t status;
    // The drip case gets 1.5 seconds beyond the 3-second request limit. The endless case must end
    // before that limit, which shows that the size cap stopped it.
    double most_seconds;
  } cases[] = {
      {"drip", QWB1_STC_TIMEOUT, 4.5},
      {"endless", QWB1_STC_REQUESTTOOLARGE, 3.0},
  };
  for (const Case& c : cases) {
    Upstream upstream(c.mode);
    Exchange exchange;
    auto started = std::chrono::steady_clock::now();
    QWB1_activity_t activity = Fetch(upstream.url(), QWB1_METHOD_GET, &exchange);
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    EXPECT_EQ(exchange.status, c.status) << c.mode;
    // No partial response is handed out on failure, so Fetch reads no entity in these cases.
    EXPECT_EQ(exchange.headers, nullptr) << c.mode;
    EXPECT_LT(seconds, c.most_seconds) << c.mode;
    std::printf("%s server: request ended after %.2f s with status %08X\n", c.mode, seconds,
                static_cast<unsigned>(exchange.status));
    QWB1_DeleteActivity(activity);
  }
}

TEST(ClientPeer, RequestsThroughAProxy) {
  std::string home = qtest::FreshDirectory("proxy");
  uint16_t well_known = 0;
  std::unique_ptr<qwbtest::HostProcess> proxy = qwbtest::PrimaryHost(
      {"QWB_HOME=" + home, "QWB_CONFIG=" + home + "/none", "ASAN_OPTIONS=detect_leaks=0"},
      &well_known);
  ASSERT_TRUE(proxy && proxy->ready());
  Upstream upstream("headers");
  std::string through = "http://127.0.0.1:" + std::to_string(proxy->port());
  QWB1_client_t client = nullptr;
  // The third argument makes every activity of this client go through the proxy, while the
  // activity's URL still names the upstream.
  ASSERT_EQ(QWB1_NewClient(&client, QWB1_VERSION_11, through.c_str(), static_cast<uint32_t>(through.size())),
            QWB1_STC_OK);
  std::string url = upstream.url("/via/proxy");
  QWB1_activity_t activity = nullptr;
  ASSERT_EQ(QWB1_NewActivity(client, &activity, url.c_str(), static_cast<uint32_t>(url.size()), QWB1_METHOD_GET, 0,
                             nullptr),
            QWB1_STC_OK);
  QWB1_headers_t* response = nullptr;
  EXPECT_EQ(QWB1_RequestActivity(activity, &response), QWB1_STC_OK);
  std::string seen;
  if (QWB1_OpenEntity(activity, nullptr, nullptr) == QWB1_STC_OK) {
    char piece[1000];
    uint32_t length = sizeof piece;
    while (QWB1_Get(activity, piece, &length) == QWB1_STC_OK) {
      seen.append(piece, length);
      // Restores the full room, because QWB1_Get has replaced it with the size of the last piece.
      length = sizeof piece;
    }
  }
  // The proxy passed the request on with the path alone.
  EXPECT_EQ(seen.rfind("GET /via/proxy HTTP/1.1\r\n", 0), 0u) << seen;
  QWB1_DeleteActivity(activity);
  QWB1_DeleteClient(&client);
}

TEST(ClientPeer, NothingListeningIsReported) {
  uint16_t port = qtest::FreeLoopbackPort();
  std::string url = "http://127.0.0.1:" + std::to_string(port) + "/";
  QWB1_activity_t activity = nullptr;
  // The failure already comes from QWB1_NewActivity, before any request is made, which is why
  // Fetch checks the opening status first.
  EXPECT_EQ(QWB1_NewActivity(nullptr, &activity, url.c_str(), static_cast<uint32_t>(url.size()), QWB1_METHOD_GET,
                             0, nullptr),
            QWB1_STC_URIAUTHORITYNOTFOUND);
}

}  // namespace
