// The wide-character tokenizer and its text functions over tables of cases, and the
// process terminator over children that end at the termination signal, ignore it, or
// are gone before.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "qfn/spawn.h"
#include "qtest/case_directory.h"
#include "svccomponents/process_terminator.h"
#include "svccomponents/wstring_tokenizer.h"

namespace {

using svccomponents::WStringTokenizer;

// The tokenizer is taken by value, so the caller's copy keeps its position. The number of calls is
// fixed by the caller, which lets the tables show the empty tokens returned once the text is used
// up.
std::vector<std::u16string> All(WStringTokenizer tokenizer, bool quoted, int calls) {
  std::vector<std::u16string> tokens;
  for (int i = 0; i < calls; ++i)
    tokens.push_back(quoted ? tokenizer.NextQuotedToken() : tokenizer.NextToken());
  return tokens;
}

TEST(WStringTokenizer, TokensPlainAndQuoted) {
  struct Case {
    const char* what;
    std::u16string text, delimiters;
    bool quoted;
    std::vector<std::u16string> tokens;
  };
  // Each character of the delimiter text splits on its own, so "a;b,c" gives three tokens. The
  // plain form returns an empty token for a leading delimiter, while the quoted form passes over a
  // run of them: "a  b" gives only "a" and "b". Quotes protect the blanks inside them and stay in
  // the token.
  const Case cases[] = {
      {"two words", u"first!second", u"!", false, {u"first", u"second", u""}},
      {"a leading delimiter", u"!first", u"!", false, {u"", u"first", u""}},
      {"blanks trimmed, tabs kept", u" a \t! b ", u"!", false, {u"a \t", u"b", u""}},
      {"several delimiters", u"a;b,c", u",;", false, {u"a", u"b", u"c"}},
      {"a quoted value with a blank",
       u"-Dx=\"a b\" -Dy=2",
       u" ",
       true,
       {u"-Dx=\"a b\"", u"-Dy=2", u""}},
      {"an open quote takes the rest", u"\"a b c", u" ", true, {u"\"a b c", u""}},
      {"delimiters in a row", u"a  b", u" ", true, {u"a", u"b", u""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(
        All(WStringTokenizer(c.text, c.delimiters), c.quoted, static_cast<int>(c.tokens.size())),
        c.tokens);
  }
  // The first call takes the text up to the comma, which leaves "  b " to be trimmed to "b".
  WStringTokenizer rest(u"a ,  b ", u",");
  rest.NextQuotedToken();
  EXPECT_EQ(rest.Remainder(), u"b") << "the rest trimmed too";
}

TEST(WStringTokenizer, TrimBlanksAndStripQuotes) {
  struct Case {
    std::u16string text, trimmed, stripped;
  };
  // StripQuotes trims, drops a leading quote and turns the last remaining quote into a blank. That
  // is why the quoted path ends in a blank, and why say "x" ok keeps its first quote and has two
  // blanks after the x.
  const Case cases[] = {
      {u"   ", u"", u""},
      {u"", u"", u""},
      {u" \"C:\\Program Files\\x\" ", u"\"C:\\Program Files\\x\"", u"C:\\Program Files\\x "},
      {u"  plain text ", u"plain text", u"plain text"},
      {u"\ta\t", u"\ta\t", u"\ta\t"},
      {u"\"one", u"\"one", u"one"},
      {u"say \"x\" ok", u"say \"x\" ok", u"say \"x  ok"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(svccomponents::TrimBlanks(c.text), c.trimmed);
    EXPECT_EQ(svccomponents::StripQuotes(c.text), c.stripped);
  }
}

// A shell running script once it has created its ready file (at most 5 s).
pid_t Shell(const std::string& script) {
  std::filesystem::path ready = qtest::TestCaseRoot() / "ready";
  std::filesystem::create_directories(ready.parent_path());
  // A ready file from an earlier call would end the wait below at once, before this script has set
  // itself up.
  std::filesystem::remove(ready);
  qfn::SpawnRequest request;
  request.program = "/bin/sh";
  // The second "sh" becomes the script's $0 and the path its $1, which is the file each script
  // creates when it is ready.
  request.argv = {"sh", "-c", script, "sh", ready.string()};
  qfn::SpawnedProcess child = qfn::SpawnProcess(request);
  EXPECT_EQ(child.error, 0) << "/bin/sh could not be started";
  for (int i = 0; i < 250 && !std::filesystem::exists(ready); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  return child.pid;
}

TEST(ProcessTerminator, PoliteThenByForceAndNeverAnotherProcess) {
  using std::chrono::milliseconds;
  struct Case {
    const char* what;
    const char* script;
    unsigned long wait;
    int32_t exitCode;
    milliseconds least;
  };
  // The second script sets its trap before creating the ready file, so the signal cannot arrive
  // while the default action still applies. The exit codes are 128 plus the signal: 143 for
  // SIGTERM, 137 for SIGKILL.
  const Case cases[] = {
      {"ends at the termination signal", ": > \"$1\"; while :; do sleep 0.05; done", 5000,
       128 + SIGTERM, milliseconds(0)},
      {"ignores it: killed after the wait",
       "trap '' TERM; : > \"$1\"; while :; do sleep 0.05; done", 300, 128 + SIGKILL,
       milliseconds(300)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    pid_t pid = Shell(c.script);
    ASSERT_GT(pid, 0);
    auto started = std::chrono::steady_clock::now();
    // Building the temporary object does all the work, signal and wait included, so the time
    // measured around it is the terminator's own.
    EXPECT_NO_THROW(svccomponents::CProcessTerminator(pid, c.wait));
    auto took = std::chrono::steady_clock::now() - started;
    int error = 0;
    EXPECT_EQ(qfn::WaitForExitCode(pid, &error), c.exitCode);
    EXPECT_GE(took, c.least);
    // The two seconds allow for a loaded machine. The first row's 5000 ms is only an upper bound,
    // while the second must use its 300 ms in full before the kill.
    EXPECT_LT(took, milliseconds(c.wait) + std::chrono::seconds(2));
  }
  // A process that ended and was reaped cannot be opened: its id is nobody's now.
  pid_t gone = Shell(": > \"$1\"");
  int error = 0;
  // Reaping has to come first: until then the ended child still holds its process id and could be
  // found under it.
  ASSERT_EQ(qfn::WaitForExitCode(gone, &error), 0);
  EXPECT_THROW(svccomponents::CProcessTerminator(gone, 100), int);
  // To kill(), id 0 means the caller's whole process group, which would include this test, so it
  // must be refused.
  EXPECT_THROW(svccomponents::CProcessTerminator(0, 100), int);
}

}  // namespace
