// The subnode request list: how sent batches change the online, offline and delete state,
// the global node list, and sending the whole state again.
#include "qgn/subnode_request_list.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "qgn/agent_services.h"
#include "qgn/remote_manager.h"
#include "qgn/status.h"
#include "qgn/subnode_request.h"

namespace {

// Records the subnode operations instead of calling a server.
class RecordingServer : public RemoteManager {
 public:
  struct Sent {
    std::string list, kind, affinity;
    bool operator==(const Sent&) const = default;
  };
  int RegisterSubnodes(short length, const char* list, const char* affinity, const char*,
                       const char*, const char* kind) override {
    sent.push_back({std::string(list, static_cast<size_t>(length)), kind, affinity});
    return status;
  }
  std::vector<Sent> sent;
  int status = 0;
};

void PrintTo(const RecordingServer::Sent& s, std::ostream* out) {
  *out << "{" << s.list << " " << s.kind << " " << s.affinity << "}";
}

// The two parameter sets batches come with.
const char* const kAffinity[] = {"", "AFFINITY_ONE", "AFFINITY_TWO"};

struct Step {
  char kind;         // Y, N, D, or another letter
  int parameters;    // 1 or 2 for Y
  const char* names;
};

// A batch as Novem_Subnode_SendRequest hands it over.
void Send(const Step& step) {
  SubnodeRequest batch;
  if (step.kind == 'Y') {
    for (const char* p = step.names; *p != '\0';) {
      size_t n = strcspn(p, ",");
      std::string name(p, n);
      ASSERT_EQ(0, batch.RegisterSubnode(name.c_str(), "ORIGIN", kAffinity[step.parameters], "QA",
                                         "06.30"));
      p += n + (p[n] == ',' ? 1 : 0);
    }
  } else {
    const char kind[2] = {step.kind, '\0'};
    batch.Kind(kind);
    for (const char* p = step.names; *p != '\0';) {
      size_t n = strcspn(p, ",");
      batch.AppendEntry(std::string(p, n).c_str());
      p += n + (p[n] == ',' ? 1 : 0);
    }
  }
  RemoteManager::_onlineRequests->Update(batch);
}

class SubnodeList : public ::testing::Test {
 protected:
  void SetUp() override {
    RemoteManager::Install(server);
    RemoteManager::_onlineRequests = new SubnodeRequestList();
    RemoteManager::_offlineRequest = new SubnodeRequest();
    RemoteManager::_deleteRequest = new SubnodeRequest();
  }
  void TearDown() override {
    delete RemoteManager::_onlineRequests;
    delete RemoteManager::_offlineRequest;
    delete RemoteManager::_deleteRequest;
    delete RemoteManager::_globalNodelist;
    RemoteManager::_onlineRequests = nullptr;
    RemoteManager::_offlineRequest = RemoteManager::_deleteRequest = nullptr;
    RemoteManager::_globalNodelist = nullptr;
  }
  // The name lists of the online entries, in order.
  static std::vector<std::string> Online() {
    std::vector<std::string> lists;
    RecordingServer probe;
    // Sending the state shows the online entries as they are.
    RemoteManager::_onlineRequests->ResendStatus(&probe);
    for (const auto& s : probe.sent)
      if (s.kind == "Y") lists.push_back(s.list);
    return lists;
  }

  RecordingServer* server = new RecordingServer();
};

struct Case {
  const char* name;
  bool globalFirst;  // the global list is built before the steps
  std::vector<Step> steps;
  std::vector<std::string> online;
  const char* offline;
  const char* deleted;
  const char* global;
};

const Case kCases[] = {
    {"OfflineNameLeavesGlobalButStaysInItsEntry", true,
     {{'Y', 1, "A,B"}, {'N', 0, "A"}}, {"A,B,"}, "A,", "", "B,"},
    {"RegistrationAfterDeletion", true,
     {{'D', 0, "A"}, {'Y', 1, "A"}}, {"A,"}, "", "", "A,"},
    {"RegistrationAfterOffline", false,
     {{'Y', 1, "A"}, {'N', 0, "A"}, {'Y', 1, "A"}}, {"A,"}, "", "", "A,"},
    {"DeletionReachesEveryEntry", true,
     {{'Y', 1, "A,B"}, {'Y', 2, "C,A"}, {'N', 0, "A"}, {'D', 0, "A"}}, {"B,", "C,"}, "", "A,",
     "B,C,"},
    {"SameParametersShareAnEntry", false,
     {{'Y', 1, "A"}, {'Y', 2, "B"}, {'Y', 1, "C,A"}}, {"A,C,", "B,"}, "", "", "A,C,B,"},
    {"OfflineForADeletedNameChangesNothing", true,
     {{'Y', 1, "A"}, {'D', 0, "A"}, {'N', 0, "A"}}, {}, "", "A,", ""},
    {"OfflineTwiceIsRecordedOnce", true,
     {{'Y', 1, "A"}, {'N', 0, "A"}, {'N', 0, "A"}}, {"A,"}, "A,", "", ""},
    {"GlobalListBuiltLaterLeavesOfflineNamesOut", false,
     {{'Y', 1, "A,B"}, {'N', 0, "A"}}, {"A,B,"}, "A,", "", "B,"},
    {"UnknownKindChangesNothing", false, {{'Y', 1, "A"}, {'X', 0, "A"}}, {"A,"}, "", "", "A,"},
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class SubnodeListCases : public SubnodeList, public ::testing::WithParamInterface<Case> {};

TEST_P(SubnodeListCases, StateAfterBatches) {
  const Case& c = GetParam();
  if (c.globalFirst) {
    EXPECT_STREQ("", RemoteManager::_onlineRequests->GetGlobalNodelist());
  }
  for (const Step& step : c.steps) Send(step);
  EXPECT_EQ(c.online, Online());
  EXPECT_STREQ(c.offline, RemoteManager::_offlineRequest->List());
  EXPECT_STREQ(c.deleted, RemoteManager::_deleteRequest->List());
  EXPECT_STREQ(c.global, RemoteManager::_onlineRequests->GetGlobalNodelist());
  EXPECT_STREQ(c.global, RemoteManager::GetGlobalNodelist());
}

INSTANTIATE_TEST_SUITE_P(Batches, SubnodeListCases, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           return std::string(info.param.name);
                         });

TEST_F(SubnodeList, OnlineLookupAndDeregistrationCheck) {
  // Before any registration every subnode may be deregistered.
  EXPECT_EQ(2, RemoteManager::_onlineRequests->FindOnLineRequest("A"));
  EXPECT_TRUE(Novem_AgentServices()->SubnodeKnown("A"));
  Send({'Y', 1, "A,B"});
  Send({'N', 0, "A"});
  EXPECT_EQ(0, RemoteManager::_onlineRequests->FindOnLineRequest("A"));
  EXPECT_EQ(0, RemoteManager::_onlineRequests->FindOnLineRequest("B"));
  EXPECT_EQ(2, RemoteManager::_onlineRequests->FindOnLineRequest("C"));
  EXPECT_EQ(2, RemoteManager::_onlineRequests->FindOnLineRequest("AB"));  // whole names only
  EXPECT_EQ(2, RemoteManager::_onlineRequests->FindOnLineRequest(""));
  EXPECT_TRUE(Novem_AgentServices()->SubnodeKnown("B"));
  EXPECT_FALSE(Novem_AgentServices()->SubnodeKnown("C"));
  SubnodeRequest pending;
  EXPECT_EQ(7, pending.DeregisterSubnode("C"));
  EXPECT_EQ(0, pending.DeregisterSubnode("B"));
}

TEST_F(SubnodeList, ResendSendsOnlineThenOfflineThenDeleted) {
  Send({'Y', 1, "A,B"});
  Send({'Y', 2, "C,D"});
  Send({'N', 0, "A"});
  Send({'D', 0, "C"});
  EXPECT_EQ(0, RemoteManager::_onlineRequests->ResendStatus(server));
  const std::vector<RecordingServer::Sent> expected = {
      {"A,B,", "Y", "AFFINITY_ONE"}, {"D,", "Y", "AFFINITY_TWO"}, {"A,", "N", ""}, {"C,", "D", ""}};
  EXPECT_EQ(expected, server->sent);
  // The state stays as it was, and a failing server gets it again next time.
  server->sent.clear();
  server->status = VEXO_ST_NOT_CONNECTED;
  EXPECT_EQ(VEXO_ST_NOT_CONNECTED, RemoteManager::_onlineRequests->ResendStatus(server));
  EXPECT_EQ(expected, server->sent);
}

TEST_F(SubnodeList, ResendOfNothingSendsNothing) {
  EXPECT_EQ(0, RemoteManager::_onlineRequests->ResendStatus(server));
  EXPECT_TRUE(server->sent.empty());
}

TEST_F(SubnodeList, GlobalListTextStaysReadableWhileTheListGrows) {
  Send({'Y', 1, "FIRST"});
  const char* seen = RemoteManager::GetGlobalNodelist();
  // Enough names to make the global list's buffer grow several times.
  std::string names;
  for (int i = 0; i < 200; ++i) names += (i > 0 ? "," : "") + std::string("SUBNODE_") + std::to_string(i);
  Send({'Y', 1, names.c_str()});
  EXPECT_STREQ("FIRST,", seen);
  std::string now = RemoteManager::GetGlobalNodelist();
  EXPECT_EQ("FIRST," + names + ",", now);
}

TEST(SubnodeListAbsent, GlobalListIsEmptyWithoutSubnodeObjects) {
  EXPECT_STREQ("", RemoteManager::GetGlobalNodelist());
  EXPECT_TRUE(Novem_AgentServices()->SubnodeKnown("ANY"));
}

}  // namespace
