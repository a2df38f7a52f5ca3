// Engine codes seen through the manager.
#include "gnxhost_manager/snmp_mgr_status.h"

namespace gnxhost {

int32_t snmpReturnCodeCheck(int32_t engineCode) {
  switch (engineCode) {
    case 0:
    case -1:
    case -4:
    case -8:
    case -9:
    case -10:
    case -12:
    case -13:
    case -18:
    case -21:
    case -41:
    case -63:
    case -64:
    case -65:
    case -66:
    case -68:
    case -69:
    case -77:
      return engineCode;
    case -5:  // out of buffer
    case -6:  // out of bindings
      return SNMP_MGR_NO_MEMORY;
    default:
      return SNMP_MGR_ENGINE_FAILED;
  }
}

}  // namespace gnxhost
