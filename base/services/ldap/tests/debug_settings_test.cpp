// The debug settings read at the client's first set-up: each case runs in a child process,
// since the set-up reads them once per process.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "client/debug.h"
#include "client/env.h"
#include "qtest/trace_capture.h"

namespace qbscore {
namespace {

struct Case {
  const char* label;
  const char* text;  // null: unset
  bool through_putenv;
  uint32_t mask;
  int from_env;
  bool refused;
};

// Runs the set-up with the setting and exits 0 when it gave what the case expects.
[[noreturn]] void SetUpAndReport(const Case& c) {
  unsetenv("LDAP_DEBUG");
  if (c.text != nullptr) {
    if (c.through_putenv) {
      ldap_putenv((std::string("LDAP_DEBUG=") + c.text).c_str());
    } else {
      setenv("LDAP_DEBUG", c.text, 1);
    }
  }
  qtest::TraceCapture trace("ERROR");
  ldap_debug_init();
  bool refused = trace.Has("LDAP_DEBUG=") && trace.Has("refused");
  fprintf(stderr, "mask=%#x from_env=%d refused=%d\n", ldap_debug_mask(), ldap_debug_from_env(),
          refused ? 1 : 0);
  bool expected =
      ldap_debug_mask() == c.mask && ldap_debug_from_env() == c.from_env && refused == c.refused;
  _exit(expected ? 0 : 1);
}

TEST(LdapDebugSettings, MaskFromTheClientsEnvironment) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const Case cases[] = {
      {"unset", nullptr, false, 0, 0, false},
      {"decimal", "1", false, 1, 1, false},
      {"hexadecimal", "0x8000", false, 0x8000, 1, false},
      {"negative sets every bit", "-1", false, 0xFFFFFFFFu, 1, false},
      {"blanks around a number", " 32768 ", false, 32768, 1, false},
      {"through the client's putenv", "16", true, 16, 1, false},
      {"a word", "word", false, 0, 0, true},
      {"digits then letters", "12x", false, 0, 0, true},
      {"beyond 32 bits", "4294967296", false, 0, 0, true},
      {"empty", "", false, 0, 0, true},
  };
  for (const Case& c : cases) {
    EXPECT_EXIT(SetUpAndReport(c), ::testing::ExitedWithCode(0), "") << c.label;
  }
}

}  // namespace
}  // namespace qbscore
