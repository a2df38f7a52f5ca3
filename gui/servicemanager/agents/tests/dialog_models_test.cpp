// The models of dialogs 108, 180 and 112 without widgets: titles, masking, the range
// check's box, the width rule and the required checks in their order.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "qtest/case_directory.h"
#include "svcagents/config_prompt_model.h"
#include "svcagents/config_question_model.h"
#include "svcagents/yes_no_model.h"

namespace {

using svcagents::CConfigPromptModel;
using svcagents::CConfigQuestionModel;
using svcagents::QuestionOk;

TEST(ConfigPromptModelTest, TitleMaskingAndTheRangeCheck) {
  CConfigPromptModel plain(
      {"Agent X", "Enter the port", "REPLYANDVALIDATE", "RANGE", "1-65535", "1918"});
  EXPECT_EQ(svcagents::English(plain.Title()), "Configuring Agent X");
  EXPECT_EQ(plain.Title().number, 6166);
  EXPECT_FALSE(plain.Masked());
  EXPECT_EQ(plain.answer, "1918");
  struct Case {
    const char* typed;
    bool closes;
  } cases[] = {{"1", true}, {"65535", true}, {"0", false}, {"70000", false}, {"abc", false}};
  for (const Case& c : cases) {
    std::optional<svcagents::ProgramText> box = plain.Ok(c.typed);
    EXPECT_EQ(!box.has_value(), c.closes) << c.typed;
    if (box) {
      EXPECT_EQ(box->number, 6205);
      EXPECT_EQ(svcagents::English(*box), "Please enter a number between 1 and 65535");
      EXPECT_EQ(plain.answer, "65535") << "a refused answer leaves the last one taken";
    } else {
      EXPECT_EQ(plain.answer, c.typed);
    }
  }
  // Only "RANGE" validates; a plain reply takes anything.
  CConfigPromptModel reply({"A", "Enter the PASSWORD", "REPLY", "RANGE", "1-2", ""});
  EXPECT_TRUE(reply.Masked());
  EXPECT_FALSE(reply.Ok("abc").has_value());
  EXPECT_FALSE(CConfigPromptModel({"A", "Enter the password", "REPLY", "", "", ""}).Masked());
  reply.Cancel();
  EXPECT_EQ(reply.answer, "");
}

TEST(YesNoModelTest, WidensToTheTextButNeverNarrowsNorPassesAThousand) {
  struct Case {
    int current, text, width;
  } cases[] = {
      {300, 200, 300}, {300, 640, 640}, {300, 1000, 1000}, {300, 2400, 1000}, {1200, 1500, 1200}};
  for (const Case& c : cases)
    EXPECT_EQ(svcagents::CYesNoModel::WidenedWidth(c.current, c.text), c.width) << c.text;
}

TEST(ConfigQuestionModelTest, RequiredChecksByKind) {
  const std::filesystem::path root = qtest::TestCaseRoot();
  std::filesystem::remove_all(root);
  std::filesystem::create_directories(root);
  const std::string present = (root / "present.txt").string();
  std::ofstream(present) << "x";
  const std::string missing = (root / "missing.txt").string();
  const std::string underFile = present + "/inner.txt";
  struct Case {
    const char* question;
    bool folder;
    std::string typed;
    QuestionOk outcome;
  } cases[] = {
      {"Directory (Required)", true, "", QuestionOk::kRequired},
      {"Directory (Required File)", true, "", QuestionOk::kClose},
      {"Directory", true, "", QuestionOk::kClose},
      {"Directory (Required)", true, missing, QuestionOk::kClose},
      {"File (Required)", false, "", QuestionOk::kRequired},
      {"File (Required File)", false, "", QuestionOk::kRequired},
      {"File (Required File)", false, missing, QuestionOk::kMissingFile},
      {"File (Required File)", false, underFile, QuestionOk::kMissingFile},
      {"File (Required File)", false, present, QuestionOk::kClose},
      {"File (Required)", false, missing, QuestionOk::kClose},
      {"Text", false, "", QuestionOk::kClose},
  };
  for (const Case& c : cases) {
    CConfigQuestionModel model(c.question, "default", "", c.folder);
    EXPECT_EQ(model.Ok(c.typed), c.outcome) << c.question << " " << c.typed;
    EXPECT_EQ(model.answer, c.typed);
  }
}

TEST(ConfigQuestionModelTest, TitleDefaultAndBrowse) {
  CConfigQuestionModel titled("Q", "/opt/a", "Script Agent", false);
  EXPECT_EQ(titled.Title().number, 6364);
  EXPECT_EQ(svcagents::English(titled.Title()), "Script Agent Configuration");
  EXPECT_EQ(titled.answer, "/opt/a");
  titled.Browsed("");
  EXPECT_EQ(titled.answer, "/opt/a");
  titled.Browsed("/opt/b");
  EXPECT_EQ(titled.answer, "/opt/b");
  EXPECT_EQ(CConfigQuestionModel("Q", "", "", true).Title().number, 0);
  EXPECT_EQ(CConfigQuestionModel::RequiredText().number, 6199);
  EXPECT_EQ(CConfigQuestionModel::RequiredTitle().number, 6200);
  EXPECT_EQ(CConfigQuestionModel::MissingFileText().number, 6203);
  EXPECT_EQ(CConfigQuestionModel::MissingFileTitle().number, 6204);
}

}  // namespace
