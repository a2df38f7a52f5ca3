// Agent commands: texts whose leading keyword selects a handler from a fixed table. They
// arrive as starts on the pseudo-table "QGNCOMMAND" from the agent's own monitoring
// server and as stored "QGNCOMMAND" records of the start-up configuration.
#pragma once

#include <cstdint>
#include <string>

#include "qgn/request.h"
#include "qrp/qrp.h"

// Runs the command; the handler's status, 0 when no keyword matches.
int ExecuteCommand(const char* command);
// As ExecuteCommand, for a command received with an RPC binding: the address in
// "REGISTER(" becomes the caller's own.
int ExecuteRPCCommand(handle_t binding, const char* command);
// Take-action callback of the prefix "trace": "trace:<trace-control command>".
long QGN_TracingCallback(VexoAutomationCapsule* capsule);

// The options of "WFILE(": the file, the number of characters and the text to write.
struct WriteFileCommand {
  std::string name;  // at most 119 characters
  size_t length = 0;
  bool append = false;  // "ATXT(" rather than "OTXT("
  std::string text;     // exactly length characters, fewer when the command ends first
};
// Reads a "WFILE(" command; false when "FN(", "TLEN(" or the text option is missing, the
// name is too long or "TLEN(" is not a non-negative decimal number.
bool ParseWriteFile(const char* command, WriteFileCommand* parsed);

// The name of "SW(name)": 0 with the name ("" clears), 1 when the command is refused
// (no ")", a name over 138 characters).
int ParseSwitchName(const char* command, std::string* name);

// The capacities of the options' buffers, closing zero included.
constexpr size_t kMessageCapacity = 1024;
constexpr size_t kDestinationCapacity = 128;
constexpr size_t kConfigNameCapacity = 33;
constexpr size_t kLocationCapacity = 200;

// The keyword of the table's first row that the command matches; null when none does.
const char* FindCommandKeyword(const char* command);

// The option in the parenthesis right behind the keyword ("MESSAGE(text)" gives "text"):
// false when the command does not start with the keyword and "(", the ")" is missing or
// the option does not fit a buffer of capacity bytes.
bool ParseKeywordOption(const char* command, const char* keyword, size_t capacity,
                        std::string* option);

// The action and stored command name of "CFG(": 0 with them, 1 when the name has no ")"
// or is over 32 characters, 2 when none of "DELETE(", "STOP(" and "START(" is there.
struct ConfigCommandOption {
  const char* action = nullptr;  // "DELETE(", "STOP(" or "START("
  std::string name;
};
int ParseConfigOption(const char* command, ConfigCommandOption* option);

// The address of "QYS_LOC(address)": false without "(" and ")" or over 199 characters.
bool ParseWarehouseLocation(const char* command, std::string* location);
