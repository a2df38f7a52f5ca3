// The older build's list of provider rooms: every room of the engine's list (builds/) and
// the ODBC provider, whose server task serves the database sources.
#include "qavengine/odbc.h"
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
  table.ODBCserver = QAVP_ODBCserverTask;
}

}  // namespace xdpudp
