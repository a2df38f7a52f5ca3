// Automation groups: rows sorted per subnode and atomize value, the only-first-row and
// on-state-change options per group, the post command of a group without rows, and the
// row index that grows with the sample.
#include "qgn/auto_group.h"

#include "agent_test.h"
#include "qgn/remote_manager.h"

namespace agenttest {
namespace {

std::vector<std::string> g_commands;  // the callback runs on the dispatching thread
long RecordCommand(VexoAutomationCapsule* capsule) {
  g_commands.emplace_back(capsule->Command());
  capsule->Request()->FinishedAutomationCommand(capsule);
  return 0;
}

class AutoGroups : public AgentFixture {
 protected:
  void SetUp() override {
    AgentFixture::SetUp();
    static FakeManager* registered = nullptr;
    if (registered == nullptr) {
      registered = new FakeManager("APP", "GRP", new FakeSource());
      ASSERT_EQ(TableManager::RegisterWithManager(registered), 0);
      Novem_RegisterCommandCallback("grp", &RecordCommand);
    }
    table = registered;
    g_commands.clear();
  }
  // An event request: never sampled by its table; the test hands it its rows.
  vexo* Make(const std::string& instructions) {
    StartDetail d = Detail(IntfEvent, 60000, "GROUPS", instructions.c_str());
    ContextInfo context{0, 0};
    EXPECT_EQ(table->AddRequest(std::move(d), &context), 0) << instructions;
    return vexo::UseHandle(context.agentRequestId);
  }
  // One sample of rows {origin, name}; the commands it ran.
  std::vector<std::string> Sample(vexo* r,
                                  const std::vector<std::pair<std::string, std::string>>& rows) {
    g_commands.clear();
    for (const auto& [origin, name] : rows) {
      std::vector<char> row = Encode({origin, name, 0, 0});
      r->InsertRow(row.data());
    }
    EXPECT_EQ(r->Dispatch(), 0);
    EXPECT_EQ(r->NumDataItems(), 0u) << "the row count is cleared after every sample";
    return g_commands;
  }
  FakeManager* table = nullptr;
};

using Rows = std::vector<std::pair<std::string, std::string>>;
using Commands = std::vector<std::string>;

TEST_F(AutoGroups, OptionsApplyPerGroup) {
  struct Step {
    Rows rows;
    Commands commands;
  };
  struct Case {
    const char* name;
    const char* options;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"only the first row of each subnode",
       "SUBNODES(A,B) AUTO(CMD(grp:%GRP.ORIGINNODE-%GRP.NAME) ASOPT(NY))",
       {{{{"A", "r0"}, {"A", "r1"}, {"A", "r2"}, {"B", "r3"}}, {"grp:'A'-'r0'", "grp:'B'-'r3'"}}}},
      {"on a state change of each subnode, with the post command",
       "SUBNODES(A,B) AUTO(CMD(grp:%GRP.ORIGINNODE) POST(grp:post) ASOPT(YN))",
       {{{{"A", "x"}}, {"grp:'A'"}},
        {{{"A", "x"}, {"B", "x"}}, {"grp:'B'"}},
        {{}, {"grp:post", "grp:post"}},
        {{{"A", "x"}}, {"grp:'A'", "grp:post"}}}},
      {"the same atomize value under two subnodes is two groups",
       "SUBNODES(A,B) ATOM(GRP.NAME) AUTO(CMD(grp:%GRP.ORIGINNODE/%GRP.NAME) ASOPT(NY))",
       {{{{"A", "x"}, {"A", "x"}, {"B", "x"}, {"A", "y"}},
         {"grp:'A'/'x'", "grp:'B'/'x'", "grp:'A'/'y'"}},
        {{{"B", "x"}}, {"grp:'B'/'x'"}}}},
      {"atomize groups alone",
       "ATOM(GRP.NAME) AUTO(CMD(grp:%GRP.NAME) ASOPT(NY))",
       {{{{"A", "x"}, {"B", "x"}, {"A", "y"}}, {"grp:'x'", "grp:'y'"}}}},
      {"a row without ORIGINNODE makes no group and runs nothing",
       "SUBNODES(A) AUTO(CMD(grp:%GRP.NAME))",
       {{{{"", "lost"}, {"A", "kept"}}, {"grp:'kept'"}}}},
  };
  for (const Case& c : cases) {
    vexo* r = Make(c.options);
    ASSERT_NE(dynamic_cast<AutoGroupDispatch*>(r->Dispatcher()), nullptr) << c.name;
    int n = 0;
    for (const Step& step : c.steps)
      EXPECT_EQ(Sample(r, step.rows), step.commands) << c.name << ", sample " << n++;
    r->Stop();
    r->Drop();
  }
}

TEST_F(AutoGroups, RowIndexGrowsWithTheSample) {
  vexo* r = Make("SUBNODES(A) AUTO(CMD(grp:%GRP.NAME) ASOPT(NY))");
  auto* groups = dynamic_cast<AutoGroupDispatch*>(r->Dispatcher());
  ASSERT_NE(groups, nullptr);
  EXPECT_EQ(groups->IndexCapacity(), 0u);
  Rows rows(25, {"A", "n"});
  EXPECT_EQ(Sample(r, rows).size(), 1u);
  EXPECT_EQ(groups->IndexCapacity(), 35u);
  EXPECT_EQ(Sample(r, Rows(5, {"A", "n"})).size(), 1u);
  EXPECT_EQ(groups->IndexCapacity(), 35u) << "a smaller sample keeps the index";
  r->Stop();
  r->Drop();
}

TEST_F(AutoGroups, MissingAtomizeColumnRunsNothingAndIsRetried) {
  vexo* r = Make("ATOM(GRP.NOSUCH) AUTO(CMD(grp:%GRP.NAME))");
  auto* groups = dynamic_cast<AutoGroupDispatch*>(r->Dispatcher());
  ASSERT_NE(groups, nullptr);
  std::vector<char> row = Encode({"A", "x", 0, 0});
  for (int pass = 0; pass < 2; ++pass) {
    g_commands.clear();
    r->InsertRow(row.data());
    EXPECT_EQ(r->Dispatch(), 4) << "the lookup's status";
    EXPECT_TRUE(g_commands.empty());
    EXPECT_EQ(r->NumDataItems(), 0u);
  }
  r->Stop();
  r->Drop();
}

}  // namespace
}  // namespace agenttest
