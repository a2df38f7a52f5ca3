// The base block: the code database (protocol tables), ports, limits, the buffer pool and
// the version. One per process, built at first use.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "qfn/bss1.h"
#include "qtr/qtr.h"
#include "qwb/qwb.h"

namespace qwb {

struct NamedRow {
  const char* name;
  uint32_t length;
};

struct HeaderRow {
  const char* name;
  uint32_t length;
  uint32_t header_class;
};

struct SchemeRow {
  const char* name;
  uint32_t length;
  const char* symbol;
  uint32_t default_port;
  uint16_t protseq;  // 0: scheme disabled
};

struct ListenRow {
  const char* scheme;
  bool https;        // which well-known port
  const char* host;
  uint16_t protseq;  // 0: row unused
};

struct MediaType {
  const char* name;
  uint32_t code;
  uint32_t length;
};

struct MediaSubtype {
  const char* name;
  uint32_t type;
  uint32_t code;
  uint32_t length;
};

inline constexpr uint32_t kMethodCount = 7;
inline constexpr uint32_t kVersionCount = 3;
inline constexpr uint32_t kHeaderCount = QWB1_HDR_COUNT;
inline constexpr uint32_t kSchemeCount = 6;
inline constexpr uint32_t kListenCount = 4;
inline constexpr uint32_t kBuiltinTypes = 10;
inline constexpr uint32_t kBuiltinSubtypes = 250;
inline constexpr uint32_t kTextType = 1;

extern const NamedRow kMethods[kMethodCount];
extern const NamedRow kVersions[kVersionCount];
extern const HeaderRow kHeaders[kHeaderCount];
extern const SchemeRow kSchemeRows[kSchemeCount];
extern const ListenRow kListenRows[kListenCount];
extern const MediaType kMediaTypes[kBuiltinTypes];
extern const MediaSubtype kMediaSubtypes[kBuiltinSubtypes];

// The tables a process works with. Schemes and listen rows are copies whose protocol
// sequences set-up adjusts; the media tables grow under the media lock.
struct CodeDatabase {
  SchemeRow schemes[kSchemeCount];
  ListenRow listens[kListenCount];
  BSS1_Lock media_lock;
  std::vector<const MediaType*> types;
  std::vector<const MediaSubtype*> subtypes;
};

// The build's own texts, shown in Server and User-Agent headers and by the console.
inline constexpr uint32_t kBuildInfoCount = 18;
extern const char* const kBuildInfo[kBuildInfoCount];
inline constexpr uint32_t kBuildSeqnum = 14;
inline constexpr uint32_t kBuildDriver = 17;
inline constexpr uint32_t kBuildTargetDir = 4;

struct BaseBlock {
  CodeDatabase db;
  uint32_t major;
  uint32_t minor;
  char version[128];
  char level[128];
  uint32_t http_port;
  uint32_t https_port;
  uint32_t line_limit;
  bool ipv6;
  QTR1_queryimpl_t transport;
  QTR1_pool_t* pool;  // null when it could not be made
  uint32_t raw_media;
  uint32_t default_media;
  // Bounds on what a peer may send: whole head, header lines, entity; and what a client
  // accepts as a response entity.
  uint32_t head_limit;
  uint32_t header_limit;
  uint32_t entity_limit;
  uint32_t response_limit;
  // Bounds on what one peer may hold of the server (see the settings table in
  // base_block.cpp): unanswered requests and unsent output per connection, connections,
  // idle time, bytes of request entities held by the whole process, free pool buffers.
  uint32_t pipeline_limit;
  uint32_t output_limit;
  uint32_t connection_limit;
  uint32_t peer_connection_limit;  // of them, for one peer address
  uint32_t prefix_connection_limit;  // of them, for one network (IPv4 /24, IPv6 /64)
  uint32_t idle_timeout;
  uint32_t head_timeout;     // seconds from a head's first byte to its end
  uint32_t request_timeout;  // seconds the client gives one request and its response
  uint64_t entity_budget;
  uint64_t connection_entity_share;  // of it, for one peer address across its connections
  uint64_t network_entity_share;     // ... and for one peer network across its addresses
  uint32_t body_timeout;             // seconds from the end of a head to the end of its entity
  uint32_t body_grace;               // seconds before body_min_rate applies
  uint32_t body_min_rate;            // bytes a second an entity must keep after the grace
  uint32_t body_rate_window;         // seconds of the sliding window the rate is kept over
  uint32_t proxy_timeout;    // seconds the proxy waits for each piece of an upstream's answer
  uint32_t logon_failures;   // failed console logons one peer host may make ...
  uint32_t logon_window;     // ... within this many seconds
  uint32_t wait_limit;       // threads of one service waiting on the outside at once
};

// The process's base block (built at first call; never null).
BaseBlock* Base();

// Table look-ups, by length and ignoring case. -1 when not found.
int FindMethod(std::string_view name);
int FindVersion(std::string_view name);
int FindHeader(std::string_view name);

// The media registry (QWB0_Media with the lock taken by the caller).
QWB1_stc_t RegisterMedia(CodeDatabase* db, std::string_view type, std::string_view subtype,
                         const MediaType** type_row, const MediaSubtype** subtype_row);
// Takes the media lock and registers; the media code through code.
QWB1_stc_t LookupMedia(std::string_view type, std::string_view subtype, uint32_t* code);
// The subtype row of a media code, or null (under the media lock).
const MediaSubtype* MediaRow(uint32_t code);
// "type/subtype" of a media code, or an empty view for an unknown code.
bool MediaName(uint32_t code, std::string_view* type, std::string_view* subtype);
bool IsTextMedia(uint32_t code);

// Case-blind comparison of two texts of equal length.
bool SameText(std::string_view a, std::string_view b);
// Where the first of two characters is found in text from `from` on, or npos; where the first
// character that is neither is found. For the texts of every request: find_first_of and
// find_first_not_of look each character up in their set with a call of its own.
size_t FindEither(std::string_view text, char a, char b, size_t from = 0);
size_t FindNeither(std::string_view text, char a, char b, size_t from = 0);

}  // namespace qwb
