// The agent connection dialogs without widgets: 104 for the primary monitoring server and
// 132 for the secondary one, over the agent settings map, which the fields follow while
// the dialog is open. Dialog 104 keeps a snapshot of the map from its opening, which
// Cancel writes back.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "svcagents/agent_config_settings.h"
#include "svcagents/program_text.h"

namespace svcagents {

enum class AgentDialog { kPrimary = 104, kSecondary = 132 };

enum AgentProtocol { kAgentIpUdp = 0, kAgentIpPipe = 1, kAgentIpSpipe = 2, kAgentSna = 3 };

struct AgentFields {
  std::string tcpipHost, tcpipPort, pipeHost, pipePort, spipeHost, spipePort;
  std::string snaNetwork, snaLu, snaLogmode, snaTp, snaLocalLu;
  std::string partitionFile, partitionName;
  int caseChoice = 1;  // 0 as typed, 1 upper case
};

// The window's side of OK.
class AgentDialogUi {
 public:
  virtual ~AgentDialogUi() = default;
  virtual void ShowWarning(const std::string& caption, const std::string& text) = 0;
  virtual void ShowTooLong(size_t limit) = 0;
  // Dialog 132 on the same map with the same caption; true when it ended with OK.
  virtual bool RunSecondary() = 0;
};

inline constexpr size_t kAgentHostFieldCap = 255;

class CAgentConnectionModel {
 public:
  // The map is used, not owned, and outlives the model. The partition-file flag says that
  // the agent's address translation includes a partition file (dialog 104 only).
  CAgentConnectionModel(AgentDialog dialog, CAgentConfigSettings& settings, bool partitionFileFlag,
                        bool silentMode);

  AgentDialog Dialog() const { return dialog_; }
  bool InUse(AgentProtocol protocol) const { return inUse_[protocol]; }
  bool PartitionFileFlag() const { return partitionFileFlag_; }
  // IP.PIPE or IP.SPIPE in use with "IPPIPE_Translation_Flag" "Y": "NAT Settings" and
  // the partition name apply.
  bool NatFlag() const { return natFlag_; }

  // "Case", the upper-case choice applied, and every field written in the dialog's order;
  // an empty field removes its setting.
  void StoreFields();
  // The snapshot (104), the TP list's first entry beginning with the stored name, and the
  // fields stored.
  void Open();
  std::vector<std::string> TpItems() const;
  // The first entry beginning with the name without regard to case, 0 for an empty name,
  // -1 for none.
  int TpIndex(const std::string& name) const;
  bool UpdateOkButton();
  // OK's steps; true when the dialog closes with OK.
  bool Ok(AgentDialogUi& ui, bool okHasFocus);
  // Dialog 104 puts back every setting that existed at its opening; 132 keeps the map.
  void Cancel();

  AgentFields fields;

 private:
  bool HostsTooLong() const;

  AgentDialog dialog_;
  CAgentConfigSettings& settings_;
  CAgentConfigSettings snapshot_;
  bool partitionFileFlag_;
  bool silentMode_;
  bool natFlag_ = false;
  std::array<bool, 4> inUse_{};
};

}  // namespace svcagents
