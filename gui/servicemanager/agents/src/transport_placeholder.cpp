// The transport placeholder of an agent descriptor: the transport line of every [Local
// Settings] section stands as name + "=@Protocol@" until a configuration run fills it in.
#include <string>
#include <vector>

#include "svcagents/agent_object.h"
#include "svccomponents/descriptor_file.h"

namespace svcagents {

namespace {

using svccomponents::SameText;
using svccomponents::TrimLine;

bool IsHeader(const std::string& trimmed) { return !trimmed.empty() && trimmed.front() == '['; }

// The value of the first transport line of a [Local Settings] section, or false.
bool FirstTransportValue(const std::string& name, const std::vector<std::string>& lines,
                         std::string* value) {
  bool inside = false;
  for (const std::string& line : lines) {
    std::string trimmed = TrimLine(line);
    if (IsHeader(trimmed)) {
      inside = SameText(trimmed, "[Local Settings]");
    } else if (inside && line.find(name) != std::string::npos) {
      size_t equals = line.find('=');
      *value = equals == std::string::npos ? std::string() : line.substr(equals + 1);
      return true;
    }
  }
  return false;
}

}  // namespace

bool RewriteTransportPlaceholder(const std::string& transportVariable,
                                 std::vector<std::string>* lines) {
  std::string value;
  if (transportVariable.empty() || !FirstTransportValue(transportVariable, *lines, &value) ||
      SameText(value, kProtocolPlaceholder))
    return false;
  bool inside = false;
  for (std::string& line : *lines) {
    std::string trimmed = TrimLine(line);
    if (IsHeader(trimmed)) {
      inside = SameText(trimmed, "[Local Settings]");
      line = trimmed;
    } else if (!inside) {
      line = trimmed;
    } else if (line.find(transportVariable) != std::string::npos) {
      line = transportVariable + "=" + kProtocolPlaceholder;
    }
  }
  return true;
}

}  // namespace svcagents
