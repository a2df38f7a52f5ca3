#include "svcagents/agent_connection_model.h"

#include <strings.h>

#include <cctype>

#include "svccomponents/port_list.h"

namespace svcagents {
namespace {

std::string UpperCased(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

CAgentConnectionModel::CAgentConnectionModel(AgentDialog dialog, CAgentConfigSettings& settings,
                                             bool partitionFileFlag, bool silentMode)
    : dialog_(dialog),
      settings_(settings),
      partitionFileFlag_(dialog == AgentDialog::kPrimary && partitionFileFlag),
      silentMode_(silentMode) {
  auto value = [&](AgentSettingKey key) { return settings_.GetValue(key); };
  if (value(kCase) == "M") fields.caseChoice = 0;
  const bool primary = dialog == AgentDialog::kPrimary;
  const char* const names[] = {"IP.UDP", "IP.PIPE", "IP.SPIPE", "SNA"};
  const AgentSettingKey primaryKeys[] = {kProtocol1, kProtocol2, kProtocol3};
  const AgentSettingKey secondaryKeys[] = {kFtoProtocol1, kFtoProtocol2, kFtoProtocol3};
  for (AgentSettingKey key : primary ? primaryKeys : secondaryKeys)
    for (int protocol = 0; protocol < 4; ++protocol)
      if (value(key) == names[protocol]) inUse_[protocol] = true;
  if (primary) {
    if (partitionFileFlag_) fields.partitionFile = value(kIpPipePartitionFile);
    fields.tcpipHost = value(kTcpipHost);
    fields.tcpipPort = value(kTcpipPort);
    fields.pipeHost = value(kIpPipeHost);
    fields.pipePort = value(kIpPipePort);
    fields.spipeHost = value(kIpsPipeHost);
    fields.spipePort = value(kIpsPipePort);
    if ((inUse_[kAgentIpPipe] || inUse_[kAgentIpSpipe]) && value(kIpPipeTranslationFlag) == "Y") {
      fields.partitionName = value(kIpPipePartition);
      natFlag_ = true;
    }
    fields.snaNetwork = value(kSnaNetname);
    fields.snaLogmode = value(kSnaLogmode);
    fields.snaLu = value(kSnaLuName);
    fields.snaTp = value(kSnaTpName);
    fields.snaLocalLu = value(kSnaLocalLu);
  } else {
    fields.tcpipHost = value(kFtoTcpipHost);
    fields.pipeHost = value(kFtoIpPipeHost);
    fields.spipeHost = value(kFtoIpsPipeHost);
    fields.snaNetwork = value(kFtoSnaNetname);
    fields.snaLogmode = value(kFtoSnaLogmode);
    fields.snaLu = value(kFtoSnaLuName);
    fields.snaTp = value(kFtoSnaTpName);
  }
}

void CAgentConnectionModel::StoreFields() {
  const bool upper = fields.caseChoice == 1;
  settings_.SetValue(kCase, upper ? "U" : "M");
  if (upper) {
    for (std::string* field : {&fields.tcpipHost, &fields.pipeHost, &fields.spipeHost,
                               &fields.snaNetwork, &fields.snaLu, &fields.snaLogmode})
      *field = UpperCased(*field);
    if (dialog_ == AgentDialog::kPrimary) {
      fields.snaLocalLu = UpperCased(fields.snaLocalLu);
      fields.partitionName = UpperCased(fields.partitionName);
    }
  }
  if (dialog_ == AgentDialog::kSecondary) {
    settings_.SetValue(kFtoTcpipHost, fields.tcpipHost);
    settings_.SetValue(kFtoSnaNetname, fields.snaNetwork);
    settings_.SetValue(kFtoSnaLogmode, fields.snaLogmode);
    settings_.SetValue(kFtoSnaLuName, fields.snaLu);
    settings_.SetValue(kFtoSnaTpName, fields.snaTp);
    settings_.SetValue(kFtoIpPipeHost, fields.pipeHost);
    settings_.SetValue(kFtoIpsPipeHost, fields.spipeHost);
    return;
  }
  settings_.SetValue(kTcpipHost, fields.tcpipHost);
  settings_.SetValue(kTcpipPort, fields.tcpipPort);
  settings_.SetValue(kSnaNetname, fields.snaNetwork);
  settings_.SetValue(kSnaLogmode, fields.snaLogmode);
  settings_.SetValue(kSnaLuName, fields.snaLu);
  settings_.SetValue(kSnaTpName, fields.snaTp);
  settings_.SetValue(kSnaLocalLu, fields.snaLocalLu);
  settings_.SetValue(kIpPipeHost, fields.pipeHost);
  settings_.SetValue(kIpPipePort, fields.pipePort);
  settings_.SetValue(kIpsPipeHost, fields.spipeHost);
  settings_.SetValue(kIpsPipePort, fields.spipePort);
  settings_.SetValue(kIpPipePartition, fields.partitionName);
  settings_.SetValue(kIpPipePartitionFile, fields.partitionFile);
}

std::vector<std::string> CAgentConnectionModel::TpItems() const {
  std::vector<std::string> names;
  CAgentConfigSettings::GetSnaTpNames(&names);
  return names;
}

int CAgentConnectionModel::TpIndex(const std::string& name) const {
  std::vector<std::string> items = TpItems();
  if (name.empty()) return items.empty() ? -1 : 0;
  for (size_t at = 0; at < items.size(); ++at)
    if (strncasecmp(items[at].c_str(), name.c_str(), name.size()) == 0) return static_cast<int>(at);
  return -1;
}

void CAgentConnectionModel::Open() {
  if (dialog_ == AgentDialog::kPrimary) snapshot_ = settings_;
  int index = TpIndex(fields.snaTp);
  fields.snaTp = index < 0 ? std::string() : TpItems()[index];
  StoreFields();
}

bool CAgentConnectionModel::UpdateOkButton() {
  StoreFields();
  return dialog_ == AgentDialog::kPrimary ? settings_.CheckProtocols()
                                          : settings_.CheckFTOProtocols();
}

bool CAgentConnectionModel::HostsTooLong() const {
  if (silentMode_) return false;
  for (const std::string* host : {&fields.tcpipHost, &fields.pipeHost, &fields.spipeHost})
    if (host->size() > kAgentHostFieldCap) return true;
  return false;
}

bool CAgentConnectionModel::Ok(AgentDialogUi& ui, bool okHasFocus) {
  StoreFields();
  if (HostsTooLong()) {
    ui.ShowTooLong(kAgentHostFieldCap);
    return false;
  }
  if (dialog_ == AgentDialog::kSecondary) return okHasFocus;
  const struct {
    AgentProtocol protocol;
    AgentSettingKey key;
    svccomponents::PortKind kind;
  } ports[] = {{kAgentIpUdp, kTcpipPort, svccomponents::PortKind::kIpUdp},
               {kAgentIpPipe, kIpPipePort, svccomponents::PortKind::kIpPipe},
               {kAgentIpSpipe, kIpsPipePort, svccomponents::PortKind::kIpSpipe}};
  for (const auto& port : ports) {
    if (!inUse_[port.protocol]) continue;
    svccomponents::PortListCheck check =
        svccomponents::CheckPortList(port.kind, settings_.GetValue(port.key), silentMode_,
                                     svccomponents::PoolWarningCaption::kInvalidPortNumber);
    for (const svccomponents::PortMessage& message : check.messages)
      ui.ShowWarning(message.caption, message.text);
    if (!check.accepted) return false;
    // Only the IP.UDP list goes back into its field; the others stay as typed.
    if (port.protocol == kAgentIpUdp) fields.tcpipPort = check.normalised;
  }
  StoreFields();
  if (!okHasFocus) return false;
  if (settings_.GetValue(kFtoFlag) != "Y") return true;
  return ui.RunSecondary();
}

void CAgentConnectionModel::Cancel() {
  if (dialog_ != AgentDialog::kPrimary) return;
  for (AgentSettingKey key : AgentSettingKeys()) {
    std::string value = snapshot_.GetValue(key);
    if (!value.empty()) settings_.SetValue(key, value);
  }
}

}  // namespace svcagents
