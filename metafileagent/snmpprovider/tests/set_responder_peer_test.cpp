// SET requests against the scripted agent of tests/peers/snmp_agent/: its error statuses
// as the action's result texts, a column's first instance found by a GETNEXT, and the
// SET's bytes on the loopback as tshark dissects them.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "mib_model.h"
#include "qtest/child_process.h"
#include "qtest/test_directory.h"
#include "snmp_fixture.h"
#include "test_anchor.h"
#include "xdpudp/action_entry.h"
#include "xdpudp/action_worker.h"
#include "xdpudp/anchor.h"
#include "xdpudp/model.h"
#include "xdpudp/runtime_services.h"
#include "xdpudp/runtime_table.h"
#include "xdpudp/snmp_agents.h"
#include "xdpudp/snmp_set.h"
#include "xdpudp/storage.h"

namespace {

using xdpudp::testing::TestAnchor;

class RuntimeEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    QAVP_RuntimeServices table = xdpudp::RuntimeTable();
    QAVP_RegisterRuntimeServices(&table);
  }
};
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new RuntimeEnvironment);

// The agent double answering every request, with the error status given; the mode names
// what it sends before its answer (see the double's description).
class Responder {
 public:
  explicit Responder(int errorStatus, const std::string& mode = "answer")
      : child_({"/usr/bin/python3",
                snmp_test::SourceDir() + "/tests/peers/snmp_agent/snmp_agent.py", "--mode", mode,
                "--error-status", std::to_string(errorStatus)}) {
    const std::string ready = child_.WaitFor("ready ", 60);
    if (ready.rfind("ready ", 0) == 0) port_ = std::stoi(ready.substr(6));
  }
  int port() const { return port_; }
  // The request ids of the requests seen, waiting up to the seconds for n of them.
  std::vector<long> RequestIds(size_t n, int seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (ids_.size() < n && std::chrono::steady_clock::now() < end) {
      std::istringstream words(child_.ReadLine(1));
      std::string word;
      int version = -1;
      long id = 0;
      if (words >> word >> version >> id && word == "request") ids_.push_back(id);
    }
    return ids_;
  }

 private:
  qtest::ChildProcess child_;
  int port_ = 0;
  std::vector<long> ids_;
};

struct SetRun {
  int status;
  std::string result;
};

SetRun Set(const AttributeEntry* attribute, const std::string& parameter, const char* oid) {
  uint8_t* encoded = nullptr;
  int32_t length = 0;
  if (oid != nullptr) QAV0_FormatOIDfromString(oid, &encoded, &length);
  ActionEntry entry{};
  std::string text = parameter;
  entry.ActionParm = text.data();
  QAVP_DoSNMPsetRequest(&entry, attribute, encoded, length);
  SetRun run{entry.ActionStatus, entry.ActionResult != nullptr ? entry.ActionResult : ""};
  QAV0_FreeStorage(&entry.ActionResult);
  QAV0_FreeStorage(&encoded);
  return run;
}

AttributeEntry* TextAttribute() {
  auto* attribute = static_cast<AttributeEntry*>(calloc(1, sizeof(AttributeEntry)));
  attribute->AttrType = 'D';
  return attribute;
}

std::string Agent(int port) { return "NETADDR=127.0.0.1[" + std::to_string(port) + "]"; }

TEST(SetResponder, ErrorStatusesGiveTheirResultTexts) {
  struct Case {
    int errorStatus;
    int status;
    const char* result;
  };
  const Case cases[] = {
      {0, 0, "SET OK"},
      {1, 2, "SET value too big"},
      {2, 2, "SET no such attribute"},
      {3, 2, "SET value invalid or out-of-range"},
      {4, 2, "SET attribute read only"},
      {5, 2, "SET attribute Read-Only or agent specific error"},
  };
  AttributeEntry* attribute = TextAttribute();
  for (const Case& c : cases) {
    Responder responder(c.errorStatus);
    ASSERT_NE(responder.port(), 0) << "the agent double did not start (python3 with pysnmp)";
    const SetRun run = Set(attribute, "ATTR=sysContact " + Agent(responder.port()) + " VALUE=ops",
                           "1.3.6.1.2.1.1.4.0");
    EXPECT_EQ(run.status, c.status) << c.errorStatus;
    EXPECT_EQ(run.result, c.result) << c.errorStatus;
    EXPECT_EQ(responder.RequestIds(1, 5).size(), 1u) << "one SET, no retry";
  }
  free(attribute);
}

// A column's SET without " OID=" asks the worker's first agent for the column's first
// instance (request id 1), then sets it.
TEST(SetResponder, ColumnWithoutInstanceTakesTheFirstByAGetNext) {
  TestAnchor anchor(QAVP_DP_SNMP);
  snmp_test::Mib2 mib(anchor.get());
  Responder responder(0);
  ASSERT_NE(responder.port(), 0) << "the agent double did not start (python3 with pysnmp)";
  SNMPWorkerTaskExtension extension;
  ActionWorkerTaskEntry worker{};
  worker.pWorkerTaskExtension = &extension;
  SNMPMonitorNodeEntry agent{};
  std::string name = "127.0.0.1";
  std::string community = "public";
  agent.NodeName = name.data();
  agent.Community = community.data();
  auto* address = reinterpret_cast<sockaddr_in*>(&agent.SocketAddress);
  address->sin_family = AF_INET;
  address->sin_port = htons(static_cast<uint16_t>(responder.port()));
  address->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  agent.Port = static_cast<uint16_t>(responder.port());
  extension.pSMNE = &agent;

  ActionEntry entry{};
  std::string parameter =
      "ATTR=ifDescr VALUE=uplink " + Agent(responder.port()) + " APPLNAME=MIB-2";
  entry.ActionParm = parameter.data();
  QAVP_SNMPsetAction(anchor.get(), &entry, &worker);
  EXPECT_EQ(entry.ActionStatus, 0);
  EXPECT_STREQ(entry.ActionResult, "SET OK");
  const std::vector<long> ids = responder.RequestIds(2, 5);
  ASSERT_EQ(ids.size(), 2u);
  EXPECT_EQ(ids[0], 1) << "the GETNEXT";
  extension.pSMNE = nullptr;
  entry.ActionParm = nullptr;
  QAV0_FreeStorage(&entry.ActionResult);
}

// A silent agent costs one bounded wait; answers from another port or address and
// datagrams that do not decode are passed over for the agent's own. The first answer under
// another request id (the first of a flood) is read as the agent's refusal.
TEST(SetResponder, HostileAgentsEndInTime) {
  AttributeEntry* attribute = TextAttribute();
  struct Case {
    const char* mode;
    const char* result;
  };
  const Case cases[] = {{"silent", "SET agent no response or comm error"},
                        {"flood", "SET no such attribute"},
                        {"other-port", "SET OK"},
                        {"other-address", "SET OK"},
                        {"garbage", "SET OK"}};
  for (const Case& c : cases) {
    Responder responder(0, c.mode);
    ASSERT_NE(responder.port(), 0) << "the agent double did not start (python3 with pysnmp)";
    const auto start = std::chrono::steady_clock::now();
    const SetRun run = Set(attribute, "ATTR=sysContact " + Agent(responder.port()) + " VALUE=x",
                           "1.3.6.1.2.1.1.4.0");
    EXPECT_EQ(run.result, c.result) << c.mode;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4))
        << c.mode << ": at most twice the one-second wait";
  }
  free(attribute);

  // A column's first instance from a silent agent: none, after one bounded wait.
  TestAnchor anchor(QAVP_DP_SNMP);
  snmp_test::Mib2 mib(anchor.get());
  Responder silent(0, "silent");
  ASSERT_NE(silent.port(), 0);
  SNMPMonitorNodeEntry agent{};
  std::string community = "public";
  agent.Community = community.data();
  auto* address = reinterpret_cast<sockaddr_in*>(&agent.SocketAddress);
  address->sin_family = AF_INET;
  address->sin_port = htons(static_cast<uint16_t>(silent.port()));
  address->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  AttributeEntry* column = mib.ifTable->pSE->pATR->pNext->pNext->pNext;  // ifDescr
  ASSERT_STREQ(column->AttrName, "ifDescr");
  uint8_t* oid = nullptr;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(QAVP_GetTableOIDptr(column, &agent, &oid), 0);
  EXPECT_EQ(oid, nullptr);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
}

// The SET of "down" on a numeric attribute with UP(1) DOWN(2), captured on the loopback:
// version 1, the community, the request id the agent saw, a SetRequest with INTEGER 2.
TEST(SetResponder, EnumeratedSetOnTheWireAsTsharkSeesIt) {
  if (access("/usr/bin/tshark", X_OK) != 0 || access("/usr/bin/dumpcap", X_OK) != 0 ||
      geteuid() != 0)
    GTEST_FAIL() << "needs tshark and dumpcap (Debian package tshark) and the right to capture";
  Responder responder(0);
  ASSERT_NE(responder.port(), 0) << "the agent double did not start (python3 with pysnmp)";
  const std::string dir = qtest::FreshDirectory("set_capture");
  const std::string file = dir + "/set.pcap";
  qtest::ChildProcess capture({"/usr/bin/dumpcap", "-q", "-i", "lo", "-f",
                               "udp dst port " + std::to_string(responder.port()), "-c", "1", "-a",
                               "duration:20", "-w", file});
  bool capturing = false;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!capturing && std::chrono::steady_clock::now() < until) {
    struct stat info {};
    capturing = stat(file.c_str(), &info) == 0 && info.st_size > 0;
    if (!capturing) usleep(100000);
  }
  ASSERT_TRUE(capturing) << "dumpcap did not start";

  auto* attribute = static_cast<AttributeEntry*>(calloc(1, sizeof(AttributeEntry)));
  attribute->AttrType = 'G';
  std::string enumeration = "UP(1) DOWN(2) TESTING(3)";
  attribute->AttrEnum = enumeration.data();
  const SetRun run = Set(
      attribute, "ATTR=ifAdminStatus " + Agent(responder.port()) + " COMMUNITY=capComm VALUE=down",
      "1.3.6.1.2.1.2.2.1.7.3");
  EXPECT_EQ(run.result, "SET OK");
  const std::vector<long> ids = responder.RequestIds(1, 5);
  ASSERT_EQ(ids.size(), 1u);
  ASSERT_EQ(capture.Finish(20), 0);
  const std::optional<std::string> fields =
      qtest::RunProgram({"/usr/bin/env", "XDG_CONFIG_HOME=" + dir + "/config",
                         "HOME=" + dir,  "/usr/bin/tshark",
                         "-r",           file,
                         "-d",           "udp.port==" + std::to_string(responder.port()) + ",snmp",
                         "-T",           "fields",
                         "-E",           "separator=|",
                         "-e",           "snmp.version",
                         "-e",           "snmp.community",
                         "-e",           "snmp.request_id",
                         "-e",           "snmp.data",
                         "-e",           "snmp.name",
                         "-e",           "snmp.value.int",
                         "-e",           "_ws.malformed"},
                        "");
  ASSERT_TRUE(fields.has_value());
  EXPECT_EQ(*fields, "0|capComm|" + std::to_string(ids[0]) + "|3|1.3.6.1.2.1.2.2.1.7.3|2|\n")
      << "version, community, request id, SetRequest, name, INTEGER value, nothing malformed";
  free(attribute);
}

}  // namespace
