// End to end in the window offscreen: a descriptor's [LaunchPrograms] and [PostLaunch] sh
// scripts (and under strace, that no command interpreter starts them), an [EditFiles] run
// with the editor setting naming a script, an "ODBC" line through unixODBC's installer,
// and a secret answer through the cipher service that leaves no plain copy anywhere.
#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>

#include "qbscore/cry.h"
#include "qfn/safety.h"
#include "qgui/strings.h"
#include "qgui_testing/offscreen.h"
#include "qtest/case_directory.h"
#include "qtest/child_process.h"
#include "svcagents/process_prompts.h"
#include "svcagentsview/window_prompts_ui.h"
#include "svcbase/log.h"
#include "svcbase/settings_key.h"

namespace {

using Answer = std::function<void(QWidget* modal)>;

// The whole file is read to its end whatever its reported size, which also suits /proc/self/maps.
// A file that cannot be opened reads as an empty string, so a missing record fails the comparison
// with its expected text instead of throwing.
std::string FileText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The temporary stream truncates the file and closes it at the end of the statement, so the text
// is complete on disk when this returns.
void WriteText(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// The "#!" line lets the kernel run the file by its name alone, and the mode becomes exactly 0700.
// The file is already closed here; executing one still open for writing fails with ETXTBSY.
void Script(const std::filesystem::path& path, const std::string& body) {
  WriteText(path, "#!/bin/sh\n" + body);
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

// Answers the modal windows that show next, one after the other.
void AnswerInTurn(std::shared_ptr<std::deque<Answer>> answers) {
  // The lambda holds its own shared_ptr, so the queue outlives the caller's temporary. The queue
  // must not be empty when a window shows. The next answer is armed before this one runs, because
  // a click can lead to the next modal window before it returns.
  qgui_testing::AnswerModalLater([answers](QWidget* modal) {
    Answer answer = answers->front();
    answers->pop_front();
    if (!answers->empty()) AnswerInTurn(answers);
    answer(modal);
  });
}

// The caller's string must live until the box has been answered; the text is copied before the
// click, which may end the box. A failed ASSERT leaves only this lambda, not the test case.
Answer Box(QMessageBox::StandardButton button, QString* text = nullptr) {
  return [button, text](QWidget* modal) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    ASSERT_NE(box, nullptr) << "the modal window is no message box";
    if (text != nullptr) *text = box->text();
    box->button(button)->click();
  };
}

Answer Click(int control, std::string* title = nullptr) {
  return [control, title](QWidget* modal) {
    if (title != nullptr) *title = modal->windowTitle().toStdString();
    QWidget* button = qgui_testing::FindControl(modal, control);
    ASSERT_NE(button, nullptr) << "no control " << control << " in "
                               << modal->objectName().toStdString();
    qgui_testing::Click(button);
  };
}

class PromptsPeerTest : public qgui_testing::OffscreenTest {
 protected:
  // Home, registry database and log all lie below root_, so emptying it first keeps an earlier
  // run's leftovers out, and WrittenText later covers all three.
  void SetUp() override {
    OffscreenTest::SetUp();
    ASSERT_TRUE(qgui::OpenProgramStrings(SVCPANEL_STRINGS)) << SVCPANEL_STRINGS;
    root_ = qtest::TestCaseRoot();
    std::filesystem::remove_all(root_);
    home_ = root_ / "home";
    component_ = home_ / "tmaitm6";
    std::filesystem::create_directories(component_);
    setenv("QUENDAL_HOME", home_.c_str(), 1);
    setenv("QUENDAL_REGISTRY_DB", (root_ / "registry.db").c_str(), 1);
    ASSERT_TRUE(svcbase::TheServiceLog().Open((root_ / "svcpanel.log").string()));
  }

  // Rewrites the same qnt.ini on each call and returns IssuePrompts' own result: the cases expect
  // 1 when the configuration goes on and 0 when the user stops it.
  int Issue(const std::string& descriptor, const std::string& productCode = "NT") {
    WriteText(component_ / "qnt.ini", descriptor);
    svcagentsview::WindowPromptsUi ui;
    svcagents::ProcessPrompts prompts(ui, false);
    return prompts.IssuePrompts(component_.string(), productCode, (component_ / "qnt.ini").string(),
                                "Monitoring Agent for Tests", false);
  }

  // Every file the case wrote, and the run's trace, one after the other.
  std::string WrittenText() const {
    std::string text;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root_))
      if (entry.is_regular_file()) text += FileText(entry.path());
    // The trace is named by the environment and need not lie below root_, so it is added
    // separately.
    if (const char* trace = std::getenv("QFN_TRACE_FILE")) text += FileText(trace);
    return text;
  }

  std::filesystem::path root_, home_, component_;
};

// Also run by the next case under strace.
TEST_F(PromptsPeerTest, LaunchAndPostLaunchScriptsRecordTheirArgumentsAndDirectory) {
  const std::string record = (root_ / "programs.txt").string();
  // printf repeats its format for each argument, so every argument ends in "|" and its bounds stay
  // visible: 'c d' gives "c d|", not "c|d|". Both scripts append to one record, which therefore
  // also shows the order they ran in.
  Script(component_ / "setup.sh",
         "printf '%s|' \"launch\" \"$(pwd)\" \"$@\" >> " + record + "\necho >> " + record + "\n");
  Script(component_ / "after",
         "printf '%s|' \"post\" \"$(pwd)\" \"$@\" >> " + record + "\necho >> " + record + "\n");
  // A shell would end the command at ";", expand $HOME and run `id`. The record expected below
  // holds all three literally, with only the quotes around "c d" gone.
  EXPECT_EQ(Issue("[LaunchPrograms]\n\"\"=TYPE=setup.sh a.b 'c d' ;x $HOME `id`\n[Next]\n"), 1);
  svcagentsview::WindowPromptsUi ui;
  svcagents::ProcessLauncher launcher(ui, false);
  // The file on disk is called "after", so the name has to be cut at its first dot; the rest,
  // "args" included, is dropped, and the record shows no argument after the directory.
  WriteText(component_ / "post.ini", "[PostLaunch]\n\"\"=TYPE=after.sh.more args\n");
  launcher.PostLaunch((component_ / "post.ini").string(), "Agent");
  EXPECT_EQ(FileText(record), "launch|" + component_.string() + "|a.b|c d|;x|$HOME|`id`|\n" +
                                  "post|" + component_.string() + "|\n");
  EXPECT_EQ(FileText(component_ / "temp.ini"), "[Next]\n");
}

TEST_F(PromptsPeerTest, NoCommandInterpreterStartsTheProgramsUnderStrace) {
  const char* strace = std::getenv("SVCAGENTS_STRACE");
  ASSERT_TRUE(strace != nullptr && std::filesystem::exists(strace))
      << "strace is missing (Debian package strace): " << (strace ? strace : "(unset)");
  const std::string trace = (root_ / "execve.txt").string();
  setenv("QUENDAL_TEST_ROOT", (root_ / "traced").c_str(), 1);
  // The leak checker cannot run under a tracer; the traced run's own checks still do.
  const char* sanitizer = std::getenv("ASAN_OPTIONS");
  // A copy is kept because the setenv below may invalidate the pointer getenv returned.
  const std::string saved = sanitizer != nullptr ? sanitizer : "";
  // Options are joined with ":" and a later one wins, so "a=1" becomes "a=1:detect_leaks=0" and
  // the caller's other options stay in force.
  setenv("ASAN_OPTIONS", (saved.empty() ? "detect_leaks=0" : saved + ":detect_leaks=0").c_str(), 1);
  // "-f" follows the forked children, where the scripts are started. The link is resolved here
  // because "/proc/self/exe" would name strace itself once strace looked it up.
  std::optional<std::string> ran = qtest::RunProgram(
      {strace, "-f", "-e", "trace=execve", "-o", trace,
       std::filesystem::read_symlink("/proc/self/exe").string(),
       "--gtest_filter=PromptsPeerTest.LaunchAndPostLaunchScriptsRecordTheirArgumentsAndDirectory"},
      "", 120);
  // The environment is put back before the first ASSERT on the run, so a failure does not carry
  // these settings into later cases.
  unsetenv("QUENDAL_TEST_ROOT");
  if (sanitizer != nullptr)
    setenv("ASAN_OPTIONS", saved.c_str(), 1);
  else
    unsetenv("ASAN_OPTIONS");
  ASSERT_TRUE(ran.has_value()) << "the traced run failed";
  const std::string calls = FileText(trace);
  // strace prints the argument vector element by element, so this text matches only if "c d"
  // arrived as one argument and the shell characters unchanged.
  EXPECT_NE(
      calls.find("/setup.sh\", [\"setup.sh\", \"a.b\", \"c d\", \";x\", \"$HOME\", \"`id`\"]"),
      std::string::npos)
      << calls;
  EXPECT_NE(calls.find("/after\", [\"after\"]"), std::string::npos) << calls;
  EXPECT_EQ(calls.find("\"-c\""), std::string::npos) << calls;
  // The interpreter named in a script's "#!" line is loaded within the script's own execve and
  // makes no call of its own, so a line for sh here would mean that a shell had been started
  // explicitly.
  EXPECT_EQ(calls.find("execve(\"/bin/sh\""), std::string::npos) << calls;
  EXPECT_EQ(calls.find("execve(\"/usr/bin/sh\""), std::string::npos) << calls;
}

TEST_F(PromptsPeerTest, EditFilesWaitsForTheEditorThenAsksWhetherToGoOn) {
  const std::filesystem::path edited = component_ / "qnt.cfg";
  WriteText(edited, "old\n");
  const std::filesystem::path editor = root_ / "editor.sh";
  Script(editor, "sleep 1\necho edited >> \"$1\"\n");
  setenv("SVCPANEL_TEXT_EDITOR", editor.c_str(), 1);
  QString asked, waited, after;
  AnswerInTurn(std::make_shared<std::deque<Answer>>(
      std::deque<Answer>{Box(QMessageBox::Yes, &asked), Box(QMessageBox::Ok, &waited),
                         Box(QMessageBox::Yes, &after)}));
  // The window's timers (and so its repaints) go on while the editor runs.
  int ticks = 0;
  QTimer ticking;
  QObject::connect(&ticking, &QTimer::timeout, [&ticks] { ++ticks; });
  ticking.start(50);
  EXPECT_EQ(Issue("[EditFiles]\nqnt.cfg\n"), 1);
  unsetenv("SVCPANEL_TEXT_EDITOR");
  // The editor sleeps one second, about 20 ticks of 50 ms; asking for 10 leaves room for a slow
  // machine.
  EXPECT_GE(ticks, 10) << "the wait for the editor served no events";
  EXPECT_EQ(asked, QStringLiteral("Do you want to update the file qnt.cfg prior to configuration "
                                  "of Monitoring Agent for Tests.\n"));
  EXPECT_TRUE(waited.startsWith(QStringLiteral("Configuration will wait")));
  EXPECT_EQ(after, QStringLiteral("The qnt.cfg edit session is complete.  Press Yes to configure "
                                  "the agent.  Press No to skip configuration of the agent."));
  // 6197 came only once the editor had ended.
  EXPECT_EQ(FileText(edited), "old\nedited\n");
}

TEST_F(PromptsPeerTest, OdbcLineRunsUnixOdbcsDataSourceManagerThenDialog180) {
  std::string title;
  QString question;
  AnswerInTurn(std::make_shared<std::deque<Answer>>(
      std::deque<Answer>{Box(QMessageBox::Yes, &question), Click(6, &title)}));
  EXPECT_EQ(Issue("[LaunchPrograms]\n\"Configure the data sources?\"=TYPE=ODBC\n"), 1);
  EXPECT_EQ(question, QStringLiteral("Configure the data sources?"));
  EXPECT_EQ(title, "Monitoring Agent for Tests");
  // The process's memory map lists every library mapped into it, including one loaded only at run
  // time.
  EXPECT_NE(FileText("/proc/self/maps").find("libodbcinst.so.2"), std::string::npos)
      << "unixODBC's installer (Debian package odbcinst) was not loaded";
  EXPECT_NE(FileText(root_ / "svcpanel.log").find("SQLManageDataSources answered"),
            std::string::npos);
  // No aborts the configuration.
  AnswerInTurn(
      std::make_shared<std::deque<Answer>>(std::deque<Answer>{Box(QMessageBox::Yes), Click(7)}));
  // Descriptor and first answer are the same as before, so the 0 comes from the second window's
  // button alone.
  EXPECT_EQ(Issue("[LaunchPrograms]\n\"Configure the data sources?\"=TYPE=ODBC\n"), 0);
}

TEST_F(PromptsPeerTest, ASecretAnswerLeavesOnlyItsCipherTag) {
  const std::string secret = "s3cret";
  // Both directories lie below root_, so the search for the plain secret also reads whatever is
  // written there.
  setenv("KEYFILE_DIR", (root_ / "keyfiles").c_str(), 1);
  setenv("PXURTE_DIR", (root_ / "lib").c_str(), 1);
  std::filesystem::create_directories(root_ / "keyfiles");
  std::filesystem::create_directories(root_ / "lib");
  // The array has 33 bytes with its terminator; the length 32 passed below leaves that out and is
  // the size of an AES-256 key.
  unsigned char key[] = "0123456789abcdef0123456789abcdef";
  ASSERT_EQ(CRY_SetKey("AES256", key, 32), 0);
  // Capturing by reference is sound because the lambda runs inside Issue, while the locals still
  // exist.
  AnswerInTurn(std::make_shared<std::deque<Answer>>(std::deque<Answer>{[&](QWidget* modal) {
    auto* field = qobject_cast<QLineEdit*>(qgui_testing::FindControl(modal, 1004));
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->echoMode(), QLineEdit::Password);
    qgui_testing::Type(field, QString::fromStdString(secret));
    qgui_testing::Click(qgui_testing::FindControl(modal, 1));
  }}));
  ASSERT_EQ(Issue("[Prompts]\n\"Enter the PASSWORD\"=TYPE=REPLY\nAgentPw=@REPLY@\n"), 1);
  const std::string answers = FileText(component_ / "qvr.ini");
  // rfind from position 0 can match only at the start, so this is a prefix test. The descriptor's
  // AgentPw is expected in upper case.
  ASSERT_EQ(answers.rfind("AGENTPW={AES256:keyfile:", 0), 0u) << answers;
  std::string tag = answers.substr(strlen("AGENTPW="));
  // The tag is taken up to the end of the file, so the answer must be its only line; this removes
  // the line end after it.
  tag.pop_back();
  EXPECT_TRUE(qfn::IsCipherTag(tag)) << tag;
  unsigned char* plain = nullptr;
  uint32_t length = 0;
  ASSERT_EQ(CRY_Decrypt(tag.data(), static_cast<uint32_t>(tag.size()), &plain, &length), 0);
  // The plain text is taken by its length, not up to a terminator, and copied before CRY_Free
  // releases the buffer.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(plain), length), secret);
  CRY_Free(plain);
  svcbase::SettingsKey defaults;
  std::vector<std::string> names;
  // NT is the product code Issue passes by default. A key that does not open leaves names empty,
  // which counts as nothing stored.
  if (defaults.Open(std::string(svcagents::kAgentDefaultsKey) + "\\NT"))
    defaults.ValueNames(&names);
  EXPECT_TRUE(names.empty());
  // The search also covers files the case wrote itself, so the secret must never appear in a
  // descriptor or in the key text.
  const std::string written = WrittenText();
  EXPECT_EQ(written.find(secret), std::string::npos);
  // Shows that the answer did reach the log, so the secret's absence there is not due to a missing
  // log line.
  EXPECT_NE(FileText(root_ / "svcpanel.log").find("Prompt answer AGENTPW="), std::string::npos);
}

}  // namespace
