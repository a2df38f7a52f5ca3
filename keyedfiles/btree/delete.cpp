// Deletion and modification: a leaf that loses its last pair goes to the unused chain; a
// node below three quarters of its capacity joins into its left sibling, then takes in
// its right one, under the same parent; parents drop the entries of released children; a
// root left with only its low path goes and the tree loses a level.
#include <algorithm>
#include <cstring>
#include <vector>

#include "btree/ops.h"
#include "files/trace.h"

namespace qbsfiles::btree {

namespace {

// Equal to the success value of the node calls, so results can be compared and passed on without
// translation.
constexpr int kDone = 1;
constexpr int kGone = 3;  // a node under this parent was released

// Bytes in use: header, entries and key heap. With 4096 bytes and heap_end at 4000, the keys take
// 96. A key that several entries share lies in the heap once and so counts once.
int64_t UsedBytes(Node node) {
  return kNodeHeaderSize + static_cast<int64_t>(node.entries()) * node.entry_size() +
         (static_cast<int64_t>(node.blksize()) - node.heap_end());
}

// For blocks of 4096 bytes this is 4076 * 3 / 4 = 3057. It serves in both directions: a leaf below
// it looks for a join, and a join happens when the result stays below it.
int64_t JoinThreshold(uint32_t blksize) { return (static_cast<int64_t>(blksize) - 20) * 3 / 4; }

// Whether a block is a node in use (its low path is not 0).
int InUse(cb_tree* tree, uint32_t block, bool* in_use) {
  int32_t low_path = 0;
  if (B_get_low_path(tree, block, &low_path) != 1) return -1;
  *in_use = low_path != kUnusedLowPath;
  return 1;
}

// Empties a node into its left sibling and releases it. The parent still names the released block
// afterwards; B_rm_unused drops that entry later.
int B_join_node(cb_tree* tree, uint32_t right) {
  uint8_t* data = GetTreeNode(tree, right, kCxJoin);
  if (data == nullptr) return -1;
  Node node = NodeOf(tree, data);
  // An interior node has one child more than it has entries, its low path, and that moves too: 4
  // entries make 5 to move, against 4 in a leaf.
  int32_t count = node.entries() + (node.is_leaf() ? 0 : 1);
  // B_move_left works by block number, so the node is handed back first and got anew for the
  // release.
  if (ReleaseNode(tree, data, kCxJoin) != 1) return -1;
  if (B_move_left(tree, right, count) != 1) return -1;
  data = GetTreeNode(tree, right, kCxJoin);
  if (data == nullptr) return -1;
  int released = B_release_node(tree, right, NodeOf(tree, data));
  // The put runs even if the release failed, so the block does not stay held.
  if (PutNode(tree, data, kCxJoin) != 1 || released != 1) return -1;
  return 1;
}

// Joins right into left when their entries fit in three quarters of a node: 3 joined, 1
// not, -1 failure.
int try_join(cb_tree* tree, uint32_t left, uint32_t right) {
  KF_TRACE(kLevelSteps, "Joining left node %d to right node %d", static_cast<int>(left),
           static_cast<int>(right));
  uint8_t* left_data = GetTreeNode(tree, left, kCxNodeSpace, Use::kAny);
  if (left_data == nullptr) return -1;
  uint8_t* right_data = GetTreeNode(tree, right, kCxNodeSpace, Use::kAny);
  if (right_data == nullptr) {
    rlse_blk(HeldFile{tree->ctl->bfile}, left_data);
    return -1;
  }
  Node l = NodeOf(tree, left_data);
  Node r = NodeOf(tree, right_data);
  bool join = false;
  int result = 1;
  // r.left() must name the left block, so two nodes that are not direct neighbours are left alone.
  // A node without any child has nothing to join.
  if (l.is_unused() || r.is_unused() || l.is_leaf() != r.is_leaf() || r.left() != left ||
      l.key_cnt() == kNoChildren || r.key_cnt() == kNoChildren) {
    join = false;  // not two siblings in use
  } else if (!l.is_leaf() && l.key_cnt() == 0 && r.key_cnt() == 0) {
    // Two interior nodes with just a low path each make one node with a single entry, so no size
    // needs to be worked out.
    join = true;
  } else {
    const int32_t lc = l.entries();
    const int32_t rc = r.entries();
    int64_t adjustment = 0;
    if (!l.is_leaf()) {
      OwnedPair lowest;
      // The low path of the right node becomes an ordinary entry in the joined node and needs a
      // key, the lowest one in its subtree.
      if (B_lowest_pair(tree, static_cast<uint32_t>(r.low_path()), kCxNodeSpace, &lowest) != 1) {
        result = -1;
      } else {
        const uint32_t length = static_cast<uint32_t>(lowest.key.size());
        bool left_equal =
            lc > 0 && SameBytes(l.key(lc - 1), l.key_length(lc - 1), lowest.key.data(), length);
        bool right_equal =
            rc > 0 && SameBytes(r.key(0), r.key_length(0), lowest.key.data(), length);
        // The new entry costs one slot, and its key may be shared with equal neighbours. With a
        // key of 10 bytes: equal to both, two stored copies become one, 10 less; equal to one, no
        // change; equal to neither, 10 more.
        adjustment = kInteriorEntrySize;
        if (left_equal && right_equal) adjustment -= length;
        if (!left_equal && !right_equal) adjustment += length;
      }
    } else if (lc > 0 && rc > 0 &&
               SameBytes(l.key(lc - 1), l.key_length(lc - 1), r.key(0), r.key_length(0))) {
      // The key on the border is counted in both nodes but will be stored once, so one copy comes
      // off.
      adjustment = -static_cast<int64_t>(r.key_length(0));
    }
    const int64_t joined_size = B_range_size(l, 0, lc - 1) + B_range_size(r, 0, rc - 1) +
                                static_cast<int64_t>(kNodeHeaderSize) + adjustment;
    // The comparison is strict: with a threshold of 3057, a joined size of 3056 joins and 3057
    // does not.
    join = result == 1 && joined_size < JoinThreshold(l.blksize());
  }
  // Both nodes go back before the join, which gets them again by number.
  rlse_blk(HeldFile{tree->ctl->bfile}, right_data);
  rlse_blk(HeldFile{tree->ctl->bfile}, left_data);
  if (result != 1) return -1;
  if (!join) return 1;
  return B_join_node(tree, right) == 1 ? kGone : -1;
}

// After a child at position of the parent became small: joins it into its left sibling,
// then its right sibling into it. 3 when a join took place, 1 when not, -1.
int B_compress_tree(cb_tree* tree, uint32_t parent, int32_t position) {
  // The node is the root, so it has no siblings under a parent to join with.
  if (parent == 0) return kDone;
  uint8_t* data = GetTreeNode(tree, parent, kCxRemoveUnused);
  if (data == nullptr) return -1;
  Node node = NodeOf(tree, data);
  KF_TRACE(kLevelNodes, "Parent node %d at %p", static_cast<int>(parent), static_cast<void*>(data));
  // Returns after this point pass through here, so the parent is handed back exactly once; a
  // failed release overrides the result.
  auto finish = [&](int result) {
    if (ReleaseNode(tree, data, kCxRemoveUnused) != 1) return -1;
    return result;
  };
  bool joined = false;
  // Position -1 is the low path child. For position 0 the left sibling is therefore the low path;
  // for -1 there is none, and the small node itself stands as left and takes in its right
  // neighbour.
  uint32_t left = node.child_at(position < 0 ? -1 : position - 1);
  if (position >= 0) {
    if (position >= node.entries()) return finish(kDone);
    uint32_t small = node.child(position);
    bool in_use = false;
    if (InUse(tree, small, &in_use) != 1) return finish(-1);
    if (in_use) {
      int result = try_join(tree, left, small);
      if (result == -1) return finish(-1);
      // Without a join on the left, the right sibling is not tried.
      if (result == kDone) return finish(kDone);
      joined = true;
    }
  }
  // The parent's entries have not moved, so position + 1 still names the next sibling. After a
  // first join the links already skip the released node: with 3, 5 and 9, once 5 is in 3 the left
  // of 9 is 3, as try_join demands.
  if (position < node.entries() - 1) {
    bool left_in_use = false;
    if (InUse(tree, left, &left_in_use) != 1) return finish(-1);
    if (left_in_use) {
      int result = try_join(tree, left, node.child(position + 1));
      if (result == -1) return finish(-1);
      joined = joined || result == kGone;
    }
  }
  return finish(joined ? kGone : kDone);
}

// Drops the parent's entries of released children around the position the deletion went
// through. 3 when the node itself is gone (or is a root with only its low path), 1, -1.
int B_rm_unused(cb_tree* tree, uint32_t block, int32_t p, uint32_t parent,
                int32_t parent_position) {
  uint8_t* data = GetTreeNode(tree, block, kCxRemoveUnused);
  if (data == nullptr) return -1;
  Node node = NodeOf(tree, data);
  // Puts rather than releases, because entries may have been dropped already when a step fails.
  auto give_up = [&]() {
    put_blk(tree->ctl->bfile, data, false);
    return -1;
  };
  // A join releases the child at p or the one after it, so the search for the first released child
  // starts at p - 1. For p = 2 it tests children 1 and 2; if both are in use, s ends at 3.
  int32_t s = std::max(p - 1, -1);
  for (int step = 0; step < 2 && s < node.entries(); ++step) {
    bool in_use = false;
    if (InUse(tree, node.child_at(s), &in_use) != 1) return give_up();
    if (!in_use) break;
    ++s;
  }
  uint32_t stop = 0;
  if (s == -1) {
    if (node.key_cnt() > 0) {
      // When the low path child itself is gone, its successor is where the dropping ends. With no
      // entries left, that successor is the first child of the node to the right.
      stop = node.child(0);
    } else if (node.right() != 0) {
      int32_t low_path = 0;
      if (B_get_low_path(tree, node.right(), &low_path) != 1) return give_up();
      stop = static_cast<uint32_t>(low_path);
    }
  } else if (s <= node.entries()) {
    // B_release_node has already linked the last child in use past the released ones. If 5 went
    // into 3 and 9 follows, the right of 3 is 9, so entries from s on are dropped until 9 turns
    // up.
    if (B_get_right(tree, node.child_at(s - 1), &stop) != 1) return give_up();
  }
  // s stays put, since each B_del_entry moves the next child into its place. The guard ends the
  // loop when the links do not lead to the stop block.
  for (int guard = 0; s < node.key_cnt() && node.child_at(s) != stop; ++guard) {
    if (guard > node.entries() + 1) break;
    B_del_entry(node, s);
  }
  int result = kDone;
  // A root with one child or none is not released here; B_rm_root needs its low path to find the
  // new root.
  if (parent == 0 && node.key_cnt() <= 0) {
    result = kGone;  // the root goes above
  } else if (parent != 0 && node.key_cnt() == kNoChildren) {
    if (B_release_node(tree, block, node) != 1) return give_up();
    result = kGone;
  }
  if (PutNode(tree, data, kCxRemoveUnused) != 1) return -1;
  // The node was put back first, because the parent's work gets it again by number. No size test
  // is made here: try_join decides by the size of the joined node.
  if (parent != 0 && result == kDone) return B_compress_tree(tree, parent, parent_position);
  return result;
}

// Deletes the pair in a leaf. 3 when the leaf was released or joined away, 1, -1.
int B_del_node(cb_tree* tree, const KeyInfo& pair, uint32_t block, uint32_t parent,
               int32_t parent_position) {
  KF_TRACE(kLevelSteps, "Block Number = %d, parent = %d, parent position = %d",
           static_cast<int>(block), static_cast<int>(parent), parent_position);
  uint8_t* data = GetTreeNode(tree, block, kCxDeleteKey);
  if (data == nullptr) return -1;
  Node node = NodeOf(tree, data);
  KF_TRACE(kLevelNodes, "Node to delete from block %d at %p", static_cast<int>(block),
           static_cast<void*>(data));
  int32_t p = 0;
  if (B_loc_key(tree, node, pair, &p) != 0) {
    rlse_blk(HeldFile{tree->ctl->bfile}, data);
    Fail(QBSCB_NOT_FOUND, kCxDeleteKey);
    return -1;
  }
  int result = kDone;
  if (node.key_cnt() == 1) {
    // The pair is removed even though the whole leaf goes, because B_rm_key moves the cursors
    // standing on it to the right neighbour or to the end.
    B_rm_key(tree, block, node, p);
    result = B_release_node(tree, block, node) == 1 ? kGone : -1;
  } else {
    B_rm_key(tree, block, node, p);
    // Just a leaf that falls below the threshold looks for a join. A kGone from there tells the
    // level above that an entry in the parent has to go.
    if (UsedBytes(node) < JoinThreshold(node.blksize())) {
      int compressed = B_compress_tree(tree, parent, parent_position);
      if (compressed == -1) result = -1;
      if (compressed == kGone) result = kGone;
    }
  }
  if (PutNode(tree, data, kCxDeleteKey) != 1) return -1;
  return result;
}

// Goes down to the leaf and cleans up on the way back. Each level knows the position it went
// through, so it can drop the entries of released children, and its own result tells the level
// above whether to do the same.
int del_subtree(cb_tree* tree, const KeyInfo& pair, uint32_t block, uint32_t parent,
                int32_t parent_position, int level) {
  // Bounds the recursion, so that child links running in a circle end in an error.
  if (level >= kMaxDepth) {
    Fail(QBSCB_CORRUPT, kCxDeleteKey);
    return -1;
  }
  uint32_t child = 0;
  int32_t position = 0;
  if (B_loc_subtree(tree, block, pair, &child, &position) != 1) return -1;
  int32_t low_path = 0;
  if (B_get_low_path(tree, child, &low_path) != 1) return -1;
  if (low_path == kUnusedLowPath) {
    Fail(QBSCB_CORRUPT, kCxDeleteKey);
    return -1;
  }
  int result = low_path == kLeafLowPath
                   ? B_del_node(tree, pair, child, block, position)
                   : del_subtree(tree, pair, child, block, position, level + 1);
  if (result == kGone) return B_rm_unused(tree, block, position, parent, parent_position);
  return result;
}

// Called when the top level reports kGone: the root is a released leaf, an interior node with one
// child, or one with none. The caller still has to save the record for the new root and depth to
// reach block 0.
int B_rm_root(cb_tree* tree) {
  cb_ctl* ctl = tree->ctl;
  const uint32_t root = ctl->root;
  // Use::kAny, because a leaf that was the whole tree has been released by now. It is not released
  // again below, which would put it on the chain twice.
  uint8_t* data = GetTreeNode(tree, root, kCxRemoveRoot, Use::kAny);
  if (data == nullptr) return -1;
  Node node = NodeOf(tree, data);
  int result = 1;
  if (node.is_unused()) {
    ctl->root = 0;  // the released leaf was the whole tree
  } else if (!node.is_leaf() && node.key_cnt() == 0) {
    // The low path must be read before the release, which overwrites it with the unused value.
    ctl->root = static_cast<uint32_t>(node.low_path());
    if (B_release_node(tree, root, node) != 1) result = -1;
  } else {
    ctl->root = 0;  // an interior root without a child: nothing is left
    if (B_release_node(tree, root, node) != 1) result = -1;
  }
  if (ctl->depth > 0) --ctl->depth;
  if (ctl->root == 0) ctl->depth = 0;
  if (PutNode(tree, data, kCxRemoveRoot) != 1) return -1;
  return result;
}

}  // namespace

void B_del_entry(Node node, int32_t position) {
  // Dropping the low path moves the first entry's child into its place and then removes that entry
  // with its key. With low path 3 and entries for 5 and 9, the low path becomes 5 and the entry
  // for 9 remains.
  if (!node.is_leaf() && position == -1) {
    if (node.key_cnt() == 0) {
      node.set_key_cnt(kNoChildren);
      return;
    }
    node.set_low_path(static_cast<int32_t>(node.child(0)));
    position = 0;
  }
  const int32_t count = node.entries();
  if (position < 0 || position >= count) return;
  const uint32_t offset = node.key_offset(position);
  // Entries with equal keys may point at the same bytes. They stand side by side, so looking at
  // the two neighbours is enough; the bytes must stay while one of them needs them.
  const bool shared = (position > 0 && node.key_offset(position - 1) == offset) ||
                      (position + 1 < count && node.key_offset(position + 1) == offset);
  if (!shared) {
    const uint32_t length = node.key_length(position);
    const uint32_t heap_end = node.heap_end();
    uint8_t* data = node.data();
    // Closes the gap from below: with heap_end 3900 and a key of 10 bytes at 4000, the 100 bytes
    // from 3900 move to 3910, which becomes the new heap_end.
    std::memmove(data + heap_end + length, data + heap_end, offset - heap_end);
    std::memset(data + heap_end, 0, length);
    node.set_heap_end(heap_end + length);
    // Keys that lay below the removed one have moved, so their entries must follow. This runs
    // before the slot is taken out, while count and position still fit the old layout.
    node.MoveKeyOffsets(0, count, position, offset, length);
  }
  const uint32_t size = node.entry_size();
  uint8_t* slot = node.data() + node.EntryAt(position);
  std::memmove(slot, slot + size, static_cast<size_t>(count - position - 1) * size);
  std::memset(node.data() + node.EntryAt(count - 1), 0, size);
  node.set_key_cnt(count - 1);
}

void B_rm_key(cb_tree* tree, uint32_t block, Node node, int32_t position) {
  // Both this test and the right link need the state before the deletion, since B_del_entry lowers
  // the count.
  const bool was_last = position == node.key_cnt() - 1;
  const uint32_t right = node.right();
  B_del_entry(node, position);
  if (!node.is_leaf()) return;
  // A cursor on the deleted pair keeps its index, which now names the next pair; if the pair was
  // the last, it moves to the start of the right leaf or to the end. Cursors further on step back:
  // after deleting pair 2, index 4 becomes 3.
  AdjustCursors(tree, [&](int32_t* state, int32_t* cur_block, int32_t* cur_index) {
    if (*state != QBSCB_OK || *cur_block != static_cast<int32_t>(block)) return;
    if (*cur_index == position && was_last) {
      if (right != 0) {
        *cur_block = static_cast<int32_t>(right);
        *cur_index = 0;
      } else {
        *state = QBSCB_EOI;
        *cur_block = -1;
        *cur_index = -1;
      }
    } else if (*cur_index > position) {
      --*cur_index;
    }
  });
}

// Deletes one pair and, if the change reaches the top, replaces the root. A leaf as root is
// handled directly with parent 0, which tells the steps below that there is no parent to mend.
int B_delete(cb_tree* tree, const KeyInfo& pair) {
  cb_ctl* ctl = tree->ctl;
  if (ctl->root == 0) {
    Fail(QBSCB_EMPTY_TREE, kCxDeleteEmpty);
    return -1;
  }
  int32_t low_path = 0;
  if (B_get_low_path(tree, ctl->root, &low_path) != 1) return -1;
  int result;
  if (low_path == kLeafLowPath) {
    result = B_del_node(tree, pair, ctl->root, 0, 0);
  } else if (low_path == kUnusedLowPath) {
    Fail(QBSCB_CORRUPT, kCxDeleteUnused);
    return -1;
  } else {
    result = del_subtree(tree, pair, ctl->root, 0, 0, 0);
  }
  if (result == kGone) result = B_rm_root(tree);
  // Successful results are folded into 1, so kGone does not reach the caller.
  return result == -1 ? -1 : 1;
}

}  // namespace qbsfiles::btree

using namespace qbsfiles::btree;

namespace {

// The checks every change makes first: a writable file, its open mark on disk.
bool MayChange(cb_tree* tree) {
  if (tree->ctl->mode != kModeReadWrite) {
    Fail(QBSCB_PUT_BLOCK, kCxValidate);
    return false;
  }
  return B_MarkOpen(tree->ctl, kCxValidate) == 1;
}

}  // namespace

extern "C" {

int qbscbdel(cb_tree* tree, const void* key, int length, int32_t item) {
  Frame frame(tree, kFnDelete);
  if (!frame.held() || length < 0) return -1;
  if (!MayChange(tree)) return -1;
  KeyInfo pair{static_cast<const uint8_t*>(key), static_cast<uint32_t>(length), item};
  return B_delete(tree, pair);
}

// Replaces one pair by another. The new pair's place, the duplicate rule and the old pair's
// presence are all checked before the first change, so a refused call leaves the pairs as they
// were. A pair that stays in its leaf is changed there; otherwise it is deleted and inserted anew.
int qbscbmod(cb_tree* tree, const void* old_key, int old_length, int32_t old_item,
             const void* new_key, int new_length, int32_t new_item, int duplicates) {
  Frame frame(tree, kFnModify);
  if (!frame.held() || old_length < 0) return -1;
  if (!MayChange(tree)) return -1;
  cb_ctl* ctl = tree->ctl;
  if (new_length < 0 || static_cast<uint32_t>(new_length) > ctl->blksize - kKeyReserve) return -1;
  KeyInfo old_pair{static_cast<const uint8_t*>(old_key), static_cast<uint32_t>(old_length),
                   old_item};
  KeyInfo new_pair{static_cast<const uint8_t*>(new_key), static_cast<uint32_t>(new_length),
                   new_item, duplicates != 0};

  // Old and new are the same pair, so the tree stays untouched. A cursor standing on the pair
  // still moves on to the next, as it would after the pair's deletion.
  if (B_key_item_cmp(tree, old_pair.key, old_pair.length, old_item, new_pair.key, new_pair.length,
                     new_item) == 0) {
    if (tree->pos_stat != QBSCB_OK) return 1;
    uint32_t leaf = 0;
    int32_t position = 0;
    if (B_find_pos(tree, old_pair, &leaf, &position) != QBSCB_FOUND) return -1;
    if (tree->curblock == static_cast<int32_t>(leaf) && tree->curindex == position) {
      if (B_next_key(tree, nullptr) == -1) return -1;
    }
    return 1;
  }

  uint32_t new_leaf = 0;
  int32_t new_position = 0;
  if (B_find_pos(tree, new_pair, &new_leaf, &new_position) != QBSCB_NOT_FOUND_NEXT) {
    Fail(QBSCB_DUPLICATE_PAIR, kCxInsertKey);
    return -1;
  }
  uint8_t* data = GetTreeNode(tree, new_leaf, kCxFindLeaf);
  if (data == nullptr) return -1;
  Node leaf = NodeOf(tree, data);
  // If the key stays the same, the old pair itself would count as its duplicate, so the test is
  // left out.
  if (!B_keys_equal(tree, old_pair.key, old_pair.length, new_pair.key, new_pair.length) &&
      !new_pair.duplicates) {
    int near = B_dup_key_near(tree, new_pair, leaf, new_position);
    if (near != 0) {
      rlse_blk(ctl->bfile, data);
      if (near == 1) Fail(QBSCB_DUPLICATE_KEY, kCxInsertKey);
      return -1;
    }
  }
  uint32_t old_leaf = 0;
  int32_t old_position = 0;
  if (B_find_pos(tree, old_pair, &old_leaf, &old_position) != QBSCB_FOUND) {
    rlse_blk(ctl->bfile, data);
    return -1;
  }
  if (old_leaf != new_leaf) {
    // The leaf is handed back first, as the deletion may change or release it. B_insert then
    // searches for the place again, because the position found before may no longer hold.
    rlse_blk(ctl->bfile, data);
    if (B_delete(tree, old_pair) != 1) return -1;
    return B_insert(tree, new_pair);
  }
  // Removed without the join and release steps of B_del_node, since the new pair is about to go
  // into the same leaf.
  B_rm_key(tree, new_leaf, leaf, old_position);
  // The removal shifts later pairs down: with the old pair at 2 and the new place at 5, the new
  // place becomes 4. A new place at or before the old one stays.
  if (old_position < new_position) --new_position;
  if (B_key_fits_node(new_pair, leaf, new_position) == 0) {
    int result = B_add_key(tree, new_pair, new_leaf, leaf, new_position);
    if (PutNode(tree, data, kCxInsertKey) != 1) return -1;
    return result;
  }
  // The new key does not fit even with the old pair gone. The leaf is put back with its change,
  // and the pair goes through the full insertion from the root.
  if (PutNode(tree, data, kCxInsertKey) != 1) return -1;
  return B_insert(tree, new_pair);
}

}  // extern "C"
