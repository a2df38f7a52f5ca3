/*
 * Checks every listed situation against one attribute file and reports, or with updateFlag
 * applies, the changes its formula and action need. processAttrFile loads the attributes, has the
 * driver write a listing and passes each name that is not excluded to ProcessSituation, which
 * exports that situation, parses the export and sends edits back through the driver. A failed
 * export costs one situation, whereas a failed listing or update ends the whole run through
 * errorCodeExit.
 */
#include "qfn/path.h"
#include "watch_census/attribute_files.h"
#include "watch_census/census_run.h"
#include "watch_census/driver_failures.h"
#include "watch_census/file_lines.h"
#include "watch_census/situation_text.h"

namespace watch_census {

namespace {

void ShowExportWarning(ReportOutput& out, int code) {
  out.Show(
      "\tWARNING: Data was not returned when we asked the server for information about "
      "this situation - Error code: %d\n",
      code);
  out.Show(
      "\tThere could be different reasons for this, but at this point we cannot tell. "
      "Continuing to process additional situations...\n");
  out.Show("\t\n");
}

// The code a name unusable in a file name is reported with: the input was not as expected.
constexpr int kUnusableNameCode = 6;

// The pair travels as one argument, so blanks inside a formula do not split it.
std::vector<std::string> UpdateArguments(const std::string& name, const std::string& pair) {
  return {"alterwatch", "-s", name, "-p", pair, "-f"};
}

// Works on one situation in a fixed order: export, parse, compute changes, filter shipped agent
// situations, then report and update. Returning early moves the caller on to the next situation.
void ProcessSituation(ReportOutput& out, Driver& driver, const CensusContext& context,
                      const std::vector<std::string>& attributes,
                      const std::vector<std::string>& codes, const std::string& name) {
  // The name becomes part of the export path below, so it is checked before that path is built or
  // the driver runs.
  if (!UsableInFileName(name)) {
    out.Trace("processAttrFile: situation name [%s] cannot name an export file - skipped\n",
              name.c_str());
    ShowExportWarning(out, kUnusableNameCode);
    return;
  }
  const std::string exportPath = qfn::NativePath(context.workDirectory + "\\sit_" + name + ".txt");
  // The driver writes the situation to exportPath itself; tmp.txt catches what it prints and is
  // not read here.
  const int exported = driver.executeCommand({"showwatch", "-s", name, "-e", exportPath},
                                             qfn::NativePath(context.workDirectory + "\\tmp.txt"));
  if (exported != 0) {
    ShowExportWarning(out, exported);
    return;
  }
  parsedSitInfo info = getSitChangeInfo(readFileText(exportPath));
  info.sitName = name;
  // Changes info in memory and nothing else, so the shipped-agent test after it can still drop the
  // situation without touching the server.
  checkAndChangeSitInfo(out, info, attributes);
  // Shipped agent situations are handled when procAgentSits is exactly 1.
  if (checkIfAgentSit(out, info.sitAgentType, codes) && context.procAgentSits != 1) {
    out.Show("\tSkipping situation, this is a shipped agent situation, no need to update it\n");
    return;
  }
  if (info.PDTChanged) {
    // The export holds characters such as "&" as entities, while the update command gets the real
    // characters. Decoding comes after the attribute replacement, so matching was done on the
    // encoded text; the "Current" line still shows that form.
    const std::string formula = fixCharsToRealVals(info.PDTMod);
    out.Show("\tFORMULA needs to be updated\n");
    out.Show("\t\tCurrent FORMULA: %s\n", info.PDTOrig.c_str());
    out.Show("\t\tNew FORMULA: %s\n", formula.c_str());
    const auto update = UpdateArguments(name, "FORMULA=" + formula);
    if (context.updateFlag) {
      out.Show("\n");
      out.Show("\t\tUpdating the FORMULA with the database => ");
      const int code = driver.executeCommand(update, "");
      out.Show(code == 0 ? "success.\n" : "failure.\n");
      // Throws, so after a failed formula update the action is not attempted and later situations
      // are not reached.
      if (code != 0) errorCodeExit(out, code);
    } else {
      out.Trace("processAttrFile: But this is what we would have executed: [%s]\n",
                driver.Joined(update).c_str());
    }
  }
  // Independent of the formula: one situation can need both updates, and each is sent as its own
  // command.
  if (info.CMDChanged) {
    const std::string action = fixCharsToRealVals(info.CMDMod);
    out.Show("\tACTION needs to be updated\n");
    out.Show("\t\tCurrent ACTION: %s\n", info.CMDOrig.c_str());
    out.Show("\t\tNew ACTION: %s\n", action.c_str());
    if (context.updateFlag) {
      out.Show("\t\tUpdating the ACTION => ");
      const auto update = UpdateArguments(name, "ACTION=" + action);
      out.Show("\tprocessAttrFile: Sit edit ACTION cmd: %s\n", driver.Joined(update).c_str());
      const int code = driver.executeCommand(update, "");
      out.Show(code == 0 ? "success.\n" : "failure.\n");
      if (code != 0) errorCodeExit(out, code);
    }
  }
  if (!info.PDTChanged && !info.CMDChanged) out.Show("\tNo updates needed for this situation\n");
}

}  // namespace

// Needs a work directory the driver can write to, since the listing and the exports pass through
// files there.
void processAttrFile(ReportOutput& out, Driver& driver, const CensusContext& context,
                     const std::string& fileName) {
  out.Entry("processAttrFile");
  out.Trace(
      "processAttrFile: file [%s] update [%d] root [%s] logsDir [%s] attrDir [%s] "
      "driver [%s] files [%zu] agentSits [%d]\n",
      fileName.c_str(), context.updateFlag, context.installRoot.c_str(),
      context.workDirectory.c_str(), context.attributeDirectory.c_str(), driver.program().c_str(),
      context.attributeFiles.size(), context.procAgentSits);
  const std::vector<std::string> codes = getListOfAtrNames(context.attributeFiles);
  out.Show("Reading in the attribute file...\n");
  const auto attributes = loadAttributeFile(out, context.attributeDirectory, fileName);
  out.Show(
      "Done reading in the agent attribute file - %zu lines read that contain attribute "
      "names that need to be searched for and replaced\n",
      attributes.size());
  // With nothing to search for, the server is not asked for a listing at all.
  if (attributes.empty()) {
    out.Trace(
        "processAttrFile: No filtered situations that need to be adjusted were found - "
        "ending processing of atr file\n");
    out.Exit("processAttrFile");
    return;
  }
  const std::string listingPath = qfn::NativePath(context.workDirectory + "\\enumwatch_out.txt");
  out.Show("Getting a list of situations to examine...\n");
  const int listed = driver.executeCommand({"enumwatch", "-d", ","}, listingPath);
  if (listed != 0) errorCodeExit(out, listed);
  out.Show("Done getting list of situations to examine.\n");
  const std::vector<std::string> listing = readFileLines(listingPath);
  if (context.updateFlag)
    out.Show("Update argument was passed - we will be making changes for you\n");
  out.Show(
      "\n\nThere are %zu situations we will be processing. Please don't worry if you see "
      "skipped numbers,\n",
      listing.size());
  out.Show(
      "this just means that we don't need to process those, they were shipped by the "
      "agents. You\n");
  out.Show("didn't create them and thus they automatically don't have to be upgraded.\n");
  out.Show("\n\n");
  // Starts at 1, so the first line of the listing is never treated as a situation, though the
  // totals count it: three lines give 1/3 and 2/3.
  for (size_t i = 1; i < listing.size(); ++i) {
    const auto name = ListingName(listing[i]);
    // Lines without a usable name are passed over silently and leave a gap in the shown numbers.
    if (!name) continue;
    out.Trace("Processing situation: %s (%zu/%zu)\n", name->c_str(), i, listing.size());
    if (context.sitExclusions.checkIfSitExcluded(out, *name)) {
      out.Trace(
          "processAttrFile: Skipping this situation [%s] known exclude value from the "
          "exclude file\n",
          name->c_str());
      continue;
    }
    out.Show("\nProcessing situation: %s (%zu/%zu)\n", name->c_str(), i, listing.size());
    ProcessSituation(out, driver, context, attributes, codes, *name);
  }
  out.Exit("processAttrFile");
}

}  // namespace watch_census
