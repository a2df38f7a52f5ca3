// sekvartool <application value name> [-f]
#include <string>
#include <vector>

#include "qfn/bss1.h"
#include "qfn/program_usage.h"
#include "sekvartool/launcher.h"

namespace {

constexpr const char* kUsage =
    "usage: sekvartool NAME [-f]\n"
    "Removes the application NAME's use of the security toolkit; the last one's removal\n"
    "runs the toolkit's uninstaller (-f: without asking). WDX_VERBOSE set: every step shown.";

// The reason of a failed run's status, for the one line a quiet run gives.
std::string Reason(int status, const std::string& name) {
  switch (status) {
    case 2:
      return std::string("the registry key ") + sekvartool::kRegAppsKey + " cannot be opened";
    case 3:
      return "no application " + name + " under " + sekvartool::kRegAppsKey;
    default:
      return "the toolkit's uninstaller failed (status " + std::to_string(status) + ")";
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && qfn::IsHelpOption(argv[1])) return qfn::PrintUsage(kUsage);
  if (argc < 2) {
    qfn::UsageError("sekvartool", "no application value name given", kUsage);
    return 1;
  }
  if (argv[1][0] == '-') return qfn::UnknownOption("sekvartool", argv[1], kUsage);
  std::FILE* out = BSS1_GetEnv("WDX_VERBOSE", nullptr) != nullptr ? stdout : nullptr;
  int status = sekvartool::RunSekvartool(std::vector<std::string>(argv + 1, argv + argc), out);
  // A quiet run still says why it failed.
  if (status != 0 && out == nullptr) qfn::Failure("sekvartool", Reason(status, argv[1]), status);
  return status;
}
