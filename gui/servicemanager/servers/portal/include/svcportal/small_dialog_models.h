// Four small modal dialogs other parts of the service manager open, without widgets: the
// reboot prompt after a configuration that needs a restart (135), the remote computer whose
// services are to be managed (136), the choice of one ENV file to edit (138), and the help
// text on ports and port pools beside the port fields (156).
#pragma once

#include <string>
#include <vector>

namespace svcportal {

// Dialog 135: the list's lines, the hints after the heading lines when there are any.
std::vector<std::string> RebootLines(const std::vector<std::string>* hints);
// The warning shown when the restart cannot be asked for (string 6142).
std::string RebootFailedText();
// Asks the system to restart through the service stand-in, logged; the warning when it
// refuses is the caller's. True when the restart was asked for.
bool RequestSystemRestart();

// Dialog 136: the computer name typed is too long (outside silent mode only).
inline constexpr size_t kRemoteHostCap = 255;
bool RemoteHostTooLong(const std::string& name, bool silentMode);

// Dialog 138: entries "key|description".
struct EnvFileChoice {
  std::string key;
  int index = -1;
};
// The list's lines: key, ": ", description (an entry without "|" is all key).
std::vector<std::string> EnvFileLines(const std::vector<std::string>& entries);
// The choice of the selected line (-1: none): its text up to its first ":", trimmed.
EnvFileChoice ChooseEnvFile(const std::vector<std::string>& lines, int selected);

// Dialog 156: its four texts, in order.
const std::vector<std::string>& PortPoolHelpTexts();

}  // namespace svcportal
