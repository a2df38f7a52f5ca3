/*
 * Words the results of seeding as text. LocalParagraph and RemoteParagraph describe one seed file
 * each, CompletionText sums up a whole operation, and the last two functions explain why one could
 * not be performed. Apart from LocalParagraph, they choose between addition and removal by asking
 * RemovalMode about the mode. Nothing is written or shown here; the strings go back to the caller.
 */
#include "svcseed/seed_report.h"

#include "svcseed/seed_files.h"

namespace svcseed {
namespace {

constexpr char kLead[] = "Addition of application support from the following file:\n";

// The reference to an array of three lets the compiler reject any other length. An empty directory
// leaves a blank line in the text.
std::string Lines(const std::string (&dirs)[3]) {
  return dirs[0] + "\n" + dirs[1] + "\n" + dirs[2];
}

}  // namespace

std::string LocalParagraph(int code, int rc, const std::string& seedFile,
                           const std::string& logPath) {
  const std::string number = std::to_string(rc);
  // The codes match those JudgeLocalLog sets: 1 is totals with errors, 2 errors without totals, 3
  // totals without errors, 4 neither. Any other code gives an empty text.
  switch (code) {
    case 1:
      return kLead + seedFile + "\ncompleted partially, rc=" + number +
             "\nSee log file for a list of errors:\n" + logPath + "\n\n";
    case 2:
      return kLead + seedFile + "\ndid not complete, rc=" + number +
             "\nSee log file for a list of errors:\n" + logPath + "\n\n";
    case 3:
      return kLead + seedFile + "\ncompleted successfully, rc=" + number +
             "\nSee log file for details:\n" + logPath + "\n\n";
    case 4:
      return kLead + seedFile + "\ndid not complete due to System Error, rc=" + number +
             "\nSee log file for a list of errors:\n" + logPath + "\n\n";
    default:
      return {};
  }
}

// Both flags may be null and are only ever set to true, so one pair can gather results over
// several files as long as the caller clears it first.
std::string RemoteParagraph(int rc, unsigned mode, const std::string& component,
                            const std::string& seedFile, const std::string& logPath,
                            bool* anySuccess, bool* alreadyExists) {
  // -1 stands for no paragraph at all, and both flags stay untouched.
  if (rc == -1) return {};
  const std::string lead = std::string(RemovalMode(mode) ? "\nRemoval" : "\nAddition") +
                           " of application support for component: " + component + "\n";
  const std::string tail =
      "\n" + seedFile + "\nOutput from the operation was written to log file:\n" + logPath + "\n";
  const std::string number = std::to_string(rc);
  // 80 has a wording of its own that ignores the mode, and it does not count as a success.
  if (rc == 80) {
    if (alreadyExists) *alreadyExists = true;
    return "\nApplication support already exists for component: " + component + tail;
  }
  if (rc == 171 || rc == 172)
    return lead +
           "failed because there was problem communicating\nwith the remote HALVEX, rc=" + number +
           tail;
  if (rc == 350)
    return lead + "completed with rc: " + number + " - Invalid SQL syntax encountered." + tail;
  // Only 0 counts as a success. An rc of 99, for example, gets the same sentence but leaves the
  // flag alone.
  if (rc == 0 && anySuccess) *anySuccess = true;
  return lead + "completed with rc: " + number + tail;
}

// One completed file is enough for the wording without errors.
std::string CompletionText(unsigned mode, bool anyCompleted) {
  if (RemovalMode(mode))
    return anyCompleted ? "Application support removal complete"
                        : "Application support removal completed with errors";
  return anyCompleted ? "Application support addition complete"
                      : "Application support addition completed with errors";
}

std::string ToolMissingText(unsigned mode, bool remote, const std::string (&dirs)[3]) {
  const bool removal = RemovalMode(mode);
  // The message id depends on both choices: a local addition gives QMXCF8048E, a remote removal
  // QMXCF8053E.
  const char* id =
      remote ? (removal ? "QMXCF8053E" : "QMXCF8052E") : (removal ? "QMXCF8049E" : "QMXCF8048E");
  return std::string(id) + " Unable to perform the " + (removal ? "removal" : "addition") +
         ".\n\nCannot locate program QLBTOOL.EXE\nin the following directories:\n\n" + Lines(dirs);
}

std::string NoSeedFilesText(unsigned mode, bool remote, const std::string (&dirs)[3]) {
  const bool removal = RemovalMode(mode);
  // These ids differ from those of the missing tool, so a local addition gives QMXCF8050E here.
  const char* id =
      remote ? (removal ? "QMXCF8055E" : "QMXCF8054E") : (removal ? "QMXCF8051E" : "QMXCF8050E");
  return std::string(id) + " Unable to perform the " + (removal ? "removal" : "addition") +
         ".\n\nThe following directories do not contain the requested .sql files:\n\n" +
         Lines(dirs);
}

}  // namespace svcseed
