/* Path texts: the text telling the requester how to reach a data server, as
 * groups "RPX:{...}", "JQ/DS:{...}" (or "VDM1A:{...}") and "RPC1M:{...}" of keyword=value
 * entries, or one bare body. */
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

extern "C" {

/* Status codes of the readers. */
enum QLBPA_Status : int32_t {
  QLBPA_OK = 0,
  QLBPA_NO_GROUP = 5,
  QLBPA_NODE_TOO_LONG = 7,
  QLBPA_BAD_FORM = 104,
  QLBPA_TOO_MANY_ENTRIES = 105,
  QLBPA_ABEND = 1002,
};

/* Widths of the values copied to the caller's fields (no terminator, no padding). */
constexpr uint16_t QLBPA_USERID_WIDTH = 16;
constexpr uint16_t QLBPA_PASSWORD_WIDTH = 16;
constexpr uint16_t QLBPA_RESOURCE_WIDTH = 16;
constexpr uint16_t QLBPA_SERVER_WIDTH = 8;
constexpr uint16_t QLBPA_TERMPATH_WIDTH = 8;
constexpr uint16_t QLBPA_PATHTIMEOUT_WIDTH = 8;
constexpr uint16_t QLBPA_OWNERID_WIDTH = 32;
/* The socket field: a SOCKET value fills up to all of it; a NODE result is a terminated
 * text within it. */
constexpr uint16_t QLBPA_SOCKET_WIDTH = 100;
constexpr uint16_t QLBPA_RPC_ID_WIDTH = 8;

/* Most entries per group. */
constexpr int32_t QLBPA_MAX_JQDS_ENTRIES = 7;
constexpr int32_t QLBPA_MAX_RPX_ENTRIES = 5;
constexpr int32_t QLBPA_MAX_RPC_ENTRIES = 4;

/* One keyword or value of an entry, pointing into the text. */
struct QLBPA_Descriptor {
  const char* text;
  uint16_t length;
  uint16_t length2; /* the copy the readers use */
};

/* Where a reader writes its message; cut to the capacity, no terminator. */
struct QLBPA_Message {
  char* text;
  uint16_t capacity;
  uint16_t length;
};

/* Reads the group of the given name (or a bare body): the entries' keywords and values,
 * in the order of the text, at most maxEntries of each. */
int32_t qlbpapar(const char* text, uint32_t length, int32_t maxEntries, const char* groupName,
                 uint32_t groupNameLength, int32_t* count, QLBPA_Descriptor* keywords,
                 QLBPA_Descriptor* values);

/* The data-server group; each field may be null. */
int32_t qlbpappc(const char* text, uint32_t length, char* userId, char* password, char* server,
                 char* resource, char* termPath, char* pathTimeout, QLBPA_Message* message);
/* The transport group: SOCKET, or NODE looked up in the location brokers. */
int32_t qlbpappn(const char* text, uint32_t length, char* socket, QLBPA_Message* message);
/* The SNA peer group. */
int32_t qlbpappr(const char* text, uint32_t length, char* localId, char* remoteId, char* mode,
                 QLBPA_Message* message);
/* The whole terminated text: socket, then user, server, terminal path and path timeout. */
int32_t qlbpappd(const char* text, char* socket, char* userId, char* server, char* termPath,
                 char* pathTimeout);

}  // extern "C"

namespace qlbcore {

/* The text with the value of every password entry (any accepted abbreviation of PASSWORD,
 * or a keyword the suite holds secret) replaced by the suite's fixed mask. */
std::string MaskPathText(std::string_view text);

}  // namespace qlbcore
