// The launcher entries of dialogs 170, 120 and 102. Silent mode is read from the
// application object when a dialog opens. What each request carries:
//   170: name the event server's location and value its port (settings 47 and 48 of the
//        caller's map), both as edited after OK;
//   120: mode 1 add or 0 edit, names and values the variables that may be overridden
//        (index for index), name and value the entry, as edited after OK;
//   102: lines the known names, texts their descriptions, names and values the current
//        variables, edited in place.
#pragma once

#include "svcbase/dialog_launchers.h"

namespace svcsrvdialogsview {

void SetServerDialogLaunchers(svcbase::DialogLaunchers& launchers);

}  // namespace svcsrvdialogsview
