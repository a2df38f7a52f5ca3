// Request and command authorization against the base services' test exit library: the
// validation exit ANSWER refuses commands that hold "answer=N", the request exit DATAEXIT
// requests on a table whose name holds it.
#include <fstream>

#include "agent_test.h"
#include "qbscore/cry.h"
#include "qgn/agent_commands.h"
#include "qgn/automation_security.h"
#include "qgn/oplog.h"
#include "qgn/remote_manager.h"
#include "qtest/test_directory.h"

namespace agenttest {
namespace {

std::string Enciphered(const std::string& plain) {
  char* text = nullptr;
  uint32_t length = 0;
  EXPECT_EQ(CRY_Encrypt(reinterpret_cast<const unsigned char*>(plain.data()),
                        static_cast<uint32_t>(plain.size()), &text, &length, "AES256", "keyfile"),
            0);
  std::string out(text != nullptr ? text : "", length);
  CRY_Free(text);
  return out;
}

class Security : public AgentFixture {
 protected:
  void SetUp() override {
    AgentFixture::SetUp();
    static bool registered = false;
    if (!registered) {
      allowed = new FakeManager("APP", "SECT", new FakeSource());
      refused = new FakeManager("APP", "answer=4", new FakeSource());
      ASSERT_EQ(TableManager::RegisterWithManager(allowed), 0);
      ASSERT_EQ(TableManager::RegisterWithManager(refused), 0);
      const std::string keys = qtest::FreshDirectory("security_keys");
      setenv("KEYFILE_DIR", keys.c_str(), 1);
      std::vector<unsigned char> key(32, 0x33);
      ASSERT_EQ(CRY_SetKey("AES256", key.data(), 32), 0);
      registered = true;
    }
  }
  vexo* Make(FakeManager* table, const std::string& instructions, _IntfSampleType type = IntfEvent,
             int* status = nullptr, Novem_Predicate* predicate = nullptr) {
    StartDetail d = Detail(type, 1000, "SECSIT", instructions.c_str(), predicate);
    ContextInfo context{0, 0};
    int added = table->AddRequest(std::move(d), &context);
    if (status != nullptr) *status = added;
    return added == 0 ? vexo::UseHandle(context.agentRequestId) : nullptr;
  }
  static std::string OperationsLog() {
    std::ifstream log(primary_logfile);
    return std::string(std::istreambuf_iterator<char>(log), {});
  }
  static inline FakeManager* allowed = nullptr;
  static inline FakeManager* refused = nullptr;
};

TEST_F(Security, ValidationExitDecidesCommands) {
  EXPECT_NE(IsExitEnabled(kValidationExit), 0u);
  struct Case {
    const char* name;
    std::string instructions;
    const char* command;
    bool runs;
  };
  const Case cases[] = {
      {"plain user, allowed command", "IK1(ops) IK2(pw)", "ls", true},
      {"plain user, refused command", "IK1(ops) IK2(pw)", "ls answer=4", false},
      {"enciphered keys", "IK1(" + Enciphered("ops") + ") IK2(" + Enciphered("pw") + ") EGG1(1)",
       "ls", true},
      // Without keys the user is empty: the exit judges it (the base services refuse it)
      // instead of the command being allowed unasked.
      {"empty user", "", "ls", false},
      {"keys that cannot be read", "IK1(ops", "ls", false},
      {"a key type with keys not enciphered", "IK1(ops) EGG1(1)", "ls", false},
      {"a key enciphered without the key file", "IK1({AES256:default:a}AAAA) EGG1(1)", "ls", false},
  };
  for (const Case& c : cases) {
    vexo* request = Make(allowed, c.instructions);
    ASSERT_NE(request, nullptr) << c.name;
    AutomationSecurity security(request, nullptr, nullptr, nullptr);
    EXPECT_EQ(security.AuthorizeCommand(c.command, nullptr, nullptr, nullptr, nullptr, 0) == 0,
              c.runs)
        << c.name;
    request->Stop();
    request->Drop();
  }
}

// The data row a command is for reaches the validation exit, through the request and its
// dispatch layer, as the exit's message buffer: the test exit writes what it was given
// into it (the length it may use is one less than the row's), and that text comes back.
TEST_F(Security, ValidationExitReceivesTheDataRow) {
  struct Case {
    const char* name;
    const char* command;
    int rowLength;
    bool runs;
    std::string answer;
  };
  const Case cases[] = {
      {"allowed, a row of 64 bytes", "ls", 64, true, "0|0|ops|pw|ls|(null)|(null)|63|null"},
      {"refused, a row of 500 bytes", "ls answer=4", 500, false,
       "0|0|ops|pw|ls answer=4|(null)|(null)|499|null"},
      {"refused, a row too short for the answer", "ls answer=4", 9, false, "0|0|ops|"},
      // A row of no bytes is not passed on: the exit gets no buffer to write into.
      {"no row", "ls", 0, true, ""},
  };
  vexo* request = Make(allowed, "IK1(ops) IK2(pw)");
  ASSERT_NE(request, nullptr);
  request->CreateSecurityHandler(nullptr, nullptr, nullptr);
  for (const Case& c : cases) {
    std::vector<char> row(std::max(c.rowLength, 1), 'R');
    std::string command = c.command;
    EXPECT_EQ(request->AuthorizeCommand(command.data(), nullptr, nullptr, nullptr, row.data(),
                                        c.rowLength) == 0,
              c.runs)
        << c.name;
    if (c.rowLength > 0)
      EXPECT_EQ(std::string(row.data()), c.answer) << c.name;
    else
      EXPECT_EQ(row[0], 'R') << c.name << ": the exit was handed no buffer";
  }
  request->Stop();
  request->Drop();
}

TEST_F(Security, OverridesAndKeyBuffers) {
  vexo* request = Make(allowed, "AUTO(CMD(x))");
  ASSERT_NE(request, nullptr);
  AutomationSecurity security(request, "override", "secret", nullptr);
  EXPECT_STREQ(security.User(), "override");
  EXPECT_EQ(security.AuthorizeCommand("ls", nullptr, nullptr, nullptr, nullptr, 0), 0);
  char user[9], password[50];
  EXPECT_EQ(security.GetSecurityKeys(user, sizeof user, password, sizeof password), 0);
  EXPECT_STREQ(user, "override");
  char small[8];
  EXPECT_EQ(security.GetSecurityKeys(small, sizeof small, password, sizeof password), 1);
  EXPECT_STREQ(small, "") << "a user of 8 characters does not fit 8 bytes";
  // Enciphered keys come back deciphered; one that cannot be deciphered comes back empty.
  vexo* keyed = Make(allowed, "IK1(" + Enciphered("ops") + ") IK2(garbage) EGG1(1)");
  ASSERT_NE(keyed, nullptr);
  AutomationSecurity decoded(keyed, nullptr, nullptr, nullptr);
  EXPECT_TRUE(decoded.Encoded());
  EXPECT_EQ(decoded.GetSecurityKeys(user, sizeof user, password, sizeof password), 0);
  EXPECT_STREQ(user, "ops");
  EXPECT_STREQ(password, "");
  for (vexo* r : {request, keyed}) {
    r->Stop();
    r->Drop();
  }
}

TEST_F(Security, RequestExitDecidesDemandRequests) {
  EXPECT_NE(IsExitEnabled(kRequestExit), 0u);
  const std::string record = qtest::FreshDirectory("security_record") + "/keys";
  setenv("QBS_SEC_TEST_RECORD", record.c_str(), 1);
  int status = 0;
  // No "IK(" needed: every demand request off the take-action table is checked.
  vexo* ok = Make(
      allowed, "IK1(ops) IK2(pw)", IntfDemand, &status,
      Thresholds({{IntfEQ, "NAME", "disk"}, {IntfGT, "VALUE", "90"}, {IntfEQ, "PARMA", "*ALL"}}));
  EXPECT_EQ(status, 0);
  if (ok != nullptr) ok->Drop();  // a demand request ends after its one sample
  std::ifstream seen(record);
  std::string keys((std::istreambuf_iterator<char>(seen)), {});
  EXPECT_EQ(keys, "ops|pw|(null)|SECT|NAME|VALUE") << "PARMA conditions are not sent";

  Make(refused, "IK1(ops) IK2(pw)", IntfDemand, &status);
  EXPECT_NE(status, 0) << "the exit refused the request";
  EXPECT_TRUE(WaitUntil([] {
    return OperationsLog().find("Request authorization failed, user<ops>, table<answer=4>") !=
           std::string::npos;
  })) << OperationsLog();
  EXPECT_NE(OperationsLog().find("QGNSEC001"), std::string::npos);
  // Events are not demand requests: no check.
  vexo* event = Make(refused, "IK1(ops)", IntfEvent, &status);
  EXPECT_EQ(status, 0);
  if (event != nullptr) event->Drop();
  unsetenv("QBS_SEC_TEST_RECORD");
}

TEST_F(Security, RefusedTakeActionIsNotRun) {
  int status = 0;
  auto dir = TestDir("security_cmd");
  std::string marker = (dir / "ran").string();
  vexo* request =
      Make(allowed, "IK1(ops) AUTO(CMD(touch " + marker + " answer=4))", IntfEvent, &status);
  ASSERT_NE(request, nullptr);
  request->InsertRow(Encode({"n", "x", 0, 0}).data());
  request->Dispatch();
  EXPECT_TRUE(
      WaitUntil([] { return OperationsLog().find("Authorization failed") != std::string::npos; }));
  EXPECT_FALSE(std::filesystem::exists(marker));
  request->Stop();
  request->Drop();
}

TEST_F(Security, TraceTakeActionIsAuthorizedFirst) {
  Novem_RegisterCommandCallback("trace", &QGN_TracingCallback);
  // The same valid trace command: refused for a request whose keys cannot be read, run
  // for one whose user the exit accepts.
  vexo* anonymous = Make(allowed, "IK1(unclosed AUTO(CMD(x))");
  vexo* known = Make(allowed, "IK1(ops) AUTO(CMD(x))");
  ASSERT_NE(anonymous, nullptr);
  ASSERT_NE(known, nullptr);
  static char user[] = "ops";  // the command keeps the user's text
  char command[] = "trace:ENABLE CLASS FLOW";
  EXPECT_NE(anonymous->ExecuteCommand(user, 0, command, 0), 0);
  EXPECT_EQ(known->ExecuteCommand(user, 0, command, 0), 0);
  for (vexo* r : {anonymous, known}) {
    r->Stop();
    r->Drop();
  }
}

TEST(SecurityTypes, SqlTypesMapToKeyAttributes) {
  struct Case {
    int32_t sql;
    int attribute;
  };
  const Case cases[] = {{2, 1}, {480, 1}, {484, 1}, {496, 1}, {500, 1}, {1000, 1},
                        {3, 0}, {452, 0}, {460, 0}, {7, 0},   {-1, 0}};
  for (const Case& c : cases) EXPECT_EQ(SQL1ToSEC1Type(c.sql), c.attribute) << c.sql;
}

}  // namespace
}  // namespace agenttest
