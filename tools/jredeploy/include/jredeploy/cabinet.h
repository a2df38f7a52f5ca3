// Expanding the runtime's cabinet "java.cab" into the install directory (over libmspack).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace jredeploy {

// Expands <files directory>/java.cab below the install directory (created first): every
// file with its subdirectories, mode 0644, its cabinet date and time (local) as its
// modification time. 0, or 4 when the cabinet cannot be opened, is none, has files that
// share bytes, holds more than JREDEPLOY_EXPANSION_RATIO allows, or a file cannot be
// expanded (a target that is a link, a FIFO or anything but a regular file included).
int ExpandCabFile(const std::string& filesDirectory, const std::string& installDirectory);

// The path below the install directory that a file name from a cabinet is written to:
// "\" separators made "/". Nothing for a name that could lead elsewhere (absolute, with a
// ".." part) or names no file (empty, or ending in a separator).
std::optional<std::string> CabinetTargetName(std::string_view name);

// The cabinet error code (0 to 11) that a libmspack error stands for, and its text.
int CabinetErrorCode(int mspackError);
const char* CabinetErrorText(int code);

}  // namespace jredeploy
