#include "watch_census/census_run.h"

#include <sys/stat.h>

#include <string>

#include "qfn/bss1.h"
#include "qfn/path.h"
#include "qfn/program_usage.h"
#include "watch_census/arg_info.h"
#include "watch_census/attribute_files.h"
#include "watch_census/driver_failures.h"

namespace watch_census {

namespace {

constexpr const char* kDriverName = "opsctl";

std::string Row(char c, int count) { return std::string(static_cast<size_t>(count), c); }

void TraceArgs(ReportOutput& out, const ArgInfo& argInfo) {
  out.Trace("main: Arg info - updateFlag: %d\n", argInfo.updateFlag);
  out.Trace("main: Arg info - exclude: %s\n", argInfo.exclude.c_str());
  out.Trace("main: Arg info - useLocalFiles: %d\n", argInfo.useLocalFiles);
  out.Trace("main: Arg info - reportFlag: %d\n", argInfo.reportFlag);
  out.Trace("main: Arg info - procAgentSits: %d\n", argInfo.procAgentSits);
  out.Trace("main: Arg info - localAttrFilesDir: %s\n", argInfo.localAttrFilesDir.c_str());
}

void setup_processing(ReportOutput& out, Driver& driver, const ArgInfo& argInfo,
                      CensusContext& context) {
  out.Entry("setup_processing");
  if (argInfo.useLocalFiles == 1) {
    context.attributeDirectory = argInfo.localAttrFilesDir;
    out.Show("You specified a local attribute file directory: %s\n",
             argInfo.localAttrFilesDir.c_str());
  } else {
    context.attributeDirectory = qfn::NativePath(context.installRoot + "\\malvo\\attrlib");
  }
  context.workDirectory = qfn::NativePath(context.installRoot + "\\malvo\\update");
  ::mkdir(context.workDirectory.c_str(), 0700);  // an existing one is no error
  testLoginStatus(out, driver, context.workDirectory);
  context.attributeFiles = getAttrFilesWin(out, context.attributeDirectory);
  out.Exit("setup_processing");
}

void ShowSummary(ReportOutput& out, const ArgInfo& argInfo, size_t files) {
  out.Show("\n");
  out.Show("\n");
  out.Show("%s\n", Row('-', 85).c_str());
  out.Show("\n");
  out.Show("The processing is finished for all %zu agent files.\n", files);
  out.Show("\n");
  if (argInfo.updateFlag) {
    out.Show(
        "You selected the force update flag, and wanted the server to be updated. The "
        "details above summarize\n");
    out.Show("what was changed and written back to the server for each attribute file found.\n");
    out.Show("\n");
    out.Show(
        "You should run the tool again without the force flag and verify that the tool "
        "reports no\n");
    out.Show("updates are needed\n");
    out.Show("\n");
  } else {
    out.Show(
        "You did not select the force update flag, so this ran in report-only mode. The "
        "details above summarize\n");
    out.Show(
        "what would be changed and written back to the server for each attribute file "
        "found if you selected the force update option\n");
    out.Show("\n");
    out.Show(
        "You should run the tool again with the force update flag when you are ready to "
        "make these changes.\n");
    out.Show("\n");
  }
}

// The run's end for a reason: the report says more, and standard error has the reason in
// one line for whoever ran the tool by hand.
int Failed(const std::string& reason) { return qfn::Failure("watch_census", reason, -1); }

int Run(ReportOutput& out, int argc, const char* const* argv) {
  // A help request is answered before anything is read or written.
  if (argc > 1 && qfn::IsHelpOption(argv[1])) {
    ShowUsage(out);
    return 0;
  }
  const char* home = BSS1_GetEnv("QUENDAL_HOME", nullptr);
  if (home == nullptr || *home == '\0') {
    out.Show(
        "QUENDAL_HOME env var is not set. Please run the environment setup script before "
        "you run this tool.\n");
    return Failed("QUENDAL_HOME is not set");
  }
  out.SetInstallRoot(home);
  out.Entry("main");
  out.SetResultsName("watch_census_results");
  out.Trace(
      "========================>  Customor Application Migration Tool  "
      "<========================\n");
  out.Trace("Startup...\n");
  out.Trace("%s\n", Row('=', 89).c_str());
  out.Show("Situation upgrade processing\n");

  const ParsedArgs parsed = ParseArgs(argc, argv);
  const ArgInfo& argInfo = parsed.argInfo;
  TraceArgs(out, argInfo);
  if (parsed.notUnderstood) {
    out.Show("\n");
    out.Show("You have included something on the command line that is not understood: %s\n",
             parsed.notUnderstood->c_str());
    out.Show("Please review the usage, remove the values not needed and then try again\n");
    out.Show("\n");
    ShowUsage(out);
    return Failed(*parsed.notUnderstood + " is not understood (--help shows the usage)");
  }
  if (!argInfo.reportFlag) {
    out.Show(
        "\nYou must specify the report flag to run the basic reporting functions of this "
        "command\n");
    ShowUsage(out);
    return Failed("the report flag is missing (--help shows the usage)");
  }

  CensusContext context;
  context.updateFlag = argInfo.updateFlag;
  context.procAgentSits = argInfo.procAgentSits;
  context.installRoot = home;
  Driver driver(out, kDriverName, CommandDeadline());
  setup_processing(out, driver, argInfo, context);
  context.sitExclusions = SitExclusions::loadExcludeFile();

  if (context.attributeFiles.empty()) {
    if (argInfo.useLocalFiles == 1) {
      out.Show("There were no *.atr files in the directory you specified, %s. Please specify\n",
               context.attributeDirectory.c_str());
      out.Show("a valid directory with application agent *.atr files.\n");
    } else {
      out.Show(
          "There were no *.atr files in default server attribute directory, %s. Please "
          "determine\n",
          context.attributeDirectory.c_str());
      out.Show("why this cannot be located.\n");
    }
    return Failed("no attribute files (*.atr) in " + context.attributeDirectory);
  }
  for (const std::string& file : context.attributeFiles) {
    out.Show("\n");
    out.Show("%s\n", Row('=', 84).c_str());
    out.Show("=\n");
    out.Show("=   Attribute file: %s\n", file.c_str());
    out.Show("=\n");
    out.Show("%s\n", Row('=', 84).c_str());
    out.Show("\n");
    if (checkIfExcluded(file, argInfo.exclude)) {
      out.Show("Skipping file [%s] per your command line exclude request\n\n", file.c_str());
      continue;
    }
    processAttrFile(out, driver, context, file);
  }
  ShowSummary(out, argInfo, context.attributeFiles.size());
  out.Exit("main");
  return 0;
}

}  // namespace

int RunCensus(int argc, const char* const* argv) {
  ReportOutput out;
  try {
    return Run(out, argc, argv);
  } catch (const RunEnded& ended) {
    return ended.code;
  }
}

}  // namespace watch_census
