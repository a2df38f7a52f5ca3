// A component's environment: the lookup through its Environment key, the process
// environment and its ENV file, the substitution of variable references, the move of the
// key's variables into the ENV files, and the release level of its version file.
#include <sys/stat.h>

#include <string>
#include <vector>

#include "env_fixture.h"
#include "qfn/bss1.h"
#include "svccomponents/env_file.h"
#include "svccomponents/service_config_object.h"

namespace {

using svccomponents::MarkerLine;
using svccomponents::StarLine;
using svccomponents_testing::EnvComponentTest;
using svccomponents_testing::Joined;
using svccomponents_testing::RegistryKeyExists;
using svccomponents_testing::SetRegistryText;
using svccomponents_testing::TestComponent;

// Upper and lower case count as different here.
bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The sources are tried in the order key, process, file, and the first that has the name wins:
// BOTH_PLACES gives the key's value. The file is tried only for a component whose descriptor has a
// [QVRENV] section.
TEST_F(EnvComponentTest, LookupTakesTheKeyThenTheProcessThenTheFileOfQvrenvComponents) {
  SetRegistryText(kKey, "BOTH_PLACES", "from key");
  // Stored before ENV181_PROCESS is set, yet the lookup gives "/proc/value\sub": the reference is
  // resolved when the value is read.
  SetRegistryText(kKey, "EXPANDED", "%ENV181_PROCESS%\\sub", QREG_EXPAND_SZ);
  ASSERT_EQ(BSS1_PutEnv("BOTH_PLACES=from process"), 0);
  ASSERT_EQ(BSS1_PutEnv("ENV181_PROCESS=/proc/value"), 0);
  Write("tmaitm6/QXAENV",
        "FILE_ONLY = first\r\n*FILE_ONLY=comment\r\n#FILE_ONLY=hash\r\nfile_only= last \r\n");
  auto plain = Component("");
  // A descriptor name of its own, so that the first component's descriptor is not overwritten.
  // Both components share the key and the ENV file and differ only in the section.
  auto envOnly = Component("[QVRENV]\n", "qyarzd.ini");
  struct Case {
    const char* name;
    std::string plain, envOnly;
  };
  const Case cases[] = {
      {"BOTH_PLACES", "from key", "from key"},
      {"EXPANDED", "/proc/value\\sub", "/proc/value\\sub"},
      {"ENV181_PROCESS", "/proc/value", "/proc/value"},
      {"FILE_ONLY", "", "last"},  // the last line of the name, any case, blanks stripped
      {"NOWHERE", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(plain->GetEnvStringValue(c.name), c.plain) << c.name;
    EXPECT_EQ(envOnly->GetEnvStringValue(c.name), c.envOnly) << c.name;
  }
  // A missing ENV file gives the empty text and a log line, no exception.
  std::filesystem::remove(EnvPath());
  // Asks the file directly, because the ordinary lookup would go through the key and the process
  // first.
  EXPECT_EQ(envOnly->GetEnvStringValueFromFile("FILE_ONLY"), "");
  EXPECT_TRUE(Contains(LogText(), "cannot be read for FILE_ONLY: missing"));
}

// A reference is the marker followed by a name in parentheses. Anything incomplete or without a
// value stays in the text as written and is logged, and values are searched for references in
// their turn.
TEST_F(EnvComponentTest, SubstitutionReplacesReferencesAndStopsOnSelfReference) {
  SetRegistryText(kKey, "QUENDAL_HOME", "C:\\Suite");
  SetRegistryText(kKey, "NESTED", "n=$(QUENDAL_HOME)");
  SetRegistryText(kKey, "SELF", "x$(SELF)");
  SetRegistryText(kKey, "LOOP_A", "$(LOOP_B)");
  SetRegistryText(kKey, "LOOP_B", "$(LOOP_A)");
  auto component = Component("");
  struct Case {
    // Only references with the given marker are replaced: with "%" the "$(QUENDAL_HOME)" in the
    // same text stays.
    std::string text, marker, expected;
  };
  const Case cases[] = {
      {"$(QUENDAL_HOME)\\logs", "$", "C:\\Suite\\logs"},
      {"$QUENDAL_HOME", "$", "$QUENDAL_HOME"},
      {"$(QUENDAL_HOME", "$", "$(QUENDAL_HOME"},
      {"a $(MISSING) b", "$", "a $(MISSING) b"},
      {"$(NESTED)", "$", "n=C:\\Suite"},
      {"%(QUENDAL_HOME)/x $(QUENDAL_HOME)", "%", "C:\\Suite/x $(QUENDAL_HOME)"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(component->SubstituteVariables(c.text, c.marker), c.expected) << c.text;
  // The three messages belong to the rows with MISSING, with "$QUENDAL_HOME" and with the unclosed
  // "$(QUENDAL_HOME".
  EXPECT_TRUE(Contains(LogText(), "Could not find a value for the variable MISSING"));
  EXPECT_TRUE(Contains(LogText(), "lacks its opening parenthesis"));
  EXPECT_TRUE(Contains(LogText(), "lacks its closing parenthesis"));

  // A reference to itself ends: 64 substitutions, the rest as written, logged.
  std::string self = component->SubstituteVariables("$(SELF)", "$");
  // Each substitution puts one more "x" before the reference, so the number of x's equals the
  // number of substitutions made.
  EXPECT_EQ(self, std::string(svccomponents::kSubstitutionCap, 'x') + "$(SELF)");
  std::string loop = component->SubstituteVariables("$(LOOP_A)", "$");
  // The two names replace each other in turn, so whether the cap is even or odd decides which one
  // is left; either will do.
  EXPECT_TRUE(loop == "$(LOOP_A)" || loop == "$(LOOP_B)") << loop;
  EXPECT_TRUE(Contains(LogText(), "Variable substitution stopped"));
  // A value growing the text past the cap stops it too.
  SetRegistryText(kKey, "BIG", std::string(40000, 'b'));
  // The first reference leaves 40006 characters, which is allowed. The second would make 80000, so
  // it stays as written.
  std::string big = component->SubstituteVariables("$(BIG)$(BIG)", "$");
  EXPECT_EQ(big, std::string(40000, 'b') + "$(BIG)");
}

// The move merges the key's variables into the ENV file as a block sorted by name, under a marker
// line, and then deletes the key.
TEST_F(EnvComponentTest, MoveWritesTheBlockWithAndWithoutMarkerAndDeletesTheKey) {
  // MOVED is also in the key, so its old line has to go, or the name would stand twice. The
  // commented line of the same name is no setting and stays.
  const std::string user = "USER_LINE=kept\r\nMOVED=old\r\n*MOVED=comment kept\r\nOTHER=1\r\n";
  struct Case {
    const char* what;
    std::string before;
    // The second row expects no star lines above the marker because its starting file has none
    // there: only what follows the marker is rewritten.
    std::vector<std::string> after;
  };
  const Case cases[] = {
      {"without a marker: the user's lines, three empty lines, the block",
       user,
       {"USER_LINE=kept", "*MOVED=comment kept", "OTHER=1", "", "", "", StarLine(), StarLine(),
        MarkerLine(), StarLine(), StarLine(), "A_FIRST=1", "MOVED=new", "Z_LAST=z"}},
      {"with a marker: everything below it replaced",
       user + MarkerLine() + "\r\nOLD_BLOCK=gone\r\n",
       {"USER_LINE=kept", "*MOVED=comment kept", "OTHER=1", MarkerLine(), StarLine(), StarLine(),
        "A_FIRST=1", "MOVED=new", "Z_LAST=z"}},
  };
  for (const Case& c : cases) {
    // Set anew for each row, since a successful move deletes the key. The names go in out of order
    // to show that the block is sorted.
    SetRegistryText(kKey, "Z_LAST", "z");
    SetRegistryText(kKey, "MOVED", "new");
    SetRegistryText(kKey, "A_FIRST", "1");
    // A subkey must not keep the key from being deleted, and its value does not appear in the
    // file.
    SetRegistryText(std::string(kKey) + "\\Sub", "DEEP", "d");
    Write("tmaitm6/QXAENV", c.before);
    ::chmod(EnvPath().c_str(), 0640);
    auto component = Component("");
    ASSERT_TRUE(component->MoveEnvironmentToEnvFiles("*")) << c.what;
    EXPECT_EQ(Read(EnvPath()), Joined(c.after)) << c.what;
    struct stat status {};
    ASSERT_EQ(::stat(EnvPath().c_str(), &status), 0);
    // Writing the file anew must keep its permissions.
    EXPECT_EQ(status.st_mode & 0777, 0640u) << c.what;
    EXPECT_FALSE(RegistryKeyExists(kKey)) << c.what;
  }
  EXPECT_EQ(MarkerLine().size(), 74u);
  EXPECT_EQ(StarLine(), std::string(74, '*'));
}

// The block goes into the files named by [ENV_Files]; the name ends before the "|". Entries
// leading out of the descriptor's directory are skipped and logged, and the move still succeeds
// through the others.
TEST_F(EnvComponentTest, MoveOverEnvFilesEntriesCreatesMissingOnesAndSkipsUnsafe) {
  SetRegistryText(kKey, "ODBC_DSN", "warehouse");
  SetRegistryText(kKey, "NAME", "value");
  // Written as it is, this value would put a second line into the file and so set another
  // variable.
  SetRegistryText(kKey, "BROKEN", "line\nINJECTED=1");
  SetRegistryText(kKey, "DB_PASSWORD", "hunter2");
  Write("tmaitm6/first.env", "A=1\n");
  Write("outside.env", "OUT=1\n");
  auto component =
      Component("[ENV_Files]\nfirst.env | first\nsecond.env\n../outside.env\n/etc/passwd\n");
  ASSERT_TRUE(component->MoveEnvironmentToEnvFiles("*"));
  // An LF file keeps its line end; BROKEN is left out, logged; the password never logged.
  EXPECT_EQ(Read(root_ / "tmaitm6" / "first.env"),
            Joined({"A=1", "", "", "", StarLine(), StarLine(), MarkerLine(), StarLine(), StarLine(),
                    "DB_PASSWORD=hunter2", "NAME=value", "ODBC_DSN=warehouse"},
                   "\n"));
  EXPECT_EQ(Read(root_ / "tmaitm6" / "second.env"), "");  // created empty, no block yet
  EXPECT_EQ(Read(root_ / "outside.env"), "OUT=1\n");
  EXPECT_TRUE(Contains(LogText(), "skips BROKEN"));
  EXPECT_TRUE(Contains(LogText(), "\"../outside.env\" of"));
  EXPECT_TRUE(Contains(LogText(), "\"/etc/passwd\" of"));
  // The password does reach the file, as checked above; only the log leaves it out, while an
  // ordinary value such as NAME is logged in full.
  EXPECT_FALSE(Contains(LogText(), "hunter2"));
  EXPECT_TRUE(Contains(LogText(), "moves NAME=value"));

  // The warehouse proxy drops its ODBC lines; a second move fills the created file.
  svccomponents_testing::SetRegistryText("SOFTWARE\\Quendal\\QYS\\V610\\Primary\\Environment",
                                         "odbc_x", "1");
  svccomponents_testing::SetRegistryText("SOFTWARE\\Quendal\\QYS\\V610\\Primary\\Environment",
                                         "KEEP", "2");
  std::string descriptor =
      Write("tmaitm6/qysrzd.ini", "[Identity]\nZelTask=Primary\nZelProd=QYS\nZelVers=V610\n");
  // Built directly, because Component() always writes the identity QXA, and the identity decides
  // which Environment key is moved.
  TestComponent proxy(descriptor);
  proxy.SetEnvFile((root_ / "tmaitm6" / "QYSENV").string());
  ASSERT_TRUE(proxy.MoveEnvironmentToEnvFiles("*"));
  EXPECT_EQ(Read(root_ / "tmaitm6" / "QYSENV"), "");
  // Both values are stored again, so that the second move does not depend on what the first left
  // of the key.
  svccomponents_testing::SetRegistryText("SOFTWARE\\Quendal\\QYS\\V610\\Primary\\Environment",
                                         "odbc_x", "1");
  svccomponents_testing::SetRegistryText("SOFTWARE\\Quendal\\QYS\\V610\\Primary\\Environment",
                                         "KEEP", "2");
  ASSERT_TRUE(proxy.MoveEnvironmentToEnvFiles("*"));
  // "odbc_x" is missing although written in small letters, so the prefix is matched without case.
  // For QXA above ODBC_DSN stayed.
  EXPECT_EQ(
      Read(root_ / "tmaitm6" / "QYSENV"),
      Joined({"", "", "", StarLine(), StarLine(), MarkerLine(), StarLine(), StarLine(), "KEEP=2"}));
}

// As long as no file could take the values the key is their only copy, so a failed move has to
// leave it.
TEST_F(EnvComponentTest, MoveThatCannotReadAFileKeepsTheKey) {
  SetRegistryText(kKey, "NAME", "value");
  // Every [ENV_Files] entry outside the directory: nowhere to move to.
  EXPECT_FALSE(Component("[ENV_Files]\n../away.env\n", "away.ini")->MoveEnvironmentToEnvFiles("*"));
  EXPECT_TRUE(RegistryKeyExists(kKey));
  Write("tmaitm6/QXAENV", "");
  std::filesystem::remove(EnvPath());
  // Opening a FIFO for reading normally blocks until a writer comes. The move has to refuse it
  // without waiting, or the test would hang.
  ASSERT_EQ(::mkfifo(EnvPath().c_str(), 0600), 0);  // never waited on
  auto component = Component("");
  EXPECT_FALSE(component->MoveEnvironmentToEnvFiles("*"));
  EXPECT_TRUE(RegistryKeyExists(kKey));
}

// The level takes two digits at a time for the first three parts, and the rest forms the last:
// 0620030012 gives 06.20.03.0012, and 062 gives 06.2. Without a VRMF in the [COMPONENT INFO]
// section the level stays the descriptor's V610.
TEST_F(EnvComponentTest, VersionFileGivesTheReleaseLevel) {
  const std::string home = (root_ / "home").string();
  struct Case {
    const char* what;
    std::string file;
    bool found;
    std::string level;
  };
  const Case cases[] = {
      {"4 digits", "[COMPONENT INFO]\nVRMF=0620\n", true, "06.20"},
      {"8 digits", "x\n [component info] \nName=a\nVRMF=06200300\n", true, "06.20.03.00"},
      {"10 digits", "[COMPONENT INFO]\r\nVRMF=0620030012\r\n", true, "06.20.03.0012"},
      {"3 digits", "[COMPONENT INFO]\nVRMF=062\n", true, "06.2"},
      {"VRMF in another section", "[COMPONENT INFO]\n[Other]\nVRMF=0620\n", false, "V610"},
      {"no section", "VRMF=0620\n", false, "V610"},
  };
  for (const Case& c : cases) {
    Write("home/InstallMovanta/ver/qtest.ver", c.file);  // the stem found without case
    // A new component for each row, so that a level read earlier cannot pass for this row's
    // result.
    auto component = Component("");
    SetRegistryText(svccomponents::kSystemEnvironmentKey, "QUENDAL_HOME", home);
    EXPECT_EQ(component->ReadVersionFile(), c.found) << c.what;
    EXPECT_EQ(component->GetDisplayVersion(), c.level) << c.what;
  }
  // The installer's directory as the install tree names it.
  std::filesystem::rename(root_ / "home/InstallMovanta", root_ / "home/INSTALLMOVANTA");
  Write("home/INSTALLMOVANTA/ver/qtest.ver", "[COMPONENT INFO]\nVRMF=0630\n");
  EXPECT_TRUE(Component("")->ReadVersionFile());
  // Without the install root in the system environment key: false, the level kept.
  QREG_HKEY key = nullptr;
  ASSERT_EQ(QREG_OpenKey(QREG_HKEY_LOCAL_MACHINE, svccomponents::kSystemEnvironmentKey,
                         QREG_KEY_ALL_ACCESS, &key),
            0);
  // Only the value goes and the key stays, so the failure below comes from the missing
  // QUENDAL_HOME.
  QREG_DeleteValue(key, "QUENDAL_HOME");
  QREG_CloseKey(key);
  auto component = Component("");
  EXPECT_FALSE(component->ReadVersionFile());
  EXPECT_TRUE(Contains(LogText(), "QUENDAL_HOME is missing"));
}

}  // namespace
