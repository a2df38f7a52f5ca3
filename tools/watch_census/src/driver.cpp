/*
 * Runs the command-line driver as a child process and reduces the outcome to one result code.
 * executeCommand looks the program up in a PATH filtered by AbsoluteSearchPath, spawns it, waits
 * up to the deadline given to the constructor and passes the exit code through NormaliseStatus. A
 * missing program, an unwritable output file or a failed start also comes back as a code, so
 * callers must compare the result with 0.
 */
#include "watch_census/driver.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "descriptor.h"
#include "qfn/bss1.h"
#include "qfn/owner_only_file.h"
#include "qfn/settings.h"
#include "qfn/spawn.h"

namespace watch_census {

namespace {

const qfn::IntSetting kCommandTimeout{
    "WATCH_CENSUS_COMMAND_TIMEOUT", 300, 1, 86400,
    "seconds one driver command may run before its process group is ended (counted as 5)"};

}  // namespace

// Seconds convert to milliseconds without loss, so a setting of 300 gives a deadline of 300000.
std::chrono::milliseconds CommandDeadline() {
  return std::chrono::seconds(qfn::ReadSetting(kCommandTimeout));
}

// Expects a wait status, with the exit code above the low eight bits, and returns 0 to 99. Exit
// code 4 arrives as 1024 and shifts back to 4; 137 arrives as 35072, shifts to 137 and is capped
// at 99.
int NormaliseStatus(ReportOutput& out, long long status) {
  long long code = std::llabs(status);
  if (code > 99) {
    code >>= 8;
    out.Trace("executeCommand: Shifted retCode: %lld\n", code);
  } else {
    out.Trace("executeCommand: Didn't shift retCode - it was already under 99\n");
  }
  return code > 99 ? 99 : static_cast<int>(code);
}

// Keeps the entries that start with a slash, in their original order, so lookup precedence does
// not change: "/usr/bin::bin:/opt/x" becomes "/usr/bin:/opt/x".
std::string AbsoluteSearchPath(const std::string& searchPath) {
  std::string kept;
  size_t at = 0;
  for (;;) {
    const size_t end = searchPath.find(':', at);
    const std::string entry =
        searchPath.substr(at, end == std::string::npos ? std::string::npos : end - at);
    if (!entry.empty() && entry[0] == '/') kept += (kept.empty() ? "" : ":") + entry;
    if (end == std::string::npos) return kept;
    at = end + 1;
  }
}

Driver::Driver(ReportOutput& out, std::string program, std::chrono::milliseconds deadline)
    : out_(out), program_(std::move(program)), deadline_(deadline) {}

// For display: nothing is quoted, so an argument containing a blank looks like two.
std::string Driver::Joined(const std::vector<std::string>& arguments) const {
  std::string joined = program_;
  for (const std::string& argument : arguments) joined += " " + argument;
  return joined;
}

int Driver::executeCommand(const std::vector<std::string>& arguments,
                           const std::string& outputPath) {
  out_.Entry("executeCommand");
  out_.Trace("executeCommand: Command to execute: %s\n", Joined(arguments).c_str());
  // Stands unless the child exits with a code or passes its deadline.
  int result = kUnknownCode;
  const char* path = BSS1_GetEnv("PATH", "");
  int error = ENOENT;
  // An empty search path would stand for the working directory.
  const std::string searchPath = AbsoluteSearchPath(path ? path : "");
  const std::string file =
      searchPath.empty() ? std::string() : qfn::FindProgram(program_, searchPath, &error);
  // Opened before the lookup result is tested. A descriptor of -1 means no redirection, and
  // Descriptor does not close it.
  Descriptor output(outputPath.empty() ? -1
                                       : qfn::OpenOwnerOnlyDescriptor(
                                             outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC));
  if (file.empty()) {
    out_.Trace("executeCommand: %s not found in the search path (error %d)\n", program_.c_str(),
               error);
    // The results only explain driver codes: the console says what is missing.
    std::fprintf(stderr,
                 "watch_census: the command-line driver %s is not in the absolute entries of "
                 "PATH\n",
                 program_.c_str());
  } else if (!outputPath.empty() && output.get() < 0) {
    out_.Trace("executeCommand: the output file %s cannot be written\n", outputPath.c_str());
  } else {
    qfn::SpawnRequest request;
    request.program = file;
    request.argv.push_back(program_);
    request.argv.insert(request.argv.end(), arguments.begin(), arguments.end());
    request.stdoutFd = outputPath.empty() ? STDOUT_FILENO : output.get();
    request.stderrFd = STDERR_FILENO;
    // The child may write to the same stdout; text still buffered here would otherwise appear
    // after its output.
    std::fflush(stdout);
    const qfn::SpawnedProcess child = qfn::SpawnProcess(request);
    if (child.error != 0) {
      out_.Trace("executeCommand: the driver could not be started (error %d)\n", child.error);
      std::fprintf(stderr, "watch_census: the command-line driver %s could not be started: %s\n",
                   file.c_str(), std::strerror(child.error));
    } else {
      const auto code = qfn::WaitForExitCodeWithin(child.pid, deadline_, &error);
      // No code together with error 0 marks the deadline; no code with an error set leaves
      // kUnknownCode.
      if (!code && error == 0) {
        out_.Trace("executeCommand: the command ran past its deadline and was ended\n");
        result = kTimeoutCode;
      } else if (code && *code >= 0) {
        // The exit code as the wait status it is part of; a signal gives 128 or more.
        result = NormaliseStatus(out_, static_cast<long long>(*code) << 8);
      }
    }
  }
  out_.Exit("executeCommand");
  return result;
}

}  // namespace watch_census
