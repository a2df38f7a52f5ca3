// JQ_Export to the warehouse, end to end in this process on an injected clock: the
// engine's snapshot handed to the history client, which finds the warehouse proxy double
// through the location brokers the double hosts and streams the record to it; the double
// posts the outcome back to where this process listens, and the call ends. A network of
// the test's own holds the brokers, both doubles and this process.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "own_brokers.h"
#include "posted_call.h"
#include "qsoap/export_request.h"
#include "qsoap/hub.h"
#include "qsoap/hub_list.h"
#include "qsoapstrings/date_time.h"
#include "qtest/child_process.h"
#include "qtest/free_port.h"
#include "qtest/test_directory.h"
#include "sqlite_rows.h"

namespace {

constexpr int kSeconds = 30;
constexpr char kUser[] = "SOAPUSER";
constexpr char kPassword[] = "Pw-Wh-9431x";
constexpr char kCredentials[] = "<userid>SOAPUSER</userid><password>Pw-Wh-9431x</password>";
constexpr char kHub[] = "HUB_WH";
// The injected clock's time as the record writes it: 2026-12-29 23:40:05.
constexpr char kStamp[] = "1261229234005000";

std::string Unhex(const std::string& hex) {
  std::string bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return bytes;
}

// The row as the proxy receives it: the user id blank-padded, the write time, the output
// blank-padded to 32,000 bytes.
std::string WireRow(const std::string& output) {
  std::string row = std::string(kUser) + std::string(16 - sizeof kUser + 1, ' ') + kStamp + output;
  return row + std::string(32032 - row.size(), ' ');
}

std::string Export(const std::string& requests) {
  return std::string("<JQ_Export>") + kCredentials + "<warehouse/>" + requests + "</JQ_Export>";
}

class WarehouseExport : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    uint16_t brokerPort = 0;
    std::vector<std::string> env = soaptest::EnterOwnNetwork(&brokerPort, &why_);
    if (env.empty()) return;
    const std::string root = qtest::FreshDirectory("soap-warehouse-peer");
    root_ = root;
    env_ = env;
    std::filesystem::create_directories(root + "/HTML");
    std::filesystem::create_directories(root + "/run");
    setenv("QOP_DIRECTORY", (root + "/HTML").c_str(), 1);
    if (soaptest::SqliteExec(root + "/hub.db", "CREATE TABLE T(NAME TEXT);") != SQLITE_OK) {
      why_ = "the hub's table was not made";
      return;
    }
    proxy_ = new qtest::ChildProcess({QYS_PROXY_DOUBLE, "-broker"}, env);
    if (proxy_->WaitFor("READY", kSeconds).find(" broker=") == std::string::npos) {
      why_ = "the proxy double did not host the brokers: " + proxy_->seen();
      return;
    }
    std::string port;
    hubDouble_ = StartHub({}, &port, &why_);
    if (hubDouble_ == nullptr) return;
    hubs_ = new WSQL_HubList;
    auto hub = std::make_unique<WSQL_Hub>("HUB", "soap", "HUB", nullptr);
    hub->setServerPath(("ip:127.0.0.1[" + port + "]").c_str(), "HUB_NODE");

    hub_ = hub.get();
    hubs_->append(std::move(hub));
    WSQL_setHubList(hubs_);
    // The snapshot and its metafile are the current directory's.
    std::filesystem::current_path(root + "/run");
    run_ = root + "/run";
    why_ = WSQL_ExportRequest::initOnce() == 0 ? "" : "the snapshot's metafile was not written";
  }
  // A data-server double as a hub that checks user ids (0x11000110): an export runs after
  // the caller's logon. extra: more switches; *port: where it serves. Null with *why said
  // when it did not start.
  static qtest::ChildProcess* StartHub(const std::vector<std::string>& extra, std::string* port,
                                       std::string* why) {
    std::vector<std::string> arguments = {QLB_DATASERVER_DOUBLE,
                                          "-db",
                                          root_ + "/hub.db",
                                          "-version",
                                          "360",
                                          "-reserved1",
                                          "285212944",
                                          "-dialect",
                                          QUENDAL_SOURCE "/tests/fixtures/hub_dialect.txt"};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    auto hub = std::make_unique<qtest::ChildProcess>(arguments, env_);
    const std::string ready = hub->WaitFor("READY port=", kSeconds);
    if (ready.empty()) {
      *why = "the data-server double did not start: " + hub->seen();
      return nullptr;
    }
    *port = ready.substr(ready.find('=') + 1);
    hub->Send(std::string("user ") + kUser + " " + kPassword);
    if (hub->WaitFor("OK user", kSeconds).rfind("OK user", 0) != 0) {
      *why = "the data-server double took no user";
      return nullptr;
    }
    return hub.release();
  }
  static void TearDownTestSuite() {
    WSQL_setHubList(nullptr);
    if (proxy_ != nullptr) proxy_->Send("quit");
    delete proxy_;
    if (hubDouble_ != nullptr) hubDouble_->Send("quit");
    delete hubDouble_;
  }
  void SetUp() override {
    ASSERT_EQ("", why_) << "a peer this test needs";
    WSQL_setLocalClock(&soaptest::FixedDay);
  }
  void TearDown() override { WSQL_setLocalClock(nullptr); }

  // Runs the text on a thread of its own: the double's report lines are read meanwhile,
  // or the double would wait on its full output pipe.
  static std::future<std::unique_ptr<soaptest::PostedCall>> Start(const std::string& text) {
    return std::async(std::launch::async, [text] { return soaptest::RunPosted(hub_, text); });
  }
  // The double's report lines until count exports have ended (DESTROY) and count posts
  // were made (POST, which may come after the export's end).
  static std::vector<std::string> Reports(int count) {
    std::vector<std::string> lines;
    int ended = 0, posted = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kSeconds);
    while ((ended < count || posted < count) && std::chrono::steady_clock::now() < deadline) {
      std::string line = proxy_->ReadLine(kSeconds);
      if (line.empty()) break;
      ended += line.rfind("DESTROY", 0) == 0;
      posted += line.rfind("POST ", 0) == 0;
      lines.push_back(line);
    }
    return lines;
  }
  // The export posted to qopserver -test in a directory of its own (name, its working
  // directory in *directory), with extra settings of its own.
  static void ExportThroughQopserver(const std::string& name, const std::vector<std::string>& extra,
                                     std::string* directory);
  static std::vector<std::string> Starting(const std::vector<std::string>& lines,
                                           const std::string& prefix) {
    std::vector<std::string> found;
    for (const std::string& line : lines)
      if (line.rfind(prefix, 0) == 0) found.push_back(line);
    return found;
  }

  static qtest::ChildProcess* hubDouble_;
  static qtest::ChildProcess* proxy_;
  static WSQL_HubList* hubs_;
  static WSQL_Hub* hub_;
  static std::string root_;
  static std::vector<std::string> env_;
  static std::string run_;
  static std::string why_;
};
qtest::ChildProcess* WarehouseExport::hubDouble_ = nullptr;
qtest::ChildProcess* WarehouseExport::proxy_ = nullptr;
WSQL_HubList* WarehouseExport::hubs_ = nullptr;
WSQL_Hub* WarehouseExport::hub_ = nullptr;
std::string WarehouseExport::root_;
std::vector<std::string> WarehouseExport::env_;
std::string WarehouseExport::run_;
std::string WarehouseExport::why_ = "the peers were not started";

TEST_F(WarehouseExport, TheRecordReachesTheProxyAndItsOutcomeTheCall) {
  auto pending = Start(Export("<request><insert><A>one</A></insert></request>"));
  const std::vector<std::string> lines = Reports(1);
  auto call = pending.get();
  EXPECT_EQ(0, call->status);
  EXPECT_EQ("", call->fault());
  EXPECT_EQ("<A>one</A>", call->written());
  // Found through the brokers; the hub's node as the origin; the post to this process.
  const std::vector<std::string> created = Starting(lines, "CREATE ");
  ASSERT_EQ(1u, created.size()) << proxy_->seen();
  EXPECT_NE(std::string::npos, created[0].find(" origin=\"HUB_NODE\"")) << created[0];
  EXPECT_NE(std::string::npos, created[0].find(" object=\"SOAP_Snapshot\" table=\"SNAPSHOT\""))
      << created[0];
  EXPECT_EQ((std::vector<std::string>{"COLUMN User_ID USERID type=452 length=16",
                                      "COLUMN WRITETIME WRITETIME type=452 length=16",
                                      "COLUMN XML_Data XMLDATA type=452 length=32000"}),
            Starting(lines, "COLUMN "));
  const std::vector<std::string> rows = Starting(lines, "ROW ");
  ASSERT_EQ(1u, rows.size());
  EXPECT_EQ(WireRow("<A>one</A>"), Unhex(rows[0].substr(4)));
  const std::vector<std::string> posts = Starting(lines, "POST ");
  ASSERT_EQ(1u, posts.size());
  EXPECT_NE(std::string::npos, posts[0].find(" status=0 to=\"ip:")) << posts[0];
  EXPECT_NE(std::string::npos, posts[0].find(" fault=0x00000000")) << posts[0];
  // The trim after the export left the snapshot owner-only.
  struct stat info {};
  ASSERT_EQ(0, ::stat((run_ + "/qopsnap").c_str(), &info));
  EXPECT_EQ(0600u, info.st_mode & 0777);
}

// Both in the same second of the clock: each export delivers its own record, neither is
// held back as already exported.
TEST_F(WarehouseExport, TwoExportsAtOnceEachDeliverTheirOwnRecord) {
  auto one = Start(Export("<request><insert><A>one</A></insert></request>"));
  auto two = Start(Export("<request><insert><B>two</B></insert></request>"));
  const std::vector<std::string> lines = Reports(2);
  for (auto* pending : {&one, &two}) {
    auto call = pending->get();
    EXPECT_EQ(0, call->status);
    EXPECT_EQ("", call->fault());
  }
  std::vector<std::string> rows;
  for (const std::string& row : Starting(lines, "ROW ")) rows.push_back(Unhex(row.substr(4)));
  std::sort(rows.begin(), rows.end());
  EXPECT_EQ((std::vector<std::string>{WireRow("<A>one</A>"), WireRow("<B>two</B>")}), rows)
      << proxy_->seen();
  EXPECT_EQ(2u, Starting(lines, "EXPORT ").size());
  EXPECT_EQ(2u, Starting(lines, "POST ").size());
}

// The engine's program: the same export posted over HTTP to qopserver -test, which finds
// its hub (a data-server double of its own) through the brokers; the proxy's post reaches the
// program's own listener (its data-server requester's), and the answer carries no fault.
// extra: settings of the program's own; *directory: the program's working directory.
TEST_F(WarehouseExport, QopserverDeliversThroughItsOwnListener) {
  std::string server;
  ExportThroughQopserver("server", {}, &server);
  EXPECT_TRUE(std::filesystem::exists(server + "/qopsnap"));
}

// With a history directory set the snapshot is written there, where the history client
// reads it, and nowhere else.
TEST_F(WarehouseExport, QopserverWritesTheSnapshotInTheHistoryDirectory) {
  const std::string history = root_ + "/history";
  std::filesystem::create_directories(history);
  std::string server;
  ExportThroughQopserver("hist-server", {"VEXO_HIST_DIR=" + history}, &server);
  EXPECT_TRUE(std::filesystem::exists(history + "/qopsnap"));
  EXPECT_TRUE(std::filesystem::exists(history + "/qopsnap.hdr"));
  EXPECT_FALSE(std::filesystem::exists(server + "/qopsnap"));
  EXPECT_FALSE(std::filesystem::exists(server + "/qopsnap.hdr"));
}

void WarehouseExport::ExportThroughQopserver(const std::string& name,
                                             const std::vector<std::string>& extra,
                                             std::string* directory) {
  std::string why, hubPort;
  std::unique_ptr<qtest::ChildProcess> hub(StartHub({"-broker", kHub}, &hubPort, &why));
  ASSERT_NE(nullptr, hub) << why;
  const std::string home = root_ + "/" + name + "/HTML";
  std::filesystem::create_directories(home);
  std::ofstream(home + "/qopxhubs.xml")
      << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ENTERPRISE>\n<HUB>\n<MALVO_Name>" << kHub
      << "</MALVO_Name>\n<Service_Name>wh</Service_Name>\n<Alias>wh</Alias>\n</HUB>\n"
         "</ENTERPRISE>\n";
  const int port = qtest::FreeLoopbackPort();
  std::vector<std::string> env = env_;
  for (const std::string& entry :
       {"QOP_DIRECTORY=" + home, std::string("QWB_CONFIG=/nonexistent/qwbcfg"),
        std::string("QFN_RAS1=ALL"), "QFN_TRACE_FILE=" + root_ + "/" + name + "/trace",
        "QTR_TRANSPORT=ip.udp unsupportedkeywords:y request:1 ping:1 work:1 shortcontact:2 "
        "contact:5 https:0 http:" +
            std::to_string(port)})
    env.push_back(entry);
  env.insert(env.end(), extra.begin(), extra.end());
  *directory = root_ + "/" + name;
  qtest::ChildProcess server({QOPSERVER, "-test"}, env, *directory);
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/wh/";
  auto post = [url](const std::string& body) {
    return qtest::RunProgram({"/usr/bin/curl", "-s", "-m", "60", "-H", "Content-Type: text/xml",
                              "--data-binary", "@-", url},
                             body, 70);
  };
  bool serving = false;
  for (int i = 0; i < 500 && !serving; ++i) {
    serving =
        qtest::RunProgram({"/usr/bin/curl", "-s", "-o", "/dev/null", url}, "", 10).has_value();
    if (!serving) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(serving) << "qopserver did not serve (curl): " << server.seen();
  auto answer = std::async(std::launch::async, post,
                           Export("<request><insert><C>three</C></insert></request>"));
  const std::vector<std::string> lines = Reports(1);
  const std::optional<std::string> body = answer.get();
  ASSERT_TRUE(body.has_value());
  EXPECT_NE(std::string::npos, body->find("<C>three</C>")) << *body;
  EXPECT_EQ(std::string::npos, body->find("Fault")) << *body;
  const std::vector<std::string> rows = Starting(lines, "ROW ");
  ASSERT_EQ(1u, rows.size()) << proxy_->seen();
  EXPECT_EQ("<C>three</C>", Unhex(rows[0].substr(4)).substr(32, 12));
  EXPECT_NE(std::string::npos, Starting(lines, "POST ").at(0).find(" fault=0x00000000"));
  // The caller's password is in no file the run wrote (the program's trace among them) and
  // nothing the program or the proxy printed.
  server.Signal(SIGTERM);
  EXPECT_EQ(0, server.Finish(60, SIGKILL));
  std::vector<std::string> holders;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root_)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    if (bytes.find(kPassword) != std::string::npos) holders.push_back(entry.path().string());
  }
  EXPECT_TRUE(holders.empty()) << testing::PrintToString(holders);
  EXPECT_GT(std::filesystem::file_size(root_ + "/" + name + "/trace"), 0u);
  EXPECT_EQ(std::string::npos, server.seen().find(kPassword));
  EXPECT_EQ(std::string::npos, proxy_->seen().find(kPassword));
}

}  // namespace
