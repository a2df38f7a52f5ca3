// Settings added at run time (BSS1_PutEnv), the merged environment children get, and the
// in-place case conversion. The test's ENVIRONMENT (CMakeLists.txt) sets the process side.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "qfn/bss1.h"
#include "qfn/environment.h"
#include "qfn/safety.h"

namespace {

// The pointer taken before the first put is kept and read again after it. A put must therefore
// store a new text beside the old one, neither changing nor freeing what callers already hold.
TEST(QfnPutEnv, AddsAndReplacesWithoutTouchingTheProcessEnvironment) {
  const char* before = BSS1_GetEnv("QFN_T_PROCESS", nullptr);
  ASSERT_STREQ(before, "from-process");
  EXPECT_EQ(BSS1_PutEnv("QFN_T_PROCESS=put-value"), 0);
  EXPECT_STREQ(BSS1_GetEnv("QFN_T_PROCESS", nullptr), "put-value");
  EXPECT_STREQ(before, "from-process");             // texts given out earlier stay valid
  EXPECT_STREQ(std::getenv("QFN_T_PROCESS"), "from-process");  // no setenv
  // A value from the environment files is replaced the same way.
  EXPECT_EQ(BSS1_PutEnv("QFN_T_EXPLICIT=over-file"), 0);
  // The equals sign in the name joins alternatives: QFN_T_NONE has no value, so the lookup goes on
  // to QFN_T_EXPLICIT.
  EXPECT_STREQ(BSS1_GetEnv("QFN_T_NONE=QFN_T_EXPLICIT", nullptr), "over-file");
  EXPECT_EQ(BSS1_PutEnv("QFN_T_NEW="), 0);          // an empty value still counts as set
  // The default dflt would appear here if an empty value were treated like a missing one.
  EXPECT_STREQ(BSS1_GetEnv("QFN_T_NEW", "dflt"), "");

  struct Refused {
    const char* text;
  } refused[] = {{nullptr}, {"NO_EQUALS"}, {"=value"}};
  // A put needs a text with an equals sign and a name before it.
  for (const Refused& r : refused) EXPECT_NE(BSS1_PutEnv(r.text), 0) << (r.text ? r.text : "null");
  EXPECT_EQ(BSS1_LocateEnv(""), nullptr);
}

// Four writers replace one setting 2000 times in all while a reader collects the pointers it is
// given. Their texts are read after every replacement is done, so a text that had been freed or
// overwritten could show up then.
TEST(QfnPutEnv, ConcurrentPutsAndReadsKeepEveryTextValid) {
  std::atomic<bool> stop{false};
  std::vector<const char*> seen;
  std::thread reader([&] {
    while (!stop.load()) {
      const char* v = BSS1_GetEnv("QFN_T_RACE", nullptr);
      // The reader spins without a pause, so the cap keeps the list from growing without limit.
      // The null check covers the time before the first put.
      if (v && seen.size() < 10000) seen.push_back(v);
    }
  });
  std::vector<std::thread> writers;
  for (int w = 0; w < 4; ++w)
    writers.emplace_back([w] {
      for (int i = 0; i < 500; ++i)
        BSS1_PutEnv(("QFN_T_RACE=value-" + std::to_string(w) + "-" + std::to_string(i)).c_str());
    });
  for (auto& t : writers) t.join();
  // The order matters: the writers end first, then the reader is told to stop and joined, and only
  // then does this thread touch seen, which has no lock.
  stop = true;
  reader.join();
  for (const char* v : seen) EXPECT_EQ(std::strncmp(v, "value-", 6), 0) << v;
}

TEST(QfnPutEnv, AChildGetsTheMergedEnvironment) {
  ASSERT_EQ(BSS1_PutEnv("QFN_T_CHILD=for the child"), 0);
  ASSERT_EQ(BSS1_PutEnv("QFN_T_BOTH=put-wins"), 0);
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's standard output becomes the write end of the pipe, so what env prints can be read
  // here.
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
  // The block owns the array handed to posix_spawn and so must live until that call returns.
  qfn::EnvironmentBlock block;
  const char* argv[] = {"/usr/bin/env", nullptr};
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, const_cast<char**>(argv), block.get()), 0)
      << "cannot start /usr/bin/env";
  posix_spawn_file_actions_destroy(&actions);
  // The parent has to close its own copy of the write end, or the read loop would never see the
  // end of the data.
  close(pipe_fds[1]);
  std::string out;
  char buffer[4096];
  ssize_t n;
  while ((n = read(pipe_fds[0], buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<size_t>(n));
  close(pipe_fds[0]);
  int status = 0;
  // The wait comes after the pipe is drained; a child blocked on a full pipe would otherwise never
  // exit.
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  struct Expect {
    const char* line;
    bool present;
  } expected[] = {
      {"\nQFN_T_CHILD=for the child\n", true},          // added by BSS1_PutEnv
      {"\nQFN_T_BOTH=put-wins\n", true},                // replaced by BSS1_PutEnv
      {"\nQFN_T_BOTH=process-wins\n", false},           // each name once
      {"\nQFN_T_EXPLICIT=", true},                      // from the environment file
      {"\nQFN_T_FILEONLY=file-value\n", true},
  };
  // The added newline lets the first line of the output match too, since each pattern starts with
  // a newline to tie it to the start of a line.
  out = "\n" + out;
  for (const Expect& e : expected)
    EXPECT_EQ(out.find(e.line) != std::string::npos, e.present) << e.line << " in\n" << out;
}

TEST(QfnPutEnv, DecipheredSettingsReachOnlyTheChildThatNamesThem) {
  ASSERT_EQ(BSS1_PutEnv("QFN_T_STORED_CRED=deciphered-value"), 0);
  ASSERT_EQ(BSS1_PutEnv("QFN_T_PLAIN_CRED=plain-value"), 0);
  qfn::NoteEnciphered("QFN_T_STORED_CRED");
  // Compares whole entries, name and value together.
  auto has = [](const std::vector<std::string>& entries, const std::string& entry) {
    return std::find(entries.begin(), entries.end(), entry) != entries.end();
  };
  struct Case {
    const char* command;
    bool gets_it;
  } cases[] = {
      {"", false},
      {"/usr/bin/env", false},
      {"show.sh QFN_T_STORED_CREDS", false},
      {"show.sh $QFN_T_STORED_CRED", true},
  };
  // The name must stand in the command as a whole: QFN_T_STORED_CREDS, one letter longer, does not
  // release the value, while $QFN_T_STORED_CRED does. The plain setting is passed on in every
  // case.
  for (const Case& c : cases) {
    const std::vector<std::string> entries = qfn::MergedEnvironment(c.command);
    EXPECT_EQ(has(entries, "QFN_T_STORED_CRED=deciphered-value"), c.gets_it) << c.command;
    EXPECT_TRUE(has(entries, "QFN_T_PLAIN_CRED=plain-value")) << "only what was stored enciphered";
  }
  // The block children are started with follows the same rule.
  qfn::EnvironmentBlock block;
  // The array ends with a null pointer, as posix_spawn requires. This block was made without a
  // command, so no entry may start with the enciphered name.
  for (char* const* entry = block.get(); *entry != nullptr; ++entry)
    EXPECT_NE(std::string(*entry).rfind("QFN_T_STORED_CRED=", 0), 0u) << *entry;
}

// The lengths decide, not a NUL: 13 bytes of the first name leave out its X, and 9 bytes of the
// value give /opt/keys. Refused are a name holding an equals sign, an empty or null name, and a
// null value with a length above zero.
TEST(QfnPutEnv, SetEnvTakesNameAndValueByLengthAndRefusesBadNames) {
  EXPECT_EQ(BSS1_SetEnv("QFN_T_SET_ENVX", 13, "/opt/keysXX", 9), 0);
  EXPECT_STREQ(BSS1_GetEnv("QFN_T_SET_ENV", nullptr), "/opt/keys");
  EXPECT_EQ(BSS1_SetEnv("QFN_T_SET_ENV", 13, "", 0), 0);
  EXPECT_STREQ(BSS1_GetEnv("QFN_T_SET_ENV", "unset"), "");
  EXPECT_NE(BSS1_SetEnv("A=B", 3, "x", 1), 0);
  EXPECT_NE(BSS1_SetEnv("", 0, "x", 1), 0);
  EXPECT_NE(BSS1_SetEnv(nullptr, 4, "x", 1), 0);
  EXPECT_NE(BSS1_SetEnv("QFN_T_SET_ENV", 13, nullptr, 3), 0);
}

// Only the letters A to Z and a to z change, whatever the locale, so the two bytes C3 84 of a
// UTF-8 letter survive and text keeps its length.
TEST(QfnCase, ConvertsAsciiLettersInPlaceWithinTheLength) {
  struct Case {
    const char* text;
    size_t length;
    const char* lower;
    const char* upper;
  } cases[] = {
      {"MiXeD 123_x", 11, "mixed 123_x", "MIXED 123_X"},
      {"ABCdef", 3, "abcdef", "ABCdef"},            // only the first length bytes
      {"Ab\0Cd", 5, "ab", "AB"},                    // stops at a NUL
      {"\xC3\x84x", 3, "\xC3\x84x", "\xC3\x84X"},   // bytes above 0x7F stay
      {"", 0, "", ""},
  };
  for (const Case& c : cases) {
    // Copies the text up to and including its first NUL. For "Ab\0Cd" that is 3 bytes while the
    // length passed is 5, so the conversion has to stop at the NUL to stay within the copy.
    std::string lower(c.text, std::strlen(c.text) + 1);
    std::string upper = lower;
    BSS1_ToLower(lower.data(), c.length);
    BSS1_ToUpper(upper.data(), c.length);
    EXPECT_STREQ(lower.c_str(), c.lower) << c.text;
    EXPECT_STREQ(upper.c_str(), c.upper) << c.text;
  }
  BSS1_ToLower(nullptr, 4);  // nothing to convert
}

}  // namespace
