// The tree operations inside: searching, inserting, moving entries between siblings,
// deleting and joining. Every call runs under the file lock of the operation frame and
// leaves its reason in the thread's numbers (status.h) when it fails.
#pragma once

#include <cstdint>
#include <vector>

#include "btree/tree.h"

namespace qbsfiles::btree {

// A pair on its way through the search and insertion stages. key points into the
// caller's bytes or a pinned node; child is the block an interior entry leads to.
struct KeyInfo {
  const uint8_t* key = nullptr;
  uint32_t length = 0;
  int32_t item = 0;
  bool duplicates = true;
  uint32_t child = 0;
};

// A pair copied out of a node, for when the node may change or go.
struct OwnedPair {
  std::vector<uint8_t> key;
  int32_t item = 0;
  KeyInfo Info(bool duplicates = true, uint32_t child = 0) const {
    return KeyInfo{key.data(), static_cast<uint32_t>(key.size()), item, duplicates, child};
  }
};

// What a node is needed for: a node of the tree (an unused one is corruption), or any.
enum class Use { kTree, kAny };

uint8_t* GetTreeNode(cb_tree* tree, uint32_t block, Context context, Use use = Use::kTree);
inline Node NodeOf(cb_tree* tree, uint8_t* data) { return Node(data, tree->ctl->blksize); }

// ---- Search (search.cpp) ------------------------------------------------------------------

// Pair order: the keys by the handle's routine, then the items as signed numbers.
int B_key_item_cmp(cb_tree* tree, const uint8_t* key1, uint32_t length1, int32_t item1,
                   const uint8_t* key2, uint32_t length2, int32_t item2);
int B_pair_cmp(cb_tree* tree, const KeyInfo& pair, Node node, int32_t index);
// The keys alone are equal by the handle's routine.
bool B_keys_equal(cb_tree* tree, const uint8_t* key1, uint32_t length1, const uint8_t* key2,
                  uint32_t length2);
// Search in a node: *position is the entry holding the pair (result 0) or the first entry
// above it; result -1 when there is one, 1 when the pair is above all entries.
int B_loc_key(cb_tree* tree, Node node, const KeyInfo& pair, int32_t* position);
// The child of an interior node that covers the pair, and its place in the node (-1: the
// low path). 1 or -1.
int B_loc_subtree(cb_tree* tree, uint32_t block, const KeyInfo& pair, uint32_t* child,
                  int32_t* position);
// The leftmost leaf under a block. 1 or -1.
int B_loc_low_blk(cb_tree* tree, uint32_t block, uint32_t* leaf);
// The lowest pair under a block (entry 0 of its leftmost leaf), copied. 1 or -1.
int B_lowest_pair(cb_tree* tree, uint32_t block, Context context, OwnedPair* pair);
int B_get_curitem(cb_tree* tree, int32_t* item);
int B_first_key(cb_tree* tree, int32_t* item);
int B_next_key(cb_tree* tree, int32_t* item);
// Where a pair is or would go: 2 found, 3 not found (error 21), -1; leaf and position out.
int B_find_pos(cb_tree* tree, const KeyInfo& pair, uint32_t* leaf, int32_t* position);

// ---- Sizes and entries (insert.cpp) -----------------------------------------------------------

// Slots and key bytes of the entries a..b (0 when a > b).
int64_t B_range_size(Node node, int32_t a, int32_t b);
// 0 the pair fits at position p of the node (counting entries a..b), 1 it does not.
int B_key_fits(const KeyInfo& pair, Node node, int32_t p, int32_t a, int32_t b);
int B_key_fits_node(const KeyInfo& pair, Node node, int32_t p);
// Stores an entry at a position (-1: as the low path of an interior node). 1 or -1.
int B_put_key(cb_tree* tree, const KeyInfo& pair, Node node, int32_t position);
// B_put_key, and in a leaf the cursors of every handle at or above the position move up.
int B_add_key(cb_tree* tree, const KeyInfo& pair, uint32_t block, Node node, int32_t position);
// The duplicate test of insertion: 1 when a key equal to the pair's stands beside the
// position (the boundary entries of the neighbouring leaves included), 0, or -1.
int B_dup_key_near(cb_tree* tree, const KeyInfo& pair, Node leaf, int32_t position);
int B_insert(cb_tree* tree, const KeyInfo& pair);

// ---- Moves (move.cpp) ------------------------------------------------------------------

int B_move_right(cb_tree* tree, uint32_t block, int32_t count);
int B_move_left(cb_tree* tree, uint32_t block, int32_t count);

// ---- Deletion (delete.cpp) -----------------------------------------------------------------

// Removes an entry and its unshared key bytes (-1: the low path of an interior node).
void B_del_entry(Node node, int32_t position);
// B_del_entry in a leaf, with the cursors of every handle moved off or down.
void B_rm_key(cb_tree* tree, uint32_t block, Node node, int32_t position);
int B_delete(cb_tree* tree, const KeyInfo& pair);

// The frame of an entry point: its function number, the handle validated and the file
// lock held for the frame's life.
class Frame {
 public:
  Frame(cb_tree* tree, Function function) : tree_(tree) {
    SetFunction(function);
    held_ = B_lock_tree(tree) == 1;
  }
  ~Frame() {
    if (held_) B_unlock_tree(tree_);
  }
  Frame(const Frame&) = delete;
  Frame& operator=(const Frame&) = delete;
  bool held() const { return held_; }

 private:
  cb_tree* tree_;
  bool held_;
};

// Cursor upkeep of every handle on the file (the handle-list lock is held inside).
template <typename Adjust>
void AdjustCursors(cb_tree* tree, Adjust adjust) {
  ForEachHandleOn(tree->ctl, [&](cb_tree* other) {
    adjust(&other->pos_stat, &other->curblock, &other->curindex);
    adjust(&other->mrk_stat, &other->mrkblock, &other->mrkindex);
  });
}

}  // namespace qbsfiles::btree
