// Application support seeding of the monitoring server on this machine.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "qfn/owner_only_file.h"
#include "qfn/regular_file.h"
#include "qfn/spawn.h"
#include "seed_steps.h"
#include "svcbase/config_app.h"
#include "svcbase/log.h"
#include "svccomponents/process_terminator.h"
#include "svcfiles/file_info.h"
#include "svcmalvo/malvo_object.h"
#include "svcseed/seed_files.h"
#include "svcseed/seed_log.h"
#include "svcseed/seed_report.h"
#include "svcseed/seed_tool.h"
#include "svcseed/seed_ui.h"

namespace svcmalvo {
namespace {

using svcfiles::FileTime;

// The real clock is a function-local static because a reference is returned, and a temporary would
// be gone before the caller used it. A given clock is returned by reference too, so its owner must
// keep the shared_ptr while the reference is in use.
const svcseed::SeedClock& ClockOf(const std::shared_ptr<const svcseed::SeedClock>& clock) {
  static const svcseed::SeedClock real = svcseed::SeedClock::Real();
  return clock ? *clock : real;
}

using svcseed::WithSlash;

void Log(const std::string& text) { svcbase::LogWrite(text + "\n"); }

// Ends a server program started for the run and reaps it; what the terminator reports is
// of no consequence.
void EndDirectStart(pid_t pid) {
  // What the terminator throws is caught and logged, so the SIGKILL and the wait still follow. The
  // negative pid addresses a process group, which fits because Seed spawns the program with
  // ownProcessGroup set.
  try {
    svccomponents::CProcessTerminator end(pid, 1000);
  } catch (...) {
    Log("Seed: the server program " + std::to_string(pid) + " could not be ended");
  }
  ::kill(-pid, SIGKILL);
  int error = 0;
  // Without this wait the ended child would stay a zombie of this process; its exit code is
  // ignored.
  qfn::WaitForExitCode(pid, &error);
}

}  // namespace

// Both the tool runs and the direct server start in Seed take their variables from here, so a name
// added to the list reaches both.
void CMalvoObject::SetQRPEnvironment(std::vector<std::string>* childEnvironment) const {
  std::vector<std::string> names = {"QRP_PORTS", "QRP_GLBSITES"};
  if (!GetTransportVariable().empty()) names.push_back(GetTransportVariable());
  for (const char* name : {"QRP_PARTITIONFILE", "QRP_PARTITION", "MALVO_NODEID", "QRPFC_ALIAS",
                           "QRPFC_MODE", "QRPFC_TPNAME", "QLB_HUB"})
    names.emplace_back(name);
  for (const std::string& name : names) {
    const std::string value = GetEnvironmentStringValue(name);
    // An empty value is left out, not handed on as "NAME=": ChildEnvironment puts each given value
    // in place of the host's, so an empty one would hide it.
    if (!value.empty()) childEnvironment->push_back(name + "=" + value);
  }
}

// The rules come from the object's state, so uSeedData must hold the mode before the call: Seed
// sets it, and CNonResMalvoObject copies its own mode in.
bool CMalvoObject::FindSqlFiles(const std::string& sqllibDirectory, std::vector<std::string>* names,
                                const std::vector<std::string>& products,
                                std::vector<FileTime>* times) {
  svcseed::SeedFileRules rules;
  rules.mode = uSeedData;
  rules.products = products;
  rules.upgrade = upgrade_.upgrade;
  rules.installHome = installHome_;
  // A previous install date held by the object wins over the one that came with the upgrade state.
  rules.versionDate = previousInstallDate_.empty() ? upgrade_.versionDate : previousInstallDate_;
  return svcseed::FindSqlFiles(sqllibDirectory, rules, names, times, &upgradeSkip);
}

svcseed::SeedResult CMalvoObject::RunQlbtool(const std::string& name,
                                             const std::string& dataDirectory,
                                             const std::string& toolDirectory) {
  svcseed::SeedResult result;
  const std::string nodeId = GetEnvironmentStringValue("MALVO_NODEID");
  // ValidNodeId refuses an empty id, but a server without one may still be seeded, so emptiness is
  // tested first.
  if (!nodeId.empty() && !svcseed::ValidNodeId(nodeId)) {
    Log("RunQlbtool: the node id holds a blank or a control character: not run");
    return {4, EINVAL};
  }
  std::vector<std::string> environment;
  SetQRPEnvironment(&environment);
  const svcseed::ToolRun run =
      svcseed::SeedToolRun(name, dataDirectory, toolDirectory, nodeId, environment, "seed");
  const svcseed::ToolOutcome outcome = svcseed::RunSeedTool(run, ClockOf(seedClock_));
  // Without a log there is nothing to judge or append to, so the run ends before both.
  if (!outcome.logCreated) return {4, outcome.error};
  if (outcome.timedOut) {
    result = {4, outcome.error};
  } else {
    qfn::RegularStream log(qfn::OpenRegularStream(run.logPath));
    // outcome.error goes in as the starting rc and stays unless the log holds a failing status:
    // with error 2 and no such status, rc is 2.
    result = svcseed::JudgeLocalLog(log.get(), outcome.error);
  }
  // The reading stream is closed by now, so the line lands behind the tool's own output. A timeout
  // comes here too, as its code is 4.
  if (result.code == 4)
    if (std::FILE* append = qfn::OpenOwnerOnly(run.logPath.c_str(), "a")) {
      std::fprintf(append, "Create Process Failed, System Error Code status = %d", result.rc);
      std::fclose(append);
    }
  Log("RunQlbtool: " + name + " code " + std::to_string(result.code) + " rc " +
      std::to_string(result.rc));
  return result;
}

// Code 1 counts as partial and as completed: codes 1 and 2 over a run leave both flags true, codes
// 2 and 4 change neither. The flags are set but not cleared here, so one pair gathers a whole run,
// even when no summary could be opened.
void CMalvoObject::ReportSeedResult(std::FILE* summary, const svcseed::SeedResult& result,
                                    const std::string& seedFile, const std::string& logPath,
                                    bool* anyCompleted, bool* anyPartial) {
  const std::string paragraph = svcseed::LocalParagraph(result.code, result.rc, seedFile, logPath);
  if (summary != nullptr && !paragraph.empty())
    std::fwrite(paragraph.data(), 1, paragraph.size(), summary);
  if (result.code == 1) *anyPartial = true;
  if (result.code == 1 || result.code == 3) *anyCompleted = true;
}

// Once the server program has been started directly, each return has to end it, through finish or
// EndDirectStart, or it would outlive the run.
void CMalvoObject::Seed(const SeedArguments& arguments, svcseed::SeedUi& ui) {
  Log("CMalvoObject::Seed: mode " + std::to_string(arguments.mode));
  // 1: a server without a service has nothing to seed.
  if (!HasService()) return;
  // 2: the mode, the search directories and the application's flags.
  uSeedData = arguments.mode;
  // The positions matter: 0 is the server, 1 the portal, 2 the client, and dirs, lists and sqllib
  // use the same index.
  searchDirectories = {WithSlash(arguments.serverDirectory), WithSlash(arguments.portalDirectory),
                       WithSlash(arguments.clientDirectory)};
  const bool batch = svcbase::IsBatchMode();
  const bool silent = svcbase::TheConfigApp().silentMode;
  const bool upgrade = upgrade_.upgrade;
  // An upgrade shows its dialogs even in batch mode, while silent mode turns them off in either
  // case.
  const bool interactive = (!batch || upgrade) && !silent;
  const bool removal = uSeedData >= 10;
  // 3: the flags from the server's files.
  {
    // The map is dropped with this block; nothing below reads it.
    svcbase::CMalvoConfigSettings settings;
    GetConfigurationSettings(&settings);
  }
  // 4: the service program's directory and the service base directory.
  std::string programDirectory;
  const std::string program = MainService()->GetExecutablePath();
  if (!program.empty()) {
    // "/opt/m/bin/qlbmain" gives "/opt/m/bin" here and "/opt/m" as serviceBaseDirectory. The npos
    // tests matter: substr up to npos would keep a bare file name as if it were a directory.
    programDirectory = program.substr(
        0, program.find_last_of('/') == std::string::npos ? 0 : program.find_last_of('/'));
    if (!programDirectory.empty() && programDirectory.back() == '.') programDirectory.pop_back();
    serviceBaseDirectory =
        programDirectory.substr(0, programDirectory.find_last_of('/') == std::string::npos
                                       ? 0
                                       : programDirectory.find_last_of('/'));
  }
  // 5: the server running.
  pid_t directStart = -1;
  // A server already running is used as it is; directStart stays -1, so finish leaves it alone.
  if (!IsStarted()) {
    if (batch && !upgrade) {
      qfn::SpawnRequest request;
      request.program = WithSlash(programDirectory) + "qlbmain";
      request.argv = {"qlbmain"};
      request.workingDirectory = programDirectory;
      std::vector<std::string> environment;
      SetQRPEnvironment(&environment);
      request.environment = svcseed::ChildEnvironment(environment);
      request.ownProcessGroup = true;
      const qfn::SpawnedProcess started = qfn::SpawnProcess(request);
      if (started.error == 0 && started.pid > 0) {
        directStart = started.pid;
        // The full time is slept, 80 s with longWait and 10 s without, before the one check for an
        // early exit.
        ClockOf(seedClock_)
            .sleep(std::chrono::milliseconds(arguments.longWait != 0 ? 80000 : 10000));
        int error = 0;
        if (qfn::PollExitCode(directStart, &error)) {
          Log("Seed: the server program failed to start; application support cannot be added");
          EndDirectStart(directStart);
          return;
        }
      } else {
        Log("Seed: " + request.program + " not started, errno " + std::to_string(started.error));
      }
    } else if (!StartService(true)) {
      // A batch run without upgrade took the branch above, so testing silent alone amounts to
      // testing interactive here.
      if (!silent) ui.ShowMessage(svcseed::kServerStartFailedText, svcseed::SeedIcon::kWarning);
      return;
    }
  }
  auto finish = [&] {
    if (directStart > 0) EndDirectStart(directStart);
  };
  // 6 to 10: the newest console tool; the seed files, each name kept where its file is
  // newest.
  const std::string dirs[3] = {searchDirectories[0], searchDirectories[1], searchDirectories[2]};
  const std::string toolDirectory = svcseed::NewestToolDirectory(searchDirectories);
  if (toolDirectory.empty()) {
    Log("Seed: no console tool found");
    if (interactive)
      ui.ShowMessage(svcseed::ToolMissingText(uSeedData, false, dirs), svcseed::SeedIcon::kWarning);
    return finish();
  }
  svcseed::SeedLists lists;
  std::string sqllib[3];
  svcseed::CollectSeedLists(
      searchDirectories,
      [&](const std::string& directory, std::vector<std::string>* names,
          std::vector<FileTime>* times) {
        FindSqlFiles(directory, names, arguments.products, times);
      },
      &lists, sqllib);
  // 11: nothing to run.
  if (lists[0].empty() && lists[1].empty() && lists[2].empty()) {
    Log("Seed: no seed files");
    // upgradeSkip tells that the upgrade rules dropped a file, so a box about missing seed files
    // would mislead.
    if (interactive && !upgradeSkip)
      ui.ShowMessage(svcseed::NoSeedFilesText(uSeedData, false, sqllib),
                     svcseed::SeedIcon::kWarning);
    return finish();
  }
  // 12: the user's choice.
  if (interactive) {
    const svcseed::SeedDirectories directories = {searchDirectories[0], searchDirectories[1],
                                                  searchDirectories[2]};
    // The dialog writes the choice back into lists, so the steps below work on the chosen names.
    if (!ui.SelectSupport(lists, directories, uSeedData,
                          removal ? svcseed::kRemoveCaption : svcseed::kAddCaption,
                          arguments.longWait)) {
      Log("Seed: selection cancelled");
      return finish();
    }
  }
  // The node the tool is handed is checked before any tool runs.
  const std::string nodeId = GetEnvironmentStringValue("MALVO_NODEID");
  // RunQlbtool makes the same test per file and would report code 4 for each name; here the run
  // ends once, before a summary is opened.
  if (!nodeId.empty() && !svcseed::ValidNodeId(nodeId)) {
    Log("Seed: the node id holds a blank or a control character; no seed file is run");
    return finish();
  }
  // 13: the recycle wish.
  bool recycle = interactive && svcseed::ListsAskForRecycle(lists, sqllib);
  // 14: the summary.
  std::string summaryPath;
  std::FILE* summary = svcseed::OpenSummary(summaryDirectory_, &summaryPath);
  // 15: portal server, server, desktop client.
  bool anyCompleted = false;
  bool anyPartial = false;
  for (int k : {1, 0, 2}) {
    const std::string& data = searchDirectories[k];
    for (const std::string& name : lists[k]) {
      const svcseed::SeedResult result = RunQlbtool(name, data, toolDirectory);
      const std::string seedFile = sqllib[k] + name;
      // "qps_a.sql" under "/opt/m/" gives "/opt/m/logs/seedqps_a.log". The path is built again for
      // the report, so "seed" must match the prefix RunQlbtool hands to SeedToolRun.
      const std::string logPath = data + "logs/seed" + name.substr(0, name.find('.')) + ".log";
      ReportSeedResult(summary, result, seedFile, logPath, &anyCompleted, &anyPartial);
    }
  }
  // 16: the completion.
  if (summary != nullptr) std::fclose(summary);
  const std::string completion = svcseed::CompletionText(uSeedData, anyCompleted);
  // With no file completed, a restart would have no new support data to bring into effect.
  if (!anyCompleted) recycle = false;
  // 17: the summary and the recycle question.
  if (interactive) {
    ui.ShowSummary(summaryPath, completion);
    // An upgrade in batch mode gets the summary but not the question; recycle may then stay true,
    // and the batch test below prevents the restart.
    if (recycle && !batch && !ui.AskYesNo(svcseed::kRecycleQuestion)) recycle = false;
  }
  // 18: the server program started for the run ends with it.
  finish();
  // 19: the recycle.
  if (recycle && !batch) {
    // A direct start happens in batch mode alone and a recycle outside it, so the two do not meet
    // in one run.
    StopService();
    StartService(true);
  }
  // 20.
  Log(removal ? "Removed application support from Halvex.\n"
              : "Added application support to Halvex.\n");
}

}  // namespace svcmalvo
