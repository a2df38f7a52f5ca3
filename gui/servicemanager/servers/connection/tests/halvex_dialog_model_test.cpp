// The connection dialogs' models over settings maps of each case's own: each member's
// construction and field exchange (hosts and SNA names upper-cased, ports not, the TP
// lists' entries, dialog 145 emptying this host), the OK button's rule and OK's steps in
// order with the window's answers recorded.
#include "svcconnect/halvex_dialog_model.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "qtest/case_directory.h"
#include "svcbase/host_name.h"
#include "svcbase/log.h"

namespace {

using svcbase::CMalvoConfigSettings;
using svcconnect::CHalvexDlgModel;
using svcconnect::HalvexMember;

// An empty map gives settings with no key set, which is how the cases reach the members' defaults.
CMalvoConfigSettings Settings(const std::map<unsigned, std::string>& values) {
  CMalvoConfigSettings settings;
  for (const auto& [key, value] : values) settings.SetValue(key, value);
  return settings;
}

// Records what OK asked of the window and answers as told.
class RecordingUi : public svcconnect::HalvexDialogUi {
 public:
  // Keeps the full text, so the expected steps fix the wording and even the line break inside the
  // port warning.
  void ShowWarning(const std::string& caption, const std::string& text) override {
    steps.push_back("warning " + caption + ": " + text);
  }
  // Writes the request as its kind and the UDP, PIPE and SPIPE hosts, with "-" for a protocol not
  // in use. "hosts 3 - partner -" is a hub standby's check with IP.PIPE alone. Returning false
  // means the hosts need correcting, which keeps the dialog open.
  bool CheckHosts(const svccomponents::HostCheckRequest& request) override {
    steps.push_back("hosts " + std::to_string(static_cast<int>(request.kind)) + " " +
                    (request.udpUsed ? request.udpHost : "-") + " " +
                    (request.pipeUsed ? request.pipeHost : "-") + " " +
                    (request.spipeUsed ? request.spipeHost : "-"));
    return hostsAnswer;
  }
  // Only the caption is recorded; the question's wording is left open.
  bool AskYesNo(const std::string& caption, const std::string& text) override {
    steps.push_back("ask " + caption);
    return yes;
  }
  void ShowTooLong(size_t limit) override { steps.push_back("too long " + std::to_string(limit)); }
  // The member's numeric value doubles as its dialog number, so the record reads "standby 133" or
  // "standby 134".
  bool RunStandbyDialog(HalvexMember member) override {
    steps.push_back("standby " + std::to_string(static_cast<int>(member)));
    return standbyAnswer;
  }

  // Each step ends in a line break, the last one included, so expected texts need it as well.
  std::string Steps() const {
    std::string text;
    for (const std::string& step : steps) text += step + "\n";
    return text;
  }

  std::vector<std::string> steps;
  // By default everything is accepted; a case turns one answer to false to see where OK stops.
  bool hostsAnswer = true, yes = true, standbyAnswer = true;
};

// Gives each test an empty directory and an open service log inside it.
class HalvexDialogModelTest : public testing::Test {
 protected:
  void SetUp() override {
    root_ = qtest::TestCaseRoot();
    // Leftovers of an earlier run would otherwise remain in place; removing a directory that does
    // not exist is no error.
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_);
    // A fatal failure here makes GoogleTest skip the test's body, so no test runs without its log.
    ASSERT_TRUE(svcbase::TheServiceLog().Open((root_ / "svcpanel.log").string()));
  }
  std::filesystem::path root_;
};

TEST_F(HalvexDialogModelTest, ConstructionTakesTheMembersKeys) {
  // The hub's default host is this machine's name, so the expected value has to be asked for at
  // run time.
  const std::string host = svcconnect::PhysicalHostName();
  // With an empty name the hub's case would expect the same blank host as the remote's, and the
  // difference between them would go untested.
  ASSERT_FALSE(host.empty());
  // Shared by the four cases below, which works because construction only reads the settings; a
  // write there would show up as a stored value in the next case.
  CMalvoConfigSettings empty;
  // The hub and the remote start from the same port, logmode and TP defaults and differ in the
  // host. The standby members start with blank fields, since they have no defaults of their own.
  struct Case {
    HalvexMember member;
    const char* udpHost;
    const char* udpPort;
    const char* logmode;
    const char* tp;
  } cases[] = {
      {HalvexMember::kHub, host.c_str(), "1918", "ZXVOLMOD", "SNASOCKETS"},
      {HalvexMember::kRemote, "", "1918", "ZXVOLMOD", "SNASOCKETS"},
      {HalvexMember::kHubStandby, "", "", "", ""},
      {HalvexMember::kRemoteStandby, "", "", "", ""},
  };
  for (const Case& c : cases) {
    // The last argument is false throughout except at the end of the final test, where true lets
    // an overlong host through.
    CHalvexDlgModel model(c.member, empty, false);
    EXPECT_EQ(model.fields.udpHost, c.udpHost) << static_cast<int>(c.member);
    EXPECT_EQ(model.fields.udpPort, c.udpPort) << static_cast<int>(c.member);
    EXPECT_EQ(model.fields.snaLogmode, c.logmode) << static_cast<int>(c.member);
    EXPECT_EQ(model.fields.snaTp, c.tp) << static_cast<int>(c.member);
    EXPECT_EQ(model.fields.caseChoice, 0);
  }
  // Dialog 145 starts on this host upper-cased, then empties this host wherever it stands.
  CMalvoConfigSettings nonResident;
  CHalvexDlgModel fresh(HalvexMember::kNonResident, nonResident, false);
  EXPECT_EQ(fresh.fields.udpHost, "");
  // The short name can differ from the physical one, so both forms are tried below, the second in
  // upper case: 145 has to recognise either as this host.
  std::string shortName;
  ASSERT_TRUE(svcbase::ThisHostName(&shortName));
  CMalvoConfigSettings own =
      Settings({{11, shortName}, {13, svcconnect::UpperCased(host)}, {18, "otherhost"}});
  CHalvexDlgModel ownHosts(HalvexMember::kNonResident, own, false);
  EXPECT_EQ(ownHosts.fields.udpHost, "");
  EXPECT_EQ(ownHosts.fields.pipeHost, "");
  // A foreign host must survive the emptying that the two fields above went through.
  EXPECT_EQ(ownHosts.fields.spipeHost, "otherhost");

  // Stored values: 11, 12, 21 and 23 only when set; the others even when empty. The
  // remote dialog always takes key 11, and its own TP name defaults.
  CMalvoConfigSettings stored = Settings({{0, "U"},
                                          {1, "IP.PIPE"},
                                          {2, "SNA"},
                                          {3, "IP.UDP"},
                                          {11, "udp"},
                                          {13, "pipe"},
                                          {20, "net"},
                                          {22, "lu"},
                                          {24, "alias"},
                                          {30, "s-udp"},
                                          {33, "s-net"}});
  CHalvexDlgModel hub(HalvexMember::kHub, stored, false);
  EXPECT_EQ(hub.fields.caseChoice, 1);
  EXPECT_EQ(hub.fields.udpHost, "udp");
  EXPECT_EQ(hub.fields.pipeHost, "pipe");
  EXPECT_EQ(hub.fields.snaNetwork, "net");
  // For the main members a protocol is in use when it stands in any of keys 1, 2 and 3, whatever
  // its position.
  EXPECT_TRUE(hub.InUse(svcconnect::kIpPipe));
  EXPECT_TRUE(hub.InUse(svcconnect::kSna));
  EXPECT_TRUE(hub.InUse(svcconnect::kIpUdp));
  EXPECT_FALSE(hub.InUse(svcconnect::kIpSpipe));
  CHalvexDlgModel remote(HalvexMember::kRemote, stored, false);
  EXPECT_EQ(remote.fields.localLuAlias, "alias");
  // Key 23 is not set here either: the remote's second TP name has its own default.
  EXPECT_EQ(remote.fields.remoteTp, "SNASOCKETS");
  CHalvexDlgModel standby(HalvexMember::kHubStandby, stored, false);
  EXPECT_EQ(standby.fields.udpHost, "s-udp");
  EXPECT_EQ(standby.fields.snaNetwork, "s-net");
  // Key 1 holds IP.PIPE, but a standby member looks at its own protocol keys, which are unset
  // here.
  EXPECT_FALSE(standby.InUse(svcconnect::kIpPipe));
}

TEST_F(HalvexDialogModelTest, FieldExchangeUpperCasesNamesButNotPorts) {
  // IP.PIPE is not among the chosen protocols, yet its host is expected in key 13 below: fields
  // are stored whether or not their protocol is in use.
  CMalvoConfigSettings settings = Settings({{1, "IP.UDP"}, {2, "SNA"}});
  CHalvexDlgModel model(HalvexMember::kRemote, settings, false);
  model.fields.udpHost = "hubhost.example";
  model.fields.udpPort = "1918 2000-2010";
  model.fields.pipeHost = "pipehost";
  model.fields.snaNetwork = "net";
  model.fields.snaLu = "lu";
  model.fields.snaLogmode = "mode";
  model.fields.snaTp = "qrpllbd";
  model.fields.localLuAlias = "alias";
  // Exempt from upper-casing, unlike the partition name beside it: on a case-sensitive file system
  // a converted path would name another file.
  model.fields.partitionFile = "/opt/quendal/malvo/qrppartition.txt";
  model.fields.partitionName = "zone1";
  // Choice 1 is written as "U" to key 0, choice 0 as "M".
  model.fields.caseChoice = 1;
  model.StoreFields();
  const std::map<unsigned, std::string> upper = {{0, "U"},
                                                 {11, "HUBHOST.EXAMPLE"},
                                                 {12, "1918 2000-2010"},
                                                 {13, "PIPEHOST"},
                                                 {20, "NET"},
                                                 {21, "MODE"},
                                                 {22, "LU"},
                                                 {23, "QRPLLBD"},
                                                 {24, "ALIAS"},
                                                 {16, "ZONE1"},
                                                 {15, "/opt/quendal/malvo/qrppartition.txt"}};
  for (const auto& [key, value] : upper) EXPECT_EQ(settings.GetValue(key), value) << key;
  // Back to "as typed": what was converted stays converted, new text keeps its case.
  model.fields.caseChoice = 0;
  model.fields.pipeHost = "MixedCase";
  model.StoreFields();
  EXPECT_EQ(settings.GetValue(0), "M");
  EXPECT_EQ(settings.GetValue(11), "HUBHOST.EXAMPLE");
  EXPECT_EQ(settings.GetValue(13), "MixedCase");
  // The hot-standby members write their own keys and no ports.
  CMalvoConfigSettings standbyMap = Settings({{12, "1918"}});
  CHalvexDlgModel standby(HalvexMember::kRemoteStandby, standbyMap, false);
  standby.fields.udpHost = "s1";
  standby.fields.snaTp = "QRPLLBD";
  // A port typed here must not reach key 12, which a standby member shares with the main dialog:
  // 1918 stays and 7777 is dropped.
  standby.fields.udpPort = "7777";
  standby.StoreFields();
  EXPECT_EQ(standbyMap.GetValue(40), "s1");
  EXPECT_EQ(standbyMap.GetValue(46), "QRPLLBD");
  EXPECT_EQ(standbyMap.GetValue(12), "1918");
  // The host went to the remote standby's key 40, so the main host key stays empty.
  EXPECT_EQ(standbyMap.GetValue(11), "");
}

// For the hub the list runs from the empty entry at 0 to SNASOCKETS at 1 and QRPLLBD at 2, so a
// stored OTHERTP falls back to entry 0 and is then overwritten with an empty value. In dialog 134
// SNASOCKETS is entry 0, and an unknown name gives -1.
TEST_F(HalvexDialogModelTest, OpeningSelectsTheStoredTpNameOrTheEmptyEntry) {
  struct Case {
    HalvexMember member;
    std::map<unsigned, std::string> values;
    int index;
    const char* stored;
  } cases[] = {
      {HalvexMember::kHub, {{23, "QRPLLBD"}}, 2, "QRPLLBD"},
      {HalvexMember::kHub, {}, 1, "SNASOCKETS"},
      {HalvexMember::kHub, {{23, "OTHERTP"}}, 0, ""},
      {HalvexMember::kHubStandby, {{36, "QMVMSNAP.VIZARAZO"}}, 3, "QMVMSNAP.VIZARAZO"},
      {HalvexMember::kHubStandby, {}, 0, ""},
      // Dialog 134's list has no empty entry: an unmatched name leaves it without a choice.
      {HalvexMember::kRemoteStandby, {{46, "OTHERTP"}}, -1, ""},
      {HalvexMember::kRemoteStandby, {{46, "SNASOCKETS"}}, 0, "SNASOCKETS"},
  };
  for (const Case& c : cases) {
    CMalvoConfigSettings settings = Settings(c.values);
    CHalvexDlgModel model(c.member, settings, false);
    // Taken before Open, because Open may replace the stored name and the index is meant to
    // reflect what construction read.
    EXPECT_EQ(model.TpIndex(model.fields.snaTp), c.index) << static_cast<int>(c.member);
    model.Open();
    // Element 3 of snaKeys is the member's TP key: 23 for the hub, 36 and 46 for the two standby
    // members.
    EXPECT_EQ(settings.GetValue(model.Traits().snaKeys[3]), c.stored) << static_cast<int>(c.member);
  }
  CMalvoConfigSettings upper = Settings({{0, "U"}, {13, "pipehost"}});
  CHalvexDlgModel opened(HalvexMember::kHub, upper, false);
  // Open runs the field exchange as well, so stored text is upper-cased as soon as the dialog
  // appears, with no StoreFields call from the test.
  opened.Open();
  EXPECT_EQ(upper.GetValue(13), "PIPEHOST");
}

TEST_F(HalvexDialogModelTest, NatSettingsAndOkButtonByMember) {
  // With key 17 set, the hub and the remote have the NAT settings while 145 and the standby member
  // do not, though they read the same map.
  CMalvoConfigSettings translated = Settings({{1, "IP.UDP"}, {17, "Y"}});
  EXPECT_TRUE(CHalvexDlgModel(HalvexMember::kHub, translated, false).NatEnabled());
  EXPECT_TRUE(CHalvexDlgModel(HalvexMember::kRemote, translated, false).NatEnabled());
  EXPECT_FALSE(CHalvexDlgModel(HalvexMember::kNonResident, translated, false).NatEnabled());
  EXPECT_FALSE(CHalvexDlgModel(HalvexMember::kHubStandby, translated, false).NatEnabled());
  // Key 17 is absent here, and the answers turn around: 145 has the settings with IP.SPIPE alone,
  // so its rule does not rest on that key.
  CMalvoConfigSettings pipe = Settings({{1, "IP.SPIPE"}});
  EXPECT_FALSE(CHalvexDlgModel(HalvexMember::kHub, pipe, false).NatEnabled());
  EXPECT_TRUE(CHalvexDlgModel(HalvexMember::kNonResident, pipe, false).NatEnabled());

  CMalvoConfigSettings hub = Settings({{1, "IP.PIPE"}, {4, "HUB"}, {5, "HUB_A"}});
  CHalvexDlgModel model(HalvexMember::kHub, hub, false);
  // The hub's host has a default, but the IP.PIPE port is still blank, and that keeps the button
  // disabled.
  EXPECT_FALSE(model.UpdateOkButton());
  model.fields.pipePort = "1918";
  EXPECT_TRUE(model.UpdateOkButton());
  // Updating the button stores the fields first, so typing a port reaches the settings before OK
  // is pressed.
  EXPECT_EQ(hub.GetValue(14), "1918");
  CMalvoConfigSettings standby =
      Settings({{1, "IP.PIPE"}, {26, "Y"}, {27, "IP.PIPE"}, {4, "HUB"}, {5, "HUB_A"}});
  CHalvexDlgModel standbyModel(HalvexMember::kHubStandby, standby, false);
  // A standby member needs the partner's host but no port, so filling in that one field is enough.
  EXPECT_FALSE(standbyModel.UpdateOkButton());
  standbyModel.fields.pipeHost = "partner";
  EXPECT_TRUE(standbyModel.UpdateOkButton());
}

// The order the cases fix is port checks, host check, partition file question, standby dialog. A
// refused pool, a host to correct, a No or a cancelled standby dialog ends OK at that point with
// no later step; a low port number only warns and OK goes on. Dialog 145 checks no hosts, and a
// standby member opens no further standby dialog even with key 26 set.
TEST_F(HalvexDialogModelTest, OkStepsInOrder) {
  const std::filesystem::path partitions = root_ / "qrppartition.txt";
  // The temporary stream is closed at the end of this statement, so the file is complete before a
  // case looks for it.
  std::ofstream(partitions) << "zone1 host1\n";
  // The two blanks in key 12 are deliberate: a pool with repeated blanks must pass the port check.
  const std::map<unsigned, std::string> base = {
      {1, "IP.UDP"},    {2, "IP.PIPE"},          {4, "HUB"},      {5, "HUB_A"},
      {11, "10.0.0.1"}, {12, "1918  2000-2010"}, {13, "hubhost"}, {14, "1918"}};
  // Copies base before changing it, so no case affects another. A key given in more replaces the
  // base value, as {14, "1918 2000-2010"} turns the single IP.PIPE port into a pool.
  auto with = [&](std::map<unsigned, std::string> more) {
    std::map<unsigned, std::string> values = base;
    for (const auto& [key, value] : more) values[key] = value;
    return values;
  };
  struct Case {
    const char* name;
    HalvexMember member;
    std::map<unsigned, std::string> values;
    // okFocus tells Ok whether the button itself was pressed. When false, as for Enter in a field,
    // the hosts are still checked but the dialog stays open.
    bool okFocus, hostsAnswer, yes, standbyAnswer;
    bool closes;
    const char* steps;
  } cases[] = {
      {"hub closes", HalvexMember::kHub, base, true, true, true, true, true,
       "hosts 0 10.0.0.1 hubhost -\n"},
      {"Enter in a field", HalvexMember::kHub, base, false, true, true, true, false,
       "hosts 0 10.0.0.1 hubhost -\n"},
      {"pool for IP.PIPE", HalvexMember::kHub, with({{14, "1918 2000-2010"}}), true, true, true,
       true, false,
       "warning Invalid Port Pool: Port pools can only be specified for IP protocol.\n"},
      {"low pool in the hub", HalvexMember::kHub, with({{12, "1000-1010"}}), true, true, true, true,
       true,
       "warning Invalid Port Pool: Specifying a TCP/IP port number between 0 and 1024 may "
       "cause a\nconflict as these ports are reserved for well-known services.\n"
       "hosts 0 10.0.0.1 hubhost -\n"},
      {"low pool in the remote", HalvexMember::kRemote, with({{12, "1000-1010"}}), true, true, true,
       true, true,
       "warning Invalid Port Number: Specifying a TCP/IP port number between 0 and 1024 may "
       "cause a\nconflict as these ports are reserved for well-known services.\n"
       "hosts 1 10.0.0.1 hubhost -\n"},
      {"hosts corrected", HalvexMember::kRemote, base, true, false, true, true, false,
       "hosts 1 10.0.0.1 hubhost -\n"},
      {"missing partition file, No", HalvexMember::kHub,
       with({{17, "Y"}, {15, (root_ / "missing.txt").string()}}), true, true, false, true, false,
       "hosts 0 10.0.0.1 hubhost -\nask IP.PIPE Warning\n"},
      {"missing partition file, Yes", HalvexMember::kHub, with({{17, "Y"}}), true, true, true, true,
       true, "hosts 0 10.0.0.1 hubhost -\nask IP.PIPE Warning\n"},
      {"partition file present", HalvexMember::kHub, with({{17, "Y"}, {15, partitions.string()}}),
       true, true, true, true, true, "hosts 0 10.0.0.1 hubhost -\n"},
      {"IP.SPIPE alone warns in 122",
       HalvexMember::kHub,
       {{1, "IP.SPIPE"}, {17, "Y"}, {18, "s"}, {19, "3660"}},
       true,
       true,
       true,
       true,
       true,
       "hosts 0 - - s\nask IP.PIPE Warning\n"},
      {"but not in 145",
       HalvexMember::kNonResident,
       {{1, "IP.SPIPE"}, {17, "Y"}, {18, "s"}, {19, "3660"}},
       true,
       true,
       true,
       true,
       true,
       ""},
      {"hot standby OK", HalvexMember::kHub, with({{26, "Y"}}), true, true, true, true, true,
       "hosts 0 10.0.0.1 hubhost -\nstandby 133\n"},
      {"hot standby cancelled", HalvexMember::kRemote, with({{26, "Y"}}), true, true, true, false,
       false, "hosts 1 10.0.0.1 hubhost -\nstandby 134\n"},
      {"145 opens 133", HalvexMember::kNonResident, with({{26, "Y"}}), true, true, true, true, true,
       "standby 133\n"},
      {"standby checks no ports", HalvexMember::kHubStandby,
       with({{27, "IP.PIPE"}, {31, "partner"}, {14, "x"}}), true, true, true, true, true,
       "hosts 3 - partner -\n"},
      {"remote standby", HalvexMember::kRemoteStandby,
       with({{37, "IP.UDP"}, {40, "partner"}, {26, "Y"}}), true, true, true, true, true,
       "hosts 2 partner - -\n"},
  };
  // Settings, model and recorder are new for each case, so steps and stored values cannot carry
  // over.
  for (const Case& c : cases) {
    CMalvoConfigSettings settings = Settings(c.values);
    CHalvexDlgModel model(c.member, settings, false);
    RecordingUi ui;
    ui.hostsAnswer = c.hostsAnswer;
    ui.yes = c.yes;
    ui.standbyAnswer = c.standbyAnswer;
    EXPECT_EQ(model.Ok(ui, c.okFocus), c.closes) << c.name;
    EXPECT_EQ(ui.Steps(), c.steps) << c.name;
  }
}

// The port check has to accept the pool's double blank without writing a tidied version back to
// key 12.
TEST_F(HalvexDialogModelTest, OkKeepsThePortTextAsTypedAndChecksHostLengths) {
  CMalvoConfigSettings settings =
      Settings({{1, "IP.UDP"}, {11, "10.0.0.1"}, {12, "1918  2000-2010"}});
  CHalvexDlgModel model(HalvexMember::kHub, settings, false);
  RecordingUi ui;
  EXPECT_TRUE(model.Ok(ui, true));
  EXPECT_EQ(settings.GetValue(12), "1918  2000-2010");

  // One character over the limit of 255, the smallest length that must be refused.
  model.fields.udpHost = std::string(256, 'h');
  RecordingUi longUi;
  EXPECT_FALSE(model.Ok(longUi, true));
  // Only the last step is compared, since earlier ones do not matter to the length check.
  EXPECT_EQ(longUi.steps.back(), "too long 255");
  // The same overlong host with the last constructor argument true: OK closes instead of stopping
  // at the limit.
  CHalvexDlgModel silent(HalvexMember::kHub, settings, true);
  silent.fields.udpHost = std::string(256, 'h');
  RecordingUi silentUi;
  EXPECT_TRUE(silent.Ok(silentUi, true));
}

}  // namespace
