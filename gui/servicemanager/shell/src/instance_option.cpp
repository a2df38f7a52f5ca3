// The instance creation with its configuration in a child run of the service manager.
#include "svcshell/instance_option.h"

#include <sys/stat.h>

#include <cerrno>
#include <sstream>
#include <vector>

#include "qfn/file_replace.h"
#include "qfn/safety.h"
#include "qfn/spawn.h"
#include "svcbase/install_directories.h"
#include "svcbase/log.h"
#include "svccomponents/descriptor_file.h"
#include "svccomponents/text_file.h"

namespace svcshell {

namespace {

constexpr char kManagerName[] = "SET MANAGER NAME(";
constexpr char kMgrName[] = "MGRNAME(";

std::string RenamedLine(const std::string& line, const std::string& instance) {
  std::string out = line;
  if (line.find(kManagerName) != std::string::npos) out = kManagerName + instance + ")";
  const size_t at = line.find(kMgrName);
  if (at != std::string::npos) {
    const size_t open = at + sizeof kMgrName - 1;
    const size_t close = line.find(')', open);
    out = line.substr(0, open) + instance + (close == std::string::npos ? "" : line.substr(close));
  }
  return out;
}

// The queue manager file of the instance, rewritten whole with its mode kept; left as it
// is when it cannot be read.
void RewriteQueueManagerFile(const std::string& path, const std::string& instance) {
  std::vector<std::string> lines;
  if (svccomponents::ReadTextLines(path, &lines) != svccomponents::TextRead::kRead) return;
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  struct stat status {};
  const mode_t mode = stat(path.c_str(), &status) == 0 ? (status.st_mode & 07777) : 0644;
  if (qfn::ReplaceFile(path, RenameQueueManager(text, instance), mode) != 0)
    svcbase::LogWrite("OptionCreateInstance: " + path + " could not be rewritten\n");
}

}  // namespace

std::string RenameQueueManager(const std::string& text, const std::string& instance) {
  std::string out;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) out += RenamedLine(line, instance) + "\n";
  return out;
}

void OptionCreateInstance(svcbase::CQvrConfigApp& app, const std::string& productCode,
                          const std::string& instance) {
  svcbase::LogWrite("OptionCreateInstance( " + productCode + ", " + instance + ")\n");
  if (!qfn::IsInstanceName(instance)) {
    svcbase::LogWrite(
        "Instance name refused: it holds characters outside [A-Za-z0-9_-] or is "
        "over 64 characters\n");
    return;
  }
  app.CreateInstanceByCode(productCode, instance, [](int number) {
    svcbase::LogWrite("Message " + std::to_string(number) + ": the instance exists already.\n");
  });
  app.CheckFixQFNENVPATH(productCode, instance);
  const std::string home = app.GetMovantaHome();
  if (home.empty()) return;
  const std::string code = svccomponents::UpperCase(productCode);
  qfn::SpawnRequest request;
  // The program's directory below the install root, its name found without regard to case.
  request.program = svcbase::InstallerDirectory(home) + "/svcpanel";
  request.argv = {request.program, "-ci" + code + instance};
  qfn::SpawnedProcess child = qfn::SpawnProcess(request);
  if (child.error != 0) return;
  int error = 0;
  qfn::WaitForExitCode(child.pid, &error);
  if (code != "XRY") return;
  const std::string agents =
      app.directories.mudarn6.empty() ? home + "/mudarn6" : app.directories.mudarn6;
  RewriteQueueManagerFile(agents + "/ry_" + instance + ".cfg", instance);
}

}  // namespace svcshell
