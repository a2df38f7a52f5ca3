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
