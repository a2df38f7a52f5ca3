// Agent commands: the table's matching, the options of WFILE( and SW(, the stored
// requests that CFG( stops, starts and deletes, the warehouse address of QYS_LOC( and the
// "trace" take-action callback.
#include "qgn/agent_commands.h"

#include <cstring>
#include <fstream>
#include <memory>

#include "agent_test.h"
#include "qgn/configuration.h"
#include "qgn/historical_exporter.h"
#include "qgn/remote_manager.h"
#include "qtest/test_directory.h"

namespace agenttest {
namespace {

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class AgentCommands : public AgentFixture {
 protected:
  void SetUp() override {
    AgentFixture::SetUp();
    static FakeManager* registered = nullptr;
    if (registered == nullptr) {
      registered = new FakeManager("APP", "CMDT", new FakeSource());
      ASSERT_EQ(TableManager::RegisterWithManager(registered), 0);
    }
    table = registered;
  }
  FakeManager* table = nullptr;
};

TEST_F(AgentCommands, KeywordsSelectTheirHandler) {
  struct Case {
    const char* command;
    uint32_t status;
  };
  const Case cases[] = {
      {"SUBNODESTS2", 0},           // exact keyword: no match, ignored
      {"NOSUCHCOMMAND", 0},         // no match
      {"CFG(FOO(x))", 0x21060007},  // no action keyword
      {"CFG(STOP("
       "a-name-far-longer-than-thirty-two-characters))",
       0x21060007},
      {"REGISTER", 0x210101f9},  // no destination
      {"REGISTER_UMSG", 0x210101f9},
      {"WFILE(TLEN(1) OTXT(x))", 1},  // no file name
      {"SUBNODESTS", 0},
      {"MESSAGE(hello there)", 0},
      {"SEND_PSIT_LIST", 0},
      {"SW(abc", 0},  // without a server connection of its own the switch does nothing
  };
  for (const Case& c : cases)
    EXPECT_EQ(static_cast<uint32_t>(ExecuteCommand(c.command)), c.status) << c.command;
  EXPECT_EQ(server.Reconnects(), 1) << "SEND_PSIT_LIST restarts the connection";
}

// Every keyword alone and with an open parenthesis, each in a heap block of exactly its
// own size, so that a handler reading past the text's end trips AddressSanitizer.
TEST_F(AgentCommands, KeywordsWithoutTheirOptionsReadOnlyTheirText) {
  struct Case {
    const char* command;
    uint32_t status;
  };
  const Case cases[] = {
      {"MESSAGE", 0},
      {"MESSAGE(", 0},
      {"MESSAGEhello)", 0},
      {"REGISTER", 0x210101f9},
      {"REGISTER(", 0x210101f9},
      {"REGISTER_UMSG", 0x210101f9},
      {"REGISTER_UMSG(", 0x210101f9},
      {"CFG(", 0x21060007},
      {"CFG(STOP(", 0x21060007},
      {"QYS_LOC", 0},
      {"QYS_LOC(", 0},
      {"WFILE(", 1},
      {"SW", 0},
      {"SW(", 0},
      {"SUBNODESTS", 0},
      {"SEND_PSIT_LIST", 0},
  };
  for (const Case& c : cases) {
    const size_t size = strlen(c.command) + 1;
    std::unique_ptr<char[]> exact(new char[size]);
    memcpy(exact.get(), c.command, size);
    EXPECT_EQ(static_cast<uint32_t>(ExecuteCommand(exact.get())), c.status) << c.command;
  }
}

TEST(AgentCommandOptions, KeywordOptions) {
  struct Case {
    std::string command;
    const char* keyword;
    size_t capacity;
    bool ok;
    std::string option;
  };
  const Case cases[] = {
      {"MESSAGE(hello (there))", "MESSAGE", kMessageCapacity, true, "hello (there)"},
      {"MESSAGE()", "MESSAGE", kMessageCapacity, true, ""},
      {"MESSAGE", "MESSAGE", kMessageCapacity, false, ""},
      {"MESSAGE hello", "MESSAGE", kMessageCapacity, false, ""},
      {"MESSAGE(no close", "MESSAGE", kMessageCapacity, false, ""},
      {"MESSAGE(" + std::string(1023, 'm') + ")", "MESSAGE", kMessageCapacity, true,
       std::string(1023, 'm')},
      {"MESSAGE(" + std::string(1024, 'm') + ")", "MESSAGE", kMessageCapacity, false, ""},
      {"REGISTER(hub[1918])", "REGISTER", kDestinationCapacity, true, "hub[1918]"},
      {"REGISTER(" + std::string(128, 'h') + ")", "REGISTER", kDestinationCapacity, false, ""},
  };
  for (const Case& c : cases) {
    std::string option = "unchanged";
    EXPECT_EQ(ParseKeywordOption(c.command.c_str(), c.keyword, c.capacity, &option), c.ok)
        << c.command;
    if (c.ok) EXPECT_EQ(option, c.option) << c.command;
  }
  ConfigCommandOption config;
  EXPECT_EQ(ParseConfigOption("CFG(X START(kept))", &config), 0);
  EXPECT_STREQ(config.action, "START(");
  EXPECT_EQ(config.name, "kept");
  EXPECT_EQ(ParseConfigOption("CFG(DELETE(kept", &config), 1);
  EXPECT_EQ(ParseConfigOption("CFG(FOO(x))", &config), 2);
  std::string location;
  EXPECT_FALSE(
      ParseWarehouseLocation(("QYS_LOC(" + std::string(200, 'a') + ")").c_str(), &location));
  EXPECT_TRUE(
      ParseWarehouseLocation(("QYS_LOC(" + std::string(199, 'a') + ")").c_str(), &location));
  EXPECT_EQ(location.size(), 199u);
}

TEST(AgentCommandOptions, SwitchName) {
  struct Case {
    std::string command;
    int status;
    std::string name;
  };
  const Case cases[] = {
      {"SW(HUB_A)", 0, "HUB_A"},
      {"SW()", 0, ""},
      {"SW", 0, ""},
      {"SW(abc", 1, ""},
      {"SW(" + std::string(138, 'x') + ")", 0, std::string(138, 'x')},
      {"SW(" + std::string(139, 'x') + ")", 1, ""},
  };
  for (const Case& c : cases) {
    std::string name = "unchanged";
    EXPECT_EQ(ParseSwitchName(c.command.c_str(), &name), c.status) << c.command;
    if (c.status == 0) {
      EXPECT_EQ(name, c.name) << c.command;
    }
  }
}

TEST(AgentCommandOptions, WriteFileOptions) {
  struct Case {
    const char* command;
    bool ok;
    const char* name;
    size_t length;
    bool append;
    const char* text;
  };
  const Case cases[] = {
      {"WFILE(FN(a.txt) TLEN(3 OTXT(abcdef))", true, "a.txt", 3, false, "abc"},
      {"WFILE(FN(a.txt) TLEN(3) ATXT(xyz))", true, "a.txt", 3, true, "xyz"},
      {"WFILE(FN(a.txt) TLEN(40) OTXT(short)", true, "a.txt", 40, false, "short)"},
      {"WFILE(FN(a.txt) TLEN(0) OTXT(x))", true, "a.txt", 0, false, ""},
      {"WFILE(FN(a.txt) TLEN(-3) OTXT(x))", false, "", 0, false, ""},
      {"WFILE(FN(a.txt) TLEN(x) OTXT(x))", false, "", 0, false, ""},
      {"WFILE(FN(a.txt) TLEN(99999999999) OTXT(x))", false, "", 0, false, ""},
      {"WFILE(FN(a.txt) TLEN(3))", false, "", 0, false, ""},
      {"WFILE(FN() TLEN(1) OTXT(x))", false, "", 0, false, ""},
      {"WFILE(FN(a.txt TLEN(1) OTXT(x)", false, "", 0, false, ""},
  };
  for (const Case& c : cases) {
    WriteFileCommand parsed;
    ASSERT_EQ(ParseWriteFile(c.command, &parsed), c.ok) << c.command;
    if (!c.ok) continue;
    EXPECT_EQ(parsed.name, c.name) << c.command;
    EXPECT_EQ(parsed.length, c.length) << c.command;
    EXPECT_EQ(parsed.append, c.append) << c.command;
    EXPECT_EQ(parsed.text, c.text) << c.command;
  }
  std::string longName = "WFILE(FN(" + std::string(120, 'n') + ") TLEN(1) OTXT(x))";
  WriteFileCommand parsed;
  EXPECT_FALSE(ParseWriteFile(longName.c_str(), &parsed)) << "a name over 119 characters";
}

TEST_F(AgentCommands, WriteFileStaysBelowTheWorkingDirectory) {
  const std::string dir = qtest::FreshDirectory("commands_wfile");
  ASSERT_EQ(chdir(dir.c_str()), 0);
  EXPECT_EQ(ExecuteCommand("WFILE(FN(a.txt) TLEN(3 OTXT(abcdef))"), 0);
  // The text-file writer ends each write with a line end.
  EXPECT_EQ(ReadText(dir + "/a.txt"), "abc\n");
  EXPECT_EQ(ExecuteCommand("WFILE(FN(a.txt) TLEN(2) ATXT(xyz))"), 0);
  EXPECT_EQ(ReadText(dir + "/a.txt"), "abc\nxy\n");
  EXPECT_EQ(ExecuteCommand("WFILE(FN(a.txt) TLEN(1) OTXT(z))"), 0);
  EXPECT_EQ(ReadText(dir + "/a.txt"), "z\n");
  for (const char* outside :
       {"WFILE(FN(../escape.txt) TLEN(1) OTXT(x))", "WFILE(FN(/tmp/escape.txt) TLEN(1) OTXT(x))"})
    EXPECT_NE(ExecuteCommand(outside), 0) << outside;
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(dir).parent_path() / "escape.txt"));
}

TEST_F(AgentCommands, WarehouseLocationGoesToTheExporter) {
  EXPECT_EQ(ExecuteCommand("QYS_LOC(ip.pipe:#10.1.2.3[63358])"), 0);
  EXPECT_EQ(HistoricalExporter::WarehouseLocation(), "ip.pipe:#10.1.2.3[63358]");
  EXPECT_EQ(ExecuteCommand("QYS_LOC"), 0) << "without an address nothing changes";
  EXPECT_EQ(HistoricalExporter::WarehouseLocation(), "ip.pipe:#10.1.2.3[63358]");
}

TEST_F(AgentCommands, ConfigCommandsActOnStoredRequests) {
  Configuration* manager = Configuration::getManager();
  ASSERT_NE(manager, nullptr);
  ASSERT_TRUE(manager->Enabled());
  StartDetail d = Detail(IntfInterval, 60000, "KEPT", "CFG() AUTO(CMD(x))");
  TargetTable target{};
  memcpy(target.applName, "APP", 3);
  memcpy(target.tableName, "CMDT", 4);
  ContextInfo context{0, 0};
  ASSERT_EQ(RemoteManager::GetManager()->Start(&target, std::move(d), &context), 0);
  StartDetail kept = Detail(IntfInterval, 60000, "KEPT", "CFG() AUTO(CMD(x))");
  kept.detail.instructions = kept.instructions.get();  // the view the start routine hands over
  ASSERT_EQ(manager->storeCommand(&kept.detail, &target, nullptr, &context), 0);
  EXPECT_FALSE(Gone(context.agentRequestId));

  EXPECT_EQ(ExecuteCommand("CFG(STOP(KEPT))"), 0);
  EXPECT_TRUE(WaitUntil([&] { return Gone(context.agentRequestId); }));
  EXPECT_EQ(ExecuteCommand("CFG(STOP(KEPT))"), 2) << "already stopped";
  EXPECT_EQ(ExecuteCommand("CFG(START(KEPT))"), 0);
  EXPECT_EQ(manager->RecordCount(), 1u);
  EXPECT_EQ(ExecuteCommand("CFG(DELETE(KEPT))"), 0);
  EXPECT_EQ(manager->RecordCount(), 0u);
  EXPECT_EQ(ExecuteCommand("CFG(DELETE(KEPT))"), 2);
}

TEST_F(AgentCommands, TraceTakeActionChangesTraceSettings) {
  Novem_RegisterCommandCallback("trace", &QGN_TracingCallback);
  StartDetail d = Detail(IntfEvent, 60000, "TRACER", "");
  ContextInfo context{0, 0};
  ASSERT_EQ(table->AddRequest(std::move(d), &context), 0);
  vexo* request = vexo::UseHandle(context.agentRequestId);
  ASSERT_NE(request, nullptr);
  static char user[] = "nobody";  // the command keeps the user's text
  char good[] = "trace:ENABLE CLASS FLOW";
  char bad[] = "trace:ENABLE CLASS BOGUS";
  EXPECT_EQ(request->ExecuteCommand(user, 0, good, 0), 0);
  EXPECT_NE(request->ExecuteCommand(user, 0, bad, 0), 0);
  request->Stop();
  request->Drop();
}

}  // namespace
}  // namespace agenttest
