// Settings: process environment, the QFN_ENVFILE file and the program's environment file.
// The test's ENVIRONMENT (CMakeLists.txt) sets the process side.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "qfn/bss1.h"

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
