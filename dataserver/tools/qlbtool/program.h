// The driver program: the command line, the path dialogue, the version display, remote
// commands and the member loop.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "driver_context.h"

namespace qlbtool {

// The whole program over the arguments after the program name: the exit status.
int RunProgram(DriverContext& ctx, const std::vector<std::string>& arguments);

// One console answer: a line, leading blanks skipped (80 or more: empty), cut to limit
// characters (0: the whole line, up to 4096). False at the end of input.
bool ReadAnswer(DriverContext& ctx, size_t limit, std::string* answer);

// The path texts of the node and socket forms; false (with a message) when the text would
// pass its limit.
bool NodePathText(DriverContext& ctx, const std::string& node);
bool SocketPathText(DriverContext& ctx, const std::string& address, const std::string& port);

// The path set-up dialogue: 0 with ctx.pathText (and ctx.socketSpec in the socket form),
// kOperatorEnd when the operator ended it, else the failure status.
int32_t PathDialogue(DriverContext& ctx);

// A remote command (the text after "/"): 0, 101 after a shutdown, else its failure.
int32_t ExecuteCommand(DriverContext& ctx, const std::string& command);

// The server's and the requester's versions: 0, else the failure.
int32_t ShowVersions(DriverContext& ctx);

// The member loop: its result.
int32_t RunMemberLoop(DriverContext& ctx);

}  // namespace qlbtool
