// The SNMP manager's own log: three categories (error, trace, dump), an optional log file
// and an optional function that receives every message. One log per process; every thread
// writes through it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>

namespace gnxhost {

// Message types, which are also the category bits of the level.
enum : int { SNMP_LOG_ERROR = 1, SNMP_LOG_TRACE = 2, SNMP_LOG_DUMP = 4 };

// What a dump shows; its banner frames the dump.
enum : int {
  SNMP_DUMP_NONE = 0,
  SNMP_DUMP_REQUEST = 1,
  SNMP_DUMP_RESPONSE = 2,
  SNMP_DUMP_REPORT = 3,
  SNMP_DUMP_TRAP = 4,
  SNMP_DUMP_INFORM = 5,
};

// Held while no level was ever set; all three categories are on then.
inline constexpr int kSnmpLogLevelUnset = 42;

using snmpLogFunction = void (*)(int type, const char* text);

// Writes one message of a type (1 error, 2 trace, 4 dump) under the current level.
void plfmSnmpLogMessage(int type, const char* text);

// Writes a dump of a kind inside its banners; no other dump interleaves with it.
void plfmSnmpLogDump(int dumpKind, const char* text);

// True when dump messages are written (level unset or its dump bit on): senders build a
// dump only then.
bool plfmSnmpDumpEnabled();

// Sets the level once: 0 when taken or ignored (already set), -41 outside 0 .. 7.
int32_t plfmSetLogLevel(int level);
int32_t snmpSetLogLevel(int level);

// Sets the level even when it was already set (start-up reading its setting).
void plfmSnmpForceLogLevel(int level);
int plfmSnmpLogLevel();

// The log file that lines are appended to; null forgets it.
void plfmSnmpSetLogFile(const char* path);

// Registers the function that receives every message; -69 for a missing one.
int32_t snmpSetLogFunction(snmpLogFunction function);

// "Mon DD YYYY HH:MM:SS  " of the local time (22 characters and the terminator; the
// buffer holds at least 23). The second form is for a given time.
void plfmSnmpTimeStamp(char* buffer, size_t size);
void plfmSnmpTimeStampAt(std::time_t when, char* buffer, size_t size);

// Appends the hexadecimal dump of the bytes to the text in the buffer (16 bytes a line,
// then their characters). A buffer of 80 characters for every started group of 16 bytes
// holds it; a smaller one gets as much as fits, always terminated.
void dumpOctet(const uint8_t* bytes, size_t length, char* buffer, size_t size);

}  // namespace gnxhost
