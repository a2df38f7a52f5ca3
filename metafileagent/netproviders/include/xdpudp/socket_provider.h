// The socket provider: the common socket server that partner programs send records to
// over UDP and TCP, the partner sessions, their acknowledgements and commands, and the
// request step that turns a partner's records into rows of its table.
#pragma once

#include <netinet/in.h>

#include <cstdint>

#include "xdpudp/listen_server.h"

struct DP_Anchor;
struct ProcessEntry;
struct IOEntry;
struct SourceEntry;
struct ActionEntry;
struct ApplicationEntry;
struct QAVP_RuntimeServices;

// The server's loop on the port (network byte order).
void QAVP_CommonSocketServer(DP_Anchor* anchor, ProcessEntry* entry, uint16_t port);
// Adds the sockets of the chain's I/O entries with an open session to the read set (no
// duplicates, at most 512) and raises *maxFD.
void QAVP_SetSelectMask(uint32_t* maxFD, QAV_SocketSet* readSet, BSS1_Lock* chainLock,
                        IOEntry* first);

// The partner's I/O entry in the chain (with an application: within it), or null.
IOEntry* QAVP_LookUpPartnerByAddr(const sockaddr_in6* partner, BSS1_Lock* chainLock, IOEntry* first,
                                  ApplicationEntry* application);
// Sends the acknowledgement the source's table asks for after length bytes of data.
void QAVP_SendReceivedDataAck(IOEntry* io, int length);
// Sends a take-action command ("name parameter") to the source's partner; the action
// worker's call for actions left to a socket partner.
void QAVP_SendSocketCommand(SourceEntry* source, ActionEntry* action);
// Sets SocketCommandEnabled from a "//SOCKET-COMMAND-ENABLED=" record.
void QAVP_SetSocketCommandEnabled(const char* record, IOEntry* io);
// Translate in place: an EBCDIC partner's bytes to UTF-8 (through the code page, else the
// fixed table), UTF-8 to the partner's code page. capacity counts the bytes the buffer
// holds beside its terminator. The data's new length.
int QAVP_ConvertBufferToLocal(const char* codepage, const char* locale, char* buffer, int length,
                              int capacity);
int QAVP_ConvertBufferToNetwork(const char* codepage, const char* locale, char* buffer, int length,
                                int capacity);

// A "//SETSOURCENAME=" record at the start of data renames the source; the offset of the
// record after it, 0 when none follows.
int QAVP_SetSocketSourceName(DP_Anchor* anchor, char* data, int length, IOEntry* io);

namespace xdpudp {

// The routines the model reaches through its table of runtime calls (QAVP_SocketServer,
// QAVP_SendSelectInterrupt, QAVP_ProcessSockRequestByState):
// Thread routine of the socket server (SOCK and ASFS): listens on QAVP_DP_PORT, else
// 7500 + DP_PORT_OFFSET, until its entry's ThreadControl asks it to end.
void SocketServer(ProcessEntry* entry);
// Wakes the servers of the provider type: each waits on an eventfd of its own beside its
// sockets, which this writes; ports are computed and traced as the wake-up addresses.
void SendSelectInterrupt(DP_Anchor* anchor, int dpType, const char* text);
// What one received buffer does to the partner's source (socket sources; the scheduler's
// expiry and the server's disconnections come with no data).
void ProcessSockRequestByState(DP_Anchor* anchor, ProcessEntry* entry, IOEntry* io, int length,
                               char* request);

// The socket provider's routines in the model's table of runtime calls, and its slot of
// the runtime's action hooks.
void AddSocketProviderRoutines(QAVP_RuntimeServices& table);
// The port of the socket server: QAVP_DP_PORT, else 7500 + the offset text's number.
int SocketServerPort(const char* portOffset);
// The port of the metafile server (TCP, and UDP for its "server active" mark):
// QAVP_META_SERVER_PORT, else 7800 + DP_PORT_OFFSET.
int MetaServerPort();

}  // namespace xdpudp
