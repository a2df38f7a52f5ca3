#include "program_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include "svcagents/program_runner.h"

namespace svcshellview {

std::string ProgramFile(const std::string& programDirectory, const std::string& name) {
  if (programDirectory.empty() || programDirectory.front() != '/') return {};
  return programDirectory + "/" + name;
}

bool IsRegularFile(const std::string& path) {
  struct stat info {};
  return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool IsExecutableFile(const std::string& path) {
  return IsRegularFile(path) && ::access(path.c_str(), X_OK) == 0;
}

void RunTool(const std::string& programDirectory, const std::string& path) {
  svcagents::ProgramRun run;
  run.command = path.substr(path.rfind('/') + 1);
  run.program = path;
  run.workingDirectory = programDirectory;
  run.ownSession = true;
  run.wait = true;
  svcagents::RunProgram(run);
}

}  // namespace svcshellview
