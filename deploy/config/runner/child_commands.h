// Programs the translator starts: a product's own (custom) translator and the
// installation's configuration program. Each runs from its argument words, never through
// a command interpreter.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace qplrunner {

struct CommandResult {
  int exit_code = -1;
  std::string out;  // kept only when asked for
  std::string err;
};

// Runs the words with the caller's environment and input (runCommand). Output that is not
// kept goes unchanged to the translator's own standard output or error. The trace shows
// the output with its password fields masked (StreamForTrace): a product's translator
// speaks configuration streams. Nothing when the program could not be run.
std::optional<CommandResult> RunCommand(const std::vector<std::string>& words,
                                        const std::string& input, bool keep_out, bool keep_err);

// The product's own translator in the agents' directory ("<pc>_xa.exe", else
// "<pc>_xa.bat"), remembered once found (getAgentXA); empty when there is none.
std::string CustomTranslator(const std::string& product);

}  // namespace qplrunner
