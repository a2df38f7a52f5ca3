// The show file "qrbfgshw.txt" beside the program: its lines may hide the monitoring
// server or the portal server from the services list.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace svcbase {

inline constexpr char kShowFileName[] = "qrbfgshw.txt";
inline constexpr char kShowServerLine[] = "Quendal Management Server";
inline constexpr char kShowPortalServerLine[] = "Orvista Portal Server";
// The file is read up to this many bytes, and a line up to this many; past either the
// rest is ignored, logged.
inline constexpr size_t kShowFileCap = 64 * 1024;
inline constexpr size_t kShowLineCap = 4096;

struct ShowFlags {
  bool showServer = true;
  bool showPortalServer = true;
};

// The flags of the file's text: each line trimmed at both ends, an entry line (any case)
// clearing its flag; other lines are ignored.
ShowFlags ParseShowText(std::string_view text);
// The flags of "<programDirectory>/qrbfgshw.txt"; both set when it is missing, unreadable
// or not a regular file.
ShowFlags ReadShowFile(const std::string& programDirectory);

}  // namespace svcbase
