/*
 * Carries the questions and reports of a seeding run to the GUI thread and hands the answers back.
 * Three of the four methods do their work in a lambda given to qgui::CallOnGuiThread; results come
 * back through locals captured by reference, so that call must not return before the lambda has
 * ended. ShowMessage writes its text to the log first and leaves the box to svcbase.
 */
#include "svcseedview/window_seed_ui.h"

#include <QApplication>
#include <QMessageBox>

#include "qgui/message_box.h"
#include "qgui/worker.h"
#include "svcagents/agent_dialog_models.h"
#include "svcagentsview/agent_small_dialogs.h"
#include "svcbase/config_app.h"
#include "svcbase/log.h"
#include "svcbase/message_box.h"
#include "svcsupportview/select_support_dialog.h"

namespace svcseedview {

void WindowSeedUi::ShowMessage(const std::string& text, svcseed::SeedIcon icon) {
  svcbase::LogWrite(text + "\n");
  svcbase::ShowMessageBox(svcbase::TheConfigApp().title, text,
                          icon == svcseed::SeedIcon::kWarning ? svcbase::BoxIcon::kWarning
                                                              : svcbase::BoxIcon::kInformation);
}

bool WindowSeedUi::AskYesNo(const std::string& text) {
  // Stays false for any result other than Yes.
  bool yes = false;
  qgui::CallOnGuiThread([&] {
    yes = qgui::ShowMessage(
              QApplication::activeWindow(), QString::fromStdString(svcbase::TheConfigApp().title),
              QString::fromStdString(text), QMessageBox::Question,
              QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
  });
  return yes;
}

bool WindowSeedUi::SelectSupport(svcseed::SeedLists& lists,
                                 const svcseed::SeedDirectories& directories, unsigned mode,
                                 const std::string& caption, int /*longWait*/) {
  bool chosen = false;
  qgui::CallOnGuiThread([&] {
    // Without a GUI application no dialog is built, and chosen stays false, the same answer as a
    // cancelled dialog.
    if (!qgui::HaveGuiApplication()) return;
    svcsupportview::CSelectSupportDlg dialog(false, lists, directories, static_cast<int>(mode),
                                             QString::fromStdString(caption), false);
    chosen = dialog.exec() == QDialog::Accepted;
  });
  return chosen;
}

void WindowSeedUi::ShowSummary(const std::string& summaryPath, const std::string& completion) {
  qgui::CallOnGuiThread([&] {
    if (!qgui::HaveGuiApplication()) return;
    // Declared before the dialog so that it outlives it; completion ends up as the dialog's
    // caption.
    svcagents::CServiceInfoModel model(
        {summaryPath}, completion, false,
        svcagents::English(svcagents::CServiceInfoModel::NoInformation()));
    svcagentsview::CServiceInfoDlg dialog(model);
    dialog.exec();
  });
}

}  // namespace svcseedview
