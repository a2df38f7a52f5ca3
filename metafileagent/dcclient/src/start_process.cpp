// Starts a data-provider program as a session of its own, handing on the trace setting
// in the child's environment only.
#include <spawn.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "qavfeed/utility.h"
#include "qfn/command_line.h"
#include "qfn/ras1.h"
#include "qfn/safety.h"
#include "qfn/settings.h"

extern char** environ;

namespace {

RAS1_EPB start_trace = {"QAVA_StartDPprocess", __FILE__, "QAVA", 0, 0};

constexpr qfn::TextSetting kTrace = {"QFN_RAS1", nullptr,
                                     "trace setting handed on to a started provider"};
constexpr qfn::TextSetting kLogFile = {"ES_RAS1_FILE", nullptr, "log file of a started provider"};

std::string BaseName(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The child's trace setting: the value up to its first '>', redirected to the log file.
std::string TraceAssignment(const std::string& value, const std::string& log_file) {
  size_t cut = value.find('>');
  if (cut == 0) return "QFN_RAS1=" + value + " ^>" + log_file;
  return "QFN_RAS1=" + value.substr(0, cut) + " >" + log_file;
}

}  // namespace

extern "C" long QAVA_StartDPprocess(const char* command_line) {
  if (command_line == nullptr) return 0;
  auto words = qfn::SplitCommandLine(command_line);
  if (!words || words->empty()) {
    RAS1_Printf(&start_trace, __LINE__, "Error: [%d] creating a child process", EINVAL);
    return 0;
  }
  std::vector<std::string> environment;
  const char* trace = qfn::ReadSetting(kTrace);
  for (char** e = environ; *e != nullptr; ++e)
    if (trace == nullptr || strncmp(*e, "QFN_RAS1=", 9) != 0) environment.emplace_back(*e);
  if (trace != nullptr) {
    const char* log_file = qfn::ReadSetting(kLogFile);
    environment.push_back(TraceAssignment(
        trace, log_file != nullptr ? std::string(log_file) : BaseName(words->front()) + ".log"));
  }
  std::vector<char*> argv;
  for (auto& word : *words) argv.push_back(word.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (auto& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);

  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, argv[0], nullptr, &attributes, argv.data(), envp.data());
  posix_spawnattr_destroy(&attributes);
  if (rc != 0) {
    RAS1_Printf(&start_trace, __LINE__, "Error: [%d] creating a child process", rc);
    return 0;
  }
  // A command line may carry credentials (NAME=value entries): the trace shows them masked.
  RAS1_Printf(&start_trace, __LINE__, "Child process <%s> started successfully",
              qfn::MaskSecretEntries(command_line, qfn::MaskSecret("secret")).c_str());
  return pid;
}
