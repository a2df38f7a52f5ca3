// The metafile server of the older engine build: one engine serves metafiles by name
// over TCP (GETMETA), the others fetch through a client task whose request area the
// metafile reader finds in the anchor. QAVP_MetaServerTask (xdpudp/legacy_stubs.h) is
// the task body; it decides the role at start.
#pragma once

#include <netinet/in.h>

#include <string>
#include <vector>

struct DP_Anchor;
struct ProcessEntry;

// One connected client of the server.
struct MetaServerWorkEntry {
  int Socket = -1;
  sockaddr_in ClientAddress{};
  std::string ClientHost;  // resolved from the address once, at the connection
  std::string MetaFileName;
  int RecordCount = 0;
  std::vector<std::string> Records;  // lines as read, each with its line feed
};

// 1 when a metafile server already holds the server port on this host, 0 when not, -1
// for transport "R", which is not served.
int QAVP_IsMetaServerActive(char transport);
// Reads the work entry's metafile into its records: lines of QAVP_META_MAX_RECORD_SIZE
// (a longer line comes in pieces), empty lines left out. Only a metafile inside the
// metafile directory is read; any other name leaves the records empty.
void QAVP_ConstructMetaFileRecordBuffers(DP_Anchor* anchor, MetaServerWorkEntry* entry);
// Sends the answer for the work entry's records and empties them: the number of records
// sent, 0 when none were or the send failed.
int QAVP_SendMetFileReply(DP_Anchor* anchor, MetaServerWorkEntry* entry);

// The roles. The TCP/IP ones run until the entry's ThreadControl is 1; the RPC ones
// refuse. Each signals the entry's start-up and none releases the entry: 1 when the
// start succeeded (the task releases its entry at its end), 0 when ThreadControl was set
// to 1 before the signal (the creator releases it).
int QAVP_MetaServerSockServerRoutine(DP_Anchor* anchor, ProcessEntry* entry);
int QAVP_MetaServerSockClientRoutine(DP_Anchor* anchor, ProcessEntry* entry);
int QAVP_MetaServerRPCServerRoutine(DP_Anchor* anchor, ProcessEntry* entry);
int QAVP_MetaServerRPCClientRoutine(DP_Anchor* anchor, ProcessEntry* entry);
