// The data servers' names and the object UUIDs under which they register.
#include <cstring>

#include "qlbcore/location.h"
#include "qlbcore/qlbds.h"

namespace {

struct ServerRow {
  const char* name;
  const char* uuid;
};

constexpr ServerRow kServers[] = {
    {"SRVR01", "5e3d67a8d345.02.81.00.e7.48.00.00.00"},
    {"SRVR02", "5e3d67b13dd4.02.81.00.e7.48.00.00.00"},
    {"SRVR03", "5e3d67b99fe3.02.81.00.e7.48.00.00.00"},
    {"SRVR04", "5e3d67c1eb6d.02.81.00.e7.48.00.00.00"},
    {"SRVR05", "5e3d67c9ca09.02.81.00.e7.48.00.00.00"},
    {"SRVR06", "5e3d67d98373.02.81.00.e7.48.00.00.00"},
    {"SRVR07", "5e3d67e7c8fe.02.81.00.e7.48.00.00.00"},
    {"SRVR08", "5e3d67f2e1e1.02.81.00.e7.48.00.00.00"},
    {"SRVR09", "5e3d67fa0cfa.02.81.00.e7.48.00.00.00"},
    {"SRVR10", "5e3d68010a20.02.81.00.e7.48.00.00.00"},
    {"SRVR11", "5e3d680cc6c3.02.81.00.e7.48.00.00.00"},
    {"SRVR12", "5e3d68147bc0.02.81.00.e7.48.00.00.00"},
    {"SRVR13", "5e3d681f49f4.02.81.00.e7.48.00.00.00"},
    {"SRVR14", "5e3d68270ecf.02.81.00.e7.48.00.00.00"},
    {"SRVR15", "5e3d683121fd.02.81.00.e7.48.00.00.00"},
    {"SRVR16", "5e3d6839d3df.02.81.00.e7.48.00.00.00"},
    {"SRVR17", "5e3d6846df8a.02.81.00.e7.48.00.00.00"},
    {"SRVR18", "5e3d684d293e.02.81.00.e7.48.00.00.00"},
    {"SRVR19", "5e3d68542bef.02.81.00.e7.48.00.00.00"},
    {"SRVR20", "5e3d685c3474.02.81.00.e7.48.00.00.00"},
    {"SRVR21", "5e3d686614e7.02.81.00.e7.48.00.00.00"},
    {"SRVR22", "5e3d68708917.02.81.00.e7.48.00.00.00"},
    {"SRVR23", "5e3d687c8333.02.81.00.e7.48.00.00.00"},
    {"SRVR24", "5e3d689950ee.02.81.00.e7.48.00.00.00"},
    {"SRVR25", "5e3d689fc21a.02.81.00.e7.48.00.00.00"},
    {"SRVR26", "5e3d68a82685.02.81.00.e7.48.00.00.00"},
    {"SRVR27", "5e3d68af3825.02.81.00.e7.48.00.00.00"},
    {"SRVR28", "5e3d68b9d2af.02.81.00.e7.48.00.00.00"},
    {"SRVR29", "5e3d68c1846f.02.81.00.e7.48.00.00.00"},
    {"SRVR30", "5e3d68c890b6.02.81.00.e7.48.00.00.00"},
    {"SRVR31", "5e3d68d15dd3.02.81.00.e7.48.00.00.00"},
    {"SRVR32", "5e3d68db07f6.02.81.00.e7.48.00.00.00"},
    {"SRVR33", "6005b0a74991.02.81.00.83.48.00.00.00"},
    {"SRVR34", "6005b0b826ab.02.81.00.83.48.00.00.00"},
    {"SRVR35", "6005b0c36cf6.02.81.00.83.48.00.00.00"},
    {"SRVR36", "6005b0ca1113.02.81.00.83.48.00.00.00"},
    {"SRVR37", "6005b0d799e7.02.81.00.83.48.00.00.00"},
    {"SRVR38", "6005b0e28e58.02.81.00.83.48.00.00.00"},
    {"SRVR39", "6005b0ef7627.02.81.00.83.48.00.00.00"},
    {"SRVR40", "6005b0fd822e.02.81.00.83.48.00.00.00"},
    {"SRVRVF", "6005b10e9be5.02.81.00.83.48.00.00.00"},
};

}  // namespace

extern "C" {

int32_t JQDSIP_LookupServerUUID(const char* name, uint16_t length, uuid__t* object) {
  if (name == nullptr || object == nullptr) return 1;
  for (const ServerRow& row : kServers) {
    if (std::strncmp(row.name, name, length) != 0) continue;
    status__t status = 0;
    uuid__decode(row.uuid, object, &status);
    return status == 0 ? 0 : qlbnccns(status);
  }
  return 5;
}

int32_t JQDSIP_LookupServerID(char* name, const uuid__t* object) {
  if (name == nullptr || object == nullptr) return 1;
  char text[40] = {};
  uuid__encode(object, text);
  for (const ServerRow& row : kServers) {
    if (std::strcmp(row.uuid, text) == 0) {
      std::strcpy(name, row.name);
      return 0;
    }
  }
  return 5;
}

}  // extern "C"
