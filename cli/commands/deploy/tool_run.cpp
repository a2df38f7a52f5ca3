// Running the outside Java tools and the checks of the installation before a run.
#include "qplcli/tool_run.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "qclcore/messages.h"
#include "qclcore/prompts.h"
#include "qclcore/step.h"
#include "qfn/ras1.h"
#include "qfn/regular_file.h"
#include "qfn/spawn.h"
#include "qpl/util.h"
#include "qplcli/deploy_util.h"

namespace qplcli {

namespace {

std::string WithoutFinalSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

}  // namespace

std::string SetupFailure::Request() const { return qcl::MessageRequest(id, 'S', parameters); }

void SetupFailure::Display(const char* catalogue) const {
  std::vector<std::string> values = parameters;
  std::vector<char*> pointers;
  for (std::string& value : values) pointers.push_back(value.data());
  displayMsg(id.c_str(), pointers.empty() ? nullptr : pointers.data(), catalogue, 1,
             static_cast<int>(pointers.size()), 1);
  std::fflush(stdout);
}

int PathState(const std::string& path) {
  std::string copy = path;
  return QPL::Util::fso_test(copy.data());
}

bool IsRegularFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::optional<SetupFailure> CheckInstallHome(const HomeMessages& ids, std::string* home) {
  const char* value = std::getenv("QUENDAL_HOME");
  if (value == nullptr || *value == '\0') return SetupFailure{ids.unset, {"QUENDAL_HOME"}, 8};
  switch (PathState(value)) {
    case 0:
      *home = WithoutFinalSlashes(value);
      return std::nullopt;
    case 1:
      return SetupFailure{ids.notDirectory, {"QUENDAL_HOME", value}, 7};
    default:
      return SetupFailure{ids.missing, {"QUENDAL_HOME", value}, 7};
  }
}

int DepotHome(const std::string& home, bool packages, bool create, std::string* depot) {
  QPL::String path((home + "/").c_str());
  const int result = QPL::Util::getDepotHome(path, packages, create);
  *depot = static_cast<const char*>(path.c_str());
  return result;
}

std::string JavaHome(const std::string& home) {
  QPL::String javaHome;
  if (!QPL::Util::getJavaHome(QPL::String((home + "/").c_str()), javaHome)) return std::string();
  return WithoutFinalSlashes(static_cast<const char*>(javaHome.c_str()));
}

std::optional<SetupFailure> CheckDepotTool(const std::string& home,
                                           const std::vector<const char*>& jars,
                                           DepotPaths* paths) {
  paths->javaHome = JavaHome(home);
  if (paths->javaHome.empty() || PathState(paths->javaHome) != 0)
    return SetupFailure{"009E", {}, 8};
  paths->jarDirectory = home + "/BIN/jars/";
  if (PathState(paths->jarDirectory) != 0) return SetupFailure{"005E", {paths->jarDirectory}, 8};
  for (const char* jar : jars)
    if (!IsRegularFile(paths->jarDirectory + jar))
      return SetupFailure{"006E", {paths->jarDirectory + jar}, 8};
  return std::nullopt;
}

int RunOnConsole(const std::string& program, const ToolLine& line,
                 std::optional<std::vector<std::string>> environment, int notStarted) {
  RAS1_DECLARE("QCL");
  std::fflush(stdout);
  std::fflush(stderr);
  qfn::SpawnRequest request;
  request.program = program;
  request.argv = line.words;
  request.stdinFd = STDIN_FILENO;
  request.stdoutFd = STDOUT_FILENO;
  request.stderrFd = STDERR_FILENO;
  request.environment = std::move(environment);
  request.ownProcessGroup = false;
  const qfn::SpawnedProcess child = qfn::SpawnProcess(request);
  if (child.error != 0) {
    RAS1_TRACE(RAS1_ERROR, "The tool %s could not be started: %s\n", program.c_str(),
               std::strerror(child.error));
    return notStarted;
  }
  int error = 0;
  const int status = qfn::WaitForExitCode(child.pid, &error);
  if (status < 0) {
    RAS1_TRACE(RAS1_ERROR, "The tool %s could not be waited for: %s\n", program.c_str(),
               std::strerror(error));
    return notStarted;
  }
  return status;
}

DepotListFile::DepotListFile(const std::string& directory) {
  RAS1_DECLARE("QCL");
  std::string pattern = directory + "DepotCliStdOut.XXXXXX";
  const int fd = ::mkstemp(pattern.data());  // 0600
  if (fd < 0) {
    RAS1_TRACE(RAS1_ERROR, "No list file could be made in %s: %s\n", directory.c_str(),
               std::strerror(errno));
    return;
  }
  ::close(fd);
  path_ = pattern;
}

DepotListFile::~DepotListFile() {
  RAS1_DECLARE("QCL");
  if (made() && ::unlink(path_.c_str()) != 0 && errno != ENOENT)
    RAS1_TRACE(RAS1_ERROR, "The list file %s could not be deleted: %s\n", path_.c_str(),
               std::strerror(errno));
}

bool DepotListFile::Read(std::string* text) const {
  RAS1_DECLARE("QCL");
  text->clear();
  qfn::RegularStream file(qfn::OpenRegularStream(path_, qfn::LinkRule::kRefuse));
  if (file == nullptr) {
    RAS1_TRACE(RAS1_ERROR, "The list file %s cannot be read: %s\n", path_.c_str(),
               std::strerror(errno));
    return false;
  }
  char block[8192];
  for (size_t n; (n = std::fread(block, 1, sizeof block, file.get())) > 0;) {
    if (text->size() + n > kListLimit) {
      RAS1_TRACE(RAS1_ERROR, "The list file %s holds more than %zu bytes\n", path_.c_str(),
                 kListLimit);
      text->clear();
      return false;
    }
    text->append(block, n);
  }
  return true;
}

DepotRun RunDepotTool(const ToolLine& line) {
  DepotRun run;
  QPL::String out, err;
  run.started = QPL::Util::runCommandEnv(QPL::String(CommandLineOf(line.words).c_str()), nullptr,
                                         run.exitCode, out, err, QPL::String(), false);
  run.errors = static_cast<const char*>(err.c_str());
  return run;
}

int HandleBadReturnCode(DepotStatuses table, const DepotRun& run, const std::string& depotHome,
                        const std::string& imagePath, const char* catalogue) {
  const char* id = nullptr;
  switch (run.exitCode) {
    case 9:
      if (table == DepotStatuses::kBundles) {
        displayTwoParamMessage(imagePath, depotHome, "021I", catalogue, true);
        return 6;
      }
      break;
    case 10:
      if (table == DepotStatuses::kExport) {
        displayOneParamMessage(depotHome, "016E", catalogue, true);
        return 6;
      }
      break;
    case 8:
      id = "019E";
      break;
    case 4:
      id = "018E";
      break;
    case 5:
      id = "017E";
      break;
    default:
      break;
  }
  if (id != nullptr) {
    displayOneParamMessage(imagePath, id, catalogue, true);
    return 6;
  }
  if (!run.errors.empty())
    displayOneParamMessage(WithoutLineBreaks(run.errors), "010E", catalogue, true);
  return 8;
}

bool ConfirmRequestExecution(const std::string& list, const std::string& parameter,
                             const char* catalogue) {
  displayOneParamMessage(parameter, "023I", catalogue, true);
  std::fputs(list.c_str(), stdout);
  displayOneParamMessage(parameter, "024I", catalogue, false);
  return confirmCommandExecution("025E", catalogue);
}

std::string WithoutLineBreaks(const std::string& text) {
  std::string kept;
  for (char c : text)
    if (c != '\r' && c != '\n') kept += c;
  return kept;
}

}  // namespace qplcli
