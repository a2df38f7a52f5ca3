// Dialogs 120, 102 and 128 without widgets: the override entry's name rules in both
// modes, the product environment's rows, offers, Add loop, Remove and Edit over a window
// double that answers from a script, and the refusal of names and values that would
// add lines to an ENV file.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "svcsrvdialogs/override_variable_model.h"
#include "svcsrvdialogs/product_env_model.h"
#include "svcsrvdialogs/variable_edit_model.h"

namespace {

using svcsrvdialogs::COverrideVariableModel;
using svcsrvdialogs::CProductEnvModel;
using svcsrvdialogs::CVariableEditModel;

// The length 3 in the last entry is needed: without it the string would end at the zero byte and
// hold just "A", which is a legal text.
const std::string kBreaks[] = {std::string("A\rB"), std::string("A\nB"), std::string("A\0B", 3)};

TEST(OverrideVariableModelTest, AddModeOffersTheMapAndRefusesIllegalNames) {
  const svcsrvdialogs::VariableMap variables = {{"JAVA_HOME", "/opt/java"}, {"QFN_RAS1", "ERROR"}};
  COverrideVariableModel model(true, variables);
  EXPECT_EQ(model.Caption(), "Add Environment Setting Override");
  EXPECT_EQ(model.Names(), (std::vector<std::string>{"JAVA_HOME", "QFN_RAS1"}));
  // Choosing a name from the map brings its value along, here ERROR for QFN_RAS1.
  model.Choose("QFN_RAS1");
  EXPECT_EQ(model.value, "ERROR");
  model.Choose("TYPED_ONLY");
  EXPECT_EQ(model.value, "ERROR") << "a name the map does not hold keeps the value typed";

  struct Case {
    std::string name;
    bool accepted;
  };
  // A full stop, an equals sign, a comma, a backslash and a blank name are each refused. Blanks
  // around a good name do no harm, and a name need not be in the map.
  const Case cases[] = {{"A.HOME", false}, {"JAVA.HOME", false},  {"A=B", false},
                        {"A,B", false},    {"A\\B", false},       {"   ", false},
                        {"A_HOME", true},  {" JAVA_HOME ", true}, {"NOT_IN_MAP", true}};
  for (const Case& c : cases) {
    // A new model for each case, so that the texts of one do not reach the next.
    COverrideVariableModel add(true, variables);
    add.name = c.name;
    // The outer blanks are there to show that an accepted OK trims the value and keeps the blank
    // inside it.
    add.value = " typed value ";
    EXPECT_EQ(add.Ok(), c.accepted) << c.name;
    if (c.accepted) EXPECT_EQ(add.value, "typed value");
  }
}

TEST(OverrideVariableModelTest, EditModeChecksOnlyLineBreaks) {
  const svcsrvdialogs::VariableMap variables = {{"JAVA_HOME", "/opt/java"}};
  COverrideVariableModel edit(false, variables);
  EXPECT_EQ(edit.Caption(), "Edit Environment Setting Override");
  // The map holds JAVA_HOME, yet edit mode offers no names.
  EXPECT_TRUE(edit.Names().empty());
  // Add mode refuses both the full stop and the equals sign; edit mode takes them.
  edit.name = "A.B=C";
  edit.value = "x";
  EXPECT_TRUE(edit.Ok());
  // Breaks are refused in both modes. Name and value are tried in separate models, each with a
  // good partner, so a refusal can come only from the field under test.
  for (bool addMode : {true, false}) {
    for (const std::string& text : kBreaks) {
      COverrideVariableModel name(addMode, variables);
      name.name = text;
      name.value = "x";
      EXPECT_FALSE(name.Ok()) << addMode;
      COverrideVariableModel value(addMode, variables);
      value.name = "GOOD";
      value.value = text;
      EXPECT_FALSE(value.Ok()) << addMode;
    }
  }
}

TEST(VariableEditModelTest, TakesAnyOneLineValue) {
  // Blanks at the ends, an equals sign and a full stop are all fine in a value; only the breaks
  // below are refused.
  CVariableEditModel model{"JAVA_HOME", " /opt/java = x. "};
  EXPECT_TRUE(model.Ok());
  for (const std::string& text : kBreaks) {
    model.value = text;
    EXPECT_FALSE(model.Ok());
  }
}

// Answers dialogs 127 and 128 from a script and records what they were handed.
class ScriptedUi : public svcsrvdialogs::ProductEnvUi {
 public:
  // One scripted closing of a dialog: ok tells OK from Cancel, and the texts are what the user
  // left in the fields.
  struct Answer {
    bool ok;
    std::string name, value;
  };
  bool RunAddVariable(const std::vector<std::string>& offers, std::string& name,
                      std::string& value) override {
    // Recorded on every call, so the number of entries tells how often the dialog was opened.
    offers_.push_back(offers);
    return Next(name, value);
  }
  bool RunVariableEdit(const std::string& name, std::string& value) override {
    // Taken before the answer overwrites value, so it shows what the dialog started from.
    edited_.push_back(name + "=" + value);
    // The name is read-only in this dialog, so a scripted name goes nowhere.
    std::string ignored;
    return Next(ignored, value);
  }
  void ShowMessage(const std::string& text) override { messages.push_back(text); }

  std::deque<Answer> answers;
  std::vector<std::string> messages;
  std::vector<std::vector<std::string>> offers_;
  std::vector<std::string> edited_;

 private:
  bool Next(std::string& name, std::string& value) {
    // An exhausted script counts as Cancel, which also ends the loop in Add when a test supplies
    // too few answers.
    if (answers.empty()) return false;
    Answer answer = answers.front();
    answers.pop_front();
    // An empty scripted name leaves the caller's name as it was.
    if (!answer.name.empty()) name = answer.name;
    // Copied even when ok is false, so a test can prove that the model ignores the texts of a
    // cancelled dialog.
    value = answer.value;
    return answer.ok;
  }
};

// The lists are declared before model_ because members are initialised in that order and the model
// resizes the value list in its constructor. The present name java_home differs in case from the
// known JAVA_HOME on purpose, and OTHER is not known at all.
class ProductEnvModelTest : public testing::Test {
 protected:
  std::vector<std::string> knownNames_ = {"JAVA_HOME", "KQJ_TRACE", "CLASSPATH"};
  std::vector<std::string> knownDescriptions_ = {"  \tThe Java runtime's directory", "Trace level",
                                                 ""};
  std::vector<std::string> names_ = {"java_home", "OTHER"};
  std::vector<std::string> values_ = {"/opt/java", "1"};
  CProductEnvModel model_{knownNames_, knownDescriptions_, names_, values_};
  ScriptedUi ui_;
};

TEST_F(ProductEnvModelTest, RowsAndOffers) {
  std::vector<svcsrvdialogs::ProductEnvRow> rows = model_.Rows();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].name, "java_home");
  EXPECT_EQ(rows[0].value, "/opt/java");
  EXPECT_EQ(rows[0].description, "The Java runtime's directory");
  // OTHER has no known description, so its row shows an empty one.
  EXPECT_EQ(rows[1].description, "");
  // JAVA_HOME is missing because java_home is already there. CLASSPATH has an empty description,
  // so its offer ends after the separator.
  EXPECT_EQ(model_.Offers(),
            (std::vector<std::string>{"KQJ_TRACE -- Trace level", "CLASSPATH -- "}));
}

TEST_F(ProductEnvModelTest, AddReopensOnAnExistingOrIllegalVariableAndAppends) {
  // The first answer meets java_home, the second has a line break in its value, and the third is
  // accepted, so Add opens the dialog three times and shows two messages.
  ui_.answers = {{true, "JAVA_HOME", "/x"},
                 {true, "KQJ_TRACE", std::string("ERROR\nEVIL=1")},
                 {true, "KQJ_TRACE", "ERROR"}};
  auto row = model_.Add(ui_);
  ASSERT_TRUE(row);
  EXPECT_EQ(row->name, "KQJ_TRACE");
  EXPECT_EQ(row->value, "ERROR");
  EXPECT_EQ(row->description, "Trace level");
  EXPECT_EQ(ui_.messages, (std::vector<std::string>{"Variable JAVA_HOME already created.",
                                                    "Illegal variable name."}));
  EXPECT_EQ(ui_.offers_.size(), 3u);
  // Only the accepted answer is appended, at the same index in both lists.
  EXPECT_EQ(names_, (std::vector<std::string>{"java_home", "OTHER", "KQJ_TRACE"}));
  EXPECT_EQ(values_, (std::vector<std::string>{"/opt/java", "1", "ERROR"}));

  // Cancel at the first opening returns no row and adds nothing.
  ui_.answers = {{false, "", ""}};
  EXPECT_FALSE(model_.Add(ui_));
  EXPECT_EQ(names_.size(), 3u);
}

TEST_F(ProductEnvModelTest, RemoveIgnoresCaseAndEditStoresTheValue) {
  EXPECT_FALSE(model_.Remove("MISSING"));
  // Removes java_home at index 0 from both lists, so OTHER keeps its value 1.
  EXPECT_TRUE(model_.Remove("JAVA_HOME"));
  EXPECT_EQ(names_, std::vector<std::string>{"OTHER"});
  EXPECT_EQ(values_, std::vector<std::string>{"1"});

  ui_.answers = {{true, "", "2"}};
  EXPECT_EQ(model_.Edit(ui_, "other"), std::optional<std::string>("2"));
  // Edit was asked for "other" but hands the dialog the stored spelling and the current value.
  EXPECT_EQ(ui_.edited_, std::vector<std::string>{"OTHER=1"});
  EXPECT_EQ(values_, std::vector<std::string>{"2"});
  // The script changes the text to 3 and then cancels; the stored 2 must survive.
  ui_.answers = {{false, "", "3"}};
  EXPECT_FALSE(model_.Edit(ui_, "OTHER"));
  EXPECT_EQ(values_, std::vector<std::string>{"2"});
  // OK with a line break is refused by the model itself. The one message expected below belongs to
  // this case, as Cancel shows none.
  ui_.answers = {{true, "", "3\r\nEVIL=1"}};
  EXPECT_FALSE(model_.Edit(ui_, "OTHER"));
  EXPECT_EQ(values_, std::vector<std::string>{"2"});
  EXPECT_EQ(ui_.messages, std::vector<std::string>{"Illegal variable name."});
}

}  // namespace
