// The windows of the batch options that open a dialog: the dialog launchers' entries the
// program fills for the shell (121, 131, 137, 139, 146, 182, 183) and for the dialogs those
// open (102, 120, 135, 144, 156, 170, 172, 173), and what a seeding shows.
#pragma once

#include <memory>

#include "svcbase/config_app.h"
#include "svcseed/seed_ui.h"

namespace svcpanel {

// Fills the entries; each dialog is modal without a parent and answers OK or Cancel.
void FillBatchDialogLaunchers(svcbase::CQvrConfigApp& app);

// The seeding's boxes and dialogs in the window.
std::shared_ptr<svcseed::SeedUi> WindowSeedUi();

}  // namespace svcpanel
