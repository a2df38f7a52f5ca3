// The monitoring server object over server directories of each case's own: the run list
// and hot-standby checks, the file names, the SOAP library, the Environment key's values
// and the constructor that cannot read its descriptor.
#include "svcmalvo/malvo_object.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "malvo_fixture.h"
#include "svccomponents/service_config_array.h"

namespace {

using svcmalvo::CMalvoObject;
using svcmalvo_testing::MalvoCase;

// Each test builds a CMalvoObject over real files in the fresh server directory that MalvoCase
// makes, then asks it for the answer derived from them. The order matters: WriteDescriptor comes
// before construction from a directory, because that constructor throws when the descriptor cannot
// be read. The tests share no object, and files reach the object only through the directory it is
// given. Registry values and log text go through the fixture's own database and log, so one case's
// data does not reach the next.
class MalvoObjectCase : public MalvoCase {};

// The first active QLB_RUN line settles the answer even when it lacks the module: "A.B" followed
// by a line with QWLFEPRB.QWLCCTII still gives false. A starred line does not count as first, so
// the same pair with the star gives true.
TEST_F(MalvoObjectCase, TheFirstRunListLineDecidesTheAuditingModule) {
  struct Case {
    const char* what;
    const char* env;
    bool audit;
  };
  const Case cases[] = {
      {"first line names it", "QLB_RUN=A.B;QWLFEPRB.QWLCCTII\n", true},
      {"first line lacks it, a later one has it", "QLB_RUN=A.B\nQLB_RUN=QWLFEPRB.QWLCCTII\n",
       false},
      {"a starred run list line is skipped", "*QLB_RUN=A.B\nQLB_RUN=QWLFEPRB.QWLCCTII\n", true},
      {"empty lines and others skipped", "\nX=1\nQLB_RUN=QWLFEPRB.QWLCCTII\n", true},
      {"no run list line", "X=QWLFEPRB.QWLCCTII\n", false},
  };
  WriteDescriptor();
  for (const Case& c : cases) {
    Write("qfnenv", c.env);
    CMalvoObject object(server_.string());
    // Asked before CheckENVFile, so the constructor alone must leave the right answer available.
    EXPECT_EQ(object.AuditModuleRun(), c.audit) << c.what;
    EXPECT_EQ(object.CheckENVFile(), c.audit) << c.what;
  }
  // Without the ENV file, construction still succeeds and the check answers false.
  std::filesystem::remove(server_ / "qfnenv");
  CMalvoObject object(server_.string());
  EXPECT_FALSE(object.CheckENVFile());
}

// Unlike the run list check, this search honours no star: "* Malvo_Fto=Yes" counts. The text must
// be unbroken, though, so the blank in "MALVO_FTO= YES" makes it false.
TEST_F(MalvoObjectCase, HotStandbyInAnyCaseAnywhereInTheLine) {
  struct Case {
    const char* env;
    bool standby;
  };
  const Case cases[] = {{"MALVO_FTO=YES\n", true},
                        {"X=1\n  malvo_fto=yes # hub\n", true},
                        {"* Malvo_Fto=Yes\n", true},
                        {"MALVO_FTO=NO\n", false},
                        {"MALVO_FTO= YES\n", false}};
  WriteDescriptor();
  for (const Case& c : cases) {
    Write("qfnenv", c.env);
    CMalvoObject object(server_.string());
    object.CheckHotStandby();
    EXPECT_EQ(object.HotStandby(), c.standby) << c.env;
  }
}

TEST_F(MalvoObjectCase, FileNamesLieBesideTheDescriptor) {
  WriteDescriptor();
  CMalvoObject object(server_.string());
  EXPECT_EQ(object.GetGlobalSitePath(), server_.string() + "/glb_site.txt");
  EXPECT_EQ(object.GetEnvFile(), server_.string() + "/qfnenv");
  EXPECT_EQ(object.GetEvantraFile(), server_.string() + "/EVANTRALIB/om_evantra.config");
  // A level file that does not exist gives an empty name. The same object finds it once written,
  // so the answer must not be fixed at construction.
  EXPECT_EQ(object.GetLevelFile(), "");
  Write("qhbwimalvo.lvl", "level\n");
  EXPECT_EQ(object.GetLevelFile(), server_.string() + "/qhbwimalvo.lvl");
  EXPECT_EQ(object.GetLevelFileStem(), "QHBWIMALVO");
  EXPECT_TRUE(object.IsMalvoServer());
  EXPECT_FALSE(object.IsInstance());
  EXPECT_FALSE(object.SupportsInstances());
}

TEST_F(MalvoObjectCase, ADescriptorPathWithoutDirectoryGivesRootedNames) {
  // The default constructor needs no descriptor. Names are the directory, a slash and the file
  // name, so an empty directory yields paths at the root.
  CMalvoObject object;
  object.SetServerDirectory("");
  EXPECT_EQ(object.GetGlobalSitePath(), "/glb_site.txt");
  EXPECT_EQ(object.GetEnvFile(), "/qfnenv");
  EXPECT_EQ(object.GetEvantraFile(), "/EVANTRALIB/om_evantra.config");
}

TEST_F(MalvoObjectCase, AnUnreadableDescriptorThrowsAValueNamingTheDirectory) {
  const std::string missing = (root_ / "none").string();
  try {
    CMalvoObject object(missing);
    ADD_FAILURE() << "no exception";
  } catch (const svcmalvo::MalvoDirectoryError& error) {
    EXPECT_EQ(error.directory(), missing);
  }
  // Through the component list's slot, which lets it pass.
  svccomponents::ComponentConstructors table;
  svcmalvo::FillMalvoConstructors(&table);
  EXPECT_THROW(table.malvoDirectory(missing), svcmalvo::MalvoDirectoryError);
  // The server directory has existed since SetUp; the descriptor is what lets the same slot now
  // return an object instead of throwing.
  WriteDescriptor();
  svccomponents::ComponentPointer made = table.malvoDirectory(server_.string());
  ASSERT_NE(made, nullptr);
  EXPECT_STREQ(made->GetRuntimeClassName(), "CMalvoObject");
}

TEST_F(MalvoObjectCase, TheSoapLibraryIsLookedForInTheLibraryDirectory) {
  WriteDescriptor();
  std::filesystem::create_directories(root_ / "lib");
  CMalvoObject object(server_.string());
  object.SetLibraryDirectory((root_ / "lib").string());
  EXPECT_FALSE(object.CheckSOAPDll());
  // An empty file is enough, since only presence is tested. The temporary stream closes at the end
  // of the statement, before the next check.
  std::ofstream(root_ / "lib" / svcmalvo::kSoapLibrary) << "";
  EXPECT_TRUE(object.CheckSOAPDll());
  EXPECT_TRUE(object.SoapLibraryPresent());
  // The old name in the server directory counts for nothing.
  std::filesystem::remove(root_ / "lib" / svcmalvo::kSoapLibrary);
  Write("qopsrvr.dll", "");
  EXPECT_FALSE(object.CheckSOAPDll());
}

// A value of 259 characters comes back whole, while one of 260 gives empty text, not a cut one.
TEST_F(MalvoObjectCase, EnvironmentValuesUpTo259CharactersAndNoProcessFallback) {
  WriteDescriptor();
  CMalvoObject object(server_.string());
  SetText("LONG259", std::string(259, 'a'));
  SetText("LONG260", std::string(260, 'a'));
  EXPECT_EQ(object.GetEnvironmentStringValue("LONG259"), std::string(259, 'a'));
  EXPECT_EQ(object.GetEnvironmentStringValue("LONG260"), "");
  // The name exists in the process environment but not under the registry key, so an empty answer
  // proves that only the key is consulted.
  setenv("SVCMALVO_ONLY_IN_PROCESS", "x", 1);
  EXPECT_EQ(object.GetEnvironmentStringValue("SVCMALVO_ONLY_IN_PROCESS"), "");
  EXPECT_EQ(object.GetEnvironmentStringValue(""), "");
}

TEST_F(MalvoObjectCase, AnUpgradeKeepsTheVersionDate) {
  WriteDescriptor();
  CMalvoObject plain(server_.string());
  EXPECT_EQ(plain.PreviousInstallDate(), "");
  // The braces carry the upgrade flag and the earlier date, which must reach both the object and
  // the service log.
  CMalvoObject upgraded(server_.string(), {true, "20260101"});
  EXPECT_EQ(upgraded.PreviousInstallDate(), "20260101");
  EXPECT_NE(LogText().find("VerDate value=(20260101)"), std::string::npos);
}

TEST_F(MalvoObjectCase, TheSettingsReportNamesTheSiteListAndLevelFile) {
  WriteDescriptor();
  Write("qfnenv", "QLB_RUN=A\n");
  Write("qhbwimalvo.lvl", "LEVEL-TEXT-1\n");
  CMalvoObject object(server_.string());
  // The report goes beside the server directory, so it cannot be mistaken for one of the server's
  // own files.
  const std::string report = (root_ / "report.txt").string();
  object.WriteSettingsReport(report);
  const std::string text = FileText(report);
  EXPECT_NE(text.find("LEVEL-TEXT-1"), std::string::npos) << text;
  EXPECT_NE(text.find("QLB_RUN=A"), std::string::npos) << text;
}

}  // namespace
