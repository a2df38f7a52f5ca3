// Console commands: the command set, the console control area through which the console
// port and "DP_CONTROL" requests hand a command to the console command server, the
// scheduling of a "DP_CONTROL" request and its result, and the SHOW reply.
#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <string>

#include "qfn/bss1.h"
#include "qth/pthread.h"
#include "xdpudp/atomic_field.h"

struct DP_Anchor;
struct ActionEntry;
struct ApplicationEntry;

// Command indexes of QAVP_ValidateConsoleCommand.
enum {
  QAVP_CON_GETPORT = 0,
  QAVP_CON_CHECK = 1,
  QAVP_CON_DELETE = 2,
  QAVP_CON_IMPORT = 3,
  QAVP_CON_REFRESH = 4,
  QAVP_CON_SHOW = 5,
  QAVP_CON_LIST = 6,
  QAVP_CON_SHUTDOWN = 7,
  QAVP_CON_PING = 8,
  QAVP_CON_ACCEPT = 9,
  QAVP_CON_TRAPCNFG = 10,
  QAVP_CON_SET = 11,
  QAVP_CON_LOADCOMM = 12,
  QAVP_CON_LOADNAME = 13,
  QAVP_CON_LOADLIST = 14,
  QAVP_CON_VALIDATE = 15,
  QAVP_CON_UNPACK = 16,
  QAVP_CON_GENERATE = 17,
  QAVP_CON_GETDPTYPE = 18,
  QAVP_CON_NOT_A_COMMAND = 19,
};

// CommandStatus while a command is pending or running.
inline constexpr int32_t kConsoleCommandPending = 99;
inline constexpr int32_t kConsoleBufferLength = 1600;

// One per provider (the anchor's pCCA): where a command waits for the console command
// server. A new command is announced by signalling CCAcondition under CCAmutex; the
// console I/O thread also signals it when it is ready and when it ends.
struct ConsoleControlArea {
  qth::pthread_mutex_t CCAmutex;
  qth::pthread_cond_t CCAcondition;
  // The command to run. The server takes it out of the area (and frees it) under
  // CCAmutex; a buffer still there when the next command comes was never taken.
  char* ConsoleBuffer;
  int32_t ConsoleBufferLength;
  xdpudp::AtomicField<int32_t> ConsoleSocket4;  // 0 when closed
  xdpudp::AtomicField<int32_t> ConsoleSocket6;
  xdpudp::AtomicField<int32_t> CurrConCommand;
  xdpudp::AtomicField<int32_t> CommandStatus;
  int32_t OrigType;  // the provider type, or 0 for an API client's ping
  xdpudp::AtomicField<uint32_t> ConsoleThreadID;
  sockaddr_in6 ClientAddress;  // 28 bytes: the sender of the pending command
  BSS1_Lock EntryLock;
  uint16_t ConsolePort;  // network order
  int32_t Holds;         // requests using the area; under the anchor's GlobalConsoleLock
  // How far the console port's clock runs ahead of the steady clock: 0, but in tests,
  // which move it on instead of waiting for the port's periods.
  xdpudp::AtomicField<int64_t> ClockAheadMs;
};

// The command index of text (upper-cased in place first), 19 when it is no command.
int QAVP_ValidateConsoleCommand(char* text);
// Runs the entry's ActionParm as a console command; sets ActionStatus and ActionResult.
void QAVP_ScheduleRunConsoleCommand(DP_Anchor* anchor, ActionEntry* entry);
// Message number of set 5 with the insert into buffer (size bytes); 0 gives "\n".
void QAVP_ICU_GetMessage_srcc(char* buffer, int size, int number, const char* insert);
// A new text describing the application (free with QAV0_FreeStorage); null without storage.
char* QAVP_ConstructShowReply(ApplicationEntry* application);
// Extends the show reply *reply (engine storage): a buffer 1000 bytes longer holding the
// text and "@0 " replaces it. The new fill limit (the old length plus 950), 0 without
// storage (the reply is left as it was).
int QAVP_ExtendShowReplyBuffer(char** reply);
// Message number of set 4 with the insert, and a newline, on standard output.
void QAVP_ShowConsoleMessage(int number, const char* insert);

namespace xdpudp {

// A control area with CommandStatus 0, for the console command server; freed with
// ReleaseConsoleControlArea.
ConsoleControlArea* CreateConsoleControlArea();
void ReleaseConsoleControlArea(ConsoleControlArea* area);

// How long a "DP_CONTROL" request waits for the console command server at most, and
// the step between its looks at CommandStatus (short, so that a command's result is
// back soon after the server set it).
inline constexpr int kConsoleWaitSeconds = 300;
inline constexpr int kConsolePollMs = 100;
// Characters of a "DP_CONTROL" result.
inline constexpr int kConsoleResultLength = 256;

}  // namespace xdpudp
