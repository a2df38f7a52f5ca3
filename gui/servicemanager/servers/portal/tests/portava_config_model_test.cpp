// Dialog 147's model over a test install of the portal server: the fields and enablings it
// opens with (the plain-text version test of the LDAP check), the upper-case rule, OK's
// port checks, Enter that checks and stays, the snapshot question only for a moved address,
// the reconfiguration script's words, markers and deadline, the host check before it, the
// warehouse question, and the LDAP variables written back with the bind password enciphered.
#include "svcportal/portava_config_model.h"

#include <signal.h>

#include <chrono>
#include <deque>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "portal_fixture.h"
#include "svcportal/ldap_variables.h"

namespace {

namespace fs = std::filesystem;
using svcagents::AgentSettingKey;
using svcagents::CAgentConfigSettings;
using svcportal::CPortavaConfigModel;
using svcportal::PortavaConfigSetup;
using Values = std::map<AgentSettingKey, std::string>;

// Plays the user for the model: the test sets the answers and edits beforehand, and each call
// leaves a trace to compare afterwards. Boxes and questions share one list, so their order is
// checked too.
class ScriptedUi : public svcportal::PortavaConfigUi {
 public:
  bool RunLdapDialog(svcagents::EnvVariableMap& map) override {
    ++ldapDialogs;
    // Read before the edits are applied, so it holds the password as the model handed it to the
    // dialog.
    passwordSeen = map[svcportal::kLdapBindPassword];
    // The edits go into the map even when the answer is a cancel, as in a dialog that changed
    // values before it was left.
    for (const auto& [name, value] : ldapEdits) map[name] = value;
    return ldapAnswer;
  }
  bool RunSingleSignOnDialog(svcagents::EnvVariableMap&, bool serviceStarted) override {
    ++singleSignOnDialogs;
    startedSeen = serviceStarted;
    return singleSignOnAnswer;
  }
  void ShowWarning(const std::string& caption, const std::string& text) override {
    boxes.push_back("warning " + caption + ": " + text);
  }
  void ShowError(const std::string& text) override { boxes.push_back("error " + text); }
  void ShowInformation(const std::string& text) override { boxes.push_back("information " + text); }
  bool AskQuestion(const std::string& text) override {
    // The two long known questions are recorded under short labels; other questions keep their
    // text, so an unexpected one shows up readable in a failed comparison.
    boxes.push_back(text == svcportal::kSnapshotQuestion    ? "question snapshot"
                    : text == svcportal::kWarehouseQuestion ? "question warehouse"
                                                            : "question " + text);
    // With no answer left the reply is No, so an unplanned question starts nothing but still
    // stands in the list.
    if (answers.empty()) return false;
    bool answer = answers.front();
    answers.pop_front();
    return answer;
  }
  // The parameter hides the member of the same name, hence this->.
  void SetBusy(bool busy) override { this->busy.push_back(busy); }
  void RunWarehouseDialog(svcagents::CAgentObject&) override { ++warehouseDialogs; }

  std::map<std::string, std::string> ldapEdits;
  bool ldapAnswer = true;
  bool singleSignOnAnswer = true;
  std::deque<bool> answers;
  int ldapDialogs = 0, singleSignOnDialogs = 0, warehouseDialogs = 0;
  std::string passwordSeen;
  // Starts as true, so that a false seen later must have come from the model.
  bool startedSeen = true;
  std::vector<std::string> boxes;
  std::vector<bool> busy;
};

CAgentConfigSettings Settings(const Values& values) {
  CAgentConfigSettings settings;
  for (const auto& [key, value] : values) settings.SetValue(key, value);
  return settings;
}

// The common starting point: one protocol with a complete address, so OK's check for required
// settings is met.
const Values kPipe = {{svcagents::kProtocol1, "IP.PIPE"},
                      {svcagents::kIpPipeHost, "HUBHOST"},
                      {svcagents::kIpPipePort, "1918"}};

class PortavaConfigModelTest : public svcportal_testing::PortalCase {
 protected:
  // Without a portal object the LDAP check stays disabled. The reconfigure and silent flags keep
  // their defaults, and tests that need them set them on the result.
  PortavaConfigSetup Setup(svcagents::CAgentObject* portal = nullptr) const {
    PortavaConfigSetup setup;
    setup.caption = "Configure Portal Server";
    setup.portal = portal;
    setup.portalDirectory = portalDirectory_.string();
    return setup;
  }
  // The portal server's DSW1 as a stored, enciphered connection: no warehouse question.
  void StoreDsw1() const { SetText(svcagents::kPortalServerKey, "DSW1", Tag("DSN=w;UID=u;PWD=p")); }
  // Stays empty, which stands for a configuration with no protocol used before and therefore no
  // address that could have moved.
  CAgentConfigSettings previous_;
};

// The rows separate two conditions. The partition name needs both IP.PIPE and the translation
// flag, so the stored "ZONE1" is dropped in rows two and three. The partition file depends on
// partitionFileFlag instead and is still shown in row two. Row three also finds IP.UDP in the
// third protocol slot, so the slot does not matter.
TEST_F(PortavaConfigModelTest, OpensWithTheFieldsOfTheSettingsAndItsEnablings) {
  struct Case {
    const char* name;
    Values stored;
    bool partitionFileFlag;
    std::string partitionFile, partitionName;
    bool nat, udp, pipe, spipe, sna;
  } cases[] = {
      {"IP.PIPE with address translation: partition name and file",
       {{svcagents::kProtocol1, "IP.PIPE"},
        {svcagents::kIpPipeTranslationFlag, "Y"},
        {svcagents::kIpPipePartition, "ZONE1"},
        {svcagents::kIpPipePartitionFile, "/p/qrp.txt"}},
       true,
       "/p/qrp.txt",
       "ZONE1",
       true,
       false,
       true,
       false,
       false},
      {"without the translation flag no partition name",
       {{svcagents::kProtocol1, "IP.PIPE"},
        {svcagents::kProtocol2, "SNA"},
        {svcagents::kIpPipePartition, "ZONE1"},
        {svcagents::kIpPipePartitionFile, "/p/qrp.txt"}},
       true,
       "/p/qrp.txt",
       "",
       false,
       false,
       true,
       false,
       true},
      {"the translation flag counts only with IP.PIPE; no file without the flag",
       {{svcagents::kProtocol1, "IP.SPIPE"},
        {svcagents::kProtocol3, "IP.UDP"},
        {svcagents::kIpPipeTranslationFlag, "Y"},
        {svcagents::kIpPipePartition, "ZONE1"},
        {svcagents::kIpPipePartitionFile, "/p/qrp.txt"}},
       false,
       "",
       "",
       false,
       true,
       false,
       true,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CAgentConfigSettings settings = Settings(c.stored);
    PortavaConfigSetup setup = Setup();
    setup.partitionFileFlag = c.partitionFileFlag;
    CPortavaConfigModel model(setup, settings, previous_);
    EXPECT_EQ(model.fields.partitionFile, c.partitionFile);
    EXPECT_EQ(model.fields.partitionName, c.partitionName);
    EXPECT_EQ(model.NatEnabled(), c.nat);
    EXPECT_EQ(model.InUse(svcportal::kIpUdp), c.udp);
    EXPECT_EQ(model.InUse(svcportal::kIpPipe), c.pipe);
    EXPECT_EQ(model.InUse(svcportal::kIpSpipe), c.spipe);
    EXPECT_EQ(model.InUse(svcportal::kSna), c.sna);
    EXPECT_FALSE(model.LdapEnabled()) << "no portal object";
  }
}

TEST_F(PortavaConfigModelTest, TheLdapCheckFollowsTheVersionTextAndTheEnvFile) {
  struct Case {
    const char* version;
    bool ldapEnabled;
  } versions[] = {{"06.10.00.00", false},
                  {"06.20.00.09", false},
                  {"06.20.01.00", true},
                  {"06.30.00.00", true},
                  {"10.00.00.00", true}};
  for (const Case& c : versions) {
    SCOPED_TRACE(c.version);
    auto portal = Portal(c.version);
    CAgentConfigSettings settings = Settings(kPipe);
    CPortavaConfigModel model(Setup(portal.get()), settings, previous_);
    EXPECT_EQ(model.LdapEnabled(), c.ldapEnabled);
  }
  // Only the exact value YES counts: "yes" and a missing variable both read as off. Single sign-on
  // also needs LDAP, so in the third row its own YES has no effect.
  struct Checks {
    const char* env;
    bool ldap, singleSignOn;
  } checks[] = {
      {"QPS_LDAP_ENABLED=YES\r\nQPS_LDAP_SSO_ENABLED=YES\r\n", true, true},
      {"QPS_LDAP_ENABLED=YES\r\nQPS_LDAP_SSO_ENABLED=NO\r\n", true, false},
      {"QPS_LDAP_ENABLED=NO\r\nQPS_LDAP_SSO_ENABLED=YES\r\n", false, false},
      {"QPS_LDAP_ENABLED=yes\r\n", false, false},
      {"OTHER=1\r\n", false, false},
  };
  for (const Checks& c : checks) {
    SCOPED_TRACE(c.env);
    // Has to come before Portal(), which writes a default ENV file only when there is none, and
    // before the model, which takes its checks from the file.
    WriteEnv(c.env);
    auto portal = Portal("06.20.01.00");
    CAgentConfigSettings settings = Settings(kPipe);
    CPortavaConfigModel model(Setup(portal.get()), settings, previous_);
    EXPECT_EQ(model.fields.ldap, c.ldap);
    EXPECT_EQ(model.fields.singleSignOn, c.singleSignOn);
    // The enabling follows the LDAP check and not the stored single sign-on value: in the second
    // row the box is enabled but not checked.
    EXPECT_EQ(model.SingleSignOnEnabled(), c.ldap);
  }
}

// Only "M" keeps the case as typed; "U" and an empty rule both convert.
TEST_F(PortavaConfigModelTest, ConvertToUpperCaseStoresTheNamesInUpperCase) {
  for (const char* caseRule : {"U", "M", ""}) {
    SCOPED_TRACE(caseRule);
    Values stored = {{svcagents::kProtocol1, "IP.PIPE"},
                     {svcagents::kProtocol2, "SNA"},
                     {svcagents::kIpPipeTranslationFlag, "Y"},
                     {svcagents::kCase, caseRule}};
    CAgentConfigSettings settings = Settings(stored);
    CPortavaConfigModel model(Setup(), settings, previous_);
    auto& f = model.fields;
    // The fields are filled after the model was built, as a user would, and StoreFields() is then
    // called directly, without OK's checks.
    f.pipeHost = "myhost";
    f.udpHost = "udp.example";
    f.snaNetwork = "net";
    f.snaLu = "lu";
    f.snaLogmode = "mode";
    f.snaLocalLu = "alias";
    f.snaTp = "qrpllbd";
    f.partitionName = "zone";
    f.partitionFile = "/opt/Q/part.txt";
    model.StoreFields();
    const bool upper = std::string(caseRule) != "M";
    // The empty rule does not stay empty: it is stored as "U".
    EXPECT_EQ(settings.GetValue(svcagents::kCase), upper ? "U" : "M");
    EXPECT_EQ(settings.GetValue(svcagents::kIpPipeHost), upper ? "MYHOST" : "myhost");
    // IP.UDP is not among the protocols in use here, yet its host is stored and converted as well.
    EXPECT_EQ(settings.GetValue(svcagents::kTcpipHost), upper ? "UDP.EXAMPLE" : "udp.example");
    EXPECT_EQ(settings.GetValue(svcagents::kSnaNetname), upper ? "NET" : "net");
    EXPECT_EQ(settings.GetValue(svcagents::kSnaLuName), upper ? "LU" : "lu");
    EXPECT_EQ(settings.GetValue(svcagents::kSnaLogmode), upper ? "MODE" : "mode");
    EXPECT_EQ(settings.GetValue(svcagents::kSnaLocalLu), upper ? "ALIAS" : "alias");
    // The translation flag in the stored settings matters for this name, as the field is in use
    // only with IP.PIPE and that flag.
    EXPECT_EQ(settings.GetValue(svcagents::kIpPipePartition), upper ? "ZONE" : "zone");
    // The TP name and the partition file keep their case.
    EXPECT_EQ(settings.GetValue(svcagents::kSnaTpName), "qrpllbd");
    EXPECT_EQ(settings.GetValue(svcagents::kIpPipePartitionFile), "/opt/Q/part.txt");
    EXPECT_EQ(model.TpIndex(), 1);
  }
}

// Walks from incomplete to complete and back. The pipe host alone is not enough while SNA is also
// in use; SNA needs its network, log mode, LU and TP name.
TEST_F(PortavaConfigModelTest, OkIsEnabledOnceTheProtocolsInUseHaveTheirSettings) {
  CAgentConfigSettings settings =
      Settings({{svcagents::kProtocol1, "IP.PIPE"}, {svcagents::kProtocol2, "SNA"}});
  CPortavaConfigModel model(Setup(), settings, previous_);
  EXPECT_FALSE(model.UpdateOkButton());
  model.fields.pipeHost = "hub";
  EXPECT_FALSE(model.UpdateOkButton());
  model.fields.snaNetwork = "NET";
  model.fields.snaLogmode = "MODE";
  model.fields.snaLu = "LU";
  model.fields.snaTp = "SNASOCKETS";
  EXPECT_TRUE(model.UpdateOkButton());
  // Blanks do not count as a host, so OK is disabled again although the field is not empty.
  model.fields.pipeHost = "  ";
  EXPECT_FALSE(model.UpdateOkButton());
}

// Refused lists keep the dialog open, while low ports only warn and let it close. The stored
// column shows which text the settings hold after either outcome.
TEST_F(PortavaConfigModelTest, OkChecksThePortListsOfTheProtocolsInUse) {
  const std::string poolsOnlyForIp =
      "warning Invalid Port Pool: Port pools can only be specified for IP protocol.";
  // Starts with the colon because the caption before it differs: a single number is reported as a
  // port number, a range as a port pool.
  const std::string notPositive = ": Port numbers must be positive integers less than 65535.";
  const std::string lowPort =
      ": Specifying a TCP/IP port number between 0 and 1024 may cause a\nconflict as these ports "
      "are reserved for well-known services.";
  // The range rows sit on both sides of the limit. 1000-2024 spans 1025 ports and is refused;
  // 1000-2023 spans exactly 1024 and is accepted, with a warning only because it starts below
  // 1024. A descending range such as 2000-1000 gets the text about positive integers.
  struct Case {
    const char* protocol;
    std::string text;
    bool silent;
    bool closes;
    // Both trimmed and normalised forms occur: "  1918   2000 " becomes "1918 2000" for IP.UDP,
    // but for IP.PIPE only the outer blanks go.
    std::string stored;  // the port setting afterwards
    std::vector<std::string> boxes;
  } cases[] = {
      {"IP.UDP", "1918 1919-1920", false, true, "1918 1919-1920", {}},
      {"IP.PIPE", "1918 1919-1920", false, false, "1918 1919-1920", {poolsOnlyForIp}},
      {"IP.SPIPE", "3660-3661", false, false, "3660-3661", {poolsOnlyForIp}},
      {"IP.UDP", "  1918   2000 ", false, true, "1918 2000", {}},
      // Only the IP.UDP edit gets the list back normalised.
      {"IP.PIPE", "  1918   2000 ", false, true, "1918   2000", {}},
      {"IP.UDP",
       "1000-2024",
       false,
       false,
       "1000-2024",
       {"warning Invalid Port Pool: Port pool ranges must not exceed 1024 ports for one "
        "specified range."}},
      {"IP.UDP", "1000-2023", false, true, "1000-2023", {"warning Invalid Port Pool" + lowPort}},
      {"IP.UDP", "80", false, true, "80", {"warning Invalid Port Number" + lowPort}},
      {"IP.PIPE", "99999", false, false, "99999", {"warning Invalid Port Number" + notPositive}},
      {"IP.PIPE", "0", false, false, "0", {"warning Invalid Port Number" + notPositive}},
      {"IP.UDP",
       "70000-70001",
       false,
       false,
       "70000-70001",
       {"warning Invalid Port Pool" + notPositive}},
      {"IP.UDP",
       "2000-1000",
       false,
       false,
       "2000-1000",
       {"warning Invalid Port Pool" + notPositive}},
      {"IP.SPIPE", "3660 x", false, false, "3660 x", {"warning Invalid Port Number" + notPositive}},
      // Silent mode takes pools for the pipes too, and its boxes show their captions only.
      {"IP.PIPE", "1918 1919-1920", true, true, "1918 1919-1920", {}},
      {"IP.SPIPE", "900-910", true, true, "900-910", {"warning Invalid Port Pool: "}},
      {"IP.UDP", "1000-2024", true, false, "1000-2024", {"warning Invalid Port Pool: "}},
  };
  // Each protocol has its own host and port setting, and the host must be filled too, or a row
  // would fail for a missing host and not for its ports.
  const std::map<std::string, std::pair<AgentSettingKey, AgentSettingKey>> keys = {
      {"IP.UDP", {svcagents::kTcpipHost, svcagents::kTcpipPort}},
      {"IP.PIPE", {svcagents::kIpPipeHost, svcagents::kIpPipePort}},
      {"IP.SPIPE", {svcagents::kIpsPipeHost, svcagents::kIpsPipePort}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.protocol) + " '" + c.text + "'" + (c.silent ? " silent" : ""));
    const auto [hostKey, portKey] = keys.at(c.protocol);
    CAgentConfigSettings settings =
        Settings({{svcagents::kProtocol1, c.protocol}, {hostKey, "HUB"}, {portKey, c.text}});
    PortavaConfigSetup setup = Setup();
    setup.silentMode = c.silent;
    CPortavaConfigModel model(setup, settings, previous_);
    ScriptedUi ui;
    EXPECT_EQ(model.Ok(ui, true), c.closes);
    // The whole list is compared, so an extra box fails the row too. Setup() gives no portal
    // object and no reconfigure flag here, and no row expects a question.
    EXPECT_EQ(ui.boxes, c.boxes);
    EXPECT_EQ(settings.GetValue(portKey), c.stored);
  }
}

// The second argument of Ok() tells whether the dialog may close. With false the fields are still
// stored and checked, but the result is false even when all is in order.
TEST_F(PortavaConfigModelTest, EnterInAFieldRunsTheChecksButLeavesTheDialogOpen) {
  WriteEnv("QPS_LDAP_ENABLED=NO\r\n");
  auto portal = Portal("06.20.01.00");
  const std::string before = FileText(EnvPath());
  CAgentConfigSettings settings = Settings(kPipe);
  CPortavaConfigModel model(Setup(portal.get()), settings, previous_);
  model.fields.pipeHost = "newhub";
  ScriptedUi ui;
  EXPECT_FALSE(model.Ok(ui, false));
  // The settings change although the dialog stays open; with no case rule stored the host is
  // converted to upper case.
  EXPECT_EQ(settings.GetValue(svcagents::kIpPipeHost), "NEWHUB");
  EXPECT_TRUE(ui.boxes.empty());
  // Compared as a whole file, so any rewrite that changed a byte would show.
  EXPECT_EQ(FileText(EnvPath()), before);
  // A port refused on Enter shows its box all the same.
  model.fields.pipePort = "x";
  EXPECT_FALSE(model.Ok(ui, false));
  EXPECT_EQ(ui.boxes.size(), 1u);
}

// The first row needs its "M" rule: otherwise storing would turn "hubhost" into "HUBHOST" and the
// comparison that ignores case would not be tested. In the last row IP.SPIPE has a new address but
// no earlier one, so nothing has moved.
TEST_F(PortavaConfigModelTest, OnlyAMovedAddressOfAProtocolUsedBeforeAsksTheSnapshotQuestion) {
  // A stored data source keeps the warehouse question away, leaving only the snapshot question to
  // appear in the list.
  StoreDsw1();
  struct Case {
    const char* name;
    Values before, after;
    bool asks;
  } cases[] = {
      {"unchanged, the host in another case",
       kPipe,
       {{svcagents::kProtocol1, "IP.PIPE"},
        {svcagents::kIpPipeHost, "hubhost"},
        {svcagents::kIpPipePort, "1918"},
        {svcagents::kCase, "M"}},
       false},
      {"another host",
       kPipe,
       {{svcagents::kProtocol1, "IP.PIPE"},
        {svcagents::kIpPipeHost, "OTHER"},
        {svcagents::kIpPipePort, "1918"}},
       true},
      {"another port",
       kPipe,
       {{svcagents::kProtocol1, "IP.PIPE"},
        {svcagents::kIpPipeHost, "HUBHOST"},
        {svcagents::kIpPipePort, "1920"}},
       true},
      {"a protocol not used before does not count",
       kPipe,
       {{svcagents::kProtocol1, "IP.PIPE"},
        {svcagents::kProtocol2, "IP.SPIPE"},
        {svcagents::kIpPipeHost, "HUBHOST"},
        {svcagents::kIpPipePort, "1918"},
        {svcagents::kIpsPipeHost, "ELSEWHERE"},
        {svcagents::kIpsPipePort, "3660"}},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto portal = Portal("06.20.01.00");
    CAgentConfigSettings before = Settings(c.before);
    CAgentConfigSettings settings = Settings(c.after);
    PortavaConfigSetup setup = Setup(portal.get());
    setup.reconfigure = true;
    CPortavaConfigModel model(setup, settings, before);
    ScriptedUi ui;
    // One No is queued in every row; where no question is asked it simply stays unused.
    ui.answers = {false};
    // Declining the snapshot does not hold the dialog open.
    EXPECT_TRUE(model.Ok(ui, true));
    EXPECT_EQ(ui.boxes,
              c.asks ? std::vector<std::string>{"question snapshot"} : std::vector<std::string>{});
    EXPECT_TRUE(ScriptWords().empty()) << "No runs no script";
  }
  // Without the reconfigure flag a moved address asks nothing.
  auto portal = Portal("06.20.01.00");
  CAgentConfigSettings before = Settings(kPipe);
  CAgentConfigSettings settings = Settings(kPipe);
  // The move is the same kind as in the second row above, so only the missing reconfigure flag
  // explains the silence.
  settings.SetValue(svcagents::kIpPipeHost, "OTHER");
  CPortavaConfigModel model(Setup(portal.get()), settings, before);
  ScriptedUi ui;
  EXPECT_TRUE(model.Ok(ui, true));
  EXPECT_TRUE(ui.boxes.empty());
}

// No ends OK early: it closes the dialog before the warehouse question and before the ENV file is
// written. This test stores no DSW1 itself, unlike its neighbours.
TEST_F(PortavaConfigModelTest, NoToTheSnapshotQuestionClosesWithoutTheWarehouseAndTheLdapFile) {
  WriteEnv("QPS_LDAP_ENABLED=NO\r\n");
  const std::string before = FileText(EnvPath());
  auto portal = Portal("06.20.01.00");
  CAgentConfigSettings previous = Settings(kPipe);
  CAgentConfigSettings settings = Settings(kPipe);
  PortavaConfigSetup setup = Setup(portal.get());
  setup.reconfigure = true;
  CPortavaConfigModel model(setup, settings, previous);
  // The move is made in the field and not in the settings, so the comparison with the earlier
  // address has to use what OK has just stored.
  model.fields.pipeHost = "newhub";
  ScriptedUi ui;
  ui.answers = {false};
  EXPECT_TRUE(model.Ok(ui, true));
  EXPECT_EQ(ui.boxes, std::vector<std::string>{"question snapshot"});
  EXPECT_EQ(FileText(EnvPath()), before);
}

// The script double exits with 7 in both modes, so the success text cannot come from the exit
// code. It depends on the marker files made for the old address, here below Malvo/OLDHUB_1918 and
// in sqllib.
TEST_F(PortavaConfigModelTest, YesRunsTheScriptInTheInstallDirectoryAndTheMarkersDecide) {
  StoreDsw1();
  struct Case {
    const char* mode;
    std::string shown;
  } cases[] = {
      {"markers", "information Reconfiguration successful."},
      {"none", "information Reconfigured, but custom data for OLDHUB on 1918 lost."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    // The first row leaves its markers behind. If they stayed, the "none" row would find them and
    // report success.
    fs::remove_all(portalDirectory_ / "sqllib");
    fs::remove_all(portalDirectory_ / "Malvo");
    SetScriptMode(c.mode);
    auto portal = Portal("06.20.01.00");
    // Both protocols move in this case, UDPHUB to UDPHUB2 and OLDHUB on 1918 to NEWHUB on 1920, to
    // show which pair is passed on.
    CAgentConfigSettings previous = Settings({{svcagents::kProtocol1, "IP.UDP"},
                                              {svcagents::kProtocol2, "IP.PIPE"},
                                              {svcagents::kTcpipHost, "UDPHUB"},
                                              {svcagents::kTcpipPort, "1918"},
                                              {svcagents::kIpPipeHost, "OLDHUB"},
                                              {svcagents::kIpPipePort, "1918"}});
    CAgentConfigSettings settings = Settings({{svcagents::kProtocol1, "IP.UDP"},
                                              {svcagents::kProtocol2, "IP.PIPE"},
                                              {svcagents::kTcpipHost, "udphub2"},
                                              {svcagents::kTcpipPort, "1918"},
                                              {svcagents::kIpPipeHost, "newhub"},
                                              {svcagents::kIpPipePort, "1920"}});
    PortavaConfigSetup setup = Setup(portal.get());
    setup.reconfigure = true;
    CPortavaConfigModel model(setup, settings, previous);
    ScriptedUi ui;
    ui.answers = {true};
    EXPECT_TRUE(model.Ok(ui, true));
    EXPECT_EQ(ui.boxes, (std::vector<std::string>{"question snapshot", c.shown}));
    // The busy state is switched on once and off once, so it does not remain after the script
    // ends.
    EXPECT_EQ(ui.busy, (std::vector<bool>{true, false}));
    // The later protocol's move wins; the script ran in the install directory.
    EXPECT_EQ(ScriptWords(), (std::vector<std::string>{"OLDHUB", "1918", "NEWHUB", "1920"}));
  }
}

// Old and new address both become words of the script, and the double even builds a path from the
// old one, so the rows spoil either side. The last row is a 64-letter label, one more than the 63
// that DNS allows.
TEST_F(PortavaConfigModelTest, AnAddressThatIsNoHostOrPortNeverReachesTheScript) {
  struct Case {
    std::string oldHost, oldPort, newHost, newPort;
  } cases[] = {
      {"OLDHUB", "1918", "HUB;REBOOT", "1918"},
      {"OLDHUB", "1918", "$(TOUCH X)", "1918"},
      {"OLDHUB", "1918", "A..B", "1918"},
      {"OLDHUB", "1918", "-HUB", "1918"},
      {"OLD HUB", "1918", "NEWHUB", "1918"},
      {"OLDHUB", "", "NEWHUB", "1918"},
      {"OLDHUB", "1918 1920", "NEWHUB", "1918"},
      {"../..", "1918", "NEWHUB", "1918"},
      {"OLDHUB", "1918", std::string(64, 'A'), "1918"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.oldHost + " " + c.oldPort + " " + c.newHost + " " + c.newPort);
    CAgentConfigSettings previous = Settings({{svcagents::kProtocol1, "IP.UDP"},
                                              {svcagents::kTcpipHost, c.oldHost},
                                              {svcagents::kTcpipPort, c.oldPort}});
    CAgentConfigSettings settings = Settings({{svcagents::kProtocol1, "IP.UDP"},
                                              {svcagents::kTcpipHost, c.newHost},
                                              {svcagents::kTcpipPort, c.newPort}});
    PortavaConfigSetup setup = Setup();
    setup.reconfigure = true;
    CPortavaConfigModel model(setup, settings, previous);
    ScriptedUi ui;
    // Yes is answered in each row, so only the check of the address can keep the script from
    // running.
    ui.answers = {true};
    EXPECT_FALSE(model.Ok(ui, true));
    // Has to stop the test on a mismatch, as the next line reads the second box. The first one is
    // the snapshot question.
    ASSERT_EQ(ui.boxes.size(), 2u);
    // A bad port, such as the empty one or "1918 1920", is reported with the same host name text.
    EXPECT_EQ(ui.boxes[1], "error Invalid server host name specified");
    EXPECT_TRUE(ScriptWords().empty());
  }
  // The grammar takes names, IPv4 and IPv6 addresses.
  for (const char* host : {"hub", "hub-1.example.com", "10.0.0.1", "fe80::1", "A1"})
    EXPECT_TRUE(svcportal::IsHostNameOrAddress(host)) << host;
  // Rejected are the empty name, a dot at either end, an underscore, both slashes and anything
  // after a semicolon, even behind a valid IPv4 address.
  for (const char* host : {"", "hub.", ".hub", "hub_1", "hub/x", "hub\\x", "10.0.0.1;x"})
    EXPECT_FALSE(svcportal::IsHostNameOrAddress(host)) << host;
}

// Polls up to 100 times with 50 ms between, about 5 seconds, because a killed process does not
// vanish at once.
bool Gone(pid_t pid) {
  for (int i = 0; i < 100; ++i) {
    // Signal 0 sends nothing and only asks whether the process can be signalled; an error is taken
    // as gone.
    if (::kill(pid, 0) != 0) return true;
    // A killed process that nobody has waited for yet still answers signal 0, so its state is read
    // too; Z marks such a zombie. Splitting at blanks works because the name of the sleep child
    // contains none.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string pidText, name, state;
    stat >> pidText >> name >> state;
    if (state == "Z") return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// In "hang" mode the script starts a child that sleeps 60 seconds and waits for it. Ending just
// the script would leave that child running, so the test looks for the child and not for the
// script.
TEST_F(PortavaConfigModelTest, AScriptPastItsTimeIsEndedWithItsGroupAndTheDataCountsLost) {
  StoreDsw1();
  SetScriptMode("hang");
  CAgentConfigSettings previous = Settings(kPipe);
  CAgentConfigSettings settings = Settings(kPipe);
  settings.SetValue(svcagents::kIpPipeHost, "NEWHUB");
  PortavaConfigSetup setup = Setup();
  setup.reconfigure = true;
  CPortavaConfigModel model(setup, settings, previous);
  ScriptedUi ui;
  ui.answers = {true};
  // The steady clock is not moved by changes of the system time, which could otherwise distort the
  // measured span.
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(model.Ok(ui, true));
  // Well below the child's 60 seconds, so Ok() cannot have returned merely because the sleep ended
  // by itself.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  // This mode makes no marker files, so the custom data of the old address counts as lost.
  EXPECT_EQ(ui.boxes.back(), "information Reconfigured, but custom data for HUBHOST on 1918 lost.");
  std::ifstream childFile(portalDirectory_ / "record/child");
  pid_t child = 0;
  // Must stop the test on failure: with child still 0, the kill in Gone() would ask about the
  // test's own process group and find it alive.
  ASSERT_TRUE(childFile >> child) << "the script started its child";
  EXPECT_TRUE(Gone(child)) << "the script's process group was ended";
}

// Three conditions meet here: a stored DSW1 or silent mode suppresses the question, and only Yes
// to it opens the dialog. OK closes in every row, whatever the answer.
TEST_F(PortavaConfigModelTest, TheWarehouseQuestionOnlyWithoutAStoredPortalDataSource) {
  struct Case {
    const char* name;
    bool dsw1;
    bool silent;
    bool answer;
    std::vector<std::string> boxes;
    int dialogs;
  } cases[] = {
      {"no DSW1: asked, Yes opens 173", false, false, true, {"question warehouse"}, 1},
      {"no DSW1: asked, No", false, false, false, {"question warehouse"}, 0},
      {"silent mode asks nothing", false, true, true, {}, 0},
      {"a stored DSW1 asks nothing", true, false, true, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both branches write the value, so that no row depends on what the row before it stored.
    if (c.dsw1)
      StoreDsw1();
    else
      SetText(svcagents::kPortalServerKey, "DSW1", "");
    auto portal = Portal("06.20.01.00");
    CAgentConfigSettings settings = Settings(kPipe);
    PortavaConfigSetup setup = Setup(portal.get());
    setup.silentMode = c.silent;
    CPortavaConfigModel model(setup, settings, previous_);
    ScriptedUi ui;
    // The rows that expect no question get a Yes as well; if the question were asked after all,
    // both the box list and the dialog count would differ.
    ui.answers = {c.answer};
    EXPECT_TRUE(model.Ok(ui, true));
    EXPECT_EQ(ui.boxes, c.boxes);
    EXPECT_EQ(ui.warehouseDialogs, c.dialogs);
  }
}

// Uses one model for three attempts: LDAP dialog cancelled, single sign-on dialog cancelled, then
// both confirmed. Only the last may touch the ENV file.
TEST_F(PortavaConfigModelTest, LdapOnWritesTheVariablesWithTheBindPasswordEnciphered) {
  StoreDsw1();
  // OTHER and TAIL stand around the LDAP lines to show that foreign lines keep their text and
  // place.
  WriteEnv("OTHER=1\r\nQPS_LDAP_ENABLED=YES\r\nQPS_LDAP_SSO_ENABLED=YES\r\nQPS_LDAP_BIND_PWD=" +
           Tag("old-Secret") + "\r\nQPS_LDAP_HOST=ldap1\r\nTAIL=2\r\n");
  auto portal = Portal("06.20.01.00");
  CAgentConfigSettings settings = Settings(kPipe);
  CPortavaConfigModel model(Setup(portal.get()), settings, previous_);
  ASSERT_TRUE(model.fields.ldap);
  ASSERT_TRUE(model.fields.singleSignOn);

  // A cancelled LDAP dialog keeps this one open with nothing written.
  const std::string before = FileText(EnvPath());
  ScriptedUi cancelled;
  cancelled.ldapAnswer = false;
  EXPECT_FALSE(model.Ok(cancelled, true));
  // The file holds the password only enciphered; the dialog gets it in clear from the map.
  EXPECT_EQ(cancelled.passwordSeen, "old-Secret");
  // The single sign-on dialog comes second and is not opened once the first is cancelled.
  EXPECT_EQ(cancelled.singleSignOnDialogs, 0);
  // ... and so does a cancelled single sign-on dialog.
  cancelled.ldapAnswer = true;
  cancelled.singleSignOnAnswer = false;
  EXPECT_FALSE(model.Ok(cancelled, true));
  // The counter runs over both attempts, so 1 means that only the second opened it.
  EXPECT_EQ(cancelled.singleSignOnDialogs, 1);
  EXPECT_FALSE(cancelled.startedSeen) << "the portal server's service does not run";
  EXPECT_EQ(FileText(EnvPath()), before);

  ScriptedUi ui;
  ui.ldapEdits = {{"QPS_LDAP_BIND_PWD", "N3w-Secret"}, {"QPS_LDAP_HOST", "ldap2"}};
  EXPECT_TRUE(model.Ok(ui, true));
  // The two cancelled attempts left the map as it was, so the dialog still receives the old
  // password.
  EXPECT_EQ(ui.passwordSeen, "old-Secret");
  const std::string env = FileText(EnvPath());
  const std::string bind = "QPS_LDAP_BIND_PWD=";
  const size_t at = env.find(bind);
  ASSERT_NE(at, std::string::npos) << env;
  // Cuts out the enciphered value between the equals sign and the line end. With "OTHER=1" and its
  // line end first, the name starts at 9 and, with its 18 characters, the value starts at 27.
  const std::string tag = env.substr(at + bind.size(), env.find("\r\n", at) - at - bind.size());
  // Deciphering the value checks its content without a fixed enciphered text in the test.
  EXPECT_EQ(Plain(tag), "N3w-Secret");
  // The LDAP variables now stand together in name order, from BIND_PWD to SSO_ENABLED, between the
  // two foreign lines.
  EXPECT_EQ(env,
            "OTHER=1\r\nQPS_LDAP_BIND_PWD=" + tag +
                "\r\nQPS_LDAP_ENABLED=YES\r\nQPS_LDAP_HOST=ldap2\r\nQPS_LDAP_SSO_ENABLED=YES\r\n"
                "TAIL=2\r\n");
  // The old password is searched for as well, since it was also held in clear while the dialogs
  // ran.
  for (const std::string& text : {env, LogText()}) {
    EXPECT_EQ(text.find("N3w-Secret"), std::string::npos);
    EXPECT_EQ(text.find("old-Secret"), std::string::npos);
  }
  EXPECT_TRUE(model.Ldap().Map().empty()) << "the clear password is wiped when the dialog ends";
}

// Covers two kinds of odd values: a stored password tag that cannot be deciphered, and typed
// values with line breaks, which the line-based ENV file has no way to hold.
TEST_F(PortavaConfigModelTest, LdapValuesThatTheEnvFileCannotHoldLeaveItAndTheDialogOpen) {
  StoreDsw1();
  WriteEnv(std::string("QPS_LDAP_ENABLED=NO\r\nQPS_LDAP_BIND_PWD=") + kForeignTag + "\r\n");
  auto portal = Portal("06.20.01.00");
  CAgentConfigSettings settings = Settings(kPipe);
  CPortavaConfigModel model(Setup(portal.get()), settings, previous_);
  const std::string before = FileText(EnvPath());
  // A tag that does not decipher stays as stored in the map ...
  EXPECT_EQ(model.Ldap().Map()["QPS_LDAP_BIND_PWD"], kForeignTag);
  // The file says NO, so the check is set by hand to make OK open the LDAP dialog; single sign-on
  // stays off to keep its dialog out of the way.
  model.fields.ldap = true;
  model.fields.singleSignOn = false;
  // Written as it stands, the first value would end its line early and add a second
  // QPS_LDAP_ENABLED line. A lone line feed and a lone carriage return are refused as well.
  for (const char* value : {"ldap\r\nQPS_LDAP_ENABLED=YES", "ldap\nX=1", "a\rb"}) {
    SCOPED_TRACE(value);
    ScriptedUi ui;
    ui.ldapEdits = {{"QPS_LDAP_HOST", value}};
    EXPECT_FALSE(model.Ok(ui, true));
    ASSERT_FALSE(ui.boxes.empty());
    // Searching backwards from position 0 can match only at the start, so this tests the beginning
    // of the text and leaves the rest open.
    EXPECT_EQ(ui.boxes.back().rfind("error The LDAP settings cannot be written to ", 0), 0u);
    EXPECT_EQ(FileText(EnvPath()), before);
  }
  // ... and is written back as it was, not enciphered a second time.
  ScriptedUi ui;
  // Edits the same variable again, so the good value replaces the one refused last and the same
  // model can now be confirmed.
  ui.ldapEdits = {{"QPS_LDAP_HOST", "ldap1"}};
  EXPECT_TRUE(model.Ok(ui, true));
  // The line end is part of the search, so a tag with anything added behind it would not match.
  EXPECT_NE(FileText(EnvPath()).find("QPS_LDAP_BIND_PWD=" + std::string(kForeignTag) + "\r\n"),
            std::string::npos);
}

}  // namespace
