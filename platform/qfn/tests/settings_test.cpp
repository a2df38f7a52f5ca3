// Settings: process environment, the QFN_ENVFILE file and the program's environment file.
// The test's ENVIRONMENT (CMakeLists.txt) sets the process side.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "qfn/bss1.h"
#include "qfn/ras1.h"
#include "qtest/case_directory.h"
#include "qtest/child_entry.h"
#include "qtest/child_process.h"

namespace {

TEST(QfnSettings, LookupOrderAndFileSyntax) {
  struct Case {
    const char* names;
    const char* expected;  // null: the default (null)
  } cases[] = {
      {"QFN_T_PROCESS", "from-process"},
      {"QFN_T_BOTH", "process-wins"},          // process environment before the files
      {"QFN_T_EXPLICIT", "from-explicit"},      // QFN_ENVFILE
      {"QFN_T_PROGRAM", "from-program-file"},   // $QUENDAL_HOME/config/qfn_settings_test.env
      {"QFN_T_FILES", "explicit-wins"},         // QFN_ENVFILE before the program's file
      {"QFN_T_SPACED", "value with blanks"},    // blanks around the name and at the end dropped
      {"QFN_T_EQUALS", "a=b=c"},                // the value keeps its "="
      {"QFN_T_EMPTY", ""},                      // set but empty still counts as set
      {"QFN_T_COMMENTED", nullptr},
      {"QFN_T_HASHED", nullptr},
      {"QFN_T_NONE", nullptr},
  };
  for (const Case& c : cases) {
    const char* got = BSS1_GetEnv(c.names, nullptr);
    if (c.expected)
      EXPECT_STREQ(got, c.expected) << c.names;
    else
      EXPECT_EQ(got, nullptr) << c.names;
  }
}

TEST(QfnSettings, ChainsTakeTheFirstSetName) {
  struct Case {
    const char* names;
    const char* dflt;
    const char* expected;
  } cases[] = {
      {"QFN_T_NONE=QFN_T_EXPLICIT=QFN_T_PROCESS", nullptr, "from-explicit"},
      {"QFN_T_NONE=QFN_T_EMPTY=QFN_T_PROCESS", nullptr, ""},
      {"QFN_T_NONE=QFN_T_MISSING", "fallback", "fallback"},
      {"QFN_T_PROCESS=QFN_T_NONE", "fallback", "from-process"},
      {"=QFN_T_PROGRAM", nullptr, "from-program-file"},  // an empty name is skipped
  };
  for (const Case& c : cases) EXPECT_STREQ(BSS1_GetEnv(c.names, c.dflt), c.expected) << c.names;
  EXPECT_EQ(BSS1_LocateEnv("QFN_T_NONE"), nullptr);
  EXPECT_STREQ(BSS1_LocateEnv("QFN_T_EXPLICIT"), "from-explicit");
  EXPECT_EQ(BSS1_LocateEnv("=QFN_T_NAMELESS"), nullptr) << "a line without a name sets nothing";
}

TEST(QfnSettings, ReturnedTextOutlivesChangesOfTheEnvironment) {
  setenv("QFN_T_CHANGING", "first", 1);
  const char* first = BSS1_GetEnv("QFN_T_CHANGING", nullptr);
  setenv("QFN_T_CHANGING", "second-and-longer", 1);
  const char* second = BSS1_GetEnv("QFN_T_CHANGING", nullptr);
  unsetenv("QFN_T_CHANGING");
  EXPECT_STREQ(first, "first");
  EXPECT_STREQ(second, "second-and-longer");
  EXPECT_EQ(BSS1_GetEnv("QFN_T_CHANGING", nullptr), nullptr);
}

}  // namespace

// Typed reads: bad text is refused with a trace line naming the setting; the default holds.
#include <vector>

#include "qfn/ras1.h"
#include "qfn/settings.h"

namespace {

std::vector<std::string> typed_lines;
void TypedCapture(void*, const char* line, size_t length) { typed_lines.emplace_back(line, length); }

TEST(QfnSettings, TypedReadsRefuseBadTextWithATrace) {
  RAS1_SetWriter(TypedCapture, nullptr);
  ASSERT_EQ(RAS1_Configure("ERROR"), 0);
  const qfn::IntSetting good{"QFN_T_NUMBER", 5, 1, 100, "a number"};
  const qfn::IntSetting bad{"QFN_T_BADNUMBER", 5, 1, 100, "a number"};
  const qfn::IntSetting high{"QFN_T_HIGHNUMBER", 5, 1, 100, "a number"};
  const qfn::IntSetting floor{"QFN_T_HIGHNUMBER", 5, 1, 100, "held", qfn::OutOfRange::kClamp};
  const qfn::IntSetting unset{"QFN_T_NONE", 9, 1, 100, "unset"};
  EXPECT_EQ(qfn::ReadSetting(good), 42);
  EXPECT_EQ(qfn::ReadSetting(unset), 9);
  EXPECT_TRUE(typed_lines.empty());
  EXPECT_EQ(qfn::ReadSetting(bad), 5);
  EXPECT_EQ(qfn::ReadSetting(high), 5);
  EXPECT_EQ(qfn::ReadSetting(floor), 100);
  EXPECT_EQ(qfn::ReadSetting(qfn::FlagSetting{"QFN_T_FLAG", false, "flag"}), true);
  EXPECT_EQ(qfn::ReadSetting(qfn::FlagSetting{"QFN_T_BADNUMBER", true, "flag"}), true);
  EXPECT_STREQ(qfn::ReadSetting(qfn::TextSetting{"QFN_T_NONE", "dflt", "text"}), "dflt");
  RAS1_SetWriter(nullptr, nullptr);
  ASSERT_EQ(typed_lines.size(), 4u);
  EXPECT_NE(typed_lines[0].find("QFN_T_BADNUMBER=12abc refused"), std::string::npos) << typed_lines[0];
  EXPECT_NE(typed_lines[2].find("outside 1..100, 100 used"), std::string::npos) << typed_lines[2];
}

}  // namespace

namespace {

// A subsystem with an environment of its own hands the text in: the same checks apply.
TEST(QfnSettings, TextOfASubsystemsOwnEnvironmentIsCheckedTheSameWay) {
  typed_lines.clear();
  RAS1_SetWriter(TypedCapture, nullptr);
  ASSERT_EQ(RAS1_Configure("ERROR"), 0);
  const qfn::FlagSetting flag{"QFN_T_OWN_FLAG", false, "flag"};
  const qfn::TextSetting text{"QFN_T_OWN_TEXT", "dflt", "text"};
  const struct {
    const char* given;  // null: unset
    bool flag;
    const char* text;
  } cases[] = {
      {nullptr, false, "dflt"}, {"yes", true, "yes"},      {"Off", false, "Off"},
      {"1", true, "1"},         {"maybe", false, "maybe"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(qfn::ReadSetting(flag, c.given), c.flag) << (c.given ? c.given : "unset");
    EXPECT_STREQ(qfn::ReadSetting(text, c.given), c.text);
  }
  RAS1_SetWriter(nullptr, nullptr);
  ASSERT_EQ(typed_lines.size(), 1u) << "only the word that is no flag is refused";
  EXPECT_NE(typed_lines[0].find("QFN_T_OWN_FLAG=maybe refused"), std::string::npos)
      << typed_lines[0];
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A process whose QFN_ENVFILE is over the cap: none of its settings holds, and the process
// says why on standard error (to the file QFN_T_STDERR names) and in its trace.
QTEST_CHILD(OversizedEnvironmentFile) {
  const int err = open(std::getenv("QFN_T_STDERR"), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(err, 0);
  ASSERT_EQ(dup2(err, 2), 2);
  EXPECT_EQ(BSS1_GetEnv("QFN_T_IN_BIG", nullptr), nullptr);
  static RAS1_EPB block = {"cap", __FILE__, "QFNCAP", 0, 0};
  RAS1_Printf(&block, __LINE__, "a trace line");
}

TEST(QfnSettings, AnEnvironmentFileOverItsCapIsSaid) {
  const std::filesystem::path root = qtest::TestCaseRoot();
  std::filesystem::remove_all(root);
  std::filesystem::create_directories(root);
  const std::string big = (root / "big.env").string();
  {
    std::ofstream out(big, std::ios::binary);
    out << "QFN_T_IN_BIG=set\n";
    for (int i = 0; i < 20000; ++i) out << "# " << std::string(60, 'c') << "\n";  // over 1 MiB
  }
  const std::string err = (root / "stderr.txt").string(), trace = (root / "trace.log").string();
  qtest::ChildProcess child({qtest::SelfProgram(), "--child", "OversizedEnvironmentFile"},
                            {"QFN_ENVFILE=" + big, "QFN_T_STDERR=" + err, "QFN_TRACE_FILE=" + trace,
                             "QFN_RAS1=ERROR (COMP:QFNCAP ALL)"});
  ASSERT_TRUE(child.started());
  std::string output;
  EXPECT_TRUE(child.Exchange("", &output));
  EXPECT_EQ(child.Finish(), 0) << output;
  EXPECT_NE(output.find("[       OK ] Child.OversizedEnvironmentFile"), std::string::npos)
      << output;
  const std::string said =
      "the environment file " + big + " passes 1 MiB: none of its settings is used";
  EXPECT_NE(ReadAll(err).find("qfn: " + said), std::string::npos) << ReadAll(err);
  const std::string traced = ReadAll(trace);
  EXPECT_NE(traced.find(said), std::string::npos) << traced;
  EXPECT_NE(traced.find("a trace line"), std::string::npos) << traced;
}

}  // namespace
