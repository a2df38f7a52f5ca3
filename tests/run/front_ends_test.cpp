// The front ends' run scripts against this build tree, as a user runs them: each shows
// what its command is for (the SOAP engine's situation commands and JQ_Get answer, the
// SQL test driver's rows, the service manager's batch status file and stops), ends with
// exit status 0 (the SOAP engine's on SIGINT, the Ctrl-C it waits for), and leaves no
// process of the run behind: none whose working directory or command line lies in the
// case's directory, under which the run's own directory is made (TMPDIR).
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "qtest/case_directory.h"
#include "qtest/child_process.h"

namespace {

std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The processes (pid and command line) whose working directory or command line lies in
// dir.
std::vector<std::string> ProcessesIn(const std::string& dir) {
  std::vector<std::string> found;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return {"/proc cannot be read"};
  while (dirent* entry = readdir(proc)) {
    if (entry->d_name[0] < '1' || entry->d_name[0] > '9') continue;
    const std::string base = std::string("/proc/") + entry->d_name;
    std::string command = Read(base + "/cmdline");
    for (char& c : command)
      if (c == '\0') c = ' ';
    char cwd[4096];
    const ssize_t length = readlink((base + "/cwd").c_str(), cwd, sizeof cwd - 1);
    const std::string where = length > 0 ? std::string(cwd, static_cast<size_t>(length)) : "";
    if (command.find(dir) != std::string::npos || where.rfind(dir, 0) == 0)
      found.push_back(std::string(entry->d_name) + " " + command);
  }
  closedir(proc);
  return found;
}

// Waits up to ten seconds for the run's processes to be gone; those still there.
std::vector<std::string> LeftBehind(const std::string& dir) {
  std::vector<std::string> left;
  for (int i = 0; i < 100; ++i) {
    left = ProcessesIn(dir);
    if (left.empty()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return left;
}

struct FrontEnd {
  const char* name;
  const char* script;                // below scripts/
  std::vector<std::string> options;  // before the tree
  const char* serving;               // the line after which the run waits for Ctrl-C; "" none
  std::vector<std::string> shown;    // what the run must show
};

// A case's name in the test's messages, not its bytes.
void PrintTo(const FrontEnd& front, std::ostream* out) { *out << front.name; }

class FrontEndScript : public testing::TestWithParam<FrontEnd> {};

TEST_P(FrontEndScript, ShowsItsFrontEndAndLeavesNothingRunning) {
  const FrontEnd& front = GetParam();
  const std::string dir = qtest::NamedDirectory(std::string("front_end_") + front.name, true);
  ASSERT_FALSE(dir.empty());
  std::vector<std::string> command = {"bash", std::string(SCRIPTS_DIR "/") + front.script};
  command.insert(command.end(), front.options.begin(), front.options.end());
  command.push_back(QUENDAL_TREE);
  std::string shown;
  int code = -1;
  {
    qtest::ChildProcess run(command, {"TMPDIR=" + dir, "DISPLAY=", "WAYLAND_DISPLAY="}, dir);
    if (*front.serving != '\0') {
      // WaitForEach reads past the blank lines the run prints.
      EXPECT_FALSE(run.WaitForEach({front.serving}, 180)[0].empty()) << run.seen();
      kill(run.pid(), SIGINT);
    }
    std::string rest;
    EXPECT_TRUE(run.Exchange("", &rest, 240)) << run.seen() << rest;
    shown = run.seen() + rest;
    code = run.Finish(30);
  }
  EXPECT_EQ(code, 0) << shown;
  for (const std::string& wanted : front.shown)
    EXPECT_NE(shown.find(wanted), std::string::npos) << wanted << "\n---\n" << shown;
  EXPECT_NE(shown.find("kept in " + dir), std::string::npos) << shown;
  const std::vector<std::string> left = LeftBehind(dir);
  std::string named;
  for (const std::string& line : left) named += line + "\n";
  EXPECT_TRUE(left.empty()) << named;
  // Whatever the test's expectations, nothing of the run outlives it.
  for (const std::string& line : left) kill(std::atoi(line.c_str()), SIGKILL);
}

const FrontEnd kFrontEnds[] = {
    {"soap",
     "run-soap.sh",
     {},
     "The engine keeps serving",
     {"The situation Host_Cpu_Busy was created on the hub", "Host_Cpu_Busy     Linux OS",
      "Description      : A copy of Host_Cpu_High",
      "The situation Host_Cpu_Busy was deleted from the hub", "<OBJECT>Situations</OBJECT>",
      "<Name>Log_Warning</Name>"}},
    {"sqldriver",
     "run-sqldriver.sh",
     {},
     "",
     {"Host_Cpu_High SEV=Warning", "RUNLOGS:XD Log_Warning", "RUNAGENT:XH RUNHUB XH",
      "Total SQLs      Processed: 3", "Total Errors  Encountered: 0", "(exit status 0)"}},
    {"svcpanel",
     "run-svcpanel.sh",
     {"--batch"},
     "",
     {"Started Agent:Host agent", "Started Agent:Monitoring server",
      "KXH,ISNOTINSTANCE|Primary;SERVICE_RUNNING", "QHB,ISNOTINSTANCE|Primary;SERVICE_RUNNING",
      "KXD,ISNOTINSTANCE|Primary;SERVICE_STOPPED", "----Stopped:Host agent",
      "----Stopped:Monitoring server"}},
};

INSTANTIATE_TEST_SUITE_P(Scripts, FrontEndScript, testing::ValuesIn(kFrontEnds),
                         [](const testing::TestParamInfo<FrontEnd>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
