#include "private_anchor.h"

#include "xdpudp/shutdown.h"
#include "xdpudp/startup.h"

namespace qavengine {

PrivateAnchor::PrivateAnchor(int startupMode) : anchor_(QAVP_StartupInitialization(startupMode)) {}

PrivateAnchor::~PrivateAnchor() {
  if (anchor_ == nullptr) return;
  QAVP_ShutdownCleanUp(anchor_, 1);
  QAVP_ReleaseGlobalResources(anchor_, 1);
}

}  // namespace qavengine
