// The descriptor's local settings and overrides with the Environment key, the startup
// parameters, the service account forms, the registry reads and the deep key deletion,
// and what a descriptor says of its component (inactive, instance, removable).
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "env_fixture.h"
#include "message_boxes.h"
#include "qsvc/service_control.h"
#include "svccomponents/service_config_object.h"

namespace {

using svccomponents::VariableMap;
using svccomponents_testing::EnvComponentTest;
using svccomponents_testing::RegistryKeyExists;
using svccomponents_testing::RegistryValueExists;
using svccomponents_testing::SetRegistryText;
using svccomponents_testing::TestComponent;

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The two maps are treated differently: overrides are replaced by what the file holds, while local
// settings are added to what the caller's map already has. The seeded STALE and KEPT entries show
// this.
TEST_F(EnvComponentTest, LocalSettingsStopAfterTheOverrides) {
  auto component = Component(
      "[Local Settings]\nA=1\nB= spaced \nnot a setting\n"
      "[Override Local Settings]\nA=over\n\nno equals\nC=3\n[Local Settings]\nLATE=x\n");
  VariableMap overrides{{"STALE", "x"}}, local{{"KEPT", "k"}};
  component->ReadLocalSettings(&overrides, &local);
  // STALE is gone, and neither the empty line nor the one without an equals sign ends the override
  // section, since C=3 after them is still read.
  EXPECT_EQ(overrides, (VariableMap{{"A", "over"}, {"C", "3"}}));
  // A keeps its local value 1 although an override exists, because the maps are filled separately
  // and not merged. The blanks around B's value are kept, and LATE is missing because reading ends
  // with the override section.
  EXPECT_EQ(local, (VariableMap{{"A", "1"}, {"B", " spaced "}, {"KEPT", "k"}}));
  // An empty line ends the local settings; a later override section is still read.
  auto gap = Component(
      "[Local Settings]\nA=1\n\nB=2\n[Other]\nX=1\n[Override Local Settings]\nO=1\n", "gap.ini");
  // Without clearing, entries of the first descriptor would remain in the local map, which the
  // read only adds to.
  overrides.clear();
  local.clear();
  gap->ReadLocalSettings(&overrides, &local);
  EXPECT_EQ(local, (VariableMap{{"A", "1"}}));
  EXPECT_EQ(overrides, (VariableMap{{"O", "1"}}));
}

// The override section is taken out of its place and, when the new map has entries, written again
// after the last section. An empty map leaves no header behind.
TEST_F(EnvComponentTest, OverrideRewriteMovesTheSectionToTheEndAndDeletesOldValues) {
  struct Case {
    const char* what;
    VariableMap overrides;
    std::string after;
  };
  // These lines are not in the text given to Component below, yet the resulting file is expected
  // to start with them.
  const std::string head = "[Identity]\nZelTask=Primary\nZelProd=QXA\nZelVers=V610\n";
  const Case cases[] = {
      {"new map",
       {{"NEW", "n"}, {"OLD_A", "again"}},
       head +
           "[Local Settings]\nL=1\n[After]\nX=1\n[Override Local Settings]\nNEW=n\nOLD_A=again\n"},
      {"empty map", {}, head + "[Local Settings]\nL=1\n[After]\nX=1\n"},
  };
  for (const Case& c : cases) {
    auto component = Component(
        "[Local Settings]\nL=1\n[Override Local Settings]\nOLD_A=1\nOLD_B=2\n[After]\nX=1\n");
    // OLD_A and OLD_B are named in the old override section and UNRELATED is not, so the last one
    // shows that the deletion goes by the section's names and does not empty the key.
    SetRegistryText(kKey, "OLD_A", "1");
    SetRegistryText(kKey, "OLD_B", "2");
    SetRegistryText(kKey, "UNRELATED", "u");
    ASSERT_TRUE(component->WriteOverrideSettings(c.overrides)) << c.what;
    EXPECT_EQ(Read(component->GetINIFile()), c.after) << c.what;
    // An old override's value goes even when the new map holds the name again.
    EXPECT_FALSE(RegistryValueExists(kKey, "OLD_A")) << c.what;
    EXPECT_FALSE(RegistryValueExists(kKey, "OLD_B")) << c.what;
    EXPECT_TRUE(RegistryValueExists(kKey, "UNRELATED")) << c.what;
  }
}

TEST_F(EnvComponentTest, FailedOverrideRewriteChangesNeitherFileNorKey) {
  auto component = Component("[Override Local Settings]\nOLD=1\n");
  SetRegistryText(kKey, "OLD", "1");
  std::string before = Read(component->GetINIFile());
  // The rewrite cannot grow past 16 bytes.
  EXPECT_EQ(svccomponents_testing::RunWithFileLimit(
                16,
                [&] {
                  // The outcome is passed on as a number, and 0 means the write reported failure.
                  // The first two identity lines alone take 27 bytes, so no complete descriptor
                  // fits within the 16-byte limit.
                  return component->WriteOverrideSettings({{"NEW", "1"}}) ? 1 : 0;
                }),
            0);
  // The registry values may go only once the new file is in place. If they were deleted first, a
  // failed write would leave a descriptor naming overrides whose values are already lost.
  EXPECT_EQ(Read(component->GetINIFile()), before);
  EXPECT_TRUE(RegistryValueExists(kKey, "OLD"));
  // DeleteOverrideValues reads the first section's names only.
  component->DeleteOverrideValues();
  // The failed rewrite left OLD=1 in the descriptor, and that is where this call finds the name to
  // delete.
  EXPECT_FALSE(RegistryValueExists(kKey, "OLD"));
}

TEST_F(EnvComponentTest, StartupParametersReplaceEveryLineAndRefuseLineBreaks) {
  // The second line shows how loosely a line is matched: the name is found after other text and in
  // lower case. Both lines are then rewritten in full as "StartUpParms=-new -v", so the leading x
  // disappears too.
  auto component = Component("[Main]\nStartUpParms=-old\nx startupparms=-y\n[Other]\nA=1\n");
  ASSERT_TRUE(component->SetStartUpParms("-new -v"));
  EXPECT_EQ(component->GetStartUpParms(), "-new -v");
  EXPECT_TRUE(Contains(Read(component->GetINIFile()),
                       "[Main]\nStartUpParms=-new -v\nStartUpParms=-new -v\n[Other]\nA=1\n"));
  std::string before = Read(component->GetINIFile());
  // A line feed in the value would turn "[Inactive]" into a line of its own, and that section
  // marks a component as inactive. The length 4 is needed for the last value: without it the
  // string would end at the null character and be a plain "-a".
  for (std::string bad :
       {std::string("-a\n[Inactive]"), std::string("-a\r"), std::string("-a\0b", 4)}) {
    EXPECT_FALSE(component->SetStartUpParms(bad));
    EXPECT_EQ(Read(component->GetINIFile()), before);
    EXPECT_EQ(component->GetStartUpParms(), "-new -v");
  }
  // No line: nothing added.
  auto none = Component("", "none.ini");
  std::string plain = Read(none->GetINIFile());
  // Having no line to replace counts as success, so a true result does not prove that the
  // parameters were stored.
  EXPECT_TRUE(none->SetStartUpParms("-x"));
  EXPECT_EQ(Read(none->GetINIFile()), plain);
}

TEST_F(EnvComponentTest, AccountFormsAreQualifiedAndReadBackBare) {
  std::string user = getpwuid(geteuid())->pw_name;
  std::ofstream(root_ / "accounts") << "EXAMPLE\\svcuser\n";
  // Records message boxes instead of showing them, and puts the earlier presenter back when it
  // goes out of scope. It therefore has to live through the account calls below.
  svccomponents_testing::Boxes boxes;
  AddService("env181_main");
  AddService("env181_more");
  auto component = Component(
      "[Services]\nAdd=Main\nAdd=More\n[Main]\nName=env181_main\n[More]\nName=env181_more\n");
  ASSERT_TRUE(component->HasService());
  struct Case {
    std::string given, stored, read;
  };
  // A bare name and one with only a leading backslash are both stored with ".\" in front, and
  // reading takes that prefix off again: "\name" is stored as ".\name" and read as "name". A name
  // with a domain, and LocalSystem, pass unchanged both ways.
  const Case cases[] = {
      {user, ".\\" + user, user},
      {"\\" + user, ".\\" + user, user},
      {".\\" + user, ".\\" + user, user},
      {"EXAMPLE\\svcuser", "EXAMPLE\\svcuser", "EXAMPLE\\svcuser"},
      {"LocalSystem", "LocalSystem", "LocalSystem"},
  };
  const std::string password = "pw";
  for (const Case& c : cases) {
    ASSERT_TRUE(component->SetStartupAccount(c.given, &password)) << c.given;
    // Setting the account reaches both services listed under [Services], each through the Name in
    // its own section, and not just the main one.
    EXPECT_EQ(qsvc::Lookup("env181_main")->account, c.stored) << c.given;
    EXPECT_EQ(qsvc::Lookup("env181_more")->account, c.stored) << c.given;
    std::string account;
    ASSERT_TRUE(component->GetStartupAccount(&account));
    EXPECT_EQ(account, c.read);
  }
  // With no service there is no account to read or set, so both calls report failure.
  auto serviceless = Component("", "bare.ini");
  std::string account;
  EXPECT_FALSE(serviceless->GetStartupAccount(&account));
  EXPECT_FALSE(serviceless->SetStartupAccount(user, &password));
}

TEST_F(EnvComponentTest, RegistryReadsTextValuesAndDeletesThreeLevelsDeep) {
  const std::string top = "SOFTWARE\\Quendal\\Env181Test";
  SetRegistryText(top, "TEXT", "t");
  // The expected map holds this value with its percent signs intact.
  SetRegistryText(top, "EXPAND", "%ENV181_UNSET%/x", QREG_EXPAND_SZ);
  QREG_HKEY key = nullptr;
  ASSERT_EQ(QREG_CreateKey(QREG_HKEY_LOCAL_MACHINE, top.c_str(), &key), 0);
  uint32_t number = 7;
  // The number is left out of the expected map, since only the text values are collected.
  ASSERT_EQ(QREG_SetValue(key, "NUMBER", QREG_DWORD, &number, sizeof number), 0);
  QREG_CloseKey(key);
  SetRegistryText(top + "\\One\\Two\\Three", "DEEP", "d");
  SetRegistryText(top + "\\One\\Side", "S", "s");
  // The seeded entry shows that the read adds to the map. A missing key, read further down, leaves
  // all three entries as they were.
  VariableMap map{{"KEPT", "k"}};
  TestComponent::ReadRegistryInfo(QREG_HKEY_LOCAL_MACHINE, top, &map);
  EXPECT_EQ(map, (VariableMap{{"EXPAND", "%ENV181_UNSET%/x"}, {"KEPT", "k"}, {"TEXT", "t"}}));
  TestComponent::ReadRegistryInfo(QREG_HKEY_LOCAL_MACHINE, top + "\\Missing", &map);
  EXPECT_EQ(map.size(), 3u);

  // The plain call refuses a key that still has subkeys, which is why DeleteKey must remove the
  // lower levels before the key itself.
  EXPECT_EQ(QREG_DeleteKey(QREG_HKEY_LOCAL_MACHINE, top.c_str()), QREG_ACCESS_DENIED);
  EXPECT_TRUE(TestComponent::DeleteKey(QREG_HKEY_LOCAL_MACHINE, top));
  EXPECT_FALSE(RegistryKeyExists(top + "\\One\\Two\\Three"));
  EXPECT_FALSE(RegistryKeyExists(top));
}

TEST_F(EnvComponentTest, InactiveInstanceAndRemovable) {
  // The template for a name such as qxa_one.ini is the file called after the part before the
  // underscore, qxa.ini. Its marker is written in lower case with blanks around it, and it still
  // has to be recognized.
  Write("tmaitm6/qxa.ini", "[Identity]\nZelProd=QXA\n  [instance]  \n");
  Write("tmaitm6/qxb.ini", "[Identity]\nZelProd=QXB\n");
  struct Case {
    const char* name;
    std::string sections;
    bool inactive, instance, removable;
  };
  const Case cases[] = {
      {"qxa_one.ini", "", false, true, false},               // beside a template with [Instance]
      {"qxb_one.ini", "", false, false, false},              // beside a descriptor that is none
      {"qxc_one.ini", "", false, false, false},              // no template beside it
      {"qxa_two.ini", "[Template]\n", false, false, false},  // itself a template
      {"qxaplain.ini", "", false, false, true},
      {"qxaidle.ini", " [INACTIVE] \n", true, false, false},
  };
  // In these cases only qxaplain.ini can be removed: it has no underscore and is active. Being an
  // instance is a separate matter, as qxa_one.ini is one and still may not be removed.
  for (const Case& c : cases) {
    auto component = Component(c.sections, c.name);
    EXPECT_EQ(component->IsInactive(), c.inactive) << c.name;
    EXPECT_EQ(component->IsInstance(), c.instance) << c.name;
    EXPECT_EQ(component->CanRemoveInstance(), c.removable) << c.name;
  }
}

}  // namespace
