// loadlayouts, dumplayouts and enumlayouts: import workspaces from an XML file into the
// portal server, export them into one, or list them, through the outside workspace tool,
// which talks to the portal server and to the user itself. One source, built once per
// command: QPL_WORKSPACE_MODE (0 import, 1 export, 2 list) and QPL_WORKSPACE_COMMAND (the
// export's name) tell them apart. The whole work is done within the first call.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "qclcore/connection.h"
#include "qclcore/prompts.h"
#include "qclcore/step.h"
#include "qfn/ras1.h"
#include "qfn/safety.h"
#include "qplcli/tool_lines.h"
#include "qplcli/tool_run.h"

#define QPL_TEXT(name) #name
#define QPL_CATALOGUE(name) "qcl" QPL_TEXT(name) "Err.xml"

namespace {

using qplcli::SetupFailure;

constexpr qplcli::HomeMessages kHomeMessages = {"092E", "093E", "094E"};
constexpr int kAnswerSize = 50;   // at most 49 characters and the terminator
// What RunOnConsole gives for a tool it could not start or wait for (no exit status of a
// tool's own).
constexpr int kNotStarted = -1;

struct Freed {
  void operator()(char* text) const { std::free(text); }
};

// A password typed at the prompt is wiped from memory once the tool has started.
void Wipe(std::string& text) { qfn::WipeSecret(&text); }

std::optional<SetupFailure> CheckSetup(const std::string& home, qplcli::WorkspacePaths* paths) {
  paths->home = home;
  paths->javaHome = qplcli::JavaHome(home);
  if (paths->javaHome.empty()) return SetupFailure{"097E", {}, 8};
  if (qplcli::PathState(paths->javaHome) != 0) return SetupFailure{"098E", {}, 8};
  paths->toolJarDirectory = home + "/BIN/jars/";
  paths->portalJarDirectory = home + "/mudarn6/";
  for (const std::string* directory : {&paths->toolJarDirectory, &paths->portalJarDirectory})
    if (qplcli::PathState(*directory) != 0) return SetupFailure{"095E", {*directory}, 8};
  for (const std::string& jar : qplcli::WorkspaceJars(*paths))
    if (!qplcli::IsRegularFile(jar)) return SetupFailure{"096E", {jar}, 8};
  return std::nullopt;
}

int Run(int argc, char** argv, char** request, char* processed, char* send, int mode) {
  RAS1_DECLARE("QCL");
  auto end = [&](const std::string& message, int result) {
    return qcl::EndStep(request, processed, send, message, result);
  };
  std::string home;
  if (auto failure = qplcli::CheckInstallHome(kHomeMessages, &home))
    return end(failure->Request(), failure->result);
  qplcli::WorkspacePaths paths;
  if (auto failure = CheckSetup(home, &paths)) return end(failure->Request(), failure->result);
  qplcli::WorkspaceOptions options = qplcli::ScanWorkspaceOptions(mode, argc, argv);
  if (!options.userGiven) {
    std::unique_ptr<char, Freed> user(getUserName(kAnswerSize, 0));
    options.user = user ? user.get() : "";
  }
  if (!options.passwordGiven) {
    std::unique_ptr<char, Freed> typed(getPassword(kAnswerSize));
    if (typed) {
      options.password = typed.get();
      explicit_bzero(typed.get(), kAnswerSize);
    }
  }
  if ((mode == qplcli::kImportWorkspaces || mode == qplcli::kExportWorkspaces) &&
      options.xmlFile.empty()) {
    Wipe(options.password);
    return end("090E@S", 6);
  }
  qplcli::ToolLine line = qplcli::WorkspaceLine(mode, options, paths);
  RAS1_TRACE(RAS1_DETAIL, "Running the workspace tool: %s\n", qplcli::TraceText(line).c_str());
  const int result = qplcli::RunOnConsole(line.words[0], line, std::nullopt, kNotStarted);
  Wipe(options.password);
  for (size_t secret : line.secrets) Wipe(line.words[secret]);
  if (result == kNotStarted) return end(qcl::MessageRequest("089E", 'S', {line.words[0]}), 8);
  return end("", result);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int runWorkspacesCommand(
    int argc, char** argv, char** request, const char* /*response*/, int /*status*/,
    int* /*issued*/, char* processed, char* send, int mode, const char* /*catalogue*/) {
  return Run(argc, argv, request, processed, send, mode);
}

extern "C" __attribute__((visibility("default"))) int QPL_WORKSPACE_COMMAND(
    int argc, char** argv, char** request, const char* response, int status, int* issued,
    char* processed, char* send, QCL_Connection* /*connection*/) {
  return runWorkspacesCommand(argc, argv, request, response, status, issued, processed, send,
                              QPL_WORKSPACE_MODE, QPL_CATALOGUE(QPL_WORKSPACE_COMMAND));
}
