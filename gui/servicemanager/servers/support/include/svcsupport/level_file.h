// The build-level file a product leaves beside each component it was installed into: its
// readable title, the level of its latest build, and whether that level is recent enough
// for the seed files of the products that need one.
#pragma once

#include <string>

namespace svcsupport {

// 1: the monitoring-server and workstation lists; 2: the portal-server list.
enum LevelFileMode { kMonitoringLevels = 1, kPortalLevels = 2 };

struct LevelFileOptions {
  int mode = kMonitoringLevels;
  bool portalFrameworkFile = false;  // the seed file belongs to the portal framework
  bool migrationFile = false;        // a migration file of the portal-server list
  bool levelCheck = false;           // the level decision may refuse the product
};

// Reads the level file at path (read as the service manager's text files are: 64 KiB a
// line, 16 MiB a file). title starts as the product code and gets the title found;
// version gets the level token of the latest build of the product's driver lines. False
// only when the level check is on and a level-tested product's level is too low; a file
// that cannot be read leaves title and version as they are and answers true.
bool ReadLevelFile(const LevelFileOptions& options, const std::string& path, std::string* title,
                   const std::string& productCode, std::string* version);

}  // namespace svcsupport
