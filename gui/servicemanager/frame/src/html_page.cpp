#include "svcframe/html_page.h"

#include <sys/stat.h>
#include <unistd.h>

#include "qfn/spawn.h"
#include "qgui/message_box.h"
#include "svcbase/child_reaper.h"
#include "svcbase/log.h"
#include "svcframe/catalogue_text.h"

namespace svcframe {

namespace {

bool IsExecutableFile(const std::string& path) {
  struct stat info {};
  return !path.empty() && path.front() == '/' && ::stat(path.c_str(), &info) == 0 &&
         S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

QString OpenHtmlPage(const std::string& address, const std::string& opener) {
  if (!IsExecutableFile(opener)) {
    svcbase::LogWrite("ShowHtmlPage: no opener program at \"" + opener + "\"\n");
    return CatalogueText("QMXCF8046E");
  }
  qfn::SpawnRequest request;
  request.program = opener;
  request.argv = {opener, address};
  request.ownSession = true;
  qfn::SpawnedProcess child = qfn::SpawnProcess(request);
  if (child.error != 0) {
    svcbase::LogWrite("ShowHtmlPage: " + opener + " cannot start: " + std::to_string(child.error) +
                      "\n");
    return CatalogueText("QMXCF8046E");
  }
  // The opener (often the browser itself) runs on; its end is only reaped.
  svcbase::ReapWhenEnded(child.pid);
  return {};
}

void ShowHtmlPage(const std::string& address, QWidget* owner) {
  QString failure = OpenHtmlPage(address, qfn::ReadSetting(kUrlOpener));
  if (failure.isEmpty()) return;
  qgui::ShowMessage(owner, QString(), failure, QMessageBox::Warning, QMessageBox::Ok,
                    QMessageBox::Ok);
}

}  // namespace svcframe
