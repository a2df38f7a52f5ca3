// Profile files: UTF-8 ini files of "[section]" headers and "key=value" lines, section
// and key names ignoring case, the first of a name winning. A value is everything after
// the first "=" of its line, blanks trimmed at both ends; lines starting with ";" are
// comments. Files are read only when regular and at most kMaxProfileBytes long; they are
// rewritten whole through ReplaceFile, other sections kept as written, the file's mode and
// the line end of its first line kept (0644 and "\n" for a new one).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qfn {

inline constexpr size_t kMaxProfileBytes = 1 << 20;

using ProfileEntries = std::vector<std::pair<std::string, std::string>>;

// The path of a profile file of the suite: $QUENDAL_HOME/config/<name>.
std::string ProfilePath(std::string_view name);

// The value, or fallback when the file, section or key is missing.
std::string GetProfileString(const std::string& file, std::string_view section,
                             std::string_view key, std::string_view fallback);
// The leading decimal number of the value (with its sign), 0 when it starts with none;
// fallback when the key is missing.
int64_t GetProfileInt(const std::string& file, std::string_view section, std::string_view key,
                      int64_t fallback);
// The section's keys and values in file order; empty when missing.
ProfileEntries GetProfileSection(const std::string& file, std::string_view section);
// The names of the file's sections in file order.
std::vector<std::string> GetProfileSectionNames(const std::string& file);

// Sets one value, adding the key (and the section, at the end) when missing. 0 or errno.
int WriteProfileString(const std::string& file, std::string_view section, std::string_view key,
                       std::string_view value);
// Removes a key. 0 (also when missing) or errno.
int DeleteProfileKey(const std::string& file, std::string_view section, std::string_view key);
// Removes every section of the name with its lines. 0 (also when missing) or errno.
int DeleteProfileSection(const std::string& file, std::string_view section);
// Replaces the section's entries (creating it at the end when missing). 0 or errno.
int WriteProfileSection(const std::string& file, std::string_view section,
                        const ProfileEntries& entries);

}  // namespace qfn
