// Starting other programs.
#include "child_commands.h"

#include <cstdio>
#include <map>

#include "passwords.h"
#include "qfn/safety.h"
#include "qpl/util.h"
#include "runner_report.h"

namespace qplrunner {
namespace {

std::string Narrow(const QPL::String& text) { return static_cast<const char*>(text.c_str()); }

void Relay(const std::string& text, FILE* stream) {
  if (text.empty()) return;
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

}  // namespace

std::optional<CommandResult> RunCommand(const std::vector<std::string>& words,
                                        const std::string& input, bool keep_out, bool keep_err) {
  // The command line splitter reads each quoted word back as it stands.
  std::string line;
  for (const std::string& word : words) line += (line.empty() ? "" : " ") + qfn::ShellQuote(word);
  CommandResult result;
  QPL::String out, err;
  if (!QPL::Util::runCommandEnv(QPL::String(line.c_str()), nullptr, result.exit_code, out, err,
                                QPL::String(input.c_str()), false, StreamForTrace))
    return std::nullopt;
  result.out = Narrow(out);
  result.err = Narrow(err);
  if (!keep_out) Relay(result.out, stdout);
  if (!keep_err) Relay(result.err, stderr);
  return result;
}

std::string CustomTranslator(const std::string& product) {
  QPLRUNNER_TRACE_DECLARE();
  // The product codes of one process's run; the translator runs once per request.
  static std::map<std::string, std::string> found;
  auto known = found.find(product);
  if (known != found.end()) return known->second;
  QPL::String home;
  if (!QPL::Util::getQuendalHomeDir(home)) {
    RAS1_TRACE(RAS1_DETAIL, "No custom XA found, using default\n");
    return std::string();
  }
  std::string candidate = Narrow(home) + QPL::kAgentsDirectory + "/" + product + "_xa.exe";
  for (int tries = 0; tries < 2; ++tries) {
    if (QPL::Util::pathExists(QPL::String(candidate.c_str()))) {
      found[product] = candidate;
      return candidate;
    }
    candidate.replace(candidate.size() - 3, 3, "bat");
  }
  return std::string();
}

}  // namespace qplrunner
