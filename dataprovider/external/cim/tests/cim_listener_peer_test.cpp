// The indication listener in a process with its own HTTP server: subscription set-up and
// removal at the CIM server double, and exports posted with curl from allowed and other
// senders.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "gnxhost_cim/cim_query_class.h"
#include "gnxhost_results/metric.h"
#include "gnxhost_results/result_metric.h"
#include "gnxhost_runtime/utf8_string.h"
#include "qtest/child_process.h"
#include "qtest/free_port.h"
#include "qtest/test_certificates.h"
#include "qtest/test_directory.h"
#include "qwb/qwb.h"

namespace gnxhost {
namespace {

class CimServer {
 public:
  explicit CimServer(std::vector<std::string> mode) {
    std::vector<std::string> arguments = {"python3", "-u", CIM_SERVER};
    arguments.insert(arguments.end(), mode.begin(), mode.end());
    program_ = std::make_unique<qtest::ChildProcess>(arguments);
    port_ = program_->ReadLine();
  }
  ~CimServer() { program_->Finish(6, SIGTERM); }
  const std::string& port() const { return port_; }
  // The next request line other than the challenges of local authentication.
  std::string Next(int seconds = 5) {
    for (;;) {
      std::string line = program_->ReadLine(seconds);
      if (line.rfind("401 ", 0) != 0) return line;
    }
  }

 private:
  std::unique_ptr<qtest::ChildProcess> program_;
  std::string port_;
};

// Keeps the event rows instead of sending them to the agent framework.
class RecordingQueryClass : public CIMQueryClass {
 public:
  using CIMQueryClass::CIMQueryClass;
  bool sendEventDataToNovem(ResultInstance* row) override {
    std::lock_guard<std::mutex> hold(mutex_);
    auto* value = row->getResultMetric("Message");
    events_.push_back(
        value && value->getUTF8StringData() ? value->getUTF8StringData()->getUTF8Value() : "?");
    return true;
  }
  std::vector<std::string> events() {
    std::lock_guard<std::mutex> hold(mutex_);
    return events_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> events_;
};

std::string Run(const std::vector<std::string>& arguments) {
  std::optional<std::string> output = qtest::RunProgram(arguments, "", 20);
  return output ? *output : "curl did not run";
}

const char kExport[] =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?><CIM CIMVERSION=\"2.0\" DTDVERSION=\"2.0\">"
    "<MESSAGE ID=\"77\" PROTOCOLVERSION=\"1.0\"><SIMPLEEXPREQ><EXPMETHODCALL "
    "NAME=\"ExportIndication\">"
    "<EXPPARAMVALUE NAME=\"NewIndication\"><INSTANCE CLASSNAME=\"CIM_AlertIndication\">"
    "<PROPERTY NAME=\"Text\" TYPE=\"string\"><VALUE>disk full</VALUE></PROPERTY>"
    "</INSTANCE></EXPPARAMVALUE></EXPMETHODCALL></SIMPLEEXPREQ></MESSAGE></CIM>";

// Posts the export (or what data names: a text, or "@" and a file) to the URL.
std::string Post(const std::string& url, const std::string& from = "127.0.0.1",
                 const std::vector<std::string>& more = {}, const std::string& data = kExport) {
  std::vector<std::string> arguments = {"curl",
                                        "-s",
                                        "-i",
                                        "--path-as-is",
                                        "--interface",
                                        from,
                                        "-H",
                                        "Content-Type: application/xml",
                                        "-H",
                                        "CIMExport: MethodRequest",
                                        "-H",
                                        "CIMExportMethod: ExportIndication",
                                        "--data-binary",
                                        data};
  arguments.insert(arguments.end(), more.begin(), more.end());
  arguments.push_back(url);
  return Run(arguments);
}

class Listener : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string transport = "http:" + std::to_string(qtest::FreeLoopbackPort()) + " " + https_;
    setenv("QTR_TRANSPORT", transport.c_str(), 1);
    setenv("QWB_CONFIG", "/nonexistent/qwbcfg", 1);
    directory_ = qtest::FreshDirectory("cimlistener");
    setenv("GNX_DP_CIM_LOCAL_AUTH_DIR", directory_.c_str(), 1);
    QWB1_Initialize();
  }

  std::unique_ptr<RecordingQueryClass> QueryClass(const CimServer& server, const char* group) {
    setenv("CIM_AUTH", "LOCAL", 1);
    setenv("CIM_HOSTNAME", "h1", 1);
    setenv("CIM_PORT", server.port().c_str(), 1);
    auto query_class =
        std::make_unique<RecordingQueryClass>("APP", group, "root/cimv2", "CIM_AlertIndication");
    auto* metric = new Metric();
    metric->setPortavaName("Message");
    metric->setMetricName("Text");
    metric->setRawMetricType(STRING_DATA);
    query_class->addMetric(metric);
    return query_class;
  }

  std::string directory_;
  std::string https_ = "https:0";
};

TEST_F(Listener, SubscriptionSetUpExportsAndRemoval) {
  CimServer server({"local", directory_});
  ASSERT_FALSE(server.port().empty()) << "python3 with the CIM server double could not start";
  auto query_class = QueryClass(server, "ALERTS");
  query_class->setIndicationFilter("SELECT * FROM CIM_AlertIndication WHERE Text<>'a&b'");
  const std::vector<std::string> set_up = {
      "200 DeleteInstance CIM_IndicationSubscription GNX CIM Listener ALERTS",
      "200 DeleteInstance CIM_IndicationFilter GNX CIM Listener ALERTS",
      "200 DeleteInstance CIM_IndicationHandlerCIMXML GNX CIM Handler ALERTS",
      "200 CreateInstance CIM_IndicationFilter GNX CIM Listener ALERTS",
      "200 CreateInstance CIM_IndicationHandlerCIMXML GNX CIM Handler ALERTS"};
  for (const std::string& line : set_up) EXPECT_EQ(server.Next(), line);
  std::string destination = server.Next();
  ASSERT_EQ(destination.rfind("destination http://localhost:", 0), 0u) << destination;
  destination = destination.substr(12);
  EXPECT_NE(destination.find("///"), std::string::npos);
  EXPECT_EQ(server.Next(), "200 CreateInstance CIM_IndicationSubscription GNX CIM Listener ALERTS");
  EXPECT_EQ(query_class->getPerfErrorCode(), 0);

  std::string answer = Post(destination);
  EXPECT_NE(answer.find("CIMExport: MethodResponse"), std::string::npos) << answer;
  EXPECT_NE(answer.find("<EXPMETHODRESPONSE NAME=\"ExportIndication\">"), std::string::npos)
      << answer;
  EXPECT_EQ(answer.find("MESSAGE ID=\"77\""), std::string::npos)
      << "the answer takes a fresh identifier";
  EXPECT_EQ(query_class->events(), (std::vector<std::string>{"disk full"}));

  // Another sender, or a token that names no class, is refused without an event.
  EXPECT_NE(Post(destination, "127.0.0.2").find(" 403"), std::string::npos);
  std::string wrong =
      destination.substr(0, destination.rfind('/') + 1) + "0123456789abcdef0123456789abcdef";
  EXPECT_NE(Post(wrong).find(" 403"), std::string::npos);
  EXPECT_EQ(query_class->events().size(), 1u);

  query_class.reset();
  EXPECT_EQ(server.Next(), "200 DeleteInstance CIM_IndicationSubscription GNX CIM Listener ALERTS");
  EXPECT_EQ(server.Next(), "200 DeleteInstance CIM_IndicationFilter GNX CIM Listener ALERTS");
  EXPECT_EQ(server.Next(), "200 DeleteInstance CIM_IndicationHandlerCIMXML GNX CIM Handler ALERTS");
}

// An export body is read up to 1 MiB: one of exactly that size becomes an event, one a byte
// longer is refused with 413 and none.
TEST_F(Listener, AnExportLongerThanOneMebibyteIsRefused) {
  CimServer server({"local", directory_});
  ASSERT_FALSE(server.port().empty()) << "python3 with the CIM server double could not start";
  auto query_class = QueryClass(server, "ALERTS");
  query_class->setIndicationFilter("SELECT * FROM CIM_AlertIndication");
  std::string destination;
  for (int i = 0; i < 6 && destination.rfind("destination ", 0) != 0; ++i)
    destination = server.Next();
  ASSERT_EQ(destination.rfind("destination http://localhost:", 0), 0u) << destination;
  destination = destination.substr(12);
  EXPECT_EQ(server.Next(), "200 CreateInstance CIM_IndicationSubscription GNX CIM Listener ALERTS");
  struct Case {
    size_t size;
    const char* status;
    size_t events;
  };
  const Case cases[] = {{size_t{1} << 20, " 200", 1}, {(size_t{1} << 20) + 1, " 413", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    // The export padded with blanks after its document to the size.
    std::string body = kExport;
    body.resize(c.size, ' ');
    std::string file = directory_ + "/export.xml";
    std::ofstream(file, std::ios::binary) << body;
    std::string answer = Post(destination, "127.0.0.1", {}, "@" + file);
    EXPECT_NE(answer.find(c.status), std::string::npos) << answer.substr(0, 200);
    EXPECT_EQ(query_class->events().size(), c.events);
  }
}

// The listener is a service of the process's HTTP server, so its https listen row takes
// exports too: curl posts one over HTTPS, trusting the authority of the process's
// certificate.
class SecureListener : public Listener {
 protected:
  void SetUp() override {
    ASSERT_TRUE(certificates_.ok()) << certificates_.error();
    https_port_ = std::to_string(qtest::FreeLoopbackPort());
    https_ = "https:" + https_port_;
    setenv("QTRB_SSLMODULE", QTRBE_MODULE, 1);
    setenv("QTRBE_CERTIFICATE", certificates_.certificate("server").c_str(), 1);
    setenv("QTRBE_KEY", certificates_.key("server").c_str(), 1);
    setenv("QTRBE_CAFILE", certificates_.authority().c_str(), 1);
    Listener::SetUp();
  }
  qtest::TestCertificates certificates_;
  std::string https_port_;
};

TEST_F(SecureListener, AnExportPostedOverHttpsBecomesAnEvent) {
  CimServer server({"local", directory_});
  ASSERT_FALSE(server.port().empty());
  auto query_class = QueryClass(server, "ALERTS");
  query_class->setIndicationFilter("SELECT * FROM CIM_AlertIndication");
  std::string destination, line;
  while ((line = server.Next()).rfind("200 CreateInstance CIM_IndicationSubscription", 0) != 0) {
    ASSERT_FALSE(line.empty());
    if (line.rfind("destination ", 0) == 0) destination = line.substr(12);
  }
  // The same path on the https listener: "http://localhost:P///..." -> "https://localhost:S///...".
  size_t path = destination.find("///");
  ASSERT_NE(path, std::string::npos) << destination;
  std::string secure = "https://localhost:" + https_port_ + destination.substr(path);
  std::string answer = Post(secure, "127.0.0.1", {"--cacert", certificates_.authority()});
  EXPECT_NE(answer.find("CIMExport: MethodResponse"), std::string::npos) << answer;
  EXPECT_EQ(query_class->events(), (std::vector<std::string>{"disk full"}));
}

TEST_F(Listener, TwoClassesOnOneServerKeepTheirOwnSubscriptions) {
  CimServer server({"local", directory_});
  ASSERT_FALSE(server.port().empty());
  auto first = QueryClass(server, "FIRST");
  first->setIndicationFilter("SELECT * FROM CIM_AlertIndication");
  std::string first_destination, second_destination, line;
  while ((line = server.Next()).rfind("200 CreateInstance CIM_IndicationSubscription", 0) != 0) {
    ASSERT_FALSE(line.empty());
    if (line.rfind("destination ", 0) == 0) first_destination = line.substr(12);
  }
  auto second = QueryClass(server, "SECOND");
  second->setIndicationFilter("SELECT * FROM CIM_AlertIndication");
  while ((line = server.Next()).rfind("200 CreateInstance CIM_IndicationSubscription", 0) != 0) {
    ASSERT_FALSE(line.empty());
    EXPECT_EQ(line.find("FIRST"), std::string::npos)
        << "the second set-up touched the first's objects: " << line;
    if (line.rfind("destination ", 0) == 0) second_destination = line.substr(12);
  }
  ASSERT_NE(first_destination, second_destination);

  EXPECT_NE(Post(first_destination).find("CIMExport: MethodResponse"), std::string::npos);
  EXPECT_NE(Post(second_destination).find("CIMExport: MethodResponse"), std::string::npos);
  EXPECT_NE(Post(second_destination).find("CIMExport: MethodResponse"), std::string::npos);
  EXPECT_EQ(first->events().size(), 1u);
  EXPECT_EQ(second->events().size(), 2u);

  // The first class leaves; the listener stays for the second.
  first.reset();
  for (int i = 0; i < 3; ++i) EXPECT_NE(server.Next().find("FIRST"), std::string::npos);
  EXPECT_NE(Post(first_destination).find(" 403"), std::string::npos);
  EXPECT_NE(Post(second_destination).find("CIMExport: MethodResponse"), std::string::npos);
  EXPECT_EQ(second->events().size(), 3u);
}

TEST_F(Listener, RemoteServerExportsFromItsResolvedAddressOnly) {
  CimServer server({"basic", "u:p"});
  ASSERT_FALSE(server.port().empty());
  setenv("CIM_AUTH", "BASIC", 1);
  setenv("CIM_USERID", "u", 1);
  setenv("CIM_PASSWORD", "p", 1);
  setenv("CIM_HOSTNAME", "127.0.0.1", 1);
  setenv("CIM_PORT", server.port().c_str(), 1);
  auto query_class =
      std::make_unique<RecordingQueryClass>("APP", "REMOTE", "root/cimv2", "CIM_AlertIndication");
  auto* metric = new Metric();
  metric->setPortavaName("Message");
  metric->setMetricName("Text");
  metric->setRawMetricType(STRING_DATA);
  query_class->addMetric(metric);
  query_class->setIndicationFilter("SELECT * FROM CIM_AlertIndication");
  std::string destination, line;
  while (!(line = server.Next()).empty() &&
         line.rfind("200 CreateInstance CIM_IndicationSubscription", 0) != 0)
    if (line.rfind("destination ", 0) == 0) destination = line.substr(12);
  // The host is the transport's name of its listening address (loopback here).
  ASSERT_EQ(destination.rfind("http://", 0), 0u) << destination << " last: " << line;
  EXPECT_NE(Post(destination, "127.0.0.1").find("CIMExport: MethodResponse"), std::string::npos);
  EXPECT_NE(Post(destination, "127.0.0.2").find(" 403"), std::string::npos);
  EXPECT_EQ(query_class->events().size(), 1u);
}

TEST_F(Listener, FailedFilterCreationStopsTheSetUp) {
  CimServer server({"local", directory_});
  ASSERT_FALSE(server.port().empty());
  auto query_class = QueryClass(server, "FailHTTP");
  query_class->setIndicationFilter("SELECT * FROM CIM_AlertIndication");
  for (int i = 0; i < 3; ++i) EXPECT_EQ(server.Next().rfind("200 DeleteInstance", 0), 0u);
  EXPECT_EQ(server.Next(), "500 CreateInstance CIM_IndicationFilter GNX CIM Listener FailHTTP");
  EXPECT_EQ(query_class->getPerfErrorCode(), 1);
  EXPECT_EQ(server.Next(1), "");  // neither handler nor subscription
}

}  // namespace
}  // namespace gnxhost
