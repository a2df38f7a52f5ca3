// The check of a port field of the server and agent connection dialogs: blank-separated
// ports and "low-high" port pools, with the warning boxes that explain a refusal or a
// reserved port. Every dialog that takes a port list runs this one check.
#pragma once

#include <string>
#include <vector>

namespace svccomponents {

// The protocol a port text is for; only IP.UDP takes port pools outside silent mode.
enum class PortKind { kIpUdp = 1, kIpPipe = 2, kIpSpipe = 4 };

// One warning box of the check, in the order shown. In silent mode the texts are not
// loaded: the box shows its caption only.
struct PortMessage {
  int textNumber = 0;
  std::string caption;
  std::string text;
};

struct PortListCheck {
  bool accepted = false;
  std::string normalised;  // the words joined by single blanks, when accepted
  std::vector<PortMessage> messages;
};

// The caption of the reserved-port warning of a pool: "Invalid Port Pool" (string 6046) in
// the hub's dialog, "Invalid Port Number" (string 6048) in the others.
enum class PoolWarningCaption { kInvalidPortPool, kInvalidPortNumber };

// A port and each pool bound must be 1 to 65535 and a pool's low bound at most its high
// bound; a bound of more than five digits is refused without conversion.
PortListCheck CheckPortList(PortKind kind, const std::string& text, bool silentMode,
                            PoolWarningCaption poolCaption);

// The check with its boxes shown (warning icon, OK). When accepted, text becomes the
// normalised list.
bool ValidatePortList(PortKind kind, std::string& text, bool silentMode,
                      PoolWarningCaption poolCaption = PoolWarningCaption::kInvalidPortNumber);

}  // namespace svccomponents
