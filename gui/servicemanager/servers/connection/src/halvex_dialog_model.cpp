/*
 * Runs the five connection dialogs through one model whose differences come from a table row
 * picked at construction. The constructor copies the settings map into the fields, with defaults
 * where a member has them; from Open on, StoreFields writes the fields back before the checks that
 * read the map. Ok goes through ports, hosts, partition file and field lengths, stops at the first
 * refusal, and may end by running the hot-standby dialog on the same map. The protocols in use are
 * read once, so they must be in the map before the model is made.
 */
#include "svcconnect/halvex_dialog_model.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <climits>

#include "svcbase/host_name.h"
#include "svcbase/log.h"
#include "texts.h"

namespace svcconnect {
namespace {

using svccomponents::HostCheckKind;
using svccomponents::PoolWarningCaption;

// The rows are filled by position, so a field added to HalvexMemberTraits needs its value at the
// same place in each row. MemberSpec searches by member, which leaves the order free except for
// the first row, its fallback. The standby rows have no ports, no NAT button and no further
// standby dialog.
const HalvexMemberTraits kMembers[] = {
    {HalvexMember::kHub,
     "Hub HALVEX Configuration",
     {1, 2, 3},
     {11, 13, 18},
     {20, 21, 22, 23},
     true,
     {"IP.UDP Settings: Hub", "IP.PIPE Settings: Hub", "IP.SPIPE Settings: Hub",
      "SNA Settings: Hub"},
     {1092, 1212, 1217, 1101},
     {1095, 1208, 1211},
     {1096, 1099, 1097},
     1100,
     1214,
     1445,
     false,
     HostCheckKind::kHub,
     true,
     133,
     PoolWarningCaption::kInvalidPortPool,
     true},
    {HalvexMember::kRemote,
     "Remote HALVEX Configuration",
     {1, 2, 3},
     {11, 13, 18},
     {20, 21, 22, 23},
     true,
     {"IP.UDP Settings: Primary Hub HALVEX", "IP.PIPE Settings: Primary Hub HALVEX",
      "IP.SPIPE Settings: Primary Hub HALVEX", "SNA Settings:  Primary Hub HALVEX"},
     {1092, 1212, 1215, 1101},
     {1095, 1208, 1211},
     {1096, 1099, 1097},
     1100,
     1218,
     1447,
     true,
     HostCheckKind::kRemote,
     true,
     134,
     PoolWarningCaption::kInvalidPortNumber,
     true},
    {HalvexMember::kNonResident,
     "Non-Resident HALVEX Connection",
     {1, 2, 3},
     {11, 13, 18},
     {20, 21, 22, 23},
     true,
     {"IP.UDP Settings:", "IP.PIPE Settings:", "IP.SPIPE Settings:", "SNA Settings:"},
     {1092, 1212, 1217, 1101},
     {1095, 1208, 1211},
     {1096, 1099, 1097},
     1100,
     1214,
     1446,
     false,
     std::nullopt,
     false,
     133,
     PoolWarningCaption::kInvalidPortNumber,
     true},
    {HalvexMember::kHubStandby,
     "Hub HALVEX Configuration for Hot Standby",
     {27, 28, 29},
     {30, 31, 32},
     {33, 34, 35, 36},
     false,
     {"IP.UDP Settings: Hot Standby HALVEX", "IP.PIPE Settings: Hot Standby HALVEX",
      "IP.SPIPE Settings: Hot Standby HALVEX", "SNA Settings:  Hot Standby HALVEX"},
     {1104, 1213, 1227, 1105},
     {1103, 1219, 1223},
     {1108, 1109, 1110},
     1111,
     0,
     0,
     true,
     HostCheckKind::kHubStandby,
     false,
     0,
     PoolWarningCaption::kInvalidPortNumber,
     true},
    {HalvexMember::kRemoteStandby,
     "Remote HALVEX Configuration for Hot Standby",
     {37, 38, 39},
     {40, 41, 42},
     {43, 44, 45, 46},
     false,
     {"IP.UDP Settings: Hot Standby HALVEX", "IP.PIPE Settings: Hot Standby HALVEX",
      "IP.SPIPE Settings: Hot Standby HALVEX", "SNA Settings:  Hot Standby HALVEX"},
     {1160, 1224, 1240, 1163},
     {1124, 1230, 1238},
     {1120, 1121, 1122},
     1123,
     0,
     0,
     true,
     HostCheckKind::kRemoteStandby,
     false,
     0,
     PoolWarningCaption::kInvalidPortNumber,
     false},
};

constexpr unsigned kCaseKey = 0;
constexpr unsigned kUdpPortKey = 12, kPipePortKey = 14, kSpipePortKey = 19;
constexpr unsigned kPartitionFileKey = 15, kPartitionNameKey = 16, kTranslationKey = 17;
constexpr unsigned kLocalLuAliasKey = 24, kRemoteTpKey = 25, kHotStandbyKey = 26;
constexpr char kDefaultTp[] = "SNASOCKETS";

// Matches the full and the short name without regard to case: on hosta.example.com both "HOSTA"
// and "hosta.example.com" are this host. An empty field names no host.
bool IsThisHost(const std::string& host) {
  if (host.empty()) return false;
  std::string shortName;
  return strcasecmp(host.c_str(), PhysicalHostName().c_str()) == 0 ||
         (svcbase::ThisHostName(&shortName) && strcasecmp(host.c_str(), shortName.c_str()) == 0);
}

// An empty path counts as missing, while a directory of that name counts as existing.
bool Exists(const std::string& path) {
  struct stat status {};
  return !path.empty() && ::stat(path.c_str(), &status) == 0;
}

}  // namespace

// Returns a reference into the static table, which the model keeps for its whole life. A member
// without a row gets the hub's.
const HalvexMemberTraits& MemberSpec(HalvexMember member) {
  for (const HalvexMemberTraits& traits : kMembers)
    if (traits.member == member) return traits;
  return kMembers[0];
}

const std::vector<std::string>& TpNames() {
  static const std::vector<std::string> names{"SNASOCKETS", "QRPLLBD", "QMVMSNAP.VIZARAZO"};
  return names;
}

std::string PhysicalHostName() {
  // The zeroed buffer is one byte longer than the size passed on, so the name ends in a null even
  // if it was cut off. A failure gives an empty name.
  char name[HOST_NAME_MAX + 1] = {};
  if (gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

std::string UpperCased(std::string text) {
  // The cast to unsigned char is needed because toupper is undefined for negative values, which
  // bytes above 127 can be as plain char.
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

CHalvexDlgModel::CHalvexDlgModel(HalvexMember member, svcbase::CMalvoConfigSettings& settings,
                                 bool silentMode)
    : traits_(MemberSpec(member)), settings_(settings), silentMode_(silentMode) {
  auto value = [&](unsigned key) { return settings_.GetValue(key); };
  // Leaves the default in place when the map has no value: an empty key 12 keeps port 1918, while
  // "1919" replaces it.
  auto takeSet = [&](unsigned key, std::string& field) {
    if (!value(key).empty()) field = value(key);
  };
  fields.caseChoice = value(kCaseKey) == "U" ? 1 : 0;
  const char* const names[] = {"IP.UDP", "IP.PIPE", "IP.SPIPE", "SNA"};
  // Key order does not matter here: "SNA" in the first key and "IP.PIPE" in the second set
  // inUse_[3] and inUse_[1]. Empty or unknown values set nothing.
  for (unsigned key : traits_.protocolKeys)
    for (int protocol = 0; protocol < 4; ++protocol)
      if (value(key) == names[protocol]) inUse_[protocol] = true;

  const bool standby =
      member == HalvexMember::kHubStandby || member == HalvexMember::kRemoteStandby;
  // A partner's values are shown as stored, without defaults. Ports and partition fields stay
  // empty, which is why StoreFields must not write them for these members.
  if (standby) {
    fields.udpHost = value(traits_.hostKeys[0]);
    fields.snaLogmode = value(traits_.snaKeys[1]);
    fields.snaTp = value(traits_.snaKeys[3]);
  } else {
    if (member == HalvexMember::kHub) fields.udpHost = PhysicalHostName();
    if (member == HalvexMember::kNonResident) fields.udpHost = UpperCased(PhysicalHostName());
    fields.udpPort = "1918";
    fields.snaLogmode = "ZXVOLMOD";
    fields.snaTp = kDefaultTp;
    // The host here is the hub of a remote server, so this machine's name is no default and an
    // empty value stays empty.
    if (member == HalvexMember::kRemote)
      fields.udpHost = value(traits_.hostKeys[0]);
    else
      takeSet(traits_.hostKeys[0], fields.udpHost);
    takeSet(kUdpPortKey, fields.udpPort);
    takeSet(traits_.snaKeys[1], fields.snaLogmode);
    takeSet(traits_.snaKeys[3], fields.snaTp);
    fields.pipePort = value(kPipePortKey);
    fields.spipePort = value(kSpipePortKey);
    fields.partitionFile = value(kPartitionFileKey);
    fields.partitionName = value(kPartitionNameKey);
  }
  fields.snaNetwork = value(traits_.snaKeys[0]);
  fields.snaLu = value(traits_.snaKeys[2]);
  fields.pipeHost = value(traits_.hostKeys[1]);
  fields.spipeHost = value(traits_.hostKeys[2]);
  if (member == HalvexMember::kRemote) {
    fields.localLuAlias = value(kLocalLuAliasKey);
    fields.remoteTp = value(kRemoteTpKey).empty() ? kDefaultTp : value(kRemoteTpKey);
  }
  // Dialog 145 is about a server on another machine, so a host that names this one is emptied.
  // That includes the default set above when key 11 is empty.
  if (member == HalvexMember::kNonResident)
    for (std::string* host : {&fields.udpHost, &fields.pipeHost, &fields.spipeHost})
      if (IsThisHost(*host)) host->clear();
}

void CHalvexDlgModel::StoreFields() {
  const bool upper = fields.caseChoice == 1;
  settings_.SetValue(kCaseKey, upper ? "U" : "M");
  // The partition file is a path, whose case names another file here; its partition name
  // follows the choice like the other names.
  if (upper)
    for (std::string* field : {&fields.udpHost, &fields.pipeHost, &fields.spipeHost,
                               &fields.snaNetwork, &fields.snaLu, &fields.snaLogmode, &fields.snaTp,
                               &fields.remoteTp, &fields.localLuAlias, &fields.partitionName})
      *field = UpperCased(*field);
  settings_.SetValue(traits_.hostKeys[0], fields.udpHost);
  // The standby dialogs share the map with the dialog that opened them. Writing their empty port
  // and partition fields would wipe the values entered there, hence the test here and at the later
  // port keys.
  if (traits_.ports) settings_.SetValue(kUdpPortKey, fields.udpPort);
  settings_.SetValue(traits_.snaKeys[0], fields.snaNetwork);
  settings_.SetValue(traits_.snaKeys[1], fields.snaLogmode);
  settings_.SetValue(traits_.snaKeys[2], fields.snaLu);
  settings_.SetValue(traits_.snaKeys[3], fields.snaTp);
  // The other members leave these two fields empty and would erase the stored alias and TP name.
  if (traits_.member == HalvexMember::kRemote) {
    settings_.SetValue(kLocalLuAliasKey, fields.localLuAlias);
    settings_.SetValue(kRemoteTpKey, fields.remoteTp);
  }
  settings_.SetValue(traits_.hostKeys[1], fields.pipeHost);
  if (traits_.ports) settings_.SetValue(kPipePortKey, fields.pipePort);
  settings_.SetValue(traits_.hostKeys[2], fields.spipeHost);
  if (traits_.ports) {
    settings_.SetValue(kSpipePortKey, fields.spipePort);
    settings_.SetValue(kPartitionFileKey, fields.partitionFile);
    settings_.SetValue(kPartitionNameKey, fields.partitionName);
  }
}

std::vector<std::string> CHalvexDlgModel::TpItems() const {
  std::vector<std::string> items;
  if (traits_.tpEmptyEntry) items.emplace_back();
  items.insert(items.end(), TpNames().begin(), TpNames().end());
  return items;
}

// The same name has different indexes: "QRPLLBD" is 2 in a list with the empty entry and 1 in
// dialog 134, which has none. The match is exact, so a lower-case name is not found.
int CHalvexDlgModel::TpIndex(const std::string& name) const {
  std::vector<std::string> items = TpItems();
  for (size_t at = 0; at < items.size(); ++at)
    if (!name.empty() && items[at] == name) return static_cast<int>(at);
  return traits_.tpEmptyEntry ? 0 : -1;
}

void CHalvexDlgModel::Open() {
  std::vector<std::string> items = TpItems();
  // A TP name that is not in the list becomes empty, and StoreFields carries that into the map, so
  // opening alone can change a stored name. Index 0 of a list with the empty entry gives the same
  // empty text.
  for (std::string* tp : {&fields.snaTp, &fields.remoteTp}) {
    int index = TpIndex(*tp);
    *tp = index < 0 ? std::string() : items[index];
  }
  StoreFields();
}

bool CHalvexDlgModel::NatEnabled() const {
  if (traits_.natButtonId == 0) return false;
  // This member goes by its protocols; the hub and remote dialogs follow the translation answer
  // that dialog 121 stored in key 17.
  if (traits_.member == HalvexMember::kNonResident) return inUse_[kIpPipe] || inUse_[kIpSpipe];
  return settings_.GetValue(kTranslationKey) == "Y";
}

bool CHalvexDlgModel::UpdateOkButton() {
  // The checks below look at the map and not at the fields, so the fields must be stored first.
  StoreFields();
  return traits_.ports ? settings_.CheckProtocols() : settings_.CheckStandbyProtocols();
}

bool CHalvexDlgModel::Ok(HalvexDialogUi& ui, bool okHasFocus) {
  StoreFields();
  if (traits_.ports) {
    const std::pair<Protocol, unsigned> ports[] = {
        {kIpUdp, kUdpPortKey}, {kIpPipe, kPipePortKey}, {kIpSpipe, kSpipePortKey}};
    // Indexed by Protocol, so the order must follow the enum's values 0 to 2.
    const svccomponents::PortKind kinds[] = {svccomponents::PortKind::kIpUdp,
                                             svccomponents::PortKind::kIpPipe,
                                             svccomponents::PortKind::kIpSpipe};
    for (const auto& [protocol, key] : ports) {
      // A bad port of a protocol that is not in use does not hold the user up.
      if (!inUse_[protocol]) continue;
      svccomponents::PortListCheck check = svccomponents::CheckPortList(
          kinds[protocol], settings_.GetValue(key), silentMode_, traits_.poolCaption);
      // Messages are shown even when the list is accepted, so a warning does not by itself keep
      // the dialog open.
      for (const svccomponents::PortMessage& message : check.messages)
        ui.ShowWarning(message.caption, message.text);
      if (!check.accepted) return false;
    }
  }
  // Dialog 145 has no host check; the constructor has already emptied the hosts that name this
  // machine.
  if (traits_.hostCheck) {
    svccomponents::HostCheckRequest request;
    request.silentMode = silentMode_;
    request.kind = *traits_.hostCheck;
    request.udpUsed = inUse_[kIpUdp];
    request.pipeUsed = inUse_[kIpPipe];
    request.spipeUsed = inUse_[kIpSpipe];
    request.udpHost = settings_.GetValue(traits_.hostKeys[0]);
    request.pipeHost = settings_.GetValue(traits_.hostKeys[1]);
    request.spipeHost = settings_.GetValue(traits_.hostKeys[2]);
    if (!ui.CheckHosts(request)) return false;
  }
  // The question comes last in the condition, so it is asked only when the file is really needed
  // and missing. With just IP.SPIPE in use and translation on, the hub and remote dialogs ask,
  // while dialog 145 does not. Silent mode does not suppress it.
  if (traits_.ports &&
      (inUse_[kIpPipe] || (traits_.partitionWarningWithSpipe && inUse_[kIpSpipe])) &&
      settings_.GetValue(kTranslationKey) == "Y" && !Exists(fields.partitionFile) &&
      !ui.AskYesNo(ProgramText(6052, "IP.PIPE Warning"),
                   ProgramText(6051,
                               "The partition file specified does not exist.\nAre you sure you "
                               "wish to continue?")))
    return false;
  // Stored again so that a field changed while one of the boxes above was open reaches the map
  // too.
  StoreFields();
  // 255 characters pass and 256 do not. The map already holds the long host by now, but the dialog
  // stays open for a correction; silent mode skips the check.
  if (!silentMode_)
    for (const std::string* host : {&fields.udpHost, &fields.pipeHost, &fields.spipeHost})
      if (host->size() > kHostFieldCap) {
        ui.ShowTooLong(kHostFieldCap);
        return false;
      }
  // Placed after the checks so that Enter in a field still shows their warnings.
  if (!okHasFocus) return false;
  // A standby dialog has 0 here and closes at once, which ends the chain after one further dialog.
  if (traits_.standbyDialog == 0 || settings_.GetValue(kHotStandbyKey) != "Y") return true;
  // The table's number is the enum's value, so 133 becomes kHubStandby. If the standby dialog is
  // cancelled, this one stays open as well.
  return ui.RunStandbyDialog(static_cast<HalvexMember>(traits_.standbyDialog));
}

}  // namespace svcconnect
