// SNMPv1 requests to agents: building a GET, GETNEXT or SET message, one datagram
// exchange with the process-wide adaptive wait, checking the answer, and the two small
// clients built from them (one GETNEXT step of a table walk, one GET of one value).
//
// Every exchange works in a caller-owned buffer of QAVP_SNMP_UDP_BUFFER_SIZE bytes that
// holds the request and then the answer, over a caller-owned UDP socket. Addresses are
// IPv4 or IPv6 socket addresses of up to 28 bytes.
#pragma once

#include <sys/socket.h>

#include <cstdint>

#include "xdpudp/exports.h"

struct AlternateSNMPMonitorNodeEntry;

inline constexpr int QAVP_SNMP_UDP_BUFFER_SIZE = 1600;
// The instance text of a GETNEXT step: at most 383 characters and the terminator.
inline constexpr int QAVP_SNMP_INSTANCE_SIZE = 384;

// PDU tags of requests and of the one answer accepted.
inline constexpr uint8_t QAVP_SNMP_GET = 0xA0;
inline constexpr uint8_t QAVP_SNMP_GETNEXT = 0xA1;
inline constexpr uint8_t QAVP_SNMP_RESPONSE = 0xA2;
inline constexpr uint8_t QAVP_SNMP_SET = 0xA3;

// Clears the whole buffer and builds the message at its start: version 0, the community,
// the PDU of requestType with requestId, error status and index 0, and one VarBind of the
// identifier TLV (copied as given) and the value TLV (NULL when value is null). The
// message length, or 0 when it does not fit or the community is empty.
QAVENGINE_ENTRY int QAVP_SNMPconstructPDUbuffer(uint8_t* buffer, int bufferSize,
                                                uint8_t requestType, const uint8_t* oid,
                                                int oidLength, const uint8_t* value,
                                                int valueLength, int32_t requestId,
                                                const char* community);

// Sends the message (unless rewait is set: then only waits 5 seconds longer) and waits
// for an answer from the agent's address, one of the alternates, or anyone with
// anySender set. More than 0: the bytes of the accepted answer, now in the buffer; 0: no
// answer within the wait; negative: the send or receive failed. *socketError is 0 at
// entry, then the error of each send and receive.
int QAVP_SNMPsendAndReceivePDU(int socket, uint8_t* buffer, int length, int bufferSize,
                               const sockaddr* agent, int rewait, int anySender,
                               const AlternateSNMPMonitorNodeEntry* alternates, int* socketError);

// The readers of one answer field each, advancing *cursor past what they read; end is
// the end of the received bytes.
int QAVP_CheckSNMPversion(uint8_t** cursor, const uint8_t* end);
int QAVP_CheckSNMPrequestID(uint8_t** cursor, const uint8_t* end, int32_t expectedId,
                            int32_t* receivedId);
int QAVP_CheckSNMPresponseStatus(uint8_t** cursor, const uint8_t* end, int32_t* errorStatus,
                                 int32_t* errorIndex);

// Checks the answer of length bytes in buffer: a SEQUENCE of version 0, a community, a
// GetResponse carrying expectedId, error status 0, and a SEQUENCE of bindings. The
// position of the first VarBind, or null. *receivedId (when given) gets the id read, 0
// when it could not be read.
uint8_t* QAVP_SNMPverifyResponsePDU(uint8_t* buffer, int length, int32_t expectedId,
                                    int32_t* errorStatus, int32_t* errorIndex, int32_t* receivedId);

// One GETNEXT step of a column walk with a message already built in buffer: 1 with the
// next instance (".n.n...") in instance (QAVP_SNMP_INSTANCE_SIZE bytes) when the answer
// still names an instance of the column (dotted text), else 0. The buffer is cleared
// before returning.
QAVENGINE_ENTRY int QAVP_SNMPretrieveCurrentVarInstance(
    int socket, uint8_t* buffer, int length, int bufferSize, char* instance, int32_t requestId,
    const sockaddr* agent, const char* column, const AlternateSNMPMonitorNodeEntry* alternates,
    int* socketError);

// One GET of the identifier TLV from the agent. The community: the one given, else the
// community file's for the agent, else the default community. *requestId is advanced
// first. The value's ASN.1 tag with *valueLength bytes in *value (the caller's buffer,
// or new storage of length + 1 when *value is null; an OCTET STRING made printable), or
// 0 when nothing was retrieved. buffer holds QAVP_SNMP_UDP_BUFFER_SIZE bytes.
QAVENGINE_ENTRY int QAVP_RetrieveOneMIBvariable(int socket, uint8_t* buffer, const sockaddr* agent,
                                                const char* community, int32_t* requestId,
                                                int32_t* errorStatus, int oidLength,
                                                const uint8_t* oid, int32_t* valueLength,
                                                char** value, int anySender);
