// The engine's list of provider rooms: the rooms above the runtime whose routines the
// runtime's table carries. A room not listed here is not in this build.
#include "xdpudp/file_provider_table.h"
#include "xdpudp/post_provider.h"
#include "xdpudp/runtime_services.h"
#include "xdpudp/runtime_table.h"
#include "xdpudp/snmp_provider_table.h"
#include "xdpudp/socket_provider.h"
#include "xdpudp/url_manager.h"

namespace xdpudp {

void AddProviderRoomRoutines(QAVP_RuntimeServices& table) {
  AddFileProviderRoutines(table);
  AddSocketProviderRoutines(table);
  AddPostProviderRoutines(table);
  AddSNMPProviderRoutines(table);
  AddURLmonitoringRoutines(table);
}

}  // namespace xdpudp
