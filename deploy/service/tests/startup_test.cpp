// Start-up of the deploy service without an installation home, and without a depot the
// service may use. Each case runs in its own process (see CMakeLists.txt): the service
// starts once per process.
#include <dirent.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "agent_test.h"
#include "deploy_interface.h"
#include "qpl/deploy_service.h"
#include "service_internal.h"

namespace agenttest {
namespace {

namespace fs = std::filesystem;

int Threads() {
  int n = 0;
  if (DIR* dir = opendir("/proc/self/task")) {
    while (dirent* entry = readdir(dir))
      if (entry->d_name[0] != '.') ++n;
    closedir(dir);
  }
  return n;
}

// The thread count once it holds still for 200 ms (the RPC runtime's helpers come and go).
int SettledThreads() {
  int last = Threads(), same = 0;
  for (int i = 0; i < 40 && same < 4; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const int now = Threads();
    same = now == last ? same + 1 : 0;
    last = now;
  }
  return last;
}

std::string TraceLog() {
  std::string path = getenv("QFN_RAS1") != nullptr ? getenv("QFN_RAS1") : "";
  path = path.substr(path.find("^> ") + 3);
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

class DeployStartup : public AgentFixture {};

TEST_F(DeployStartup, WithoutAnInstallationHomeNothingStarts) {
  unsetenv("QUENDAL_HOME");
  const std::string disabled = "No value for QUENDAL_HOME - MANAGEMENT FUNCTIONS DISABLED";
  const size_t earlier = Count(TraceLog(), disabled);  // the file serves every run of the test
  const int before = SettledThreads();
  Initialize_Mgmt_Functions();
  EXPECT_EQ(SettledThreads(), before) << "no executor";
  EXPECT_EQ(RemoteManager::GetManager()->FindTableManager("QPL", "QNHREQT"), nullptr);
  EXPECT_EQ(RemoteManager::GetManager()->FindTableManager("QPL", "QNHDYST"), nullptr);
  EXPECT_FALSE(qpl_service::TaskManagerStarted());
  EXPECT_EQ(Count(TraceLog(), disabled), earlier + 1) << "one trace";
}

// The depot the service would have to use, and whether it may.
TEST_F(DeployStartup, OnlyADepotOfItsOwnIsUsed) {
  const fs::path root = TestDir("deploy_depots");
  const fs::path home = root / "home";
  fs::create_directories(home / "MUDARN6");
  fs::create_directories(home / "INSTALLMOVANTA");
  setenv("QUENDAL_HOME", home.c_str(), 1);
  ASSERT_NE(Initialize_Quendal_Home(), nullptr);
  const struct {
    std::string depot;  // empty: unset
    bool usable;
  } cases[] = {{"", false},
               {home.string(), false},
               {home.string() + "/", false},
               {root.string(), false},
               {"/", false},
               {(home / "MUDARN6" / "depot").string(), false},
               {(home / "INSTALLMOVANTA").string(), false},
               {home.string() + "/MUDARN6/../INSTALLMOVANTA/x", false},
               {(root / "depot").string(), true}};
  for (const auto& c : cases) {
    if (c.depot.empty())
      unsetenv("MOVANTADEPLOY_AGENTDEPOT");
    else
      setenv("MOVANTADEPLOY_AGENTDEPOT", c.depot.c_str(), 1);
    std::string depot;
    EXPECT_EQ(qpl_service::ServiceDepot(Initialize_Quendal_Home(), depot), c.usable) << c.depot;
    if (c.usable) EXPECT_EQ(depot, c.depot + "/");
  }
}

TEST_F(DeployStartup, WithoutAUsableDepotEveryRequestIsUnsupported) {
  const fs::path home = TestDir("deploy_nodepot");
  setenv("QUENDAL_HOME", home.c_str(), 1);
  setenv("MOVANTADEPLOY_AGENTDEPOT", home.c_str(), 1);  // the installation itself: refused
  // The hosting agent's RPC runtime runs already; its threads are not the executor.
  qpl_service::RegisterAgentInterface();
  const int before = SettledThreads();
  Initialize_Mgmt_Functions();
  EXPECT_EQ(SettledThreads(), before) << "no executor";
  EXPECT_FALSE(qpl_service::TaskManagerStarted());
  TableManager* table = RemoteManager::GetManager()->FindTableManager("QPL", "QNHREQT");
  ASSERT_NE(table, nullptr);
  ASSERT_NE(RemoteManager::GetManager()->FindTableManager("QPL", "QNHDYST"), nullptr);
  EXPECT_NE(TraceLog().find("QPL1010E No Agent Depot directory set"), std::string::npos);
  uint32_t id = 7;
  for (const char* command : {"START", "COMPLETE_INSTALL", "GETCONFIG"}) {
    ContextInfo context{++id, 0};
    std::vector<unsigned char> bytes(2 * NOVEM_PRED_ENTRY, 0);
    const Threshold values[] = {{IntfEQ, "COMMAND", command}, {IntfEQ, "TRANSID", "T"}};
    for (int i = 0; i < 2; ++i) {
      unsigned char* e = bytes.data() + i * NOVEM_PRED_ENTRY;
      e[0] = IntfEQ;
      strncpy(reinterpret_cast<char*>(e + 2), values[i].column, 12);
      strncpy(reinterpret_cast<char*>(e + 14), values[i].value, 64);
    }
    ASSERT_EQ(
        table->AddRequest(Detail(IntfDemand, 0, "", "", new Novem_PredicateArray(2, bytes.data())),
                          &context),
        0);
    ASSERT_TRUE(server.WaitFor([&](const auto& samples) {
      for (const auto& s : samples)
        if (s.proxyRequestId == id) return true;
      return false;
    }));
    for (const auto& s : server.Samples()) {
      if (s.proxyRequestId != id) continue;
      ASSERT_EQ(s.rows.size(), 1u);
      int32_t retval = 0;
      memcpy(&retval, s.rows[0].data() + 3844, 4);
      EXPECT_EQ(retval, 1006) << command;
      EXPECT_EQ(Field(s.rows[0].data(), 3876, 256), command);
    }
  }
}

}  // namespace
}  // namespace agenttest
