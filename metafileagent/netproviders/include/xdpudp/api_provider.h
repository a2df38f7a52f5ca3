// The API provider: the API server that programs built on the API client library send
// their requests to over UDP or TCP, the admission of its partners, the reply, and the
// request step that moves an API source through begin input, rows, action requests and
// end of input.
#pragma once

#include <netinet/in.h>

#include <cstdint>

struct DP_Anchor;
struct ProcessEntry;
struct IOEntry;
struct SourceEntry;
struct QAVP_RuntimeServices;

// Sends one reply ("status start#data", or "status start") to the partner: a datagram on
// a UDP socket, the bytes on a TCP connection. Never waits for room; the result is traced.
void QAVP_SendAPIreply(DP_Anchor* anchor, int socket, const sockaddr_in6* partner, int status,
                       const char* data, int length);
// Sets the source's accept-enable value and reply wait from an ACCREQ request.
void QAVP_SetAcceptRequestOptions(DP_Anchor* anchor, SourceEntry* source, char* request,
                                  int length);
// Renames the source from a SETSRC request; true when it was renamed.
bool QAVP_SaveAPIsourceName(DP_Anchor* anchor, SourceEntry* source, char* request, int length);
// The process-wide flag that an API server has opened its listen sockets.
void QAVP_SetAPIServerComplete(int value);
int QAVP_GetAPIServerComplete();

namespace xdpudp {

// Thread routine of the API server (APIS and ASFS): listens on QAVP_API_DPAPI_PORT, else
// 7600 + DP_PORT_OFFSET, until its entry's ThreadControl asks it to end.
void SOCKpgmAPIServer(ProcessEntry* entry);
// What one API request does to the partner's source (a TCP disconnection comes with a
// length of 0 or less).
void ProcessApiRequestByState(DP_Anchor* anchor, ProcessEntry* entry, IOEntry* io, int length,
                              char* request);
// The API server in the model's table of runtime calls.
void AddApiProviderRoutines(QAVP_RuntimeServices& table);
// The port of the API server: QAVP_API_DPAPI_PORT, else 7600 + the offset text's number.
int ApiServerPort(const char* portOffset);

}  // namespace xdpudp
