// Take-action commands: column substitution, commands run through the shell, the
// automation dispatch per sample and the take-action table's two passes.
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "agent_test.h"
#include "qgn/agent_services.h"
#include "qgn/dispatch.h"
#include "qgn/oplog.h"
#include "qtest/secret_forms.h"
#include "qtest/trace_capture.h"

namespace agenttest {
namespace {

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class TakeAction : public AgentFixture {
 protected:
  void SetUp() override {
    AgentFixture::SetUp();
    table = new FakeManager("APP", "SYSTABLE", &source);
    ASSERT_EQ(TableManager::RegisterWithManager(table), 0);
  }
  vexo* Make(const char* instructions, _IntfSampleType type = IntfEvent, uint32_t id = 1) {
    StartDetail d = Detail(type, 60000, "ACTSIT", instructions);
    ContextInfo context{id, 0};
    EXPECT_EQ(table->AddRequest(std::move(d), &context), 0);
    return vexo::UseHandle(context.agentRequestId);
  }
  FakeSource& source = *new FakeSource();  // outlives requests the timer may still sample
  FakeManager* table = nullptr;
};

TEST_F(TakeAction, ColumnSubstitution) {
  vexo* r = Make("");
  std::vector<char> row = Encode({"host1", "it's; rm -rf x", 42, 7});
  struct Case {
    const char* source;
    unsigned size;
    uint32_t status;
    const char* expected;
  };
  const Case cases[] = {
      {"ping %SYSTABLE.ORIGINNODE%", 1024, 0, "ping 'host1'%"},
      {"%{SYSTABLE.VALUE}x", 1024, 0, "'42'x"},
      {"v=%systable.count", 1024, 0, "v='7'"},  // table name matched ignoring case
      {"%OTHER.VALUE stays", 1024, 0, "%OTHER.VALUE stays"},
      {"%SYSTABLE.NOSUCH and %SYSTABLE", 1024, 0, "%SYSTABLE.NOSUCH and %SYSTABLE"},
      // A value with quotes and semicolons stays one word.
      {"echo %SYSTABLE.NAME", 1024, 0, "echo 'it'\\''s; rm -rf x'"},
      {"abcdef", 4, VEXO_ST_TOO_LONG, "abc"},
      {"ab %SYSTABLE.VALUE", 6, VEXO_ST_TOO_LONG, "ab '4"},
  };
  for (const Case& c : cases) {
    std::vector<char> target(c.size, '#');
    EXPECT_EQ(
        static_cast<uint32_t>(r->SubstituteColumns(c.source, target.data(), c.size, row.data())),
        c.status)
        << c.source;
    EXPECT_STREQ(target.data(), c.expected) << c.source;
  }
  std::vector<char> blank = Encode({"", "", 0, 0});
  char target[64];
  EXPECT_EQ(r->SubstituteColumns("x%SYSTABLE.NAME.y", target, sizeof(target), blank.data()), 0);
  EXPECT_STREQ(target, "x.y") << "an all-blank value contributes nothing";
  r->Drop();
}

TEST_F(TakeAction, WriteTextValueByType) {
  struct Case {
    short type;
    std::vector<unsigned char> value;
    int room;
    const char* expected;
  };
  const Case cases[] = {
      {IntfInt, {0xFE, 0xFF, 0xFF, 0xFF}, 16, "-2"},
      {IntfUint, {0xFE, 0xFF, 0xFF, 0xFF}, 16, "4294967294"},
      {IntfUlong, {0xFE, 0xFF, 0xFF, 0xFF}, 16, "-2"},
      {IntfShort, {0xFF, 0xFF}, 16, "-1"},
      {IntfUshort, {0xFF, 0xFF}, 16, "65535"},
      {IntfByte, {0x05}, 16, "5"},
      {IntfStruct, {'a', 'b'}, 16, "'ab'"},
      {IntfStruct, {'a', 'b'}, 3, ""},
      {IntfUint, {0xFE, 0xFF, 0xFF, 0xFF}, 5, ""},
      {99, {1}, 16, ""},
  };
  for (const Case& c : cases) {
    char out[32] = {};
    int n = vexo::writeTextValue(out, reinterpret_cast<const char*>(c.value.data()),
                                 static_cast<short>(c.value.size()), c.type, c.room);
    EXPECT_EQ(std::string(out, static_cast<size_t>(n)), c.expected) << "type " << c.type;
  }
}

TEST_F(TakeAction, AutomationRunsOneShellCommandPerRow) {
  auto dir = TestDir("auto");
  std::string out = (dir / "out.txt").string();
  std::string instructions = "AUTO(CMD(echo %SYSTABLE.NAME >> " + out + "))";
  vexo* r = Make(instructions.c_str(), IntfEvent);
  for (const char* name : {"plain", "a'b;c", "$(id)`x`"}) {
    std::vector<char> row = Encode({"n", name, 0, 0});
    r->InsertRow(row.data());
  }
  EXPECT_EQ(r->Dispatch(), 0);
  EXPECT_EQ(r->NumDataItems(), 0u);
  ASSERT_TRUE(WaitUntil([&] {
    std::string text = ReadFile(out);
    return std::count(text.begin(), text.end(), '\n') == 3;
  }));
  std::string text = ReadFile(out);
  for (const char* name : {"plain\n", "a'b;c\n", "$(id)`x`\n"})
    EXPECT_NE(text.find(name), std::string::npos) << name << " in " << text;
  r->Drop();
}

TEST_F(TakeAction, PostCommandAndStateChangeOnly) {
  auto dir = TestDir("post");
  std::string fired = (dir / "fired").string();
  std::string post = (dir / "post").string();
  std::string instructions =
      "AUTO(CMD(echo y >> " + fired + ") POST(echo p >> " + post + ") ASOPT(YN))";
  vexo* r = Make(instructions.c_str(), IntfEvent);
  std::vector<char> row = Encode({"n", "x", 0, 0});
  auto sample = [&](bool withRow) {
    if (withRow) r->InsertRow(row.data());
    r->Dispatch();
  };
  sample(true);
  sample(true);   // still true: no second command
  sample(false);  // turned false: the POST command once
  sample(false);
  sample(true);  // true again
  ASSERT_TRUE(WaitUntil([&] { return ReadFile(fired) == "y\ny\n" && ReadFile(post) == "p\n"; }))
      << ReadFile(fired) << "|" << ReadFile(post);
  r->Drop();
}

TEST_F(TakeAction, CommandCallbackByPrefix) {
  static std::atomic<int> calls{0};
  static std::atomic<int> lastRow{-1};
  ASSERT_EQ(Novem_RegisterCommandCallback("custom",
                                          [](VexoAutomationCapsule* c) -> long {
                                            ++calls;
                                            lastRow = c->DataRowNum();
                                            c->Request()->FinishedAutomationCommand(c);
                                            return 0;
                                          }),
            0);
  EXPECT_EQ(Novem_RegisterCommandCallback("custom", nullptr), 3);
  vexo* r = Make("");
  EXPECT_EQ(r->ExecuteCommand(const_cast<char*>("nobody"), 0, const_cast<char*>("custom:do it"), 4),
            0);
  EXPECT_EQ(calls.load(), 1);
  EXPECT_EQ(lastRow.load(), 4);
  r->Drop();
}

TEST_F(TakeAction, CapsuleKeepsAtMost1023Characters) {
  vexo* r = Make("");
  std::string command(1100, 'c');
  auto* capsule = new VexoAutomationCapsule(r, nullptr, 0, command.c_str());
  EXPECT_EQ(strlen(capsule->Command()), 1023u);
  auto* utf8 = new VexoAutomationCapsule(r, nullptr, 0, "N\"echo");
  EXPECT_EQ(utf8->IsUTF8command(), 1);
  EXPECT_STREQ(utf8->Command(), "echo");
  utf8->CheckAndResetCommandConversion();
  EXPECT_EQ(utf8->IsUTF8command(), 0);
  delete capsule;
  delete utf8;
  r->Drop();
}

// The take-action table: the command's thresholds, the command run, then one row.
TEST_F(TakeAction, TakeActionTableAnswersWithTheResult) {
  ASSERT_EQ(Register_CLACTRMT(), 0u);
  TableManager* clact = RemoteManager::GetManager()->FindTableManager("QRM", "CLACTRMT");
  ASSERT_NE(clact, nullptr);
  auto dir = TestDir("clact");
  std::filesystem::current_path(dir);  // commands run in the agent's directory
  std::string marker = (dir / "ran").string();
  struct Case {
    std::string command;  // empty: no CLCMD threshold
    const char* result;
    bool runs;
  };
  const Case cases[] = {
      {"echo ran > ran", "0", true},
      {"exit 3", "4", false},  // the host command reports a failed command as 4
      {"", "-1", false},
  };
  uint32_t id = 500;
  for (const Case& c : cases) {
    std::filesystem::remove(marker);
    Novem_PredicateArray* thresholds = c.command.empty()
                                           ? Thresholds({{IntfEQ, "ACTSECURE", "sec"}})
                                           : Thresholds({{IntfEQ, "CLCMD", c.command.c_str()},
                                                         {IntfEQ, "ORIGINNODE", "TARGETNODE"},
                                                         {IntfEQ, "ACTPRTY", "3"}});
    StartDetail d = Detail(IntfDemand, 1000, "", "", thresholds);
    ContextInfo context{++id, 0};
    ASSERT_EQ(clact->AddRequest(std::move(d), &context), 0);
    ASSERT_TRUE(server.WaitFor([&](const auto& s) {
      for (const auto& x : s)
        if (x.proxyRequestId == id) return true;
      return false;
    })) << c.command;
    SentSample sent;
    for (const auto& s : server.Samples())
      if (s.proxyRequestId == id) sent = s;
    ASSERT_EQ(sent.rows.size(), 1u) << c.command;
    const char* row = sent.rows[0].data();
    EXPECT_EQ(Field(row, 0, 4), c.result) << c.command;
    if (!c.command.empty()) {
      EXPECT_EQ(Field(row, 306, 256), c.command);
      EXPECT_EQ(Field(row, 274, 32), "TARGETNODE");
      uint32_t priority;
      memcpy(&priority, row + 260, 4);
      EXPECT_EQ(priority, 3u);
    }
    EXPECT_EQ(std::filesystem::exists(marker), c.runs) << c.command;
    EXPECT_TRUE(WaitUntil([&] { return Gone(context.agentRequestId); }));
  }
}

// A command the security service refuses is not run and is logged as refused, with its
// secret values masked, in an owner-only log.
TEST_F(TakeAction, RefusedCommandIsLoggedMaskedAndNotRun) {
  class Refusal : public RequestSecurity {
   public:
    int AuthorizeCommand(const char*, const char*, const char*, const int*, char*, int) override {
      return 13;
    }
  };
  class Refusing : public AgentServiceLayer {
   public:
    Refusing() : AgentServiceLayer(Novem_AgentServices()) {}
    RequestSecurity* CreateRequestSecurity(vexo*, const char*, const char*, const int*) override {
      return new Refusal();
    }
  };
  static Refusing refusing;
  AgentServices* installed = Novem_AgentServices();
  Novem_SetAgentServices(&refusing);
  auto dir = TestDir("refused");
  std::string marker = (dir / "ran").string();
  std::string instructions = "AUTO(CMD(env DB_PASSWORD=s3cret touch " + marker + "))";
  vexo* r = Make(instructions.c_str(), IntfEvent);
  r->InsertRow(Encode({"n", "x", 0, 0}).data());
  r->Dispatch();
  ASSERT_TRUE(WaitUntil([&] {
    std::ifstream log(primary_logfile);
    for (std::string line; std::getline(log, line);)
      if (line.substr(16, 10) == "QGNNOVEM00" &&
          line.find("Authorization failed") != std::string::npos)
        return true;
    return false;
  }));
  std::ifstream log(primary_logfile);
  std::string refused;
  for (std::string line; std::getline(log, line);)
    if (line.substr(16, 10) == "QGNNOVEM00" &&
        line.find("Authorization failed") != std::string::npos)
      refused = line;
  EXPECT_NE(refused.find("Authorization failed, status 13 for cmd <env DB_PASSWORD=******** "
                         "touch "),
            std::string::npos)
      << refused;
  EXPECT_EQ(refused.find("s3cret"), std::string::npos) << refused;
  struct stat info {};
  ASSERT_EQ(stat(primary_logfile, &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(Field(refused.data(), 281, 32), "ACTSIT");
  EXPECT_FALSE(std::filesystem::exists(marker));
  r->Drop();
  Novem_SetAgentServices(installed);
}

// A command run by an agent's callback sets the message and the result the row carries.
TEST_F(TakeAction, CallbackSetsMessageAndResult) {
  ASSERT_EQ(Register_CLACTRMT(), 0u);
  TableManager* clact = RemoteManager::GetManager()->FindTableManager("QRM", "CLACTRMT");
  ASSERT_EQ(Novem_RegisterCommandCallback("setmsg",
                                          [](VexoAutomationCapsule* c) -> long {
                                            std::string message(300, 'm');
                                            c->SetMessage(message.data());
                                            c->SetResults(12345);
                                            c->Request()->FinishedAutomationCommand(c);
                                            return 0;
                                          }),
            0);
  StartDetail d = Detail(IntfDemand, 1000, "", "",
                         Thresholds({{IntfEQ, "CLCMD", "setmsg:x"}, {IntfEQ, "MESSAGE", "start"}}));
  ContextInfo context{600, 0};
  ASSERT_EQ(clact->AddRequest(std::move(d), &context), 0);
  ASSERT_TRUE(server.WaitFor([&](const auto& s) {
    for (const auto& x : s)
      if (x.proxyRequestId == 600) return true;
    return false;
  }));
  SentSample sent;
  for (const auto& s : server.Samples())
    if (s.proxyRequestId == 600) sent = s;
  ASSERT_EQ(sent.rows.size(), 1u);
  EXPECT_EQ(std::string(sent.rows[0].data(), 4), "1234") << "the first four characters";
  EXPECT_EQ(std::string(sent.rows[0].data() + 4, 256), std::string(256, 'm'));
  EXPECT_EQ(sent.rows[0][260 + 4], ' ') << "ACTSECURE stays blank";
}

// A command with secret entries in every form, and a message longer than the row's column
// (which the trace dumps whole) holding them too, reach the trace masked; the row carries
// the message as given.
TEST_F(TakeAction, SecretFormsOfTheCommandAndItsMessageAreMaskedInTheTrace) {
  ASSERT_EQ(Register_CLACTRMT(), 0u);
  TableManager* clact = RemoteManager::GetManager()->FindTableManager("QRM", "CLACTRMT");
  static std::string message = "done" + qtest::AllSecretForms() + std::string(300, 'm');
  ASSERT_EQ(Novem_RegisterCommandCallback("formsmsg",
                                          [](VexoAutomationCapsule* c) -> long {
                                            c->SetMessage(message.data());
                                            c->SetResults(0);
                                            c->Request()->FinishedAutomationCommand(c);
                                            return 0;
                                          }),
            0);
  const std::string command = "formsmsg:x" + qtest::AllSecretForms();
  qtest::TraceCapture trace("ALL");
  StartDetail d =
      Detail(IntfDemand, 1000, "", "", Thresholds({{IntfEQ, "CLCMD", command.c_str()}}));
  ContextInfo context{601, 0};
  ASSERT_EQ(clact->AddRequest(std::move(d), &context), 0);
  ASSERT_TRUE(server.WaitFor([&](const auto& s) {
    for (const auto& x : s)
      if (x.proxyRequestId == 601) return true;
    return false;
  }));
  SentSample sent;
  for (const auto& s : server.Samples())
    if (s.proxyRequestId == 601) sent = s;
  ASSERT_EQ(sent.rows.size(), 1u);
  EXPECT_EQ(std::string(sent.rows[0].data() + 4, 256), message.substr(0, 256));
  const std::string text = trace.Text();
  EXPECT_NE(text.find("Command message truncated"), std::string::npos) << text;
  EXPECT_NE(text.find("Constructed automation command"), std::string::npos) << text;
  EXPECT_FALSE(qtest::ShowsSecret(text)) << text;
}

}  // namespace
}  // namespace agenttest
