// The older build's runtime table carries the routines of every provider room of the
// engine, and its own ODBC server task in place of the runtime's placeholder: a metafile
// of any provider type the engine serves is served by the older build as well.
#include <gtest/gtest.h>

#include "xdpudp/legacy_stubs.h"
#include "xdpudp/runtime_services.h"
#include "xdpudp/runtime_table.h"

namespace {

TEST(OlderBuildRooms, EveryRoomOfTheEngineAndTheODBCserverTask) {
  xdpudp::RegisterRuntimeTable();
  const QAVP_RuntimeServices& table = QAVP_RuntimeServicesTable();
  const struct {
    const char* room;
    bool present;
  } rooms[] = {
      {"file", table.FileServer != nullptr},
      {"script", table.ScriptServer != nullptr},
      {"socket", table.SocketServer != nullptr && table.ProcessSockRequestByState != nullptr},
      {"API", table.SOCKpgmAPIServer != nullptr},
      {"post", table.PostServer != nullptr},
      {"URL monitoring", table.HTTPmanagerTask != nullptr && table.InitializeUMB != nullptr},
      {"SNMP", table.SNMPapplOnline != nullptr && table.SNMPapplOffline != nullptr},
  };
  for (const auto& room : rooms) EXPECT_TRUE(room.present) << "the " << room.room << " room";
  EXPECT_NE(table.ODBCserver, nullptr);
  EXPECT_NE(table.ODBCserver, &QAVP_ODBCserverStub) << "the ODBC server task, not the placeholder";
}

}  // namespace
