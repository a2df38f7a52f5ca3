// Broker lookups end to end: the location brokers run in a second process (the brokers' own
// peer program, role "broker") and two data-server doubles enter themselves there under
// the hub's and the enterprise types, each with an annotation of its own. The lookups find
// them by type, annotation and partial match; a path made to an address found answers.
// With the brokers stopped a lookup fails with the converted status and clears the bit,
// and the next lookup asks once.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "qlbcore/global_store.h"
#include "qlbcore/path.h"
#include "qlbcore/requester.h"
#include "qlbreq/lookup.h"
#include "qlbreq/requester.h"
#include "qrp/lb.h"
#include "qrp/status.h"
#include "qtest/child_process.h"
#include "qtest/free_port.h"
#include "qtest/test_directory.h"
#include "qtest/trace_capture.h"

namespace {

constexpr int kSeconds = 30;
constexpr int32_t kUnavailableConverted = 172;
const char* const kAnnotations[] = {"alpha.east", "beta.west"};

struct Found {
  int32_t status = -1;
  std::vector<std::string> pairs;  // "annotation address", sorted
};

Found Lookup(uint32_t options, const char* annotation) {
  char* addresses = nullptr;
  char* annotations = nullptr;
  int32_t count = 0;
  SQL1_LB_HANDLE handle{};
  Found found;
  found.status = SQL1_LbLookup(options, nullptr, annotation, nullptr, nullptr, nullptr,
                               &annotations, &addresses, &count, &handle);
  for (int32_t i = 0; found.status == 0 && i < count; ++i)
    found.pairs.push_back(std::string(annotations + i * SQL1_LB_SLOT_SIZE) + " " +
                          (addresses + i * SQL1_LB_SLOT_SIZE));
  std::sort(found.pairs.begin(), found.pairs.end());
  EXPECT_EQ(SQL1_DestroyLbLookup(handle.sequence, handle.list), 0);
  return found;
}

class BrokerLookups : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const uint16_t port = qtest::FreeLoopbackPort(SOCK_DGRAM);
    // The settings are read at the first RPC call of this process, which comes after this.
    const std::vector<std::string> env = {
        "QRP_LLBLIST=ip.udp:127.0.0.1[" + std::to_string(port) + "]",
        "QRP_GLBSITES=/nonexistent/glb_site.txt"};
    for (const std::string& entry : env) putenv(strdup(entry.c_str()));
    brokers_ = new qtest::ChildProcess({QLB_BROKER_PEER, "broker"}, env);
    if (brokers_->WaitFor("READY", kSeconds) != "READY " + std::to_string(port)) {
      why_ = "the brokers did not start: " + brokers_->seen();
      return;
    }
    const std::string db = qtest::FreshDirectory("lookup-peer") + "/rows.db";
    sqlite3* handle = nullptr;
    if (sqlite3_open(db.c_str(), &handle) != SQLITE_OK) {
      why_ = "cannot make the SQLite file " + db;
      return;
    }
    sqlite3_exec(handle, "CREATE TABLE rowsets(id INTEGER, statement TEXT);", nullptr, nullptr,
                 nullptr);
    sqlite3_close(handle);
    for (int i = 0; i < 2; ++i) {
      doubles_[i] = new qtest::ChildProcess(
          {QLB_DATASERVER_DOUBLE, "-db", db, "-broker", kAnnotations[i]}, env);
      if (doubles_[i]->WaitFor("BROKER", kSeconds) != "BROKER status=0") {
        why_ = "a double was not entered in the brokers: " + doubles_[i]->seen();
        return;
      }
      const std::string ready = doubles_[i]->WaitFor("READY port=", kSeconds);
      if (ready.empty()) {
        why_ = "a double did not start";
        return;
      }
      ports_[i] = ready.substr(std::strlen("READY port="));
    }
    ready_ = true;
  }
  static void TearDownTestSuite() {
    for (auto*& peer : doubles_) {
      if (peer != nullptr) peer->Send("quit");
      delete peer;
      peer = nullptr;
    }
    delete brokers_;
    brokers_ = nullptr;
  }
  void SetUp() override { ASSERT_TRUE(ready_) << why_; }
  static std::string Address(int i) { return "ip:#127.0.0.1[" + ports_[i] + "]"; }
  static std::string Pair(int i) { return std::string(kAnnotations[i]) + " " + Address(i); }

  static qtest::ChildProcess* brokers_;
  static qtest::ChildProcess* doubles_[2];
  static std::string ports_[2];
  static bool ready_;
  static std::string why_;
};
qtest::ChildProcess* BrokerLookups::brokers_ = nullptr;
qtest::ChildProcess* BrokerLookups::doubles_[2] = {};
std::string BrokerLookups::ports_[2];
bool BrokerLookups::ready_ = false;
std::string BrokerLookups::why_ = "the peers were not started";

TEST_F(BrokerLookups, FoundByTypeAnnotationAndPartialMatch) {
  const std::vector<std::string> both = {Pair(0), Pair(1)};
  struct Case {
    uint32_t options;
    const char* annotation;
    int32_t status;
    std::vector<std::string> pairs;
  } cases[] = {
      {SQL1_LB_HUB, nullptr, 0, both},
      {SQL1_LB_EIB, nullptr, 0, both},
      {SQL1_LB_HUB, "alpha.east", 0, {Pair(0)}},
      {SQL1_LB_EIB, "beta.west", 0, {Pair(1)}},
      {SQL1_LB_HUB | SQL1_LB_PARTIAL, "beta", 0, {Pair(1)}},
      {SQL1_LB_EIB | SQL1_LB_PARTIAL, "east", 0, {Pair(0)}},
      {SQL1_LB_HUB, "beta", 5, {}},
      {SQL1_LB_HUB | SQL1_LB_PARTIAL, "eta", 5, {}},
  };
  for (const Case& c : cases) {
    const Found found = Lookup(c.options, c.annotation);
    EXPECT_EQ(found.status, c.status) << c.options << " " << (c.annotation ? c.annotation : "");
    EXPECT_EQ(found.pairs, c.pairs) << c.options << " " << (c.annotation ? c.annotation : "");
  }
  EXPECT_TRUE(qlbcore::BrokerReachable(qlbcore::GlobalStore()));

  char buffers[3][SQL1_LB_SLOT_SIZE] = {};
  char* names[3] = {buffers[0], buffers[1], buffers[2]};
  int32_t count = 3;
  ASSERT_EQ(SQL1_LbLookupHub(&count, names), 0);
  ASSERT_EQ(count, 2);
  std::vector<std::string> hub = {buffers[0], buffers[1]};
  std::sort(hub.begin(), hub.end());
  std::vector<std::string> expected = {Address(0), Address(1)};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(hub, expected);
}

TEST_F(BrokerLookups, APathToAnAddressFoundAnswers) {
  const Found found = Lookup(SQL1_LB_HUB, "beta.west");
  ASSERT_EQ(found.status, 0);
  ASSERT_EQ(found.pairs.size(), 1u);
  const std::string address = found.pairs[0].substr(found.pairs[0].find(' ') + 1);
  SQL1_Credentials logon{};
  std::memcpy(logon.userId, "X", 1);
  std::memcpy(logon.password, "secret", 6);
  const std::string text =
      "RPX:{SOCKET=" + address + "} JQ/DS:{SERVER=SRVR01 USERID=X PASSWORD=secret}";
  SQL1_HANDLE path{};
  ASSERT_EQ(sql1cpth(text.c_str(), &logon, &path), 0);
  auto* object = reinterpret_cast<SQL1_Path*>(path.object);
  EXPECT_EQ(sql1ping(SQL1_HandleWord(path), object), 0);
  doubles_[1]->Send("normal");
  bool called = false;
  for (std::string line; (line = doubles_[1]->ReadLine(10)) != "OK normal" && !line.empty();)
    called = called || line.rfind("CALL op=", 0) == 0;
  EXPECT_TRUE(called) << "the double found saw no call";
  EXPECT_EQ(DestroyPath(SQL1_HandleWord(path), object), 0);
}

// Last: the brokers go away.
TEST_F(BrokerLookups, StoppedBrokersFailWithTheConvertedStatusAndOneAttemptAfter) {
  ASSERT_EQ(Lookup(SQL1_LB_HUB, nullptr).status, 0);
  ASSERT_TRUE(qlbcore::BrokerReachable(qlbcore::GlobalStore()));
  brokers_->Finish(5, SIGKILL);
  lb__use_short_timeouts(1);
  {
    qtest::TraceCapture trace("DETAIL");
    EXPECT_EQ(Lookup(SQL1_LB_HUB, nullptr).status, kUnavailableConverted);
    EXPECT_TRUE(trace.Has("Calling lb__lookup_range : attempt <2>"));
    EXPECT_FALSE(qlbcore::BrokerReachable(qlbcore::GlobalStore()));
  }
  {
    qtest::TraceCapture trace("DETAIL");
    EXPECT_EQ(Lookup(SQL1_LB_EIB | SQL1_LB_PARTIAL, "alpha").status, kUnavailableConverted);
    EXPECT_TRUE(trace.Has("Calling lb__lookup_range : attempt <1>"));
    EXPECT_FALSE(trace.Has("Calling lb__lookup_range : attempt <2>"));
    char buffer[SQL1_LB_SLOT_SIZE] = {};
    char* names[1] = {buffer};
    int32_t count = 1;
    EXPECT_EQ(SQL1_LbLookupHub(&count, names), static_cast<int32_t>(QRP1_STC_SERVER_UNAVAILABLE));
    EXPECT_FALSE(trace.Has("Calling lb__lookup_type for HUB retry 1"));
  }
}

}  // namespace
