// The small dialogs of the agent configuration without widgets: 106's list from three
// paths of which the second is empty and its owner-only Save As, 109's name rules with the
// suite's instance-name rule, 127's list rebuilt on choosing and typing, 144's checks.
#include "svcagents/agent_dialog_models.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "agents_fixture.h"

namespace {

using svcagents::CAddPartitionModel;
using svcagents::CAddVariableModel;
using svcagents::CNewInstanceModel;
using svcagents::CServiceInfoModel;

class AgentDialogModelsTest : public svcagents_testing::AgentsCase {};

TEST_F(AgentDialogModelsTest, ServiceInformationListAndSaveAs) {
  std::ofstream(root_ / "first.txt") << "one\ntwo\n";
  std::ofstream(root_ / "third.txt") << "three\r\n";
  // Four paths that differ in kind: a file with LF, an empty path, a file with CR LF and a file
  // that does not exist. The empty path yields the "No information" text, while the missing file
  // adds no line of its own.
  CServiceInfoModel model({(root_ / "first.txt").string(), "", (root_ / "third.txt").string(),
                           (root_ / "missing.txt").string()},
                          "Settings", false, "No information available for this agent.");
  const std::string stars(32, '*');
  // The carriage return of "three\r\n" must be gone from the list, since the lines are compared
  // exactly.
  EXPECT_EQ(model.Lines(), (std::vector<std::string>{"one", "two", stars,
                                                     "No information available for this agent.",
                                                     stars, "three", stars}));
  const std::filesystem::path saved = root_ / "settings.txt";
  // The target already exists with other text and mode 0644, so the checks below show that saving
  // replaces the contents and also narrows the mode of an existing file, not just of a new one.
  std::ofstream(saved) << "old text that is longer than the new one, all of it\n";
  ::chmod(saved.c_str(), 0644);
  ASSERT_TRUE(model.SaveAs(saved.string()));
  EXPECT_EQ(FileText(saved), "one\ntwo\n" + stars + "\nNo information available for this agent.\n" +
                                 stars + "\nthree\n" + stars + "\n");
  struct stat status {};
  ASSERT_EQ(::stat(saved.c_str(), &status), 0);
  // The mask drops the file-type bits that st_mode also carries, leaving the permissions to
  // compare with 0600, read and write for the owner.
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  // SaveAs does not create missing directories; it reports the failure through its result.
  EXPECT_FALSE(model.SaveAs((root_ / "no_such_directory" / "x.txt").string()));
  EXPECT_EQ(svcagents::English(CServiceInfoModel::SaveFailed("/x")),
            "QMXCF8032E Unable to create output file:\n");
}

TEST_F(AgentDialogModelsTest, NewInstanceNameRules) {
  struct Case {
    // Blanks around the name are dropped before the rules apply: "  inst-2_b " is accepted, while
    // the inner blank of "a b" is refused. Three blanks leave an empty name, refused as an illegal
    // value.
    std::string typed;
    // The dialog's own limit works beside a fixed one of 64. With 20, a name of 21 characters is
    // too long; with 80, 64 characters pass and 65 do not.
    size_t maxLength;
    // Extra characters barred by the caller, looked for before the general rule. In "x/y:z" the
    // slash comes first and is illegal too, yet the message names the colon.
    std::string forbidden;
    CNewInstanceModel::Outcome outcome;
    const char* message;  // the refusal in English
  } cases[] = {
      {"inst1", 20, "", CNewInstanceModel::Outcome::kAccepted, ""},
      {"  inst-2_b ", 20, "", CNewInstanceModel::Outcome::kAccepted, ""},
      {"a b", 20, "", CNewInstanceModel::Outcome::kRefused,
       "Illegal character used in task name:  "},
      {"a.b", 20, "", CNewInstanceModel::Outcome::kRefused,
       "Illegal character used in task name: ."},
      {"a/b", 20, "", CNewInstanceModel::Outcome::kRefused,
       "Illegal character used in task name: /"},
      {"a\\b", 20, "", CNewInstanceModel::Outcome::kRefused,
       "Illegal character used in task name: \\"},
      {"x/y:z", 20, ":", CNewInstanceModel::Outcome::kRefused,
       "Illegal character used in task name: :"},
      {"primary", 20, "", CNewInstanceModel::Outcome::kRefused,
       "Illegal value for Task Name: primary"},
      {"Template", 20, "", CNewInstanceModel::Outcome::kRefused,
       "Illegal value for Task Name: Template"},
      {"   ", 20, "", CNewInstanceModel::Outcome::kRefused, "Illegal value for Task Name: "},
      {std::string(21, 'a'), 20, "", CNewInstanceModel::Outcome::kTooLong, ""},
      {std::string(64, 'a'), 80, "", CNewInstanceModel::Outcome::kAccepted, ""},
      {std::string(65, 'a'), 80, "", CNewInstanceModel::Outcome::kTooLong, ""},
  };
  for (const Case& c : cases) {
    CNewInstanceModel model("Create New Agent Instance", "Task Name:");
    model.maxLength = c.maxLength;
    model.forbidden = c.forbidden;
    EXPECT_EQ(model.Ok(c.typed, false), c.outcome) << c.typed;
    // The refusal text is compared just for kRefused, because the table gives no message for the
    // other outcomes.
    if (c.outcome == CNewInstanceModel::Outcome::kRefused)
      EXPECT_EQ(svcagents::English(model.Refusal()), c.message) << c.typed;
  }
  CNewInstanceModel silent("", "Task Name:");
  // With true as the second argument Ok accepts the 21-character name. maxLength is left at its
  // default here.
  EXPECT_EQ(silent.Ok(std::string(21, 'a'), true), CNewInstanceModel::Outcome::kAccepted);
}

TEST_F(AgentDialogModelsTest, AddVariableRebuildsItsList) {
  CAddVariableModel model({"A_VAR -- the first", "B_VAR -- the second", "C_VAR -- the third"});
  EXPECT_EQ(model.Items().size(), 3u);
  model.value = "old";
  // Choosing takes the text before " -- " as the name and clears the old value. The chosen item
  // leaves its place and returns at the end as the bare name "B_VAR".
  model.Choose(1);
  EXPECT_EQ(model.editText, "B_VAR");
  EXPECT_EQ(model.value, "");
  EXPECT_EQ(model.Items(),
            (std::vector<std::string>{"A_VAR -- the first", "C_VAR -- the third", "B_VAR"}));
  model.value = "1";
  // Rebuild clears the edit text but keeps the value typed.
  model.Rebuild();
  EXPECT_EQ(model.editText, "");
  EXPECT_EQ(model.value, "1");
  EXPECT_EQ(model.Items().size(), 3u);
  // Index 2 now gives "C_VAR", although "B_VAR" stood there after the first choice: Rebuild has
  // restored the original order.
  model.Choose(2);
  EXPECT_EQ(model.editText, "C_VAR");
}

TEST_F(AgentDialogModelsTest, AddPartitionChecks) {
  EXPECT_EQ(svcagents::English(CAddPartitionModel("", "").Caption()), "Add Partition");
  // The caption depends on the values given at construction: with hosts and a partition it is
  // message 6055 instead of "Add Partition".
  EXPECT_EQ(CAddPartitionModel("h1 h2", "zone").Caption().number, 6055);
  struct Case {
    std::string hosts, partition;
    CAddPartitionModel::Outcome outcome;
  } cases[] = {
      {" h1 h2 ", " zone ", CAddPartitionModel::Outcome::kAccepted},
      {"  ", "zone", CAddPartitionModel::Outcome::kNoHosts},
      {"h1", "", CAddPartitionModel::Outcome::kNoPartition},
      {std::string(256, 'h'), "zone", CAddPartitionModel::Outcome::kTooLong},
  };
  // Hosts are trimmed before the empty check, so two blanks count as no hosts.
  for (const Case& c : cases) {
    CAddPartitionModel model("", "");
    EXPECT_EQ(model.Ok(c.hosts, c.partition, false), c.outcome) << c.hosts;
  }
  CAddPartitionModel model("", "");
  // Trimming touches the ends and leaves the blank between "h1" and "h2", so a list of hosts
  // survives.
  ASSERT_EQ(model.Ok(" h1 h2 ", " zone ", false), CAddPartitionModel::Outcome::kAccepted);
  EXPECT_EQ(model.hosts, "h1 h2");
  EXPECT_EQ(model.partition, "zone");
  EXPECT_EQ(CAddPartitionModel::Message(CAddPartitionModel::Outcome::kNoHosts).number, 6024);
  EXPECT_EQ(CAddPartitionModel::Message(CAddPartitionModel::Outcome::kNoPartition).number, 6025);
}

}  // namespace
