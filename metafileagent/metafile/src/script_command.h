// The split of a //SOURCE SCRIPT command into its interpreter, script, argument list and
// environment file, for the compiler's //SOURCE handler.
#pragma once

#include <string>

namespace xdpudp::compiler {

struct ScriptCommand {
  std::string metafile;   // for the trace
  std::string name;       // the script; empty when the statement names none
  std::string command;    // the interpreter; empty when the script runs by itself
  std::string arguments;  // without their double quotes
  std::string envFile;
  bool hasArguments = false;
  bool hasEnvFile = false;
  bool invalidList = false;  // an argument list opened and never closed
};

// record: the //SOURCE SCRIPT statement with its TABs read as blanks.
ScriptCommand SplitScriptCommand(const std::string& record, const std::string& metafile);

}  // namespace xdpudp::compiler
