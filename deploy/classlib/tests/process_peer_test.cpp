// QPL::Process and Util::runCommand with real children (/bin/sh and coreutils).
// The test's environment (CMakeLists.txt) gives QUENDAL_HOME and QFN_RAS1.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <system_error>

#include "qfn/bss1.h"
#include "qfn/fsi1.h"
#include "qpl/process.h"
#include "qpl/util.h"
#include "qtest/secret_forms.h"

namespace {

using QPL::String;

std::string Narrow(const String& s) { return static_cast<const char*>(s.c_str()); }

struct CommandRun {
  bool ok;
  int code;
  std::string out, err;
};

CommandRun RunCommand(const std::string& line, const char** environment = nullptr,
                      const std::string& input = "", size_t cap = QPL::Util::kDefaultOutputCap) {
  CommandRun run{};
  String out, err;
  run.ok = QPL::Util::runCommandEnv(String(line.c_str()), const_cast<char**>(environment), run.code,
                                    out, err, String(input.c_str()), false, nullptr, cap);
  run.out = Narrow(out);
  run.err = Narrow(err);
  return run;
}

std::string Home() { return std::getenv("QUENDAL_HOME"); }

class InstallHome : public testing::Environment {
 public:
  void SetUp() override {
    std::system(("rm -rf '" + Home() + "' && mkdir -p '" + Home() + "/MUDARN6/logs'").c_str());
  }
};
testing::Environment* const home = testing::AddGlobalTestEnvironment(new InstallHome);

TEST(QplProcess, ExitCodeAndBothStreamsComplete) {
  CommandRun run = RunCommand("/bin/sh -c 'printf out; printf err >&2; exit 3'");
  EXPECT_TRUE(run.ok);
  EXPECT_EQ(run.code, 3);
  EXPECT_EQ(run.out, "out");
  EXPECT_EQ(run.err, "err");

  CommandRun fed = RunCommand("cat", nullptr, "fed through standard input");
  EXPECT_EQ(fed.out, "fed through standard input");
  EXPECT_FALSE(RunCommand("/no/such/program").ok);
  EXPECT_FALSE(RunCommand("unterminated 'quote").ok);
}

TEST(QplProcess, AMebibyteOnBothStreamsAtOnceFinishes) {
  CommandRun run = RunCommand("/bin/sh -c 'yes e | head -c 1048576 >&2 & yes o | head -c 1048576; wait'");
  EXPECT_TRUE(run.ok);
  EXPECT_EQ(run.out.size(), 1048576u);
  EXPECT_EQ(run.err.size(), 1048576u);
  EXPECT_EQ(run.out.find('e'), std::string::npos);
}

// A child's output is kept up to the cap of each stream; a child that writes past it, even
// without end, is ended with its group at once and its output stays cut at the cap.
TEST(QplProcess, OutputPastTheCapIsCutAndTheChildEnded) {
  struct Case {
    const char* line;
    bool ok;
    size_t out, err;
  };
  constexpr size_t kCap = 65536;
  const Case cases[] = {
      {"/bin/sh -c 'yes | head -c 65536'", true, kCap, 0},
      {"/bin/sh -c 'yes | head -c 65536 >&2'", true, 0, kCap},
      {"yes", false, kCap, 0},
      {"/bin/sh -c 'yes >&2'", false, 0, kCap},
      // The grandchild writing without end is ended with the group.
      {"/bin/sh -c 'yes & wait'", false, kCap, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    auto begin = std::chrono::steady_clock::now();
    CommandRun run = RunCommand(c.line, nullptr, "", kCap);
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    EXPECT_EQ(run.ok, c.ok);
    EXPECT_EQ(run.out.size(), c.out);
    EXPECT_EQ(run.err.size(), c.err);
    if (!c.ok) {
      EXPECT_EQ(run.code, QPL::Process::kTimedOutExitCode);
    }
    EXPECT_LT(seconds, 10.0) << "ended at the cap, not at the time-out";
  }
}

std::u16string Units(const String& s) { return std::u16string(s.getData(), s.length()); }

std::string WriteSample(const std::string& name, const std::string& bytes) {
  std::string path = Home() + "/" + name;
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

// Each stream's text is what String makes of all the bytes the child wrote, however the
// pipe hands them over: plain ASCII, other UTF-8, bytes that are no UTF-8, a zero byte
// (the text ends there), and megabytes that pass many reads with other bytes between.
TEST(QplProcess, EachStreamIsTheConversionOfAllItsBytes) {
  std::string lines;
  for (int i = 0; lines.size() < 2u << 20; ++i) lines += "row " + std::to_string(i) + "\n";
  const std::string samples[] = {
      "",
      "plain\r\n",
      "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80",
      "ab\xFF\xC3(cd\xE2\x82",
      std::string("before\0after", 12),
      lines,
      lines + "\xC3\xA9" + lines,
  };
  int index = 0;
  for (const std::string& sample : samples) {
    SCOPED_TRACE(index);
    std::string path = WriteSample("sample" + std::to_string(index++), sample);
    const std::u16string expected = Units(String(sample.c_str()));
    for (bool to_err : {false, true}) {
      std::string line = to_err ? "/bin/sh -c 'cat \"$0\" >&2; exit 2' " + path : "cat " + path;
      int code = -1;
      String out, err;
      ASSERT_TRUE(QPL::Util::runCommand(String(line.c_str()), code, out, err, String(), false));
      EXPECT_EQ(code, to_err ? 2 : 0);
      EXPECT_EQ(Units(to_err ? err : out), expected);
      EXPECT_EQ((to_err ? out : err).length(), 0u);
    }
  }
}

// A command that fails traces its output as the child wrote it, bytes that are no UTF-8
// included, beside the length of the text.
TEST(QplProcess, AFailedCommandTracesItsOutputAsWritten) {
  const std::string sample = "plain then caf\xC3\xA9 and \xFF at the end";
  std::string path = WriteSample("traced_sample", sample);
  int code = 0;
  String out, err;
  std::string line = "/bin/sh -c 'cat \"$0\"; exit 4' " + path;
  std::string setting = std::getenv("QFN_RAS1");
  std::string log_path = setting.substr(setting.find("^> ") + 3);
  // The log is appended to by every run in the tree: only this command's part is read.
  std::error_code no_log;
  const std::uintmax_t before = std::filesystem::file_size(log_path, no_log);
  ASSERT_TRUE(QPL::Util::runCommand(String(line.c_str()), code, out, err, String(), false));
  EXPECT_EQ(code, 4);
  std::ifstream log(log_path, std::ios::binary);
  if (!no_log) log.seekg(static_cast<std::streamoff>(before));
  std::string traced((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
  std::string expected = "STDOUT [" + std::to_string(out.length()) + " characters] is: " + sample;
  EXPECT_NE(traced.find(expected), std::string::npos)
      << traced.substr(traced.size() > 2000 ? traced.size() - 2000 : 0);
}

// A failing child's output reaches the trace masked and only its last 4 KiB; the caller
// gets the whole output.
TEST(QplProcess, AFailedCommandTracesOnlyTheMaskedTailOfItsOutput) {
  const std::string head = "PASSWORD=early-secret-1 ";
  const std::string filler(6000, 'f');
  const std::string tail = " password=tail-secret-2 Pswd='tail secret 3' TOKEN=tail-secret-4 done";
  const std::string sample = head + filler + tail;
  std::string path = WriteSample("tail_sample", sample);
  std::string setting = std::getenv("QFN_RAS1");
  std::string log_path = setting.substr(setting.find("^> ") + 3);
  std::error_code no_log;
  const std::uintmax_t before = std::filesystem::file_size(log_path, no_log);
  int code = 0;
  String out, err;
  std::string line = "/bin/sh -c 'cat \"$0\"; cat \"$0\" >&2; exit 3' " + path;
  ASSERT_TRUE(QPL::Util::runCommand(String(line.c_str()), code, out, err, String(), false));
  EXPECT_EQ(code, 3);
  EXPECT_EQ(std::string(static_cast<const char*>(out.c_str())), sample) << "the caller's copy";
  std::ifstream log(log_path, std::ios::binary);
  if (!no_log) log.seekg(static_cast<std::streamoff>(before));
  std::string traced((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
  for (const char* secret :
       {"early-secret-1", "tail-secret-2", "tail secret 3", "secret 3'", "tail-secret-4"})
    EXPECT_EQ(traced.find(secret), std::string::npos) << secret;
  for (const char* stream : {"STDOUT [", "STDERR ["}) {
    const size_t at = traced.find(stream);
    ASSERT_NE(at, std::string::npos) << traced;
    const size_t text = traced.find(" is: ", at) + 5;
    const std::string shown = traced.substr(text, traced.find('\n', text) - text);
    EXPECT_EQ(shown.size(), 4096u) << stream;
    EXPECT_EQ(shown.substr(shown.size() - 5), " done");
    EXPECT_NE(shown.find("password=********"), std::string::npos) << shown.substr(3900);
  }
}

// Every form of secret entry, in a failing command's line and in its output, and in a line
// that cannot be split into words, reaches the trace masked.
TEST(QplProcess, EverySecretFormOfACommandAndItsOutputIsMaskedInTheTrace) {
  const std::string path = WriteSample("secret_forms", qtest::AllSecretForms() + "\n");
  const struct {
    std::string line;
    bool started;
  } cases[] = {
      {"/bin/sh -c 'cat \"$0\"; cat \"$0\" >&2; exit 3' " + path + qtest::AllSecretForms(), true},
      {"/bin/sh -c 'exit 0' PWD=S3cret 'unclosed", false},
  };
  std::string setting = std::getenv("QFN_RAS1");
  std::string log_path = setting.substr(setting.find("^> ") + 3);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    std::error_code no_log;
    const std::uintmax_t before = std::filesystem::file_size(log_path, no_log);
    int code = 0;
    String out, err;
    EXPECT_EQ(QPL::Util::runCommand(String(c.line.c_str()), code, out, err, String(), false),
              c.started);
    std::ifstream log(log_path, std::ios::binary);
    if (!no_log) log.seekg(static_cast<std::streamoff>(before));
    std::string traced((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    EXPECT_NE(traced.find(c.started ? "Bad return code (3)" : "cannot be split"), std::string::npos)
        << traced;
    EXPECT_FALSE(qtest::ShowsSecret(traced)) << traced;
  }
}

TEST(QplProcess, ArgumentsArriveAsWrittenWithoutAShell) {
  CommandRun run = RunCommand("printf '%s|' 'a b' \"c\\\"d\" '$(x);`y`' e\\ f");
  EXPECT_EQ(run.out, "a b|c\"d|$(x);`y`|e f|");
}

TEST(QplProcess, TheChildGetsTheProductEnvironment) {
  ASSERT_EQ(BSS1_PutEnv("QPL_TEST_PUT=given at run time"), 0);
  const char* overrides[] = {"QPL_TEST_OVERRIDE=given", "qpl_test_override=second", nullptr};
  CommandRun run = RunCommand("env", overrides);
  std::set<std::string> lines;
  for (size_t at = 0, end; (end = run.out.find('\n', at)) != std::string::npos; at = end + 1)
    lines.insert(run.out.substr(at, end - at));
  std::string home = Home() + "/";
  std::string path_prefix = "PATH=" + home + "MUDARN6:" + home + "INSTALLMOVANTA:";
  bool prefixed = false;
  for (const std::string& line : lines) prefixed |= line.rfind(path_prefix, 0) == 0;
  EXPECT_TRUE(prefixed) << run.out;
  EXPECT_TRUE(lines.count("QPL_TEST_OVERRIDE=given"));
  EXPECT_TRUE(lines.count("QPL_TEST_PUT=given at run time")) << "the merged environment";
  EXPECT_TRUE(lines.count("qpl_test_override=second")) << "a name in other case is a second variable";
  EXPECT_TRUE(lines.count("QFN_RAS1=ERROR ")) << "the trace setting up to its \"^>\"";
  bool log = false;
  for (const std::string& line : lines)
    log |= line.rfind("QFN_RAS1_LOG=\"" + home + "MUDARN6/logs/qplproc_ras1_", 0) == 0 && line.back() == '"';
  EXPECT_TRUE(log) << run.out;
}

TEST(QplProcess, TheChildHoldsOnlyItsStandardDescriptors) {
  // A descriptor of the caller's without close-on-exec must not reach the child either.
  int stray = open("/dev/null", O_RDONLY);
  ASSERT_GE(stray, 3);
  // ls lists the descriptors it holds, each with what it names; its own listing's directory,
  // and a preloaded faketime's shared memory in the dated run, are left out.
  CommandRun run = RunCommand("/bin/ls -l /proc/self/fd");
  std::string held;
  std::istringstream listing(run.out);
  for (std::string line; std::getline(listing, line);) {
    const size_t arrow = line.find(" -> ");
    if (arrow == std::string::npos) continue;
    const std::string target = line.substr(arrow + 4);
    if (target.rfind("/proc/", 0) == 0 || target.rfind("/dev/shm/faketime_", 0) == 0) continue;
    const size_t name = line.rfind(' ', arrow - 1) + 1;  // the descriptor's number
    held += line.substr(name, arrow - name) + " ";
  }
  EXPECT_EQ(held, "0 1 2 ") << run.out;
  close(stray);
}

TEST(QplProcess, TheOldestOfTenTraceLogsIsPruned) {
  std::string logs = Home() + "/MUDARN6/logs/";
  std::system(("rm -f '" + logs + "'qplproc_ras1_*").c_str());
  for (int i = 0; i < 10; ++i) {
    std::string file = logs + "qplproc_ras1_old" + std::to_string(i) + ".log";
    std::ofstream(file) << i;
    struct utimbuf times = {1000000 + i * 100 - (i == 6 ? 5000 : 0), 1000000 + i * 100 - (i == 6 ? 5000 : 0)};
    utime(file.c_str(), &times);
  }
  std::ofstream(logs + "unrelated.log") << "kept";
  EXPECT_TRUE(RunCommand("true").ok);
  EXPECT_NE(access((logs + "qplproc_ras1_old5.log").c_str(), F_OK), -1);
  EXPECT_EQ(access((logs + "qplproc_ras1_old6.log").c_str(), F_OK), -1) << "the oldest goes";
  int left = 0;
  for (int i = 0; i < 10; ++i) left += access((logs + "qplproc_ras1_old" + std::to_string(i) + ".log").c_str(), F_OK) == 0;
  EXPECT_EQ(left, 9);
  EXPECT_EQ(access((logs + "unrelated.log").c_str(), F_OK), 0);
}

TEST(QplProcess, AnAccountCannotBeHonouredSoNothingStarts) {
  QPL::Process process(String("true"), nullptr, String("someone"), String("secret"));
  EXPECT_FALSE(process.start());
  QPL::Process plain(String("true"));
  EXPECT_EQ(plain.timeoutMilliseconds(), 300000) << "TIMEOUT unset";
}

}  // namespace
