#include "svcportal/portava_config_model.h"

#include <utility>

#include "svcagents/agent_object.h"
#include "svcbase/log.h"
#include "svccomponents/descriptor_file.h"
#include "svccomponents/port_list.h"
#include "texts.h"

namespace svcportal {

namespace {

using svcagents::AgentSettingKey;

constexpr int kInvalidServerHost = 6067;
constexpr const char* kProtocolNames[] = {"IP.UDP", "IP.PIPE", "IP.SPIPE", "SNA"};

struct AddressKeys {
  PortalProtocol protocol;
  AgentSettingKey host;
  AgentSettingKey port;
};
constexpr AddressKeys kAddressKeys[] = {
    {kIpUdp, svcagents::kTcpipHost, svcagents::kTcpipPort},
    {kIpPipe, svcagents::kIpPipeHost, svcagents::kIpPipePort},
    {kIpSpipe, svcagents::kIpsPipeHost, svcagents::kIpsPipePort}};

void UpperCase(std::string& text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
}

}  // namespace

std::array<bool, 4> ProtocolsInUse(const svcagents::CAgentConfigSettings& settings) {
  std::array<bool, 4> inUse{};
  for (AgentSettingKey key : {svcagents::kProtocol1, svcagents::kProtocol2, svcagents::kProtocol3})
    for (int protocol = 0; protocol < 4; ++protocol)
      if (settings.GetValue(key) == kProtocolNames[protocol]) inUse[protocol] = true;
  return inUse;
}

CPortavaConfigModel::CPortavaConfigModel(PortavaConfigSetup setup,
                                         svcagents::CAgentConfigSettings& settings,
                                         const svcagents::CAgentConfigSettings& previousSettings)
    : setup_(std::move(setup)), settings_(settings), previous_(previousSettings) {
  inUse_ = ProtocolsInUse(settings_);
  translation_ = inUse_[kIpPipe] && settings_.GetValue(svcagents::kIpPipeTranslationFlag) == "Y";
  svcagents::CAgentConfigSettings::GetSnaTpNames(&tpNames_);

  PortavaConfigFields& f = fields;
  if (setup_.partitionFileFlag)
    f.partitionFile = settings_.GetValue(svcagents::kIpPipePartitionFile);
  f.udpHost = settings_.GetValue(svcagents::kTcpipHost);
  f.udpPort = settings_.GetValue(svcagents::kTcpipPort);
  f.pipeHost = settings_.GetValue(svcagents::kIpPipeHost);
  f.pipePort = settings_.GetValue(svcagents::kIpPipePort);
  f.spipeHost = settings_.GetValue(svcagents::kIpsPipeHost);
  f.spipePort = settings_.GetValue(svcagents::kIpsPipePort);
  f.snaNetwork = settings_.GetValue(svcagents::kSnaNetname);
  f.snaLogmode = settings_.GetValue(svcagents::kSnaLogmode);
  f.snaLu = settings_.GetValue(svcagents::kSnaLuName);
  f.snaTp = settings_.GetValue(svcagents::kSnaTpName);
  f.snaLocalLu = settings_.GetValue(svcagents::kSnaLocalLu);
  if (translation_) f.partitionName = settings_.GetValue(svcagents::kIpPipePartition);
  f.upperCase = settings_.GetValue(svcagents::kCase) != "M";

  if (setup_.portal != nullptr) ldap_.Read(*setup_.portal);
  f.ldap = ldap_.Is(kLdapEnabled, "YES");
  f.singleSignOn = f.ldap && ldap_.Is(kLdapSingleSignOnEnabled, "YES");
}

CPortavaConfigModel::~CPortavaConfigModel() { Close(); }

bool CPortavaConfigModel::LdapEnabled() const {
  return setup_.portal != nullptr && setup_.portal->GetDisplayVersion() >= kFirstLdapVersion;
}

int CPortavaConfigModel::TpIndex() const {
  for (size_t i = 0; i < tpNames_.size(); ++i)
    if (svccomponents::SameText(tpNames_[i], fields.snaTp)) return static_cast<int>(i);
  return -1;
}

void CPortavaConfigModel::StoreFields() {
  PortavaConfigFields& f = fields;
  settings_.SetValue(svcagents::kCase, f.upperCase ? "U" : "M");
  if (f.upperCase)
    for (std::string* name : {&f.udpHost, &f.pipeHost, &f.spipeHost, &f.snaNetwork, &f.snaLogmode,
                              &f.snaLu, &f.snaLocalLu, &f.partitionName})
      UpperCase(*name);
  const std::pair<AgentSettingKey, const std::string*> stores[] = {
      {svcagents::kTcpipHost, &f.udpHost},
      {svcagents::kTcpipPort, &f.udpPort},
      {svcagents::kSnaNetname, &f.snaNetwork},
      {svcagents::kSnaLogmode, &f.snaLogmode},
      {svcagents::kSnaLuName, &f.snaLu},
      {svcagents::kSnaTpName, &f.snaTp},
      {svcagents::kSnaLocalLu, &f.snaLocalLu},
      {svcagents::kIpPipeHost, &f.pipeHost},
      {svcagents::kIpPipePort, &f.pipePort},
      {svcagents::kIpsPipeHost, &f.spipeHost},
      {svcagents::kIpsPipePort, &f.spipePort},
      {svcagents::kIpPipePartition, &f.partitionName},
      {svcagents::kIpPipePartitionFile, &f.partitionFile}};
  for (const auto& [key, value] : stores) settings_.SetValue(key, *value);
}

bool CPortavaConfigModel::UpdateOkButton() {
  StoreFields();
  return settings_.CheckProtocols();
}

bool CPortavaConfigModel::CheckPorts(PortavaConfigUi& ui) {
  const std::pair<PortalProtocol, svccomponents::PortKind> checks[] = {
      {kIpUdp, svccomponents::PortKind::kIpUdp},
      {kIpPipe, svccomponents::PortKind::kIpPipe},
      {kIpSpipe, svccomponents::PortKind::kIpSpipe}};
  std::string* const texts[] = {&fields.udpPort, &fields.pipePort, &fields.spipePort};
  for (const auto& [protocol, kind] : checks) {
    if (!inUse_[protocol]) continue;
    svccomponents::PortListCheck check =
        svccomponents::CheckPortList(kind, *texts[protocol], setup_.silentMode,
                                     svccomponents::PoolWarningCaption::kInvalidPortPool);
    for (const svccomponents::PortMessage& message : check.messages)
      ui.ShowWarning(message.caption, message.text);
    if (!check.accepted) return false;
    // Only the IP.UDP edit gets the list back with single blanks.
    if (protocol == kIpUdp) fields.udpPort = check.normalised;
  }
  return true;
}

std::optional<AddressChange> CPortavaConfigModel::MovedAddress() const {
  const std::array<bool, 4> usedBefore = ProtocolsInUse(previous_);
  std::optional<AddressChange> moved;
  for (const AddressKeys& keys : kAddressKeys) {
    if (!usedBefore[keys.protocol]) continue;
    AddressChange change{{previous_.GetValue(keys.host), previous_.GetValue(keys.port)},
                         {settings_.GetValue(keys.host), settings_.GetValue(keys.port)}};
    if (!svccomponents::SameText(change.from.host, change.to.host) ||
        !svccomponents::SameText(change.from.port, change.to.port))
      moved = std::move(change);
  }
  return moved;
}

bool CPortavaConfigModel::Reconfigure(PortavaConfigUi& ui, const AddressChange& change) {
  // The four values become the script's words: each must be one host or one port.
  if (!IsScriptableChange(change)) {
    svcbase::LogWrite(
        "CPortavaConfigDlg::OnOK: an address is no host name or port; the "
        "reconfiguration script does not run\n");
    ui.ShowError(ProgramText(kInvalidServerHost, "Invalid server host name specified"));
    return false;
  }
  ui.SetBusy(true);
  RunReconfigureScript(setup_.portalDirectory, change);
  ui.ShowInformation(
      ReconfigureResultText(CustomDataKept(setup_.portalDirectory, change.from), change.from));
  ui.SetBusy(false);
  return true;
}

void CPortavaConfigModel::OfferWarehouse(PortavaConfigUi& ui) {
  svcagents::CAgentObject* portal = setup_.portal;
  if (portal == nullptr) return;
  std::string dsw1;
  const bool stored = portal->CheckCindraxRegistry(&dsw1) == 0;
  if (stored || setup_.silentMode || !ui.AskQuestion(kWarehouseQuestion)) return;
  if (!portal->IsSekvarEnvSet()) portal->SetSekvarEnvVar();
  ui.RunWarehouseDialog(*portal);
}

bool CPortavaConfigModel::Ok(PortavaConfigUi& ui, bool okHasFocus) {
  StoreFields();
  if (fields.ldap) {
    if (!ui.RunLdapDialog(ldap_.Map())) return false;
    ldap_.Set(kLdapEnabled, "YES");
  } else {
    ldap_.Set(kLdapEnabled, "NO");
  }
  if (fields.ldap && fields.singleSignOn) {
    const bool started = setup_.portal != nullptr && setup_.portal->IsStarted();
    if (!ui.RunSingleSignOnDialog(ldap_.Map(), started)) return false;
    ldap_.Set(kLdapSingleSignOnEnabled, "YES");
  } else {
    ldap_.Set(kLdapSingleSignOnEnabled, "NO");
  }
  if (!CheckPorts(ui)) return false;
  StoreFields();
  if (!okHasFocus) return false;

  if (setup_.reconfigure) {
    if (std::optional<AddressChange> change = MovedAddress()) {
      if (!ui.AskQuestion(kSnapshotQuestion)) {
        Close();
        return true;
      }
      if (!Reconfigure(ui, *change)) return false;
    }
  }
  OfferWarehouse(ui);
  if (setup_.portal != nullptr && !ldap_.Write(*setup_.portal)) {
    ui.ShowError("The LDAP settings cannot be written to " + setup_.portal->GetEnvFile() + ".");
    return false;
  }
  Close();
  return true;
}

}  // namespace svcportal
