// IssuePrompts and IssuePrePrompts over descriptors the cases write: every prompt type,
// interactive and in batch mode, the copy into "temp.ini", [EditFiles] and
// [LaunchPrograms] with sh scripts, the stored defaults, and the refusals.
#include "svcagents/process_prompts.h"

#include "prompts_fixture.h"

namespace {

using svcagents::ProcessPrompts;
using svcagents_testing::PromptsCase;

constexpr char kDefaults[] = "SOFTWARE\\Quendal\\Install\\AgentDefaults\\NT";

class ProcessPromptsTest : public PromptsCase {
 protected:
  int Issue(const std::string& descriptor, bool batch, bool startAutomatically = false,
            const std::string& productCode = "NT") {
    ProcessPrompts prompts(ui_, batch);
    return prompts.IssuePrompts(component_, productCode, Descriptor(descriptor),
                                "Monitoring Agent for Tests   ", startAutomatically);
  }
};

TEST_F(ProcessPromptsTest, EachPromptTypeInteractively) {
  const std::string path = "qnt.ini";
  struct Case {
    const char* name;
    std::string section;
    std::vector<std::optional<std::string>> replies;
    std::vector<bool> yes;
    int result;
    std::string answers;
    std::vector<std::string> calls;
    std::string stored;  // the default of HOSTNAME afterwards
  } cases[] = {
      {"reply",
       "\"Host name\"=TYPE=REPLY\nHostName=@REPLY@\n",
       {std::string(" host1 ")},
       {},
       1,
       "HOSTNAME=host1\n",
       {"prompt|Monitoring Agent for Tests|Host name|"},
       " host1 "},
      {"lower-case marker",
       "\"Host name\"=TYPE=REPLY\nhostname=@reply@\n",
       {std::string("h2")},
       {},
       1,
       "HOSTNAME=h2\n",
       {"prompt|Monitoring Agent for Tests|Host name|"},
       "h2"},
      {"empty answer",
       "\"Host name\"=TYPE=REPLY\nHostName=@REPLY@\n",
       {std::string("   ")},
       {},
       1,
       "HOSTNAME=\"\"\n",
       {"prompt|Monitoring Agent for Tests|Host name|"},
       "   "},
      {"cancelled",
       "\"Host name\"=TYPE=REPLY\nHostName=@REPLY@\n\"Port\"=TYPE=REPLY\nPort=@REPLY@\n",
       {std::nullopt},
       {},
       0,
       "",
       {"prompt|Monitoring Agent for Tests|Host name|"},
       "<none>"},
      {"bad reply line",
       "\"Host name\"=TYPE=REPLY\nHostName=@ANSWER@\n",
       {std::string("h3")},
       {},
       0,
       "",
       {"prompt|Monitoring Agent for Tests|Host name|",
        "error|Monitoring Agent for Tests|0|QMXCF5103E @REPLY@ error in " + path},
       "h3"},
      {"yes and no",
       "\"Go on?\"=TYPE=YN\n\"Really?\"=TYPE=yn\n\"Never asked\"=TYPE=INFO\n",
       {},
       {true, false},
       0,
       "",
       {"yesno|Monitoring Agent for Tests|0|Go on?", "yesno|Monitoring Agent for Tests|0|Really?"},
       "<none>"},
      {"information, and a line without TYPE ignored",
       "\"Read this\"=TYPE=INFO\n\"Skipped\"=KIND=REPLY\nX=@REPLY@\n",
       {},
       {},
       1,
       "",
       {"info|Monitoring Agent for Tests|0|Read this"},
       "<none>"},
      {"unknown type",
       "\"What\"=TYPE=ASK\n\"Later\"=TYPE=INFO\n",
       {},
       {},
       0,
       "",
       {"error|Monitoring Agent for Tests|0|QMXCF5104E Prompt type incorrect in " + path},
       "<none>"},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(component_ + "/qvr.ini");
    svcbase::SettingsKey clean;
    ASSERT_TRUE(clean.Create(kDefaults));
    clean.Delete("HOSTNAME");
    ui_ = {};
    ui_.replies.assign(c.replies.begin(), c.replies.end());
    ui_.yes.assign(c.yes.begin(), c.yes.end());
    ProcessPrompts prompts(ui_, false);
    int result = prompts.IssuePrompts(component_, "NT", Descriptor("[Prompts]\n" + c.section),
                                      "Monitoring Agent for Tests   ", false);
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(Answers(), c.answers);
    // The error texts name the descriptor's path.
    for (std::string& call : c.calls) {
      size_t at = call.find(path);
      if (at != std::string::npos) call.replace(at, path.size(), component_ + "/" + path);
    }
    EXPECT_EQ(ui_.calls, c.calls);
    EXPECT_EQ(Stored(kDefaults, "HOSTNAME"), c.stored);
  }
}

TEST_F(ProcessPromptsTest, TheDialogGetsTheDefaultTheTypeAndTheValidation) {
  SetText(kDefaults, "PORT", "1918");
  ui_.replies = {std::string("1920")};
  ASSERT_EQ(Issue("[Prompts]\n\"Port\"=TYPE=ReplyAndValidate=RANGE=1-65535\nport=@REPLY@\n", false),
            1);
  ASSERT_EQ(ui_.prompts.size(), 1u);
  const svcagents::PromptRequest& request = ui_.prompts[0];
  EXPECT_EQ(request.caption, "Monitoring Agent for Tests");
  EXPECT_EQ(request.type, "REPLYANDVALIDATE");
  EXPECT_EQ(request.kind, "RANGE");
  EXPECT_EQ(request.parameter, "1-65535");
  EXPECT_EQ(request.answer, "1918");
  EXPECT_EQ(Answers(), "PORT=1920\n");
  EXPECT_EQ(Stored(kDefaults, "PORT"), "1920");
}

TEST_F(ProcessPromptsTest, BatchModeTakesDefaultsAndSkipsQuestions) {
  SetText(kDefaults, "HOSTNAME", "stored-host");
  const std::string descriptor =
      "[Prompts]\n\"Go on?\"=TYPE=YN\n\"Note\"=TYPE=INFO\n\"Host\"=TYPE=REPLY\nHostName=@REPLY@\n"
      "\"Port\"=TYPE=REPLYANDVALIDATE=RANGE=1-10\nPort=@REPLY@\n"
      "[EditFiles]\nnot/there.cfg\n[LaunchPrograms]\n\"Run?\"=TYPE=./never.sh\n";
  EXPECT_EQ(Issue(descriptor, true), 1);
  EXPECT_TRUE(ui_.calls.empty());
  // The default is the answer (a missing one an empty answer), not stored again.
  EXPECT_EQ(Answers(), "HOSTNAME=stored-host\nPORT=\"\"\n");
  EXPECT_EQ(Stored(kDefaults, "PORT"), "<none>");
  EXPECT_EQ(Copy(), "");
  // A wrong type ends batch processing too.
  EXPECT_EQ(Issue("[Prompts]\n\"What\"=TYPE=ASK\n", true), 0);
  EXPECT_TRUE(ui_.calls.empty());
  EXPECT_NE(LogText().find("QMXCF5104E Prompt type incorrect in "), std::string::npos);
}

TEST_F(ProcessPromptsTest, TheCopyRewritesStartAndDropsTheProcessedSections) {
  const std::string descriptor =
      "[Identity]\nStart=Manual\nstart=Manual\nSTART=x\n[prompts]\n\"N\"=TYPE=INFO\n"
      "[Other]\nKey=Value\n[EDITFILES]\n; nothing\nafter=comment\n";
  struct Case {
    bool automatic;
    const char* start;
  } cases[] = {{true, "Start=Auto\n"}, {false, "Start=Demand\n"}};
  for (const Case& c : cases) {
    EXPECT_EQ(Issue(descriptor, true, c.automatic), 1);
    EXPECT_EQ(Copy(), std::string("[Identity]\n") + c.start +
                          "start=Manual\nSTART=x\n[Other]\nKey=Value\n; nothing\nafter=comment\n");
  }
  EXPECT_EQ(ModeOf(component_ + "/temp.ini"), 0600u);
  EXPECT_EQ(ModeOf(component_ + "/qvr.ini"), 0600u);
}

TEST_F(ProcessPromptsTest, AnswersAreAppendedToTheAnswersFileWhateverItsCase) {
  WriteText(component_ + "/QVR.INI", "EARLIER=1\n");
  chmod((component_ + "/QVR.INI").c_str(), 0644);
  ui_.replies = {std::string("v")};
  ASSERT_EQ(Issue("[Prompts]\n\"K\"=TYPE=REPLY\nK=@REPLY@\n", false), 1);
  EXPECT_EQ(FileText(component_ + "/QVR.INI"), "EARLIER=1\nK=v\n");
  EXPECT_FALSE(std::filesystem::exists(component_ + "/qvr.ini"));
  EXPECT_EQ(ModeOf(component_ + "/QVR.INI"), 0600u);
}

TEST_F(ProcessPromptsTest, LineBreaksInAnswersOrDefaultsAreRefused) {
  struct Case {
    const char* name;
    std::string stored;
    std::string reply;
    bool batch;
  } cases[] = {
      {"typed LF", "", "a\nINJECTED=1", false},
      {"typed CR", "", "a\rINJECTED=1", false},
      {"typed NUL", "", std::string("a\0b", 3), false},
      {"stored LF in batch", "a\nINJECTED=1", "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(component_ + "/qvr.ini");
    svcbase::SettingsKey key;
    ASSERT_TRUE(key.Create(kDefaults));
    ASSERT_TRUE(key.Set("K", c.stored));
    ui_ = {};
    ui_.replies = {c.reply};
    EXPECT_EQ(Issue("[Prompts]\n\"K\"=TYPE=REPLY\nK=@REPLY@\n", c.batch), 0);
    EXPECT_EQ(Answers(), "");
    EXPECT_EQ(Stored(kDefaults, "K"), c.stored);
  }
  EXPECT_NE(LogText().find("holds a line break: refused"), std::string::npos);
}

TEST_F(ProcessPromptsTest, SecretAnswersAreNeverStoredAsDefaultsNorWrittenPlain) {
  // Without the cipher service's key file the answer cannot be enciphered: refused.
  setenv("KEYFILE_DIR", (root_ / "no-keys").c_str(), 1);
  struct Case {
    const char* line;
    const char* key;
  } cases[] = {{"\"Enter the PASSWORD\"=TYPE=REPLY", "Pw"},
               {"\"Enter the word\"=TYPE=REPLY", "DB_PASSWD"},
               {"\"The token\"=TYPE=REPLY", "ApiToken"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    ui_ = {};
    ui_.replies = {std::string("s3cret")};
    EXPECT_EQ(Issue(std::string("[Prompts]\n") + c.line + "\n" + c.key + "=@REPLY@\n", false), 0);
    svcbase::SettingsKey key;
    std::vector<std::string> names;
    if (key.Open(kDefaults)) key.ValueNames(&names);
    EXPECT_TRUE(names.empty());
  }
  EXPECT_EQ(Answers(), "");
  EXPECT_EQ(LogText().find("s3cret"), std::string::npos);
  EXPECT_NE(LogText().find("cannot be enciphered: refused"), std::string::npos);
  // An empty secret answer needs no cipher.
  ui_ = {};
  ui_.replies = {std::string("")};
  EXPECT_EQ(Issue("[Prompts]\n\"PASSWORD\"=TYPE=REPLY\nPw=@REPLY@\n", false), 1);
  EXPECT_EQ(Answers(), "PW=\"\"\n");
}

TEST_F(ProcessPromptsTest, EditFilesAsksEditsAndAsksAgain) {
  const std::string edited = component_ + "/qnt.cfg";
  WriteText(edited, "old\n");
  const std::string editor = (root_ / "editor.sh").string();
  Script(editor, "echo \"$#|$1\" > " + (root_ / "editor.args").string() + "\necho new >> \"$1\"\n");
  setenv("SVCPANEL_TEXT_EDITOR", editor.c_str(), 1);
  struct Case {
    const char* name;
    std::string section;
    std::vector<bool> yes;
    int result;
    size_t questions;
    bool edited;
  } cases[] = {
      {"yes, then go on", "qnt.cfg\n", {true, true}, 1, 2, true},
      {"yes, then skip", "qnt.cfg\n", {true, false}, 0, 2, true},
      {"not updated", "qnt.cfg\n", {false}, 1, 1, false},
      {"missing file", "gone.cfg\n", {}, 0, 0, false},
      {"outside the home", "../../outside.cfg\n", {}, 0, 0, false},
      {"absolute outside", "/etc/hostname\n", {}, 0, 0, false},
  };
  WriteText((root_ / "outside.cfg").string(), "x\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteText(edited, "old\n");
    std::filesystem::remove(root_ / "editor.args");
    ui_ = {};
    ui_.yes.assign(c.yes.begin(), c.yes.end());
    EXPECT_EQ(Issue("[EditFiles]\n" + c.section + ";end\nrest\n", false), c.result);
    size_t asked = 0;
    for (const std::string& call : ui_.calls) asked += call.rfind("yesno|", 0) == 0;
    EXPECT_EQ(asked, c.questions);
    EXPECT_EQ(FileText(edited), c.edited ? "old\nnew\n" : "old\n");
    if (c.edited) {
      EXPECT_EQ(FileText(root_ / "editor.args"), "1|" + edited + "\n");
      ASSERT_GE(ui_.calls.size(), 3u);
      EXPECT_EQ(ui_.calls[0],
                "yesno|Monitoring Agent for Tests|6195|Do you want to update the file qnt.cfg "
                "prior to configuration of Monitoring Agent for Tests.\n");
      EXPECT_EQ(ui_.calls[1].rfind("info|Monitoring Agent for Tests|6196|", 0), 0u);
      EXPECT_EQ(ui_.calls[2].rfind("yesno|Monitoring Agent for Tests|6197|The qnt.cfg edit", 0),
                0u);
      EXPECT_EQ(ui_.waits, 1);
    }
    if (c.result != 0) EXPECT_EQ(Copy(), ";end\nrest\n");
  }
  EXPECT_NE(LogText().find("is not inside"), std::string::npos);
  unsetenv("SVCPANEL_TEXT_EDITOR");
}

TEST_F(ProcessPromptsTest, LaunchProgramsRunWholeCommandsInTheComponentsDirectory) {
  const std::string record = (root_ / "launch.txt").string();
  Script(component_ + "/setup.sh",
         "echo \"$(pwd)|$#|$1|$2|$3\" >> " + record + "\necho to-the-log\nexit 3\n");
  ASSERT_TRUE(svcbase::TheServiceLog().Open((root_ / "svcpanel.log").string()));
  struct Case {
    const char* name;
    std::string section;
    std::vector<bool> yes;
    std::string recorded;
  } cases[] = {
      {"without a question",
       "\"\"=TYPE=setup.sh a.b 'c d' $HOME\n",
       {},
       component_ + "|3|a.b|c d|$HOME\n"},
      {"answered yes", "\"Run setup?\"=TYPE=setup.sh x\n", {true}, component_ + "|1|x||\n"},
      {"answered no", "\"Run setup?\"=TYPE=setup.sh x\n", {false}, ""},
      {"a line without TYPE", "\"Run setup?\"=KIND=setup.sh x\n", {}, ""},
      {"a missing program, then the next",
       "\"\"=TYPE=absent.sh\n\"\"=TYPE=setup.sh ;y\n",
       {},
       component_ + "|1|;y||\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(record);
    ui_ = {};
    ui_.yes.assign(c.yes.begin(), c.yes.end());
    EXPECT_EQ(Issue("[LaunchPrograms]\n" + c.section + "[Tail]\n", false), 1);
    EXPECT_EQ(FileText(record), c.recorded);
    EXPECT_EQ(Copy(), "[Tail]\n");
  }
  EXPECT_NE(LogText().find("to-the-log"), std::string::npos);
}

TEST_F(ProcessPromptsTest, OdbcLinesRunTheDataSourceManagerOrTheWarehouseDialog) {
  struct Case {
    const char* name;
    const char* productCode;
    std::vector<bool> yes;
    std::vector<bool> wide;
    int result;
    std::vector<std::string> calls;
  } cases[] = {
      {"go on",
       "NT",
       {true},
       {true},
       1,
       {"yesno|Monitoring Agent for Tests|0|Set up data sources?",
        "wide|Monitoring Agent for Tests|6368|Press Yes to complete the configuration "
        "process.\nPress No to abort the configuration."}},
      {"abort",
       "NT",
       {true},
       {false},
       0,
       {"yesno|Monitoring Agent for Tests|0|Set up data sources?",
        "wide|Monitoring Agent for Tests|6368|Press Yes to complete the configuration "
        "process.\nPress No to abort the configuration."}},
      {"not wanted",
       "NT",
       {false},
       {},
       1,
       {"yesno|Monitoring Agent for Tests|0|Set up data sources?"}},
      {"the warehouse proxy",
       "QYS",
       {true},
       {true},
       1,
       {"yesno|Monitoring Agent for Tests|0|Set up data sources?", "warehouse|",
        "wide|Monitoring Agent for Tests|6368|Press Yes to complete the configuration "
        "process.\nPress No to abort the configuration."}},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    ui_ = {};
    ui_.yes.assign(c.yes.begin(), c.yes.end());
    ui_.wide.assign(c.wide.begin(), c.wide.end());
    EXPECT_EQ(Issue("[LaunchPrograms]\n\"Set up data sources?\"=TYPE=ODBC\n", false, false,
                    c.productCode),
              c.result);
    for (std::string& call : c.calls)
      if (call == "warehouse|") call += component_;
    EXPECT_EQ(ui_.calls, c.calls);
  }
  EXPECT_NE(LogText().find("SQLManageDataSources answered false"), std::string::npos);
}

TEST_F(ProcessPromptsTest, PrePromptsRunInTheDescriptorsDirectoryWithTheAgentsDefaults) {
  SetText("SOFTWARE\\Quendal\\Install\\AgentDefaults", "INSTALLDIR", "/opt/x");
  const std::string descriptor =
      Descriptor("[Identity]\nA=1\n[PrePrompts]\n\"Where\"=TYPE=REPLY\nInstallDir=@REPLY@\n[B]\n");
  ui_.replies = {std::string("/opt/y")};
  ProcessPrompts prompts(ui_, false);
  EXPECT_EQ(prompts.IssuePrePrompts(descriptor, "Pre "), 1);
  EXPECT_EQ(ui_.prompts.at(0).answer, "/opt/x");
  EXPECT_EQ(ui_.prompts.at(0).caption, "Pre");
  EXPECT_EQ(Answers(), "INSTALLDIR=/opt/y\n");
  EXPECT_EQ(Copy(), "[Identity]\nA=1\n[B]\n");
  EXPECT_EQ(Stored("SOFTWARE\\Quendal\\Install\\AgentDefaults", "INSTALLDIR"), "/opt/y");

  // A file that cannot be opened ends the processing with 1; so does a missing descriptor.
  std::filesystem::remove(component_ + "/temp.ini");
  std::filesystem::create_directory(component_ + "/temp.ini");
  ui_ = {};
  EXPECT_EQ(prompts.IssuePrePrompts(descriptor, "Pre"), 1);
  EXPECT_TRUE(ui_.calls.empty());
  EXPECT_EQ(prompts.IssuePrePrompts(component_ + "/absent.ini", "Pre"), 1);
  // IssuePrompts stops the configuration instead.
  EXPECT_EQ(prompts.IssuePrompts(component_, "NT", component_ + "/absent.ini", "Pre", false), 0);
}

TEST_F(ProcessPromptsTest, PostLaunchRunsOnlyTheProgramBeforeTheFirstDot) {
  const std::string record = (root_ / "post.txt").string();
  Script(component_ + "/after", "echo \"$(pwd)|$#\" >> " + record + "\n");
  const std::string descriptor = Descriptor(
      "[Identity]\n[PostLaunch]\n\"\"=TYPE=after.sh --flag\n\"Start it?\"=TYPE=after\n"
      "\"x\"=KIND=after\n[Other]\n\"\"=TYPE=after\n");
  struct Case {
    bool batch;
    std::vector<bool> yes;
    std::string recorded;
  } cases[] = {
      {false, {true}, component_ + "|0\n" + component_ + "|0\n"},
      {false, {false}, component_ + "|0\n"},
      {true, {true}, ""},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(record);
    ui_ = {};
    ui_.yes.assign(c.yes.begin(), c.yes.end());
    svcagents::ProcessLauncher launcher(ui_, c.batch);
    launcher.PostLaunch(descriptor, "Agent ");
    EXPECT_EQ(FileText(record), c.recorded);
  }
}

}  // namespace
