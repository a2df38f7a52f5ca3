// The engine's program end to end: qopserver -test as a child, in a network of the test's
// own with the location brokers and the data-server double entered there as the hub its
// hub list names, serving on a free loopback port. curl posts the methods' texts and
// python3-zeep calls them through a test-only service description; xmllint checks every
// answer; the rows equal SQLite's; the call's password is in no file the run wrote and
// nothing the programs printed; SIGTERM ends the program.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "own_brokers.h"
#include "qtest/child_process.h"
#include "qtest/free_port.h"
#include "qtest/network_namespace.h"
#include "qtest/test_directory.h"
#include "sqlite_rows.h"

namespace {

constexpr int kSeconds = 30;
constexpr char kHub[] = "HUB_E2E";
constexpr char kPassword[] = "Pw-E2e-4711x";
const std::string kFixtures = QUENDAL_SOURCE "/tests/fixtures/soap/engine";

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class Qopserver : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    for (const char* tool : {"/usr/bin/curl", "/usr/bin/xmllint", "/usr/bin/python3"})
      if (access(tool, X_OK) != 0) why_ = std::string(tool) + " is missing";
    if (why_.empty() &&
        !qtest::RunProgram({"/usr/bin/python3", "-c", "import zeep"}, "", 30).has_value())
      why_ = "python3-zeep is missing";
    if (!why_.empty()) return;
    root_ = qtest::FreshDirectory("qopserver-peer");
    db_ = root_ + "/hub.db";
    if (soaptest::SqliteExec(db_, ReadFile(kFixtures + "/hub_tables.sql")) != SQLITE_OK)
      why_ = "the hub's tables were not made";
    if (!why_.empty()) return;
    std::vector<std::string> env =
        soaptest::StartOwnBrokers(QLB_BROKER_PEER, kSeconds, &brokers_, &why_);
    if (env.empty()) return;
    const std::string transport =
        "QTR_TRANSPORT=ip.udp unsupportedkeywords:y request:1 ping:1 work:1 shortcontact:2 "
        "contact:5 https:0 http:";
    env.push_back(transport + "0");
    double_ = new qtest::ChildProcess(
        {QLB_DATASERVER_DOUBLE, "-db", db_, "-version", "360", "-reserved1", "16777488", "-broker",
         kHub, "-dialect", QUENDAL_SOURCE "/tests/fixtures/hub_dialect.txt", "-schemas", "APP",
         "-writable", "yes"},
        env);
    if (double_->WaitFor("READY port=", kSeconds).empty()) {
      why_ = "the double did not start: " + double_->seen();
      return;
    }
    // A caller's own path must log on as this user.
    double_->Send(std::string("user sysadmin ") + kPassword);
    if (double_->WaitFor("OK user", kSeconds).rfind("OK user", 0) != 0) {
      why_ = "the double took no user";
      return;
    }
    const std::string home = root_ + "/HTML";
    std::filesystem::create_directories(home);
    std::ofstream(home + "/page.htm") << "<html>the page</html>";
    std::ofstream(home + "/qopxhubs.xml")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ENTERPRISE>\n<HUB>\n<MALVO_Name>" << kHub
        << "</MALVO_Name>\n<Service_Name>e2e</Service_Name>\n<Alias>e2e</Alias>\n</HUB>\n"
           "</ENTERPRISE>\n";
    port_ = qtest::FreeLoopbackPort();
    env.back() = transport + std::to_string(port_);
    for (const std::string& entry :
         {"QOP_DIRECTORY=" + home, "ATTRLIB=" + kFixtures + "/attributes",
          std::string("QBS_MEMBERLIB_BASE=/nonexistent/memberlib"),
          std::string("QWB_CONFIG=/nonexistent/qwbcfg"), std::string("QFN_RAS1=ALL"),
          "QFN_TRACE_FILE=" + root_ + "/qopserver.trace",
          std::string("QTRB_INTERFACELIST=!127.0.0.1"), std::string("QTRB_INTERFACELIST_IPV6=!::1"),
          std::string("QRP_DATAGRAM_REQUEST=1"), std::string("QRP_DATAGRAM_PING=1"),
          std::string("QRP_DATAGRAM_FRAG=1"), std::string("QRP_DATAGRAM_WORK=1"),
          // The hostile clients' deadlines and the entity cap, held low.
          std::string("QWB_IDLETIMEOUT=2"), std::string("QWB_HEADTIMEOUT=2"),
          std::string("QWB_BODYTIMEOUT=2"), std::string("QWB_BODYGRACE=0"),
          std::string("QWB_MAXENTITY=1048576")})
      env.push_back(entry);
    server_ = new qtest::ChildProcess({QOPSERVER, "-test"}, env, root_);
    for (int i = 0; i < 1000; ++i) {
      if (Curl("/e2e/", {}).status != 0) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    why_ = "qopserver did not serve: " + server_->seen();
  }
  static void TearDownTestSuite() {
    delete server_;
    if (double_ != nullptr) double_->Send("quit");
    delete double_;
    delete brokers_;
  }
  void SetUp() override { ASSERT_EQ("", why_) << "a peer this test needs"; }

  struct Reply {
    int status = 0;
    std::string body;
  };
  static Reply Curl(const std::string& path, const std::vector<std::string>& options,
                    const std::string& input = "") {
    std::vector<std::string> arguments{"/usr/bin/curl", "-s", "-i", "--max-time", "30"};
    arguments.insert(arguments.end(), options.begin(), options.end());
    arguments.push_back("http://127.0.0.1:" + std::to_string(port_) + path);
    Reply reply;
    std::optional<std::string> output = qtest::RunProgram(arguments, input, 40);
    if (!output) return reply;
    const size_t end = output->find("\r\n\r\n");
    if (end == std::string::npos) return reply;
    reply.status = std::atoi(output->c_str() + 9);
    reply.body = output->substr(end + 4);
    return reply;
  }
  static Reply Post(const std::string& text) {
    return Curl("/e2e/", {"-H", "Content-Type: text/xml", "--data-binary", "@-"}, text);
  }
  static bool WellFormed(const std::string& xml) {
    return qtest::RunProgram({"/usr/bin/xmllint", "--noout", "-"}, xml, 30).has_value();
  }
  static std::vector<std::string> Rows(const std::string& sql) {
    return soaptest::SqliteRows(db_, sql);
  }

  static std::string root_, db_, why_;
  static int port_;
  static qtest::ChildProcess *brokers_, *double_, *server_;
};
std::string Qopserver::root_, Qopserver::db_, Qopserver::why_;
int Qopserver::port_ = 0;
qtest::ChildProcess* Qopserver::brokers_ = nullptr;
qtest::ChildProcess* Qopserver::double_ = nullptr;
qtest::ChildProcess* Qopserver::server_ = nullptr;

const std::string kCredentials =
    std::string("<userid>sysadmin</userid><password>") + kPassword + "</password>";

std::string Envelope(const std::string& body) {
  return "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\">"
         "<SOAP-ENV:Body>" +
         body + "</SOAP-ENV:Body></SOAP-ENV:Envelope>";
}

// The Name values of an answer's rows, in order (text or CDATA).
std::vector<std::string> Names(const std::string& body) {
  std::vector<std::string> names;
  for (size_t at = body.find("<Name>"); at != std::string::npos; at = body.find("<Name>", at + 1)) {
    size_t from = at + 6;
    size_t to = body.find("</Name>", from);
    std::string value = body.substr(from, to - from);
    if (value.rfind("<![CDATA[", 0) == 0) value = value.substr(9, value.size() - 12);
    names.push_back(value);
  }
  return names;
}

TEST_F(Qopserver, CurlPostsTheMethods) {
  const std::string get = "<JQ_Get>" + kCredentials + "<object>Rows</object><target>" + kHub +
                          "</target><thrunode>" + kHub +
                          "</thrunode><attribute>Name</attribute><attribute>N</attribute></JQ_Get>";
  for (const std::string& text : {get, Envelope(get), "<request>" + get + "</request>"}) {
    const Reply reply = Post(text);
    EXPECT_EQ(200, reply.status) << reply.body;
    EXPECT_TRUE(WellFormed(reply.body)) << reply.body;
    EXPECT_EQ(Rows("SELECT NAME FROM T"), Names(reply.body)) << reply.body;
  }
  const Reply alert = Post(Envelope("<JQ_Alert>" + kCredentials +
                                    "<name>SIT_E2E</name><source>NODE9</source></JQ_Alert>"));
  EXPECT_TRUE(WellFormed(alert.body)) << alert.body;
  EXPECT_EQ(std::string::npos, alert.body.find("Fault")) << alert.body;
  EXPECT_EQ((std::vector<std::string>{"SIT_E2E"}),
            Rows("SELECT rtrim(SITNAME) FROM TSITSTSH WHERE rtrim(ORIGINNODE) = 'NODE9'"));

  const Reply bad =
      Post(Envelope("<JQ_Get>" + kCredentials + "<hub>nohub</hub><table>APP.T</table></JQ_Get>"));
  EXPECT_TRUE(WellFormed(bad.body)) << bad.body;
  EXPECT_NE(std::string::npos, bad.body.find("Fault")) << bad.body;
  EXPECT_NE(std::string::npos, bad.body.find("Invalid Hub Alias.")) << bad.body;
  for (const std::string& text : {std::string("<JQ_Get><table>"), std::string("<JQ_Nothing/>"),
                                  Envelope("<Header/>" + get)}) {
    const Reply refused = Post(text);
    EXPECT_TRUE(WellFormed(refused.body)) << refused.body;
    EXPECT_NE(std::string::npos, refused.body.find("Fault")) << text;
  }
  // A GET whose query begins with a capital A is a file request, not an action.
  const Reply file = Curl("/e2e/?Action=start", {});
  EXPECT_NE(0, file.status);
}

TEST_F(Qopserver, ZeepCallsThroughTheServiceDescription) {
  const std::string script = R"(
import sys
import zeep
from lxml import etree
wsdl, url, password = sys.argv[1:4]
client = zeep.Client(wsdl)
service = client.create_service('{urn:quendal-soapengine}EngineBinding', url)
def parts(*texts):
    return [etree.fromstring(text) for text in texts]
credentials = ('<userid>sysadmin</userid>', '<password>%s</password>' % password)
with client.settings(raw_response=True):
    for name, call, content in (
        ('get', service.Get, credentials + ('<object>Rows</object>', '<target>HUB_E2E</target>',
                                            '<thrunode>HUB_E2E</thrunode>', '<attribute>Name</attribute>')),
        ('alert', service.Alert, credentials + ('<name>SIT_ZEEP</name>', '<source>NODE8</source>')),
        ('thresholds', service.Thresholds, credentials + ('<target>N1</target>', '<name>SIT_T</name>',
                                                          '<thresholdname>Rows.N</thresholdname>',
                                                          '<thresholdvalue>5</thresholdvalue>')),
        ('fault', service.Get, credentials + ('<hub>nohub</hub>', '<table>APP.T</table>'))):
        reply = call(_value_1=parts(*content))
        sys.stdout.write('%s %d %s\n' % (name, reply.status_code, reply.text.replace('\n', ' ')))
)";
  const std::optional<std::string> output =
      qtest::RunProgram({"/usr/bin/python3", "-c", script, kFixtures + "/soap_engine.wsdl",
                         "http://127.0.0.1:" + std::to_string(port_) + "/e2e/", kPassword},
                        "", 90);
  ASSERT_TRUE(output.has_value());
  std::map<std::string, std::string> answers;
  std::istringstream lines(*output);
  for (std::string line; std::getline(lines, line);)
    answers[line.substr(0, line.find(' '))] = line.substr(line.find(' ', line.find(' ') + 1) + 1);
  ASSERT_EQ(4u, answers.size()) << *output;
  for (const auto& [name, body] : answers) EXPECT_TRUE(WellFormed(body)) << name << ": " << body;
  EXPECT_EQ(Rows("SELECT NAME FROM T"), Names(answers["get"]));
  EXPECT_EQ(std::string::npos, answers["alert"].find("Fault"));
  EXPECT_EQ((std::vector<std::string>{"SIT_ZEEP"}),
            Rows("SELECT rtrim(SITNAME) FROM TSITSTSH WHERE rtrim(ORIGINNODE) = 'NODE8'"));
  EXPECT_EQ(std::string::npos, answers["thresholds"].find("Fault")) << answers["thresholds"];
  EXPECT_NE(std::string::npos, answers["fault"].find("Invalid Hub Alias.")) << answers["fault"];
}

TEST_F(Qopserver, QueryStringRequests) {
  const Reply start =
      Curl(std::string("/e2e/?action=start&table=APP.T&column=NAME&column=N&targets=") + kHub +
               "&thrunode=" + kHub + "&password=" + kPassword,
           {});
  EXPECT_EQ(200, start.status);
  EXPECT_TRUE(WellFormed(start.body)) << start.body;
  EXPECT_NE(std::string::npos, start.body.find("<PARMS>")) << start.body;
  EXPECT_EQ(Rows("SELECT NAME FROM T"), Names(start.body)) << start.body;
  // A password given in the query is echoed only masked.
  EXPECT_EQ(std::string::npos, start.body.find(kPassword));
  EXPECT_NE(std::string::npos, start.body.find("<password>")) << start.body;
  const Reply capital = Curl("/e2e/?action=Start&table=APP.T", {});
  EXPECT_EQ(400, capital.status);
  EXPECT_NE(std::string::npos, capital.body.find("Invalid or missing action in query string."));
  const Reply noTable = Curl("/e2e/?action=start&column=NAME", {});
  EXPECT_NE(std::string::npos, noTable.body.find("Unable to start request.")) << noTable.body;
}

TEST_F(Qopserver, LoginAndHubListActions) {
  const std::string login = "/e2e/page.htm?action=login&userid=sysadmin&password=";
  const Reply right = Curl(login + kPassword, {});
  EXPECT_EQ(200, right.status);
  EXPECT_EQ("<html>the page</html>", right.body);
  const Reply wrong = Curl(login + "not-it", {});
  EXPECT_EQ(401, wrong.status);
  EXPECT_NE(std::string::npos, wrong.body.find("CONTENT='2; URL=login.htm'")) << wrong.body;
  const Reply extra = Curl(login + kPassword + "&more=1", {});
  EXPECT_EQ(std::string::npos, extra.body.find("the page")) << extra.body;

  // An added hub is in the file and answers on its path at once.
  const Reply added = Curl(std::string("/e2e/page.htm?action=addhub&malvoname=") + kHub +
                               "&servicename=added&aliasname=added&portno=",
                           {});
  EXPECT_EQ("<html>the page</html>", added.body);
  EXPECT_NE(std::string::npos, ReadFile(root_ + "/HTML/qopxhubs.xml").find("<Alias>added</Alias>"));
  Reply fromAdded;
  for (int i = 0; i < 200 && fromAdded.body != "<html>the page</html>"; ++i) {
    fromAdded = Curl("/added/page.htm", {});
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ("<html>the page</html>", fromAdded.body);
  const Reply badAlias =
      Curl("/e2e/page.htm?action=addhub&malvoname=H&servicename=s&aliasname=a%3Cb", {});
  EXPECT_NE(std::string::npos, badAlias.body.find("Unable to start request."));
  EXPECT_EQ(std::string::npos, ReadFile(root_ + "/HTML/qopxhubs.xml").find("a<b"));
}

// A client in another network, reaching the engine over a veth pair (not loopback, not
// an update client), may not edit the hub list: the page of the refusal, the file as it
// was, no listener for the hub.
TEST_F(Qopserver, AddhubFromAnotherNetworkIsRefused) {
  qtest::NetworkNamespace far("addhub");
  ASSERT_TRUE(far.ok()) << far.error();
  const std::string near = "qv" + std::to_string(getpid()) + "a";
  const std::string other = "qv" + std::to_string(getpid()) + "b";
  const std::string port = std::to_string(port_);
  // The engine listens on loopback only: the other network's connections to 192.0.2.1
  // are led to it there (nft), keeping their source address 192.0.2.2.
  const std::string setup =
      "ip link add " + near + " type veth peer name " + other + " netns " + far.name() +
      " && ip addr add 192.0.2.1/30 dev " + near + " && ip link set " + near + " up" +
      " && sysctl -qw net.ipv4.conf." + near + ".route_localnet=1" +
      " && nft add table ip qaddhub && nft add chain ip qaddhub pre '{ type nat hook prerouting "
      "priority -100; }' && nft add rule ip qaddhub pre iifname " +
      near + " tcp dport " + port + " dnat to 127.0.0.1:" + port;
  ASSERT_TRUE(qtest::RunProgram({"sh", "-c", setup}, "").has_value())
      << "a veth pair and nft are needed (iproute2, nftables)";
  ASSERT_TRUE(
      far.Run("ip addr add 192.0.2.2/30 dev " + other + " && ip link set " + other + " up"));
  const std::string before = ReadFile(root_ + "/HTML/qopxhubs.xml");
  // The engine answers the other network: a page it serves there.
  std::string served;
  EXPECT_TRUE(far.Run("curl -s --max-time 20 http://192.0.2.1:" + port + "/e2e/page.htm", &served))
      << served;
  EXPECT_EQ("<html>the page</html>", served);
  std::string page;
  EXPECT_TRUE(far.Run("curl -s --max-time 20 'http://192.0.2.1:" + port +
                          "/e2e/page.htm?action=addhub&malvoname=" + kHub +
                          "&servicename=far&aliasname=far&portno='",
                      &page));
  EXPECT_NE(std::string::npos, page.find("Unable to start request.")) << page;
  EXPECT_EQ(before, ReadFile(root_ + "/HTML/qopxhubs.xml"));
  EXPECT_EQ(404, Curl("/far/page.htm", {}).status);
  qtest::RunProgram({"sh", "-c", "nft delete table ip qaddhub; ip link del " + near}, "");
}

// A connection to the engine's port: connected, or -1.
int Connect(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    if (fd >= 0) close(fd);
    return -1;
  }
  return fd;
}

// Seconds until the server closed the connection (reading whatever it answers), at most
// limit; the answer's first bytes in *answer.
double SecondsToClose(int fd, int limit, std::string* answer) {
  const auto start = std::chrono::steady_clock::now();
  timeval wait{1, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  char buffer[4096];
  while (std::chrono::steady_clock::now() - start < std::chrono::seconds(limit)) {
    const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
    if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) break;
    if (got > 0 && answer->size() < 256) answer->append(buffer, static_cast<size_t>(got));
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

TEST_F(Qopserver, HostileClientsEndWithinTheirDeadlines) {
  const std::string get = "<JQ_Get>" + kCredentials + "<object>Rows</object><target>" + kHub +
                          "</target><thrunode>" + kHub + "</thrunode></JQ_Get>";
  // Silent: connects and sends nothing. Trickling: a head and then an entity a byte a
  // second. Both are closed within a few seconds, while the engine answers others.
  const int silent = Connect(port_);
  const int trickle = Connect(port_);
  ASSERT_GE(silent, 0);
  ASSERT_GE(trickle, 0);
  const std::string head =
      "POST /e2e/ HTTP/1.1\r\nHost: x\r\nContent-Type: text/xml\r\n"
      "Content-Length: " +
      std::to_string(get.size()) + "\r\n\r\n";
  ASSERT_EQ(static_cast<ssize_t>(head.size()),
            send(trickle, head.data(), head.size(), MSG_NOSIGNAL));
  std::thread dripping([&] {
    for (size_t i = 0; i < get.size(); ++i) {
      if (send(trickle, get.data() + i, 1, MSG_NOSIGNAL) != 1) return;
      std::this_thread::sleep_for(std::chrono::seconds(1));
    }
  });
  const Reply meanwhile = Post(get);
  EXPECT_EQ(200, meanwhile.status);
  std::string silentAnswer, trickleAnswer;
  EXPECT_LT(SecondsToClose(silent, 20, &silentAnswer), 15.0);
  EXPECT_LT(SecondsToClose(trickle, 20, &trickleAnswer), 15.0);
  shutdown(trickle, SHUT_RDWR);
  dripping.join();
  close(silent);
  close(trickle);
  EXPECT_EQ(std::string::npos, trickleAnswer.find("200 OK")) << trickleAnswer;

  // Oversized: an entity past the cap is refused before the parser sees it.
  std::string big = "<JQ_Get>" + kCredentials + "<table>";
  big += std::string(2 << 20, 'x') + "</table></JQ_Get>";
  const Reply oversized = Post(big);
  EXPECT_NE(200, oversized.status);
  // Flooding: many texts at once, each answered.
  std::vector<std::thread> callers;
  std::atomic<int> answered{0};
  for (int i = 0; i < 16; ++i)
    callers.emplace_back([&] {
      if (Post(get).status == 200) ++answered;
    });
  for (std::thread& caller : callers) caller.join();
  EXPECT_EQ(16, answered.load());
  EXPECT_EQ(200, Post(get).status);
}

// Last: the program stops on SIGTERM, and the password was written nowhere.
TEST_F(Qopserver, ZStopsAndKeepsThePasswordOut) {
  server_->Signal(SIGTERM);
  EXPECT_EQ(0, server_->Finish(120, SIGKILL));
  std::vector<std::string> holders;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root_)) {
    if (!entry.is_regular_file()) continue;
    if (ReadFile(entry.path()).find(kPassword) != std::string::npos)
      holders.push_back(entry.path().string());
  }
  EXPECT_TRUE(holders.empty()) << testing::PrintToString(holders);
  EXPECT_TRUE(std::filesystem::file_size(root_ + "/qopserver.trace") > 0);
  EXPECT_EQ(std::string::npos, server_->seen().find(kPassword));
  // The double echoes the user command the test gave it, and nothing else holds it.
  const std::string seen = double_->seen();
  const size_t echo = seen.find(kPassword);
  EXPECT_EQ(std::string::npos, echo == std::string::npos ? echo : seen.find(kPassword, echo + 1));
  for (const std::string& row : Rows("SELECT RESULTS || LCLTMSTMP FROM TSITSTSH"))
    EXPECT_EQ(std::string::npos, row.find(kPassword));
}

}  // namespace
