// Any command line (the input's lines are its words) through the option scans and
// argument vectors of the outside Java tools: each of the user's words stays one element,
// never split or merged; the command line the depot tool is started from splits back into
// the same elements; the trace shows the same elements with the password masked.
#include <strings.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "qfn/command_line.h"
#include "qfn/safety.h"
#include "qfuzz/command_words.h"
#include "qplcli/tool_lines.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

// The trace's words are the line's, the password masked (left out when empty).
void CheckTrace(const qplcli::ToolLine& line) {
  std::vector<std::string> expected;
  for (size_t i = 0; i < line.words.size(); ++i) {
    if (!line.IsSecret(i)) {
      expected.push_back(line.words[i]);
    } else if (!line.words[i].empty()) {
      expected.push_back(qfn::MaskSecret(line.words[i]));
    }
  }
  const auto traced = qfn::SplitCommandLine(qplcli::TraceText(line));
  Check(traced.has_value() && *traced == expected);
}

void CheckCommandLine(const qplcli::ToolLine& line) {
  const auto words = qfn::SplitCommandLine(qplcli::CommandLineOf(line.words));
  Check(words.has_value() && *words == line.words);
}

// The user's words from index 2 on, in order, each one element; between them only the
// "-o" and "-p" the forwarding adds; a TEMP or KEYFILE value may end at a further "=".
void CheckNewsite(const std::vector<std::string>& input, const qplcli::ToolLine& line) {
  Check(line.words.size() >= 4 && line.words[3] == qplcli::kNewsiteClass);
  size_t at = 4;
  auto matches = [&](const std::string& word, const std::string& out) {
    if (out == word) return true;
    const size_t equals = word.find('=');
    return equals != std::string::npos && out.size() > equals &&
           word.compare(0, out.size(), out) == 0 && out[equals] == '=';
  };
  for (size_t i = 2; i < input.size(); ++i) {
    Check(at < line.words.size());
    if (!matches(input[i], line.words[at])) {
      Check(line.words[at] == "-o" || line.words[at] == "-p");
      ++at;
      Check(at < line.words.size() && matches(input[i], line.words[at]));
    }
    ++at;
  }
  Check(at == line.words.size());
  for (size_t secret : line.secrets) {
    Check(secret > 4 && secret < line.words.size());
    const std::string& option = line.words[secret - 1];
    Check(strcasecmp(option.c_str(), "-w") == 0 || strcasecmp(option.c_str(), "--password") == 0);
  }
}

// Each value of a list follows its option as one element each.
void CheckList(const std::vector<std::string>& words, const char* option,
               const std::vector<std::string>& values) {
  if (values.empty()) return;
  for (size_t i = 0; i < words.size(); ++i) {
    if (words[i] != option) continue;
    Check(i + values.size() < words.size() + 1);
    for (size_t k = 0; k < values.size(); ++k) Check(words[i + 1 + k] == values[k]);
    return;
  }
  Check(false);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qfuzz::CommandWords command(data, size);
  const std::vector<std::string>& input = command.words();
  char** argv = command.argv();
  const int argc = command.argc();

  const qplcli::ToolLine site = qplcli::NewsiteLine("/d e/depot", "/h/Malvo/logs", argc, argv);
  CheckNewsite(input, site);
  CheckTrace(site);

  const qplcli::DepotPaths paths{"/j h", "/h/BIN/jars/", "/h/BIN/DepotCliStdOut.x", "/h/depot"};
  const qplcli::DepotOptions depot = qplcli::ScanDepotOptions(argc, argv);
  for (int mode = 0; mode <= 2; ++mode) {
    const qplcli::ToolLine line =
        qplcli::DepotLine(mode, depot, paths, qplcli::DepotAction(mode, false));
    CheckCommandLine(line);
    CheckTrace(line);
    CheckList(line.words, "-t", depot.products);
    Check(line.words[7] == "-i" && line.words[8] == depot.imagePath);
  }

  const qplcli::ExportOptions exported = qplcli::ScanExportOptions(argc, argv);
  const qplcli::ToolLine exportLine = qplcli::ExportLine(exported, paths, true);
  CheckCommandLine(exportLine);
  CheckTrace(exportLine);

  for (int mode = 0; mode <= 2; ++mode) {
    const qplcli::WorkspaceOptions options = qplcli::ScanWorkspaceOptions(mode, argc, argv);
    const qplcli::WorkspacePaths places{"/j", "/h", "/h/BIN/jars/", "/h/mudarn6/"};
    const qplcli::ToolLine line = qplcli::WorkspaceLine(mode, options, places);
    CheckTrace(line);
    if (!options.password.empty()) {
      Check(line.secrets.size() == 1 && line.words[line.secrets[0]] == options.password &&
            line.words[line.secrets[0] - 1] == "-P");
      // A password that no other element holds is not in the trace.
      bool elsewhere = false;
      for (size_t i = 0; i < line.words.size(); ++i)
        if (!line.IsSecret(i) && line.words[i].find(options.password) != std::string::npos)
          elsewhere = true;
      const std::string mask = qfn::MaskSecret(options.password);
      if (!elsewhere && mask.find(options.password) == std::string::npos &&
          options.password.find('\'') == std::string::npos)
        Check(qplcli::TraceText(line).find(options.password) == std::string::npos);
    }
    CheckList(line.words, "-W", options.workspaces);
    CheckList(line.words, "-T", options.types);
  }
  return 0;
}
