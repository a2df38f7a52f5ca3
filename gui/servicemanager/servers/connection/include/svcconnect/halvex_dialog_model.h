// The monitoring server connection dialogs without widgets: 122 (a hub's own protocols),
// 123 (a remote server's hub), 133 and 134 (the hot-standby partner of a hub and of a
// remote server) and 145 (a server on another machine). One family over the server
// settings map, which the fields follow while the dialog is open; a member table gives
// what each does differently.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "svcbase/malvo_config_settings.h"
#include "svccomponents/host_self_reference.h"
#include "svccomponents/port_list.h"

namespace svcconnect {

enum class HalvexMember {
  kHub = 122,
  kRemote = 123,
  kHubStandby = 133,
  kRemoteStandby = 134,
  kNonResident = 145
};

enum Protocol { kIpUdp = 0, kIpPipe = 1, kIpSpipe = 2, kSna = 3 };

struct HalvexMemberTraits {
  HalvexMember member;
  const char* caption;
  std::array<unsigned, 3> protocolKeys;
  std::array<unsigned, 3> hostKeys;        // IP.UDP, IP.PIPE, IP.SPIPE
  std::array<unsigned, 4> snaKeys;         // network name, log mode, LU name, TP name
  bool ports;                              // keys 12, 14, 19 and the partition keys 15, 16
  std::array<const char*, 4> groupTitles;  // IP.UDP, IP.PIPE, IP.SPIPE, SNA
  std::array<int, 4> groupIds;
  std::array<int, 3> hostIds;
  std::array<int, 3> snaEditIds;  // network name, LU name, log mode
  int tpListId;
  int spipePortId;
  int natButtonId;  // 0: none
  bool showOnFocusLoss;
  std::optional<svccomponents::HostCheckKind> hostCheck;
  bool partitionWarningWithSpipe;  // else IP.PIPE only
  int standbyDialog;               // 0: none
  svccomponents::PoolWarningCaption poolCaption;
  bool tpEmptyEntry;
};

const HalvexMemberTraits& MemberSpec(HalvexMember member);

// The TP names the lists offer, after the empty entry of the members that have one.
const std::vector<std::string>& TpNames();

struct HalvexFields {
  std::string udpHost, udpPort, pipeHost, pipePort, spipeHost, spipePort;
  std::string snaNetwork, snaLu, snaLogmode, snaTp;
  std::string remoteTp, localLuAlias;  // dialog 123
  std::string partitionFile, partitionName;
  int caseChoice = 0;  // 0 as typed, 1 upper case
};

// The window's side of OK: its boxes and the hot-standby dialog.
class HalvexDialogUi {
 public:
  virtual ~HalvexDialogUi() = default;
  virtual void ShowWarning(const std::string& caption, const std::string& text) = 0;
  // The host self-reference check; false when the user chose to correct the hosts.
  virtual bool CheckHosts(const svccomponents::HostCheckRequest& request) = 0;
  // Yes: true.
  virtual bool AskYesNo(const std::string& caption, const std::string& text) = 0;
  virtual void ShowTooLong(size_t limit) = 0;
  // Runs dialog 133 or 134 on the same map; true when it ended with OK.
  virtual bool RunStandbyDialog(HalvexMember member) = 0;
};

inline constexpr size_t kHostFieldCap = 255;

class CHalvexDlgModel {
 public:
  // The map is used, not owned, and outlives the model.
  CHalvexDlgModel(HalvexMember member, svcbase::CMalvoConfigSettings& settings, bool silentMode);

  const HalvexMemberTraits& Traits() const { return traits_; }
  bool InUse(Protocol protocol) const { return inUse_[protocol]; }

  // The fields' upper-case choice applied and every field written to its key.
  void StoreFields();
  // Opening: the TP lists' selections (an unmatched name leaves the list on its empty
  // entry, or without a choice), the fields stored, and whether NAT Settings is enabled.
  void Open();
  bool NatEnabled() const;
  // The index of the field's TP name in a list with the member's empty entry; -1 for none.
  int TpIndex(const std::string& name) const;
  std::vector<std::string> TpItems() const;
  // The fields stored; whether OK is enabled.
  bool UpdateOkButton();
  // OK's steps in order; true when the dialog closes with OK. okHasFocus: the click came
  // from the OK button itself (Enter in a field runs the checks and stays open).
  bool Ok(HalvexDialogUi& ui, bool okHasFocus);

  HalvexFields fields;

 private:
  const HalvexMemberTraits& traits_;
  svcbase::CMalvoConfigSettings& settings_;
  bool silentMode_;
  std::array<bool, 4> inUse_{};
};

// This machine's host name as the system gives it, and in the form the settings maps'
// defaults use (up to the first ".", upper case).
std::string PhysicalHostName();
std::string UpperCased(std::string text);

}  // namespace svcconnect
