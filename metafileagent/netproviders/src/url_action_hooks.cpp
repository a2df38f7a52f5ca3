// URL monitoring's slots in the action code's table: a situation's rule start and stop on
// Managed_URL.
#include "xdpudp/url_action_hooks.h"

#include "xdpudp/action_hooks.h"
#include "xdpudp/url_config_requests.h"
#include "xdpudp/url_management.h"
#include "xdpudp/url_manager.h"

namespace {

void* StartURL(DP_Anchor* anchor, const char* url, const char* alias, int interval,
               const char* owner, int /*flags*/, void* /*none*/) {
  URLrequestEntry* entry =
      QAVP_AllocateHTTPrequestBlock(anchor, url, alias, interval, owner, 0, nullptr);
  if (entry != nullptr) QAVP_WakeURLmanager();
  return entry;
}

}  // namespace

namespace xdpudp {

void AddURLmonitoringActionHooks() {
  QAVP_ActionHooks hooks = QAVP_ActionHooksTable();
  hooks.AllocateHTTPrequestBlock = StartURL;
  hooks.StopSitHTTPrequest = QAVP_StopSitHTTPrequest;
  hooks.ScheduleDPconfigurationRequest = QAVP_ScheduleDPconfigurationRequest;
  QAVP_RegisterActionHooks(&hooks);
}

}  // namespace xdpudp
