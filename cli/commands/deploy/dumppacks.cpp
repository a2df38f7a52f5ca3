// dumppacks: copies one product's bundles out of the depot into an export directory, in
// one of three formats, through the outside depot tool: a listing run, the user's yes,
// the final run. The whole work is done within the first call.
#include <cstdio>
#include <optional>
#include <string>

#include "qclcore/connection.h"
#include "qclcore/step.h"
#include "qplcli/deploy_util.h"
#include "qplcli/tool_lines.h"
#include "qplcli/tool_run.h"

namespace {

using qplcli::DepotRun;
using qplcli::SetupFailure;

constexpr const char* kCatalogue = "qcldumppacksErr.xml";
constexpr qplcli::HomeMessages kHomeMessages = {"002E", "003E", "004E"};

// The checks after the options' and the install home's, in their order.
std::optional<SetupFailure> CheckSetup(const std::string& home,
                                       const qplcli::ExportOptions& options,
                                       qplcli::DepotPaths* paths) {
  switch (qplcli::DepotHome(home, false, true, &paths->depotHome)) {
    case 0:
      break;
    case 1:
      return SetupFailure{"007E", {paths->depotHome}, 7};
    default:
      return SetupFailure{"008E", {}, 8};
  }
  switch (qplcli::PathState(options.exportDirectory)) {
    case 0:
      break;
    case 1:
      return SetupFailure{"012E", {options.exportDirectory}, 7};
    default:
      return SetupFailure{"011E", {options.exportDirectory}, 7};
  }
  return qplcli::CheckDepotTool(home, {"newsite.jar", "brenta.jar", "qpldepot.jar"}, paths);
}

int Export(const qplcli::ExportOptions& options, const qplcli::DepotPaths& paths,
           const qplcli::DepotListFile& list) {
  auto badReturn = [&](const DepotRun& run) {
    return HandleBadReturnCode(qplcli::DepotStatuses::kExport, run, paths.depotHome,
                               options.imagePath, kCatalogue);
  };
  auto notStarted = [&] {
    qplcli::displayOneParamMessage(options.exportDirectory, "026E", kCatalogue, true);
    return 8;
  };
  const DepotRun listing = qplcli::RunDepotTool(ExportLine(options, paths, false));
  if (!listing.started) return notStarted();
  if (listing.exitCode != 0) return badReturn(listing);
  std::string text;
  if (!list.Read(&text)) return 8;
  // An empty listing has nothing to export: the run ends here, forced or not (a second run
  // would repeat the listing action).
  if (text.empty()) return 0;
  if (!options.force && !qplcli::ConfirmRequestExecution(text, options.exportDirectory, kCatalogue))
    return 0;
  qplcli::displayOneParamMessage(options.exportDirectory, "020I", kCatalogue, true);
  const DepotRun final = qplcli::RunDepotTool(ExportLine(options, paths, true));
  if (!final.started) return notStarted();
  if (final.exitCode != 0) return badReturn(final);
  qplcli::displayOneParamMessage(options.exportDirectory, "022I", kCatalogue, true);
  std::fputs(text.c_str(), stdout);
  return 0;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int dumppacks(
    int argc, char** argv, char** request, const char* /*response*/, int /*status*/,
    int* /*issued*/, char* processed, char* send, QCL_Connection* /*connection*/) {
  auto end = [&](const std::string& message, int result) {
    std::fflush(stdout);
    return qcl::EndStep(request, processed, send, message, result);
  };
  const qplcli::ExportOptions options = qplcli::ScanExportOptions(argc, argv);
  std::string home;
  // The install home's failure replaces the options'.
  if (auto failure = qplcli::CheckInstallHome(kHomeMessages, &home))
    return end(failure->Request(), failure->result);
  if (!qplcli::ExportOptionsComplete(options)) return end("015E@S", 6);
  qplcli::DepotPaths paths;
  if (auto failure = CheckSetup(home, options, &paths))
    return end(failure->Request(), failure->result);
  const qplcli::DepotListFile list(home + "/BIN/");
  if (!list.made()) return end("", 8);
  paths.outputFile = list.path();
  return end("", Export(options, paths, list));
}
