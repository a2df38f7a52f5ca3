// The take-action callback against the base services' test exit library as the
// installation's command validation: the exit ANSWER refuses commands that hold
// "answer=N", and a request whose keys cannot be read is refused every command. A refused
// command runs nothing, the built-in ones included; an allowed one runs and reaches the
// status table.
#include "gnxhost_host/action_callback.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "agent_test.h"
#include "gnxhost_host/config_commands.h"
#include "gnxhost_host/task_library.h"
#include "qgn/automation_security.h"
#include "qgn/remote_manager.h"
#include "qtest/secret_forms.h"

namespace agenttest {
namespace {

struct Row {
  std::string command, task_name, message, node, owner;
  int32_t status, id;
  bool for_subnode;
};

class RecordingStatus : public gnxhost::TaskEventSink {
 public:
  void sendTaskEvent(const char* command, const gnxhost::TaskResult& result, int32_t action_id,
                     const char* node, const char* subnode_key, const char* owner) override {
    std::lock_guard<std::mutex> hold(lock);
    rows.push_back(Row{command, result.task_name, result.message, node, owner, result.status,
                       action_id, subnode_key != nullptr});
  }
  std::vector<Row> taken() {
    std::lock_guard<std::mutex> hold(lock);
    std::vector<Row> out;
    out.swap(rows);
    return out;
  }
  std::mutex lock;
  std::vector<Row> rows;
};

class ActionCallback : public AgentFixture {
 protected:
  void SetUp() override {
    AgentFixture::SetUp();
    static FakeManager* table = nullptr;
    if (table == nullptr) {
      table = new FakeManager("APP", "ACTIONS", new FakeSource());
      ASSERT_EQ(TableManager::RegisterWithManager(table), 0);
      ASSERT_EQ(Novem_RegisterCommandCallback("*", &gnxhost::actionCallback), 0);
    }
    table_ = table;
    library_.setTakeActionStatus(&status_);
    gnxhost::setTaskLibrary(&library_);
  }
  void TearDown() override { gnxhost::setTaskLibrary(nullptr); }
  // A request with one row whose origin node is "node1". It carries an action (AUTO), as
  // requests that take actions do, so the framework checks its commands; the keys decide
  // what the exit thinks of its user.
  vexo* Make(const std::string& instructions) {
    StartDetail d = Detail(IntfEvent, 1000, "ACTSIT", instructions.c_str());
    ContextInfo context{0, 0};
    if (table_->AddRequest(std::move(d), &context) != 0) return nullptr;
    vexo* request = vexo::UseHandle(context.agentRequestId);
    if (request != nullptr) request->InsertRow(Encode({"node1", "x", 0, 0}).data());
    return request;
  }
  static void Run(vexo* request, std::string command) {
    static char user[] = "ops";  // the command keeps the user's text
    request->ExecuteCommand(user, 0, command.data(), 0);
  }
  FakeManager* table_ = nullptr;
  RecordingStatus status_;
  gnxhost::TaskLibrary library_;
};

TEST_F(ActionCallback, RefusedCommandsRunNothing) {
  ASSERT_NE(IsExitEnabled(kValidationExit), 0u) << "the test exit library was not found";
  const auto dir = TestDir("action_refused");
  vexo* known = Make("IK1(ops) IK2(pw) AUTO(CMD(x))");
  vexo* unreadable = Make("IK1(unclosed AUTO(CMD(x))");
  ASSERT_NE(known, nullptr);
  ASSERT_NE(unreadable, nullptr);
  struct Case {
    const char* name;
    vexo* request;
    std::string command;
  };
  const Case cases[] = {
      {"the exit refuses the command", known, "touch " + (dir / "a").string() + " answer=4"},
      {"a user whose keys cannot be read", unreadable, "touch " + (dir / "b").string()},
      {"SHUTDOWN", unreadable, "SHUTDOWN"},
      {"a configuration command", unreadable, "ADDCONFIG [Inst:A][WIN_HOST=h1]"},
      {"removing a configuration", unreadable, "REMOVECONFIG [Inst:A]"},
  };
  for (const Case& c : cases) {
    Run(c.request, c.command);
    EXPECT_TRUE(status_.taken().empty()) << c.name << ": a refused command reached the tasks";
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "a"));
  EXPECT_FALSE(std::filesystem::exists(dir / "b"));
  for (vexo* r : {known, unreadable}) {
    r->Stop();
    r->Drop();
  }
}

TEST_F(ActionCallback, AllowedCommandsRunAndReachTheStatusTable) {
  const auto dir = TestDir("action_allowed");
  vexo* known = Make("IK1(ops) IK2(pw) AUTO(CMD(x))");
  ASSERT_NE(known, nullptr);
  const std::string touch = "touch " + (dir / "ran").string();
  Run(known, touch);
  EXPECT_TRUE(std::filesystem::exists(dir / "ran"));
  Run(known, "ADDCONFIG");
  // The status row shows an undeclared command, its task name, with its secret masked.
  Run(known, "env API_TOKEN=t0k true");
  const std::vector<Row> rows = status_.taken();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[2].command, "env API_TOKEN=xxx true");
  EXPECT_EQ(rows[2].task_name, "env API_TOKEN=xxx true");
  EXPECT_EQ(rows[2].status, 0) << "the command itself ran with its value";
  EXPECT_EQ(rows[0].command, touch);
  EXPECT_EQ(rows[0].task_name, touch) << "an undeclared command is its own task name";
  EXPECT_EQ(rows[0].status, 0);
  EXPECT_EQ(rows[0].node, "node1") << "the row's origin node, trailing blanks removed";
  EXPECT_EQ(rows[0].owner, "ACTSIT") << "a situation's action belongs to the situation";
  EXPECT_FALSE(rows[0].for_subnode);
  EXPECT_EQ(rows[1].message, "No command arguments were specified.");
  EXPECT_EQ(rows[1].id, rows[0].id + 1) << "each action takes the next number";
  known->Stop();
  known->Drop();
}

TEST(CommandMasking, SecretValuesNeverShow) {
  struct Case {
    const char* command;
    const char* shown;
  } cases[] = {
      {"ADDCONFIG [Inst:A][WIN_HOST=h1][WIN_PASSWORD=s3cret]",
       "ADDCONFIG [Inst:A][WIN_HOST=h1][WIN_PASSWORD=xxx]"},
      {"ADDCONFIG [Inst:A][db_password=a]b][X=1]", "ADDCONFIG [Inst:A][db_password=xxx]b][X=1]"},
      {"ADDCONFIG [Inst:A][Password = p]", "ADDCONFIG [Inst:A][Password =xxx]"},
      // The reader ignores a bracket left open; its value is still kept out of sight.
      {"ADDCONFIG [Inst:A][PASSWORD=open", "ADDCONFIG [Inst:A][PASSWORD=xxx"},
      // Any command is shown masked, not only the configuration commands.
      {"echo [PASSWORD=s3cret]", "echo [PASSWORD=xxx]"},
      {"run.sh user=ops API_TOKEN=t0k", "run.sh user=ops API_TOKEN=xxx"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(gnxhost::maskCommandSecrets(c.command), c.shown) << c.command;
  // The forms every tracing caller masks, one at a time and all in one command.
  for (const char* form : qtest::kSecretForms) {
    const std::string shown = gnxhost::maskCommandSecrets(std::string("run.sh ") + form + " next");
    EXPECT_FALSE(qtest::ShowsSecret(shown)) << form << " -> " << shown;
    EXPECT_NE(shown.find(" next"), std::string::npos) << form << " -> " << shown;
  }
  const std::string all = gnxhost::maskCommandSecrets("run.sh" + qtest::AllSecretForms());
  EXPECT_FALSE(qtest::ShowsSecret(all)) << all;
}

}  // namespace
}  // namespace agenttest
