// The client node identity built from the settings, or else from what this machine says
// of itself (uname): node name, machine type and operating system.
#include <sys/utsname.h>

#include <string>

#include "qfn/settings.h"
#include "qlbcore/requester.h"

namespace qlbcore {
namespace {

// The settings of the client node identity, in one table.
constexpr qfn::TextSetting kNodeId{"QLB_NODEID", nullptr, "client node identity (may hold *HOST)"};
constexpr qfn::TextSetting kSubsystemId{"QLB_SUBSYSTEM_ID", nullptr,
                                        "subsystem part of the default identity"};
constexpr qfn::TextSetting kSystemId{"QLB_SYSTEM_ID", nullptr,
                                     "system part of the default identity"};
constexpr qfn::TextSetting kNodeType{"QLB_NODE_TYPE", nullptr, "type part of the default identity"};

constexpr size_t kPart = 10;
constexpr size_t kIdentity = 32;

std::string Cut(std::string text, size_t room) {
  const size_t width = room < kPart ? room : kPart;
  if (text.size() > width) text.resize(width);
  return text;
}

}  // namespace

const char* ClientNodeSetting() { return qfn::ReadSetting(kNodeId); }

std::string DefaultNodeIdentity() {
  utsname machine{};
  const bool known = uname(&machine) == 0;
  const char* subsystem = qfn::ReadSetting(kSubsystemId);
  const char* system = qfn::ReadSetting(kSystemId);
  const char* type = qfn::ReadSetting(kNodeType);
  std::string subsystemText = subsystem != nullptr ? subsystem : known ? machine.sysname : "";
  if (subsystemText.empty() && known) subsystemText = machine.release;
  std::string systemText = system != nullptr ? system : known ? machine.nodename : "";
  if (system == nullptr) systemText = systemText.substr(0, systemText.find('.'));
  const std::string typeText = type != nullptr ? type : known ? machine.machine : "";
  // Each part gets at most the room left in the 32-byte field.
  std::string identity = Cut(subsystemText, kIdentity);
  identity += ':';
  identity += Cut(systemText, kIdentity - identity.size());
  identity += ':';
  identity += Cut(typeText, kIdentity - identity.size());
  return identity.substr(0, kIdentity);
}

}  // namespace qlbcore
