// The real svcpanel configuring an agent whose descriptor has a [Qvrprompt Info] section,
// in batch mode, over an install tree, a registry database of each case's own and the
// stand-in installer runtime: the prompted file's questions answered from the blocks'
// own values, a parameter file or a response file, and a question no answer reaches.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "qsvc/service_control.h"
#include "qtest/child_process.h"

namespace {

namespace fs = std::filesystem;

std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void Write(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Two blocks: the log directory with its current value, the trace level with the value
// line the case gives (none: the block offers no value).
std::string Template(const std::string& levelLine) {
  return "# kx8 settings\n# qvrprompt: Log directory\n# qvrprefix:LOGDIR=\n# -\n"
         "LOGDIR= '/var/log/kx8'\n# qvrprompt: Trace level\n# qvrprefix:LEVEL=\n# -\n" +
         levelLine + "# end\n";
}

std::string Configured(const std::string& directory, const std::string& level) {
  return "# kx8 settings\n# qvrprompt: Log directory\n# qvrprefix:LOGDIR=\n# -\nLOGDIR= '" +
         directory + "'\n# qvrprompt: Trace level\n# qvrprefix:LEVEL=\n# -\nLEVEL= '" + level +
         "'\n# end\n";
}

struct Ran {
  int code = -1;
  std::string err;
};

class PromptedFilesProgram : public testing::Test {
 protected:
  void SetUp() override {
    const char* program = std::getenv("SVCPANEL_PROGRAM");
    const char* base = std::getenv("SVCPANEL_PEER_ROOT");
    ASSERT_TRUE(program != nullptr && access(program, X_OK) == 0) << "svcpanel is missing";
    ASSERT_NE(base, nullptr) << "SVCPANEL_PEER_ROOT names no directory";
    ASSERT_TRUE(fs::exists("/bin/true")) << "the agent's service program is a copy of /bin/true";
    program_source_ = program;
    base_ = fs::path(base) / testing::UnitTest::GetInstance()->current_test_info()->name();
  }

  // A fresh tree: the program one directory below the home, the agent KX8 with its
  // service, its prompted template and the registry database of the case.
  void Tree(const std::string& levelLine) {
    fs::remove_all(base_);
    home_ = base_ / "home";
    agents_ = home_ / "MUDARN6";
    program_ = home_ / "INSTALLMOVANTA" / "svcpanel";
    fs::create_directories(program_.parent_path());
    fs::create_directories(base_ / "tmp");
    fs::copy_file(program_source_, program_);
    Write(base_ / "accounts", "");
    Write(agents_ / "kx8rzd.ini",
          "[Identity]\nZelProd=KX8\nZelTask=Primary\nZelDesc=Example agent\nZelVers=Ver630\n"
          "[Local Settings]\nQRP_FAMILIES=@Protocol@\n[Services]\nAdd=S\n[S]\nName=kx8svc\n"
          "Label=Example\nPath=@BinPath@\nService=kx8agent\nStart=2\n[Qvrprompt Info]\n"
          "; the template and the file the agent reads\nkx8.tmpl kx8.cfg\n");
    fs::copy_file("/bin/true", agents_ / "kx8agent");
    Write(agents_ / "kx8.tmpl", Template(levelLine));
    setenv("QUENDAL_REGISTRY_DB", (base_ / "registry.db").c_str(), 1);
    setenv("QSVC_ACCOUNTS", (base_ / "accounts").c_str(), 1);
    setenv("QSVC_LOGON_RIGHTS", (base_ / "rights").c_str(), 1);
  }

  Ran Run(const std::vector<std::string>& options) const {
    std::vector<std::string> words = {"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>\"$ERRFILE\"",
                                      program_.string()};
    words.insert(words.end(), options.begin(), options.end());
    const std::vector<std::string> environment = {
        "QUENDAL_HOME=" + home_.string(),
        "QUENDAL_REGISTRY_DB=" + (base_ / "registry.db").string(),
        "QSVC_ACCOUNTS=" + (base_ / "accounts").string(),
        "QSVC_LOGON_RIGHTS=" + (base_ / "rights").string(),
        "TMPDIR=" + (base_ / "tmp").string(),
        "ERRFILE=" + (base_ / "stderr.txt").string(),
        "DISPLAY=",
        "WAYLAND_DISPLAY=",
        "QT_QPA_PLATFORM=",
        "ASAN_OPTIONS=detect_leaks=0"};
    qtest::ChildProcess child(words, environment);
    Ran ran;
    std::string output;
    if (!child.started() || !child.Exchange("", &output, 240)) return ran;
    ran.code = child.Finish(60);
    ran.err = Read(base_ / "stderr.txt");
    return ran;
  }

  std::string program_source_;
  fs::path base_, home_, agents_, program_;
};

// svcpanel -cKX8 configures the agent and writes the prompted file, each question answered
// by the batch's own answers: a response file's line first, then a parameter file's, then
// the value the block offers.
TEST_F(PromptedFilesProgram, TheBatchAnswersTheQuestionsAndTheAgentIsConfigured) {
  const struct Case {
    const char* what;
    std::string response;   // the -n file's text, none when empty
    std::string parameter;  // the parameter file's text, none when empty
    std::string file;       // kx8.cfg afterwards
  } cases[] = {
      {"the blocks' own values", "", "", Configured("/var/log/kx8", "ERROR")},
      {"a parameter file", "", "[Prompts]\r\nLog directory=/srv/kx8\r\nTrace level=WARNING\r\n",
       Configured("/srv/kx8", "WARNING")},
      {"a response file before the parameter file", "[prompts]\r\ntrace LEVEL=DETAIL\r\n",
       "[Prompts]\r\nTrace level=WARNING\r\n", Configured("/var/log/kx8", "DETAIL")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Tree("LEVEL= 'ERROR'\n");
    std::vector<std::string> options = {"-cKX8"};
    if (!c.parameter.empty()) {
      Write(base_ / "kx8.txt", c.parameter);
      options[0] += (base_ / "kx8.txt").string();
    }
    if (!c.response.empty()) {
      Write(base_ / "response.txt", c.response);
      options.push_back("-n" + (base_ / "response.txt").string());
    }
    Ran ran = Run(options);
    EXPECT_EQ(ran.code, 0) << ran.err;
    EXPECT_TRUE(qsvc::Lookup("kx8svc").has_value()) << "the agent's service";
    EXPECT_EQ(Read(agents_ / "kx8.cfg"), c.file);
    EXPECT_EQ(Read(agents_ / "kx8.tmpl"), Template("LEVEL= 'ERROR'\n")) << "the template stays";
  }
}

// A question that no answer of the batch reaches ends the run before anything is
// installed: the message names the section, no service, no install information, no file.
TEST_F(PromptedFilesProgram, AQuestionWithoutAnAnswerFailsBeforeAnythingIsInstalled) {
  Tree("");
  Ran ran = Run({"-cKX8"});
  EXPECT_EQ(ran.code, 1);
  EXPECT_TRUE(Contains(ran.err,
                       "The question \"Trace level\" of the [Qvrprompt Info] section "
                       "has no answer in this batch run"))
      << ran.err;
  EXPECT_FALSE(qsvc::Lookup("kx8svc").has_value());
  EXPECT_FALSE(fs::exists(agents_ / "qvr.ini"));
  EXPECT_FALSE(fs::exists(agents_ / "temp.ini"));
  EXPECT_FALSE(fs::exists(agents_ / "kx8.cfg"));
}

}  // namespace
