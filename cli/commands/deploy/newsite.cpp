// newsite: installs an operating-system agent on a remote host through the outside
// node-creation tool, which talks to the user on the console. The command checks the
// installation, passes the user's words on to the tool and returns its exit status; a
// failed check ends the whole process with status 1.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "qclcore/connection.h"
#include "qclcore/step.h"
#include "qfn/environment.h"
#include "qfn/ras1.h"
#include "qfn/spawn.h"
#include "qplcli/tool_lines.h"
#include "qplcli/tool_run.h"

namespace {

constexpr const char* kCatalogue = "qclnewsiteErr.xml";
constexpr qplcli::HomeMessages kHomeMessages = {"102E", "103E", "104E"};
// What RunOnConsole gives for a tool it could not start or wait for (no exit status of
// a tool's own).
constexpr int kNotStarted = -1;
constexpr const char* kJars[] = {"newsite.jar", "brenta.jar", "corvid.jar", "tamsin.jar",
                                 "pellor.jar"};

[[noreturn]] void Fail(const qplcli::SetupFailure& failure, char* processed) {
  failure.Display(kCatalogue);
  *processed = 'Y';
  std::fflush(stderr);
  std::exit(1);
}

// The environment block of the tool: the caller's with CLASSPATH and PATH of this run.
std::vector<std::string> ToolEnvironment(const std::string& classPath, const std::string* path) {
  std::vector<std::string> environment;
  for (std::string& entry : qfn::MergedEnvironment())
    if (entry.rfind("CLASSPATH=", 0) != 0 && entry.rfind("PATH=", 0) != 0)
      environment.push_back(std::move(entry));
  environment.push_back("CLASSPATH=" + classPath);
  if (path != nullptr) environment.push_back("PATH=" + *path);
  return environment;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int newsite(int argc, char** argv, char** request,
                                                              const char* /*response*/,
                                                              int /*status*/, int* /*issued*/,
                                                              char* processed, char* send,
                                                              QCL_Connection* /*connection*/) {
  RAS1_DECLARE("QCL");
  std::string home;
  if (auto failure = qplcli::CheckInstallHome(kHomeMessages, &home)) Fail(*failure, processed);
  std::string depot;
  switch (qplcli::DepotHome(home, true, false, &depot)) {
    case 0:
      break;
    case 1:
      Fail({"107E", {depot}, 1}, processed);
    case 2:
      Fail({"108E", {}, 1}, processed);
    default:
      *processed = 'Y';
      std::exit(1);
  }
  const std::string log = home + "/Malvo/logs";
  const std::string javaHome = qplcli::JavaHome(home);
  const std::string jarDirectory = home + "/BIN/jars/";
  if (qplcli::PathState(jarDirectory) != 0) Fail({"105E", {jarDirectory}, 1}, processed);
  std::vector<std::string> classPath = {jarDirectory};
  for (const char* jar : kJars) {
    const std::string path = jarDirectory + jar;
    if (!qplcli::IsRegularFile(path)) {
      std::fprintf(stderr, "Could not locate jar file \"%s\".\n", path.c_str());
      Fail({"106E", {path}, 1}, processed);
    }
    classPath.push_back(path);
  }
  // The Java home's programs go before the caller's search path.
  const char* callerPath = std::getenv("PATH");
  std::string searchPath = callerPath != nullptr ? callerPath : "";
  if (!javaHome.empty() && callerPath != nullptr) {
    std::string front;
    for (const char* bin : {"/jre/bin", "/bin"})
      if (qplcli::PathState(javaHome + bin) == 0) front += javaHome + bin + ":";
    searchPath = front + searchPath;
  }
  const qplcli::ToolLine line = qplcli::NewsiteLine(depot, log, argc, argv);
  RAS1_TRACE(RAS1_DETAIL, "Running the node-creation tool: %s\n", qplcli::TraceText(line).c_str());
  int error = 0;
  const std::string java = qfn::FindProgram("java", searchPath, &error);
  int result = kNotStarted;
  if (java.empty())
    RAS1_TRACE(RAS1_ERROR, "No java program was found on the search path %s\n", searchPath.c_str());
  else
    result = qplcli::RunOnConsole(java, line,
                                  ToolEnvironment(qplcli::ClassPath(classPath),
                                                  callerPath != nullptr ? &searchPath : nullptr),
                                  kNotStarted);
  // A tool that never ran says nothing itself: the command says so.
  if (result == kNotStarted) {
    qplcli::SetupFailure{"109E", {java.empty() ? std::string("java") : java}, 8}.Display(
        kCatalogue);
    result = 8;
  }
  return qcl::EndStep(request, processed, send, "", result);
}
