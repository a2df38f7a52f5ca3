// Dialogs 120, 102 and 128 offscreen: 120 through its launcher in both modes, 102 through
// its launcher with dialogs 127 and 128 answered when they show; the rows, buttons and
// lists read back; a screenshot of each.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <functional>
#include <memory>
#include <vector>

#include "dialog_steps.h"
#include "qgui/text_width.h"
#include "qgui_testing/offscreen.h"
#include "svcsrvdialogsview/override_variable_dialog.h"
#include "svcsrvdialogsview/product_env_dialog.h"
#include "svcsrvdialogsview/server_dialog_launchers.h"
#include "svcsrvdialogsview/variable_edit_dialog.h"

namespace {

using qgui_testing::Click;
using qgui_testing::FindControl;
using qgui_testing::Type;

using svcsrvdialogsview_testing::Retype;

// Runs a launcher entry; once its dialog shows, drive gets it.
svcbase::DialogAnswer RunShown(const svcbase::DialogLaunchers& launchers, int number,
                               svcbase::DialogRequest& request,
                               std::function<void(QWidget*)> drive) {
  // Must be armed before Run, which blocks in the dialog's modal loop until the dialog closes;
  // drive is called from inside that loop.
  qgui_testing::ExpectModalOfType<QDialog>([drive](QDialog* dialog) { drive(dialog); });
  return launchers.Run(number, request);
}

// Answers the modal windows that show above base, one after the other and in order; the
// poll ends with base or after 10 s.
void AnswerInTurn(QWidget* base, std::vector<std::function<void(QWidget*)>> answers) {
  // The state is shared with the timer's lambda because AnswerInTurn returns before the first
  // tick. last is a QPointer, so it turns null when its window is destroyed, and a later window at
  // the same address is not taken for the old one.
  struct Turn {
    std::vector<std::function<void(QWidget*)>> answers;
    size_t next = 0;
    QPointer<QWidget> last;
    int ticks = 0;
  };
  auto turn = std::make_shared<Turn>();
  turn->answers = std::move(answers);
  // Being a child of base, the timer is destroyed with it, so the raw base pointer in the lambda
  // is not used after base is gone.
  auto* poll = new QTimer(base);
  QObject::connect(poll, &QTimer::timeout, [poll, base, turn] {
    // Stops when all answers are used up, or after 1000 ticks of 10 ms, which is the 10 s limit.
    // An answer that was never called is not reported here; the tests notice it through their own
    // checks.
    if (turn->next == turn->answers.size() || ++turn->ticks > 1000) {
      poll->stop();
      return;
    }
    QWidget* modal = QApplication::activeModalWidget();
    // Waits while there is no modal window, while base itself is on top, or while the window
    // answered last is still closing. Without the last test one window would use up two answers.
    if (modal == nullptr || modal == base || modal == turn->last) return;
    turn->last = modal;
    turn->answers[turn->next++](modal);
  });
  poll->start(10);
}

// Gives each test a fresh launcher table, filled after the offscreen base has been set up.
class EnvDialogsTest : public qgui_testing::OffscreenTest {
 protected:
  void SetUp() override {
    OffscreenTest::SetUp();
    svcsrvdialogsview::SetServerDialogLaunchers(launchers_);
  }
  svcbase::DialogLaunchers launchers_;
};

// Adds an override by way of the launcher: picks an existing variable, tries three illegal names,
// then enters a legal one. The checks after RunShown read the request, which is written back only
// on OK.
TEST_F(EnvDialogsTest, OverrideVariableAddMode) {
  svcbase::DialogRequest request;
  request.mode = 1;
  request.names = {"JAVA_HOME", "QFN_RAS1"};
  request.values = {"/opt/java", "ERROR"};
  QStringList messages;
  auto answer = RunShown(launchers_, 120, request, [&](QWidget* dialog) {
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Add Environment Setting Override"));
    auto* names = qobject_cast<QComboBox*>(FindControl(dialog, 1178));
    ASSERT_NE(names, nullptr);
    EXPECT_TRUE(names->isEnabled());
    ASSERT_EQ(names->count(), 2);
    names->setCurrentIndex(1);
    // setCurrentIndex does not emit activated, which Qt reserves for a choice by the user, so the
    // test emits it to make the dialog load the value stored for QFN_RAS1.
    emit names->activated(1);
    EXPECT_EQ(qobject_cast<QLineEdit*>(FindControl(dialog, 1176))->text(), QStringLiteral("ERROR"));
    EXPECT_TRUE(qgui_testing::ShowsWhole(qobject_cast<QLineEdit*>(FindControl(dialog, 1176)),
                                         QString::fromLatin1(qgui::kTypicalPath)));
    // A dot, an equals sign and a line break are each refused in a new name. The dialog has to
    // stay open after each refusal, or the next round would find no controls to work on.
    for (const char* typed : {"A.HOME", "A=B", "A\nB"}) {
      names->setEditText(QString::fromUtf8(typed));
      QString text;
      // Armed before the click, because the click does not return until the message box has been
      // closed.
      qgui_testing::AnswerMessageBoxLater(QMessageBox::Ok, &text);
      Click(FindControl(dialog, 1));
      messages << text;
    }
    names->lineEdit()->selectAll();
    QTest::keyClick(names->lineEdit(), Qt::Key_Delete);
    // The surrounding blanks are deliberate: " A_HOME " and "/opt/a " must come back as "A_HOME"
    // and "/opt/a", so add mode trims both name and value.
    Type(names->lineEdit(), " A_HOME ");
    Retype(dialog, 1176, "/opt/a ");
    EXPECT_FALSE(qgui_testing::Screenshot(dialog, "override_variable").empty());
    Click(FindControl(dialog, 1));
  });
  EXPECT_EQ(answer, svcbase::DialogAnswer::kOk);
  EXPECT_EQ(messages, QStringList(3, QStringLiteral("Illegal variable name.")));
  EXPECT_EQ(request.name, "A_HOME");
  EXPECT_EQ(request.value, "/opt/a");
}

TEST_F(EnvDialogsTest, OverrideVariableEditModeRefusesOnlyLineBreaks) {
  svcbase::DialogRequest request;
  request.mode = 0;
  // The dot would be refused in add mode, as "A.HOME" is in the test above; in edit mode the name
  // is fixed and passes.
  request.name = "QFN.RAS1";
  request.value = "ERROR";
  QString message;
  auto answer = RunShown(launchers_, 120, request, [&](QWidget* dialog) {
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Edit Environment Setting Override"));
    auto* names = qobject_cast<QComboBox*>(FindControl(dialog, 1178));
    EXPECT_FALSE(names->isEnabled());
    EXPECT_EQ(names->currentText(), QStringLiteral("QFN.RAS1"));
    // setText puts the carriage return straight into the field, which typing would not do. The
    // value is refused for it, while the blanks, colon and parentheses entered next are accepted.
    qobject_cast<QLineEdit*>(FindControl(dialog, 1176))->setText(QStringLiteral("ERROR\rEVIL=1"));
    qgui_testing::AnswerMessageBoxLater(QMessageBox::Ok, &message);
    Click(FindControl(dialog, 1));
    Retype(dialog, 1176, "ERROR (UNIT:kqj ALL)");
    Click(FindControl(dialog, 1));
  });
  EXPECT_EQ(answer, svcbase::DialogAnswer::kOk);
  EXPECT_EQ(message, QStringLiteral("Illegal variable name."));
  EXPECT_EQ(request.name, "QFN.RAS1");
  EXPECT_EQ(request.value, "ERROR (UNIT:kqj ALL)");
}

// Uses show instead of exec, so the test body keeps control and can click, look at the open dialog
// and read its result in sequence.
TEST_F(EnvDialogsTest, VariableEditTakesTheValueAndRefusesLineBreaks) {
  svcsrvdialogsview::CVariableEditDlg dialog;
  dialog.Set("JAVA_HOME", "/opt/java");
  dialog.show();
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Variable Edit"));
  auto* name = qobject_cast<QLineEdit*>(FindControl(&dialog, 1030));
  EXPECT_TRUE(name->isReadOnly());
  EXPECT_EQ(name->text(), QStringLiteral("JAVA_HOME"));
  EXPECT_TRUE(qgui_testing::ShowsWhole(qobject_cast<QLineEdit*>(FindControl(&dialog, 1033)),
                                       QString::fromLatin1(qgui::kTypicalPath)));
  qobject_cast<QLineEdit*>(FindControl(&dialog, 1033))->setText(QStringLiteral("/x\n/y"));
  QString message;
  qgui_testing::AnswerMessageBoxLater(QMessageBox::Ok, &message);
  Click(FindControl(&dialog, 1));
  EXPECT_EQ(message, QStringLiteral("Illegal variable name."));
  // Shows that the refused OK left the dialog open for another try.
  EXPECT_TRUE(dialog.isVisible());
  // The blanks at both ends must survive: this dialog returns the value exactly as entered, unlike
  // the override dialog in add mode.
  Retype(&dialog, 1033, " /opt/java 17 ");
  EXPECT_FALSE(qgui_testing::Screenshot(&dialog, "variable_edit").empty());
  Click(FindControl(&dialog, 1));
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(dialog.Value(), " /opt/java 17 ");
}

class ProductEnvDialogTest : public EnvDialogsTest {
 protected:
  void SetUp() override {
    EnvDialogsTest::SetUp();
    // Three variables are known but only two are set, so CLASSPATH is the one left to offer. The
    // set name kqj_trace differs from the known KQJ_TRACE in case only, which tests that
    // descriptions and duplicates are matched without regard to case. The first description starts
    // with two blanks that the table must not show.
    request_.lines = {"JAVA_HOME", "KQJ_TRACE", "CLASSPATH"};
    request_.texts = {"  The Java runtime's directory", "Trace level", "Class path"};
    request_.names = {"JAVA_HOME", "kqj_trace"};
    request_.values = {"/opt/java", "ERROR"};
  }

  static QStringList Row(QTreeWidget* list, int row) {
    QTreeWidgetItem* item = list->topLevelItem(row);
    // A missing row gives an empty list, so a comparison fails with a readable message instead of
    // reading through null.
    return item == nullptr ? QStringList()
                           : QStringList{item->text(0), item->text(1), item->text(2)};
  }

  static void ClickRow(QTreeWidget* list, int row) {
    QRect rect = list->visualItemRect(list->topLevelItem(row));
    // visualItemRect gives viewport coordinates, so the click has to go to the viewport and not to
    // the list widget.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
  }

  // The next dialog 127 is answered: the offers it lists are recorded, then the name is
  // picked from its list (or, when not offered, put into its edit field), the value typed
  // and OK pressed; an empty name cancels it.
  std::function<void(QWidget*)> AddVariable(QString name, QString value) {
    // name and value are captured by value because the function runs later, from the poll timer,
    // when AddVariable has already returned.
    return [this, name, value](QWidget* dialog) {
      ASSERT_EQ(dialog->objectName(), QStringLiteral("c127"));
      auto* list = qobject_cast<QComboBox*>(FindControl(dialog, 1002));
      ASSERT_NE(list, nullptr);
      QStringList offers;
      for (int i = 0; i < list->count(); ++i) offers << list->itemText(i);
      // Recorded before the cancel branch, so a cancelled dialog is counted in offers_ as well.
      offers_.push_back(offers);
      if (name.isEmpty()) {
        Click(FindControl(dialog, 2));
        return;
      }
      // Entries look like "CLASSPATH -- Class path". Including the separator in the prefix keeps a
      // name from matching a longer one that starts with it: "CLASS" would not find CLASSPATH.
      int index = -1;
      for (int i = 0; i < list->count(); ++i)
        if (list->itemText(i).startsWith(name + " -- ")) index = i;
      if (index >= 0) {
        list->setCurrentIndex(index);
        emit list->activated(index);
      } else {
        // Taken for KQJ_TRACE, which is already set and therefore not offered; only typing the
        // name can provoke the duplicate message.
        list->setEditText(name);
      }
      Type(FindControl(dialog, 1028), value);
      EXPECT_FALSE(qgui_testing::Screenshot(dialog, "add_variable_over_102").empty());
      Click(FindControl(dialog, 1));
    };
  }

  // The next message box is answered with OK and its text appended to messages.
  static std::function<void(QWidget*)> Box(QStringList& messages) {
    // Holds a reference to messages, so the caller's list must live until the poll has ended.
    return [&messages](QWidget* modal) {
      auto* box = qobject_cast<QMessageBox*>(modal);
      ASSERT_NE(box, nullptr);
      messages << box->text();
      box->button(QMessageBox::Ok)->click();
    };
  }

  svcbase::DialogRequest request_;
  std::vector<QStringList> offers_;
};

// Walks one dialog through add, remove and edit. Each stage depends on the rows the previous one
// left: two at first, three after the add, two again after the remove.
TEST_F(ProductEnvDialogTest, RowsAddRemoveAndEdit) {
  QStringList messages;
  auto answer = RunShown(launchers_, 102, request_, [&](QWidget* shown) {
    auto* dialog = dynamic_cast<svcsrvdialogsview::CProductEnvDlg*>(shown);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Configure Product Environment"));
    QTreeWidget* list = dialog->List();
    EXPECT_EQ(list->headerItem()->text(2), QStringLiteral("Description"));
    EXPECT_EQ(list->columnWidth(0), 90);
    EXPECT_EQ(list->columnWidth(1), 75);
    EXPECT_EQ(list->columnWidth(2), 550);
    ASSERT_EQ(list->topLevelItemCount(), 2);
    EXPECT_EQ(Row(list, 0),
              (QStringList{"JAVA_HOME", "/opt/java", "The Java runtime's directory"}));
    EXPECT_EQ(Row(list, 1), (QStringList{"kqj_trace", "ERROR", "Trace level"}));
    QWidget* edit = FindControl(dialog, 1014);
    QWidget* remove = FindControl(dialog, 1008);
    // Nothing is selected yet, so neither button that needs a row may be enabled.
    EXPECT_FALSE(edit->isEnabled());
    EXPECT_FALSE(remove->isEnabled());
    Click(edit);  // nothing selected: nothing happens
    EXPECT_EQ(QApplication::activeModalWidget(), dialog);

    // Add: the existing KQJ_TRACE is refused by name and the choice reopened.
    AnswerInTurn(dialog, {AddVariable("KQJ_TRACE", "ALL"), Box(messages),
                          AddVariable("CLASSPATH", "/opt/q/lib")});
    // The click returns only after the whole chain has run: first choice, duplicate message,
    // second choice. The new row can therefore be checked at once.
    Click(FindControl(dialog, 1005));
    ASSERT_EQ(list->topLevelItemCount(), 3);
    EXPECT_EQ(Row(list, 2), (QStringList{"CLASSPATH", "/opt/q/lib", "Class path"}));

    // Remove the second row.
    ClickRow(list, 1);
    // The click on the row must reach OnSelectionChanged, which enables both buttons.
    EXPECT_TRUE(remove->isEnabled());
    EXPECT_TRUE(edit->isEnabled());
    Click(remove);
    ASSERT_EQ(list->topLevelItemCount(), 2);
    EXPECT_FALSE(remove->isEnabled());
    // The Remove button has just been disabled, so focus is expected on OK.
    EXPECT_EQ(dialog->focusWidget(), FindControl(dialog, 1));

    // A double click edits through dialog 128.
    AnswerInTurn(
        dialog, {[](QWidget* variableEdit) {
          EXPECT_EQ(variableEdit->windowTitle(), QStringLiteral("Variable Edit"));
          EXPECT_FALSE(qgui_testing::Screenshot(variableEdit, "variable_edit_over_102").empty());
          Retype(variableEdit, 1033, "/opt/q/lib:/opt/q/more");
          Click(FindControl(variableEdit, 1));
        }});
    // Row 1 is now CLASSPATH, since kqj_trace was removed. The plain click selects it first,
    // because OnEdit works on the selection and not on the item that was double-clicked.
    QRect rect = list->visualItemRect(list->topLevelItem(1));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, rect.center());
    // The double click blocks until the edit dialog closes, so the new value is already in the
    // table.
    EXPECT_EQ(Row(list, 1)[1], QStringLiteral("/opt/q/lib:/opt/q/more"));
    EXPECT_FALSE(edit->isEnabled());
    EXPECT_FALSE(qgui_testing::Screenshot(dialog, "product_env").empty());
    Click(FindControl(dialog, 1));
  });
  EXPECT_EQ(answer, svcbase::DialogAnswer::kOk);
  EXPECT_EQ(messages, QStringList{"Variable KQJ_TRACE already created."});
  ASSERT_EQ(offers_.size(), 2u);
  // JAVA_HOME and KQJ_TRACE are set, which leaves one offer. The second list equals the first
  // because the refused name added nothing.
  EXPECT_EQ(offers_[0], QStringList{"CLASSPATH -- Class path"});
  EXPECT_EQ(offers_[1], QStringList{"CLASSPATH -- Class path"});
  // kqj_trace is gone and CLASSPATH stands at the end; names and values must stay parallel, index
  // by index.
  EXPECT_EQ(request_.names, (std::vector<std::string>{"JAVA_HOME", "CLASSPATH"}));
  EXPECT_EQ(request_.values, (std::vector<std::string>{"/opt/java", "/opt/q/lib:/opt/q/more"}));
}

TEST_F(ProductEnvDialogTest, CancelledAddLeavesTheLists) {
  auto answer = RunShown(launchers_, 102, request_, [&](QWidget* dialog) {
    // An empty name makes the answer press Cancel in the add dialog, so neither the table nor the
    // request may gain an entry.
    AnswerInTurn(dialog, {AddVariable("", "")});
    Click(FindControl(dialog, 1005));
    EXPECT_EQ(dynamic_cast<svcsrvdialogsview::CProductEnvDlg*>(dialog)->List()->topLevelItemCount(),
              2);
    Click(FindControl(dialog, 2));
  });
  EXPECT_EQ(answer, svcbase::DialogAnswer::kCancel);
  // Proves that the add dialog did open; without this the unchanged row count could also mean that
  // the button did nothing.
  EXPECT_EQ(offers_.size(), 1u);
  EXPECT_EQ(request_.names.size(), 2u);
}

}  // namespace
