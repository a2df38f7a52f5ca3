/*
 * Turns the working record into tree items: the record's key names the hub, definition items go
 * below it, and users are sorted into groups under its access item. The reader and the dialog both
 * enter through AddHubToTree, while AddAccessUsers also serves users added later to an existing
 * hub. The order and label texts of the items matter, because the writer reads the hub back from
 * them. A root must be in the tree before hubs are added.
 */
#include "svchubs/hub_editor.h"

#include <strings.h>

#include <utility>

#include "qfn/path.h"

namespace svchubs {

bool IsSnaProtocol(const std::string& protocol) { return strcasecmp(protocol.c_str(), "sna") == 0; }

HubEditor::HubEditor(HubTexts texts) : texts_(std::move(texts)) {}

void HubEditor::SetMalvoDirectory(const std::string& malvoDirectory) {
  directory_ = qfn::NativePath(malvoDirectory + "\\html");
  file_ = qfn::NativePath(directory_ + "\\qopxhubs.xml");
  backup_ = qfn::NativePath(directory_ + "\\qopxhubs.backup");
}

// The key leaves out the protocol, so host "srv" with port "1918" gives "srv[1918]" for each IP
// protocol and these count as the same hub. An SNA key looks like
// "NET.LU1.ZXVOLMOD.SNASOCKETS[135]".
std::string HubEditor::HubKey() const {
  // A hub the engine added is known by its name alone.
  if (record_.protocol.empty()) return record_.host;
  if (IsSnaProtocol(record_.protocol)) {
    return record_.network + "." + record_.lu + "." + record_.logMode + "." + record_.tp + "[135]";
  }
  return record_.host + "[" + record_.port + "]";
}

// Compares case exactly, unlike the hub key comparison in InsertHubItem. A null parent gives null,
// which AddAccessUsers relies on when a group does not exist.
HubItem* HubEditor::FindChildItem(HubItem* parent, const std::string& text) const {
  if (parent == nullptr) return nullptr;
  for (auto& child : parent->children) {
    if (child->text == text) return child.get();
  }
  return nullptr;
}

HubItem* HubEditor::InsertHubItem(const std::string& key) {
  HubItem* root = tree_.root();
  for (auto& child : root->children) {
    if (strcasecmp(child->text.c_str(), key.c_str()) != 0) continue;
    // Without a question callback the answer counts as No and the existing hub stays.
    if (!question_ || !question_(texts_.replaceQuestion)) return nullptr;
    tree_.Delete(child.get());
    // Delete has changed the vector being walked, so the loop must end here.
    break;
  }
  return tree_.InsertItem(root, kHubItem, key, Insert::kSorted);
}

bool HubEditor::AddHubToTree() {
  HubItem* root = tree_.root();
  if (root == nullptr) return false;
  HubItem* hub = InsertHubItem(HubKey());
  // A declined replacement is no error: returning true lets a load go on with the next hub.
  if (hub == nullptr) return true;
  // The protocol item must be the first child, as CollectHubFromTree takes it by position. It is
  // added even for an empty protocol, which then reads back as empty.
  HubItem* protocol =
      tree_.InsertItem(hub, kProtocolItem, texts_.protocol + record_.protocol, Insert::kLast);
  if (IsSnaProtocol(record_.protocol)) {
    // Network, logical unit, log mode and TP name are read back by position, so this order must
    // match the one in CollectHubFromTree.
    tree_.InsertItem(protocol, kNetworkItem, texts_.network + record_.network, Insert::kLast);
    tree_.InsertItem(protocol, kLuItem, texts_.lu + record_.lu, Insert::kLast);
    tree_.InsertItem(protocol, kLogModeItem, texts_.logMode + record_.logMode, Insert::kLast);
    tree_.InsertItem(protocol, kTpItem, texts_.tp + record_.tp, Insert::kLast);
  } else {
    tree_.InsertItem(hub, kAliasItem, texts_.alias + record_.alias, Insert::kLast);
    tree_.InsertItem(hub, kServiceItem, texts_.service + record_.service, Insert::kLast);
  }
  AddAccessUsers(hub);
  root->expanded = true;
  hub->expanded = true;
  tree_.Select(hub);
  return true;
}

// Finds the hub by climbing from whichever item was given, reuses or creates the access item and
// groups, then adds the users not yet there. Calling it again with the same users adds nothing.
bool HubEditor::AddAccessUsers(HubItem* item) {
  if (item == nullptr) return false;
  HubItem* hub = nullptr;
  HubItem* access = nullptr;
  HubItem* queryGroup = nullptr;
  HubItem* updateGroup = nullptr;
  switch (item->kind) {
    case kHubItem:
      hub = item;
      break;
    case kAccessItem:
      access = item;
      hub = item->parent;
      break;
    case kProtocolItem:
    case kAliasItem:
    case kServiceItem:
      hub = item->parent;
      break;
    case kQueryGroup:
    case kUpdateGroup:
      (item->kind == kQueryGroup ? queryGroup : updateGroup) = item;
      access = item->parent;
      hub = access->parent;
      break;
    case kQueryUser:
    case kUpdateUser:
      (item->kind == kQueryUser ? queryGroup : updateGroup) = item->parent;
      access = item->parent->parent;
      hub = access->parent;
      break;
    case kNetworkItem:
    case kLuItem:
    case kLogModeItem:
    case kTpItem:
      hub = item->parent->parent;
      break;
    default:
      return false;  // the root belongs to no hub
  }
  if (!record_.hasAccess) return false;
  if (access == nullptr) access = FindChildItem(hub, texts_.access);
  // The access item is created only once the record is known to have access, so a hub without it
  // shows no such branch.
  if (access == nullptr) access = tree_.InsertItem(hub, kAccessItem, texts_.access, Insert::kLast);
  if (!access->children.empty()) {
    if (updateGroup == nullptr) updateGroup = FindChildItem(access, texts_.update);
    if (queryGroup == nullptr) queryGroup = FindChildItem(access, texts_.query);
  }
  // Update users go in before query users, so the query loop can see them: a name in both lists of
  // the record ends up under Update alone.
  if (!record_.update.empty()) {
    if (updateGroup == nullptr) {
      updateGroup = tree_.InsertItem(access, kUpdateGroup, texts_.update, Insert::kLast);
    }
    for (const std::string& user : record_.update) {
      if (FindChildItem(updateGroup, user) == nullptr) {
        tree_.InsertItem(updateGroup, kUpdateUser, user, Insert::kSorted);
      }
    }
  }
  if (updateGroup != nullptr && !updateGroup->children.empty()) {
    access->expanded = true;
    updateGroup->expanded = true;
  }
  if (!record_.query.empty()) {
    if (queryGroup == nullptr) {
      queryGroup = tree_.InsertItem(access, kQueryGroup, texts_.query, Insert::kLast);
    }
    for (const std::string& user : record_.query) {
      // Update access includes query access.
      if (FindChildItem(updateGroup, user) != nullptr) continue;
      if (FindChildItem(queryGroup, user) == nullptr) {
        tree_.InsertItem(queryGroup, kQueryUser, user, Insert::kSorted);
      }
    }
  }
  if (queryGroup != nullptr && !queryGroup->children.empty()) {
    access->expanded = true;
    queryGroup->expanded = true;
  }
  return true;
}

}  // namespace svchubs
