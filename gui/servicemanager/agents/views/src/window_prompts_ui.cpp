/*
 * Answers the prompts of the agent code with windows: plain questions and notices go through the
 * shared message box, prompts and wide questions through dialogs run over a model. Without a GUI
 * application no dialog is built, AskPrompt and AskWide return false, and ProgramWait gives the
 * blocking wait. With one, ProgramWait gives WaitServingEvents, which keeps the windows painted
 * while a child process runs.
 */
#include "svcagentsview/window_prompts_ui.h"

#include <QApplication>
#include <QEventLoop>
#include <QSocketNotifier>
#include <QTimer>

#include "qfn/spawn.h"
#include "qgui/message_box.h"
#include "svcagents/config_prompt_model.h"
#include "svcagents/yes_no_model.h"
#include "svcagentsview/config_prompt_dialog.h"
#include "svcagentsview/shown_text.h"
#include "svcagentsview/yes_no_dialog.h"
#include "svcbase/config_app.h"

namespace svcagentsview {
namespace {

QWidget* Owner() { return qgui::HaveGuiApplication() ? QApplication::activeWindow() : nullptr; }

QMessageBox::StandardButton Box(const std::string& caption, const svcagents::ProgramText& text,
                                QMessageBox::Icon icon, QMessageBox::StandardButtons buttons,
                                QMessageBox::StandardButton batchAnswer) {
  return qgui::ShowMessage(Owner(), QString::fromStdString(caption), Shown(text), icon, buttons,
                           batchAnswer);
}

}  // namespace

// No is the batch answer, so a question that nobody sees is never taken as agreed.
bool WindowPromptsUi::AskYesNo(const std::string& caption, const svcagents::ProgramText& text) {
  return Box(caption, text, QMessageBox::Question, QMessageBox::Yes | QMessageBox::No,
             QMessageBox::No) == QMessageBox::Yes;
}

void WindowPromptsUi::Inform(const std::string& caption, const svcagents::ProgramText& text) {
  Box(caption, text, QMessageBox::Information, QMessageBox::Ok, QMessageBox::Ok);
}

void WindowPromptsUi::Error(const std::string& caption, const svcagents::ProgramText& text) {
  Box(caption, text, QMessageBox::Critical, QMessageBox::Ok, QMessageBox::Ok);
}

// The answer is written only after OK; on Cancel or without a GUI the caller's string keeps its
// value.
bool WindowPromptsUi::AskPrompt(const svcagents::PromptRequest& request, std::string* answer) {
  if (!qgui::HaveGuiApplication()) return false;
  svcagents::CConfigPromptModel model(request);
  CConfigPromptDlg dialog(model, Owner());
  bool ok = dialog.exec() == QDialog::Accepted;
  if (ok) *answer = model.answer;
  return ok;
}

bool WindowPromptsUi::AskWide(const std::string& caption, const svcagents::ProgramText& question) {
  if (!qgui::HaveGuiApplication()) return false;
  svcagents::CYesNoModel model(caption, Shown(question).toStdString());
  CYesNoDlg dialog(model, Owner());
  // The dialog ends with the number of the clicked button, not with Accepted. Closing the window
  // gives Rejected, which counts as no.
  return dialog.exec() == svcagents::kYesAnswer;
}

void WindowPromptsUi::ShowWarehouseDatabase(const std::string& componentDirectory) {
  svcbase::DialogRequest request;
  request.parent = Owner();
  request.name = componentDirectory;
  svcbase::TheConfigApp().dialogs.Run(svcbase::DialogLaunchers::kWarehouseDbDialog, request);
}

void* WindowPromptsUi::OwnerWindow() { return Owner(); }

svcagents::ChildWait WindowPromptsUi::ProgramWait() {
  // A nested event loop needs the application object, so without one the wait has to block.
  if (!qgui::HaveGuiApplication()) return svcagents::BlockingWait;
  return WaitServingEvents;
}

int32_t WaitServingEvents(pid_t pid, int pidfd) {
  int error = 0;
  QEventLoop loop;
  if (pidfd >= 0) {
    // A process descriptor turns readable when the process ends and stays so, so a child that
    // ended before this line is noticed too.
    QSocketNotifier ended(pidfd, QSocketNotifier::Read);
    QObject::connect(&ended, &QSocketNotifier::activated, &loop, &QEventLoop::quit);
    // Painting and timers go on, but clicks and keys are held back, so the user cannot start a
    // second action during the wait.
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    return qfn::WaitForExitCode(pid, &error);
  }
  // Without a process descriptor the child is looked at ten times a second.
  std::optional<int32_t> code;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
    code = qfn::PollExitCode(pid, &error);
    // An error ends the loop as well, otherwise a child that cannot be looked at would keep it
    // running for good; code is then empty and the result is -1.
    if (code || error != 0) loop.quit();
  });
  poll.start(100);
  loop.exec(QEventLoop::ExcludeUserInputEvents);
  return code.value_or(-1);
}

}  // namespace svcagentsview
