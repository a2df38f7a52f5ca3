// Status codes of the request, table-manager and remote-manager paths.
#pragma once

#include <cstdint>

inline constexpr uint32_t VEXO_ST_TIMER_ERROR = 0x21060000;
inline constexpr uint32_t VEXO_ST_NO_TABLE_STORAGE = 0x21060002;
inline constexpr uint32_t VEXO_ST_STOPPED = 0x21060006;
inline constexpr uint32_t VEXO_ST_NO_CLOSE = 0x21060007;   // option without its ")"; bad column index
inline constexpr uint32_t VEXO_ST_TOO_LONG = 0x21060008;   // option or command cut
inline constexpr uint32_t VEXO_ST_METAFILE = 0x21060009;
inline constexpr uint32_t VEXO_ST_DEFERRED = 0x2106000A;
inline constexpr uint32_t VEXO_ST_HISTORY_SYNC = 0x2106000B;

inline constexpr uint32_t VEXO_ST_NO_MANAGER = 0x210101F5;  // no process manager; factory made nothing
inline constexpr uint32_t VEXO_ST_DUPLICATE_TABLE = 0x210101F6;
inline constexpr uint32_t VEXO_ST_NO_REQUEST = 0x210101F7;
inline constexpr uint32_t VEXO_ST_NO_TABLE = 0x210101F8;
inline constexpr uint32_t VEXO_ST_BAD_TYPE = 0x210101F9;
inline constexpr uint32_t VEXO_ST_NOT_CONNECTED = 0x210101FA;
inline constexpr uint32_t VEXO_ST_CONNECTION_LOST = 0x210101FC;
inline constexpr uint32_t VEXO_ST_RECONNECTED = 0x210101FD;
inline constexpr uint32_t VEXO_ST_SHUTDOWN = 0x210101FE;
inline constexpr uint32_t VEXO_ST_FIRST_CONNECT = 0x210101FF;
inline constexpr uint32_t VEXO_ST_SEND_QUIET1 = 0x21010200;
inline constexpr uint32_t VEXO_ST_BAD_PREFILTER = 0x21010201;
inline constexpr uint32_t VEXO_ST_SEND_QUIET2 = 0x210102BD;
inline constexpr uint32_t VEXO_ST_SEND_FAILED = 0x210102C1;
