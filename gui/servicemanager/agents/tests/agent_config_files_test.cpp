// The agent's configuration files over descriptors of each case's own: the transport text
// and server lists, the generated ini, "qvr.ini" and the site lists, the read-back, a round
// trip through both, and the site list merge with the clock injected.
#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "agents_fixture.h"
#include "svcagents/agent_config_settings.h"
#include "svcagents/agent_object.h"
#include "svcagents/agent_transport.h"
#include "svccomponents/component_registry.h"

namespace {

namespace fs = std::filesystem;
using svcagents::AgentSettingKey;
using svcagents::CAgentConfigSettings;
using svcagents::CAgentObject;
using svcagents_testing::AgentsCase;
using Values = std::map<AgentSettingKey, std::string>;

// Fills the map through SetValue, so the values of the tables below go through the same trimming
// as a value typed by a user.
CAgentConfigSettings Settings(const Values& values) {
  CAgentConfigSettings settings;
  for (const auto& [key, value] : values) settings.SetValue(key, value);
  return settings;
}

// Checks the server list and the transport text made from one plan. The transport text names the
// slots' protocols in slot order, IP.UDP being written as IP, then adds "use:n" for those of IP,
// SNA, IP.PIPE and IP.SPIPE, in that order, that no slot took. A slot that names nothing still
// counts as an entry: "none" before IP.PIPE gives ";IP.PIPE:hosta" and a leading blank in the
// transport text. A numeric host gets a "#", a named one does not.
TEST(TransportText, PortsServersAndTheUseTail) {
  struct Case {
    const char* what;
    Values values;
    const char* servers;
    const char* transport;
  } cases[] = {
      {"the slot mix",
       {{svcagents::kProtocol1, "IP.PIPE"},
        {svcagents::kProtocol2, "IP.UDP"},
        {svcagents::kIpPipeHost, "10.0.0.5"},
        {svcagents::kIpPipePort, "1918"},
        {svcagents::kTcpipHost, "hosta"},
        {svcagents::kTcpipPort, "1918"}},
       "IP.PIPE:#10.0.0.5;IP:hosta",
       "IP.PIPE PORT:1918 IP PORT:1918 SNA use:n IP.SPIPE use:n"},
      {"a first slot naming nothing",
       {{svcagents::kProtocol1, "none"},
        {svcagents::kProtocol2, "IP.PIPE"},
        {svcagents::kIpPipeHost, "hosta"},
        {svcagents::kIpPipePort, "1918"}},
       ";IP.PIPE:hosta",
       " IP.PIPE PORT:1918 IP use:n SNA use:n IP.SPIPE use:n"},
      {"slot names compared exactly",
       {{svcagents::kProtocol1, "ip.pipe"}, {svcagents::kIpPipeHost, "hosta"}},
       "",
       " IP use:n SNA use:n IP.PIPE use:n IP.SPIPE use:n"},
      {"pools and SNA",
       {{svcagents::kProtocol1, "IP.UDP"},
        {svcagents::kProtocol2, "SNA"},
        {svcagents::kTcpipHost, "hosta"},
        {svcagents::kTcpipPort, "1918 6014-6020 7000"},
        {svcagents::kSnaNetname, "NET"},
        {svcagents::kSnaLuName, "LU"},
        {svcagents::kSnaLogmode, "MODE"},
        {svcagents::kSnaTpName, "TP"}},
       "IP:hosta;SNA:NET.LU.MODE.TP",
       "IP PORT:1918 POOL:6014-6020 POOL:7000 SNA PORT:135 IP.PIPE use:n IP.SPIPE use:n"},
  };
  for (const Case& c : cases) {
    svcagents::ServerPlan plan = svcagents::FirstServerPlan(Settings(c.values));
    EXPECT_EQ(svcagents::JoinEntries(plan.servers), c.servers) << c.what;
    EXPECT_EQ(svcagents::TransportText(plan, ""), c.transport) << c.what;
  }
  // PORT: goes only to a plain number in first place; a range there and each later word become
  // POOL:. So "1918 6014-6020 7000" in the table gives one port and two pools, while 1918 behind a
  // range is a pool itself.
  EXPECT_EQ(svcagents::PortText("6014-6020 1918"), " POOL:6014-6020 POOL:1918");
  EXPECT_EQ(svcagents::PortText(""), "");
  // With no protocol set the slot part is empty, which leaves two blanks after "HTTP:1920": one
  // behind the leading text and one in front of the "use:n" tail.
  svcagents::ServerPlan none = svcagents::FirstServerPlan(CAgentConfigSettings());
  EXPECT_EQ(svcagents::TransportText(none, "HTTP:1920"),
            "HTTP:1920  IP use:n SNA use:n IP.PIPE use:n IP.SPIPE use:n");
}

// Gives each test a directory of its own with a descriptor and a "qvr.ini", and helpers that write
// and read files there as exact text.
class ConfigFilesCase : public AgentsCase {
 protected:
  void SetUp() override {
    // The base set-up comes first because root_, used on the next line, belongs to AgentsCase.
    AgentsCase::SetUp();
    dir_ = root_ / "agents";
    fs::create_directories(dir_);
  }
  // Replaces a file of the same name. Binary mode keeps each "\n" one byte, which the exact
  // comparisons rely on, and the temporary stream closes at the end of its statement, so the text
  // is in the file before the path is returned.
  std::string Write(const std::string& name, const std::string& text) {
    std::ofstream(dir_ / name, std::ios::binary) << text;
    return (dir_ / name).string();
  }
  std::string Read(const std::string& name) const { return FileText(dir_ / name); }
  // An agent whose descriptor has its own [Local Settings], an override section and,
  // with ownSites, a "QRP_GLBSITES=" line; "qvr.ini" written by the install step.
  CAgentObject Agent(bool ownSites = false, const std::string& product = "abc") {
    // The blanks and the repeated B matter to the expected ini: the section header and X=1 come
    // out trimmed, the KEEP line keeps its blanks, and of the two B lines the last one, 3, wins,
    // listed after A. QRP_PORTS and QRPFC_MODE are there to be dropped.
    Write("abcrzd.ini", "[Identity]\nZelProd=" + product +
                            "\nZelTask=Primary\nZelVers=Ver630\n  [Local Settings]  \n"
                            "QRP_FAMILIES=@Protocol@\nQRP_PORTS=1918\n  KEEP = 1  \n"
                            "QTR_WAPPC32=old.dll\nQRPFC_MODE=x\n" +
                            (ownSites ? "QRP_GLBSITES=glb_abc.txt\n" : "") +
                            "[Override Local Settings]\nB=2\nA=1\nB=3\n[Other]\n  X=1  \n");
    // ConfigureFiles adds its lines to this file and does not create it; without it the call
    // fails, as the end of the refusal test shows.
    Write("qvr.ini", "[InstallInfo]\nTYPE=AGENT\n");
    return CAgentObject((dir_ / "abcrzd.ini").string());
  }
  // Holds the descriptor, the generated ini, "qvr.ini", the site lists and their backups.
  fs::path dir_;
};

const Values kPipeAndSecond = {
    {svcagents::kProtocol1, "IP.PIPE"},   {svcagents::kIpPipeHost, "10.0.0.5"},
    {svcagents::kIpPipePort, "1918"},     {svcagents::kTcpipHost, "10.0.0.5"},
    {svcagents::kFtoFlag, "Y"},           {svcagents::kFtoProtocol1, "ip.spipe"},
    {svcagents::kFtoIpsPipeHost, "hostb"}};

// Follows one accepted map into the four files that a single ConfigureFiles call writes.
TEST_F(ConfigFilesCase, TheGeneratedIniQvrIniAndSiteLists) {
  CAgentObject agent = Agent(true);
  ASSERT_TRUE(agent.ConfigureFiles(dir_.string(), "temp.ini", Settings(kPipeAndSecond)));
  // The transport text describes the first server only: IP.SPIPE is marked "use:n" although the
  // second server is reached over it.
  EXPECT_EQ(Read("qvr.ini"),
            "[InstallInfo]\nTYPE=AGENT\nHOSTNAME=#10.0.0.5\n"
            "Protocol=IP.PIPE PORT:1918 IP use:n SNA use:n IP.SPIPE use:n\n");
  // The descriptor's sections come first, without QRP_PORTS, QRPFC_MODE and the override section.
  // A second [Local Settings] closes the file: the server list with both servers, then the merged
  // override values, then QTR_WAPPC32. The descriptor's own QTR_WAPPC32=old.dll stays in its
  // place, as no server uses SNA.
  EXPECT_EQ(Read("temp.ini"),
            "[Identity]\nZelProd=abc\nZelTask=Primary\nZelVers=Ver630\n[Local Settings]\n"
            "QRP_FAMILIES=@Protocol@\n  KEEP = 1  \nQTR_WAPPC32=old.dll\n"
            "QRP_GLBSITES=glb_abc.txt\n[Other]\nX=1\n[Local Settings]\n"
            "JQ_MALVOLIST=IP.PIPE:#10.0.0.5;IP.SPIPE:hostb\nA=1\nB=3\nQTR_WAPPC32=dummy.dll\n");
  // The agent's own list, named by its "QRP_GLBSITES=" line, takes both servers, one to a line,
  // where JQ_MALVOLIST joins them with ";".
  EXPECT_EQ(Read("glb_abc.txt"), "IP.PIPE:#10.0.0.5\nIP.SPIPE:hostb\n");
  EXPECT_EQ(Read("glb_site.txt"), "IP.PIPE:#10.0.0.5\n") << "the second server not merged";
}

// SNA counts even when the second server alone uses it, and the partition settings become lines of
// the last section, ahead of the server list.
TEST_F(ConfigFilesCase, SnaInTheSecondServerOnlyAndThePartition) {
  CAgentObject agent = Agent(false, "qfw");
  Values values = {{svcagents::kProtocol1, "IP.PIPE"},
                   {svcagents::kIpPipeHost, "hosta"},
                   {svcagents::kIpPipePort, "1918"},
                   {svcagents::kIpPipeFirewallFlag, "y"},
                   {svcagents::kIpPipeTranslationFlag, "Y"},
                   {svcagents::kIpPipePartition, "PART1"},
                   {svcagents::kIpPipePartitionFile, "/etc/part.txt"},
                   {svcagents::kFtoFlag, "Y"},
                   {svcagents::kFtoProtocol1, "SNA"},
                   {svcagents::kFtoSnaNetname, "NET"},
                   {svcagents::kFtoSnaLuName, "LU"},
                   {svcagents::kFtoSnaLogmode, "MODE"},
                   {svcagents::kFtoSnaTpName, "TP"}};
  ASSERT_TRUE(agent.ConfigureFiles(dir_.string(), "temp.ini", Settings(values)));
  std::string ini = Read("temp.ini");
  // The generated section is the last of two with this name, so the search runs from the end; a
  // search from the start would find the descriptor's section.
  std::string last = ini.substr(ini.rfind("[Local Settings]"));
  EXPECT_EQ(last,
            "[Local Settings]\nQRP_PARTITION=PART1\nQRP_PARTITIONFILE=/etc/part.txt\n"
            "JQ_MALVOLIST=IP.PIPE:hosta;SNA:NET.LU.MODE.TP\nA=1\nB=3\nQTR_WAPPC32=\n");
  // The test above, with no SNA server, keeps this line and ends on QTR_WAPPC32=dummy.dll; here
  // the line goes and the last section ends on an empty QTR_WAPPC32=.
  EXPECT_EQ(ini.find("QTR_WAPPC32=old.dll"), std::string::npos) << "dropped with SNA named";
  // QRPFC_ lines go with or without SNA; the expected ini of the test above has none either.
  EXPECT_EQ(ini.find("QRPFC_"), std::string::npos);
}

// Each row spoils one key of a map that is otherwise accepted, so the refusal is due to that key.
// Keys are checked even when no slot uses their protocol: the SNA, IP.UDP and IP.SPIPE rows fail
// although the first server uses IP.PIPE alone. The refused characters are those that would change
// the written text: "a;IP:evil" would read as two servers, and "h\nX=1" would add a line to an
// ini.
TEST_F(ConfigFilesCase, RefusedValuesAndMissingFilesWriteNothing) {
  struct Case {
    const char* what;
    AgentSettingKey key;
    const char* value;
  } cases[] = {
      {"a host with a blank", svcagents::kIpPipeHost, "host a"},
      {"a host with \";\"", svcagents::kTcpipHost, "a;IP:evil"},
      {"a second host with \":\"", svcagents::kFtoIpsPipeHost, "b:1"},
      {"an SNA name with a tab", svcagents::kSnaLuName, "LU\t1"},
      {"a partition with \";\"", svcagents::kIpPipePartition, "p;q"},
      {"a port with a letter", svcagents::kIpPipePort, "1918x"},
      {"a port pool with \";\"", svcagents::kTcpipPort, "1918 6014-6020;"},
      {"a partition file with a line break", svcagents::kIpPipePartitionFile, "a\nB=1"},
      // The transport text takes one port after PORT:, and pools only for IP.UDP.
      {"an IP.PIPE port of two words", svcagents::kIpPipePort, "1918 6014"},
      {"an IP.SPIPE port pool", svcagents::kIpsPipePort, "3660-3670"},
      {"a port past 65535", svcagents::kIpPipePort, "70000"},
      {"a pool without its low bound", svcagents::kTcpipPort, "1918 -5"},
      {"an SNA LU name with a dot", svcagents::kSnaLuName, "LU.X"},
      {"a halvex name with a line break", svcagents::kHalvexName, "h\nX=1"},
  };
  for (const Case& c : cases) {
    // Writes the descriptor and "qvr.ini" anew, so every row starts from the same files.
    CAgentObject agent = Agent(true);
    Values values = kPipeAndSecond;
    values[c.key] = c.value;
    EXPECT_FALSE(agent.ConfigureFiles(dir_.string(), "temp.ini", Settings(values))) << c.what;
    // An unchanged "qvr.ini" and no new file show that all values are checked before the first
    // write; a check made between the writes would leave some files done and others not.
    EXPECT_EQ(Read("qvr.ini"), "[InstallInfo]\nTYPE=AGENT\n") << c.what;
    for (const char* name : {"temp.ini", "glb_abc.txt", "glb_site.txt"})
      EXPECT_FALSE(fs::exists(dir_ / name)) << c.what << " " << name;
    // The log has to name the setting, so that a user can tell which of the values was refused.
    EXPECT_NE(LogText().find(std::string("refused: ") + svcagents::AgentSettingName(c.key)),
              std::string::npos)
        << c.what;
  }
  // The settings are good this time; the missing "qvr.ini" alone makes the call fail, and it does
  // so before "temp.ini" is written.
  CAgentObject agent = Agent();
  fs::remove(dir_ / "qvr.ini");
  EXPECT_FALSE(agent.ConfigureFiles(dir_.string(), "temp.ini", Settings(kPipeAndSecond)));
  EXPECT_FALSE(fs::exists(dir_ / "temp.ini"));
  EXPECT_FALSE(fs::exists(dir_ / "qvr.ini"));
}

// ---- the read-back

class ReadBackCase : public ConfigFilesCase {
 protected:
  // The three parts repeat ZelProd, ZelVers and ZelTask of the descriptor that Agent() writes.
  // They have to change together, or the values a test stores are not the ones the agent looks up.
  std::string Key() const { return svccomponents::EnvironmentKeyPath("abc", "Ver630", "Primary"); }
};

TEST_F(ReadBackCase, TransportTextsReadBackIntoSlots) {
  struct Case {
    const char* what;
    const char* transport;
    const char* servers;
    bool read;
    Values expected;
  } cases[] = {
      {"the pool read-back",
       "IP PORT:1918 POOL:6014-6020 IP.PIPE PORT:1918 SNA use:n IP.SPIPE use:n",
       "IP:#10.0.0.5;IP.PIPE:hosta",
       true,
       {{svcagents::kProtocol1, "IP.UDP"},
        {svcagents::kTcpipPort, "1918 6014-6020"},
        {svcagents::kTcpipHost, "10.0.0.5"},
        {svcagents::kProtocol2, "IP.PIPE"},
        {svcagents::kIpPipePort, "1918"},
        {svcagents::kIpPipeHost, "hosta"},
        {svcagents::kIpPipeFirewallFlag, "N"},
        {svcagents::kFtoFlag, "N"},
        {svcagents::kCase, "M"}}},
      {"one IP.SPIPE protocol sets the firewall flag",
       "IP.SPIPE PORT:3660 IP use:n SNA use:n IP.PIPE use:n",
       "IP.SPIPE:hosts;IP.SPIPE:#10.1.1.2",
       true,
       {{svcagents::kProtocol1, "IP.SPIPE"},
        {svcagents::kIpsPipePort, "3660"},
        {svcagents::kIpsPipeHost, "hosts"},
        {svcagents::kIpPipeFirewallFlag, "Y"},
        {svcagents::kIpPipeTranslationFlag, "N"},
        {svcagents::kFtoFlag, "Y"},
        {svcagents::kFtoProtocol1, "IP.SPIPE"},
        {svcagents::kFtoIpsPipeHost, "10.1.1.2"}}},
      {"all use:n", "IP use:n SNA use:n IP.PIPE use:n IP.SPIPE use:n", "IP:a", false, {}},
  };
  for (const Case& c : cases) {
    CAgentObject agent = Agent();
    // The ENV file is named after the product. QRP_FAMILIES carries the transport text and
    // JQ_MALVOLIST the server list, the same two texts that ConfigureFiles produces.
    Write("abcENV",
          std::string("QRP_FAMILIES=") + c.transport + "\nJQ_MALVOLIST=" + c.servers + "\n");
    CAgentConfigSettings settings;
    EXPECT_EQ(agent.GetConfigurationSettings(&settings), c.read) << c.what;
    // Compares only the listed keys; the map may hold others, filled from the defaults.
    for (const auto& [key, value] : c.expected)
      EXPECT_EQ(settings.GetValue(key), value) << c.what << " key " << key;
    // A read that finds no protocol in use returns false but still leaves defaults in the map:
    // Protocol1 is IP.PIPE although the map began empty.
    if (!c.read) EXPECT_EQ(settings.GetValue(svcagents::kProtocol1), "IP.PIPE") << c.what;
  }
}

// The choice between the registry and the ENV file is made value by value, and the file has to
// exist even if the registry could answer.
TEST_F(ReadBackCase, ARegistryValueWinsAndAMissingEnvFileFails) {
  CAgentObject agent = Agent();
  CAgentConfigSettings settings;
  EXPECT_FALSE(agent.GetConfigurationSettings(&settings)) << "no ENV file";
  SetText(Key(), "QRP_PARTITIONFILE", "/registry/part.txt");
  SetText(Key(), "QRP_FAMILIES", "IP.PIPE PORT:1918 IP use:n SNA use:n IP.SPIPE use:n");
  // QRP_FAMILIES differs from the registry's on purpose of the check below: this text would give
  // IP.UDP, the registry's gives IP.PIPE. QRP_PARTITION and JQ_MALVOLIST stand only here and so
  // are taken from the file.
  Write("abcENV",
        "QRP_PARTITIONFILE=/env/part.txt\nQRP_PARTITION=P1\nQRP_FAMILIES=IP PORT:1\n"
        "JQ_MALVOLIST=IP.PIPE:hosta\n");
  ASSERT_TRUE(agent.GetConfigurationSettings(&settings));
  EXPECT_EQ(settings.GetValue(svcagents::kIpPipePartitionFile), "/registry/part.txt");
  EXPECT_EQ(settings.GetValue(svcagents::kIpPipePartition), "P1");
  // Neither source stores this flag; it is Y because a partition name was read.
  EXPECT_EQ(settings.GetValue(svcagents::kIpPipeTranslationFlag), "Y");
  EXPECT_EQ(settings.GetValue(svcagents::kProtocol1), "IP.PIPE");
  EXPECT_EQ(settings.GetValue(svcagents::kIpPipeHost), "hosta");
}

// Maps through ConfigureFiles; the generated ini's last [Local Settings] and the
// "Protocol=" line go into the Environment key as the installer runtime puts them, and the
// read-back gives the map back.
TEST_F(ReadBackCase, RoundTrip) {
  using namespace svcagents;
  struct Case {
    const char* what;
    Values values;
    std::vector<AgentSettingKey> notRead;  // keys the read-back does not give back
  } cases[] = {
      {"IP.UDP with pools, numeric host",
       {{kProtocol1, "IP.UDP"}, {kTcpipHost, "10.0.0.5"}, {kTcpipPort, "1918 6014-6020"}},
       {}},
      {"IP.PIPE and IP.SPIPE, named hosts, a partition",
       {{kProtocol1, "IP.PIPE"},
        {kProtocol2, "IP.SPIPE"},
        {kIpPipeHost, "hosta"},
        {kIpPipePort, "1918"},
        {kIpsPipeHost, "hosta"},
        {kIpsPipePort, "3660"},
        {kIpPipeFirewallFlag, "Y"},
        {kIpPipeTranslationFlag, "Y"},
        {kIpPipePartition, "PART1"}},
       {kIpPipeFirewallFlag}},
      {"SNA with a hot standby over IP.PIPE",
       {{kProtocol1, "SNA"},
        {kSnaNetname, "NET"},
        {kSnaLuName, "LU"},
        {kSnaLogmode, "MODE"},
        {kSnaTpName, "TP"},
        {kSnaLocalLu, "LOCAL"},
        {kFtoFlag, "Y"},
        {kFtoProtocol1, "IP.PIPE"},
        {kFtoIpPipeHost, "10.1.1.9"}},
       {}},
  };
  for (const Case& c : cases) {
    // Registry values win over the ENV file, so what an earlier row stored has to go first; the
    // QRP_PARTITION of the second row would otherwise still be read in the third.
    svccomponents::DeleteRegistryTree(svccomponents::LocalMachine(), Key());
    CAgentObject agent = Agent();
    ASSERT_TRUE(agent.ConfigureFiles(dir_.string(), "temp.ini", Settings(c.values))) << c.what;
    std::string ini = Read("temp.ini");
    // 17 is the length of "[Local Settings]\n", so the text starts at the section's first value.
    std::string last = ini.substr(ini.rfind("[Local Settings]\n") + 17);
    // Puts each line of the section into the key. The loop counts on the ini ending in a line
    // break: after the last line, end + 1 equals last.size() and the loop stops.
    for (size_t start = 0; start < last.size();) {
      size_t end = last.find('\n', start);
      std::string line = last.substr(start, end - start);
      // Splits at the first "=", so a value that has one itself stays whole.
      size_t equals = line.find('=');
      if (equals != std::string::npos)
        SetText(Key(), line.substr(0, equals), line.substr(equals + 1));
      start = end + 1;
    }
    std::string qvr = Read("qvr.ini");
    // 9 is the length of "Protocol=".
    size_t protocol = qvr.find("Protocol=") + 9;
    // The transport text has to come from "qvr.ini", since the generated ini has only the
    // placeholder "@Protocol@" for QRP_FAMILIES, and that in its first [Local Settings].
    SetText(Key(), "QRP_FAMILIES", qvr.substr(protocol, qvr.find('\n', protocol) - protocol));
    // Empty but present: a missing file would fail the read, and an empty one leaves the registry
    // as the only source of the texts.
    Write("abcENV", "");
    CAgentConfigSettings back;
    ASSERT_TRUE(agent.GetConfigurationSettings(&back)) << c.what;
    for (const auto& [key, value] : c.values) {
      bool skipped = false;
      // The one key listed is the firewall flag. The read-back table above shows it following from
      // the protocols, Y for IP.SPIPE alone and N for IP.UDP with IP.PIPE.
      for (AgentSettingKey k : c.notRead) skipped = skipped || k == key;
      if (!skipped)
        EXPECT_EQ(back.GetValue(key), value) << c.what << " key " << AgentSettingName(key);
    }
  }
}

// ---- the site list

class SiteListCase : public ConfigFilesCase {
 protected:
  // A fixed clock makes the backup's name predictable. tm_year counts from 1900 and tm_mon from 0,
  // so month 11 appears as 12 in the name, and At(7) gives a stamp ending in 080507.
  static std::tm At(int second) {
    std::tm when{};
    when.tm_year = 2026 - 1900;
    when.tm_mon = 11;
    when.tm_mday = 29;
    when.tm_hour = 8;
    when.tm_min = 5;
    when.tm_sec = second;
    return when;
  }
};

TEST_F(SiteListCase, MergesByExactAddress) {
  struct Case {
    const char* what;
    const char* old;  // nullptr: no file
    const char* list;
    const char* result;
  } cases[] = {
      {"no old file", nullptr, "IP.PIPE:#10.0.0.5;IP:#10.0.0.5",
       "IP.PIPE:#10.0.0.5\nIP:#10.0.0.5\n"},
      {"protocol-blind", "IP.PIPE:hosta\nIP.PIPE:hostb\n", "IP.SPIPE:hosta",
       "IP.SPIPE:hosta\nIP.PIPE:hostb\n"},
      {"case and \"#\" kept apart", "IP.PIPE:hosta\nIP:10.0.0.5\n", "IP.PIPE:HOSTA;IP:#10.0.0.5",
       "IP.PIPE:HOSTA\nIP:#10.0.0.5\nIP.PIPE:hosta\nIP:10.0.0.5\n"},
      {"two entries on one line", "IP.PIPE:a;IP:b\n", "IP.PIPE:c", "IP.PIPE:c\nIP.PIPE:a\nIP:b\n"},
      {"duplicates kept", "IP:x\nIP:x\nnocolon\n;;\n", "IP:y", "IP:y\nIP:x\nIP:x\n"},
      {"an empty list", "IP:x\n", "", "\nIP:x\n"},
  };
  for (const Case& c : cases) {
    // Every row uses the same clock and so the same backup name; a file left from the row before
    // would falsify the checks. The directory has to be back before Agent() writes into it.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    CAgentObject agent = Agent();
    agent.SetClock([] { return At(7); });
    if (c.old) Write("glb_site.txt", c.old);
    ASSERT_TRUE(agent.WriteGlbSite(c.list)) << c.what;
    EXPECT_EQ(Read("glb_site.txt"), c.result) << c.what;
    // There is a backup exactly when there was an old file, and it holds the old text unchanged,
    // with the lines that the merge leaves out.
    EXPECT_EQ(fs::exists(dir_ / "20261229-080507_glb_site.bak"), c.old != nullptr) << c.what;
    if (c.old) EXPECT_EQ(Read("20261229-080507_glb_site.bak"), c.old) << c.what;
  }
}

TEST_F(SiteListCase, BackupsOfOneSecondAndABackupThatCannotBeMade) {
  CAgentObject agent = Agent();
  agent.SetClock([] { return At(9); });
  Write("glb_site.txt", "IP:first\n");
  ASSERT_TRUE(agent.WriteGlbSite("IP:second"));
  // Both merges run at the same second and share one backup name. The first saves "IP:first"; the
  // second saves the list as the first merge left it.
  ASSERT_TRUE(agent.WriteGlbSite("IP:third"));
  EXPECT_EQ(Read("20261229-080509_glb_site.bak"), "IP:second\nIP:first\n")
      << "the second merge of the same second replaces the backup";
  EXPECT_EQ(Read("glb_site.txt"), "IP:third\nIP:second\nIP:first\n");

  // A directory standing at the backup's name: logged, the old servers still carried over.
  agent.SetClock([] { return At(10); });
  // The inner directory keeps the outer one from being empty, so the name cannot be freed by a
  // plain remove.
  fs::create_directories(dir_ / "20261229-080510_glb_site.bak" / "inside");
  ASSERT_TRUE(agent.WriteGlbSite("IP:fourth"));
  EXPECT_EQ(Read("glb_site.txt"), "IP:fourth\nIP:third\nIP:second\nIP:first\n");
  EXPECT_NE(LogText().find("20261229-080510_glb_site.bak not made"), std::string::npos);

  // A site list that cannot be read: false, nothing written.
  fs::remove(dir_ / "glb_site.txt");
  // A directory at the list's name exists but cannot be read as a file, which sets this case apart
  // from a list that is merely absent, where the merge succeeds.
  fs::create_directories(dir_ / "glb_site.txt");
  EXPECT_FALSE(agent.WriteGlbSite("IP:fifth"));
  EXPECT_TRUE(fs::is_directory(dir_ / "glb_site.txt"));
}

}  // namespace
