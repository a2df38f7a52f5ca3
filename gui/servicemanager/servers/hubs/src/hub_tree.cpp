/*
 * Keeps the items in a tree where each parent owns its children and the parent pointer only refers
 * back. Removing an item frees its whole subtree, so the selection is moved off it first, and
 * other pointers into it become invalid.
 */
#include "svchubs/hub_tree.h"

#include <strings.h>

#include <algorithm>

namespace svchubs {

HubItem* HubTree::InsertRoot(const std::string& text) {
  root_ = std::make_unique<HubItem>();
  root_->kind = kRootItem;
  root_->text = text;
  // The old selection pointed into the tree just destroyed.
  selected_ = nullptr;
  return root_.get();
}

HubItem* HubTree::InsertItem(HubItem* parent, int kind, const std::string& text, Insert where) {
  auto item = std::make_unique<HubItem>();
  item->kind = kind;
  item->text = text;
  item->parent = parent;
  auto& children = parent->children;
  auto at = children.end();
  if (where == Insert::kSorted) {
    at = std::find_if(children.begin(), children.end(), [&](const std::unique_ptr<HubItem>& c) {
      // Needs children already in order. Strictly greater puts an equal text last: "BETA" goes
      // after "beta" and before "gamma".
      return strcasecmp(c->text.c_str(), text.c_str()) > 0;
    });
  }
  return children.insert(at, std::move(item))->get();
}

bool IsWithin(const HubItem* item, const HubItem* node) {
  for (; item != nullptr; item = item->parent) {
    if (item == node) return true;
  }
  return false;
}

void HubTree::Delete(HubItem* item) {
  if (item == nullptr) return;
  // Must run before the erase, while the parent links can still be followed. Deleting the root
  // leaves no selection.
  if (IsWithin(selected_, item)) selected_ = item->parent;
  if (item->parent == nullptr) {
    root_.reset();
    return;
  }
  auto& siblings = item->parent->children;
  siblings.erase(std::find_if(siblings.begin(), siblings.end(),
                              [&](const std::unique_ptr<HubItem>& c) { return c.get() == item; }));
}

void HubTree::ClearHubs() {
  if (root_ == nullptr) return;
  if (selected_ != nullptr && selected_ != root_.get()) selected_ = root_.get();
  root_->children.clear();
}

}  // namespace svchubs
