// Application support added by a batch run: the requests of -e, -f, -fm and -fb, carried
// out after the other options, for the monitoring server of this computer or one on
// another computer.
#pragma once

#include <string>
#include <vector>

#include "svcbase/config_app.h"
#include "svcseed/seed_ui.h"

namespace svcshell {

struct SupportRequests {
  bool malvo = false;   // -e: this computer's monitoring server
  bool portal = false;  // -f, -fm, -fb
  int kind = 0;         // of the last of them: -fm 1 (server), -f 2 (portal server), -fb 3
  std::vector<std::string> products;  // empty: every product
};

// Seeds the monitoring server of the server directory (its primary descriptor) with the
// products' support, the seeding's wait by the size letter (WaitSize), under the wait cursor
// while the window system runs. Nothing without a server there.
void AddApplicationSupport(const svcbase::CQvrConfigApp& app,
                           const std::vector<std::string>& products, const std::string& waitLetter,
                           int kind, svcseed::SeedUi& ui);

// The requests after the batch options: -e for this computer's server; -f in silent mode for
// this computer's server when there is one, else for a server on another computer, otherwise
// as dialog 139 chooses (another computer's connection from dialog 137). False when the
// program is to end at once: 139 not confirmed, or no server, portal server or desktop
// client directory for another computer's server.
bool CarryOutSupportRequests(svcbase::CQvrConfigApp& app, const SupportRequests& requests,
                             const std::string& waitLetter, svcseed::SeedUi& ui);

// A seeding's window side in a batch run: its boxes go to the log and standard error; a
// question is answered No and a choice cancelled.
svcseed::SeedUi& BatchSeedUi();

}  // namespace svcshell
