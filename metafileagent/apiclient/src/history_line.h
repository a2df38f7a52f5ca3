// Lines of a command history file: the boot time first, then "id#key" lines.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace qavclient {

// The file's lines without their line feeds; lines longer than 79 characters are no
// lines of the file's form and come back empty.
std::vector<std::string> split_history_lines(const std::string& text);
// The leading decimal number of a line (0 when none).
int history_number(const std::string& line);
// The key of a line that belongs to `application`: the id followed directly by "#".
std::optional<int> history_key_for(const std::string& line, const char* application);
// The key after a line's first "#", whoever it belongs to.
std::optional<int> history_any_key(const std::string& line);

}  // namespace qavclient
