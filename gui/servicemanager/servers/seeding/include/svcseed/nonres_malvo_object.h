// Application support for a monitoring server on another machine: the seed files and the
// console tool of this machine, run against the server named in the object's own settings
// map through a site list "glb_qlb.txt" in each data directory and the tool's environment
// block (the process environment is never changed).
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "svcbase/malvo_config_settings.h"
#include "svccomponents/service_config_object.h"
#include "svcfiles/file_time.h"
#include "svcmalvo/malvo_object.h"
#include "svcseed/seed_tool.h"
#include "svcseed/seed_ui.h"

namespace svcseed {

// rc of a run ended at its deadline.
inline constexpr int kRemoteTimeoutRc = 1460;

class CNonResMalvoObject : public svccomponents::CServiceConfigObject {
 public:
  // programDirectory: where "ver/QHBWIMALVO.ver" tells whether this machine has the
  // server; empty: the running program's directory.
  CNonResMalvoObject(unsigned mode, const std::string& serverDirectory,
                     const std::string& portalDirectory, const std::string& clientDirectory,
                     svcmalvo::UpgradeState upgrade = {}, std::string programDirectory = {});
  ~CNonResMalvoObject() override;

  const char* GetRuntimeClassName() const override { return "CNonResMalvoObject"; }
  bool Initialize() override;
  std::string GetLevelFileStem() const override { return "QHBWIMALVO"; }

  svcbase::CMalvoConfigSettings& GetSettings() { return settings_; }
  void Seed(const std::vector<std::string>& products, SeedUi& ui);
  bool FindSqlFiles(const std::string& sqllibDirectory, std::vector<std::string>* names,
                    const std::vector<std::string>& products,
                    std::vector<svcfiles::FileTime>* times);
  bool CheckForAgentAdvisor(const std::string& sqllibDirectory,
                            const std::vector<std::string>& names) const;
  // The rc of one run: -1 when its log cannot be created (or the node id is refused).
  int RunQlbtool(const std::string& name, const std::string& dataDirectory,
                 const std::string& toolDirectory);
  // Writes dataDirectory "glb_qlb.txt" owner-only; the tool's variables for it.
  std::vector<std::string> SetRemoteEnvironment(const std::string& dataDirectory) const;
  static void ReportSeedResult(std::FILE* summary, int rc, unsigned mode,
                               const std::string& component, const std::string& seedFile,
                               const std::string& logPath, bool* anySuccess, bool* alreadyExists);

  void SetSeedClock(SeedClock clock) { clock_ = std::move(clock); }
  void SetSummaryDirectory(std::string directory) { summaryDirectory_ = std::move(directory); }
  const svcmalvo::CMalvoObject& Server() const { return *server_; }

  unsigned m_uSeedData = 0;
  std::string serverDirectory;
  std::string portalDirectory;
  std::string clientDirectory;
  std::vector<std::string> searchDirectories;

 private:
  svcmalvo::UpgradeState upgrade_;
  svcbase::CMalvoConfigSettings settings_;
  std::unique_ptr<svcmalvo::CMalvoObject> server_;
  SeedClock clock_ = SeedClock::Real();
  std::string summaryDirectory_;
};

}  // namespace svcseed
