// The agent component object over descriptors of each case's own: the transport placeholder,
// the site list and ENV file names, the stand-alone line, the hot-standby count, the level
// files, the Java sections, the Environment key and ENV file values, the switch tool's
// lookup and the component list's agent slots.
#include "svcagents/agent_object.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "agents_fixture.h"
#include "svcagents/switch_tool.h"
#include "svccomponents/component_registry.h"
#include "svccomponents/service_config_array.h"

namespace {

namespace fs = std::filesystem;
using svcagents::CAgentObject;
using svcagents_testing::AgentsCase;

// Each case writes descriptors of its own below root_/agents, builds agent objects over them and
// checks the paths, flags and values they report or the bytes left on disk. SetUp of the base
// class gives every TEST_F case an empty tree and its own registry database. SetText fills the
// agent's Environment key there, so that key and the ENV file can be set against each other. The
// key's path is formed from product, version and task, which must therefore agree with the
// descriptor's Identity text. The two plain TEST cases pass text straight to free functions and
// need no tree.
class AgentObjectCase : public AgentsCase {
 protected:
  // The name may hold a subdirectory, as the switch tool's case does, because the parent
  // directories are made first. An existing file is replaced, not extended, so a second Write of
  // abcENV drops the earlier lines.
  std::string Write(const std::string& name, const std::string& text) {
    fs::path path = root_ / "agents" / name;
    fs::create_directories(path.parent_path());
    // The temporary stream closes at the end of this statement, so the bytes are on disk before
    // the path is returned. Binary mode keeps the bytes exactly as the case spells them.
    std::ofstream(path, std::ios::binary) << text;
    return path.string();
  }
  std::string Read(const std::string& name) const { return FileText(root_ / "agents" / name); }
  // The text ends in a newline, so a case can append further sections directly. Ver630 is fixed
  // here and has to match the version given to EnvironmentKeyPath.
  static std::string Identity(const std::string& product, const std::string& task) {
    return "[Identity]\nZelProd=" + product + "\nZelTask=" + task + "\nZelVers=Ver630\n";
  }
};

// ---- the transport placeholder

TEST_F(AgentObjectCase, ADescriptorHoldingThePlaceholderIsLeftByteForByte) {
  // A rewrite would show here, since the text has indented section lines, CRLF ends and a second
  // [Local Settings] with a concrete value. The first transport line already holds the
  // placeholder, in lower case, and that alone decides that nothing is written.
  const std::string text =
      "  [Identity]  \r\nZelProd=abc\r\nZelTask=Primary\r\n   odd line   \r\n[Local Settings]\r\n"
      "QRP_FAMILIES=@protocol@\r\nOTHER=1\r\n[Local Settings]\r\nQRP_FAMILIES=IP.PIPE\r\n";
  std::string path = Write("abcrzd.ini", text);
  CAgentObject agent(path);
  EXPECT_EQ(agent.GetTransportVariable(), "QRP_FAMILIES");
  EXPECT_EQ(Read("abcrzd.ini"), text);
}

// Only lines under [Local Settings] are replaced, in both such sections and whatever the header's
// case; the same variable under [Other] stays "kept". The rewrite also trims headers and lines
// outside [Local Settings], so "  outside  " becomes "outside", while "  OTHER = 1  " and the tab
// before LAST keep their blanks.
TEST_F(AgentObjectCase, AConcreteTransportLineIsRewrittenInEverySection) {
  std::string path = Write("abcrzd.ini",
                           "  [Identity]  \nZelProd=abc\nZelTask=Primary\n  outside  \n"
                           "[Local Settings]\n  OTHER = 1  \nQRP_FAMILIES=HTTP:1920 IP.PIPE "
                           "PORT:1918\n[Other]\nQRP_FAMILIES=kept\n [local settings] \n"
                           "QRP_FAMILIES=IP.PIPE\n\tLAST=2\n");
  CAgentObject agent(path);
  EXPECT_EQ(Read("abcrzd.ini"),
            "[Identity]\nZelProd=abc\nZelTask=Primary\noutside\n[Local Settings]\n"
            "  OTHER = 1  \nQRP_FAMILIES=@Protocol@\n[Other]\nQRP_FAMILIES=kept\n"
            "[local settings]\nQRP_FAMILIES=@Protocol@\n\tLAST=2\n");
  // No file of this name may stay beside the descriptor after a rewrite. Both spellings are looked
  // for because they are different files on a case-sensitive file system.
  for (const char* copy : {"sfixup.ini", "SFIXUP.INI"})
    EXPECT_FALSE(fs::exists(root_ / "agents" / copy)) << copy;
  // The next construction finds the placeholder and leaves the file.
  std::string once = Read("abcrzd.ini");
  CAgentObject again(path);
  EXPECT_EQ(Read("abcrzd.ini"), once);
}

// An empty variable name or a missing [Local Settings] means no rewrite. In the third row the
// placeholder comes first, so the later value IP is left alone. A transport line without "=" still
// counts as one that needs the placeholder.
TEST(TransportPlaceholder, RewritesOnlyWhenTheFirstTransportLineNeedsIt) {
  struct Case {
    const char* what;
    std::string variable;
    std::vector<std::string> lines;
    bool rewritten;
  } cases[] = {
      {"no transport variable", "", {"[Local Settings]", "QRP_FAMILIES=IP"}, false},
      {"no [Local Settings]", "QRP_FAMILIES", {"[Other]", "QRP_FAMILIES=IP"}, false},
      {"placeholder first, a value later",
       "QRP_FAMILIES",
       {"[Local Settings]", "QRP_FAMILIES=@PROTOCOL@", "[Local Settings]", "QRP_FAMILIES=IP"},
       false},
      {"a line without \"=\"", "QTR_TRANSPORT", {"[Local Settings]", "QTR_TRANSPORT"}, true},
  };
  for (Case& c : cases) {
    // The function edits the lines in place, so it gets a copy and c.lines stays as the text to
    // compare with.
    std::vector<std::string> lines = c.lines;
    EXPECT_EQ(svcagents::RewriteTransportPlaceholder(c.variable, &lines), c.rewritten) << c.what;
    if (!c.rewritten) EXPECT_EQ(lines, c.lines) << c.what;
  }
}

// ---- file names and the stand-alone line

TEST_F(AgentObjectCase, SiteListAndEnvFileNamesFollowTheInstance) {
  // The task is added to the site list's name only if the descriptor's file name carries it too:
  // sales with abcrzd_sales.ini gives glb_abc_sales.txt, but with abcrzd_other.ini glb_abc.txt.
  // The match ignores case and the result takes the task's spelling, as in glb_abc_Primary.txt.
  // The ENV file follows the same rule except that Primary adds nothing. For QBV and xjn neither
  // name gets a suffix.
  struct Case {
    const char* file;
    const char* product;
    const char* task;
    const char* env;
    const char* site;
    const char* envFile;
  } cases[] = {
      {"abcrzd_sales.ini", "abc", "sales", "", "glb_abc_sales.txt", "abcENV_sales"},
      {"abcrzd.ini", "abc", "Primary", "", "glb_abc.txt", "abcENV"},
      {"abcrzd_primary.ini", "abc", "Primary", "", "glb_abc_Primary.txt", "abcENV"},
      {"qbvrzd_sales.ini", "QBV", "sales", "", "glb_QBV.txt", "QBVENV"},
      {"xjnrzd_sales.ini", "xjn", "sales", "", "glb_xjn.txt", "xjnENV"},
      {"abcrzd_other.ini", "abc", "sales", "", "glb_abc.txt", "abcENV"},
      {"abcrzd_sales2.ini", "abc", "sales", "ABC.env", "glb_abc_sales.txt", "ABC.env_sales"},
      {"abcrzd_none.ini", "abc", "", "", "glb_abc.txt", "abcENV"},
  };
  for (const Case& c : cases) {
    std::string text = Identity(c.product, c.task);
    // Without a ZelEnv line the ENV file's name is the product code followed by ENV. With ABC.env
    // given, that text takes its place and the instance is still appended, giving ABC.env_sales.
    if (*c.env) text += std::string("ZelEnv=") + c.env + "\n";
    CAgentObject agent(Write(c.file, text));
    const std::string dir = (root_ / "agents").string() + "/";
    EXPECT_EQ(agent.GetGlobalSitePath(), dir + c.site) << c.file;
    EXPECT_EQ(agent.GetEnvFile(), dir + c.envFile) << c.file;
    EXPECT_EQ(agent.IsDatabaseAgentObject(), svcagents::IsDatabaseAgent(c.product)) << c.file;
  }
}

// The whole line is compared without regard to case but with its blanks, so one space before or
// after the text is enough to miss.
TEST_F(AgentObjectCase, OnlyAnExactStandAloneLineMarksTheAgent) {
  struct Case {
    const char* line;
    bool standAlone;
  } cases[] = {
      {"[StandAlone Only]", true},   {"[STANDALONE ONLY]", true}, {" [StandAlone Only]", false},
      {"[StandAlone Only] ", false}, {"[StandAlone]", false},
  };
  for (const Case& c : cases) {
    CAgentObject agent(Write("abcrzd.ini", Identity("abc", "Primary") + c.line + "\n"));
    EXPECT_EQ(agent.IsStandAloneOnly(), c.standAlone) << '"' << c.line << '"';
  }
  // A descriptor that does not exist still yields a usable object, with both flags false.
  CAgentObject missing((root_ / "agents" / "nothing.ini").string());
  EXPECT_FALSE(missing.IsStandAloneOnly());
  EXPECT_FALSE(missing.IsJavaApp());
}

// ---- hot standby

TEST(HotStandby, CountsServersAgainstTheProtocolsInUse) {
  // Standby means more servers than protocols in use, where a protocol marked use:n is not in use.
  // In the first row only IP.PIPE remains, and two servers against one protocol give true; with IP
  // in use as well, two against two give false and a third server gives true. Empty pieces between
  // semicolons are not counted, and an empty transport counts as no protocol, so a single server
  // exceeds it.
  struct Case {
    const char* transport;
    const char* servers;
    bool standby;
  } cases[] = {
      {"IP.PIPE PORT:1918 IP use:n SNA use:n IP.SPIPE use:n", "IP.PIPE:#10.1.1.1;IP.PIPE:hostb",
       true},
      {"IP.PIPE PORT:1918 IP use:n SNA use:n IP.SPIPE use:n", "IP.PIPE:#10.1.1.1", false},
      {"IP.PIPE PORT:1918 IP PORT:1918", "IP.PIPE:a;IP:a", false},
      {"IP.PIPE PORT:1918 IP PORT:1918", "IP.PIPE:a;IP:a;IP.PIPE:b", true},
      {"IP.PIPE PORT:1918", ";;IP.PIPE:a;;", false},
      {"", "a", true},
      {"", "", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(svcagents::HasHotStandbyServer(c.transport, c.servers), c.standby)
        << c.transport << " / " << c.servers;
}

TEST_F(AgentObjectCase, TheEnvFileWinsOverTheRegistryAndIsRequired) {
  // The transport line gives the object the name of its transport variable, under which the key is
  // filled below. As it holds the placeholder already, the descriptor is not rewritten.
  std::string path = Write(
      "abcrzd.ini", Identity("abc", "Primary") + "[Local Settings]\nQRP_FAMILIES=@Protocol@\n");
  CAgentObject agent(path);
  const std::string key = svccomponents::EnvironmentKeyPath("abc", "Ver630", "Primary");
  SetText(key, "QRP_FAMILIES", "IP.PIPE PORT:1918 IP use:n SNA use:n IP.SPIPE use:n");
  SetText(key, "JQ_MALVOLIST", "IP.PIPE:#10.1.1.1;IP.PIPE:hostb");
  // The key alone would already give standby, with two servers against one protocol, so false here
  // comes from the absent ENV file.
  agent.CheckHotStandby();
  EXPECT_FALSE(agent.HotStandby()) << "without an ENV file nothing is counted";
  Write("abcENV", "X=1\n");
  agent.CheckHotStandby();
  EXPECT_TRUE(agent.HotStandby()) << "the registry's values";
  // Only the server list is overridden. The transport text still comes from the key, as without it
  // one server against no protocol would count as standby. The flag was true before this call, so
  // each check must also be able to clear it.
  Write("abcENV", "JQ_MALVOLIST=IP.PIPE:#10.1.1.1\n");
  agent.CheckHotStandby();
  EXPECT_FALSE(agent.HotStandby()) << "the ENV file's server list";
}

// ---- level files, Java sections, values

TEST_F(AgentObjectCase, LevelFilesAndStems) {
  // The stem and the file's name need not agree: QZJ has the stem QZJWIRZD but uses xudwidrm.lvl.
  // The special stem of QPS depends on exact case, as qps gets the ordinary qpsWIRZD although it
  // uses the same level file.
  struct Case {
    const char* product;
    const char* level;
    const char* stem;
  } cases[] = {
      {"QZJ", "xudwidrm.lvl", "QZJWIRZD"},
      {"QPS", "xudwidrm.lvl", "XUDWIDRM"},
      {"qps", "xudwidrm.lvl", "qpsWIRZD"},
      {"abc", "abcwirzd.lvl", "abcWIRZD"},
  };
  for (const Case& c : cases) {
    // Three rows share xudwidrm.lvl, so a file left by one row would break the next row's check
    // that no level file is found yet.
    fs::remove_all(root_ / "agents");
    CAgentObject agent(Write("x.ini", Identity(c.product, "Primary")));
    EXPECT_EQ(agent.GetLevelFileStem(), c.stem) << c.product;
    EXPECT_EQ(agent.GetLevelFile(), "") << c.product;
    // The same object answers differently once the file exists, so the lookup goes to the disk at
    // each call and may not be remembered from construction.
    std::string level = Write(c.level, "level\n");
    EXPECT_EQ(agent.GetLevelFile(), level) << c.product;
  }
}

TEST_F(AgentObjectCase, JavaSectionsNameFilesBesideTheDescriptor) {
  // Only the last part of a section's path counts. C:\old\abc.swt is reduced to abc.swt, with
  // backslashes taken as separators, and joined to the descriptor's directory.
  CAgentObject agent(Write("abcrzd.ini", Identity("abc", "Primary") +
                                             "[Java Switch File]\nC:\\old\\abc.swt\n"
                                             "[Java Runtime File]\nabc.rsp\n"));
  EXPECT_TRUE(agent.IsJavaApp());
  const std::string dir = (root_ / "agents").string();
  EXPECT_EQ(agent.GetSwitchFile(), dir + "/abc.swt");
  EXPECT_EQ(agent.GetRuntimeFile(), dir + "/abc.rsp");
  CAgentObject plain(Write("defrzd.ini", Identity("def", "Primary")));
  EXPECT_FALSE(plain.IsJavaApp());
}

TEST_F(AgentObjectCase, EnvironmentKeyAndEnvFileValues) {
  CAgentObject agent(Write("abcrzd.ini", Identity("abc", "Primary")));
  const std::string key = svccomponents::EnvironmentKeyPath("abc", "Ver630", "Primary");
  SetText(key, "QRP_PORTS", "1918");
  // SetText stores the closing zero as well, so 519 characters take exactly 520 bytes and still
  // fit. One character more makes 521 bytes, and the value then reads as empty rather than cut
  // short.
  SetText(key, "LONG", std::string(519, 'x'));
  SetText(key, "TOO_LONG", std::string(520, 'x'));
  EXPECT_EQ(agent.GetEnvironmentStringValue("QRP_PORTS"), "1918");
  EXPECT_EQ(agent.GetEnvironmentStringValue("LONG").size(), 519u);
  EXPECT_EQ(agent.GetEnvironmentStringValue("TOO_LONG"), "") << "over the 520-byte buffer";
  EXPECT_EQ(agent.GetEnvironmentStringValue("MISSING"), "");

  Write("abcENV", "#QRP_PORTS=1\nQRP_PORTS=a=b\nEMPTY=\n");
  Write("abcENV_old", "EMPTY=from old\nOLDONLY=x\n");
  // With fallback set, a name that has no value in abcENV is looked up in abcENV_old. An empty
  // value counts as none, so EMPTY yields "from old" with the fallback and an empty text without
  // it.
  struct Case {
    const char* name;
    bool fallback;
    const char* value;
  } cases[] = {
      {"QRP_PORTS", false, "1"},  // the first line holding the name, commented or not
      {"EMPTY", false, ""},      {"EMPTY", true, "from old"}, {"OLDONLY", true, "x"},
      {"OLDONLY", false, ""},    {"qrp_ports", true, ""},  // exact case
  };
  for (const Case& c : cases)
    EXPECT_EQ(agent.GetEnvFileValue(c.name, c.fallback), c.value) << c.name << c.fallback;
  // The value begins after the last "=" of the line, so A=x=last gives "last" and not "x=last".
  Write("abcENV", "A=x=last\n");
  EXPECT_EQ(agent.GetEnvFileValue("A", false), "last");

  // All four values are set first, since a missing value also reads as empty and would otherwise
  // pass for a deleted one. KEEP shows that the rest of the key survives.
  for (const char* name : {"QRP_PORTS", "JQ_MALVOLIST", "QTR_WAPPC32", "KEEP"})
    SetText(key, name, "v");
  agent.DeleteConnectionValues();
  for (const char* name : {"QRP_PORTS", "JQ_MALVOLIST", "QTR_WAPPC32"})
    EXPECT_EQ(agent.GetEnvironmentStringValue(name), "") << name;
  EXPECT_EQ(agent.GetEnvironmentStringValue("KEEP"), "v");
}

TEST_F(AgentObjectCase, EncipheredMembersAreNeverLogged) {
  const std::string secret = "{AES256:keyfile:a}c2VjcmV0dGV4dA==";
  {
    // The agent's block ends before the log is read, so anything written while the object is
    // destroyed is searched too.
    CAgentObject agent(Write("abcrzd.ini", Identity("abc", "Primary")));
    agent.m_sWarehousePassword = secret;
    agent.m_sAdminPassword = secret;
    agent.m_sPortalUserid = secret;
  }
  std::string log = LogText();
  EXPECT_EQ(log.find(secret), std::string::npos);
  // A piece of the text is searched for as well, which catches a value logged only in part.
  EXPECT_EQ(log.find("c2VjcmV0"), std::string::npos);
  // The member's name has to appear, otherwise the two searches above would also pass on a log
  // that never mentions these members.
  EXPECT_NE(log.find("m_sWarehousePassword"), std::string::npos);
  svcagents::WipedText text;
  text = "abc";
  text.Clear();
  EXPECT_TRUE(text.empty());
}

// ---- the switch tool's lookup

TEST_F(AgentObjectCase, TheSwitchToolIsFoundInTheProgramDirectoryThenAbsolutePath) {
  auto tool = [this](const std::string& dir) {
    std::string path = Write(dir + "/qvrswjava", "#!/bin/sh\nexit 0\n");
    // Every copy is made executable, so a copy that is passed over is refused for its directory
    // and not for its mode.
    chmod(path.c_str(), 0700);
    return path;
  };
  const std::string own = tool("own"), onPath = tool("onpath");
  const std::string planted = tool("component");
  const std::string agents = (root_ / "agents").string();
  const char* oldPath = std::getenv("PATH");
  // The text is copied because setenv below may invalidate the pointer that getenv returned.
  const std::string saved = oldPath ? oldPath : "";
  const std::string cwd = fs::current_path().string();
  // The planted copy now lies in the current directory, where an empty PATH entry or "." would
  // lead to it. The rows expect such entries to be skipped and the search to go on to the next
  // absolute one.
  fs::current_path(agents + "/component");
  struct Case {
    std::string programDirectory;
    std::string path;
    std::string found;
  } cases[] = {
      {agents + "/own", agents + "/onpath", own},
      {agents + "/nothing", agents + "/onpath", onPath},
      {"", ":.:component:" + agents + "/onpath", onPath},
      {"", ":.::component", ""},
      {"own", "", ""},
  };
  for (const Case& c : cases) {
    setenv("PATH", c.path.c_str(), 1);
    int error = 0;
    EXPECT_EQ(svcagents::LocateSwitchTool(c.programDirectory, &error), c.found)
        << c.programDirectory << " " << c.path;
    EXPECT_EQ(error, c.found.empty() ? ENOENT : 0);
  }
  // The PATH variable and the current directory belong to the whole process, so both are put back
  // for the cases that run after this one.
  setenv("PATH", saved.c_str(), 1);
  fs::current_path(cwd);
  EXPECT_FALSE(planted.empty());
}

// ---- the component list's agent slots

TEST_F(AgentObjectCase, TheListMakesAgentObjects) {
  Write("abcrzd.ini", Identity("abc", "Primary") + "[StandAlone Only]\n");
  svccomponents::ComponentConstructors table;
  svcagents::FillAgentConstructors(&table);
  // Both constructors are called below, one by BuildArray and one directly, so an empty slot has
  // to stop the case here.
  ASSERT_TRUE(table.agentFile && table.agentService);
  svccomponents::CServiceConfigArray list(table);
  ASSERT_TRUE(list.BuildArray((root_ / "agents").string(), false, false));
  ASSERT_EQ(list.size(), 1u);
  EXPECT_STREQ(list[0].GetRuntimeClassName(), "CAgentObject");
  EXPECT_TRUE(list[0].IsStandAloneOnly());
  // A null service still gives an agent object, which then reports that it has no service.
  svccomponents::ComponentPointer fromService = table.agentService(nullptr);
  EXPECT_STREQ(fromService->GetRuntimeClassName(), "CAgentObject");
  EXPECT_FALSE(fromService->HasService());
}

}  // namespace
