// Environment defaults of the translator.
#include "environment_defaults.h"

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "qfn/bss1.h"
#include "qfn/path.h"
#include "runner_report.h"

namespace qplrunner {
namespace {

// The program's own path, without its last two components.
std::string ParentOfProgramDirectory() {
  char path[4096];
  ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return std::string();
  std::string text(path, static_cast<size_t>(length));
  for (int cut = 0; cut < 2; ++cut) {
    size_t slash = text.rfind('/');
    if (slash == std::string::npos) return std::string();
    text.erase(slash);
  }
  return text.empty() ? "/" : text;
}

// Both for settings read through the basic services (and children, which get the merged
// environment) and for readers of the process environment.
void Default(const char* name, const std::string& value) {
  QPLRUNNER_TRACE_DECLARE();
  std::string assignment = std::string(name) + "=" + value;
  RAS1_TRACE(RAS1_DETAIL, "Defaulting %s\n", assignment.c_str());
  setenv(name, value.c_str(), 1);
  BSS1_PutEnv(assignment.c_str());
}

}  // namespace

void checkEnvironmentVariables() {
  if (!BSS1_LocateEnv("QUENDAL_HOME")) Default("QUENDAL_HOME", ParentOfProgramDirectory());
  if (!BSS1_LocateEnv("KEYFILE_DIR"))
    Default("KEYFILE_DIR", std::string(BSS1_LocateEnv("QUENDAL_HOME")) + "/keyfiles");
  if (!BSS1_LocateEnv("PXURTE_DIR")) Default("PXURTE_DIR", qfn::LibraryDirectory());
}

}  // namespace qplrunner
