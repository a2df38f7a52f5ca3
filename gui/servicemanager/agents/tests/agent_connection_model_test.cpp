// The agent connection dialogs' models over settings maps of each case's own: dialog 104's
// construction and field exchange (the case choice, the partition-file and NAT flags and
// the removals they imply, the TP list's first matching entry), OK's port checks and the
// secondary dialog, Cancel putting back the settings of the opening; dialog 132's write
// order, its keys and its OK.
#include "svcagents/agent_connection_model.h"

#include <map>
#include <string>
#include <vector>

#include "agents_fixture.h"

namespace {

using svcagents::AgentDialog;
using svcagents::AgentSettingKey;
using svcagents::CAgentConfigSettings;
using svcagents::CAgentConnectionModel;
using Values = std::map<AgentSettingKey, std::string>;

// Builds a settings object from just the given pairs. A key left out of the map is not set at all,
// which the cases use to tell a missing "Case" from a stored one. Every caller gets an object of
// its own, so what a model writes in one case cannot reach the next.
CAgentConfigSettings Settings(const Values& values) {
  CAgentConfigSettings settings;
  for (const auto& [key, value] : values) settings.SetValue(key, value);
  return settings;
}

// Appends each call to one string, so a single comparison with the expected steps checks which
// calls came, their texts and their order. An empty string proves that the model asked nothing of
// the user.
class RecordingUi : public svcagents::AgentDialogUi {
 public:
  void ShowWarning(const std::string& caption, const std::string& text) override {
    steps += "warning " + caption + ": " + text + "\n";
  }
  void ShowTooLong(size_t limit) override { steps += "too long " + std::to_string(limit) + "\n"; }
  // Stands in for dialog 132: the step "132" records that it was opened, and the answer is
  // whatever the case put in secondary, true for its OK and false for its Cancel.
  bool RunSecondary() override {
    steps += "132\n";
    return secondary;
  }
  std::string steps;
  bool secondary = true;
};

class AgentConnectionModelTest : public svcagents_testing::AgentsCase {};

TEST_F(AgentConnectionModelTest, FieldExchangeByCaseAndFlags) {
  // The values are in lower case so that upper-casing shows. "qrp" is not a full entry of the TP
  // list: Open has to find the first entry that matches it and write that entry's text, "QRPLLBD",
  // back.
  const Values stored = {{svcagents::kProtocol1, "IP.PIPE"},
                         {svcagents::kIpPipeHost, "pipehost"},
                         {svcagents::kIpPipePort, "1918"},
                         {svcagents::kSnaNetname, "net"},
                         {svcagents::kSnaLocalLu, "alias"},
                         {svcagents::kSnaTpName, "qrp"},
                         {svcagents::kIpPipeTranslationFlag, "Y"},
                         {svcagents::kIpPipePartition, "zone1"},
                         {svcagents::kIpPipePartitionFile, "/opt/q/qrppartition.txt"}};
  struct Case {
    const char* name;
    const char* caseValue;  // "" : no "Case"
    // Passed to the constructor. When false, Open also drops the stored partition file, as in the
    // last case, where "/opt/q/qrppartition.txt" becomes "".
    bool partitionFileFlag;
    const char* pipeHost;
    const char* snaNet;
    const char* tp;
    const char* partition;
    const char* partitionFile;  // "" : removed
    const char* caseWritten;
  } cases[] = {
      {"case M shows as stored", "M", true, "pipehost", "net", "QRPLLBD", "zone1",
       "/opt/q/qrppartition.txt", "M"},
      {"case U upper-cases", "U", true, "PIPEHOST", "NET", "QRPLLBD", "ZONE1",
       "/opt/q/qrppartition.txt", "U"},
      {"no case is upper case", "", false, "PIPEHOST", "NET", "QRPLLBD", "ZONE1", "", "U"},
  };
  for (const Case& c : cases) {
    Values values = stored;
    // An empty caseValue leaves the key unset instead of storing "", so the last case tests a
    // missing "Case". It is then treated as upper case: "pipehost" becomes "PIPEHOST" and "U" is
    // written.
    if (*c.caseValue) values[svcagents::kCase] = c.caseValue;
    CAgentConfigSettings settings = Settings(values);
    CAgentConnectionModel model(AgentDialog::kPrimary, settings, c.partitionFileFlag, false);
    // The NAT flag comes from the stored translation flag "Y" and is already known after
    // construction, before Open.
    EXPECT_TRUE(model.NatFlag()) << c.name;
    // Open writes the fields back to the settings as well as showing them, so the checks below
    // read the settings and need no separate store.
    model.Open();
    EXPECT_EQ(settings.GetValue(svcagents::kIpPipeHost), c.pipeHost) << c.name;
    EXPECT_EQ(settings.GetValue(svcagents::kSnaNetname), c.snaNet) << c.name;
    EXPECT_EQ(settings.GetValue(svcagents::kSnaTpName), c.tp) << c.name;
    EXPECT_EQ(settings.GetValue(svcagents::kIpPipePartition), c.partition) << c.name;
    EXPECT_EQ(settings.GetValue(svcagents::kIpPipePartitionFile), c.partitionFile) << c.name;
    EXPECT_EQ(settings.GetValue(svcagents::kCase), c.caseWritten) << c.name;
    // Cancel puts back every setting that existed at the opening.
    model.Cancel();
    // Walks the values the case began with, not those now in the settings. In the last case "Case"
    // is therefore not compared, because it did not exist at the opening.
    for (const auto& [key, value] : values)
      EXPECT_EQ(settings.GetValue(key), value) << c.name << " " << key;
  }
  // Without the NAT flag the partition name goes; a TP name matching none goes too.
  CAgentConfigSettings plain = Settings({{svcagents::kProtocol1, "IP.UDP"},
                                         {svcagents::kCase, "M"},
                                         {svcagents::kIpPipePartition, "zone1"},
                                         {svcagents::kSnaTpName, "OTHER"}});
  // No translation flag is stored here, so the NAT flag is false and Open removes "zone1", unlike
  // in the cases above.
  CAgentConnectionModel model(AgentDialog::kPrimary, plain, false, false);
  EXPECT_FALSE(model.NatFlag());
  // The three lookups fix the matching rule: an unknown name gives -1, an empty name takes the
  // first entry, and lower-case "qmv" finds the third, so letter case does not count.
  EXPECT_EQ(model.TpIndex("OTHER"), -1);
  EXPECT_EQ(model.TpIndex(""), 0);
  EXPECT_EQ(model.TpIndex("qmv"), 2);
  model.Open();
  EXPECT_EQ(plain.GetValue(svcagents::kIpPipePartition), "");
  EXPECT_EQ(plain.GetValue(svcagents::kSnaTpName), "");
  // A setting first set while open keeps its value after Cancel.
  model.fields.tcpipHost = "newhost";
  // tcpipHost had no setting at the opening, so Cancel has no old value to put back and "newhost"
  // stays. The partition and TP name removed by Open did exist and return.
  model.StoreFields();
  model.Cancel();
  EXPECT_EQ(plain.GetValue(svcagents::kTcpipHost), "newhost");
  EXPECT_EQ(plain.GetValue(svcagents::kIpPipePartition), "zone1");
  EXPECT_EQ(plain.GetValue(svcagents::kSnaTpName), "OTHER");
}

// Ok returns whether the dialog may close. A warning alone does not decide that: the pool
// "900-910" warns about low ports and still closes, while a pool for IP.PIPE warns and keeps the
// dialog open.
TEST_F(AgentConnectionModelTest, OkStepsOfThePrimaryDialog) {
  struct Case {
    const char* name;
    Values values;
    // False stands for Enter pressed while a field has the focus. The port is still normalised and
    // stored, "1918  2000-2010" becoming "1918 2000-2010", but the dialog stays open.
    bool okFocus;
    // What dialog 132 answers. It matters just for the two cases that store the secondary flag
    // "Y"; a cancelled secondary dialog also keeps the primary one open.
    bool secondary;
    bool closes;
    const char* steps;
    const char* field;  // the IP.UDP port field after OK
    const char* udpPort;
    // The IP.PIPE port keeps its spacing, "1918   1920" included, whereas the IP.UDP port has its
    // runs of blanks reduced to one.
    const char* pipePort;
  } cases[] = {
      {"IP.UDP pools normalised",
       {{svcagents::kProtocol1, "IP.UDP"},
        {svcagents::kTcpipHost, "h"},
        {svcagents::kTcpipPort, "1918  2000-2010"}},
       true,
       true,
       true,
       "",
       "1918 2000-2010",
       "1918 2000-2010",
       ""},
      {"IP.PIPE pool refused",
       {{svcagents::kProtocol1, "IP.PIPE"},
        {svcagents::kIpPipeHost, "h"},
        {svcagents::kIpPipePort, "1918  2000-2010"}},
       true,
       true,
       false,
       "warning Invalid Port Pool: Port pools can only be specified for IP protocol.\n",
       "",
       "",
       "1918  2000-2010"},
      {"IP.PIPE list kept as typed",
       {{svcagents::kProtocol1, "IP.PIPE"},
        {svcagents::kIpPipeHost, "h"},
        {svcagents::kIpPipePort, "1918   1920"}},
       true,
       true,
       true,
       "",
       "",
       "",
       "1918   1920"},
      {"low pool caption",
       {{svcagents::kProtocol1, "IP.UDP"}, {svcagents::kTcpipPort, "900-910"}},
       true,
       true,
       true,
       "warning Invalid Port Number: Specifying a TCP/IP port number between 0 and 1024 may "
       "cause a\nconflict as these ports are reserved for well-known services.\n",
       "900-910",
       "900-910",
       ""},
      {"Enter in a field",
       {{svcagents::kProtocol1, "IP.UDP"}, {svcagents::kTcpipPort, "1918  2000-2010"}},
       false,
       true,
       false,
       "",
       "1918 2000-2010",
       "1918 2000-2010",
       ""},
      {"secondary OK",
       {{svcagents::kProtocol1, "IP.UDP"},
        {svcagents::kTcpipPort, "1918"},
        {svcagents::kFtoFlag, "Y"}},
       true,
       true,
       true,
       "132\n",
       "1918",
       "1918",
       ""},
      {"secondary cancelled",
       {{svcagents::kProtocol1, "IP.UDP"},
        {svcagents::kTcpipPort, "1918"},
        {svcagents::kFtoFlag, "Y"}},
       true,
       false,
       false,
       "132\n",
       "1918",
       "1918",
       ""},
  };
  for (const Case& c : cases) {
    CAgentConfigSettings settings = Settings(c.values);
    CAgentConnectionModel model(AgentDialog::kPrimary, settings, false, false);
    // Open comes before Ok, as in a real session, so Ok works on settings that have already been
    // through one field exchange.
    model.Open();
    RecordingUi ui;
    ui.secondary = c.secondary;
    EXPECT_EQ(model.Ok(ui, c.okFocus), c.closes) << c.name;
    EXPECT_EQ(ui.steps, c.steps) << c.name;
    // The field and the setting are compared separately: normalising has to reach both what the
    // user sees and what is stored.
    EXPECT_EQ(model.fields.tcpipPort, c.field) << c.name;
    EXPECT_EQ(settings.GetValue(svcagents::kTcpipPort), c.udpPort) << c.name;
    EXPECT_EQ(settings.GetValue(svcagents::kIpPipePort), c.pipePort) << c.name;
  }
  CAgentConfigSettings settings = Settings({{svcagents::kProtocol1, "IP.UDP"}});
  CAgentConnectionModel model(AgentDialog::kPrimary, settings, false, false);
  // 256 characters is one more than the limit of 255 that the warning reports, so this is the
  // shortest host that is refused.
  model.fields.tcpipHost = std::string(256, 'h');
  RecordingUi ui;
  EXPECT_FALSE(model.Ok(ui, true));
  EXPECT_EQ(ui.steps, "too long 255\n");
  // The last constructor argument is now true, and the same 256-character host no longer stops OK.
  CAgentConnectionModel silent(AgentDialog::kPrimary, settings, false, true);
  silent.fields.tcpipHost = std::string(256, 'h');
  RecordingUi silentUi;
  EXPECT_TRUE(silent.Ok(silentUi, true));
}

TEST_F(AgentConnectionModelTest, OkEnabledOnceTheOnlyHostIsTyped) {
  CAgentConfigSettings settings =
      Settings({{svcagents::kProtocol1, "IP.SPIPE"}, {svcagents::kIpsPipePort, "3660"}});
  // A stored port is not enough: with IP.SPIPE chosen and its host empty, OK stays disabled. The
  // test then changes the field directly, so the button must follow the fields and not the stored
  // host.
  CAgentConnectionModel model(AgentDialog::kPrimary, settings, false, false);
  EXPECT_FALSE(model.UpdateOkButton());
  model.fields.spipeHost = "h";
  EXPECT_TRUE(model.UpdateOkButton());
}

TEST_F(AgentConnectionModelTest, TheSecondaryDialogsDifferences) {
  CAgentConfigSettings settings = Settings({{svcagents::kCase, "M"},
                                            {svcagents::kFtoFlag, "Y"},
                                            {svcagents::kFtoProtocol1, "IP.PIPE"},
                                            {svcagents::kFtoProtocol2, "SNA"},
                                            {svcagents::kFtoIpPipeHost, "second"},
                                            {svcagents::kIpPipePartition, "zone1"},
                                            {svcagents::kTcpipHost, "primary"}});
  // The partition-file flag is passed as true on purpose, and PartitionFileFlag still answers
  // false for this dialog. Protocols and host are loaded from the secondary's keys during
  // construction, which is why they can be checked before Open.
  CAgentConnectionModel model(AgentDialog::kSecondary, settings, true, false);
  EXPECT_TRUE(model.InUse(svcagents::kAgentIpPipe));
  EXPECT_TRUE(model.InUse(svcagents::kAgentSna));
  EXPECT_FALSE(model.PartitionFileFlag());
  EXPECT_EQ(model.fields.pipeHost, "second");
  model.Open();
  // SNA is in use but its four fields are empty, so OK is disabled until they are filled in.
  EXPECT_FALSE(model.UpdateOkButton());
  model.fields.snaNetwork = "net";
  model.fields.snaLu = "lu";
  model.fields.snaLogmode = "mode";
  model.fields.snaTp = "QRPLLBD";
  // Choice 1 is upper case: it is stored as "U", and "net" is stored as "NET".
  model.fields.caseChoice = 1;
  // This call stores the fields too. Nothing else runs between the typing and the checks below, so
  // an UpdateOkButton that did not write would fail them.
  EXPECT_TRUE(model.UpdateOkButton());
  // Its own keys only, upper-cased; the primary's and the partition stay.
  const Values written = {
      {svcagents::kFtoSnaNetname, "NET"},    {svcagents::kFtoSnaLuName, "LU"},
      {svcagents::kFtoSnaLogmode, "MODE"},   {svcagents::kFtoSnaTpName, "QRPLLBD"},
      {svcagents::kFtoIpPipeHost, "SECOND"}, {svcagents::kCase, "U"},
      {svcagents::kTcpipHost, "primary"},    {svcagents::kIpPipePartition, "zone1"},
      {svcagents::kSnaNetname, ""}};
  for (const auto& [key, value] : written) EXPECT_EQ(settings.GetValue(key), value) << key;
  // The secondary flag "Y" is set in these settings, yet OK here must not open dialog 132 again.
  // The empty steps prove that, and that no warning was shown.
  RecordingUi ui;
  EXPECT_FALSE(model.Ok(ui, false));
  EXPECT_TRUE(model.Ok(ui, true));
  EXPECT_EQ(ui.steps, "");
  // No snapshot: Cancel keeps what was typed.
  model.Cancel();
  EXPECT_EQ(settings.GetValue(svcagents::kFtoSnaNetname), "NET");
}

}  // namespace
