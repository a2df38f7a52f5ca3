// JQ_Export to the warehouse, end to end in this process on an injected clock: the
// engine's snapshot handed to the history client, which finds the warehouse proxy double
// through the location brokers the double hosts and streams the record to it; the double
// posts the outcome back to where this process listens, and the call ends. A network of
// the test's own holds the brokers, both doubles and this process.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "own_brokers.h"
#include "posted_call.h"
#include "qsoap/export_request.h"
#include "qsoap/hub.h"
#include "qsoap/hub_list.h"
#include "qsoapstrings/date_time.h"
#include "qtest/child_process.h"
#include "qtest/test_directory.h"
#include "sqlite_rows.h"

namespace {

constexpr int kSeconds = 30;
constexpr char kUser[] = "SOAPUSER";
constexpr char kPassword[] = "pw-4711";
constexpr char kCredentials[] = "<userid>SOAPUSER</userid><password>pw-4711</password>";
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
    std::filesystem::create_directories(root + "/HTML");
    std::filesystem::create_directories(root + "/run");
    setenv("QOP_DIRECTORY", (root + "/HTML").c_str(), 1);
    if (soaptest::SqliteExec(root + "/hub.db", "CREATE TABLE T(NAME TEXT);") != SQLITE_OK) {
      why_ = "the hub's table was not made";
      return;
    }
    // A hub that checks user ids (0x11000110): the export runs after the caller's logon.
    hubDouble_ = new qtest::ChildProcess(
        {QLB_DATASERVER_DOUBLE, "-db", root + "/hub.db", "-version", "360", "-reserved1",
         "285212944", "-dialect", QUENDAL_SOURCE "/tests/fixtures/hub_dialect.txt"},
        env);
    const std::string ready = hubDouble_->WaitFor("READY port=", kSeconds);
    if (ready.empty()) {
      why_ = "the data-server double did not start: " + hubDouble_->seen();
      return;
    }
    hubDouble_->Send(std::string("user ") + kUser + " " + kPassword);
    if (hubDouble_->WaitFor("OK user", kSeconds).rfind("OK user", 0) != 0) {
      why_ = "the data-server double took no user";
      return;
    }
    proxy_ = new qtest::ChildProcess({QYS_PROXY_DOUBLE, "-broker"}, env);
    if (proxy_->WaitFor("READY", kSeconds).find(" broker=") == std::string::npos) {
      why_ = "the proxy double did not host the brokers: " + proxy_->seen();
      return;
    }
    hubs_ = new WSQL_HubList;
    auto hub = std::make_unique<WSQL_Hub>("HUB", "soap", "HUB", nullptr);
    hub->setServerPath(("ip:127.0.0.1[" + ready.substr(ready.find('=') + 1) + "]").c_str(),
                       "HUB_NODE");
    hub_ = hub.get();
    hubs_->append(std::move(hub));
    WSQL_setHubList(hubs_);
    // The snapshot and its metafile are the current directory's.
    std::filesystem::current_path(root + "/run");
    run_ = root + "/run";
    why_ = WSQL_ExportRequest::initOnce() == 0 ? "" : "the snapshot's metafile was not written";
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
  // The double's report lines up to its count-th DESTROY (the end of an export).
  static std::vector<std::string> Reports(int count) {
    std::vector<std::string> lines;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kSeconds);
    while (count > 0 && std::chrono::steady_clock::now() < deadline) {
      std::string line = proxy_->ReadLine(kSeconds);
      if (line.empty()) break;
      if (line.rfind("DESTROY", 0) == 0) --count;
      lines.push_back(line);
    }
    return lines;
  }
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
  static std::string run_;
  static std::string why_;
};
qtest::ChildProcess* WarehouseExport::hubDouble_ = nullptr;
qtest::ChildProcess* WarehouseExport::proxy_ = nullptr;
WSQL_HubList* WarehouseExport::hubs_ = nullptr;
WSQL_Hub* WarehouseExport::hub_ = nullptr;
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

}  // namespace
