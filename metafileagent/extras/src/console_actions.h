// What each console command does to the provider, and its reply code.
#pragma once

#include <memory>
#include <string>

#include "console_parse.h"
#include "xdpudp/process_entry.h"
#include "xdpudp/storage.h"

struct DP_Anchor;

namespace qavengine {

// A text of the engine's storage, freed with QAV0_FreeStorage.
struct EngineTextFree {
  void operator()(char* text) const { QAV0_FreeStorage(&text); }
};
using EngineText = std::unique_ptr<char, EngineTextFree>;

// What a command leaves for its reply.
struct ConsoleOutcome {
  int code = 1;
  std::string text;  // GETPORT, LIST and PING
  EngineText show;   // SHOW
};

// The console's view of its provider while a command runs.
struct ConsoleContext {
  DP_Anchor* anchor;
  QAVP_TaskRoutine server;  // ODBC: its task; SNMP: the trap configuration loader
  std::string instanceName;
  int origType;     // 0 for a command at an APIS console port
  int consolePort;  // host order
};

// Reply codes that are not a command's own outcome.
inline constexpr int kNoReply = 9;

// Carries the command out (CurrConCommand set first) and gives its reply code and texts.
ConsoleOutcome RunConsoleCommand(const ConsoleContext& context, const ConsoleCommand& command);

// The reply code of a compile that built no application, by its validation code.
int CompileFailureCode(int validationCode);
// Whether DELETE and REFRESH must leave the application alone.
bool IsReservedApplication(const std::string& name);

}  // namespace qavengine
