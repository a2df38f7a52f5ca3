// The directories of the installation that holds the service manager's own program: the
// program lies one directory below the install home, and each component in a fixed
// directory below that home. Names match part by part ignoring case, an exact name first.
#pragma once

#include <string>
#include <string_view>

namespace svcbase {

// Empty until found; a directory that is missing keeps what it held.
struct InstallDirectories {
  std::string malvo;    // monitoring server
  std::string rzd;      // agents
  std::string mudarn6;  // agents' binaries
  std::string rzb;      // portal desktop client
  std::string wvt;
  std::string cindral;    // portal client
  std::string cindrax;    // portal server
  std::string commonBin;  // common binaries
  std::string ylq;        // browser client
  std::string program;    // the program's own directory
  bool malvoPresent = false;
  bool portalServerLocal = false;  // found below the home, not through its service
  std::string toolkitBin;          // security toolkit binaries
  std::string ldapBin;             // directory-service client binaries
  std::string mgmtBin;
  std::string msgeditBin;
  std::string helpServer;
};

// The running program's full file name.
std::string ProgramPath();

// The directory below base named by relative ("COMMON/BIN"), each part matched exactly or
// else ignoring case; empty when there is none or it is not a directory.
std::string FindSubdirectory(const std::string& base, std::string_view relative);

// The installer's directory below the home, "InstallMovanta" matched as FindSubdirectory
// matches it; home + "/InstallMovanta" when there is none.
std::string InstallerDirectory(const std::string& home);

// Fills directories from the home two levels above programPath; false when no home can be
// derived. skipPortalServer leaves the portal server's directory alone.
bool FindInstallDirectories(const std::string& programPath, bool skipPortalServer,
                            InstallDirectories* directories);

std::string FindMalvoDirectory(const std::string& programPath = ProgramPath());
std::string FindRZDDirectory(const std::string& programPath = ProgramPath());
std::string FindCindraxDirectory(const std::string& programPath = ProgramPath());
// programPath cut at its last separator; unchanged without one.
std::string GetModuleDirectory(const std::string& programPath = ProgramPath());

// The directory of a service's program, from the image path its service key holds
// (quotes and arguments left as they are); empty without one. The log line names the
// caller's member.
std::string GetDirectoryFromRegistry(
    const std::string& serviceName,
    const std::string& caller = "CQvrConfigDoc::GetDirectoryFromRegistry");

}  // namespace svcbase
