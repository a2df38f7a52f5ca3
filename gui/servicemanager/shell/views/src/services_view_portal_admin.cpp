// The services view's administration of the portal server's embedded application server:
// its admin console switched on and off, its administrator's password, and the single
// sign-on keys exported and imported; each script runs while the window only repaints.
#include <string.h>

#include <QDialog>

#include "qfn/safety.h"
#include "qgui/strings.h"
#include "svcbase/install_root.h"
#include "svcbase/log.h"
#include "svcframe/password_dialog.h"
#include "svcportal/portal_admin.h"
#include "svcportalview/key_commands.h"
#include "svcshellview/services_view.h"

namespace svcshellview {

namespace {

constexpr char kPortalServer[] = "QPS";
constexpr char kEmbeddedServerVersion[] = "06.20.01.00";
constexpr int kEnterPassword = 6397;
constexpr int kPasswordTitle = 6398;  // "PORTAVA/e Administration Password"

// The admin scripts' runner over the install home, its waits serving paint events only.
class AdminRun {
 public:
  AdminRun()
      : home_(svcbase::GetMovantaHome()),
        runner_(home_, [this](std::chrono::milliseconds time) { wait_.Pass(time); }) {}
  const std::string& home() const { return home_; }
  svcportal::CSingleSignOn& runner() { return runner_; }

 private:
  svcportalview::PaintOnlyWait wait_;
  std::string home_;
  svcportal::CSingleSignOn runner_;
};

void RunConsole(bool enable) {
  const std::string name = enable ? "CRZDView::OnConsoluxEnable" : "CRZDView::OnConsoluxDisable";
  svcbase::LogWrite("Entering " + name + "\n");
  {
    AdminRun run;
    // The script's result is not examined.
    run.runner().ExecuteProcess(svcportal::ConsoleCommand(run.home(), enable));
  }
  svcbase::LogWrite("Leaving " + name + "\n");
}

}  // namespace

bool CRZDView::CanAdministerPortal() const {
  return IsComponentSelected(kPortalServer) &&
         IsComponentVersionAtLeast(kPortalServer, kEmbeddedServerVersion) &&
         IsComponentStarted(kPortalServer) && !busy_.load();
}

void CRZDView::OnConsoluxEnable() { RunConsole(true); }

void CRZDView::OnConsoluxDisable() { RunConsole(false); }

void CRZDView::OnPortavaExtPassword() {
  svcbase::LogWrite("Entering CRZDView::OnPortavaExtPassword\n");
  svcframe::CPasswordDlg dialog(qgui::LoadString(kEnterPassword), qgui::LoadString(kPasswordTitle),
                                DialogParent());
  if (dialog.exec() == QDialog::Accepted) {
    std::string password = dialog.GetPassword();
    {
      AdminRun run;
      svcportal::SetAdministratorPassword(run.runner(), run.home(), password);
    }
    qfn::WipeSecret(&password);
  }
  svcbase::LogWrite("Leaving CRZDView::OnPortavaExtPassword\n");
}

// The key commands log their entering and leaving lines themselves.
void CRZDView::OnExportKeys() { svcportalview::ExportKeysToFile(DialogParent()); }

void CRZDView::OnImportKeys() { svcportalview::ImportKeysFromFile(DialogParent()); }

}  // namespace svcshellview
