/* Finding data servers in the location brokers, registering them there, and binding,
 * pinging and freeing RPC handles to them. */
#pragma once

#include <cstdint>

#include "qrp/lb.h"
#include "qrp/qrp.h"

extern "C" {

/* Room of the texts an address lookup fills. */
constexpr uint32_t JQDSIP_SOCKET_TEXT_SIZE = 101; /* 100 characters and a terminator */
constexpr uint32_t JQDSIP_PORT_TEXT_SIZE = 12;
constexpr uint32_t JQDSIP_SERVER_NAME_SIZE = 40 + 64 + 1; /* name, terminator, annotation */

int32_t JQDSIP_LookupServerUUID(const char* name, uint16_t length, uuid__t* object);
int32_t JQDSIP_LookupServerID(char* name, const uuid__t* object);
/* Finds the socket of a server by node or role name (HUB, *HUB, **HUB, EIB ...). socketText
 * and portText receive terminated texts; serverName may hold a server name, or an empty
 * text to receive the server's name. */
int32_t JQDSIP_LookupServerAddress(const char* name, const char* protocol, char* socketText,
                                   char* portText, char* serverName);
int32_t JQDSIP_RegisterJQDSwithLB(int32_t replaceCheck, int32_t asEib, int32_t asHub, int32_t plain,
                                  const uuid__t* object, const char* annotation,
                                  const uint8_t* socketAddress, uint32_t socketLength,
                                  lb__entry_t* entries, int32_t* count);
int32_t JQDSIP_UnregisterJQDSwithLB(const lb__entry_t* entry);
int32_t JQDSIP_RecordException(const char* code, const char* callName, uint32_t rpcStatus);
/* A counted socket name: its length, then the socket address text. */
struct JQDSIP_SocketName {
  uint32_t length;
  char text[100];
};
int32_t JQDSIP_BindServer(const JQDSIP_SocketName* socketName, handle_t* handle);
int32_t JQDSIP_FreeServerHandle(handle_t handle);
int32_t JQDSIP_Ping(handle_t handle);
int32_t qlbnccla(const char* socketText);

}  // extern "C"

namespace qlbcore {

/* Whether a broker's entry may be used: its address family is one the RPC layer knows and
 * its length fits its field. */
bool UsableBrokerAddress(const lb__entry_t& entry);

}  // namespace qlbcore
