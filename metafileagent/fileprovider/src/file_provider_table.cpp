// The file provider's routines in the model's table of runtime calls.
#include "xdpudp/file_provider_table.h"

#include "xdpudp/file_identity.h"
#include "xdpudp/file_server.h"
#include "xdpudp/file_spec_control.h"
#include "xdpudp/runtime_services.h"
#include "xdpudp/script_readiness.h"
#include "xdpudp/script_server.h"

namespace xdpudp {

// Stores plain function addresses in the caller's table and leaves its other fields untouched, so
// the table must be filled before anything calls through these pointers.
void AddFileProviderRoutines(QAVP_RuntimeServices& table) {
  table.InitializeFileSpecControl = &InitializeFileSpecControl;
  table.ReleaseIOResources = &ReleaseIOEntryResources;
  // Runs for the source's whole monitoring life and ends its own task through QAVP_EndSourceTask
  // before returning.
  table.FileServer = &FileServer;
  table.CloseChangeNotification = &CloseFileChangeNotification;
  table.ScriptServer = &ScriptServer;
  table.CheckScriptsDirectory = &CheckScriptsDirectory;
}

}  // namespace xdpudp
