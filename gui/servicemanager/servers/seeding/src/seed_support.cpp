/*
 * Supplies the two callbacks through which other code starts seeding. The local one translates its
 * parameters into SeedArguments and calls Seed on the component it is given. The remote one first
 * creates an object for the other server, lets the connect hook fill in its settings, and only
 * then calls Seed.
 */
#include "svcseed/seed_support.h"

#include "svcbase/install_root.h"
#include "svcbase/log.h"
#include "svcmalvo/malvo_object.h"

namespace svcseed {

RemoteConnection LauncherConnection(const svcbase::DialogLaunchers& launchers) {
  // launchers is captured by reference and must outlive the returned function.
  return [&launchers](CNonResMalvoObject& object) {
    svcbase::DialogRequest request;
    // The dialog and dialog 145 it opens edit the other server's map in place; its help
    // texts lie below the install root.
    request.malvoSettings = &object.GetSettings();
    request.name = svcbase::GetMovantaHome();
    return launchers.Run(svcbase::DialogLaunchers::kNonResConnectionDialog, request) ==
           svcbase::DialogAnswer::kOk;
  };
}

svccomponents::ApplicationSupport MakeApplicationSupport(SupportHooks hooks) {
  // Both callbacks share one set of hooks, which lives as long as either of them or a copy does.
  auto shared = std::make_shared<SupportHooks>(std::move(hooks));
  svccomponents::ApplicationSupport support;
  support.seedLocal = [shared](svccomponents::CServiceConfigObject& component,
                               const svccomponents::SupportDirectories& directories,
                               const std::vector<std::string>& products, int longWait, int mode) {
    // The cast gives null for a component of another type, and such a call ends with a log entry
    // and no seeding.
    auto* server = dynamic_cast<svcmalvo::CMalvoObject*>(&component);
    if (server == nullptr || !shared->ui) {
      svcbase::LogWrite("seedLocal: not a monitoring server object, or no display\n");
      return;
    }
    svcmalvo::CMalvoObject::SeedArguments arguments;
    arguments.serverDirectory = directories.malvo;
    arguments.portalDirectory = directories.cindrax;
    arguments.clientDirectory = directories.rzb;
    arguments.products = products;
    arguments.longWait = longWait;
    arguments.mode = static_cast<unsigned>(mode);
    server->Seed(arguments, *shared->ui);
  };
  support.seedRemote = [shared](const svccomponents::SupportDirectories& directories, int mode) {
    if (!shared->ui || !shared->connect) {
      svcbase::LogWrite("seedRemote: no display or no connection dialog\n");
      return;
    }
    // The makeRemote hook is optional; without it the object is built directly from the mode and
    // the three directories.
    std::unique_ptr<CNonResMalvoObject> object =
        shared->makeRemote
            ? shared->makeRemote(directories, mode)
            : std::make_unique<CNonResMalvoObject>(static_cast<unsigned>(mode), directories.malvo,
                                                   directories.cindrax, directories.rzb);
    // Has to come before Seed, since the dialog edits the object's settings in place. On cancel
    // the object is discarded unseeded.
    if (!shared->connect(*object)) {
      svcbase::LogWrite("seedRemote: the connection dialog was cancelled\n");
      return;
    }
    object->Seed({}, *shared->ui);
  };
  return support;
}

}  // namespace svcseed
