// Which of a sqllib directory's seed files a seeding run takes: the rule table over the
// names matching "q*.sql" (compared in lower case), the previous install's version file of
// an upgrade, and the portal framework file moved to the front.
#pragma once

#include <string>
#include <vector>

#include "svcfiles/file_time.h"

namespace svcseed {

// 1, 2 and 3 add application support (server, portal server, both); 10 and above remove it.
inline bool RemovalMode(unsigned mode) { return mode >= 10; }

struct SeedFileRules {
  unsigned mode = 1;
  std::vector<std::string> products;  // three-letter codes, any case; empty: every product
  bool upgrade = false;               // an upgrade install
  std::string installHome;            // where "InstallMovanta" lies
  std::string versionDate;            // the previous install's version-date text
};

// The previous install's version file of a product code: install home
// "/InstallMovanta/VerPrevInstall/" version date "/" code "WIMALVO.VER", each part found
// without regard to case; empty when there is none.
std::string PreviousVersionFile(const SeedFileRules& rules, const std::string& code);

// Whether the rules keep the name; upgradeSkip is set when an installed product's
// non-upgrade file is dropped.
bool KeepSeedFile(const std::string& name, const SeedFileRules& rules, bool* upgradeSkip);

// The kept names of the directory (its regular files whose names match "q*.sql" ignoring
// case), in name order, each with its last-write time; the first "qps_qps" file is swapped
// to the front. upgradeSkip is cleared first. True when a file was kept.
bool FindSqlFiles(const std::string& directory, const SeedFileRules& rules,
                  std::vector<std::string>* names, std::vector<svcfiles::FileTime>* times,
                  bool* upgradeSkip);

// The same over names already listed (their times given alike): the fuzz target's entry.
void SelectSqlFiles(const std::vector<std::string>& candidates, const SeedFileRules& rules,
                    std::vector<std::string>* names, bool* upgradeSkip);

// The seed directory of an install directory: its "sqllib" folder, found without regard to
// case, with a final "/" ("sqllib/" when there is none).
std::string SqllibDirectory(const std::string& installDirectory);

// The console tool "qlbtool" of a directory (its name found without regard to case), when
// it is a regular file; else empty.
std::string FindTool(const std::string& directory);

// Whether a line of any of the named files, opened below directory, holds "QXADVISOR".
bool CheckForAgentAdvisor(const std::string& directory, const std::vector<std::string>& names);

}  // namespace svcseed
