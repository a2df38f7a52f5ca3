// sekvartool: removes one application's use of the security toolkit and, when no other
// application uses it, runs the toolkit's uninstaller and removes its shared-library
// entries.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace sekvartool {

inline constexpr const char* kRegAppsKey = "SOFTWARE\\Helmora\\WDX7\\CurrentVersion\\REGAPPS";
inline constexpr const char* kCurrentVersionKey = "SOFTWARE\\Helmora\\WDX7\\CurrentVersion";
inline constexpr const char* kUninstallKey = "SOFTWARE\\Helmora\\WDX7\\CurrentVersion\\Uninstall";
inline constexpr const char* kSharedDllsKey =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\SharedDlls";
// The toolkit's uninstaller, in its install directory.
inline constexpr const char* kUninstallerName = "Isuninst.exe";

// Messages go to out, or nowhere when it is null (WDX_VERBOSE unset).
int LaunchProgram(std::FILE* out, bool force);

// The arguments after the program name. The exit code (0 to 6).
int RunSekvartool(const std::vector<std::string>& arguments, std::FILE* out);

}  // namespace sekvartool
