// Reading the instruction text: options, history and automation queries, the choice of
// dispatch class and the options of AUTO( and REQNO(.
#include "agent_test.h"
#include "qgn/dispatch.h"
#include "qgn/node.h"

namespace agenttest {
namespace {

TEST(ExtractOption, CopiesUpToTheBalancingParenthesis) {
  struct Case {
    const char* text;
    int size;
    uint32_t status;
    const char* copied;  // when status is 0
    size_t endOffset;    // of the closing parenthesis
  };
  const Case cases[] = {
      {"a(b)c)x", 64, 0, "a(b)c", 5},
      {"plain)", 64, 0, "plain", 5},
      {")", 4, 0, "", 0},
      {"no close", 64, VEXO_ST_NO_CLOSE, nullptr, 0},
      {"a(b)", 64, VEXO_ST_NO_CLOSE, nullptr, 0},
      {"abcd)", 5, 0, "abcd", 4},
      {"abcde)", 5, VEXO_ST_TOO_LONG, nullptr, 0},
  };
  for (const Case& c : cases) {
    std::vector<char> buffer(static_cast<size_t>(c.size), '#');
    const char* end = nullptr;
    EXPECT_EQ(static_cast<uint32_t>(vexo::ExtractOption(c.text, buffer.data(), c.size, &end)),
              c.status)
        << c.text;
    if (c.status == 0) {
      EXPECT_STREQ(buffer.data(), c.copied) << c.text;
      EXPECT_EQ(end, c.text + c.endOffset) << c.text;
    } else {
      EXPECT_EQ(buffer[0], '#') << c.text << ": nothing copied";
    }
  }
  std::string longOption(600, 'x');
  longOption += ")";
  char buffer[512] = {'#'};
  EXPECT_EQ(static_cast<uint32_t>(vexo::ExtractOption(longOption.c_str(), buffer, 512, nullptr)),
            VEXO_ST_TOO_LONG);
  EXPECT_EQ(buffer[0], '#');
}

class Instructions : public AgentFixture {
 protected:
  void SetUp() override {
    AgentFixture::SetUp();
    table = new FakeManager("APP", "INSTR", &source);
    ASSERT_EQ(TableManager::RegisterWithManager(table), 0);
  }
  // A request that is kept (event type: never sampled), pinned for the test.
  vexo* Make(const char* instructions, _IntfSampleType type = IntfEvent) {
    StartDetail d = Detail(type, 60000, "SIT", instructions);
    ContextInfo context{1, 0};
    EXPECT_EQ(table->AddRequest(std::move(d), &context), 0) << instructions;
    return vexo::UseHandle(context.agentRequestId);
  }
  FakeSource& source = *new FakeSource();  // outlives requests the timer may still sample
  FakeManager* table = nullptr;
};

TEST_F(Instructions, QueriesAndDispatchClassFollowTheKeywords) {
  struct Case {
    const char* instructions;
    int history;
    int automation;
    const char* dispatch;  // the class chosen
  };
  const Case cases[] = {
      {"", 0, 0, "plain"},
      {"HIST(RETAIN(24))", 1, 0, "history"},
      {"HISTMALVO(RETAIN(2))", 2, 0, "plain"},
      {"HISTMALVO(x) HIST(y)", 1, 0, "history"},
      {"HIST(x) AUTO(CMD(echo))", 1, 1, "history"},
      {"HIST(x) WAREHOUSE(y)", 1, 0, "history"},
      {"AUTO(CMD(echo))", 0, 1, "automation"},
  };
  for (const Case& c : cases) {
    vexo* r = Make(c.instructions);
    ASSERT_NE(r, nullptr) << c.instructions;
    EXPECT_EQ(r->IsHistoryRequest(), c.history) << c.instructions;
    EXPECT_EQ(r->IsAutomationRequest(), c.automation) << c.instructions;
    DispatchHandler* d = r->Dispatcher();
    std::string kind = dynamic_cast<HistoricalDispatch*>(d)   ? "history"
                       : dynamic_cast<AutomationDispatch*>(d) ? "automation"
                                                              : "plain";
    EXPECT_EQ(kind, c.dispatch) << c.instructions;
    r->Drop();
  }
}

TEST_F(Instructions, AutomationOptionsAndTheirDefaults) {
  struct Case {
    const char* instructions;
    const char* command;
    const char* post;
    const char* user;
    int priority;
    int firstRowOnly;
    int stateChangeOnly;
  };
  const Case cases[] = {
      {"AUTO(CMD(echo hi))", "echo hi", "", "nobody", 0, 0, 0},
      {"AUTO(CMD(run (a) b) USER(ops) PRTY(7) ASOPT(NN))", "run (a) b", "", "ops", 7, 1, 1},
      {"AUTO(CMD(x) POST(y) ASOPT(YN))", "x", "y", "nobody", 0, 0, 1},
      // An exact length lets the command hold unbalanced parentheses.
      {"AUTO(CLEN(5) CMD(a)b(c))", "a)b(c", "", "nobody", 0, 0, 0},
      // A UTF-8 command under CLEN( keeps its mark; a doubled quote stands for one.
      {"AUTO(CLEN(10) CMD(N\"a\"\"b\" x))", "N\"a\"b", "", "nobody", 0, 0, 0},
  };
  for (const Case& c : cases) {
    vexo* r = Make(c.instructions);
    auto* a = dynamic_cast<AutomationDispatch*>(r->Dispatcher());
    ASSERT_NE(a, nullptr) << c.instructions;
    EXPECT_STREQ(a->Command(), c.command) << c.instructions;
    EXPECT_STREQ(a->PostCommand(), c.post) << c.instructions;
    EXPECT_STREQ(a->User(), c.user) << c.instructions;
    EXPECT_EQ(a->Priority(), c.priority) << c.instructions;
    EXPECT_EQ(a->FirstRowOnly(), c.firstRowOnly) << c.instructions;
    EXPECT_EQ(a->StateChangeOnly(), c.stateChangeOnly) << c.instructions;
    EXPECT_TRUE(r->QueryState(VEXO_STATE_MAY_AUTONOMOUS)) << c.instructions;
    r->Drop();
  }
}

TEST_F(Instructions, SubnodeListsAndDestination) {
  struct Case {
    const char* instructions;
    std::vector<std::string> subnodes;
    bool allNodes;
  };
  const Case cases[] = {
      {"SUBNODES(A1, B2 C3) AUTO(x)", {"A1", "B2", "C3"}, false},
      {"ALLNODES() SUBNODES(A1)", {}, true},  // ALLNODES( wins; the global list is empty
      {"", {}, false},
  };
  for (const Case& c : cases) {
    StartDetail d = Detail(IntfEvent, 1000, "S", c.instructions);
    strcpy(d.detail.destinationNode, "DEST");
    ContextInfo context{1, 0};
    ASSERT_EQ(table->AddRequest(std::move(d), &context), 0);
    vexo* r = vexo::UseHandle(context.agentRequestId);
    std::vector<std::string> names;
    r->ResetGetSubnode();
    for (char* n = r->GetSubnode(); n[0] != '\0'; n = r->GetSubnode()) names.push_back(n);
    EXPECT_EQ(names, c.subnodes) << c.instructions;
    EXPECT_EQ(r->QueryState(VEXO_STATE_ALLNODES) == 1, c.allNodes) << c.instructions;
    bool cleared = c.allNodes || !c.subnodes.empty();
    EXPECT_EQ(std::string(r->DestinationNode()), cleared ? "" : "DEST") << c.instructions;
    r->Drop();
  }
}

TEST_F(Instructions, AtomizeOption) {
  vexo* good = Make("ATOM(DISK.MOUNT)");
  EXPECT_STREQ(good->Dispatcher()->AtomizeTable(), "DISK");
  EXPECT_STREQ(good->Dispatcher()->AtomizeColumn(), "MOUNT");
  vexo* bad = Make("ATOM(nodot)");
  EXPECT_STREQ(bad->Dispatcher()->AtomizeTable(), "");
  EXPECT_STREQ(bad->Dispatcher()->AtomizeColumn(), "");
  good->Drop();
  bad->Drop();
}

TEST_F(Instructions, OriginNodeOfARow) {
  vexo* r = Make("");
  std::vector<char> row = Encode({"ROWNODE", "n", 0, 0});
  char out[40];
  memset(out, '#', sizeof(out));
  r->DetermineOriginnode(row.data(), out, 4);
  EXPECT_EQ(std::string(out, 5), "ROWN#") << "exactly maxlen bytes, no terminator";
  memset(out, '#', sizeof(out));
  r->DetermineOriginnode(nullptr, out, 3);  // no row: the agent's own node
  const std::string own = std::string(Novem_GetOriginnode()).substr(0, 3);
  EXPECT_EQ(std::string(out, own.size()), own);
  EXPECT_EQ(out[own.size()], '#');
  r->Drop();
}

}  // namespace
}  // namespace agenttest
