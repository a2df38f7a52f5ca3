// The console command "qtr1": resolves address texts and shows the state of
// the transport layer.
#pragma once

#include "qfn/crf1.h"
#include "registry.h"

namespace qtr {

// Registers "qtr1" with its subcommands "resolve" and "status".
void RegisterConsoleCommand(SDB* sdb);

// Makes the command handler known to the module loader as the entry
// "manage_component" of the component "__qtr1__".
void IdentifyComponent();

// The handler of both subcommands.
int ManageComponent(const char* arguments, BSS1_Format* output, const CRF1_Record* record);

}  // namespace qtr
