// JQ_Export to the warehouse, end to end in this process: the engine's snapshot handed to
// the history client, which finds the warehouse proxy double through the location brokers
// the double hosts and streams the record to it; the double posts the outcome back to
// this process's listener. A network of the test's own holds the brokers, the doubles and
// this process (the brokers' ports are one per host).
#include <gtest/gtest.h>

#include <cstdlib>
#include <future>
#include <iostream>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "own_brokers.h"
#include "qsoap/export_request.h"
#include "qsoap/hub.h"
#include "qsoap/hub_list.h"
#include "qsoap/soap_request.h"
#include "qsoapstrings/date_time.h"
#include "qtest/child_process.h"
#include "qtest/test_directory.h"
#include "qtest/trace_capture.h"
#include "recording_request.h"
#include "sqlite_rows.h"

namespace {

constexpr int kSeconds = 30;
constexpr char kUser[] = "SOAPUSER";
constexpr char kPassword[] = "pw-4711";
constexpr char kCredentials[] = "<userid>SOAPUSER</userid><password>pw-4711</password>";

class WarehouseExport : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    uint16_t brokerPort = 0;
    std::vector<std::string> env = soaptest::EnterOwnNetwork(&brokerPort, &why_);
    if (env.empty()) return;
    const std::string root = qtest::FreshDirectory("soap-warehouse-peer");
    setenv("QOP_DIRECTORY", (root + "/HTML").c_str(), 1);
    std::filesystem::create_directories(root + "/HTML");
    if (soaptest::SqliteExec(root + "/hub.db", "CREATE TABLE T(NAME TEXT);") != SQLITE_OK) {
      why_ = "the hub's table was not made";
      return;
    }
    // A hub that checks user ids (0x11000110).
    hubDouble_ = new qtest::ChildProcess({QLB_DATASERVER_DOUBLE, "-db", root + "/hub.db",
                                          "-version", "360", "-reserved1", "285212944", "-dialect",
                                          QUENDAL_SOURCE "/tests/fixtures/hub_dialect.txt"},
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
    if (proxy_->WaitFor("READY", kSeconds).empty()) {
      why_ = "the proxy double did not start: " + proxy_->seen();
      return;
    }
    hubs_ = new WSQL_HubList;
    auto hub = std::make_unique<WSQL_Hub>("HUB", "soap", "HUB", nullptr);
    hub->setServerPath(("ip:127.0.0.1[" + ready.substr(ready.find('=') + 1) + "]").c_str(),
                       "HUB_NODE");
    hub_ = hub.get();
    hubs_->append(std::move(hub));
    WSQL_setHubList(hubs_);
    // The snapshot and its metafile live in the current directory.
    std::filesystem::create_directories(root + "/run");
    std::filesystem::current_path(root + "/run");
    if (WSQL_ExportRequest::initOnce() != 0) why_ = "the snapshot's metafile was not written";
  }
  static void TearDownTestSuite() {
    WSQL_setHubList(nullptr);
    if (proxy_ != nullptr) proxy_->Send("quit");
    delete proxy_;
    if (hubDouble_ != nullptr) hubDouble_->Send("quit");
    delete hubDouble_;
  }
  void SetUp() override { ASSERT_EQ("", why_) << "a peer this test needs"; }

  struct Call {
    soaptest::RecordingRequest http{"POST"};
    WSQL_RequestDef def;
    int status = -1;
    std::string fault() const { return http.faultString() ? http.faultString() : ""; }
  };
  static std::unique_ptr<Call> Run(const std::string& text) {
    auto call = std::make_unique<Call>();
    const char* body = text.c_str();
    uint32_t length = static_cast<uint32_t>(text.size());
    const char* action = nullptr;
    call->status = WSQL_StartSoapRequest(&call->http, hub_, &body, &length, &call->def, &action);
    return call;
  }

  static qtest::ChildProcess* hubDouble_;
  static qtest::ChildProcess* proxy_;
  static WSQL_HubList* hubs_;
  static WSQL_Hub* hub_;
  static std::string why_;
};
qtest::ChildProcess* WarehouseExport::hubDouble_ = nullptr;
qtest::ChildProcess* WarehouseExport::proxy_ = nullptr;
WSQL_HubList* WarehouseExport::hubs_ = nullptr;
WSQL_Hub* WarehouseExport::hub_ = nullptr;
std::string WarehouseExport::why_;

bool FixedDay(struct tm* now) {
  *now = {};
  now->tm_year = 126;
  now->tm_mon = 11;
  now->tm_mday = 29;
  now->tm_hour = 23;
  now->tm_min = 40;
  now->tm_sec = 5;
  return true;
}

TEST_F(WarehouseExport, TwoAtOnce) {
  WSQL_setLocalClock(&FixedDay);
  auto one = std::async(std::launch::async, [] {
    return Run(std::string("<JQ_Export>") + kCredentials +
               "<warehouse/><request><insert><A>one</A></insert></request></JQ_Export>");
  });
  auto two = std::async(std::launch::async, [] {
    return Run(std::string("<JQ_Export>") + kCredentials +
               "<warehouse/><request><insert><B>two</B></insert></request></JQ_Export>");
  });
  std::vector<std::string> lines;
  for (std::string line; !(line = proxy_->ReadLine(8)).empty();) lines.push_back(line);
  for (const std::string& line : lines) std::cout << line.substr(0, 300) << "\n";
  EXPECT_EQ("", one.get()->fault());
  EXPECT_EQ("", two.get()->fault());
  WSQL_setLocalClock(nullptr);
}

}  // namespace
