// Every program of the suite's bin/ list (scripts/programs.txt), run as a user runs it by
// hand, without a display: --help prints the usage and ends with 0; a bad option, a file
// that is missing and a file of the wrong kind (a directory for a file, a plain file for a
// directory) each end within 5 s, nonzero, with a line on standard error that says why.
// The table names, for each program, where its file goes (an argument or a setting); a
// program that takes no file is given the path as an argument it refuses.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "qtest/case_directory.h"

extern char** environ;

namespace {

// A program's command lines; "{path}" stands for the missing file, then for the file of
// the wrong kind, in arguments and in settings alike. "{output}" is a file the program
// writes: one in a folder that is missing, then a directory.
struct Program {
  const char* name;
  std::vector<std::string> file_arguments;  // the arguments that name the file
  std::vector<std::string> file_settings;   // NAME=value settings that name it
  int usage_status = 2;                     // a bad option's status
  bool wrong_kind_is_plain_file = false;    // the file is a directory: give a plain file
  bool reason_alone = true;                 // a file's failure is one line, no usage after it
};

// Programs whose usage status is their own (given) keep it: qplrunner's callers know 1,
// watch_census reports every refusal with -1.
const Program kPrograms[] = {
    {"gnxhost", {"TEST"}, {"AGENT_REF_FILE={path}"}},
    {"qgnmain", {"{path}"}, {}, 2, false, false},
    {"qopserver", {"{path}"}, {}, 2, false, false},
    {"qlbtool", {"{member}"}, {}},
    {"qplrunner", {"-g", "-pc", "zz"}, {"QUENDAL_HOME={path}"}, 1, false, false},
    {"qreg_install_home", {"{path}"}, {}, 2, true},
    {"qysxprto", {"SERVER"}, {"QUENDAL_LIB_DIR={libdir}"}},
    {"QYSXPRTP", {"SERVER"}, {"QUENDAL_LIB_DIR={libdir}"}},
    {"qysxport", {"ODBC"}, {"QUENDAL_LIB_DIR={libdir}"}},
    {"qys_store_credentials", {"{path}"}, {}},
    {"qavmdl_check", {"{path}"}, {}},
    {"qavmdl_writer", {"{output}"}, {}},
    {"qavpsf_writer", {"{output}"}, {}},
    {"jredeploy", {"-f1{path}"}, {}},
    {"sekvartool", {"{path}"}, {}},
    {"trackfeed", {"{path}"}, {}, 2, false, false},
    {"watch_census", {"-r", "-l", "{path}"}, {}, 255},
    {"svcpanel", {"{relative}"}, {}, 2, false, false},
    {"qvrlogin", {"{path}"}, {}, 2, false, false},
    {"qvrtier", {"-o{output}"}, {}},
    {"webhubdsn", {"{path}"}, {}},
};

struct Outcome {
  int status = -1;  // exit status; -1 when it did not end within the limit
  double seconds = 0;
  std::string out, err;
};

std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// The program run in dir with no display, standard input empty, the settings given added
// to the test's own; ended after 5 s.
Outcome RunProgram(const std::string& dir, const std::string& program,
                   const std::vector<std::string>& arguments,
                   const std::vector<std::string>& settings) {
  std::vector<std::string> environment = {"QUENDAL_HOME=" + dir,
                                          "QUENDAL_REGISTRY_DB=" + dir + "/registry.db",
                                          "QTR_TRANSPORT=ip.udp http:0 https:0"};
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string text = *entry;
    const std::string name = text.substr(0, text.find('='));
    if (name == "DISPLAY" || name == "WAYLAND_DISPLAY" || name == "QT_QPA_PLATFORM" ||
        name == "QUENDAL_HOME" || name == "QUENDAL_REGISTRY_DB" || name == "QTR_TRANSPORT" ||
        name == "QUENDAL_LIB_DIR")
      continue;
    environment.push_back(text);
  }
  for (const std::string& setting : settings) {
    const std::string name = setting.substr(0, setting.find('=') + 1);
    std::erase_if(environment, [&](const std::string& e) { return e.rfind(name, 0) == 0; });
    environment.push_back(setting);
  }
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::string path = std::string(QUENDAL_BIN) + "/" + program;
  std::vector<std::string> words = {path};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  const std::string out = dir + "/stdout", err = dir + "/stderr";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);  // a group of its own
  pid_t pid = -1;
  const auto start = std::chrono::steady_clock::now();
  Outcome run;
  if (chdir(dir.c_str()) == 0 &&
      posix_spawn(&pid, path.c_str(), &actions, &attributes, argv.data(), envp.data()) == 0) {
    const auto deadline = start + std::chrono::seconds(5);
    int raw = 0;
    for (;;) {
      if (waitpid(pid, &raw, WNOHANG) == pid) {
        run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
        break;
      }
      if (std::chrono::steady_clock::now() > deadline) {
        kill(-pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  run.out = Read(out);
  run.err = Read(err);
  return run;
}

// The programs scripts/programs.txt lists.
std::set<std::string> ListedPrograms() {
  std::set<std::string> names;
  std::istringstream in(Read(PROGRAMS_LIST));
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    names.insert(line.substr(0, line.find(' ')));
  }
  return names;
}

TEST(ProgramsTable, CoversEveryProgramOfTheList) {
  std::set<std::string> listed = ListedPrograms();
  ASSERT_FALSE(listed.empty()) << PROGRAMS_LIST;
  std::set<std::string> tabled;
  for (const Program& program : kPrograms) tabled.insert(program.name);
  EXPECT_EQ(listed, tabled);
}

class Programs : public testing::TestWithParam<Program> {};

TEST_P(Programs, HelpBadOptionMissingFileAndWrongKindAreAnswered) {
  const Program& program = GetParam();
  const std::string dir = qtest::NamedDirectory(std::string("program_") + program.name, true);
  ASSERT_FALSE(dir.empty());
  ASSERT_EQ(access((std::string(QUENDAL_BIN) + "/" + program.name).c_str(), X_OK), 0)
      << program.name << " is not built in " QUENDAL_BIN;
  // The places the cases name: a directory, a plain file, a library folder whose library
  // is a directory, a member library with a directory for a member.
  mkdir((dir + "/adir").c_str(), 0700);
  std::ofstream(dir + "/plain") << "plain\n";
  mkdir((dir + "/libs").c_str(), 0700);
  mkdir((dir + "/libs/libqysware.so").c_str(), 0700);
  mkdir((dir + "/SQLLIB").c_str(), 0700);
  mkdir((dir + "/SQLLIB/ADIR").c_str(), 0700);

  Outcome help = RunProgram(dir, program.name, {"--help"}, {});
  EXPECT_EQ(help.status, 0) << program.name << " --help\n" << help.err;
  EXPECT_FALSE(help.out.empty()) << program.name << " --help prints the usage";
  EXPECT_TRUE(help.err.empty()) << program.name << " --help\n" << help.err;

  Outcome bad = RunProgram(dir, program.name, {"--no-such-option"}, {});
  EXPECT_EQ(bad.status, program.usage_status) << program.name << " --no-such-option\n" << bad.err;
  EXPECT_FALSE(bad.err.empty()) << program.name << " --no-such-option says so";

  struct Case {
    const char* what;
    std::string path, output, relative, member, libdir;
  };
  const Case cases[] = {
      {"a missing file", dir + "/missing", dir + "/missing/out", "missing", "MISSING",
       dir + "/missing"},
      {program.wrong_kind_is_plain_file ? "a plain file for a directory" : "a directory for a file",
       program.wrong_kind_is_plain_file ? dir + "/plain" : dir + "/adir", dir + "/adir", "adir",
       "ADIR", dir + "/libs"},
  };
  for (const Case& c : cases) {
    auto fill = [&](std::string text) {
      text = Replaced(text, "{path}", c.path);
      text = Replaced(text, "{output}", c.output);
      text = Replaced(text, "{relative}", c.relative);
      text = Replaced(text, "{member}", c.member);
      return Replaced(text, "{libdir}", c.libdir);
    };
    std::vector<std::string> arguments, settings;
    for (const std::string& a : program.file_arguments) arguments.push_back(fill(a));
    for (const std::string& s : program.file_settings) settings.push_back(fill(s));
    Outcome run = RunProgram(dir, program.name, arguments, settings);
    const std::vector<std::string> lines = Lines(run.err);
    EXPECT_NE(run.status, -1) << program.name << " with " << c.what << " did not end in 5 s";
    EXPECT_NE(run.status, 0) << program.name << " with " << c.what << "\n" << run.out;
    ASSERT_FALSE(lines.empty()) << program.name << " with " << c.what << " says nothing";
    EXPECT_FALSE(lines[0].empty()) << program.name << " with " << c.what;
    if (program.reason_alone)
      EXPECT_EQ(lines.size(), 1u) << program.name << " with " << c.what << "\n" << run.err;
  }
}

// Failures that used to end with 0, or with nothing said: each ends with its status and
// a line that names the cause.
struct OwnFailure {
  const char* name;
  const char* program;
  std::vector<std::string> arguments;
  int status;
  const char* said;  // in the line on standard error
};

TEST(ProgramsTable, FailuresOnceReportedAsSuccessEndNonzeroWithTheirCause) {
  const std::string dir = qtest::NamedDirectory("program_failures", true);
  ASSERT_FALSE(dir.empty());
  mkdir((dir + "/SQLLIB").c_str(), 0700);
  const OwnFailure failures[] = {
      // RunProgram gives every program a transport without an HTTP listener (http:0).
      {"an engine with no HTTP listener", "qopserver", {"-test"}, 1, "no HTTP listener"},
      {"a product not installed", "qplrunner", {"-g", "-pc", "zz"}, 4, "is installed"},
      {"a member the library lacks", "qlbtool", {"NOSUCH"}, 5, "no member NOSUCH"},
      {"a root that is missing", "qreg_install_home", {dir + "/missing"}, 1, "/missing"},
  };
  for (const OwnFailure& f : failures) {
    Outcome run = RunProgram(dir, f.program, f.arguments, {});
    EXPECT_EQ(run.status, f.status) << f.name << "\n" << run.err;
    EXPECT_NE(run.err.find(f.said), std::string::npos) << f.name << "\n" << run.err;
  }
}

INSTANTIATE_TEST_SUITE_P(Suite, Programs, testing::ValuesIn(kPrograms),
                         [](const testing::TestParamInfo<Program>& info) {
                           std::string name = info.param.name;
                           for (char& c : name)
                             if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

}  // namespace
