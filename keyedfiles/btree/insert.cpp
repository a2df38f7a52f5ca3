// Insertion: a pair goes into the leaf that covers it; a full node first shifts entries
// into its right and then its left sibling under the same parent, and only then splits,
// at the point that balances the byte sizes of the halves. Parents are repaired by adding
// an entry for every child that lacks one; a root that splits grows a new root above it.
//
// Neighbouring entries share key bytes only when their keys are byte-equal: a compare
// routine that finds "Smith" equal to "SMITH" must not make the key of one pair read as
// the other's. The sizes below count sharing by that rule.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "btree/ops.h"
#include "files/trace.h"

namespace qbsfiles::btree {

namespace {

// Results of a node-level insertion.
constexpr int kInserted = 1;
constexpr int kSplit = 2;
constexpr int kShifted = 4;    // entries moved to a sibling, the pair went into this node
constexpr int kToSibling = 5;  // the pair went into a sibling

bool Repairs(int result) { return result == kSplit || result == kShifted || result == kToSibling; }

int64_t Capacity(Node node) { return static_cast<int64_t>(node.blksize()) - kNodeHeaderSize; }

bool KeyIsBytes(Node node, int32_t index, const KeyInfo& pair) {
  return SameBytes(node.key(index), node.key_length(index), pair.key, pair.length);
}

KeyInfo EntryInfo(Node node, int32_t index) {
  return KeyInfo{node.key(index), node.key_length(index), node.item(index), true,
                 node.is_leaf() ? 0 : node.child(index)};
}

// Puts length bytes right before the key of the entry at position (the end of the block
// when there is none): the key bytes of the entries before it move down. Gives where the
// bytes went. Entries before the position that share the key of the position keep their
// offset.
uint32_t InsertKeyBytes(Node node, int32_t position, const uint8_t* bytes, uint32_t length) {
  const int32_t count = node.entries();
  const uint32_t at = position < count ? node.key_offset(position) : node.blksize();
  const uint32_t heap_end = node.heap_end();
  if (length == 0) return at;
  uint8_t* data = node.data();
  std::memmove(data + heap_end - length, data + heap_end, at - heap_end);
  std::memcpy(data + at - length, bytes, length);
  node.set_heap_end(heap_end - length);
  node.MoveKeyOffsets(0, position, -1, at, 0u - length);
  return at - length;
}

// Steps 2 to 4 of storing an entry: its key bytes (shared with a byte-equal neighbour, or
// stored before the key of the entry at the position) and its slot.
void StoreEntry(Node node, const KeyInfo& pair, int32_t position) {
  const int32_t count = node.entries();
  // The key may lie in this very block (an entry moving inside it): work on a copy.
  std::vector<uint8_t> own;
  const uint8_t* key = pair.key;
  if (key >= node.data() && key < node.data() + node.blksize()) {
    own.assign(key, key + pair.length);
    key = own.data();
  }
  KeyInfo stored = pair;
  stored.key = key;
  uint32_t offset;
  if (position < count && KeyIsBytes(node, position, stored)) {
    offset = node.key_offset(position);
  } else if (position > 0 && KeyIsBytes(node, position - 1, stored)) {
    offset = node.key_offset(position - 1);
  } else {
    if (position > 0 && position < count && node.shares(position - 1, position)) {
      // Two entries sharing bytes with the new key between them: the one before takes a
      // copy of its own first.
      const uint32_t shared = node.key_offset(position);
      std::vector<uint8_t> copy(node.key(position - 1),
                                node.key(position - 1) + node.key_length(position - 1));
      uint32_t copied =
          InsertKeyBytes(node, position, copy.data(), static_cast<uint32_t>(copy.size()));
      for (int32_t i = 0; i < position; ++i) {
        if (node.key_offset(i) == shared) node.set_key_offset(i, copied);
      }
    }
    offset = InsertKeyBytes(node, position, key, pair.length);
  }
  const uint32_t size = node.entry_size();
  uint8_t* slots = node.data() + node.EntryAt(position);
  std::memmove(slots + size, slots, static_cast<size_t>(count - position) * size);
  node.set_key_offset(position, offset);
  node.set_key_length(position, pair.length);
  node.set_item(position, pair.item);
  if (!node.is_leaf()) node.set_child(position, pair.child);
  node.set_key_cnt(count + 1);
}

// The interior node's pair is below the lowest pair under its low path: -1, 0 or 1.
int B_cmp_low_path(cb_tree* tree, Node node, const KeyInfo& pair, int* order) {
  if (node.key_cnt() == kNoChildren) {
    *order = -1;
    return 1;
  }
  OwnedPair lowest;
  if (B_lowest_pair(tree, static_cast<uint32_t>(node.low_path()), kCxInsertKey, &lowest) != 1)
    return -1;
  *order = B_key_item_cmp(tree, pair.key, pair.length, pair.item, lowest.key.data(),
                          static_cast<uint32_t>(lowest.key.size()), lowest.item);
  return 1;
}

// Where the pair goes in the node: 0 it is there already, 1 not (position out), -1.
int FindInsertPosition(cb_tree* tree, Node node, const KeyInfo& pair, int32_t* position) {
  int found = B_loc_key(tree, node, pair, position);
  if (found == 0) return 0;
  if (!node.is_leaf() && *position == 0) {
    int order = 0;
    if (B_cmp_low_path(tree, node, pair, &order) != 1) return -1;
    if (order == 0) return 0;
    if (order < 0) *position = -1;
  }
  return 1;
}

// 0 the pair fits at the position, 1 it does not, -1 failure.
int B_chk_space(cb_tree* tree, Node node, const KeyInfo& pair, int32_t position) {
  if ((node.is_leaf() && node.key_cnt() == 0) || node.key_cnt() == kNoChildren) return 0;
  if (!node.is_leaf() && position == -1) {
    OwnedPair lowest;
    uint32_t low_path = static_cast<uint32_t>(node.low_path());
    if (B_lowest_pair(tree, low_path, kCxInsertKey, &lowest) != 1) return -1;
    return B_key_fits_node(lowest.Info(true, low_path), node, 0);
  }
  return B_key_fits_node(pair, node, position);
}

void TraceDuplicate(cb_tree* tree, uint32_t block, int32_t position) {
  KF_TRACE(kLevelDetail, "Duplicate key of block %d, pos %d in %s", static_cast<int>(block),
           position, tree->ctl->fname.c_str());
}

int B_ins_node(cb_tree* tree, const KeyInfo& pair, uint32_t block, uint32_t parent,
               int32_t parent_position);

// A right sibling for the node, linked in; the caller holds the node.
int B_new_sibling(cb_tree* tree, uint32_t block, Node node, uint32_t* sibling) {
  uint8_t* data = B_new_block(tree, sibling);
  if (data == nullptr) return -1;
  Node fresh = NodeOf(tree, data);
  const uint32_t right = node.right();
  if (node.is_leaf()) {
    B_init_leaf(fresh, block, right);
  } else {
    // No child yet (key_cnt -1); the low path names the node until the move gives it one,
    // so that the sibling never reads as an unused node.
    B_init_node(fresh, static_cast<int32_t>(block), block, right);
  }
  if (PutNode(tree, data, kCxInsertKey) != 1) return -1;
  if (right != 0) {
    if (B_fix_left(tree, right, *sibling) != 1) return -1;
  } else if (node.is_leaf()) {
    tree->ctl->highleaf = *sibling;
  }
  node.set_right(*sibling);
  return 1;
}

// Bytes entry s - 1 adds to the right part, and entry s to the left part, of a split with
// the pair at q.
int64_t MovesRight(Node node, int32_t s, int32_t q, const KeyInfo& pair) {
  const int32_t count = node.entries();
  if (node.is_leaf()) {
    bool free_key = s == q ? KeyIsBytes(node, s - 1, pair) : node.shares(s - 1, s);
    return kLeafEntrySize + (free_key ? 0 : node.key_length(s - 1));
  }
  if (s == q) {
    return kInteriorEntrySize + (s < count && KeyIsBytes(node, s, pair) ? 0 : pair.length);
  }
  if (s + 1 == q) return kInteriorEntrySize + (KeyIsBytes(node, s, pair) ? 0 : node.key_length(s));
  // The length of entry s - 1, not s.
  return kInteriorEntrySize + (node.shares(s, s + 1) ? 0 : node.key_length(s - 1));
}

int64_t MovesLeft(Node node, int32_t s, int32_t q, const KeyInfo& pair) {
  const uint32_t size = node.entry_size();
  bool free_key = s == q ? KeyIsBytes(node, s, pair) : node.shares(s, s - 1);
  return size + (free_key ? 0 : node.key_length(s));
}

int64_t RightPart(Node node, int32_t s) {
  return node.is_leaf() ? B_range_size(node, s, node.entries() - 1)
                        : B_range_size(node, s + 1, node.entries() - 1);
}

int B_split_right(cb_tree* tree, const KeyInfo& pair, uint32_t block, Node node, int32_t q,
                  uint32_t parent, int32_t parent_position) {
  const int32_t count = node.entries();
  const int64_t capacity = Capacity(node);
  int32_t s = q;
  int64_t left = B_range_size(node, 0, s - 1);
  int64_t share = 0;
  if (node.is_leaf()) {
    share = kLeafEntrySize + (q < count && KeyIsBytes(node, q, pair) ? 0 : pair.length);
  }
  int64_t right = B_range_size(node, q, count - 1) + share;
  while (left > right && s > 1) {
    int64_t m = MovesRight(node, s, q, pair);
    if (right + m >= capacity || std::llabs(left - right) <= std::llabs(left - (right + m))) break;
    --s;
    right += m;
    left = B_range_size(node, 0, s - 1);
  }
  uint32_t sibling = 0;
  if (B_new_sibling(tree, block, node, &sibling) != 1) return -1;
  if (B_move_right(tree, block, count - s) != 1) return -1;
  if (B_ins_node(tree, pair, sibling, parent, parent_position) == -1) return -1;
  return kSplit;
}

int B_split_left(cb_tree* tree, const KeyInfo& pair, uint32_t block, Node node, int32_t q,
                 uint32_t parent, int32_t parent_position) {
  const int32_t count = node.entries();
  const int64_t capacity = Capacity(node);
  int32_t s = q;
  int64_t left = B_range_size(node, 0, q - 1) + kLeafEntrySize;
  if (node.is_leaf() && !(q > 0 && KeyIsBytes(node, q - 1, pair))) left += pair.length;
  int64_t right = RightPart(node, q);
  while (left < right && s < count) {
    int64_t n = left + MovesLeft(node, s, q, pair);
    if (n >= capacity || std::llabs(right - left) <= std::llabs(right - n)) break;
    ++s;
    left = n;
    right = RightPart(node, s);
  }
  uint32_t sibling = 0;
  if (B_new_sibling(tree, block, node, &sibling) != 1) return -1;
  if (B_move_right(tree, block, count - s) != 1) return -1;
  if (B_ins_node(tree, pair, block, parent, parent_position) == -1) return -1;
  return kSplit;
}

// A pair past the last entry of the last node of its level, which neither sibling took
// entries for, beside a left sibling: what a load in key order brings, where every node
// but the last is full. The node keeps what it holds and the pair starts the next node,
// so that the load fills each node once instead of halving it at every split and filling
// the halves again by shifts.
bool AppendsToItsLevel(Node node, int32_t p, uint32_t parent, bool moved) {
  return !moved && parent != 0 && node.right() == 0 && node.left() != 0 && p == node.entries();
}

int B_split_at_end(cb_tree* tree, const KeyInfo& pair, uint32_t block, Node node, uint32_t parent,
                   int32_t parent_position) {
  uint32_t sibling = 0;
  if (B_new_sibling(tree, block, node, &sibling) != 1) return -1;
  if (B_ins_node(tree, pair, sibling, parent, parent_position) == -1) return -1;
  return kSplit;
}

// The split choice. An interior pair below the low path counts as at position 0 for the
// sizes, and always stays in the node: it is below every pair a new right sibling holds.
int B_split(cb_tree* tree, const KeyInfo& pair, uint32_t block, Node node, int32_t p,
            uint32_t parent, int32_t parent_position) {
  if (p < 0) return B_split_left(tree, pair, block, node, 0, parent, parent_position);
  const int32_t q = p;
  int64_t left = B_range_size(node, 0, q - 1);
  int64_t right = RightPart(node, q);
  bool go_right = true;
  if (left <= right) {
    int64_t n =
        left + node.entry_size() + (q > 0 && KeyIsBytes(node, q - 1, pair) ? 0 : pair.length);
    go_right = n >= Capacity(node);
  }
  return go_right ? B_split_right(tree, pair, block, node, q, parent, parent_position)
                  : B_split_left(tree, pair, block, node, q, parent, parent_position);
}

// Removes a leaf's entry 0 that moved to the end of the left sibling: cursors on it follow
// it there, the others move down.
void MoveFirstEntryLeft(cb_tree* tree, uint32_t block, Node node, uint32_t left, int32_t index) {
  B_del_entry(node, 0);
  AdjustCursors(tree, [&](int32_t* state, int32_t* cur_block, int32_t* cur_index) {
    if (*state != QBSCB_OK || *cur_block != static_cast<int32_t>(block)) return;
    if (*cur_index == 0) {
      *cur_block = static_cast<int32_t>(left);
      *cur_index = index;
    } else {
      --*cur_index;
    }
  });
}

// Whether the parent names the node's sibling at the place beside the node's own.
int SiblingInParent(cb_tree* tree, uint32_t parent, int32_t position, uint32_t sibling,
                    Context context, bool* same) {
  uint8_t* data = GetTreeNode(tree, parent, context);
  if (data == nullptr) return -1;
  Node node = NodeOf(tree, data);
  *same = sibling != 0 && position >= -1 && position < node.entries() &&
          node.child_at(position) == sibling;
  return ReleaseNode(tree, data, context);
}

int DropParentEntry(cb_tree* tree, uint32_t parent, int32_t position, Context context) {
  uint8_t* data = GetTreeNode(tree, parent, context);
  if (data == nullptr) return -1;
  B_del_entry(NodeOf(tree, data), position);
  return PutNode(tree, data, context);
}

int B_shift_right(cb_tree* tree, const KeyInfo& pair, uint32_t block, Node node, int32_t p,
                  uint32_t parent, int32_t parent_position) {
  if (parent == 0) return kInserted;
  const uint32_t right = node.right();
  // Only into the sibling the parent names next: after a split the node's right
  // neighbour is a new node the parent does not know yet.
  bool same = false;
  if (SiblingInParent(tree, parent, parent_position + 1, right, kCxShiftRight, &same) != 1)
    return -1;
  if (!same) return kInserted;
  uint8_t* right_data = GetTreeNode(tree, right, kCxShiftRight);
  if (right_data == nullptr) return -1;
  Node neighbour = NodeOf(tree, right_data);
  const bool leaf = node.is_leaf();
  int result = kInserted;
  bool failed = neighbour.is_leaf() != leaf;
  for (int32_t i = node.entries() - 1; !failed && i >= std::max(p, 0); --i) {
    KeyInfo entry = EntryInfo(node, i);
    if (leaf) {
      if (B_key_fits_node(entry, neighbour, 0) != 0) break;
      if (B_add_key(tree, entry, right, neighbour, 0) != 1) {
        failed = true;
        break;
      }
      B_rm_key(tree, block, node, i);
    } else {
      int fits = B_chk_space(tree, neighbour, entry, -1);
      if (fits != 0) {
        failed = fits < 0;
        break;
      }
      if (B_put_key(tree, entry, neighbour, -1) != 1) {
        failed = true;
        break;
      }
      B_del_entry(node, i);
    }
    result = kShifted;
    int fits = B_chk_space(tree, node, pair, p);
    if (fits < 0 || (fits == 0 && B_add_key(tree, pair, block, node, p) != 1)) {
      failed = true;
    } else if (fits == 0) {
      result = kToSibling;
    }
    if (fits <= 0) break;
  }
  if (!failed && result != kToSibling && p >= 0 && node.entries() == p) {
    int fits = leaf ? B_key_fits_node(pair, neighbour, 0) : B_chk_space(tree, neighbour, pair, -1);
    if (fits < 0) {
      failed = true;
    } else if (fits == 0) {
      if (B_add_key(tree, pair, right, neighbour, leaf ? 0 : -1) != 1) {
        failed = true;
      } else {
        result = kToSibling;
      }
    }
  }
  if (!failed && (result == kShifted || result == kToSibling)) {
    // The sibling's lowest pair changed: its entry goes, and the repair adds it again.
    if (DropParentEntry(tree, parent, parent_position + 1, kCxShiftRight) != 1) failed = true;
  }
  if (PutNode(tree, right_data, kCxShiftRight) != 1) failed = true;
  return failed ? -1 : result;
}

int B_shift_left(cb_tree* tree, const KeyInfo& pair, uint32_t block, Node node, int32_t p,
                 uint32_t parent, int32_t parent_position) {
  if (parent == 0 || parent_position < 0) return kInserted;
  const uint32_t left = node.left();
  bool same = false;
  if (SiblingInParent(tree, parent, parent_position - 1, left, kCxShiftLeft, &same) != 1) return -1;
  if (!same) return kInserted;
  uint8_t* left_data = GetTreeNode(tree, left, kCxShiftLeft);
  if (left_data == nullptr) return -1;
  Node neighbour = NodeOf(tree, left_data);
  const bool leaf = node.is_leaf();
  int result = kInserted;
  bool failed = neighbour.is_leaf() != leaf;
  while (!failed && (leaf ? p > 0 : p > -1)) {
    const int32_t end = neighbour.entries();
    if (leaf) {
      KeyInfo entry = EntryInfo(node, 0);
      if (B_key_fits_node(entry, neighbour, end) != 0) break;
      if (B_add_key(tree, entry, left, neighbour, end) != 1) {
        failed = true;
        break;
      }
      MoveFirstEntryLeft(tree, block, node, left, end);
    } else {
      OwnedPair lowest;
      const uint32_t low_path = static_cast<uint32_t>(node.low_path());
      if (B_lowest_pair(tree, low_path, kCxShiftLeft, &lowest) != 1) {
        failed = true;
        break;
      }
      KeyInfo entry = lowest.Info(true, low_path);
      const bool no_child = neighbour.key_cnt() == kNoChildren;
      if (!no_child && B_key_fits_node(entry, neighbour, end) != 0) break;
      if (B_put_key(tree, entry, neighbour, no_child ? -1 : end) != 1) {
        failed = true;
        break;
      }
      B_del_entry(node, -1);
    }
    result = kShifted;
    --p;
    int fits = B_chk_space(tree, node, pair, p);
    if (fits < 0 || (fits == 0 && B_add_key(tree, pair, block, node, p) != 1)) {
      failed = true;
    } else if (fits == 0) {
      result = kToSibling;
    }
    if (fits <= 0) break;
  }
  if (!failed && result != kToSibling && p == (leaf ? 0 : -1)) {
    const int32_t end = neighbour.entries();
    if (B_key_fits_node(pair, neighbour, end) == 0) {
      if (B_add_key(tree, pair, left, neighbour, end) != 1) {
        failed = true;
      } else {
        result = kToSibling;
      }
    }
  }
  if (!failed && (result == kShifted || result == kToSibling)) {
    if (DropParentEntry(tree, parent, parent_position, kCxShiftLeft) != 1) failed = true;
  }
  if (PutNode(tree, left_data, kCxShiftLeft) != 1) failed = true;
  return failed ? -1 : result;
}

int B_ins_full(cb_tree* tree, const KeyInfo& pair, uint32_t block, Node node, int32_t p,
               uint32_t parent, int32_t parent_position) {
  bool moved = false;
  int result = B_shift_right(tree, pair, block, node, p, parent, parent_position);
  if (result == -1 || result == kToSibling) return result;
  moved = result == kShifted;
  result = B_shift_left(tree, pair, block, node, p, parent, parent_position);
  if (result == -1 || result == kToSibling) return result;
  moved = moved || result == kShifted;
  int found = FindInsertPosition(tree, node, pair, &p);
  if (found < 0) return -1;
  if (found == 0) {
    Fail(QBSCB_DUPLICATE_PAIR, kCxInsertKey);
    return -1;
  }
  int fits = B_chk_space(tree, node, pair, p);
  if (fits < 0) return -1;
  if (fits == 0) {
    if (B_add_key(tree, pair, block, node, p) != 1) return -1;
    return moved ? kShifted : kInserted;
  }
  if (AppendsToItsLevel(node, p, parent, moved))
    return B_split_at_end(tree, pair, block, node, parent, parent_position);
  return B_split(tree, pair, block, node, p, parent, parent_position);
}

// B_ins_node on the node of block, which the caller got: it is put back (or released).
int InsertInto(cb_tree* tree, const KeyInfo& pair, uint32_t block, uint8_t* data, uint32_t parent,
               int32_t parent_position) {
  Node node = NodeOf(tree, data);
  int32_t p = 0;
  int found = FindInsertPosition(tree, node, pair, &p);
  int error = 0;
  if (found < 0) {
    error = -1;
  } else if (found == 0) {
    TraceDuplicate(tree, block, p);
    error = QBSCB_DUPLICATE_PAIR;
  } else if (node.is_leaf() && !pair.duplicates) {
    int near = B_dup_key_near(tree, pair, node, p);
    if (near < 0) {
      error = -1;
    } else if (near == 1) {
      TraceDuplicate(tree, block, p);
      error = QBSCB_DUPLICATE_KEY;
    }
  }
  if (error != 0) {
    rlse_blk(HeldFile{tree->ctl->bfile}, data);
    if (error > 0) Fail(error, kCxInsertKey);
    return -1;
  }
  int result;
  int fits = B_chk_space(tree, node, pair, p);
  if (fits < 0) {
    result = -1;
  } else if (fits == 0) {
    result = B_add_key(tree, pair, block, node, p) == 1 ? kInserted : -1;
  } else {
    result = B_ins_full(tree, pair, block, node, p, parent, parent_position);
  }
  if (PutNode(tree, data, kCxInsertKey) != 1) return -1;
  return result;
}

int B_ins_node(cb_tree* tree, const KeyInfo& pair, uint32_t block, uint32_t parent,
               int32_t parent_position) {
  uint8_t* data = GetTreeNode(tree, block, kCxInsertKey);
  if (data == nullptr) {
    if (Status().error == QBSCB_GET_BLOCK) {
      KF_ERROR("Unable to retrieve node in file %s: block number %d", tree->ctl->fname.c_str(),
               static_cast<int>(block));
    }
    return -1;
  }
  return InsertInto(tree, pair, block, data, parent, parent_position);
}

// Adds the lowest pair under child to the parent; *landed is where it stands in the parent
// afterwards (the parent's key count when it went to the parent's right sibling).
int B_add_low_key(cb_tree* tree, uint32_t child, uint32_t parent, uint32_t grandparent,
                  int32_t parent_position, int32_t* landed, int32_t* count) {
  KF_TRACE(kLevelSteps, "Block = %d, child = %d, parent = %d, par_pos = %d",
           static_cast<int>(child), static_cast<int>(child), static_cast<int>(parent),
           parent_position);
  uint32_t leaf = 0;
  if (B_loc_low_blk(tree, child, &leaf) != 1) {
    SetContext(kCxResync);
    return -1;
  }
  uint8_t* leaf_data = GetTreeNode(tree, leaf, kCxResync);
  if (leaf_data == nullptr) return -1;
  Node low = NodeOf(tree, leaf_data);
  if (low.key_cnt() < 1) {
    rlse_blk(HeldFile{tree->ctl->bfile}, leaf_data);
    Fail(QBSCB_CORRUPT, kCxResync);
    return -1;
  }
  KeyInfo pair{low.key(0), low.key_length(0), low.item(0), true, child};
  int result = B_ins_node(tree, pair, parent, grandparent, parent_position);
  if (result != -1) {
    uint8_t* parent_data = GetTreeNode(tree, parent, kCxResync);
    if (parent_data == nullptr) {
      result = -1;
    } else {
      Node node = NodeOf(tree, parent_data);
      B_loc_key(tree, node, pair, landed);
      *count = node.key_cnt();
      if (ReleaseNode(tree, parent_data, kCxResync) != 1) result = -1;
    }
  }
  if (ReleaseNode(tree, leaf_data, kCxResync) != 1) return -1;
  return result;
}

// Adds an entry to the parent for every child after the changed one that lacks one.
int add_children(cb_tree* tree, uint32_t block, int32_t p, uint32_t parent,
                 int32_t parent_position) {
  KF_TRACE(kLevelSteps, "block = %d, pos = %d, parent = %d, par_pos = %d", static_cast<int>(block),
           p, static_cast<int>(parent), parent_position);
  uint8_t* data = GetTreeNode(tree, block, kCxResync);
  if (data == nullptr) return -1;
  Node node = NodeOf(tree, data);
  auto give_up = [&]() {
    rlse_blk(HeldFile{tree->ctl->bfile}, data);
    return -1;
  };
  int32_t s = std::max(p - 1, -1);
  uint32_t child = 0;
  if (B_get_right(tree, node.child_at(s), &child) != 1) return give_up();
  ++s;
  if (s < node.entries() && node.child(s) == child) {
    if (B_get_right(tree, child, &child) != 1) return give_up();
    ++s;
  }
  KF_TRACE(kLevelNodes, "par_pos = %d, child = %d, start = %d", p, static_cast<int>(child), s);
  uint32_t stop = 0;
  if (s < node.entries()) {
    stop = node.child(s);
  } else if (node.right() != 0) {
    int32_t low_path = 0;
    if (B_get_low_path(tree, node.right(), &low_path) != 1) return give_up();
    stop = static_cast<uint32_t>(low_path);
  }
  int result = kInserted;
  uint32_t target = block;
  int32_t target_position = parent_position;
  for (uint32_t steps = 0; child != stop; ++steps) {
    if (child == 0 || steps > tree->ctl->highblock) {
      KF_ERROR("Block number %d of %s is corrupt", static_cast<int>(block),
               tree->ctl->fname.c_str());
      Fail(QBSCB_CORRUPT, kCxResync);
      return give_up();
    }
    int32_t landed = 0;
    int32_t count = 0;
    int added = B_add_low_key(tree, child, target, parent, target_position, &landed, &count);
    if (added == -1) return give_up();
    if (Repairs(added)) result = added;
    if (landed >= count) {
      uint32_t next = 0;
      if (B_get_right(tree, target, &next) != 1) return give_up();
      if (next != 0) {
        target = next;
        ++target_position;
      }
    }
    if (B_get_right(tree, child, &child) != 1) return give_up();
  }
  if (ReleaseNode(tree, data, kCxResync) != 1) return -1;
  return result;
}

// Roots above the old one until a root does not split.
int B_new_root(cb_tree* tree) {
  cb_ctl* ctl = tree->ctl;
  for (int level = 0; level < kMaxDepth; ++level) {
    const uint32_t old_root = ctl->root;
    uint32_t root = 0;
    uint8_t* data = B_new_block(tree, &root);
    if (data == nullptr) {
      SetContext(kCxNewRoot);
      return -1;
    }
    Node node = NodeOf(tree, data);
    B_init_node(node, static_cast<int32_t>(old_root), 0, 0);
    node.set_key_cnt(0);
    if (PutNode(tree, data, kCxNewRoot) != 1) return -1;
    ctl->root = root;
    ++ctl->depth;
    uint32_t target = root;
    bool split = false;
    uint32_t child = 0;
    if (B_get_right(tree, old_root, &child) != 1) return -1;
    for (uint32_t steps = 0; child != 0; ++steps) {
      if (steps > ctl->highblock) {
        Fail(QBSCB_CORRUPT, kCxNewRoot);
        return -1;
      }
      int32_t landed = 0;
      int32_t count = 0;
      int added = B_add_low_key(tree, child, target, 0, 0, &landed, &count);
      if (added == -1) return -1;
      if (added == kSplit) {
        split = true;
        uint32_t next = 0;
        if (B_get_right(tree, target, &next) != 1) return -1;
        if (next != 0) target = next;
      }
      if (B_get_right(tree, child, &child) != 1) return -1;
    }
    if (!split) return kInserted;
  }
  Fail(QBSCB_CORRUPT, kCxNewRoot);
  return -1;
}

// A node of the path down, got by the step above it with its low path to be checked
// (each node of the path is got once): null, released, for an unused node.
uint8_t* PathNode(cb_tree* tree, uint32_t block, int32_t* low_path) {
  uint8_t* data = GetTreeNode(tree, block, kCxLowPath, Use::kAny);
  if (data == nullptr) return nullptr;
  *low_path = NodeOf(tree, data).low_path();
  if (*low_path != kUnusedLowPath) return data;
  rlse_blk(HeldFile{tree->ctl->bfile}, data);
  Fail(QBSCB_CORRUPT, kCxInsertKey);
  return nullptr;
}

// Insertion under the interior node of block, which the caller got (it is released here).
int B_ins_subtree(cb_tree* tree, const KeyInfo& pair, uint32_t block, uint8_t* data,
                  uint32_t parent, int32_t parent_position, int level) {
  Node node = NodeOf(tree, data);
  int32_t position = 0;
  if (B_loc_key(tree, node, pair, &position) != 0) --position;
  const uint32_t child = node.child_at(position);
  if (ReleaseNode(tree, data, kCxLocateSubtree) != 1) return -1;
  int32_t low_path = 0;
  uint8_t* child_data = PathNode(tree, child, &low_path);
  if (child_data == nullptr) return -1;
  if (low_path != kLeafLowPath && level + 1 >= kMaxDepth) {
    rlse_blk(HeldFile{tree->ctl->bfile}, child_data);
    Fail(QBSCB_CORRUPT, kCxInsertKey);
    return -1;
  }
  int result = low_path == kLeafLowPath
                   ? InsertInto(tree, pair, child, child_data, block, position)
                   : B_ins_subtree(tree, pair, child, child_data, block, position, level + 1);
  if (Repairs(result)) return add_children(tree, block, position, parent, parent_position);
  return result;
}

}  // namespace

int64_t B_range_size(Node node, int32_t a, int32_t b) {
  if (a > b) return 0;
  a = std::max(a, 0);
  return static_cast<int64_t>(b - a + 1) * node.entry_size() +
         (static_cast<int64_t>(node.key_offset(b)) - node.key_offset(a) + node.key_length(b));
}

int B_key_fits(const KeyInfo& pair, Node node, int32_t p, int32_t a, int32_t b) {
  const int64_t room = Capacity(node) - B_range_size(node, a, b);
  const int64_t size = node.entry_size();
  if (a > b || p < a || p > b + 1) return room >= size + pair.length ? 0 : 1;
  const bool shares =
      (p > a && KeyIsBytes(node, p - 1, pair)) || (p <= b && KeyIsBytes(node, p, pair));
  int64_t need = size + (shares ? 0 : pair.length);
  // Between two entries that share bytes, the one before needs a copy of its own.
  if (!shares && p > a && p <= b && node.shares(p - 1, p)) need += node.key_length(p - 1);
  return room >= need ? 0 : 1;
}

int B_key_fits_node(const KeyInfo& pair, Node node, int32_t p) {
  return B_key_fits(pair, node, p, 0, node.entries() - 1);
}

int B_put_key(cb_tree* tree, const KeyInfo& pair, Node node, int32_t position) {
  if (!node.is_leaf() && position == -1) {
    if (node.key_cnt() == kNoChildren) {
      node.set_low_path(static_cast<int32_t>(pair.child));
      node.set_key_cnt(0);
      return 1;
    }
    // The old low path becomes entry 0, keyed by the lowest pair under it.
    const uint32_t old_low_path = static_cast<uint32_t>(node.low_path());
    OwnedPair lowest;
    if (B_lowest_pair(tree, old_low_path, kCxInsertKey, &lowest) != 1) return -1;
    node.set_low_path(static_cast<int32_t>(pair.child));
    StoreEntry(node, lowest.Info(true, old_low_path), 0);
    return 1;
  }
  StoreEntry(node, pair, position);
  return 1;
}

int B_add_key(cb_tree* tree, const KeyInfo& pair, uint32_t block, Node node, int32_t position) {
  if (B_put_key(tree, pair, node, position) != 1) return -1;
  if (node.is_leaf()) {
    AdjustCursors(tree, [&](int32_t* state, int32_t* cur_block, int32_t* cur_index) {
      if (*state == QBSCB_OK && *cur_block == static_cast<int32_t>(block) && *cur_index >= position)
        ++*cur_index;
    });
  }
  return 1;
}

int B_dup_key_near(cb_tree* tree, const KeyInfo& pair, Node leaf, int32_t position) {
  const int32_t count = leaf.key_cnt();
  auto equal = [&](Node node, int32_t i) {
    return B_keys_equal(tree, node.key(i), node.key_length(i), pair.key, pair.length);
  };
  if (position < count && equal(leaf, position)) return 1;
  if (position > 0 && equal(leaf, position - 1)) return 1;
  // The equal key may stand at the boundary of a neighbouring leaf.
  uint32_t neighbour = 0;
  if (position >= count) {
    neighbour = leaf.right();
  } else if (position == 0) {
    neighbour = leaf.left();
  }
  if (neighbour == 0) return 0;
  uint8_t* data = GetTreeNode(tree, neighbour, kCxInsertKey);
  if (data == nullptr) return -1;
  Node node = NodeOf(tree, data);
  int32_t edge = position >= count ? 0 : node.key_cnt() - 1;
  bool near = node.key_cnt() > 0 && equal(node, edge);
  if (ReleaseNode(tree, data, kCxInsertKey) != 1) return -1;
  return near ? 1 : 0;
}

int B_insert(cb_tree* tree, const KeyInfo& pair) {
  cb_ctl* ctl = tree->ctl;
  int result;
  if (ctl->root == 0) {
    SetContext(kCxFirstNode);
    uint32_t block = 0;
    uint8_t* data = B_new_block(tree, &block);
    if (data == nullptr) return -1;
    B_init_leaf(NodeOf(tree, data), 0, 0);
    if (PutNode(tree, data, kCxFirstNode) != 1) return -1;
    ctl->root = ctl->lowleaf = ctl->highleaf = block;
    ctl->depth = 1;
    result = B_ins_node(tree, pair, block, 0, 0);
  } else {
    int32_t low_path = 0;
    uint8_t* root = PathNode(tree, ctl->root, &low_path);
    if (root == nullptr) return -1;
    result = low_path == kLeafLowPath ? InsertInto(tree, pair, ctl->root, root, 0, 0)
                                      : B_ins_subtree(tree, pair, ctl->root, root, 0, 0, 0);
    if (Repairs(result)) result = B_new_root(tree);
  }
  return result == -1 ? -1 : 1;
}

}  // namespace qbsfiles::btree

using namespace qbsfiles::btree;

extern "C" int qbscbins(cb_tree* tree, const void* key, int length, int32_t item, int duplicates) {
  Frame frame(tree, kFnInsert);
  if (!frame.held()) return -1;
  cb_ctl* ctl = tree->ctl;
  if (ctl->mode != kModeReadWrite) {
    Fail(QBSCB_PUT_BLOCK, kCxValidate);
    return -1;
  }
  if (length < 0 || static_cast<uint32_t>(length) > ctl->blksize - kKeyReserve) return -1;
  if (B_MarkOpen(ctl, kCxInsertKey) != 1) return -1;
  KeyInfo pair{static_cast<const uint8_t*>(key), static_cast<uint32_t>(length), item,
               duplicates != 0};
  return B_insert(tree, pair);
}
