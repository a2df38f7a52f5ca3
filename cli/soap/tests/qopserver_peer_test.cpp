// The engine's program end to end: qopserver -test as a child, in a network of the test's
// own with the location brokers and two data-server doubles entered there as the hubs its
// hub list names (one that does not validate user ids, one that does), serving on a free
// loopback port. curl posts the methods' texts, from loopback and from another network
// over a veth pair, and python3-zeep calls them through a test-only service description;
// xmllint checks every answer; the rows equal SQLite's; the call's password is in no file
// the run wrote and nothing the programs printed; SIGTERM ends the program.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "mail_sink.h"
#include "own_brokers.h"
#include "qtest/child_process.h"
#include "qtest/free_port.h"
#include "qtest/network_namespace.h"
#include "qtest/test_directory.h"
#include "sqlite_rows.h"

namespace {

constexpr int kSeconds = 30;
constexpr char kHub[] = "HUB_E2E";
constexpr char kValidatingHub[] = "HUB_V2E";
constexpr char kHungHub[] = "HUB_H2E";  // a hub whose data server stops completing calls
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
    doubleEnv_ = env;
    // A hub that does not check user ids (0x01000110), and one that does (0x11000110).
    double_ = StartDouble(kHub, "16777488", &why_);
    if (double_ == nullptr) return;
    validatingDouble_ = StartDouble(kValidatingHub, "285212944", &why_);
    if (validatingDouble_ == nullptr) return;
    const std::string home = root_ + "/HTML";
    std::filesystem::create_directories(home);
    std::ofstream(home + "/page.htm") << "<html>the page</html>";
    std::ofstream(home + "/qopxhubs.xml")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ENTERPRISE>\n<HUB>\n<MALVO_Name>" << kHub
        << "</MALVO_Name>\n<Service_Name>e2e</Service_Name>\n<Alias>e2e</Alias>\n</HUB>\n<HUB>\n"
           "<MALVO_Name>"
        << kValidatingHub
        << "</MALVO_Name>\n<Service_Name>v2e</Service_Name>\n<Alias>v2e</Alias>\n</HUB>\n"
           "</ENTERPRISE>\n";
    port_ = qtest::FreeLoopbackPort();
    env.back() = transport + std::to_string(port_);
    for (const std::string& entry :
         {"QOP_DIRECTORY=" + home, "ATTRLIB=" + kFixtures + "/attributes",
          // The relay and the mail reach this host's loopback only because they are told.
          std::string("QOP_ROUTE_HOSTS=127.0.0.1"), std::string("QOP_MAIL_SERVERS=127.0.0.1"),
          std::string("QBS_MEMBERLIB_BASE=/nonexistent/memberlib"),
          std::string("QWB_CONFIG=/nonexistent/qwbcfg"), std::string("QFN_RAS1=ALL"),
          "QFN_TRACE_FILE=" + root_ + "/qopserver.trace",
          std::string("QTRB_INTERFACELIST=!127.0.0.1"), std::string("QTRB_INTERFACELIST_IPV6=!::1"),
          std::string("QRP_DATAGRAM_REQUEST=1"), std::string("QRP_DATAGRAM_PING=1"),
          std::string("QRP_DATAGRAM_FRAG=1"), std::string("QRP_DATAGRAM_WORK=1"),
          // The hostile clients' deadlines and the entity cap, held low.
          std::string("QWB_IDLETIMEOUT=2"), std::string("QWB_HEADTIMEOUT=2"),
          std::string("QWB_BODYTIMEOUT=2"), std::string("QWB_BODYGRACE=0"),
          std::string("QWB_MAXENTITY=8388608")})
      env.push_back(entry);
    serverEnv_ = env;
    server_ = new qtest::ChildProcess({QOPSERVER, "-test"}, env, root_);
    for (int i = 0; i < 1000; ++i) {
      if (Curl("/e2e/", {}).status != 0) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    why_ = "qopserver did not serve: " + server_->seen();
  }
  // A data-server double over the hub's tables, entered in the brokers under hub, whose
  // own paths log on as sysadmin; null with *why said when it did not start.
  static qtest::ChildProcess* StartDouble(const char* hub, const char* flags, std::string* why) {
    auto started = std::make_unique<qtest::ChildProcess>(
        std::vector<std::string>{QLB_DATASERVER_DOUBLE, "-db", db_, "-version", "360", "-reserved1",
                                 flags, "-broker", hub, "-dialect",
                                 QUENDAL_SOURCE "/tests/fixtures/hub_dialect.txt", "-schemas",
                                 "APP", "-writable", "yes", "-calls", "no"},
        doubleEnv_);
    if (started->WaitFor("READY port=", kSeconds).empty()) {
      *why = std::string("the double of ") + hub + " did not start: " + started->seen();
      return nullptr;
    }
    started->Send(std::string("user sysadmin ") + kPassword);
    if (started->WaitFor("OK user", kSeconds).rfind("OK user", 0) != 0) {
      *why = std::string("the double of ") + hub + " took no user";
      return nullptr;
    }
    return started.release();
  }
  static void TearDownTestSuite() {
    delete server_;
    for (qtest::ChildProcess* one : {double_, validatingDouble_}) {
      if (one != nullptr) one->Send("quit");
      delete one;
    }
    delete brokers_;
  }
  void SetUp() override { ASSERT_EQ("", why_) << "a peer this test needs"; }

 public:
  struct Reply {
    int status = 0;
    std::string body;
  };

 protected:
  // port: the engine's (0: the one all tests share).
  static Reply Curl(const std::string& path, const std::vector<std::string>& options,
                    const std::string& input = "", int port = 0) {
    std::vector<std::string> arguments{"/usr/bin/curl", "-s", "-i", "--max-time", "30"};
    arguments.insert(arguments.end(), options.begin(), options.end());
    arguments.push_back("http://127.0.0.1:" + std::to_string(port != 0 ? port : port_) + path);
    Reply reply;
    std::optional<std::string> output = qtest::RunProgram(arguments, input, 40);
    if (!output) return reply;
    const size_t end = output->find("\r\n\r\n");
    if (end == std::string::npos) return reply;
    reply.status = std::atoi(output->c_str() + 9);
    reply.body = output->substr(end + 4);
    return reply;
  }
  static Reply Post(const std::string& text, const std::string& path = "/e2e/", int port = 0) {
    return Curl(path, {"-H", "Content-Type: text/xml", "--data-binary", "@-"}, text, port);
  }
  // A second engine on a port of its own (*port), its own directory and its trace at the
  // error level only, over the same hubs or the hub list given, with the settings given
  // besides; serving, or null with *why said.
  static std::unique_ptr<qtest::ChildProcess> StartQuietServer(
      const std::string& name, int* port, std::string* why, const std::string& hubList = "",
      const std::vector<std::string>& settings = {}) {
    const std::string directory = root_ + "/" + name;
    std::filesystem::create_directories(directory + "/HTML");
    if (hubList.empty())
      std::filesystem::copy_file(root_ + "/HTML/qopxhubs.xml", directory + "/HTML/qopxhubs.xml");
    else
      std::ofstream(directory + "/HTML/qopxhubs.xml") << hubList;
    std::filesystem::copy_file(root_ + "/HTML/page.htm", directory + "/HTML/page.htm");
    *port = qtest::FreeLoopbackPort();
    // The settings given first: the first of two entries of a name is the one read.
    std::vector<std::string> env = settings;
    for (const std::string& entry : serverEnv_) {
      if (entry.rfind("QTR_TRANSPORT=", 0) == 0)
        env.push_back(entry.substr(0, entry.rfind(':') + 1) + std::to_string(*port));
      else if (entry.rfind("QOP_DIRECTORY=", 0) == 0)
        env.push_back("QOP_DIRECTORY=" + directory + "/HTML");
      else if (entry.rfind("QFN_RAS1=", 0) == 0)
        env.push_back("QFN_RAS1=ERROR");
      else if (entry.rfind("QFN_TRACE_FILE=", 0) == 0)
        env.push_back("QFN_TRACE_FILE=" + directory + "/qopserver.trace");
      else
        env.push_back(entry);
    }
    // Under the address sanitizer freed memory waits in its quarantine before it is used
    // again, which a size measure would count: none here. (Other builds ignore it.)
    const char* asan = std::getenv("ASAN_OPTIONS");
    env.push_back(std::string("ASAN_OPTIONS=") + (asan != nullptr ? std::string(asan) + ":" : "") +
                  "quarantine_size_mb=0:thread_local_quarantine_size_kb=0");
    auto server = std::make_unique<qtest::ChildProcess>(
        std::vector<std::string>{QOPSERVER, "-test"}, env, directory);
    bool serving = false;
    for (int i = 0; i < 1000 && !serving; ++i) {
      serving = Curl("/e2e/", {}, "", *port).status != 0;
      if (!serving) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!serving) {
      *why = "the second qopserver did not serve: " + server->seen();
      return nullptr;
    }
    return server;
  }
  // The resident size (kB) of a process.
  static long ResidentKilobytes(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
      if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
  }
  static bool WellFormed(const std::string& xml) {
    return qtest::RunProgram({"/usr/bin/xmllint", "--noout", "-"}, xml, 30).has_value();
  }
  static std::vector<std::string> Rows(const std::string& sql) {
    return soaptest::SqliteRows(db_, sql);
  }

  static std::string root_, db_, why_;
  static int port_;
  static std::vector<std::string> doubleEnv_, serverEnv_;
  static qtest::ChildProcess *brokers_, *double_, *validatingDouble_, *server_;
};
std::string Qopserver::root_, Qopserver::db_, Qopserver::why_;
int Qopserver::port_ = 0;
std::vector<std::string> Qopserver::doubleEnv_, Qopserver::serverEnv_;
qtest::ChildProcess* Qopserver::brokers_ = nullptr;
qtest::ChildProcess* Qopserver::double_ = nullptr;
qtest::ChildProcess* Qopserver::validatingDouble_ = nullptr;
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

  // The third hub of the file goes again; the first two and the engine stay.
  const Reply removed = Curl("/e2e/page.htm?action=delhub&DelHubList=%233", {});
  EXPECT_EQ("<html>the page</html>", removed.body);
  const std::string list = ReadFile(root_ + "/HTML/qopxhubs.xml");
  EXPECT_EQ(std::string::npos, list.find("<Alias>added</Alias>")) << list;
  EXPECT_NE(std::string::npos, list.find("<Alias>e2e</Alias>")) << list;
  EXPECT_NE(std::string::npos, list.find("<Alias>v2e</Alias>")) << list;
  EXPECT_EQ("<html>the page</html>", Curl("/e2e/page.htm", {}).body);
}

// Another network joined to the test's over a veth pair: the engine listens on loopback
// only, so the other network's connections to 192.0.2.1 are led to it there (nft),
// keeping their source address 192.0.2.2 (not loopback, not an update client). Removed
// again with the object.
class FarNetwork {
 public:
  FarNetwork(const std::string& tag, int port) : far_(tag), port_(std::to_string(port)) {
    if (!far_.ok()) {
      why_ = far_.error();
      return;
    }
    near_ = "qv" + std::to_string(getpid()) + tag.substr(0, 2) + "a";
    const std::string other = "qv" + std::to_string(getpid()) + tag.substr(0, 2) + "b";
    table_ = "q" + tag;
    const std::string setup =
        "ip link add " + near_ + " type veth peer name " + other + " netns " + far_.name() +
        " && ip addr add 192.0.2.1/30 dev " + near_ + " && ip link set " + near_ + " up" +
        " && sysctl -qw net.ipv4.conf." + near_ + ".route_localnet=1" + " && nft add table ip " +
        table_ + " && nft add chain ip " + table_ +
        " pre '{ type nat hook prerouting priority -100; }' && nft add rule ip " + table_ +
        " pre iifname " + near_ + " tcp dport " + port_ + " dnat to 127.0.0.1:" + port_;
    if (!qtest::RunProgram({"sh", "-c", setup}, "").has_value()) {
      why_ = "a veth pair and nft are needed (iproute2, nftables)";
      return;
    }
    made_ = true;
    if (!far_.Run("ip addr add 192.0.2.2/30 dev " + other + " && ip link set " + other + " up"))
      why_ = "the other network's end did not come up";
  }
  ~FarNetwork() {
    if (made_)
      qtest::RunProgram({"sh", "-c", "nft delete table ip " + table_ + "; ip link del " + near_},
                        "");
  }
  FarNetwork(const FarNetwork&) = delete;
  FarNetwork& operator=(const FarNetwork&) = delete;

  const std::string& why() const { return why_; }
  const qtest::NetworkNamespace& space() const { return far_; }
  // curl inside the other network; its output ("" when it failed).
  std::string Get(const std::string& path) const {
    std::string out;
    if (!far_.Run("curl -s --max-time 20 'http://192.0.2.1:" + port_ + path + "'", &out)) return "";
    return out;
  }
  // The body of file posted from the other network; the answer ("" when curl failed).
  std::string Post(const std::string& path, const std::string& file) const {
    std::string out;
    if (!far_.Run("curl -s --max-time 30 -H 'Content-Type: text/xml' --data-binary @" + file +
                      " 'http://192.0.2.1:" + port_ + path + "'",
                  &out))
      return "";
    return out;
  }

 private:
  qtest::NetworkNamespace far_;
  std::string port_;
  std::string near_, table_;
  std::string why_;
  bool made_ = false;
};

// A client in another network may not edit the hub list: the page of the refusal, the
// file as it was, no listener for the hub.
TEST_F(Qopserver, AddhubFromAnotherNetworkIsRefused) {
  FarNetwork far("addhub", port_);
  ASSERT_EQ("", far.why());
  const std::string before = ReadFile(root_ + "/HTML/qopxhubs.xml");
  // The engine answers the other network: a page it serves there.
  EXPECT_EQ("<html>the page</html>", far.Get("/e2e/page.htm"));
  const std::string page = far.Get(std::string("/e2e/page.htm?action=addhub&malvoname=") + kHub +
                                   "&servicename=far&aliasname=far&portno=");
  EXPECT_NE(std::string::npos, page.find("Unable to start request.")) << page;
  EXPECT_EQ(before, ReadFile(root_ + "/HTML/qopxhubs.xml"));
  EXPECT_EQ(404, Curl("/far/page.htm", {}).status);
}

// The methods that write a file, relay the call or send mail, posted from another
// network: refused on the hub that does not validate user ids (whatever the call names),
// done for a user the validating hub logged on. The relay's target and the mail server are
// this host's loopback services (the engine's own endpoint, the SMTP sink).
TEST_F(Qopserver, WritingRelayingAndMailingFromAnotherNetwork) {
  FarNetwork far("files", port_);
  ASSERT_EQ("", far.why());
  soaptest::MailSink sink("qopserver-smtp");
  ASSERT_FALSE(sink.port().empty()) << "smtp_sink.py did not start (python3-aiosmtpd)";
  const std::string get = "<JQ_Get>" + kCredentials + "<object>Rows</object><target>" + kHub +
                          "</target><thrunode>" + kHub +
                          "</thrunode><attribute>Name</attribute></JQ_Get>";
  const std::string relayed = "<request endpoint=\"http://127.0.0.1:" + std::to_string(port_) +
                              "/e2e/\">" + Envelope(get) + "</request>";
  const std::string mail = "<server>127.0.0.1:" + sink.port() +
                           "</server><sender>engine@example.org</sender>"
                           "<receiver>ops@example.org</receiver>";
  const std::string insert = "<request><insert><W>written</W></insert></request>";
  const std::string home = root_ + "/HTML/";
  const std::string pageBefore = ReadFile(home + "page.htm");
  const std::string listBefore = ReadFile(home + "qopxhubs.xml");
  const bool backupThere = std::filesystem::exists(home + "_qopxhubs.xml~");
  const std::string backupBefore = ReadFile(home + "_qopxhubs.xml~");
  std::filesystem::remove(home + "hubs-link.xml");
  std::filesystem::create_symlink("qopxhubs.xml", home + "hubs-link.xml");
  const std::string row = "<Name>alpha</Name>";  // the first row of the hub's table
  const struct {
    const char* name;
    std::string path, text;
    std::string carries;  // what the answer holds when the call is done; empty: refused
  } calls[] = {
      {"export over a served page", "/e2e/",
       "<JQ_Export>" + kCredentials + "<filename>page.htm</filename>" + insert + "</JQ_Export>",
       ""},
      {"export over the hub list", "/e2e/",
       "<JQ_Export><userid>x</userid><filename>qopxhubs.xml</filename>" + insert + "</JQ_Export>",
       ""},
      {"relay to a loopback service", "/e2e/",
       "<JQ_Redirect>" + kCredentials + relayed + "</JQ_Redirect>", ""},
      {"mail through the loopback server", "/e2e/",
       "<JQ_EMail>" + kCredentials + mail + "<request>" + get + "</request></JQ_EMail>", ""},
      // The engine's own files follow addhub's rule: a validated user with update access
      // from another network writes none of them, by any name.
      {"export over the hub list by a validated user", "/v2e/",
       "<JQ_Export>" + kCredentials + "<filename>qopxhubs.xml</filename>" + insert + "</JQ_Export>",
       ""},
      {"export over the hub list through a link, by a validated user", "/v2e/",
       "<JQ_Export>" + kCredentials + "<filename>./hubs-link.xml</filename>" + insert +
           "</JQ_Export>",
       ""},
      {"export over the hub list's backup by a validated user", "/v2e/",
       "<JQ_Export>" + kCredentials + "<filename>_qopxhubs.xml~</filename>" + insert +
           "</JQ_Export>",
       ""},
      {"export by a validated user", "/v2e/",
       "<JQ_Export>" + kCredentials + "<filename>far.htm</filename>" + insert + "</JQ_Export>",
       "<W>written</W>"},
      {"relay by a validated user", "/v2e/",
       "<JQ_Redirect>" + kCredentials + relayed + "</JQ_Redirect>", row},
      {"mail by a validated user", "/v2e/",
       "<JQ_EMail>" + kCredentials + mail + "<request>" + get + "</request></JQ_EMail>", row},
  };
  int n = 0;
  for (const auto& call : calls) {
    const std::string body = root_ + "/far-" + std::to_string(n++) + ".xml";
    std::ofstream(body) << call.text;
    const std::string answer = far.Post(call.path, body);
    std::filesystem::remove(body);
    EXPECT_TRUE(WellFormed(answer)) << call.name << ": " << answer;
    if (call.carries.empty()) {
      EXPECT_NE(std::string::npos, answer.find("Hub User Access List Validation Failed."))
          << call.name << ": " << answer;
      continue;
    }
    EXPECT_EQ(std::string::npos, answer.find("Fault")) << call.name << ": " << answer;
    EXPECT_NE(std::string::npos, answer.find(call.carries)) << call.name << ": " << answer;
  }
  EXPECT_EQ(pageBefore, ReadFile(home + "page.htm"));
  EXPECT_EQ(listBefore, ReadFile(home + "qopxhubs.xml"));
  EXPECT_EQ(backupThere, std::filesystem::exists(home + "_qopxhubs.xml~"));
  EXPECT_EQ(backupBefore, ReadFile(home + "_qopxhubs.xml~"));
  EXPECT_EQ("<W>written</W>", ReadFile(home + "far.htm"));
  std::filesystem::remove(home + "hubs-link.xml");
  // The refused mail never reached the server; the validated one did.
  EXPECT_FALSE(sink.awaitMessage(kSeconds).empty());
  const std::string commands = sink.commands();
  EXPECT_EQ(commands.find("MAIL FROM"), commands.rfind("MAIL FROM")) << commands;
  EXPECT_NE(std::string::npos, commands.find("RCPT TO:ops@example.org")) << commands;
  // From loopback (local administration) the hub that does not validate relays too.
  EXPECT_NE(std::string::npos,
            Post("<JQ_Redirect>" + kCredentials + relayed + "</JQ_Redirect>").body.find(row));
}

const std::string kRowsGet = "<JQ_Get>" + kCredentials + "<object>Rows</object><target>" + kHub +
                             "</target><thrunode>" + kHub +
                             "</thrunode><attribute>Name</attribute></JQ_Get>";

// Whether an answer carries every row of the hub's table and no fault.
bool AllRows(const Qopserver::Reply& reply, const std::vector<std::string>& names) {
  return reply.status == 200 && reply.body.find("Fault") == std::string::npos &&
         Names(reply.body) == names;
}

// Seven-megabyte bodies, a million elements deep or 1.75 million wide inside a valid
// JQ_Get, are refused as XML parse errors within a second each, a hundred of them, while a
// client of the hub is served throughout; the engine's resident size stays within 64 MiB
// of what it was before them. (An engine of its own, tracing errors only: the shared one
// traces every transport read of the bodies.)
TEST_F(Qopserver, BoundedDocumentsLeaveTheEngineItsSize) {
  int port = 0;
  std::string why;
  std::unique_ptr<qtest::ChildProcess> engine = StartQuietServer("bounded", &port, &why);
  ASSERT_NE(nullptr, engine) << why;
  std::string deep = "<JQ_Get>" + kCredentials + "<table>APP.T</table>";
  std::string wide = deep;
  deep.reserve(7 << 20);
  while (deep.size() < (7 << 20) - 16) deep += "<a>";
  wide.reserve(7 << 20);
  while (wide.size() < (7 << 20) - 16) wide += "<a/>";
  wide += "</JQ_Get>";
  const std::string deepFile = root_ + "/deep.xml", wideFile = root_ + "/wide.xml";
  std::ofstream(deepFile) << deep;
  std::ofstream(wideFile) << wide;
  const std::vector<std::string> names = Rows("SELECT NAME FROM T");
  ASSERT_TRUE(AllRows(Post(kRowsGet, "/e2e/", port), names));
  const long idle = ResidentKilobytes(engine->pid());
  ASSERT_GT(idle, 0);
  std::atomic<bool> posting{true};
  std::atomic<int> served{0}, failed{0};
  std::string failure;  // the first legitimate call that failed
  std::thread client([&] {
    while (posting) {
      const Reply reply = Post(kRowsGet, "/e2e/", port);
      if (AllRows(reply, names)) {
        ++served;
        continue;
      }
      if (failed++ == 0) failure = std::to_string(reply.status) + " " + reply.body.substr(0, 300);
    }
  });
  double slowest = 0;
  int refused = 0;
  std::string other;  // the first answer that was no refusal
  for (int i = 0; i < 100; ++i) {
    const auto started = std::chrono::steady_clock::now();
    // (No "Expect: 100-continue": curl would wait a second for an interim answer first.)
    const Reply reply = Curl("/e2e/",
                             {"-H", "Content-Type: text/xml", "-H", "Expect:", "--data-binary",
                              "@" + (i % 2 == 0 ? deepFile : wideFile)},
                             "", port);
    slowest = std::max(
        slowest, std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
    if (reply.body.find("XML parse error") != std::string::npos)
      ++refused;
    else if (other.empty())
      other = std::to_string(reply.status) + " " + reply.body.substr(0, 300);
  }
  posting = false;
  client.join();
  const long after = ResidentKilobytes(engine->pid());
  std::printf(
      "qopserver resident size: %ld kB idle, %ld kB after 100 refused 7-MB posts; "
      "slowest refusal %.3f s; %d legitimate calls served meanwhile\n",
      idle, after, slowest, served.load());
  EXPECT_EQ(100, refused) << other;
  EXPECT_LT(slowest, 1.0);
  // Under ThreadSanitizer every page the engine touches has its shadow and meta pages
  // resident as well (some four times its size): the engine's own growth is held to the
  // same 64 MB there as the refused posts' 700 MB would still far exceed.
#if defined(__SANITIZE_THREAD__)
  constexpr long kResidentFactor = 4;
#else
  constexpr long kResidentFactor = 1;
#endif
  EXPECT_LT(after, idle + kResidentFactor * 64 * 1024);
  EXPECT_GT(served.load(), 0);
  EXPECT_EQ(0, failed.load()) << failure;
  engine->Signal(SIGTERM);
  EXPECT_EQ(0, engine->Finish(60, SIGKILL));
  std::filesystem::remove(deepFile);
  std::filesystem::remove(wideFile);
}

// Eight 7.9-MB bodies of 1,000 elements with 1,000 attributes each inside a valid JQ_Get,
// posted at once from eight addresses of eight networks (the entity budget's shares are
// per address and per network), are each refused as an XML parse error before their model
// grows; then eight bodies within the bounds (the same JQ_Get with 60,000 elements of two
// attributes, a model of about 27 MB each) are answered with the rows. A client of the hub
// is served meanwhile, and after each round the engine's resident size is back within
// 64 MiB of its idle size. (An engine of its own, tracing errors only.) The memory of the
// answered documents goes back through the C library's allocator; the sanitizers' own
// allocators keep what was freed for the process, so under them that round's size is only
// printed. Under ThreadSanitizer every page touched also has its shadow and meta pages
// resident (some four times its size), so the refused round is held to four times the
// bound there, which the bombs' gigabyte before the model's bound would still far exceed.
TEST_F(Qopserver, AttributeHeavyDocumentsLeaveTheEngineItsSize) {
  int port = 0;
  std::string why;
  std::unique_ptr<qtest::ChildProcess> engine = StartQuietServer("attributes", &port, &why);
  ASSERT_NE(nullptr, engine) << why;
  auto attributed = [](const std::string& get, int elements, int attributes) {
    std::string text = get.substr(0, get.size() - std::strlen("</JQ_Get>"));
    for (int e = 0; e < elements; ++e) {
      text += "<e";
      for (int a = 0; a < attributes; ++a) text += " a" + std::to_string(a) + "=''";
      text += "/>";
    }
    return text + "</JQ_Get>";
  };
  const std::vector<std::string> names = Rows("SELECT NAME FROM T");
  ASSERT_TRUE(AllRows(Post(kRowsGet, "/e2e/", port), names));
  const long idle = ResidentKilobytes(engine->pid());
  ASSERT_GT(idle, 0);
#if defined(__SANITIZE_ADDRESS__)
  constexpr bool kLibraryAllocator = false;
  constexpr long kResidentFactor = 1;
#elif defined(__SANITIZE_THREAD__)
  constexpr bool kLibraryAllocator = false;
  constexpr long kResidentFactor = 4;
#else
  constexpr bool kLibraryAllocator = true;
  constexpr long kResidentFactor = 1;
#endif
  const long bound = idle + kResidentFactor * 64 * 1024;
  const struct {
    const char* name;
    std::string text;
    bool refused;   // else answered with the rows
    bool sizeHeld;  // the size after the round is held to the bound
  } rounds[] = {
      {"attribute bombs", attributed(kRowsGet, 1000, 1000), true, true},
      {"bounded documents", attributed(kRowsGet, 60000, 2), false, kLibraryAllocator},
  };
  for (const auto& round : rounds) {
    const std::string file = root_ + "/attributes.xml";
    std::ofstream(file) << round.text;
    std::atomic<bool> posting{true};
    std::atomic<int> served{0}, failed{0};
    std::atomic<double> slowestServed{0};
    std::thread client([&] {
      while (posting) {
        const auto started = std::chrono::steady_clock::now();
        const Reply reply = Post(kRowsGet, "/e2e/", port);
        const double took =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        if (took > slowestServed) slowestServed = took;
        ++(AllRows(reply, names) ? served : failed);
      }
    });
    constexpr int kPosts = 8;
    std::vector<Reply> answers(kPosts);
    std::vector<double> took(kPosts);
    std::vector<std::thread> posters;
    for (int p = 0; p < kPosts; ++p)
      posters.emplace_back([&, p] {
        const auto started = std::chrono::steady_clock::now();
        answers[p] = Curl("/e2e/",
                          {"--interface", "127.0." + std::to_string(p + 1) + ".1", "-H",
                           "Content-Type: text/xml", "-H", "Expect:", "--data-binary", "@" + file},
                          "", port);
        took[p] = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
      });
    for (std::thread& poster : posters) poster.join();
    const long ended = ResidentKilobytes(engine->pid());
    posting = false;
    client.join();
    // Waited for with a deadline: the size once what the posts took went back.
    long after = ResidentKilobytes(engine->pid());
    for (int i = 0; i < 100 && round.sizeHeld && after >= bound; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      after = ResidentKilobytes(engine->pid());
    }
    std::printf(
        "qopserver resident size: %ld kB idle, %ld kB as 8 %s of %zu bytes ended, %ld kB "
        "after%s; the slowest took %.3f s; %d legitimate calls served meanwhile, the slowest "
        "in %.3f s\n",
        idle, ended, round.name, round.text.size(), after,
        round.sizeHeld ? "" : " (a sanitizer's allocator: not held to the bound)",
        *std::max_element(took.begin(), took.end()), served.load(), slowestServed.load());
    for (int p = 0; p < kPosts; ++p) {
      // Refused by the document bounds, or cut before by the HTTP layer's guards, which a
      // loaded machine may meet first: a body read more slowly than the rate a sender must
      // keep (408), or shed from a full entity budget (503).
      if (round.refused)
        EXPECT_TRUE(answers[p].body.find("XML parse error") != std::string::npos ||
                    answers[p].status == 408 || answers[p].status == 503)
            << round.name << " " << p << ": " << answers[p].status << " "
            << answers[p].body.substr(0, 300);
      else
        EXPECT_TRUE(AllRows(answers[p], names))
            << round.name << " " << p << ": " << answers[p].body.substr(0, 300);
    }
    if (round.sizeHeld) {
      EXPECT_LT(after, bound) << round.name;
    }
    EXPECT_GT(served.load(), 0) << round.name;
    EXPECT_EQ(0, failed.load()) << round.name;
    std::filesystem::remove(file);
  }
  engine->Signal(SIGTERM);
  EXPECT_EQ(0, engine->Finish(60, SIGKILL));
}

// A hub whose data server stops completing calls (it answers each one "working" without
// end) while twelve clients call it at once, first over the shared path it had, then
// again once that was dropped: every call ends with a fault within about one call limit
// (QLB_CALL_TIMEOUT, 4 s for this engine), none waiting on the calls of the others, while
// the same service's page and the other hub's rows are each answered within a second.
// Once the data server answers again, so does the hub.
TEST_F(Qopserver, AHungHubHoldsOnlyTheCallsThatNeedIt) {
  constexpr double kLimit = 4;
  constexpr int kClients = 12;
  std::string why;
  std::unique_ptr<qtest::ChildProcess> hung(StartDouble(kHungHub, "16777488", &why));
  ASSERT_NE(nullptr, hung) << why;
  const std::string list =
      std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ENTERPRISE>\n<HUB>\n<MALVO_Name>") +
      kHungHub + "</MALVO_Name>\n<Service_Name>h2e</Service_Name>\n<Alias>h2e</Alias>\n</HUB>\n" +
      "<HUB>\n<MALVO_Name>" + kHub +
      "</MALVO_Name>\n<Service_Name>e2e</Service_Name>\n<Alias>e2e</Alias>\n</HUB>\n</"
      "ENTERPRISE>\n";
  int port = 0;
  std::unique_ptr<qtest::ChildProcess> engine = StartQuietServer(
      "hung", &port, &why, list, {"QLB_CALL_TIMEOUT=" + std::to_string(int(kLimit))});
  ASSERT_NE(nullptr, engine) << why;
  const std::string hungGet = "<JQ_Get>" + kCredentials + "<object>Rows</object><target>" +
                              kHungHub + "</target><thrunode>" + kHungHub +
                              "</thrunode><attribute>Name</attribute></JQ_Get>";
  const std::vector<std::string> names = Rows("SELECT NAME FROM T");
  ASSERT_TRUE(AllRows(Post(hungGet, "/h2e/", port), names));
  hung->Send("working");
  ASSERT_FALSE(hung->WaitFor("OK working", kSeconds).empty());
  using Clock = std::chrono::steady_clock;
  const auto since = [](Clock::time_point from) {
    return std::chrono::duration<double>(Clock::now() - from).count();
  };
  for (const char* round : {"over the path it had", "with its path dropped"}) {
    std::vector<double> took(kClients, -1);
    std::vector<std::string> answers(kClients);
    std::atomic<int> started{0}, ended{0};
    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; ++c)
      clients.emplace_back([&, c] {
        const auto begin = Clock::now();
        ++started;
        const std::optional<std::string> out = qtest::RunProgram(
            {"/usr/bin/curl", "-s", "--max-time", "200", "-H", "Content-Type: text/xml",
             "--data-binary", "@-", "http://127.0.0.1:" + std::to_string(port) + "/h2e/"},
            hungGet, 210);
        took[c] = since(begin);
        answers[c] = out.value_or("");
        ++ended;
      });
    // The page and the other hub, again and again while the calls are out.
    double slowestPage = 0, slowestOther = 0;
    int whileAllOut = 0;
    std::string badPage, badOther;
    while (ended < kClients) {
      const bool allOut = started == kClients && ended == 0;
      auto begin = Clock::now();
      const Reply page = Curl("/h2e/page.htm", {}, "", port);
      slowestPage = std::max(slowestPage, since(begin));
      if (page.body != "<html>the page</html>" && badPage.empty()) badPage = page.body;
      begin = Clock::now();
      const Reply other = Post(kRowsGet, "/e2e/", port);
      slowestOther = std::max(slowestOther, since(begin));
      if (!AllRows(other, names) && badOther.empty()) badOther = other.body;
      whileAllOut += allOut && ended == 0;
    }
    for (std::thread& client : clients) client.join();
    std::string times;
    for (double t : took) times += (times.empty() ? "" : " ") + std::to_string(t).substr(0, 5);
    std::printf(
        "%d calls of a hung hub %s (call limit %.0f s) ended after %s s; the page took at most "
        "%.3f s, the other hub's rows %.3f s (%d rounds while all calls were out)\n",
        kClients, round, kLimit, times.c_str(), slowestPage, slowestOther, whileAllOut);
    for (int c = 0; c < kClients; ++c) {
      EXPECT_LT(took[c], kLimit + 2) << round << ": call " << c;
      EXPECT_NE(std::string::npos, answers[c].find("Fault")) << round << ": " << answers[c];
    }
    EXPECT_LT(slowestPage, 1.0) << round;
    EXPECT_LT(slowestOther, 1.0) << round;
    EXPECT_GT(whileAllOut, 0) << round << ": no page was asked while every call was out";
    EXPECT_EQ("", badPage) << round;
    EXPECT_EQ("", badOther) << round;
  }
  hung->Send("normal");
  ASSERT_FALSE(hung->WaitFor("OK normal", kSeconds).empty());
  const Reply back = Post(hungGet, "/h2e/", port);
  EXPECT_TRUE(AllRows(back, names)) << back.body;
  engine->Signal(SIGTERM);
  EXPECT_EQ(0, engine->Finish(60, SIGKILL));
  hung->Send("quit");
}

// Two and then eight clients at once share the hub's path: each gets its rows, every time.
TEST_F(Qopserver, EightClientsAtOnceGetTheirRows) {
  const std::vector<std::string> names = Rows("SELECT NAME FROM T");
  for (int count : {2, 8}) {
    std::atomic<int> right{0}, wrong{0};
    std::mutex lock;
    std::string firstWrong;
    std::vector<std::thread> clients;
    for (int c = 0; c < count; ++c)
      clients.emplace_back([&] {
        for (int i = 0; i < 10; ++i) {
          const Reply reply = Post(kRowsGet);
          if (AllRows(reply, names)) {
            ++right;
            continue;
          }
          ++wrong;
          std::lock_guard<std::mutex> hold(lock);
          if (firstWrong.empty()) firstWrong = reply.body;
        }
      });
    for (std::thread& client : clients) client.join();
    EXPECT_EQ(count * 10, right.load()) << count << " clients";
    EXPECT_EQ(0, wrong.load()) << count << " clients: " << firstWrong;
  }
}

// The hub's data server stops and starts again (a new process, entered in the brokers
// anew): the calls while it is gone fail, and the first call after its return answers
// the rows, on a path made anew.
TEST_F(Qopserver, ARestartedHubIsReachedAgain) {
  const std::vector<std::string> names = Rows("SELECT NAME FROM T");
  ASSERT_TRUE(AllRows(Post(kRowsGet), names));
  double_->Send("quit");
  EXPECT_EQ(0, double_->Finish(kSeconds));
  delete double_;
  double_ = nullptr;
  const Reply gone = Post(kRowsGet);
  EXPECT_NE(std::string::npos, gone.body.find("Fault")) << gone.body;
  std::string why;
  double_ = StartDouble(kHub, "16777488", &why);
  ASSERT_NE(nullptr, double_) << why;
  const Reply back = Post(kRowsGet);
  EXPECT_TRUE(AllRows(back, names)) << back.body;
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
