// The real svcpanel on temporary install trees (program_case.h), without a display: the
// log, standard output and error and the exit code are read. Its window offscreen is
// program_window_test.cpp's.
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "program_case.h"
#include "program_files.h"
#include "qfn/safety.h"
#include "qreg/registry.h"
#include "qsvc/service_control.h"
#include "qtest/child_process.h"
#include "qtest/secret_forms.h"

namespace {

namespace fs = std::filesystem;

using svcpanel_testing::Contains;
using svcpanel_testing::kSystemEnvironment;
using svcpanel_testing::ProgramCase;
using svcpanel_testing::Ran;
using svcpanel_testing::Read;
using svcpanel_testing::Write;

// The warehouse user id and password in every form the parser takes them: the log shows
// each as the mask after its flag and letter, the settings map logs them by name only, and
// no file the run wrote holds the password.
TEST_F(ProgramCase, TheWarehouseValuesAreMaskedInEveryFormTheParserTakes) {
  Write(home_ / "MUDARN6" / "qysrzd.ini",
        "[Identity]\nZelProd=QYS\nZelTask=Primary\nZelDesc=Warehouse proxy\nZelVers=Ver630\n"
        "[Local Settings]\nQRP_FAMILIES=@Protocol@\n");
  const std::string user = qfn::MaskSecret("admin");
  const std::string password = qfn::MaskSecret("s3cret");
  const fs::path named = root_ / "logs" / "my-plog.log";
  fs::create_directories(named.parent_path());
  const struct Case {
    const char* what;
    std::vector<std::string> options;
    std::string shown;      // the command line after the program's name
    const char* processed;  // the configuration's option line
    fs::path log = {};      // empty: the one beside the program
  } cases[] = {
      {"-u and -p after -cQYS",
       {"-cQYS", "-uadmin", "-ps3cret"},
       "-cQYS -u" + user + " -p" + password,
       "Processing option 0 46\n"},
      {"after a stop option",
       {"-pQXY", "-cQYS", "-uadmin", "-ps3cret"},
       "-pQXY -cQYS -u" + user + " -p" + password,
       "Processing option 1 46\n"},
      {"\"-p\" inside an earlier argument",
       {"-L" + named.string(), "-cQYS", "-uadmin", "-ps3cret"},
       "-L" + named.string() + " -cQYS -u" + user + " -p" + password,
       "Processing option 0 46\n",
       named},
      {"\"/\" options",
       {"/cQYS", "/uadmin", "/ps3cret"},
       "/cQYS /u" + user + " /p" + password,
       "Processing option 0 46\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const fs::path& log : Logs()) fs::remove(log);
    fs::remove(named);
    Run(c.options);
    const std::string log = c.log.empty() ? TheLog() : Read(c.log);
    EXPECT_TRUE(Contains(log, c.processed)) << log;
    EXPECT_TRUE(Contains(log, "** Command <" + program_.string() + " " + c.shown + ">**\n")) << log;
    EXPECT_TRUE(Contains(log, "CAgentConfigSettings::SetValue added UserID\n")) << log;
    EXPECT_FALSE(Contains(log, "admin")) << log;
    for (const auto& entry : fs::recursive_directory_iterator(root_))
      if (entry.is_regular_file())
        EXPECT_FALSE(Contains(Read(entry.path()), "s3cret")) << entry.path();
  }
}

TEST_F(ProgramCase, BatchLinesOfTheStartUp) {
  struct Case {
    const char* what;
    std::vector<std::string> options;
    int code;
    std::vector<std::string> logged;
    std::vector<std::string> absent;
    std::vector<std::string> err;
  } cases[] = {
      {"-cdqwd fails", {"-cdqwd"}, 1, {"Processing option 0 48\n", "DUZ Directory is "}, {}, {}},
      // Silent, and no server, portal server or desktop client here: the program ends.
      {"application support without a server",
       {"-fbQXY|QZZ", "-tM", "-n"},
       1,
       {"Processing option 0 19\n", "Processing option 1 19\n", "Processing option 2 40\n",
        "Application support was not added; the program ends.\n"},
       {"CQvrConfigApp::AddApplicationSupport"},
       {}},
      {"-riQXY is ignored",
       {"-riQXY", "-R"},
       0,
       {"for 1 options.\n", "Processing option 0 47\n", "Getting Services Status\n"},
       {},
       {}},
      // The parser keeps one location: both options name the file; only the first tells,
      // and both fail the run.
      {"silent from -n on",
       {"-cQXYmissing.txt", "-n", "-cQXYmissing.txt"},
       1,
       {"CQvrConfigApp::ReadParmFile-Exit rc=false\n"},
       {},
       {"missing.txt file was not found.\n",
        "svcpanel: option -cQXYmissing.txt failed; see the log "}},
      {"-bd without its quotes",
       {"-bd\"D:\\backup\"", "-R"},
       0,
       {"Backup Directory is [D:\\backup]\n"},
       {},
       {}},
      {"a refused instance name",
       {"-ciKX9../x"},
       1,
       {"Instance name refused"},
       {"ConfigureAgentInstance ("},
       {}},
      // Nothing to start: no result line, and the run fails.
      {"a product without components",
       {"-sKX9"},
       1,
       {"Processing option 0 3\n"},
       {"Started Agent:", "Failed to Start Agent:"},
       {}},
      // The monitoring server's configuration answers for the hand-off: no server here.
      {"qhb handed on",
       {"-cqhb"},
       1,
       {"CQvrConfigApp::ConfigureMalvo", "CQvrConfigApp::ConfigureAgent-Exit rc=false\n"},
       {"not available yet"},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const fs::path& log : Logs()) fs::remove(log);
    Ran ran = Run(c.options);
    EXPECT_EQ(ran.code, c.code) << ran.err;
    const std::string log = TheLog();
    for (const std::string& line : c.logged)
      EXPECT_TRUE(Contains(log, line)) << line << "\n" << log;
    for (const std::string& line : c.absent) EXPECT_FALSE(Contains(log, line)) << line;
    for (const std::string& line : c.err) EXPECT_TRUE(Contains(ran.err, line)) << ran.err;
    if (std::string(c.what) == "silent from -n on") {
      EXPECT_EQ(ran.err.find("not found"), ran.err.rfind("not found")) << ran.err;
    }
  }
}

// -R over a server directory that holds no server's descriptor lists the other components;
// a status file that cannot be written (a directory holds its name) fails the run.
TEST_F(ProgramCase, ServicesStatusWithoutAServerAndUnwritable) {
  fs::create_directories(home_ / "MALVO");
  Write(home_ / "MUDARN6" / "kx8rzd.ini",
        "[Identity]\nZelProd=KX8\nZelTask=Primary\nZelDesc=Example agent\nZelVers=V620\n");
  const fs::path status = program_.parent_path() / "servicesStatus.tmp";
  const Ran listed = Run({"-R"});
  EXPECT_EQ(listed.code, 0) << listed.err;
  EXPECT_TRUE(Contains(Read(status), "KX8,ISNOTINSTANCE|Primary;")) << TheLog();

  fs::remove(status);
  fs::create_directories(status / "taken");
  const Ran unwritable = Run({"-R"});
  EXPECT_EQ(unwritable.code, 1) << unwritable.err;
  EXPECT_TRUE(Contains(unwritable.err, "svcpanel: option -R failed")) << unwritable.err;
  fs::remove_all(status);
}

// With a monitoring server on this computer the requests seed it after the other options,
// once, with every product of the lists.
TEST_F(ProgramCase, ApplicationSupportSeedsThisComputersServer) {
  Write(home_ / "MALVO" / "qhbmalvo.ini",
        "[Identity]\nZelProd=QHB\nZelTask=Primary\nZelVers=Ver630\n");
  const struct Case {
    std::vector<std::string> options;
    const char* entry;
  } cases[] = {
      {{"-fbQXY|QZZ", "-tM", "-n"}, " QXY QZZ , wait M, kind 3"},
      {{"-eQXY", "-fmQZZ", "-n", "-ts"}, " QXY QZZ , wait s, kind 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    for (const fs::path& log : Logs()) fs::remove(log);
    Ran ran = Run(c.options);
    EXPECT_EQ(ran.code, 0) << ran.err;
    const std::string log = TheLog();
    const std::string entry =
        std::string("CQvrConfigApp::AddApplicationSupport method entry: ") + c.entry + "\n";
    EXPECT_TRUE(Contains(log, entry)) << log;
    EXPECT_TRUE(Contains(log, "CMalvoObject::Seed: mode ")) << log;
  }
}

TEST_F(ProgramCase, WindowsNeedADisplayAndTheLogIsWrittenOnlyWithOptions) {
  for (const char* option : {"-dD", "-dC", "-fQXY"}) {
    Ran ran = Run({option});
    EXPECT_EQ(ran.code, 2) << option;
    EXPECT_TRUE(Contains(ran.err, "there is no display")) << option << ": " << ran.err;
    EXPECT_FALSE(Contains(ran.err, "offscreen")) << "offscreen is for the tests only";
  }
  Ran ran = Run({});
  EXPECT_EQ(ran.code, 2);
  EXPECT_TRUE(Logs().empty());
}

// A user whose groups cannot be read: a uid without an entry in the account database, which
// a user namespace of the test's own gives the program. The start-up shows the box of string
// 6187 from the bundle of the user's language under the program's title (on standard error
// without a display), writes it to the log and ends with 1 before any option runs.
TEST_F(ProgramCase, AUserWhoseGroupsCannotBeReadIsToldAndTheProgramEnds) {
  constexpr uid_t kNoSuchUser = 54321;
  ASSERT_EQ(getpwuid(kNoSuchUser), nullptr) << "uid 54321 has an account here; pick another";
  const std::vector<std::string> inNamespace = {"unshare", "--user", "--map-user=54321",
                                                "--map-group=54321"};
  {
    std::vector<std::string> probe = inNamespace;
    probe.push_back("true");
    qtest::ChildProcess child(probe);
    std::string out;
    ASSERT_TRUE(child.started() && child.Exchange("", &out, 60));
    ASSERT_EQ(child.Finish(10), 0) << "no user namespace (unshare --user refused)";
  }
  const char* translation = std::getenv("SVCPANEL_TEST_STRINGS_DE");
  ASSERT_TRUE(translation != nullptr && fs::is_regular_file(translation));
  fs::copy_file(translation, home_ / "rb" / "svcpanel" / "de.res");
  const std::string english =
      "Manage Sarvik Enterprise Monitoring Services requires at least Guest user privileges. "
      "Program aborted.";
  const std::string german =
      "Die Dienstverwaltung braucht mindestens die Rechte eines Gastbenutzers. Programm "
      "abgebrochen.";
  struct {
    const char* language;
    const std::string& text;
  } cases[] = {{"C.UTF-8", english}, {"de_DE.UTF-8", german}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.language);
    for (const fs::path& log : Logs()) fs::remove(log);
    std::vector<std::string> words = inNamespace;
    for (const std::string& word : Words({"-R"})) words.push_back(word);
    std::vector<std::string> environment = Environment(false);
    environment.push_back(std::string("LC_ALL=") + c.language);
    qtest::ChildProcess child(words, environment);
    std::string out;
    ASSERT_TRUE(child.started() && child.Exchange("", &out, 240));
    EXPECT_EQ(child.Finish(60), 1);
    const std::string err = Read(root_ / "stderr.txt");
    EXPECT_TRUE(Contains(err, "Manage Sarvik Enterprise Monitoring Services: " + c.text + "\n"))
        << err;
    EXPECT_TRUE(Contains(TheLog(), c.text + "\n")) << TheLog();
    EXPECT_FALSE(fs::exists(program_.parent_path() / "servicesStatus.tmp")) << "-R ran";
  }
}

// What a batch run tells the terminal: a failed option ends the run with 1 and a line of
// its own on standard error; arguments that are no options end it with 2 and the usage on
// standard error, before anything runs; the help goes to standard output without a display.
TEST_F(ProgramCase, BatchResultsOnTheTerminal) {
  Agent("kx9rzd.ini", "Primary", "kx9svc");
  Write(home_ / "MUDARN6" / "qysrzd.ini",
        "[Identity]\nZelProd=QYS\nZelTask=Primary\nZelDesc=Warehouse proxy\nZelVers=Ver630\n"
        "[Local Settings]\nQRP_FAMILIES=@Protocol@\n");
  const fs::path parameters = root_ / "kx9.txt";
  Write(parameters, "[Prompts]\r\nHOST=alpha\r\n");
  ASSERT_EQ(Run({"-ckX9" + parameters.string()}).code, 0) << TheLog();  // stored defaults
  const std::string missing = (root_ / "missing.txt").string();
  const struct Case {
    const char* what;
    std::vector<std::string> options;
    int code;
    std::vector<std::string> err;
    std::vector<std::string> out;
    bool logged;
  } cases[] = {
      {"-c with a missing file",
       {"-cKX9" + missing},
       1,
       {missing + " file was not found.\n", "svcpanel: option -cKX9" + missing + " failed"},
       {},
       true},
      {"-c whose configuration fails",
       {"-cQZZ" + parameters.string()},
       1,
       {"svcpanel: option -cQZZ" + parameters.string() + " failed; see the log "},
       {},
       true},
      {"-z to a directory that does not exist",
       {"-zKX9/nonexistent/dir/resp.txt"},
       1,
       {"/nonexistent/dir/resp.txt: the response file cannot be written.\n",
        "svcpanel: option -zKX9/nonexistent/dir/resp.txt failed"},
       {},
       true},
      {"-cQYS whose values cannot be enciphered",
       {"-cQYS", "-uadmin", "-ps3cret"},
       1,
       {"QMXCF8020E", "svcpanel: option -cQYS failed"},
       {},
       true},
      {"an unknown option",
       {"-bogus"},
       2,
       {"svcpanel: -bogus is no option of this program\n", "Available Options:"},
       {},
       false},
      {"an unknown option with a secret value",
       {"--password=s3cret"},
       2,
       {"svcpanel: --password=" + qfn::MaskSecret("x") + " is no option of this program\n"},
       {},
       false},
      {"an argument without a dash",
       {"foo"},
       2,
       {"svcpanel: argument 1 is no option", "Available Options:"},
       {},
       false},
      {"an unknown option beside good ones: nothing runs",
       {"-R", "/bogus"},
       2,
       {"svcpanel: /bogus is no option of this program\n"},
       {},
       false},
      {"--help",
       {"--help"},
       0,
       {},
       {"Available Options:", "-pA\n\tStop all Sarvik Monitoring Services."},
       false},
      {"-h", {"-sKX9", "-h"}, 0, {}, {"Available Options:"}, false},
      {"-? without a display", {"-?"}, 0, {}, {"Available Options:", "-cdQWD"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const fs::path& log : Logs()) fs::remove(log);
    Ran ran = Run(c.options);
    EXPECT_EQ(ran.code, c.code) << ran.err;
    for (const std::string& line : c.err)
      EXPECT_TRUE(Contains(ran.err, line)) << line << "\n" << ran.err;
    for (const std::string& line : c.out)
      EXPECT_TRUE(Contains(ran.out, line)) << line << "\n" << ran.out;
    if (c.code == 0) EXPECT_EQ(ran.err.find("failed"), std::string::npos) << ran.err;
    EXPECT_EQ(!Logs().empty(), c.logged);
    EXPECT_FALSE(Contains(ran.err + ran.out, "s3cret"));
  }
  EXPECT_FALSE(qsvc::Lookup("kx9svc") && Contains(Read(root_ / "stderr.txt"), "Started Agent"))
      << "the -h line ran -sKX9";
}

// The suite's table of secret forms: typed as words beside an unknown option, or as the
// text of an option, no part of a secret reaches standard output or error; as the text of
// an option of a run that logs, none reaches the log.
TEST_F(ProgramCase, NoSecretFormReachesTheTerminalOrTheLog) {
  for (const char* form : qtest::kSecretForms) {
    SCOPED_TRACE(form);
    std::vector<std::string> words = {"-bogus"};
    for (size_t at = 0, end = 0; at < std::strlen(form); at = end + 1) {
      end = std::string_view(form).find(' ', at);
      if (end == std::string_view::npos) end = std::strlen(form);
      words.emplace_back(form + at, end - at);
    }
    for (const std::vector<std::string>& options :
         {words, std::vector<std::string>{std::string("--") + form}}) {
      Ran ran = Run(options);
      EXPECT_EQ(ran.code, 2) << ran.err;
      EXPECT_FALSE(qtest::ShowsSecret(ran.err + ran.out)) << ran.err << ran.out;
    }
    for (const fs::path& log : Logs()) fs::remove(log);
    Ran ran = Run({"-R", std::string("-t") + form});
    EXPECT_EQ(ran.code, 0) << ran.err;
    const std::string log = TheLog();
    EXPECT_TRUE(Contains(log, "** Command <")) << log;
    EXPECT_FALSE(qtest::ShowsSecret(log + ran.err + ran.out)) << log;
  }
}

// The old logs beside the program go at the start of a run that names its own log: those
// older than svcpanelmaxdays days, and of the newer ones all but the newest svcpanelmaxfiles.
TEST_F(ProgramCase, OldLogsArePrunedWhenTheRunNamesItsLog) {
  const fs::path directory = program_.parent_path();
  auto stamped = [&](std::time_t when) {
    std::tm local{};
    localtime_r(&when, &local);
    char name[64];
    std::strftime(name, sizeof name, "Sarvik-Svcpanel_%Y%m%d_%H%M%S.log", &local);
    return directory / name;
  };
  const std::time_t now = std::time(nullptr);
  const fs::path ancient = directory / "Sarvik-Svcpanel_20000101_000000.log";
  std::vector<fs::path> recent;
  for (int i = 1; i <= 12; ++i) recent.push_back(stamped(now - i * 3600));  // newest first
  for (const fs::path& log : recent) Write(log, "old run\n");
  Write(ancient, "old run\n");
  const fs::path named = root_ / "named.log";
  ASSERT_EQ(Run({"-R", "-L" + named.string()}).code, 0);
  EXPECT_TRUE(fs::exists(ancient)) << "a log of -L's own: nothing is pruned";
  ASSERT_EQ(Run({"-R"}).code, 0);
  EXPECT_FALSE(fs::exists(ancient));
  for (size_t i = 0; i < recent.size(); ++i) EXPECT_EQ(fs::exists(recent[i]), i < 10) << recent[i];
  EXPECT_EQ(Logs().size(), 11u) << "the ten newest old ones and the run's own";
}

TEST_F(ProgramCase, TheDeployToolsCommandLines) {
  Agent("kx9rzd.ini", "Primary", "kx9svc");
  Agent("kx9rzd_INST3.ini", "INST3", "kx9inst3");
  const fs::path parameters = root_ / "kx9.txt";
  Write(parameters, "[Prompts]\r\nHOST=alpha\r\n");
  Ran configured = Run({"-ckX9" + parameters.string()});
  EXPECT_EQ(configured.code, 0) << TheLog();
  EXPECT_TRUE(qsvc::Lookup("kx9svc").has_value()) << TheLog();
  const fs::path response = root_ / "response.txt";
  EXPECT_EQ(Run({"-zkX9" + response.string()}).code, 0);
  EXPECT_EQ(Read(response), "[Prompts]\r\nHOST=alpha\r\n");
  Ran instance = Run({"-ciKX9~" + (home_ / "MUDARN6" / "kx9rzd_INST3.ini").string() + "~inst3",
                      "-nc:\\nofile.txt"});
  EXPECT_EQ(instance.code, 0) << instance.err;
  EXPECT_TRUE(qsvc::Lookup("kx9inst3").has_value());
}

// The runs of a table, one after the other: each one's exit code, log lines and the
// services running afterwards.
struct ServicesRun {
  const char* what;
  std::vector<std::string> options;
  int code;
  std::vector<std::string> logged;
  std::vector<std::string> absent;
  std::vector<const char*> running;  // afterwards
};

// The start, stop and unconfiguration options over components whose services are the
// recording service double: each run's exit code, log lines and the services' states.
class ServicesCase : public ProgramCase {
 protected:
  void SetUp() override {
    ProgramCase::SetUp();
    const char* double_ = std::getenv("SVCPANEL_TEST_SERVICE");
    ASSERT_TRUE(double_ != nullptr && access(double_, X_OK) == 0) << "test_service is missing";
    service_ = double_;
    Component("kx9rzd.ini", "KX9", "Primary", "Example agent", "kx9svc");
    Component("qdyrzd.ini", "QDY", "Primary", "Help server", "qdysvc");
    Component("qpsrzd.ini", "QPS", "Primary", "Portal server", "qpssvc");
    Component("xryrzd.ini", "XRY", "Primary", "Queue primary", "xryprimary");
    Component("xryrzd_B.ini", "XRY", "B", "Queue B", "xryb");
  }
  void TearDown() override {
    for (const std::string& name : services_) {
      std::optional<qsvc::ServiceStatus> status = qsvc::QueryStatus(name);
      if (status && status->current_state != qsvc::kStopped)
        qsvc::Control(name, qsvc::kControlStop);
    }
  }
  // A component whose service runs the double in the mode.
  void Component(const std::string& file, const std::string& code, const std::string& task,
                 const std::string& description, const std::string& service,
                 const std::string& mode = "run") {
    Write(home_ / "MUDARN6" / file,
          "[Identity]\nZelProd=" + code + "\nZelTask=" + task + "\nZelDesc=" + description +
              "\nQvrVers=V630\n[Services]\nAdd=S\n[S]\nName=" + service + "\n");
    qsvc::Delete(service);
    ASSERT_EQ(qsvc::Create(service, description,
                           "'" + service_ + "' '" + service + "' '" +
                               (root_ / (service + ".record")).string() + "' " + mode,
                           qsvc::kStartDemand),
              0u);
    services_.push_back(service);
  }
  static bool Running(const std::string& service) {
    std::optional<qsvc::ServiceStatus> status = qsvc::QueryStatus(service);
    return status && status->current_state == qsvc::kRunning;
  }
  void Check(const ServicesRun& c) {
    SCOPED_TRACE(c.what);
    int code = -1;
    const std::string log = RunLogged(c.options, &code);
    EXPECT_EQ(code, c.code) << err_;
    for (const std::string& line : c.logged)
      EXPECT_TRUE(Contains(log, line)) << line << "\n" << log;
    for (const std::string& line : c.absent) EXPECT_FALSE(Contains(log, line)) << line;
    for (const std::string& service : services_) {
      bool expected = false;
      for (const char* name : c.running) expected = expected || service == name;
      EXPECT_EQ(Running(service), expected) << service;
    }
  }

  // The run's log, the logs removed before it.
  std::string RunLogged(const std::vector<std::string>& options, int* code) {
    for (const fs::path& log : Logs()) fs::remove(log);
    Ran ran = Run(options);
    *code = ran.code;
    err_ = ran.err;
    return TheLog();
  }

  std::string service_;
  std::string err_;  // the last run's standard error
  std::vector<std::string> services_;
};

TEST_F(ServicesCase, StartAndStopByProductCode) {
  const ServicesRun cases[] = {
      {"start and stop",
       {"-sKX9", "-pKX9"},
       0,
       {"Processing option 0 3\n", "Started Agent:Example agent\n\n", "Processing option 1 6\n",
        "Stopped Agent:Example agent\n\n"},
       {},
       {}},
      {"a product without components fails the run",
       {"-sKX9", "-pQZZ"},
       1,
       {"Processing option 1 6\n", "Started Agent:Example agent\n\n"},
       {"Stopped Agent:"},
       {"kx9svc"}},
      {"the portal server starts the help server first",
       {"-sqps"},
       0,
       {"Eclipse Help Server was successfully started.", "Started Agent:Portal server\n\n"},
       {},
       {"kx9svc", "qdysvc", "qpssvc"}},
      {"the help server is not stopped under the portal server",
       {"-pQDY"},
       1,
       {"Agent cannot be stopped:Help server\n\n"},
       {"Stopped Agent:Help server"},
       {"kx9svc", "qdysvc", "qpssvc"}},
      {"the portal server first, then the help server",
       {"-pQPS", "-pQDY", "-pKX9"},
       0,
       {"Stopped Agent:Portal server\n\n", "Stopped Agent:Help server\n\n",
        "CQvrConfigApp::PostStopEHS"},
       {},
       {}},
  };
  for (const ServicesRun& c : cases) Check(c);
  // The order of the first portal start: the help server's program started first.
  EXPECT_LT(std::stoll(Read(root_ / "qdysvc.record").substr(6)),
            std::stoll(Read(root_ / "qpssvc.record").substr(6)));
}

// The message-queuing agent's Primary rule and the instance options.
TEST_F(ServicesCase, StartAndStopInstances) {
  const ServicesRun cases[] = {
      {"XRY acts on the Primary task only",
       {"-sXRY"},
       0,
       {"Started Agent:Queue primary\n\n"},
       {"Agent:Queue B"},
       {"xryprimary"}},
      {"an instance starts by its name",
       {"-siXRYb"},
       0,
       {"Processing option 0 2\n", "Started Agent:Queue B"},
       {"Agent:Queue primary"},
       {"xryprimary", "xryb"}},
      {"an instance stops by its name",
       {"-piXRYb"},
       0,
       {"Processing option 0 7\n", "calling StopService", "Stopped Agent:Queue B"},
       {"Agent:Queue primary"},
       {"xryprimary"}},
      {"Primary names the descriptor without instance suffix",
       {"-piXRYPrimary", "-siKX9Primary"},
       0,
       {"Stopped Agent:Queue primary", "Started Agent:Example agent", "Agent START requested"},
       {"Agent:Queue B", "calling StopService"},
       {"kx9svc"}},
      {"an instance of no component",
       {"-siKX9west"},
       1,
       {"Searching for Agent(KX9) Instance(WEST)", "LaunchProbeInstance method exit: FALSE"},
       {"Started Agent:"},
       {"kx9svc"}},
      {"unconfiguration of no product",
       {"-uQZZ", "-uiQZZWEST"},
       0,
       {"Processing option 0 41\n", "Processing option 1 42\n",
        "CQvrConfigApp::UnconfigureProductInstance", "Product not found\n"},
       {},
       {"kx9svc"}},
  };
  for (const ServicesRun& c : cases) Check(c);
}

// The monitoring server of the install tree is one of the program's components like the
// agents: -sQHB starts its service with its result line, -R lists it, -pA stops it with the
// agents' services.
TEST_F(ServicesCase, TheMonitoringServerIsWiredLikeTheAgents) {
  Write(home_ / "MALVO" / "qhbmalvo.ini",
        "[Identity]\nZelProd=QHB\nZelTask=Primary\nZelDesc=Monitoring server\nQvrVers=V630\n"
        "[Services]\nAdd=S\n[S]\nName=halvexsvc\n");
  qsvc::Delete("halvexsvc");
  ASSERT_EQ(qsvc::Create("halvexsvc", "Monitoring server",
                         "'" + service_ + "' 'halvexsvc' '" +
                             (root_ / "halvexsvc.record").string() + "' run",
                         qsvc::kStartDemand),
            0u);
  services_.push_back("halvexsvc");
  const ServicesRun cases[] = {
      {"-sQHB starts the server's service",
       {"-sQHB"},
       0,
       {"Processing option 0 3\n", "Started Agent:Monitoring server\n\n"},
       {"Failed to Start Agent:"},
       {"halvexsvc"}},
      {"-R lists the server with the agents",
       {"-R", "-sKX9"},
       0,
       {"Getting Services Status\n"},
       {},
       {"halvexsvc", "kx9svc"}},
      {"-pA stops it with the agents' services",
       {"-pA"},
       0,
       {"Stopping all Services\n", "----Stopped:Monitoring server\n",
        "----Stopped:Example agent\n"},
       {},
       {}},
  };
  for (const ServicesRun& c : cases) {
    Check(c);
    if (std::string(c.what).rfind("-R", 0) == 0) {
      const std::string status = Read(program_.parent_path() / "servicesStatus.tmp");
      EXPECT_TRUE(Contains(status, "QHB,ISNOTINSTANCE|Primary;SERVICE_RUNNING\n")) << status;
      EXPECT_TRUE(Contains(status, "KX9,ISNOTINSTANCE|Primary;")) << status;
    }
  }
}

// A help server that cannot start: the portal server is started all the same and the
// option fails.
TEST_F(ServicesCase, APortalServerWhoseHelpServerFails) {
  Component("qdyrzd.ini", "QDY", "Primary", "Help server", "qdysvc", "fail");
  int code = -1;
  const std::string log = RunLogged({"-sQPS"}, &code);
  EXPECT_EQ(code, 1) << log;
  EXPECT_TRUE(Contains(log, "Eclipse Help Server could not be started.")) << log;
  EXPECT_TRUE(Contains(log, "Started Agent:Portal server\n\n")) << log;
  EXPECT_TRUE(Running("qpssvc"));
}

TEST_F(ProgramCase, JarOptionsOfThePortalClients) {
  Write(home_ / "CINDRAL" / "set1.inf", "lib/a.jar\n  b.zip trailing words\nnotes.txt\n");
  Write(home_ / "CINDRAL" / "single.jks", "");
  Write(home_ / "YLQ" / "classes" / "web.jar", "");
  Ran desktop = Run({"-rQEBlset1 usingle LQRZlaunch", "-riQEB~inst~lQRZ1 uold.jar ukeep"});
  std::string log = TheLog();
  for (const char* line :
       {"CQvrConfigApp::InitInstance inffile=", "Load JarFiles (lib/a.jar) Added. LN(1)\n",
        "Load JarFiles (b.zip) Added. LN(2)\n",
        "Calling ConfigureAgent LoadJarCount 2 UnloadJarCount 1\n",
        "Load JarFiles (QRZ1) added LN(3)\n", "ConfigureAgentInstance (QEB, INST, false, true )\n",
        "AgentCode(QEB) Reconfig is TRUE"})
    EXPECT_TRUE(Contains(log, line)) << line << "\n" << log;
  EXPECT_EQ(desktop.code, 0) << desktop.err;
  for (const fs::path& each : Logs()) fs::remove(each);
  Ran browser = Run({"-rQJNlweb"});
  EXPECT_TRUE(Contains(TheLog(), "Load JarFiles (web.jar) Added. LN(1)\n")) << TheLog();
  // The marker the browser client's load makes is gone when the program ends.
  EXPECT_FALSE(fs::exists(home_ / "YLQ" / "classes" / "tempinf"));
  EXPECT_EQ(browser.code, 0);
}

}  // namespace
