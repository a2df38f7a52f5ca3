/*
 * Holds the logic of the hubs dialog and the hub entry dialog without widgets. A hub entry is
 * filled through setters, passes CheckOk, and is then copied into the editor's working record,
 * from which the editor builds the tree items. The hubs model and HubEditor share that one record
 * and one tree, so each command fills the record just before the editor call that reads it.
 * Questions and warnings travel back through HubsDialogUi.
 */
#include "svchubs/hub_dialogs.h"

#include <strings.h>
#include <sys/stat.h>

#include <utility>

#include "svcbase/malvo_config_settings.h"

namespace svchubs {

HubServer HubServerFromSettings(const svcbase::CMalvoConfigSettings& settings) {
  HubServer server;
  server.type = settings.GetValue(svcbase::kMalvoType);
  server.name = settings.GetValue(svcbase::kMalvoName);
  return server;
}

long PortNumber(const std::string& text) {
  long value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') break;
    // Growth stops once the value passes 1000000, so a long digit string cannot overflow:
    // "99999999" ends at 9999999, still out of the port range.
    if (value <= 1000000) value = value * 10 + (c - '0');  // stays over 65535 once past it
  }
  return value;
}

HubEntryModel::HubEntryModel(const std::string& serverType, const std::string& serverName) {
  // The prefix is cut by length, 4 or 7 characters, and is not compared: type "HUB" with
  // "HUB_SRV1" gives "SRV1". A name no longer than the prefix gives an empty local host.
  const size_t prefix = strcasecmp(serverType.c_str(), "HUB") == 0 ? 4 : 7;
  localHost_ = serverName.size() > prefix ? serverName.substr(prefix) : std::string();
}

void HubEntryModel::ChooseProtocol(int index) {
  protocolChoice_ = index;
  // With -1 the last real index stays, so the enabled group does not change although CheckOk sees
  // no choice.
  if (index >= 0) protocolIndex_ = index;
}

void HubEntryModel::SetHost(const std::string& host) {
  host_ = host;
  if (strcasecmp(host.c_str(), localHost_.c_str()) == 0) {
    alias_ = "SOAP";
    aliasEnabled_ = false;
  } else {
    aliasEnabled_ = true;
  }
}

// The order decides which field gets the focus. An SNA entry is not checked for host or port, and
// an IP entry not for the SNA fields.
EntryProblem HubEntryModel::CheckOk() {
  if (protocolChoice_ < 0) return {EntryField::kProtocol, "Please select a transport."};
  if (alias_.empty()) return {EntryField::kAlias, "Please provide an alias."};
  if (protocolChoice_ <= 2) {
    if (host_.empty()) return {EntryField::kHost, "Please provide a host name."};
    const long port = PortNumber(port_);
    if (port < 100 || port > 65535) {
      port_.clear();
      return {EntryField::kPort, "Please provide a port number between 100 and 65535."};
    }
    return {};
  }
  if (network_.empty()) return {EntryField::kNetwork, "Please provide a network ID."};
  if (lu_.empty()) return {EntryField::kLu, "Please provide a logical unit name."};
  if (logMode_.empty()) return {EntryField::kLogMode, "Please provide a log mode."};
  if (tpIndex_ < 0) return {EntryField::kTp, "Please select a TP Name."};
  return {};
}

// Call it only after CheckOk found no problem: the choices index the name tables directly, and -1
// would read outside them.
void HubEntryModel::CopyTo(HubRecord* record) const {
  record->protocol = kProtocolNames[protocolChoice_];
  record->alias = alias_;
  record->service = alias_;
  if (IsSnaProtocol(record->protocol)) {
    record->network = network_;
    record->lu = lu_;
    record->logMode = logMode_;
    record->tp = kTpNames[tpIndex_];
  } else {
    record->host = host_;
    record->port = std::to_string(PortNumber(port_));  // what the check accepted
  }
  // Users left in the record from an earlier hub are ignored while this is false, so a new hub
  // starts without an access item.
  record->hasAccess = false;
}

SoapHubsModel::SoapHubsModel(HubServer server, const std::string& malvoDirectory, HubsDialogUi& ui)
    : server_(std::move(server)), ui_(ui) {
  editor_.SetMalvoDirectory(malvoDirectory);
  // The callbacks capture this, so the model must stay at the address where it was constructed.
  editor_.SetQuestion([this](const std::string& text) { return ui_.AskReplace(text); });
  editor_.SetWarning(
      [this](const std::string& text) { ui_.ShowMessage(MessageIcon::kWarning, text); });
}

void SoapHubsModel::Open() {
  // The root must come first, since AddHubToTree fails without one and the load would end with
  // kBadElement.
  editor_.tree().InsertRoot(editor_.texts().root);
  struct stat status {};
  if (stat(editor_.hubFile().c_str(), &status) == 0) editor_.LoadHubFile(editor_.hubFile());
}

void SoapHubsModel::AddHub() {
  HubEntryModel entry(server_.type, server_.name);
  if (!ui_.RunHubEntry(&entry)) return;
  entry.CopyTo(&editor_.record());
  editor_.AddHubToTree();
}

void SoapHubsModel::AddUser(const std::string& user, int access) {
  HubItem* item = editor_.tree().selected();
  if (item == nullptr) return;
  if (item->kind == kRootItem) {
    if (!item->children.empty()) {
      ui_.ShowMessage(MessageIcon::kInformation,
                      "Select the hub tree item to which the user will be added.");
    } else {
      // On an empty tree the command opens the hub entry dialog instead; the user name is not
      // used.
      AddHub();
    }
    return;
  }
  if (user.empty()) {
    ui_.ShowMessage(MessageIcon::kWarning, "Please provide a user name.");
    ui_.FocusUserEdit();
    return;
  }
  if (access != kQueryAccess && access != kUpdateAccess) {
    ui_.ShowMessage(MessageIcon::kWarning, "Please select at least one access privilege");
    return;
  }
  HubRecord& record = editor_.record();
  // The record only carries this one user to AddAccessUsers: the flag lets the call proceed, and
  // both lists are emptied before and after so that no other name comes along.
  record.hasAccess = true;
  record.query.clear();
  record.update.clear();
  (access == kQueryAccess ? record.query : record.update).push_back(user);
  editor_.AddAccessUsers(item);
  record.query.clear();
  record.update.clear();
}

bool SoapHubsModel::HasContextMenu(const HubItem* item) {
  if (item == nullptr) return false;
  switch (item->kind) {
    case kHubItem:
    case kAccessItem:
    case kQueryGroup:
    case kUpdateGroup:
    case kQueryUser:
    case kUpdateUser:
      return true;
    default:
      return false;
  }
}

void SoapHubsModel::DeleteSelected() {
  HubItem* item = editor_.tree().selected();
  if (item == nullptr) return;
  if (item->kind == kRootItem) {
    ClearTree();
    return;
  }
  // Protocol, alias, service and SNA items stay because CollectHubFromTree rebuilds the hub from
  // them when saving.
  if (HasContextMenu(item)) editor_.tree().Delete(item);
}

void SoapHubsModel::ClearTree() { editor_.tree().ClearHubs(); }

}  // namespace svchubs
