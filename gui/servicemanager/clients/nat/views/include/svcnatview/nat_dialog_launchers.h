// The address translation dialogs' entries: the handler table of dialog 171, which the agent
// connection dialogs open, and the launcher entry of dialog 172. Its request carries name
// the partition file and value the partition name, both as edited after OK.
#pragma once

#include "svcagentsview/nat_settings_dialog.h"
#include "svcbase/dialog_launchers.h"

namespace svcnatview {

// Dialog 171's handlers: the opening enables the partition controls by the dialog's
// switches, OK copies both texts back, "Modify" opens dialog 143 on the path as typed and
// "Edit File" the system text editor. The launchers (dialog 143 opens 144 through them) are
// used, not owned, and outlive the table.
svcagentsview::NatSettingsHandlers MakeNatSettingsHandlers(
    const svcbase::DialogLaunchers& launchers);

// Fills the entry of dialog 172; dialog 143 opens 144 through the same launchers.
void SetClientNatLauncher(svcbase::DialogLaunchers& launchers);

}  // namespace svcnatview
