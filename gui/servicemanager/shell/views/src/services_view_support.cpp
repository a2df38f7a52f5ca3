// The services view's Add and Remove application support: which definition files this
// machine holds, where the monitoring server is (dialog 139, or 153 beside a portal server
// older than release 180) and which data to use, then the work handed to the worker.
#include <algorithm>
#include <cctype>

#include "qfn/regular_file.h"
#include "qgui/strings.h"
#include "svccomponents/shared_utilities.h"
#include "svcframe/catalogue_text.h"
#include "svcshellview/services_view.h"
#include "svcsupportview/support_location_dialog.h"

namespace svcshellview {

namespace {

constexpr int kAddTitle = 6239;     // "Add application support to the HALVEX"
constexpr int kRemoveTitle = 6241;  // "Remove application support from the HALVEX"
constexpr int kLastOldPortalRelease = 179;
// The worker's operation codes: monitoring and automation definitions, portal definitions.
constexpr int kAddMonitoring = 1, kAddPortal = 2, kRemoveMonitoring = 10;
// Names of the portal server's files that hold no monitoring definitions.
constexpr const char* kPortalOnlyMarkers[] = {"_del", "_qps", "_pres", "_links"};

std::string Definitions(const std::string& directory) { return directory + "/sqllib"; }

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// An older portal server's "q*.sql" files with monitoring definitions among them.
bool HasMonitoringFiles(const std::string& directory) {
  std::vector<std::string> names;
  svccomponents::FindFiles(svccomponents::kFindFileNames, directory, &names, "q*.sql", true);
  return std::any_of(names.begin(), names.end(), [](const std::string& name) {
    const std::string lower = Lower(name);
    return std::none_of(
        std::begin(kPortalOnlyMarkers), std::end(kPortalOnlyMarkers),
        [&](const char* marker) { return lower.find(marker) != std::string::npos; });
  });
}

// The server's version file below the program's directory, readable: the server is here.
bool HasServerVersionFile(const std::string& programDirectory) {
  if (programDirectory.empty()) return false;
  return qfn::RegularStream(qfn::OpenRegularStream(programDirectory + "/ver/QHBWIMALVO.ver")) !=
         nullptr;
}

}  // namespace

bool CRZDView::HasSqlFiles(const std::string& directory) {
  // The directory is searched by its path: the process's current directory stays, since
  // the worker thread may be running meanwhile.
  std::vector<std::string> names;
  return svccomponents::FindFiles(svccomponents::kFindFileNames, directory, &names, "*.sql", true);
}

void CRZDView::OnAddAppSupport() {
  svcbase::InstallDirectories directories;
  if (setup_.document != nullptr) directories = setup_.document->directories;
  const bool server = !directories.malvo.empty();
  const bool portal = !directories.cindrax.empty();
  const bool client = !directories.rzb.empty();
  bool serverData = server && HasSqlFiles(Definitions(directories.malvo));
  if (!server && !portal && !client) {
    ShowWarning(svcframe::CatalogueText("QMXCF8039E"));
    return;
  }
  const bool portalData = portal && HasSqlFiles(Definitions(directories.cindrax));
  const bool clientData = client && HasSqlFiles(Definitions(directories.rzb));
  if (!serverData && !portalData && !clientData) {
    ShowWarning(svcframe::CatalogueText("QMXCF8040E"));
    return;
  }
  // The last portal server listed decides; release 0 (none given) counts as new.
  bool newStyle = true;
  for (size_t i = 0; i < components_.size(); ++i) {
    if (!svcshell::IsQPS(components_[i])) continue;
    const int release = svcshell::ReleaseNumberOf(components_[i]);
    newStyle = release == 0 || release > kLastOldPortalRelease;
  }
  const QString title = qgui::LoadString(kAddTitle);
  int operation = 0;
  bool here = false;
  if (newStyle) {
    const bool thisComputer = server && HasServerVersionFile(setup_.programDirectory);
    svcsupportview::CSupportLocationDlg dialog(thisComputer, title, DialogParent());
    if (dialog.exec() != QDialog::Accepted) return;
    here = dialog.OnThisComputer();
    operation = kAddMonitoring;
  } else {
    if (!serverData && portalData)
      serverData = HasMonitoringFiles(Definitions(directories.cindrax));
    svcsupportview::CSupportDataDlg dialog(server, !serverData, !portalData, title, DialogParent());
    if (dialog.exec() != QDialog::Accepted) return;
    here = dialog.OnThisComputer();
    operation = (dialog.MonitoringDefinitions() ? kAddMonitoring : 0) +
                (dialog.PortalDefinitions() ? kAddPortal : 0);
  }
  SetAddingSupport(true);
  if (here)
    RunAppSupportHere(operation);
  else
    RunAppSupportElsewhere(operation);
}

void CRZDView::OnRemoveAppSupport() {
  svcbase::InstallDirectories directories;
  if (setup_.document != nullptr) directories = setup_.document->directories;
  const bool server = !directories.malvo.empty();
  if (!server && directories.cindrax.empty()) {
    ShowWarning(svcframe::CatalogueText("QMXCF8041E"));
    return;
  }
  svcsupportview::CSupportLocationDlg dialog(server, qgui::LoadString(kRemoveTitle),
                                             DialogParent());
  if (dialog.exec() != QDialog::Accepted) return;
  SetAddingSupport(false);
  if (dialog.OnThisComputer())
    RunAppSupportHere(kRemoveMonitoring);
  else
    RunAppSupportElsewhere(kRemoveMonitoring);
}

}  // namespace svcshellview
