// The tree the SOAP server hubs dialog edits: one root, one subtree per hub, every item
// with its kind code. Free of widgets; the dialog's tree view mirrors it.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace svchubs {

enum HubKind {
  kRootItem = -1,
  kHubItem = -2,
  kProtocolItem = -3,
  kAliasItem = -4,
  kServiceItem = -5,
  kAccessItem = -6,
  kQueryGroup = -7,
  kUpdateGroup = -8,
  kQueryUser = -9,
  kUpdateUser = -10,
  kNetworkItem = -11,
  kLuItem = -12,
  kLogModeItem = -13,
  kTpItem = -14,
};

struct HubItem {
  int kind = kRootItem;
  std::string text;
  bool expanded = false;
  HubItem* parent = nullptr;
  std::vector<std::unique_ptr<HubItem>> children;
};

enum class Insert { kSorted, kLast };

class HubTree {
 public:
  HubItem* root() const { return root_.get(); }
  HubItem* selected() const { return selected_; }
  void Select(HubItem* item) { selected_ = item; }

  // The root item, replacing any earlier one.
  HubItem* InsertRoot(const std::string& text);
  // Sorted: before the first child whose text is greater ignoring case (an equal text goes
  // after its equals), as the tree control's alphabetical insertion.
  HubItem* InsertItem(HubItem* parent, int kind, const std::string& text, Insert where);
  // Removes the item with its subtree; the selection moves to the parent when it was inside.
  void Delete(HubItem* item);
  // Removes every child of the root.
  void ClearHubs();

 private:
  std::unique_ptr<HubItem> root_;
  HubItem* selected_ = nullptr;
};

// True when item is node or lies below it.
bool IsWithin(const HubItem* item, const HubItem* node);

}  // namespace svchubs
