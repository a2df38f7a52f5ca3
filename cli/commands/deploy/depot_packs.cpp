// putpacks, pullpacks and enumpacks: add bundles from an installation image to the depot,
// remove them from it, or list what it holds, through the outside depot tool. One source,
// built once per command: QPL_DEPOT_MODE (0 add, 1 remove, 2 list) and QPL_DEPOT_COMMAND
// (the export's name) tell them apart. The whole work is done within the first call.
#include <cstdio>
#include <string>

#include "qclcore/connection.h"
#include "qclcore/step.h"
#include "qplcli/deploy_util.h"
#include "qplcli/tool_lines.h"
#include "qplcli/tool_run.h"

#define QPL_TEXT(name) #name
#define QPL_CATALOGUE(name) "qcl" QPL_TEXT(name) "Err.xml"

namespace {

using qplcli::DepotRun;

constexpr qplcli::HomeMessages kHomeMessages = {"002E", "003E", "004E"};

// The list run: 020I before the tool, its list printed after it.
int ListBundles(const qplcli::DepotOptions& options, const qplcli::DepotPaths& paths,
                const qplcli::DepotListFile& list, const char* catalogue) {
  const qplcli::ToolLine line = DepotLine(qplcli::kListBundles, options, paths, "enumpacks");
  qplcli::displayOneParamMessage(paths.depotHome, "020I", catalogue, true);
  const DepotRun run = qplcli::RunDepotTool(line);
  if (!run.started) return 8;
  if (run.exitCode != 0)
    return HandleBadReturnCode(qplcli::DepotStatuses::kBundles, run, paths.depotHome,
                               options.imagePath, catalogue);
  std::string text;
  if (!list.Read(&text)) return 8;
  std::fputs(text.c_str(), stdout);
  return 0;
}

// The add and remove runs: the listing, the user's yes, the final run.
int ChangeBundles(int mode, const qplcli::DepotOptions& options, const qplcli::DepotPaths& paths,
                  const qplcli::DepotListFile& list, const char* catalogue) {
  auto notStarted = [&] {
    if (mode == qplcli::kAddBundles)
      qplcli::displayOneParamMessage(paths.depotHome, "026E", catalogue, true);
    return 8;
  };
  auto badReturn = [&](const DepotRun& run) {
    return HandleBadReturnCode(qplcli::DepotStatuses::kBundles, run, paths.depotHome,
                               options.imagePath, catalogue);
  };
  const DepotRun listing =
      qplcli::RunDepotTool(DepotLine(mode, options, paths, qplcli::DepotAction(mode, false)));
  if (!listing.started) return notStarted();
  if (listing.exitCode != 0) return badReturn(listing);
  std::string text;
  if (!list.Read(&text)) return 8;
  // Nothing to add or remove: the same end with or without -f.
  if (text.empty()) return 0;
  if (!options.force && !qplcli::ConfirmRequestExecution(text, paths.depotHome, catalogue))
    return 0;
  qplcli::displayOneParamMessage(paths.depotHome, "020I", catalogue, true);
  const DepotRun final =
      qplcli::RunDepotTool(DepotLine(mode, options, paths, qplcli::DepotAction(mode, true)));
  if (!final.started) return notStarted();
  if (final.exitCode != 0) return badReturn(final);
  qplcli::displayOneParamMessage(paths.depotHome, "022I", catalogue, true);
  std::fputs(text.c_str(), stdout);
  return 0;
}

int Run(int argc, char** argv, char** request, char* processed, char* send, int mode,
        const char* catalogue) {
  auto end = [&](const std::string& message, int result) {
    std::fflush(stdout);
    return qcl::EndStep(request, processed, send, message, result);
  };
  std::string home;
  if (auto failure = qplcli::CheckInstallHome(kHomeMessages, &home))
    return end(failure->Request(), failure->result);
  qplcli::DepotPaths paths;
  switch (qplcli::DepotHome(home, false, true, &paths.depotHome)) {
    case 0:
      break;
    case 1:
      return end(qcl::MessageRequest("007E", 'S', {paths.depotHome}), 7);
    default:
      return end("008E@S", 8);
  }
  if (auto failure = qplcli::CheckDepotTool(home, {"newsite.jar", "brenta.jar"}, &paths))
    return end(failure->Request(), failure->result);
  const qplcli::DepotListFile list(home + "/BIN/");
  if (!list.made()) return end("", 8);
  paths.outputFile = list.path();
  const qplcli::DepotOptions options = qplcli::ScanDepotOptions(argc, argv);
  const int result = mode == qplcli::kListBundles
                         ? ListBundles(options, paths, list, catalogue)
                         : ChangeBundles(mode, options, paths, list, catalogue);
  return end("", result);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int runDepotCommand(
    int argc, char** argv, char** request, const char* /*response*/, int /*status*/,
    int* /*issued*/, char* processed, char* send, int mode, const char* catalogue) {
  return Run(argc, argv, request, processed, send, mode, catalogue);
}

extern "C" __attribute__((visibility("default"))) int QPL_DEPOT_COMMAND(
    int argc, char** argv, char** request, const char* response, int status, int* issued,
    char* processed, char* send, QCL_Connection* /*connection*/) {
  return runDepotCommand(argc, argv, request, response, status, issued, processed, send,
                         QPL_DEPOT_MODE, QPL_CATALOGUE(QPL_DEPOT_COMMAND));
}
