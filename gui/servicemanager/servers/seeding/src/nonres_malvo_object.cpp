/*
 * Runs this machine's seed files through the local console tool against a monitoring server
 * elsewhere. The constructor settles the directories and an inner server object, which lends its
 * seed file rules. The connection is read from settings_ while seeding, so it must be in place
 * before Seed is called. Seed finds the newest tool and files, lets the user choose, and calls
 * RunQlbtool per file, which writes the site list from the settings and turns the outcome into an
 * rc. ReportSeedResult adds that rc to the summary and to the two flags that decide the closing
 * messages.
 */
#include "svcseed/nonres_malvo_object.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <fstream>

#include "qfn/file_replace.h"
#include "qfn/owner_only_file.h"
#include "qfn/regular_file.h"
#include "seed_steps.h"
#include "svcbase/config_app.h"
#include "svcbase/log.h"
#include "svcfiles/file_info.h"
#include "svcseed/remote_sites.h"
#include "svcseed/seed_files.h"
#include "svcseed/seed_log.h"
#include "svcseed/seed_report.h"

namespace svcseed {
namespace {

using svcbase::CMalvoConfigSettings;
using svcfiles::FileTime;

void Log(const std::string& text) { svcbase::LogWrite(text + "\n"); }

// readlink adds no terminating zero, so the path is built from the returned length.
// "/opt/m/bin/tool" gives "/opt/m/bin"; a failed read gives an empty text.
std::string ProgramDirectory() {
  char buffer[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (length <= 0) return {};
  const std::string path(buffer, static_cast<size_t>(length));
  return path.substr(0, path.find_last_of('/'));
}

}  // namespace

// server_ is set on both paths through the constructor; FindSqlFiles and Server dereference it
// without a test.
CNonResMalvoObject::CNonResMalvoObject(unsigned mode, const std::string& server,
                                       const std::string& portal, const std::string& client,
                                       svcmalvo::UpgradeState upgrade, std::string programDirectory)
    : m_uSeedData(mode), upgrade_(std::move(upgrade)) {
  if (programDirectory.empty()) programDirectory = ProgramDirectory();
  const std::string versionFile = WithSlash(programDirectory) + "ver/QHBWIMALVO.ver";
  qfn::RegularStream version(qfn::OpenRegularStream(versionFile));
  // Without the version file serverDirectory stays empty, and so does slot 0 of searchDirectories.
  if (!server.empty() && version) serverDirectory = WithSlash(server);
  if (!server.empty() && !version)
    Log("CNonResMalvoObject: no " + versionFile + ": no server here");
  portalDirectory = WithSlash(portal);
  clientDirectory = WithSlash(client);
  if (!serverDirectory.empty()) {
    try {
      server_ = std::make_unique<svcmalvo::CMalvoObject>(serverDirectory, upgrade_);
    } catch (const svcmalvo::MalvoDirectoryError& error) {
      Log(std::string("CNonResMalvoObject: ") + error.what());
    }
  }
  if (!server_) {
    // Reached without a server directory or after a MalvoDirectoryError. The upgrade state is
    // handed over separately, so the seed file rules still know of an upgrade.
    server_ = std::make_unique<svcmalvo::CMalvoObject>();
    server_->SetUpgrade(upgrade_);
  }
  // Comes last because it copies the three directories into searchDirectories. Called from a
  // constructor, it runs this class's version even for a derived object.
  Initialize();
}

CNonResMalvoObject::~CNonResMalvoObject() { server_.reset(); }

// The three SetValue calls follow SetDefaults so that they win over it. A later call overwrites
// those keys again, so the connection has to be entered after it.
bool CNonResMalvoObject::Initialize() {
  CServiceConfigObject::Initialize();
  settings_.SetDefaults();
  settings_.SetValue(svcbase::kMalvoProtocol2, "");
  settings_.SetValue(svcbase::kMalvoProtocol3, "");
  settings_.SetValue(7, "N");
  searchDirectories = {serverDirectory, portalDirectory, clientDirectory};
  return true;
}

bool CNonResMalvoObject::FindSqlFiles(const std::string& sqllibDirectory,
                                      std::vector<std::string>* names,
                                      const std::vector<std::string>& products,
                                      std::vector<FileTime>* times) {
  // The inner object filters by its own uSeedData, so the current mode is copied in before each
  // search.
  server_->uSeedData = m_uSeedData;
  return server_->FindSqlFiles(sqllibDirectory, names, products, times);
}

bool CNonResMalvoObject::CheckForAgentAdvisor(const std::string& sqllibDirectory,
                                              const std::vector<std::string>& names) const {
  return svcseed::CheckForAgentAdvisor(sqllibDirectory, names);
}

// RunQlbtool calls this for each file, so the site list follows the settings of the moment. Data
// directory "/opt/m" gives "/opt/m/glb_qlb.txt".
std::vector<std::string> CNonResMalvoObject::SetRemoteEnvironment(
    const std::string& dataDirectory) const {
  const RemoteSites sites = BuildRemoteSites(settings_);
  const std::string siteFile = WithSlash(dataDirectory) + "glb_qlb.txt";
  if (const int error = qfn::ReplaceFile(siteFile, sites.siteList, 0600); error != 0)
    Log("SetRemoteEnvironment: " + siteFile + " not written, errno " + std::to_string(error));
  Log("SetRemoteEnvironment: QTR_TRANSPORT=" + sites.transport);
  return RemoteEnvironment(sites, siteFile);
}

int CNonResMalvoObject::RunQlbtool(const std::string& name, const std::string& dataDirectory,
                                   const std::string& toolDirectory) {
  const std::string nodeId = settings_.GetValue(svcbase::kMalvoName);
  if (!nodeId.empty() && !ValidNodeId(nodeId)) {
    Log("RunQlbtool: the server name holds a blank or a control character: not run");
    return -1;
  }
  // Building the arguments already writes the site file, so this stays behind the node id test: a
  // refused name then leaves no file.
  const ToolRun run = SeedToolRun(name, dataDirectory, toolDirectory, nodeId,
                                  SetRemoteEnvironment(dataDirectory), "NonResSeed");
  const ToolOutcome outcome = RunSeedTool(run, clock_);
  int rc = -1;
  if (!outcome.logCreated) {
    rc = -1;
  } else if (outcome.timedOut) {
    rc = kRemoteTimeoutRc;
  } else {
    qfn::RegularStream log(qfn::OpenRegularStream(run.logPath));
    // An exit code from 1 on would be taken as the rc itself. A tool that did not start has none,
    // so 0 is passed to have the log read; a log without a status gives 99.
    rc = JudgeRemoteLog(log.get(), outcome.started ? outcome.exitCode : 0);
  }
  Log("RC=" + std::to_string(rc));
  return rc;
}

void CNonResMalvoObject::ReportSeedResult(std::FILE* summary, int rc, unsigned mode,
                                          const std::string& component, const std::string& seedFile,
                                          const std::string& logPath, bool* anySuccess,
                                          bool* alreadyExists) {
  // Runs before the summary is tested because it also sets the flags, which are needed even when
  // no summary could be opened.
  const std::string paragraph =
      RemoteParagraph(rc, mode, component, seedFile, logPath, anySuccess, alreadyExists);
  if (summary != nullptr && !paragraph.empty())
    std::fwrite(paragraph.data(), 1, paragraph.size(), summary);
}

void CNonResMalvoObject::Seed(const std::vector<std::string>& products, SeedUi& ui) {
  const bool batch = svcbase::IsBatchMode();
  const bool upgrade = upgrade_.upgrade;
  const bool interactive = !batch || upgrade;
  const bool removal = RemovalMode(m_uSeedData);
  Log("m_uSeedData=" + std::to_string(m_uSeedData) + " m_bBackground=" +
      (batch ? "TRUE" : "FALSE") + " m_bInstallMode=" + (upgrade ? "TRUE" : "FALSE"));
  if (products.empty()) Log("NULL - search all");
  for (size_t i = 0; i < products.size(); ++i)
    Log("Entry " + std::to_string(i) + " = " + products[i]);
  // The newest console tool; the seed files, each name kept where its file is newest.
  const std::string dirs[3] = {searchDirectories[0], searchDirectories[1], searchDirectories[2]};
  const std::string toolDirectory = NewestToolDirectory(searchDirectories);
  if (toolDirectory.empty()) {
    if (interactive) {
      const std::string text = ToolMissingText(m_uSeedData, true, dirs);
      Log(text);
      ui.ShowMessage(text, SeedIcon::kWarning);
    }
    return;
  }
  SeedLists lists;
  std::string sqllib[3];
  CollectSeedLists(
      searchDirectories,
      [&](const std::string& directory, std::vector<std::string>* names,
          std::vector<FileTime>* times) { FindSqlFiles(directory, names, products, times); },
      &lists, sqllib);
  if (lists[0].empty() && lists[1].empty() && lists[2].empty()) {
    if (interactive) {
      const std::string text = NoSeedFilesText(m_uSeedData, true, sqllib);
      Log(text);
      // The text is logged either way, but the box is held back when the upgrade rules dropped a
      // file.
      if (!server_->upgradeSkip) ui.ShowMessage(text, SeedIcon::kWarning);
    }
    return;
  }
  if (interactive) {
    const SeedDirectories directories = {searchDirectories[0], searchDirectories[1],
                                         searchDirectories[2]};
    if (!ui.SelectSupport(lists, directories, m_uSeedData, removal ? kRemoveCaption : kAddCaption,
                          1)) {
      Log("CNonResMalvoObject::Seed: selection cancelled");
      return;
    }
  }
  const std::string nodeId = settings_.GetValue(svcbase::kMalvoName);
  // Ends the run before a summary exists; otherwise RunQlbtool would return -1 for each file, and
  // -1 adds no paragraph.
  if (!nodeId.empty() && !ValidNodeId(nodeId)) {
    Log("CNonResMalvoObject::Seed: the server name holds a blank or a control character; "
        "no seed file is run");
    return;
  }
  // Taken after the dialog, so it looks at the files chosen, not at those found.
  const bool advisor = interactive && ListsAskForRecycle(lists, sqllib);
  std::string summaryPath;
  std::FILE* summary = OpenSummary(summaryDirectory_, &summaryPath);
  bool anySuccess = false;
  bool alreadyExists = false;
  for (int k : {1, 0, 2}) {
    const std::string& data = searchDirectories[k];
    for (const std::string& name : lists[k]) {
      const int rc = RunQlbtool(name, data, toolDirectory);
      // "qps_a.sql" gives "qps_a", used for the paragraph and the log path; "NonResSeed" below
      // must match the prefix RunQlbtool passes.
      const std::string component = name.substr(0, name.find('.'));
      ReportSeedResult(summary, rc, m_uSeedData, component, sqllib[k] + name,
                       data + "logs/NonResSeed" + component + ".log", &anySuccess, &alreadyExists);
    }
  }
  if (summary != nullptr) std::fclose(summary);
  // rc 80 counts for the completion text but not for the restart notice: if each file returns 80,
  // the run reads as completed and no restart is asked for.
  const std::string completion = CompletionText(m_uSeedData, anySuccess || alreadyExists);
  if (interactive) {
    ui.ShowSummary(summaryPath, completion);
    if (anySuccess && advisor) ui.ShowMessage(kRemoteRestartText, SeedIcon::kInformation);
  }
  Log(removal ? "Removed application support from Non-Resident HALVEX.\n"
              : "Added application support to Non-Resident HALVEX.\n");
}

}  // namespace svcseed
