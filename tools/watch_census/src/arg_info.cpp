#include "watch_census/arg_info.h"

#include <cstring>

namespace watch_census {

namespace {

bool Is(const char* arg, const char* longName, const char* shortName) {
  return std::strcmp(arg, longName) == 0 || std::strcmp(arg, shortName) == 0;
}

}  // namespace

ParsedArgs ParseArgs(int argc, const char* const* argv) {
  ParsedArgs parsed;
  ArgInfo& argInfo = parsed.argInfo;
  for (int at = 1; at < argc; ++at) {
    const char* arg = argv[at];
    const bool hasValue = at + 1 < argc;
    if (Is(arg, "--force", "-f")) {
      argInfo.updateFlag = 1;
    } else if (Is(arg, "--exclude", "-e")) {
      if (hasValue) argInfo.exclude = argv[++at];
    } else if (Is(arg, "--localFiles", "-l")) {
      if (hasValue) {
        argInfo.useLocalFiles = 1;
        argInfo.localAttrFilesDir = argv[++at];
      }
    } else if (Is(arg, "--report", "-r")) {
      argInfo.reportFlag = 1;
    } else if (Is(arg, "--agentSits", "-a")) {
      argInfo.procAgentSits = 1;
    } else {
      parsed.notUnderstood = arg;
      break;
    }
  }
  return parsed;
}

void ShowUsage(ReportOutput& out) {
  out.Show("\nUsage:\n");
  out.Show(
      "          %s --report/-r [--force/-f] [--localFiles/-l DIRECTORY] [--exclude/-e "
      "EXCLUDESTRING]\n\n",
      "watch_census");
  out.Show(
      "                  --report(-r)                   - Causes the tool to run normally "
      "in report mode only\n\n");
  out.Show(
      "                 [--force(-f)]                   - forces the changes reported to "
      "be updated to the server\n\n");
  out.Show(
      "                 [--localFiles(-l) DIRECTORY]    - specifies the attribute (*.atr) "
      "files locally on the execution machine.\n");
  out.Show(
      "                                      \t           Used when updating machines "
      "(especially mainframe machines) remotely\n");
  out.Show(
      "                                                     Example: --localFiles "
      "c:\\data\\attr_files\n\n");
  out.Show(
      "                 [--exclude(-e) EXCLUDESTRING]   - list of application agent keys "
      "to exclude from processing,\n");
  out.Show("                                                   seperated by the : character\n");
  out.Show("%53sExample: --exclude \"qwd:qmz:qr8\"\n\n", "");
}

}  // namespace watch_census
