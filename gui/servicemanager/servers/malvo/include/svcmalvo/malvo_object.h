// The component object of the monitoring server installed on this machine: its site list,
// ENV file and event-console file names, the auditing-module and SOAP-library flags, the
// hot-standby check, its level file and settings report, and the translation between the
// server's settings map and its files.
#pragma once

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "svcbase/log.h"
#include "svcbase/malvo_config_settings.h"
#include "svccomponents/service_config_array.h"
#include "svccomponents/service_config_object.h"

namespace svcbase {
class CSetuprtDLL;
}
namespace svcfiles {
struct FileTime;
}
// The seeding members are defined with the seeding (svcseed), which stands above.
namespace svcseed {
class SeedUi;
struct SeedClock;
struct SeedResult;
}  // namespace svcseed

namespace svcmalvo {

// Thrown by the directory constructor when the server's descriptor cannot be read.
class MalvoDirectoryError : public std::runtime_error {
 public:
  explicit MalvoDirectoryError(const std::string& directory)
      : std::runtime_error("monitoring server descriptor of " + directory + " cannot be read"),
        directory_(directory) {}
  const std::string& directory() const { return directory_; }

 private:
  std::string directory_;
};

// What the application knows of an upgrade install: set when it runs one.
struct UpgradeState {
  bool upgrade = false;
  std::string versionDate;
};

// The run list's auditing module and the line rules' hot-standby text.
inline constexpr char kAuditModule[] = "QWLFEPRB.QWLCCTII";
inline constexpr char kSoapLibrary[] = "libqopsrvr.so";

class CMalvoObject : public svccomponents::CServiceConfigObject {
 public:
  // The server of a directory; throws MalvoDirectoryError when its descriptor cannot be read.
  explicit CMalvoObject(const std::string& directory, UpgradeState upgrade = {});
  // The server's service, met before its directory.
  explicit CMalvoObject(std::unique_ptr<svccomponents::CServiceNT> service);
  // A server on another machine; nothing read.
  CMalvoObject();
  ~CMalvoObject() override;

  const char* GetRuntimeClassName() const override { return "CMalvoObject"; }
  bool IsMalvoServer() const override { return true; }
  bool Initialize() override;
  bool SupportsInstances() const override { return false; }
  bool IsInstance() const override { return false; }
  std::string GetLevelFile() const override;
  void WriteComponentReport(const std::string& reportPath) override {
    WriteSettingsReport(reportPath);
  }
  void CheckHotStandby() override;
  std::string GetLevelFileStem() const override { return "QHBWIMALVO"; }

  // The descriptor directory + "/qhbmalvo.ini", then Initialize.
  bool SetServerDirectory(const std::string& directory);
  // The site list, ENV file and event-console file beside the descriptor; always true.
  bool BuildFileNames();
  // Whether the ENV file's first run list line names the auditing module.
  bool CheckENVFile();
  // Whether the SOAP engine's library lies in the product library directory.
  bool CheckSOAPDll();
  void WriteSettingsReport(const std::string& reportPath);
  // The value under the server's Environment key, else the empty text (a value of 260
  // characters or more included); the process environment is never consulted.
  std::string GetEnvironmentStringValue(const std::string& name) const;

  // Writes the generated ini, the ENV file, the event-console file and the site list. Every
  // value is checked first: a value that would change a file's structure, or a password
  // that cannot be enciphered, gives false (logged by key) with nothing written. Each file
  // is written whole; a failure leaves it as it was and ends the run with false.
  bool ConfigureFiles(const std::string& directory, const std::string& generatedIni,
                      const svcbase::CMalvoConfigSettings& settings) const;
  // The configuration read back from the Environment key, the ENV file and the site list.
  bool GetConfigurationSettings(svcbase::CMalvoConfigSettings* settings);

  // The configuration run over the settings map: the installer runtime loaded, the service
  // stopped, "qvr.ini" and the server's files written, the old installation removed and
  // the new one installed from "qvrmalvo.ini", the object re-initialised, and the start
  // type and interactivity restored; the service is not started again. True only when the
  // runtime installed the new configuration. A runtime that cannot be loaded changes
  // nothing (false); one that fails after the removal leaves the server unconfigured.
  bool Configure(const svcbase::CMalvoConfigSettings& settings);
  // Stops the service, writes its start type into the descriptor, deletes the server's
  // Environment values and overrides and has the installer runtime remove the server, its
  // service only when removeService is set and the service-preserve switch is not; then
  // drops the service objects. True when the runtime removed the server.
  bool Unconfigure(bool removeService) override;
  // The descriptor's manual marker: 2 removes every [StartManual] section, 3 leaves one
  // (empty when it is new), any other type changes nothing. Each change is one rewrite of
  // the descriptor through the profile files (a failure leaves it whole, logged).
  void SetStartupInINI(long startupType) const;
  // Writes "qvr.ini" anew in the descriptor's directory, owner-only: the [InstallInfo]
  // section of a server. False, nothing written, when it cannot be written or the server
  // name holds a blank or a control character (logged).
  bool UpdateInstallSection(const svcbase::CMalvoConfigSettings& settings) const;

  static std::string MakePortText(const std::string& setting);
  // The trimmed pieces of text between separators, up to the first empty one.
  static void SplitText(const std::string& text, std::vector<std::string>* pieces,
                        const std::string& separator);

  // The local time the site list backup's name is made from; tests inject a fixed one.
  void SetClock(svcbase::LogClock clock) { clock_ = std::move(clock); }
  // The directory the SOAP library is looked for in; the product library directory by default.
  void SetLibraryDirectory(std::string directory) { libraryDirectory_ = std::move(directory); }
  // The directory the cipher library is loaded from; by default the suite's own.
  void SetCipherLibraryDirectory(std::string directory) { cipherDirectory_ = std::move(directory); }
  // Where a relative ENV, site list and event-console path resolves during a run and
  // where the line rules' file names lie: the descriptor's directory.
  std::string ServerDirectory() const;

  bool AuditModuleRun() const { return auditModule_; }
  bool SoapLibraryPresent() const { return soapLibrary_; }
  bool HotStandby() const { return hotStandby_; }
  const std::string& GetGlobalSitePath() const { return m_GlobalSitePath; }
  const std::string& InstallHome() const { return installHome_; }
  const std::string& PreviousInstallDate() const { return previousInstallDate_; }
  void SetServicePresent(bool present) { servicePresent_ = present; }

  // Application support seeding of this server (mode 1 to 3 adds, 10 and above removes):
  // the server running (its service started, or in batch mode its data server program
  // started directly for the run), the newest console tool of the search directories, the
  // seed files of the server, the portal server and the desktop client chosen through ui,
  // one tool run each with its log judged, the summary "logs/Malvoseed.log" below the
  // current directory, and the recycle the files ask for. longWait: 0 waits 10 s after a
  // direct start, anything else 80 s.
  struct SeedArguments {
    std::string serverDirectory;
    std::string portalDirectory;
    std::string clientDirectory;
    std::vector<std::string> products;  // empty: every product
    int longWait = 1;
    unsigned mode = 1;
  };
  void Seed(const SeedArguments& arguments, svcseed::SeedUi& ui);
  // The kept seed files of a sqllib directory by the mode of the last Seed and the
  // upgrade state; sets upgradeSkip. True when one was kept.
  bool FindSqlFiles(const std::string& sqllibDirectory, std::vector<std::string>* names,
                    const std::vector<std::string>& products,
                    std::vector<svcfiles::FileTime>* times);
  // Appends the server's RPC values of its Environment key, as "NAME=value", to the
  // entries of a child's environment block; the process environment is not changed (other
  // threads read it).
  void SetQRPEnvironment(std::vector<std::string>* childEnvironment) const;
  // One tool run on the seed file name in dataDirectory (which ends in "/"), the tool of
  // toolDirectory; its log is "logs/seed<name>.log" there.
  svcseed::SeedResult RunQlbtool(const std::string& name, const std::string& dataDirectory,
                                 const std::string& toolDirectory);
  // The paragraph of the result into the summary (none for codes other than 1 to 4).
  static void ReportSeedResult(std::FILE* summary, const svcseed::SeedResult& result,
                               const std::string& seedFile, const std::string& logPath,
                               bool* anyCompleted, bool* anyPartial);
  const UpgradeState& Upgrade() const { return upgrade_; }
  void SetUpgrade(UpgradeState upgrade) { upgrade_ = std::move(upgrade); }
  // The waits of a seeding run; tests give a clock of their own.
  void SetSeedClock(std::shared_ptr<const svcseed::SeedClock> clock) {
    seedClock_ = std::move(clock);
  }
  // The seed logs' and the summary's place when seeding: the logs directory below it.
  void SetSummaryDirectory(std::string directory) { summaryDirectory_ = std::move(directory); }

  // Seeding state of the last seeding run.
  std::vector<std::string> searchDirectories;
  std::string serviceBaseDirectory;
  unsigned uSeedData = 0;
  bool upgradeSkip = false;

 private:
  // Unconfigure's steps with a runtime already loaded (none: nothing removed by it).
  bool RemoveInstallation(svcbase::CSetuprtDLL* runtime, bool removeService);

  UpgradeState upgrade_;
  std::string installHome_;
  std::string previousInstallDate_;
  bool auditModule_ = false;
  bool soapLibrary_ = false;
  std::string libraryDirectory_;
  std::string cipherDirectory_;
  svcbase::LogClock clock_ = svcbase::LocalNow;
  std::shared_ptr<const svcseed::SeedClock> seedClock_;  // none: the real clock
  std::string summaryDirectory_;
};

// The component list's monitoring server slots.
svccomponents::ComponentPointer MakeMalvoObject(const std::string& directory);
svccomponents::ComponentPointer MakeMalvoServiceObject(
    std::unique_ptr<svccomponents::CServiceNT> service);
void FillMalvoConstructors(svccomponents::ComponentConstructors* table);

}  // namespace svcmalvo
