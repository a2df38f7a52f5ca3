// The engine's request over the real HTTP layer, served in this process on a free
// loopback port: curl, xmllint and a SOAP client (python3-zeep) as the peers.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "qsoap/hub.h"
#include "qsoap/qwb_request.h"
#include "qsoap/served_files.h"
#include "qtest/child_process.h"
#include "qtest/free_port.h"
#include "qtest/test_directory.h"
#include "qtest/trace_capture.h"

namespace {

// Runs the request class behind a real HTTP server in this process and judges the answers with
// outside programs. The suite starts one server and one listening thread, and the tests share them
// along with the served directory and the trace. Serve handles each request: the probe path
// reports what the request object returned, another POST gets a fault, an envelope parameter gets
// a SOAP answer, and the rest is looked up as a file. Tests write their files first, then call
// Curl and compare the split reply.
constexpr char kPassword[] = "Sekr3t-Query-Value";

// The test service: a GET with an envelope parameter answers a SOAP envelope, a POST the
// recorded client fault, anything else a served file.
// The probe answers what readClient and the getters gave, as text.
void AnswerProbe(WSQL_QWBRequest* request) {
  char sentinel = 0;
  // Pointing at a local byte makes an untouched output visible: if data still holds this address
  // after the call, readClient set nothing. The 77 in length serves the same purpose.
  char* data = &sentinel;
  uint32_t length = 77;
  const QWB1_stc_t first = request->readClient(&data, &length);
  std::string shown = "first=" + std::to_string(first);
  if (data == &sentinel) {
    shown += " untouched=" + std::to_string(length);
  } else {
    shown += " entity=" + std::string(data, length);
    // The caller owns the entity and frees it. Resetting data afterwards keeps the second read
    // from being mistaken for a new entity and the old one from being freed twice.
    WSQL_FreeEntity(data);
    data = &sentinel;
  }
  const QWB1_stc_t second = request->readClient(&data, &length);
  shown += " second=" + std::to_string(second);
  if (data != &sentinel) WSQL_FreeEntity(data);
  shown += std::string(" query=[") + request->getQueryString() + "]";
  // Only the first nine characters are compared, so a port after the address does not change the
  // text.
  shown +=
      std::string(" client=") +
      (std::strncmp(request->getClient(), "127.0.0.1", 9) == 0 ? "loopback" : request->getClient());
  request->writeHeaders(QWB1_STC_OK, QWB1_MEDIA_TEXT_PLAIN, 0, 0, nullptr);
  request->appendText(shown.c_str());
  request->flushText();
}

QWB1_stc_t Serve(QWB1_session_t* session) {
  // This is the hub pointer handed to QWB1_New, so the hub has to outlive the server.
  auto* hub = static_cast<WSQL_Hub*>(session->user_data);
  WSQL_QWBRequest request(session);
  request.dump();
  // Tested before the method, because the entity tests POST to this path and must not get the
  // fault below.
  if (std::strcmp(request.getPathInfo(), "/soap/probe") == 0) {
    AnswerProbe(&request);
    return QWB1_STC_OK;
  }
  if (std::strcmp(request.getRequestMethod(), "POST") == 0) {
    char* entity = nullptr;
    uint32_t length = 0;
    // The body is read and dropped; the fault is the same whatever the client sent.
    request.readClient(&entity, &length);
    WSQL_FreeEntity(entity);
    // The detail holds markup characters on purpose: the SOAP client must get them back exactly
    // after escaping and parsing.
    request.setRequestError(1, "Invalid Hub Alias.", "alias <nohub> & more", 0);
    request.WriteSoapResponse();
    return QWB1_STC_OK;
  }
  // The parameters are parsed here, ahead of the getParameter calls that look them up.
  request.parseQueryString();
  // Any value of envelope selects the SOAP answer; only the value fault adds an error to it.
  if (const char* envelope = request.getParameter("envelope")) {
    request.appendText("<ROW><Name>");
    const char* name = request.getParameter("name");
    request.appendEscapedText(name != nullptr ? name : "");
    request.appendText("</Name></ROW>");
    if (std::strcmp(envelope, "fault") == 0)
      request.setRequestError(1, "Invalid Hub Alias.", "alias <x>", 0);
    request.WriteSoapResponse();
    return QWB1_STC_OK;
  }
  serveFile(&request, hub);
  return QWB1_STC_OK;
}

struct Reply {
  // Stays 0 when curl gave no output or no complete head, which is how the start-up loop knows the
  // server is not up yet.
  int status = 0;
  std::string head;
  std::string body;
};

// Finds a field whatever the case of its name and returns the value in its original case. An
// absent field and an empty one both give an empty string.
std::string Header(const std::string& head, const std::string& name) {
  std::string lower_head = head;
  for (char& c : lower_head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // The leading newline ties the match to the start of a line, so Type would not match inside
  // Content-Type.
  std::string key = "\n" + name + ":";
  for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const size_t at = lower_head.find(key);
  if (at == std::string::npos) return "";
  size_t from = at + key.size();
  while (from < head.size() && head[from] == ' ') ++from;
  return head.substr(from, head.find('\r', from) - from);
}

class SoapOverQwb : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // A missing tool does not stop the set-up; it is noted here and SetUp then fails each test
    // with the message.
    for (const char* tool : {"/usr/bin/curl", "/usr/bin/xmllint", "/usr/bin/python3"})
      if (access(tool, X_OK) != 0) missing_ = std::string(tool) + " is missing";
    if (missing_.empty() &&
        !qtest::RunProgram({"/usr/bin/python3", "-c", "import zeep"}, "", 30).has_value())
      missing_ = "python3-zeep is missing";
    root_ = new std::string(qtest::FreshDirectory("soap_over_qwb"));
    home_ = new std::string(*root_ + "/HTML");
    mkdir(home_->c_str(), 0755);
    setenv("QOP_DIRECTORY", home_->c_str(), 1);
    port_ = qtest::FreeLoopbackPort();
    const std::string transport = "http:" + std::to_string(port_) + " https:0";
    setenv("QTR_TRANSPORT", transport.c_str(), 1);
    setenv("QWB_CONFIG", "/nonexistent/qwbcfg", 1);
    trace_ = new qtest::TraceCapture("ALL");
    QWB1_Initialize();
    hub_ = new WSQL_Hub("HUB", "soap", "alpha", nullptr);
    // On failure listener_ stays null, and the teardown uses that to skip the delete and the join.
    if (QWB1_New(&server_, "soap", &Serve, hub_, 0, nullptr) != QWB1_STC_OK) return;
    // Listening occupies its thread until the server is deleted, so it cannot run on the test's
    // own.
    listener_ = new std::thread([] { QWB1_Listen(server_, 4); });
    // Polls up to 500 times with 10 ms between tries. Any HTTP status counts as up, even an error,
    // since no default page has been written yet.
    for (int i = 0; i < 500; ++i) {
      if (Curl("/soap/").status != 0) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  static void TearDownTestSuite() {
    if (listener_ != nullptr) {
      // The order matters: deleting the server lets the listening thread end, the join waits for
      // it, and only then may the hub go, because Serve uses it.
      QWB1_Delete(server_);
      listener_->join();
      delete listener_;
    }
    delete hub_;
    delete trace_;
  }

  // A fatal failure here keeps the test body from running.
  void SetUp() override { ASSERT_EQ(missing_, "") << "a peer this test needs"; }

  static void WriteFile(const std::string& name, const std::string& content) {
    // The stream closes when the function returns, so the content is in the file before the next
    // request asks for it.
    std::ofstream out(*home_ + "/" + name, std::ios::binary);
    out << content;
  }

  // One request through curl: status, head and body (raw keeps the chunked framing).
  static Reply Curl(const std::string& path, std::vector<std::string> options = {}) {
    // -i puts the head in front of the body in one output, and --path-as-is stops curl from
    // folding /../ away before sending, which the refusal test depends on.
    std::vector<std::string> arguments{"/usr/bin/curl", "-s",         "-i",
                                       "--path-as-is",  "--max-time", "20"};
    arguments.insert(arguments.end(), options.begin(), options.end());
    arguments.push_back("http://127.0.0.1:" + std::to_string(port_) + path);
    Reply reply;
    std::optional<std::string> output = qtest::RunProgram(arguments, "", 30);
    if (!output) return reply;
    const size_t end = output->find("\r\n\r\n");
    if (end == std::string::npos) return reply;
    // The head keeps its last CRLF, so the final field ends like the others; the body starts after
    // all four characters of the blank line.
    reply.head = output->substr(0, end + 2);
    reply.body = output->substr(end + 4);
    // The code starts at offset 9, after "HTTP/1.1 ", and more than 12 characters means its three
    // digits are there. HTTP/1.0 has the same length.
    if (reply.head.size() > 12) reply.status = std::atoi(reply.head.c_str() + 9);
    return reply;
  }

  static bool WellFormed(const std::string& xml) {
    // The document goes in on standard input, and a value from RunProgram is taken as a successful
    // parse.
    return qtest::RunProgram({"/usr/bin/xmllint", "--noout", "-"}, xml, 30).has_value();
  }

  static inline std::string missing_;
  static inline std::string* root_ = nullptr;
  static inline std::string* home_ = nullptr;
  static inline uint16_t port_ = 0;
  static inline QWB1_server_t server_ = 0;
  static inline std::thread* listener_ = nullptr;
  static inline WSQL_Hub* hub_ = nullptr;
  static inline qtest::TraceCapture* trace_ = nullptr;
};

TEST_F(SoapOverQwb, XmlAnswersAreChunkedCachedAndWellFormed) {
  // The name decodes to a&b<c, so the body must show it escaped again as a&amp;b&lt;c.
  Reply success = Curl("/soap/x?envelope=ok&name=a%26b%3Cc");
  EXPECT_EQ(success.status, 200) << success.head;
  EXPECT_EQ(Header(success.head, "Cache-Control"), "cache");
  // A match at position 0 is a prefix test, which leaves room for a charset after the type.
  EXPECT_EQ(Header(success.head, "Content-Type").rfind("text/xml", 0), 0u) << success.head;
  EXPECT_EQ(Header(success.head, "Transfer-Encoding"), "chunked");
  EXPECT_NE(success.body.find("<ROW><Name>a&amp;b&lt;c</Name></ROW></SOAP-CHK:Success>"),
            std::string::npos)
      << success.body;
  EXPECT_TRUE(WellFormed(success.body)) << success.body;

  Reply raw = Curl("/soap/x?envelope=ok", {"--raw"});
  // Chunked framing on the wire: a hexadecimal size line opens the body.
  ASSERT_FALSE(raw.body.empty());
  EXPECT_TRUE(std::isxdigit(static_cast<unsigned char>(raw.body[0]))) << raw.body;
  // A chunk of size zero followed by an empty line ends the body.
  EXPECT_NE(raw.body.find("\r\n0\r\n\r\n"), std::string::npos) << raw.body;

  Reply fault = Curl("/soap/x?envelope=fault");
  EXPECT_NE(fault.body.find("<detail>alias &lt;x&gt;</detail>"), std::string::npos) << fault.body;
  EXPECT_TRUE(WellFormed(fault.body)) << fault.body;

  // -0 asks with HTTP/1.0, which has no chunked coding, so the same answer must arrive unframed.
  Reply old = Curl("/soap/x?envelope=ok", {"-0"});
  EXPECT_EQ(old.status, 200);
  EXPECT_EQ(Header(old.head, "Transfer-Encoding"), "");
  EXPECT_TRUE(WellFormed(old.body)) << old.body;
}

TEST_F(SoapOverQwb, FilesAreServedWithTheirDateAndInFull) {
  WriteFile("default.htm", "<p>default</p>");
  WriteFile("page.htm", "<p>page</p>");
  std::string whole;
  // Makes 30717 bytes. As 10239 leaves 21 when divided by 26, the three blocks of that size begin
  // with a, v and q, so a lost, repeated or swapped block changes the content.
  for (int i = 0; i < 3 * 10239; ++i) whole.push_back(static_cast<char>('a' + i % 26));
  WriteFile("pieces.bin", whole);

  Reply page = Curl("/soap/page.htm");
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.body, "<p>page</p>");
  EXPECT_EQ(Header(page.head, "Content-Type").rfind("text/html", 0), 0u) << page.head;
  struct stat status {};
  // The expected date comes from the file itself, in GMT, so the check does not depend on the
  // clock or the time zone.
  ASSERT_EQ(stat((*home_ + "/page.htm").c_str(), &status), 0);
  struct tm utc {};
  gmtime_r(&status.st_mtime, &utc);
  char expected[64];
  std::strftime(expected, sizeof expected, "%a, %d %b %Y %H:%M:%S GMT", &utc);
  EXPECT_EQ(Header(page.head, "Last-Modified"), expected);

  for (const char* version : {"--http1.1", "-0"}) {
    Reply pieces = Curl("/soap/pieces.bin", {version});
    EXPECT_EQ(pieces.status, 200) << version;
    EXPECT_EQ(pieces.body.size(), whole.size()) << version;
    // Compared as a boolean so that a failure does not print both 30 KB strings.
    EXPECT_TRUE(pieces.body == whole) << version;
  }
  // The file was written in lower case, so the upper-case path shows that the lookup ignores case.
  EXPECT_EQ(Curl("/SOAP/PAGE.HTM").body, "<p>page</p>");
  EXPECT_EQ(Curl("/soap/").body, "<p>default</p>");
}

TEST_F(SoapOverQwb, NamesLeadingOutAreRefused) {
  WriteFile(".profile", "hidden profile");
  // This file sits beside the served directory, reachable only by a path or link that leads out of
  // it.
  std::ofstream(*root_ + "/outside.txt") << "outside the directory";
  symlink((*root_ + "/outside.txt").c_str(), (*home_ + "/link.htm").c_str());
  for (const char* path : {"/soap/../x", "/soap/.profile"}) {
    Reply refused = Curl(path);
    EXPECT_EQ(refused.body.find("hidden"), std::string::npos) << path;
    EXPECT_EQ(refused.body.find("outside the"), std::string::npos) << path;
    // The layer may refuse the path itself; where it passes it on, the engine refuses it.
    if (refused.status == 200)
      EXPECT_NE(refused.body.find("Illegal filename specified"), std::string::npos) << path;
    else
      EXPECT_GE(refused.status, 400) << path << refused.head;
  }
  // The link's own name is harmless and only its target lies outside; the answer is a plain 404,
  // as for a file that does not exist.
  Reply link = Curl("/soap/link.htm");
  EXPECT_EQ(link.status, 404);
  EXPECT_EQ(link.body.find("outside the"), std::string::npos);
}

TEST_F(SoapOverQwb, NotFoundIsEscapedAnd404) {
  Reply html = Curl("/soap/%3Cscript%3Ex.htm");
  EXPECT_EQ(html.status, 404) << html.head;
  EXPECT_EQ(html.body.find("<script>"), std::string::npos) << html.body;
  EXPECT_NE(html.body.find("&lt;script&gt;x.htm"), std::string::npos) << html.body;
  // With an xsl parameter the page is XML and the value goes into an href, so the quote must be
  // escaped as well as the angle brackets.
  Reply xml = Curl("/soap/none.htm?xsl=%22%3E%3Cx%3E");
  EXPECT_EQ(xml.status, 404);
  EXPECT_TRUE(WellFormed(xml.body)) << xml.body;
  EXPECT_NE(xml.body.find("href=\"&quot;&gt;&lt;x&gt;\""), std::string::npos) << xml.body;
}

TEST_F(SoapOverQwb, SoapClientRaisesTheRecordedFault) {
  const std::string fixtures = std::string(QUENDAL_SOURCE) + "/tests/fixtures/soap";
  // The script posts to /soap/, which takes the POST branch of Serve.
  std::optional<std::string> output = qtest::RunProgram(
      {"/usr/bin/python3", fixtures + "/zeep_fault.py", fixtures + "/soaptest.wsdl",
       "http://127.0.0.1:" + std::to_string(port_) + "/soap/"},
      "", 60);
  ASSERT_TRUE(output.has_value());
  // The fields are fault string, fault code and detail; the detail is back to its unescaped form.
  EXPECT_EQ(*output, "FAULT|Invalid Hub Alias.|SOAP-ENV:Client|alias <nohub> & more\n");
}

TEST_F(SoapOverQwb, EntityIsReadOnceAndAnEmptyOneLeavesTheOutputs) {
  Reply empty = Curl("/soap/probe", {"-X", "POST", "-H", "Content-Length: 0"});
  // Both reads return 0 even though there is no entity, so a caller has to check its outputs and
  // not just the status.
  EXPECT_EQ(empty.body, "first=0 untouched=77 second=0 query=[] client=loopback") << empty.head;
  Reply body = Curl("/soap/probe?a=1", {"--data-binary", "<x>entity</x>"});
  EXPECT_EQ(body.body, "first=0 entity=<x>entity</x> second=0 query=[a=1] client=loopback");
}

// Hostile clients: a body that stops half way, and one above the entity limit (this
// program runs with QWB_BODYTIMEOUT=2 and QWB_MAXENTITY=1048576). Neither holds the
// service, and the engine never reads a partial entity.
TEST_F(SoapOverQwb, StalledAndOversizedBodiesDoNotHoldTheService) {
  // A raw socket is used because the request must stop in the middle of its body.
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port_);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // Announces 100000 bytes and sends 7.
  const std::string partial =
      "POST /soap/probe HTTP/1.1\r\nHost: x\r\nContent-Length: 100000\r\n\r\n<x>half";
  // MSG_NOSIGNAL turns a closed connection into an error return; otherwise SIGPIPE could end the
  // test program.
  ASSERT_EQ(send(fd, partial.data(), partial.size(), MSG_NOSIGNAL),
            static_cast<ssize_t>(partial.size()));
  const auto start = std::chrono::steady_clock::now();
  // If the server never closes, recv gives up after 20 seconds, the loop ends and the 15 second
  // check fails instead of the test hanging.
  timeval wait{20, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  std::string answer;
  char piece[4096];
  for (;;) {
    const ssize_t got = recv(fd, piece, sizeof piece, 0);
    if (got <= 0) break;
    answer.append(piece, static_cast<size_t>(got));
  }
  close(fd);
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_LT(waited, std::chrono::seconds(15)) << "the stalled body held the connection";
  EXPECT_EQ(answer.find("entity=<x>half"), std::string::npos) << answer;

  // Two MiB is twice the entity limit of 1048576.
  std::string big(2 * 1024 * 1024, 'z');
  // The body comes from standard input, the empty Expect field stops curl from waiting for a
  // go-ahead before sending it, and only the status code is printed.
  std::optional<std::string> refused =
      qtest::RunProgram({"/usr/bin/curl", "-s", "-o", "/dev/null", "-w", "%{http_code}",
                         "--max-time", "20", "--data-binary", "@-", "-H",
                         "Expect:", "http://127.0.0.1:" + std::to_string(port_) + "/soap/probe"},
                        big, 30);
  ASSERT_TRUE(refused.has_value());
  EXPECT_EQ(refused->substr(0, 1), "4") << *refused;
  // The service still answers.
  EXPECT_EQ(Curl("/soap/probe?after=1").status, 200);
}

TEST_F(SoapOverQwb, PasswordInAQueryIsInNoTrace) {
  WriteFile("login.htm", "<p>login</p>");
  // Drops the lines of earlier requests, so what is found below belongs to this one.
  trace_->Clear();
  Reply reply = Curl(std::string("/soap/login.htm?userid=admin&password=") + kPassword);
  EXPECT_EQ(reply.body, "<p>login</p>");
  const std::string lines = trace_->Text();
  // Without this check the next one would also pass if the query had not been traced at all.
  EXPECT_NE(lines.find("userid=admin"), std::string::npos) << "the query was traced, masked";
  EXPECT_EQ(lines.find(kPassword), std::string::npos) << lines;
}

}  // namespace
