// One run of a script source against real sh scripts: rows, standard error, exit codes,
// the time-out of the whole process group, the carried environment values, code pages.
#include <locale.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

#include "qfn/spawn.h"
#include "qtest/trace_capture.h"
#include "script_fixture.h"
#include "xdpudp/process_entry.h"

namespace xdpudp::testing {
namespace {

using Rows = std::vector<std::string>;
using ScriptLaunchTest = ScriptTest;

TEST_F(ScriptLaunchTest, RowsStandardErrorAndExitCode) {
  std::string path = Script("rows.sh", "echo one\necho two\necho 'bad thing' >&2\nexit 3");
  SourceEntry* source = Compile("//SOURCE SCRIPT " + path);
  ASSERT_NE(source, nullptr);
  int rc = 0;
  EXPECT_EQ(Launch(source, &rc), (Rows{"one", "two"}));
  // 1 says that the script was started, whatever its own exit code; 0 is kept for a failed start.
  EXPECT_EQ(rc, 1);
  EXPECT_EQ(Messages(139),
            (std::vector<LogMessage>{{139, {path, "bad thing", "(null)", "(null)"}}}));
  // The exit code 3 is logged as text beside the path; inserts without a value read "(null)".
  EXPECT_EQ(Messages(135), (std::vector<LogMessage>{{135, {path, "3", "(null)", "(null)"}}}));
  EXPECT_EQ(Messages(136).size(), 0u);
  EXPECT_GT(source->ScriptMonitorEntry->ScriptStopTime, 0);
}

// Standard error goes to the provider log per read of at most 256 bytes, not per line.
TEST_F(ScriptLaunchTest, StandardErrorMessagesPerRead) {
  // Each body makes a single printf call, so its bytes arrive together. With several writes the
  // number of messages would depend on timing.
  struct Case {
    std::string body;
    std::vector<std::string> messages;
  } cases[] = {
      {"printf 'one\\r\\n' >&2", {"one"}},
      // Read together: the first line end became two blanks, the second is still there.
      {"printf 'a\\r\\nb\\r\\n' >&2", {"a  b\r\n"}},
      {"printf x >&2", {"x"}},
  };
  for (const Case& c : cases) {
    // runtime_ collects messages for the whole test, so without this the second case would also
    // see those of the first.
    runtime_.Clear();
    SourceEntry* source = Compile("//SOURCE SCRIPT " + Script("err.sh", c.body));
    ASSERT_NE(source, nullptr);
    Launch(source);
    std::vector<std::string> texts;
    for (const LogMessage& m : Messages(139)) texts.push_back(m.inserts[1]);
    EXPECT_EQ(texts, c.messages) << c.body;
  }
}

// Scripts that misbehave: a flood on standard error, output that trickles, a line that
// never ends, a grandchild that keeps the pipes open after the script has ended.
TEST_F(ScriptLaunchTest, HostileScriptsStayWithinTheirLimits) {
  SourceEntry* flood =
      Compile("//SOURCE SCRIPT " +
              Script("flood.sh", "head -c 65536 /dev/zero | tr '\\0' e >&2; echo done"));
  ASSERT_NE(flood, nullptr);
  EXPECT_EQ(Launch(flood), Rows{"done"});
  size_t logged = 0;
  for (const LogMessage& m : Messages(139)) {
    EXPECT_LE(m.inserts[1].size(), 256u);
    logged += m.inserts[1].size();
  }
  // At no more than 256 bytes each, 65,536 bytes need at least 256 messages; the sum shows that
  // nothing was lost between them.
  EXPECT_EQ(logged, 65536u);

  SourceEntry* trickle =
      Compile("//SOURCE SCRIPT " +
              Script("trickle.sh", "for i in 1 2 3 4; do printf x; sleep 0.3; done; echo"));
  ASSERT_NE(trickle, nullptr);
  // The four pieces come 0.3 seconds apart and the line end comes last, so a pause must not be
  // taken for the end of a row.
  EXPECT_EQ(Launch(trickle), Rows{"xxxx"});

  SourceEntry* endless =
      Compile("//SOURCE SCRIPT " + Script("endless.sh", "head -c 1000000 /dev/zero | tr '\\0' y"));
  ASSERT_NE(endless, nullptr);
  Rows rows = Launch(endless);
  ASSERT_EQ(rows.size(), 1u);
  // A million bytes without a line end give one row, cut at the size of the combined buffer; the
  // remainder does not turn into further rows.
  EXPECT_EQ(rows[0].size(), static_cast<size_t>(kScriptCombinedBufferSize));

  // Rows that follow a long partial row in the same read are all delivered.
  SourceEntry* longPartial =
      Compile("//SOURCE SCRIPT " +
              Script("long.sh",
                     "head -c 8000 /dev/zero | tr '\\0' a; sleep 0.7; printf 'b\\n'; i=10; "
                     "while [ $i -lt 40 ]; do echo \"line $i\"; i=$((i+1)); done"));
  ASSERT_NE(longPartial, nullptr);
  rows = Launch(longPartial);
  ASSERT_EQ(rows.size(), 31u);
  EXPECT_EQ(rows[0], std::string(8000, 'a') + "b");
  EXPECT_EQ(rows[30], "line 39");

  // The script ends at once; what it left behind holds its output and error pipes.
  SourceEntry* parent =
      Compile("//SOURCE SCRIPT " + Script("parent.sh", "echo up\n(sleep 3; echo late) &\nexit 0"));
  ASSERT_NE(parent, nullptr);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Launch(parent), Rows{"up"});
  // The background subshell holds the pipes for 3 seconds. A run that waited for them to close
  // could not finish within 2.5, and it would deliver "late" as well.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2500));
}

TEST_F(ScriptLaunchTest, AScriptWritingWithoutPauseStillMeetsItsTimeOut) {
  // yes has output ready at all times, so a loop that looked at the clock only when the pipe was
  // empty would never end this run.
  SourceEntry* source = Compile("//SOURCE SCRIPT " + Script("yes.sh", "yes row") + " RUNTIME=1");
  ASSERT_NE(source, nullptr);
  size_t rows = 0;
  ScriptOutputTarget target = TargetOf(source, [&rows](std::string_view row) {
    // Counts complete rows only, since the kill can cut the last one short.
    rows += row == "row" ? 1 : 0;
    return ScriptRowResult::kSent;
  });
  target.pace = [] {};
  auto start = std::chrono::steady_clock::now();
  // A run ended by its time-out still returns 1, because the script did start.
  EXPECT_EQ(QAVP_LaunchScript(anchor_->get(), nullptr, source, target), 1);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_GT(rows, 0u);
  EXPECT_EQ(source->ScriptMonitorEntry->TimeoutCount, 1);
}

// Rows that take their time to deliver (the server's pace of 50 ms per 10 rows, and a
// millisecond each) do not stretch the time-out of a script that prints without pause:
// the run ends at its 3 seconds and nothing of its process group is left.
TEST_F(ScriptLaunchTest, AFastPrintingScriptWithSlowRowsEndsAtItsTimeOut) {
  // The sleep runs in the background of the same process group and does not depend on the pipe, so
  // it would survive if only the script or yes were killed.
  std::string path = Script("flood.sh", "yes row | (sleep 1000 & cat)");
  SourceEntry* source = Compile("//SOURCE SCRIPT " + path + " RUNTIME=3");
  ASSERT_NE(source, nullptr);
  ASSERT_EQ(source->ScriptMonitorEntry->ScriptTimeout, 3);
  size_t rows = 0;
  // pace is left as it is here, unlike in the other runs, because the slow delivery is the point
  // of the test.
  ScriptOutputTarget target = TargetOf(source, [&rows](std::string_view row) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    rows += row == "row" ? 1 : 0;
    return ScriptRowResult::kSent;
  });
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(QAVP_LaunchScript(anchor_->get(), nullptr, source, target), 1);
  auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(took, std::chrono::seconds(3));
  EXPECT_LT(took, std::chrono::milliseconds(4500)) << "ended at the time-out, not after the rows";
  EXPECT_GT(rows, 0u);
  std::vector<LogMessage> timeouts = Messages(136);
  ASSERT_EQ(timeouts.size(), 1u);
  // The second insert of message 136 is the process group. The state list leaves out zombies,
  // which may linger briefly after the kill. pgrep exits with 1 when nothing matches, and echoing
  // that code turns it into output that can be compared.
  std::optional<std::string> pgrep = qtest::RunProgram(
      {"sh", "-c", "pgrep -g " + timeouts[0].inserts[1] + " -r R,S,D,T; echo rc=$?"}, "", 10);
  ASSERT_TRUE(pgrep.has_value()) << "pgrep is missing";
  EXPECT_EQ(*pgrep, "rc=1\n") << "no process of the run's group is left";
}

TEST_F(ScriptLaunchTest, ExitCodeNotLoggedWhenTheSourceSaysSo) {
  SourceEntry* source = Compile("//SOURCE SCRIPT " + Script("exit.sh", "exit 4"));
  ASSERT_NE(source, nullptr);
  // Changed after compiling and before the launch; the exit code 4 would otherwise be logged as
  // message 135.
  source->ScriptMonitorEntry->LogExitCodes = 0;
  EXPECT_EQ(Launch(source), Rows{});
  EXPECT_EQ(Messages(135).size(), 0u);
}

TEST_F(ScriptLaunchTest, OutputPiecesAndLastLines) {
  // An empty rows list marks the generated case, which is checked by number and content of its
  // rows instead of against a literal list. In the third case the empty line between "x" and "y"
  // gives no row.
  struct Case {
    std::string body;
    Rows rows;
  } cases[] = {
      {"printf abc; sleep 1; echo def", {"abcdef"}},  // a fragment joined across passes
      {"printf 'a\\nb'", {"a", "b"}},                 // the last line without a line end
      {"printf 'x\\r\\n\\r\\ny\\r\\n'", {"x", "y"}},
      {"i=0; while [ $i -lt 3000 ]; do echo \"row $i\"; i=$((i+1)); done", {}},
  };
  for (Case& c : cases) {
    SourceEntry* source = Compile("//SOURCE SCRIPT " + Script("out.sh", c.body));
    ASSERT_NE(source, nullptr);
    Rows rows = Launch(source);
    if (c.rows.empty()) {
      ASSERT_EQ(rows.size(), 3000u) << c.body;  // more than one pipe's worth, every row whole
      // ASSERT stops at the first wrong row, so one lost row does not report thousands of
      // failures.
      for (size_t i = 0; i < rows.size(); ++i) ASSERT_EQ(rows[i], "row " + std::to_string(i));
      continue;
    }
    EXPECT_EQ(rows, c.rows) << c.body;
  }
}

TEST_F(ScriptLaunchTest, ArgumentsReachTheScriptAsWords) {
  // The blank in the file name shows that the path stays one word, both in the source line and
  // when the script is started.
  std::string path = Script("my args.sh", "for a in \"$@\"; do echo \"[$a]\"; done");
  SourceEntry* source =
      Compile("//SOURCE SCRIPT /bin/sh '" + path + "' \"one 'two three' $HOME;x\"");
  ASSERT_NE(source, nullptr);
  std::string line;
  // The words are what the script is started with, while the line is the readable form: there the
  // path is put in double quotes because of its blank, and the arguments stand as they were
  // written.
  EXPECT_EQ(ScriptCommandWords(source, &line),
            (Rows{"/bin/sh", path, "one", "two three", "$HOME;x"}));
  EXPECT_EQ(line, "/bin/sh \"" + path + "\" one 'two three' $HOME;x");
  // Nothing is expanded: no shell reads the command line.
  EXPECT_EQ(Launch(source), (Rows{"[one]", "[two three]", "[$HOME;x]"}));
}

// The tracer of this process's children: strace following execve from its attach on.
class ExecTrace {
 public:
  // Attaches strace to the test process itself and follows its children, so the launch needs no
  // change to be traced. Attaching takes a moment after the spawn, so this polls up to 100 times
  // at 50 ms, about 5 seconds, and gives up at once if the spawn failed.
  explicit ExecTrace(const std::string& output) {
    qfn::SpawnRequest request;
    int error = 0;
    request.program = qfn::FindProgram("strace", "/usr/bin:/bin", &error);
    // strace shortens strings to 32 characters by default; -s 256 keeps the script path long
    // enough to be searched for. The output goes to a file, away from that of the test.
    request.argv = {"strace", "-f", "-qq",  "-e", "trace=execve",          "-s",
                    "256",    "-o", output, "-p", std::to_string(getpid())};
    if (error == 0) child_ = qfn::SpawnProcess(request);
    for (int i = 0; i < 100 && child_.error == 0 && !Traced(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ~ExecTrace() { Stop(); }
  // Both are needed: a started strace may still be refused by the system when it attaches.
  bool attached() { return child_.pid > 0 && Traced(); }
  void Stop() {
    if (child_.pid <= 0) return;
    // On SIGINT strace detaches and lets the traced process run on. Waiting for its exit means the
    // output file is complete once Stop returns.
    kill(child_.pid, SIGINT);
    int error = 0;
    qfn::WaitForExitCode(child_.pid, &error);
    // Marks the tracer as gone, so that the destructor does nothing after an explicit Stop.
    child_.pid = -1;
  }

 private:
  static bool Traced() {
    std::ifstream status("/proc/self/status");
    // The kernel gives the tracer's process id here, or 0 for none. In "TracerPid:\t4711" the
    // label is 10 characters long, and stoi skips the tab after it.
    for (std::string line; std::getline(status, line);)
      if (line.starts_with("TracerPid:")) return std::stoi(line.substr(10)) != 0;
    return false;
  }
  qfn::SpawnedProcess child_;
};

TEST_F(ScriptLaunchTest, TheScriptStartsFromItsArgumentVectorWithoutAShell) {
  std::string path = Script("argv.sh", "echo ran");
  SourceEntry* source = Compile("//SOURCE SCRIPT " + path + " \"'a b' c;d\"");
  ASSERT_NE(source, nullptr);
  std::string output = directory_ + "/execve.trace";
  ExecTrace tracer(output);
  // Without a working trace the file would be empty, and the two checks for absent text at the end
  // would prove nothing.
  ASSERT_TRUE(tracer.attached()) << "strace is missing or cannot attach";
  EXPECT_EQ(Launch(source), Rows{"ran"});
  // Must come before the file is read, since strace may still be writing until it has exited.
  tracer.Stop();
  std::ifstream in(output);
  std::string traced((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The two words come from "'a b' c;d": the quotes hold the blank together, and the semicolon is
  // plain text because no shell reads it.
  EXPECT_NE(traced.find("execve(\"" + path + "\", [\"" + path + "\", \"a b\", \"c;d\"]"),
            std::string::npos)
      << traced;
  EXPECT_EQ(traced.find("\"-c\""), std::string::npos) << traced;
  // The script does run under /bin/sh, but the kernel picks that from the "#!" line within the
  // same execve call, so a separate call would mean that a shell had been put in front.
  EXPECT_EQ(traced.find("execve(\"/bin/sh\""), std::string::npos) << traced;
}

TEST_F(ScriptLaunchTest, TimeOutEndsTheWholeProcessGroup) {
  // Leaves the shell, a background sleep and a foreground sleep in one group; ending just the
  // shell would leave both sleeps running.
  std::string path = Script("hang.sh", "sleep 1000 &\necho started\nsleep 1000");
  SourceEntry* source = Compile("//SOURCE SCRIPT " + path + " RUNTIME=1");
  ASSERT_NE(source, nullptr);
  ASSERT_EQ(source->ScriptMonitorEntry->ScriptTimeout, 1);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Launch(source), Rows{"started"});
  // Far below the 1,000 seconds of the sleeps, but with room for ending the group after the
  // one-second limit.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(8));
  std::vector<LogMessage> timeouts = Messages(136);
  ASSERT_EQ(timeouts.size(), 1u);
  EXPECT_EQ(timeouts[0].inserts[0], path);
  EXPECT_EQ(timeouts[0].inserts[2], "1");
  EXPECT_EQ(source->ScriptMonitorEntry->TimeoutCount, 1);
  EXPECT_EQ(Messages(135).size(), 0u);  // a timed-out run has no exit code to log
  const std::string group = timeouts[0].inserts[1];
  // Nothing of the group is left running (the killed sleep may linger as a zombie of init
  // for a moment).
  std::string left;
  // Looks up to 50 times at 100 ms, about 5 seconds. awk prints the processes of the group whose
  // state does not begin with Z, so empty output means that none is left. A failed command gives
  // "ps failed", which is not empty and cannot pass for success.
  for (int i = 0; i < 50; ++i) {
    left = qtest::RunProgram(
               {"sh", "-c", "ps -e -o pgid=,stat=,pid= | awk '$1==" + group + " && $2 !~ /^Z/'"},
               "", 10)
               .value_or("ps failed");
    if (left.empty()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_EQ(left, "");
  std::optional<std::string> pgrep =
      qtest::RunProgram({"sh", "-c", "pgrep -g " + group + " -r R,S,D,T; echo rc=$?"}, "", 10);
  ASSERT_TRUE(pgrep.has_value()) << "pgrep is missing";
  EXPECT_EQ(*pgrep, "rc=1\n");
}

// A run launched just before the wall clock's next second still has the whole second its
// time-out allows, not what was left of the current one.
TEST_F(ScriptLaunchTest, AOneSecondTimeOutAllowsAWholeSecond) {
  SourceEntry* source =
      Compile("//SOURCE SCRIPT " + Script("ticks.sh", "while :; do echo tick; sleep 0.05; done") +
              " RUNTIME=1");
  ASSERT_NE(source, nullptr);
  using SteadyClock = std::chrono::steady_clock;
  // Starts at the clock's zero point, so a run without a single row gives a negative difference
  // below and fails.
  SteadyClock::time_point lastRow{};
  ScriptOutputTarget target;
  target.source = source;
  target.io = source->pIOEntry;
  target.script = source->ScriptMonitorEntry;
  target.deliver = [&lastRow](std::string_view) {
    lastRow = SteadyClock::now();
    return ScriptRowResult::kSent;
  };
  target.pace = [] {};
  // Waits until at least 900 ms of the current wall-clock second have gone. A limit counted in
  // whole clock seconds could then end the run after about 100 ms; later than that mark, the
  // launch follows at once.
  auto sinceSecond = std::chrono::system_clock::now().time_since_epoch() % std::chrono::seconds(1);
  if (sinceSecond < std::chrono::milliseconds(900))
    std::this_thread::sleep_for(std::chrono::milliseconds(900) - sinceSecond);
  auto start = SteadyClock::now();
  EXPECT_EQ(QAVP_LaunchScript(anchor_->get(), nullptr, source, target), 1);
  EXPECT_EQ(source->ScriptMonitorEntry->TimeoutCount, 1);
  // A tick comes about every 50 ms, so the last one should arrive close to the full second; 800 ms
  // leave room for a slow machine.
  EXPECT_GE(lastRow - start, std::chrono::milliseconds(800))
      << "the run was ended before its second had passed";
}

TEST_F(ScriptLaunchTest, StopEndsTheRunAndItsGroup) {
  SourceEntry* source = Compile("//SOURCE SCRIPT " + Script("long.sh", "echo up\nsleep 1000"));
  ASSERT_NE(source, nullptr);
  ProcessEntry task{};
  // Launch blocks this thread, so the stop has to come from another one. The 700 ms give the
  // script time to print "up" first.
  std::thread stopper([&task] {
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    task.ThreadControl = QAVP_SHUTDOWN_PROCESS;
  });
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Launch(source, nullptr, &task), Rows{"up"});
  // The thread refers to task, which must not go out of scope before the thread has ended.
  stopper.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  // A requested stop is not counted as a time-out.
  EXPECT_EQ(source->ScriptMonitorEntry->TimeoutCount, 0);
}

TEST_F(ScriptLaunchTest, CarriedValuesRunCountLastStampAndPreviousValue) {
  // The ${NAME-unset} form prints "unset" only if the variable is missing from the environment; an
  // empty value would print nothing.
  std::string path = Script("carry.sh",
                            "echo \"$RUNCOUNT|$LASTSTAMP|$PREV_VALUE|${QAV_DP_HOSTNAME-unset}\"\n"
                            "echo '# a comment'\necho \"data$RUNCOUNT\"");
  SourceEntry* source = Compile("//SOURCE SCRIPT " + path);
  ASSERT_NE(source, nullptr);
  // On the first run the count is 1, and there is neither a stamp nor a previous value.
  EXPECT_EQ(Launch(source), (Rows{"1|||unset", "# a comment", "data1"}));
  // Saved now because the next run overwrites it, while the third run is the one that shows it.
  time_t firstStop = source->ScriptMonitorEntry->ScriptStopTime;
  // The previous value is the last row of the run before, "data1". The stamp is still a single
  // blank, as it lags one run further behind.
  EXPECT_EQ(Launch(source), (Rows{"2| |data1|unset", "# a comment", "data2"}));
  char stamp[64] = {};
  struct tm local;
  localtime_r(&firstStop, &local);
  // The stamp is expected in the form of the "C" locale, whatever locale the test process runs in.
  locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  strftime_l(stamp, sizeof stamp, "%c", &local, c);
  freelocale(c);
  // The third run receives the stop time of the first run, not of the second, but the previous
  // value of the second, "data2".
  EXPECT_EQ(Launch(source),
            (Rows{"3|" + std::string(stamp) + "|data2|unset", "# a comment", "data3"}));
}

TEST_F(ScriptLaunchTest, OutputInOtherCodePagesArrivesAsUTF8) {
  // In the first case the octal 351 is byte E9, which becomes the two bytes C3 A9 in UTF-8. In the
  // second uconv converts the line ends along with the letters, so splitting the output into rows
  // has to respect the code page too.
  struct Case {
    std::string codepage;
    std::string body;
    Rows rows;
  } cases[] = {
      {"ISO-8859-1", "printf 'caf\\351\\nna\\357ve\\n'", {"caf\xC3\xA9", "na\xC3\xAFve"}},
      {"ibm-37",
       "printf 'H\\303\\211LLO\\nline two\\n' | uconv -f utf-8 -t ibm-37",
       {"H\xC3\x89LLO", "line two"}},
  };
  for (const Case& c : cases) {
    SourceEntry* source =
        Compile("//SOURCE SCRIPT " + Script("cp.sh", c.body) + " CODEPAGE=" + c.codepage);
    ASSERT_NE(source, nullptr);
    // Shows that the CODEPAGE option reached the source, so that a wrong row below points to the
    // conversion.
    ASSERT_STREQ(source->pCodepage, c.codepage.c_str());
    EXPECT_EQ(Launch(source), c.rows) << c.codepage;
  }
}

TEST_F(ScriptLaunchTest, StartFailuresReturnZero) {
  SourceEntry* missing = Compile("//SOURCE SCRIPT " + directory_ + "/none.sh");
  // A missing script file does not stop the compile; it shows when the script is started.
  ASSERT_NE(missing, nullptr);
  qtest::TraceCapture trace("ERROR");
  // Starts at -1 so that the 0 checked below must have come from the launch.
  int rc = -1;
  EXPECT_EQ(Launch(missing, &rc), Rows{});
  EXPECT_EQ(rc, 0);
  EXPECT_TRUE(trace.Has("Failure in call to CreateProcess for script"));
  // The shell and q.sh both exist, which leaves the quote that is never closed as the reason for
  // the failure. It too is found at launch, not at compile time.
  SourceEntry* open = Compile("//SOURCE SCRIPT /bin/sh " + Script("q.sh", "true") + " \"'open\"");
  ASSERT_NE(open, nullptr);
  EXPECT_EQ(Launch(open, &rc), Rows{});
  EXPECT_EQ(rc, 0);
}

}  // namespace
}  // namespace xdpudp::testing
