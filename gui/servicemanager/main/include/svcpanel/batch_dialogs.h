// The windows of the batch options that open a dialog: the dialog launchers' entries the
// program fills for the shell (121, 131, 137, 139, 182, 183), and what a seeding shows.
#pragma once

#include <memory>

#include "svcbase/config_app.h"
#include "svcseed/seed_ui.h"

namespace svcpanel {

// Fills the entries; each dialog is modal without a parent and answers OK or Cancel.
// Dialog 146 is not among them yet: its empty entry logs and answers Cancel.
void FillBatchDialogLaunchers(svcbase::CQvrConfigApp& app);

// The seeding's boxes and dialogs in the window.
std::shared_ptr<svcseed::SeedUi> WindowSeedUi();

}  // namespace svcpanel
