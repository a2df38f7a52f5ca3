// The agent's install information "qvr.ini" and its simple configuration file, over
// descriptors of each case's own; the install information against a golden file.
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "agents_fixture.h"
#include "svcagents/agent_config_settings.h"
#include "svcagents/agent_object.h"
#include "svcbase/config_app.h"

namespace {

namespace fs = std::filesystem;
using svcagents::CAgentConfigSettings;
using svcagents::CAgentObject;
using svcagents_testing::AgentsCase;

// Helpers for tests that lay a descriptor and its companion files under the inherited root_ and
// compare the resulting files byte for byte.
class AgentFilesCase : public AgentsCase {
 protected:
  // Binary mode keeps "\n" and "\r" exactly as the test spells them. The temporary stream is
  // closed at the end of its statement, so the text is on disk before the returned path reaches an
  // agent's constructor.
  std::string Write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
    return path.string();
  }
  static std::string Golden(const std::string& name) {
    return FileText(fs::path(SVCAGENTS_GOLDEN) / name);
  }
  // The search resumes behind the inserted text, so a replacement that itself contains the
  // searched text is not replaced again. The searched text must not be empty: it would match at
  // each position and the loop would not end.
  static void Replace(std::string* text, const std::string& from, const std::string& to) {
    for (size_t at = text->find(from); at != std::string::npos; at = text->find(from, at))
      text->replace(at, from.size(), to), at += to.size();
  }
};

// ---- install information

TEST_F(AgentFilesCase, TheInstallSectionOfThePartsExampleIsWrittenOwnerOnly) {
  const fs::path dir = root_ / "APPS" / "AGENTS";
  CAgentObject agent(Write(dir / "abcrzd.ini", "[Identity]\nZelProd=abc\nZelTask=Primary\n"));
  // An earlier run's answers and host lines are gone after the next one.
  Write(dir / "qvr.ini", "[InstallInfo]\nTYPE=AGENT\nANSWER=1\nHOSTNAME=old\nProtocol=IP\n");
  // The old file starts out readable by others, so the 0600 found at the end must come from the
  // update and not from the file laid here.
  chmod((dir / "qvr.ini").c_str(), 0644);
  CAgentConfigSettings settings;
  ASSERT_TRUE(agent.UpdateInstallSection(settings));
  std::string expected = Golden("qvr_example.ini");
  // The root differs between runs; the golden file holds @ROOT@ in its place so that the
  // comparison can still be exact.
  Replace(&expected, "@ROOT@", root_.string());
  EXPECT_EQ(FileText(dir / "qvr.ini"), expected);
  struct stat status {};
  ASSERT_EQ(stat((dir / "qvr.ini").c_str(), &status), 0);
  // The mask drops the file type bits that st_mode carries beside the permissions.
  EXPECT_EQ(status.st_mode & 0777, 0600u);
}

TEST_F(AgentFilesCase, ThePortalServerWritesItsDataSource) {
  const fs::path dir = root_ / "cindrax";
  // The product is matched without regard to case, and only that product gets its data source
  // written: "abc" with the same source has its QVRPATH line before TYPE=AGENT instead.
  struct Case {
    const char* product;
    const char* source;
    bool written;
    const char* line;  // the line before TYPE=AGENT
  } cases[] = {
      {"QPS", "", true, "ODBCDSName="},
      {"qps", "WAREHOUS", true, "ODBCDSName=WAREHOUS"},
      {"abc", "WAREHOUS", true, "QVRPATH="},
      {"QPS", "A\nHOSTNAME=evil", false, ""},
      {"QPS", "A\rB", false, ""},
  };
  for (const Case& c : cases) {
    // Each row starts from an empty directory, or the file written by one row would be taken for
    // the result of the next.
    fs::remove_all(dir);
    CAgentObject agent(
        Write(dir / "qpsrzd.ini", std::string("[Identity]\nZelProd=") + c.product + "\n"));
    Write(dir / "QVR.INI", "old\n");
    CAgentConfigSettings settings;
    // A non-empty source has to be accepted here, even one with a line break, so that the refusal
    // tested below is that of UpdateInstallSection. For the empty source either result will do.
    ASSERT_TRUE(settings.SetValue(svcagents::kOdbcDatasourceName, c.source) || !*c.source);
    EXPECT_EQ(agent.UpdateInstallSection(settings), c.written) << c.product << c.source;
    std::string text = FileText(dir / "QVR.INI");
    if (!c.written) {
      // A refused update must not have touched the file: a source such as "A\nHOSTNAME=evil" would
      // otherwise add a line of its own.
      EXPECT_EQ(text, "old\n") << c.source;
      continue;
    }
    // Both names may exist only where they reach the same file, as on a file system that ignores
    // case.
    EXPECT_FALSE(fs::exists(dir / "qvr.ini") && fs::exists(dir / "QVR.INI") &&
                 !fs::equivalent(dir / "qvr.ini", dir / "QVR.INI"))
        << "one file, found without regard to case";
    size_t type = text.find("TYPE=AGENT\n");
    ASSERT_NE(type, std::string::npos) << text;
    // type - 2 is the last character of the preceding line, so rfind gives the line break before
    // that line. If there is none, npos + 1 wraps to 0: in "A=1\nTYPE=AGENT\n" type is 4, the
    // search starts at 2 and the line starts at 0.
    size_t lineStart = text.rfind('\n', type - 2) + 1;
    // Only the start of the line is compared, which leaves the path after QVRPATH= open.
    EXPECT_EQ(text.compare(lineStart, std::strlen(c.line), c.line), 0) << text;
  }
}

// ---- the simple configuration file

struct SimpleCase {
  const char* what;
  bool serverMode;
  // True expects one [NoC] line at the end of the file; false expects none, even if the input had
  // one.
  bool noConnection;
  const char* http;  // the descriptor's [HTTP] line; empty: none
  const char* input;
  const char* output;
};

class SimpleFileCase : public AgentFilesCase {
 protected:
  // The agent's descriptor with the [HTTP] line, and the file the case rewrites.
  void Run(const SimpleCase& c) {
    // The mode is set outside the agent object, so each row sets it anew rather than inherit that
    // of the row before.
    svcbase::SetMonitoringServerMode(c.serverMode);
    std::string descriptor = "[Identity]\nZelProd=abc\nZelTask=Primary\n";
    if (*c.http) descriptor += std::string("[HTTP]\n") + c.http + "\n";
    // The transport setting in the descriptor is what allows a transport line to be written; the
    // test after this fixture's covers a descriptor without it.
    descriptor += "[Local Settings]\nQRP_FAMILIES=@Protocol@\n";
    CAgentObject agent(Write(root_ / "agents" / "abcrzd.ini", descriptor));
    agent.SetNoConnection(c.noConnection);
    std::string file = Write(root_ / "agents" / "temp.ini", c.input);
    CAgentConfigSettings settings;
    // This port shows up as PORT:1918 in the transport lines expected by the rows with an [HTTP]
    // line.
    ASSERT_TRUE(settings.SetValue(svcagents::kTcpipPort, "1918"));
    EXPECT_TRUE(agent.ConfigureSimpleFile(file, settings)) << c.what;
    EXPECT_EQ(FileText(file), c.output) << c.what;
    // A file named like the input with an "s" before it must not be left beside the result.
    EXPECT_FALSE(fs::exists(root_ / "agents" / "stemp.ini")) << c.what;
  }
};

TEST_F(SimpleFileCase, LocalSettingsGetTheStandAloneSettings) {
  // With no connection the setting is Y. When connected, server mode puts N in each [Local
  // Settings], while without server mode only the first section gets Y and a later one gets no
  // such line. QRP_PORTS lines are dropped. Lines are trimmed where the file has no [Local
  // Settings]; where it has one, "  KEEP = 1  " keeps its blanks.
  const SimpleCase cases[] = {
      {"the documented example", true, true, "HTTP:1920",
       "[Local Settings]\nQRP_FAMILIES=@Protocol@\nVEXO_STANDALONE=N\nQRP_PORTS=(2 135 1918)\n"
       "OTHER=1\n",
       "[Local Settings]\nQRP_FAMILIES=HTTP:1920 IP PORT:1918 SNA use:n IP.PIPE use:n\n"
       "VEXO_STANDALONE=Y\nOTHER=1\n[NoC]\n"},
      {"no [Local Settings], a no-connection agent", true, true, "HTTP:1920",
       " [Identity] \n[NoC]\n  A=1  \n", "[Identity]\nA=1\n[NoC]\n"},
      {"no [Local Settings], a connected agent", true, false, "HTTP:1920",
       "[Identity]\n[noc]\nA=1\n", "[Identity]\nA=1\n"},
      {"an empty [HTTP] line", true, true, "",
       "[Local Settings]\nQRP_FAMILIES=IP.PIPE PORT:1918\nQRP_PORTS=1\nVEXO_STANDALONE=N\n",
       "[Local Settings]\nVEXO_STANDALONE=Y\nQRP_FAMILIES=IP.PIPE PORT:1918\n[NoC]\n"},
      {"server mode on, connected: every section N", true, false, "HTTP:1920",
       "[Local Settings]\nVEXO_STANDALONE=Y\n  KEEP = 1  \n[Mid]\n[LOCAL SETTINGS]\n"
       "VEXO_STANDALONE=Y\n",
       "[Local Settings]\nQRP_FAMILIES=HTTP:1920 IP PORT:1918 SNA use:n IP.PIPE use:n\n"
       "VEXO_STANDALONE=N\n  KEEP = 1  \n[Mid]\n[LOCAL SETTINGS]\n"
       "QRP_FAMILIES=HTTP:1920 IP PORT:1918 SNA use:n IP.PIPE use:n\nVEXO_STANDALONE=N\n"},
      {"server mode off, connected: Y in the first section only", false, false, "HTTP:1920",
       "[Local Settings]\nA=1\n[Local Settings]\nB=2\n",
       "[Local Settings]\nQRP_FAMILIES=HTTP:1920 IP PORT:1918 SNA use:n IP.PIPE use:n\n"
       "VEXO_STANDALONE=Y\nA=1\n[Local Settings]\n"
       "QRP_FAMILIES=HTTP:1920 IP PORT:1918 SNA use:n IP.PIPE use:n\nB=2\n"},
      {"two [NoC] lines, one ending the section", true, true, "",
       "[NoC]\n[Local Settings]\nA=1\n[NoC]\nB=2\n",
       "[Local Settings]\nVEXO_STANDALONE=Y\nA=1\nB=2\n[NoC]\n"},
  };
  for (const SimpleCase& c : cases) Run(c);
}

// A descriptor with an [HTTP] line but no transport setting in its [Local Settings] has no
// transport line to write: every other setting of the file, each holding "=", stays.
TEST_F(AgentFilesCase, AnHttpLineWithoutATransportSettingKeepsEverySetting) {
  svcbase::SetMonitoringServerMode(true);
  const fs::path dir = root_ / "agents";
  CAgentObject agent(Write(dir / "abcrzd.ini",
                           "[Identity]\nZelProd=abc\n[HTTP]\nHTTP:1920\n[Local Settings]\nA=1\n"));
  agent.SetNoConnection(true);
  // The file has a transport line of its own and a value with a second "=", which would show a
  // line being dropped or cut at the wrong "=".
  std::string file =
      Write(dir / "temp.ini", "[Local Settings]\nA=1\nQRP_FAMILIES=IP.PIPE PORT:1918\nB=x=y\n");
  CAgentConfigSettings settings;
  ASSERT_TRUE(settings.SetValue(svcagents::kTcpipPort, "1918"));
  EXPECT_TRUE(agent.ConfigureSimpleFile(file, settings));
  EXPECT_EQ(FileText(file),
            "[Local Settings]\nVEXO_STANDALONE=Y\nA=1\nQRP_FAMILIES=IP.PIPE PORT:1918\nB=x=y\n"
            "[NoC]\n");
}

TEST_F(AgentFilesCase, ARefusedPortOrMissingFileLeavesEverythingAsItWas) {
  const fs::path dir = root_ / "agents";
  CAgentObject agent(Write(dir / "abcrzd.ini",
                           "[Identity]\nZelProd=abc\n[HTTP]\nHTTP:1920\n[Local Settings]\n"
                           "QRP_FAMILIES=@Protocol@\n"));
  const std::string input = "[Local Settings]\nQRP_FAMILIES=@Protocol@\n";
  std::string file = Write(dir / "temp.ini", input);
  CAgentConfigSettings settings;
  // The settings object takes the value as it is, so the check has to happen when the file is
  // configured. Unchecked, the port would bring a section line "[Evil]" into the file.
  ASSERT_TRUE(settings.SetValue(svcagents::kTcpipPort, "1918\n[Evil]"));
  EXPECT_FALSE(agent.ConfigureSimpleFile(file, settings));
  EXPECT_EQ(FileText(file), input);
  EXPECT_NE(LogText().find("line break"), std::string::npos);
  // A valid port is put back so that the two refusals below can only come from the path.
  ASSERT_TRUE(settings.SetValue(svcagents::kTcpipPort, "1918"));
  EXPECT_FALSE(agent.ConfigureSimpleFile((dir / "missing.ini").string(), settings));
  EXPECT_FALSE(fs::exists(dir / "missing.ini"));
  // Despite its name this is a directory: a path that exists but is no regular file is refused as
  // well.
  fs::create_directories(dir / "fifo");
  EXPECT_FALSE(agent.ConfigureSimpleFile((dir / "fifo").string(), settings));
}

}  // namespace
