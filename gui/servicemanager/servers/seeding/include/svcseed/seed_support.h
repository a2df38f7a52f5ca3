// The service worker's application-support table (svccomponents::ApplicationSupport): the
// local monitoring server's seeding and the seeding of a server on another machine, whose
// connection comes from dialog 137 through the launcher table.
#pragma once

#include <functional>
#include <memory>

#include "svcbase/dialog_launchers.h"
#include "svccomponents/service_thread.h"
#include "svcseed/nonres_malvo_object.h"
#include "svcseed/seed_ui.h"

namespace svcseed {

// Dialog 137 (svcbase::DialogLaunchers::kNonResConnectionDialog): its request carries the
// other server's settings map, which the dialog edits in place.
inline constexpr int kNonResConnectionDialog = svcbase::DialogLaunchers::kNonResConnectionDialog;

// How the object for a server on another machine gets its connection; true for OK.
using RemoteConnection = std::function<bool(CNonResMalvoObject& object)>;

// Dialog 137 of the launchers, its request's name the install root.
RemoteConnection LauncherConnection(const svcbase::DialogLaunchers& launchers);

struct SupportHooks {
  std::shared_ptr<SeedUi> ui;  // shows on the GUI thread; must outlive the worker
  RemoteConnection connect;
  // Given to each object made for another machine before its seeding (tests: the clock,
  // the program directory's check is made at construction).
  std::function<std::unique_ptr<CNonResMalvoObject>(const svccomponents::SupportDirectories&,
                                                    int mode)>
      makeRemote;
};

svccomponents::ApplicationSupport MakeApplicationSupport(SupportHooks hooks);

}  // namespace svcseed
