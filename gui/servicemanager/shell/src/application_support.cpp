// Application support added by a batch run.
#include "svcshell/application_support.h"

#include <cstdio>

#include "qguicore/strings.h"
#include "qguicore/wait_cursor.h"
#include "svcbase/dialog_launchers.h"
#include "svcbase/install_directories.h"
#include "svcbase/log.h"
#include "svcbase/method_trace.h"
#include "svccomponents/service_config_array.h"
#include "svcmalvo/malvo_object.h"
#include "svcseed/nonres_malvo_object.h"
#include "svcseed/seed_support.h"
#include "svcshell/batch_configure.h"
#include "svcshell/batch_servers.h"

namespace svcshell {

namespace {

constexpr int kSupportLocationCaption = 6239;

// Stands in for the seeding dialogs when there is no window: messages go to the log and to stderr,
// and whatever needs a choice is declined.
class Batch : public svcseed::SeedUi {
 public:
  void ShowMessage(const std::string& text, svcseed::SeedIcon) override {
    svcbase::LogWrite(text + "\n");
    std::fprintf(stderr, "%s\n", text.c_str());
  }
  bool AskYesNo(const std::string& text) override {
    // The question is shown together with the answer given, so the log explains why a step was not
    // done.
    ShowMessage(text + " (no window: answered No)", svcseed::SeedIcon::kInformation);
    return false;
  }
  bool SelectSupport(svcseed::SeedLists&, const svcseed::SeedDirectories&, unsigned,
                     const std::string&, int) override {
    return false;
  }
  void ShowSummary(const std::string& summaryPath, const std::string& completion) override {
    ShowMessage(completion + " (" + summaryPath + ")", svcseed::SeedIcon::kInformation);
  }
};

// A monitoring server of this computer: the install home's "MALVO", else the directory of
// the first server's service.
bool HasLocalServer(const svcbase::InstallDirectories& d) {
  return d.malvoPresent || !svcbase::GetDirectoryFromRegistry("MALVO1").empty();
}

// One known directory is enough to go on; only when all three are empty is there nothing to seed
// from.
bool NoDirectoryForAnotherComputer(const svcbase::InstallDirectories& d) {
  return d.malvo.empty() && d.cindrax.empty() && d.rzb.empty();
}

std::unique_ptr<svcseed::CNonResMalvoObject> ServerOnAnotherComputer(
    const svcbase::CQvrConfigApp& app, int kind) {
  const svcbase::InstallDirectories& d = app.directories;
  return std::make_unique<svcseed::CNonResMalvoObject>(
      static_cast<unsigned>(kind), d.malvo, d.cindrax, d.rzb, svcmalvo::UpgradeState{}, d.program);
}

}  // namespace

// Seeds the products into the server of this machine. It returns nothing: without a server
// directory, or when no server is found there, it ends quietly after the trace line.
void AddApplicationSupport(const svcbase::CQvrConfigApp& app,
                           const std::vector<std::string>& products, const std::string& waitLetter,
                           int kind, svcseed::SeedUi& ui) {
  std::string list;
  for (const std::string& product : products) list += " " + product;
  svcbase::MethodTrace trace("CQvrConfigApp::AddApplicationSupport",
                             list + " , wait " + waitLetter + ", kind " + std::to_string(kind));
  if (app.directories.malvo.empty()) return;
  svccomponents::CServiceConfigArray servers(ProgramConstructors());
  servers.BuildArray(app.directories.malvo, true, false);
  if (servers.size() == 0) return;
  // Only the first component built from the directory is looked at, and the cast makes sure it is
  // a monitoring server before it is seeded.
  auto* server = dynamic_cast<svcmalvo::CMalvoObject*>(&servers[0]);
  if (server == nullptr) return;
  svcmalvo::CMalvoObject::SeedArguments arguments;
  arguments.serverDirectory = app.directories.malvo;
  arguments.portalDirectory = app.directories.cindrax;
  arguments.clientDirectory = app.directories.rzb;
  arguments.products = products;
  arguments.longWait = WaitSize(waitLetter);
  arguments.mode = static_cast<unsigned>(kind);
  // Shows the wait cursor until the function returns, thus for the whole seeding.
  qguicore::WaitCursor busy;
  server->Seed(arguments, ui);
}

// Handles the monitoring server's request first, then the portal's. False means that the portal
// request was dropped, because the dialog was not confirmed or no directory is known for a server
// elsewhere; results of the seeding itself are not passed on.
bool CarryOutSupportRequests(svcbase::CQvrConfigApp& app, const SupportRequests& requests,
                             const std::string& waitLetter, svcseed::SeedUi& ui) {
  // The monitoring server's own request has the fixed kind 1; requests.kind counts only for the
  // portal in silent mode.
  if (requests.malvo) AddApplicationSupport(app, requests.products, waitLetter, 1, ui);
  if (!requests.portal) return true;
  const bool local = HasLocalServer(app.directories);
  // Silent mode opens no location dialog: a local server is preferred, and only without one is the
  // server on another computer seeded.
  if (app.silentMode) {
    if (local) {
      AddApplicationSupport(app, requests.products, waitLetter, requests.kind, ui);
      return true;
    }
    if (NoDirectoryForAnotherComputer(app.directories)) return false;
    ServerOnAnotherComputer(app, requests.kind)->Seed(requests.products, ui);
    return true;
  }
  svcbase::DialogRequest location;
  location.value =
      qguicore::LoadTextOr(kSupportLocationCaption, "Add application support to the HALVEX");
  // Mode 1 stands for this computer and is preset when a local server was found. The dialog writes
  // the user's choice back into the same field, and the kind into modeValue.
  location.mode = local ? 1 : 0;
  if (app.dialogs.Run(svcbase::DialogLaunchers::kSupportLocationDialog, location) !=
      svcbase::DialogAnswer::kOk)
    return false;
  const int kind = location.modeValue;
  if (location.mode == 1) {
    AddApplicationSupport(app, requests.products, waitLetter, kind, ui);
    return true;
  }
  if (NoDirectoryForAnotherComputer(app.directories)) return false;
  std::unique_ptr<svcseed::CNonResMalvoObject> remote = ServerOnAnotherComputer(app, kind);
  // The connection is asked for first and the seeding runs only when that succeeds; the request
  // counts as handled either way.
  if (svcseed::LauncherConnection(app.dialogs)(*remote)) remote->Seed(requests.products, ui);
  return true;
}

// One object, made at the first call, serves the whole process. It holds no state, and callers get
// a reference they do not own.
svcseed::SeedUi& BatchSeedUi() {
  static Batch batch;
  return batch;
}

}  // namespace svcshell
