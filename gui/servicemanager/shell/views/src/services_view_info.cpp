// The services view's About Services (the selected components' build-level files) and
// Browse Settings (the first one's settings report), each in dialog 106.
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "svcagents/agent_dialog_models.h"
#include "svcagentsview/agent_small_dialogs.h"
#include "svcagentsview/shown_text.h"
#include "svcbase/call_point.h"
#include "svcbase/log.h"
#include "svcshellview/services_view.h"
#include "view_texts.h"

namespace svcshellview {

namespace {

constexpr int kBuildLevelTitle = 6242;  // "Build Level Information for %s"
constexpr int kSettingsTitle = 6324;    // "Settings for "

// A report file of its own in the run's private directory (0700), made 0600 by mkstemp so
// that no other user can plant or read it; removed with its owner.
class PrivateReportFile {
 public:
  PrivateReportFile() {
    const std::string& directory = svcbase::CallPointTempDirectory();
    if (directory.empty()) return;
    std::string pattern = directory + "/settings-XXXXXX";
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) {
      svcbase::LogWrite("CRZDView::OnBrowseSettings: no report file: " +
                        std::string(std::strerror(errno)) + "\n");
      return;
    }
    ::close(fd);
    path_ = pattern;
  }
  ~PrivateReportFile() {
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  PrivateReportFile(const PrivateReportFile&) = delete;
  PrivateReportFile& operator=(const PrivateReportFile&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace

void CRZDView::ShowServiceInformation(std::vector<std::string> paths, const std::string& title) {
  svcagents::CServiceInfoModel model(
      std::move(paths), title, false,
      svcagentsview::Shown(svcagents::CServiceInfoModel::NoInformation()).toStdString());
  std::optional<QFont> font;
  if (userFont_ != nullptr) font = *userFont_;
  svcagentsview::CServiceInfoDlg dialog(model, font, DialogParent());
  dialog.exec();
}

void CRZDView::OnAboutServices() {
  std::vector<std::string> paths;
  std::string name;
  for (int row = 0; row < ItemCount(); ++row) {
    CServiceConfigObject* component = RowComponent(row);
    if (component == nullptr || !IsRowSelected(row)) continue;
    paths.push_back(component->GetLevelFile());
    name = component->GetDescription();
  }
  if (paths.size() >= 2) name = ViewText(kMultiSelectTitle);
  ShowServiceInformation(std::move(paths), ViewTextWith(kBuildLevelTitle, name).toStdString());
}

void CRZDView::OnBrowseSettings() {
  CServiceConfigObject* component = RowComponent(FirstSelectedRow());
  if (component == nullptr) return;
  const std::string title = ViewText(kSettingsTitle) + component->GetDescription();
  PrivateReportFile report;
  if (!report.path().empty()) component->WriteComponentReport(report.path());
  ShowServiceInformation({report.path()}, title);
}

}  // namespace svcshellview
