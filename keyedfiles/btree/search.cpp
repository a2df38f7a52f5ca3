// Pair order, searches in a node and down the tree, and the cursor entry points.
#include <algorithm>
#include <cstring>
#include <mutex>
#include <optional>
#include <shared_mutex>

#include "btree/ops.h"
#include "files/trace.h"

namespace qbsfiles::btree {

namespace {

void SetCursor(cb_tree* tree, int32_t state, int32_t block, int32_t index) {
  tree->pos_stat = state;
  tree->curblock = block;
  tree->curindex = index;
}

// Keeps a node just got as the pinned cursor leaf, in place of the one pinned before.
void Pin(cb_tree* tree, uint8_t* data, int32_t block) {
  B_unpin_cursor(tree);
  tree->pinned = data;
  tree->pinned_block = block;
  tree->pinned_replays = tree->ctl->bfile->replays.load();
}

int Sign(int value) { return value < 0 ? -1 : (value > 0 ? 1 : 0); }

// A leaf reached along the chain must link back and hold pairs: a chain that does not is
// damaged (and might run in a circle).
bool IsNeighbour(Node node, uint32_t back_link, int32_t from) {
  return node.is_leaf() && node.key_cnt() > 0 && back_link == static_cast<uint32_t>(from);
}

// The most leaves one step along the chain reads ahead.
constexpr uint32_t kLeavesReadAhead = 16;

int BrokenChain(cb_tree* tree, uint32_t block, Context context) {
  KF_ERROR("Block number %d of %s is corrupt", static_cast<int>(block), tree->ctl->fname.c_str());
  Fail(QBSCB_CORRUPT, context);
  return -1;
}

}  // namespace

void B_unpin_cursor(cb_tree* tree) {
  if (tree->pinned == nullptr) return;
  rlse_blk(HeldFile{tree->ctl->bfile}, tree->pinned);
  tree->pinned = nullptr;
  tree->pinned_block = -1;
}

uint8_t* GetTreeNode(cb_tree* tree, uint32_t block, Context context, Use use) {
  uint8_t* data = GetNode(tree, block, context);
  if (data == nullptr || use == Use::kAny) return data;
  if (Node(data, tree->ctl->blksize).is_unused()) {
    KF_ERROR("Block number %d of %s is corrupt", static_cast<int>(block), tree->ctl->fname.c_str());
    rlse_blk(HeldFile{tree->ctl->bfile}, data);
    Fail(QBSCB_CORRUPT, context);
    return nullptr;
  }
  return data;
}

int B_key_item_cmp(cb_tree* tree, const uint8_t* key1, uint32_t length1, int32_t item1,
                   const uint8_t* key2, uint32_t length2, int32_t item2) {
  int order = Sign(tree->keycmp(key1, static_cast<int>(length1), key2, static_cast<int>(length2)));
  if (order != 0) return order;
  return item1 < item2 ? -1 : (item1 > item2 ? 1 : 0);
}

int B_pair_cmp(cb_tree* tree, const KeyInfo& pair, Node node, int32_t index) {
  return B_key_item_cmp(tree, pair.key, pair.length, pair.item, node.key(index),
                        node.key_length(index), node.item(index));
}

bool B_keys_equal(cb_tree* tree, const uint8_t* key1, uint32_t length1, const uint8_t* key2,
                  uint32_t length2) {
  return tree->keycmp(key1, static_cast<int>(length1), key2, static_cast<int>(length2)) == 0;
}

int B_loc_key(cb_tree* tree, Node node, const KeyInfo& pair, int32_t* position) {
  const int32_t count = node.key_cnt();
  if (count < 1) {
    *position = 0;
    return 1;
  }
  int32_t low = 0;
  int32_t high = count - 1;
  int32_t mid = 0;
  int order = 0;
  while (low <= high) {
    mid = (low + high) / 2;
    order = B_pair_cmp(tree, pair, node, mid);
    if (order < 0) {
      high = mid - 1;
    } else if (order > 0) {
      low = mid + 1;
    } else {
      KF_TRACE(kLevelNodes, "Found - key position = %d", mid);
      *position = mid;
      return 0;
    }
  }
  if (order == 1) {
    ++mid;
    if (mid < count) order = B_pair_cmp(tree, pair, node, mid);
  }
  KF_TRACE(kLevelNodes, "Not Found - key position = %d", mid);
  *position = mid;
  return order;
}

int B_loc_subtree(cb_tree* tree, uint32_t block, const KeyInfo& pair, uint32_t* child,
                  int32_t* position) {
  uint8_t* data = GetTreeNode(tree, block, kCxLocateSubtree);
  if (data == nullptr) return -1;
  Node node = NodeOf(tree, data);
  int32_t p = 0;
  if (B_loc_key(tree, node, pair, &p) != 0) --p;
  *position = p;
  *child = node.child_at(p);
  return ReleaseNode(tree, data, kCxLocateSubtree);
}

int B_loc_low_blk(cb_tree* tree, uint32_t block, uint32_t* leaf) {
  for (int level = 0; level < kMaxDepth; ++level) {
    uint8_t* data = GetTreeNode(tree, block, kCxLowLeaf);
    if (data == nullptr) return -1;
    KF_TRACE(kLevelNodes, "Starting node %d at %p", static_cast<int>(block),
             static_cast<void*>(data));
    int32_t low_path = NodeOf(tree, data).low_path();
    if (ReleaseNode(tree, data, kCxLowLeaf) != 1) return -1;
    if (low_path == kLeafLowPath) {
      *leaf = block;
      return 1;
    }
    block = static_cast<uint32_t>(low_path);
  }
  Fail(QBSCB_CORRUPT, kCxLowLeaf);
  return -1;
}

int B_lowest_pair(cb_tree* tree, uint32_t block, Context context, OwnedPair* pair) {
  uint32_t leaf = 0;
  if (B_loc_low_blk(tree, block, &leaf) != 1) return -1;
  uint8_t* data = GetTreeNode(tree, leaf, context);
  if (data == nullptr) return -1;
  Node node = NodeOf(tree, data);
  if (node.key_cnt() < 1) {
    rlse_blk(HeldFile{tree->ctl->bfile}, data);
    KF_ERROR("Block number %d of %s is corrupt", static_cast<int>(leaf), tree->ctl->fname.c_str());
    Fail(QBSCB_CORRUPT, context);
    return -1;
  }
  pair->key.assign(node.key(0), node.key(0) + node.key_length(0));
  pair->item = node.item(0);
  return ReleaseNode(tree, data, context);
}

// The descent that sets the cursor on the first pair not below the one given.
int B_loc_leaf_blk(cb_tree* tree, const KeyInfo& pair) {
  cb_ctl* ctl = tree->ctl;
  if (ctl->root == 0) {
    SetCursor(tree, QBSCB_EOI, -1, -1);
    return QBSCB_EOI;
  }
  uint32_t block = ctl->root;
  uint32_t referrer = 0;
  for (int level = 0; level < kMaxDepth; ++level) {
    uint8_t* data = GetTreeNode(tree, block, kCxFindLeaf);
    if (data == nullptr) {
      if (Status().error == QBSCB_GET_BLOCK) {
        KF_ERROR("Unable to get block %d referenced by block %d of %s", static_cast<int>(block),
                 static_cast<int>(referrer), ctl->fname.c_str());
      }
      return -1;
    }
    Node node = NodeOf(tree, data);
    int32_t p = 0;
    int found = B_loc_key(tree, node, pair, &p);
    if (node.is_leaf()) {
      int result = 1;
      if (found != 1) {
        // The cursor stays in this leaf: it is kept pinned for the calls that read it.
        SetCursor(tree, QBSCB_OK, static_cast<int32_t>(block), p);
        Pin(tree, data, static_cast<int32_t>(block));
      } else {
        if (node.right() != 0) {
          SetCursor(tree, QBSCB_OK, static_cast<int32_t>(node.right()), 0);
        } else {
          SetCursor(tree, QBSCB_EOI, -1, -1);
          result = QBSCB_EOI;
        }
        if (ReleaseNode(tree, data, kCxFindLeaf) != 1) return -1;
      }
      if (result == 1) {
        KF_TRACE(kLevelDetail, "Block = %d, index = %d", tree->curblock, tree->curindex);
      }
      return result;
    }
    uint32_t next = node.child_at(found == 0 ? p : p - 1);
    if (ReleaseNode(tree, data, kCxFindLeaf) != 1) return -1;
    if (next == block) {
      KF_ERROR("Block number %d of %s points to itself", static_cast<int>(block),
               ctl->fname.c_str());
      Fail(QBSCB_CORRUPT, kCxFindLeaf);
      return -1;
    }
    if (next == 0) {
      KF_ERROR("Block number %d of %s is corrupt", static_cast<int>(block), ctl->fname.c_str());
      Fail(QBSCB_CORRUPT, kCxFindLeaf);
      return -1;
    }
    referrer = block;
    block = next;
  }
  KF_ERROR("Corrupt tree detected for %s. Max depth (%d) exceeded", ctl->fname.c_str(), kMaxDepth);
  Fail(QBSCB_CORRUPT, kCxFindLeaf);
  return -1;
}

namespace {

// The cursor's leaf, with its index checked: the handle's pinned leaf when the cursor is
// still in it, else the cursor's block got and pinned in its place. It stays pinned (the
// caller does not release it). Null with error 16 (or the get's).
uint8_t* CursorLeaf(cb_tree* tree, Context context) {
  // A leaf read again after a replay is checked again, as any block read from the file.
  if (tree->pinned == nullptr || tree->pinned_block != tree->curblock ||
      tree->pinned_replays != tree->ctl->bfile->replays.load()) {
    uint8_t* data = GetTreeNode(tree, static_cast<uint32_t>(tree->curblock), context);
    if (data == nullptr) return nullptr;
    Pin(tree, data, tree->curblock);
  }
  Node node = NodeOf(tree, tree->pinned);
  if (!node.is_leaf() || tree->curindex < 0 || tree->curindex >= node.key_cnt()) {
    B_unpin_cursor(tree);
    Fail(QBSCB_BAD_CURSOR, context);
    return nullptr;
  }
  return tree->pinned;
}

// The item of the cursor entry, and 1 when its key equals the pair's by the handle's
// routine, 0 when not (B_get_curitem and B_cur_key_match in one look at the leaf).
int CursorMatch(cb_tree* tree, const KeyInfo& pair, int32_t* item) {
  uint8_t* data = CursorLeaf(tree, kCxCurrentKey);
  if (data == nullptr) return -1;
  Node node = NodeOf(tree, data);
  *item = node.item(tree->curindex);
  return B_keys_equal(tree, node.key(tree->curindex), node.key_length(tree->curindex), pair.key,
                      pair.length)
             ? 1
             : 0;
}

int B_last_key(cb_tree* tree, int32_t* item) {
  cb_ctl* ctl = tree->ctl;
  if (ctl->root == 0) {
    SetCursor(tree, QBSCB_BOI, -1, -1);
    B_unpin_cursor(tree);
    return QBSCB_BOI;
  }
  uint8_t* data = GetTreeNode(tree, ctl->highleaf, kCxLastLeaf);
  if (data == nullptr) return -1;
  Pin(tree, data, static_cast<int32_t>(ctl->highleaf));
  SetCursor(tree, QBSCB_OK, static_cast<int32_t>(ctl->highleaf), NodeOf(tree, data).key_cnt() - 1);
  return B_get_curitem(tree, item);
}

int B_prev_key(cb_tree* tree, int32_t* item) {
  if (tree->pos_stat == QBSCB_BOI) return QBSCB_BOI;
  if (tree->pos_stat == QBSCB_EOI) return B_last_key(tree, item);
  uint8_t* data = CursorLeaf(tree, kCxPrevKey);
  if (data == nullptr) return -1;
  Node node = NodeOf(tree, data);
  if (tree->curindex > 0) {
    --tree->curindex;
    if (item != nullptr) *item = node.item(tree->curindex);
    return 1;
  }
  const uint32_t left = node.left();
  if (left == 0) {
    SetCursor(tree, QBSCB_BOI, -1, -1);
    B_unpin_cursor(tree);
    return QBSCB_BOI;
  }
  uint8_t* left_data = GetTreeNode(tree, left, kCxPrevKey);
  if (left_data == nullptr) return -1;  // the cursor stays on entry 0 of its leaf
  Node left_node = NodeOf(tree, left_data);
  if (!IsNeighbour(left_node, left_node.right(), tree->curblock)) {
    if (ReleaseNode(tree, left_data, kCxPrevKey) != 1) return -1;
    return BrokenChain(tree, left, kCxPrevKey);
  }
  Pin(tree, left_data, static_cast<int32_t>(left));
  SetCursor(tree, QBSCB_OK, static_cast<int32_t>(left), left_node.key_cnt() - 1);
  if (item != nullptr) *item = left_node.item(tree->curindex);
  return 1;
}

}  // namespace

int B_get_curitem(cb_tree* tree, int32_t* item) {
  if (tree->pos_stat != QBSCB_OK) return tree->pos_stat;
  uint8_t* data = CursorLeaf(tree, kCxGetItem);
  if (data == nullptr) return -1;
  if (item != nullptr) *item = NodeOf(tree, data).item(tree->curindex);
  return 1;
}

int B_first_key(cb_tree* tree, int32_t* item) {
  if (tree->ctl->root == 0) {
    SetCursor(tree, QBSCB_EOI, -1, -1);
    B_unpin_cursor(tree);
    return QBSCB_EOI;
  }
  SetCursor(tree, QBSCB_OK, static_cast<int32_t>(tree->ctl->lowleaf), 0);
  return B_get_curitem(tree, item);
}

int B_next_key(cb_tree* tree, int32_t* item) {
  if (tree->pos_stat == QBSCB_EOI) return QBSCB_EOI;
  if (tree->pos_stat == QBSCB_BOI) return B_first_key(tree, item);
  uint8_t* data = CursorLeaf(tree, kCxNextKey);
  if (data == nullptr) return -1;
  Node node = NodeOf(tree, data);
  if (tree->curindex + 1 < node.key_cnt()) {
    // The next pair in the same leaf, which the handle holds pinned.
    ++tree->curindex;
    if (item != nullptr) *item = node.item(tree->curindex);
    return 1;
  }
  const uint32_t right = node.right();
  if (right == 0) {
    SetCursor(tree, QBSCB_EOI, -1, -1);
    B_unpin_cursor(tree);
    return QBSCB_EOI;
  }
  // Leaves that follow each other in the file (a file loaded in key order) are read ahead.
  const bool in_file_order = right == static_cast<uint32_t>(tree->curblock) + 1;
  uint8_t* right_data = GetNode(tree, right, kCxNextKey, in_file_order ? kLeavesReadAhead : 0);
  if (right_data == nullptr) return -1;
  Node right_node = NodeOf(tree, right_data);
  if (!IsNeighbour(right_node, right_node.left(), tree->curblock)) {
    if (ReleaseNode(tree, right_data, kCxNextKey) != 1) return -1;
    return BrokenChain(tree, right, kCxNextKey);
  }
  Pin(tree, right_data, static_cast<int32_t>(right));
  SetCursor(tree, QBSCB_OK, static_cast<int32_t>(right), 0);
  if (item != nullptr) *item = right_node.item(0);
  return 1;
}

int B_find_pos(cb_tree* tree, const KeyInfo& pair, uint32_t* leaf, int32_t* position) {
  cb_ctl* ctl = tree->ctl;
  if (ctl->root == 0) {
    Fail(QBSCB_EMPTY_TREE, kCxFindLeaf);
    return -1;
  }
  uint32_t block = ctl->root;
  for (int level = 0; level < kMaxDepth; ++level) {
    uint8_t* data = GetTreeNode(tree, block, kCxFindLeaf);
    if (data == nullptr) return -1;
    Node node = NodeOf(tree, data);
    int32_t p = 0;
    int found = B_loc_key(tree, node, pair, &p);
    bool leaf_node = node.is_leaf();
    uint32_t next = leaf_node ? 0 : node.child_at(found == 0 ? p : p - 1);
    if (ReleaseNode(tree, data, kCxFindLeaf) != 1) return -1;
    if (leaf_node) {
      *leaf = block;
      *position = p;
      if (found == 0) return QBSCB_FOUND;
      Fail(QBSCB_NOT_FOUND, kCxFindLeaf);
      return QBSCB_NOT_FOUND_NEXT;
    }
    if (next == block || next == 0) {
      KF_ERROR("Block number %d of %s is corrupt", static_cast<int>(block), ctl->fname.c_str());
      Fail(QBSCB_CORRUPT, kCxFindLeaf);
      return -1;
    }
    block = next;
  }
  Fail(QBSCB_CORRUPT, kCxFindLeaf);
  return -1;
}

namespace {

// A node read for a look-up: found through the reading hold while the pool has it, else
// got pinned (the hold let go of for good) and released once used.
class LookupNodes {
 public:
  explicit LookupNodes(cb_tree* tree) : tree_(tree) {
    reading_.emplace(HeldFile{tree->ctl->bfile});
  }

  // Calls use(node) with the node of block: 1, or -1 with the status set.
  template <typename Use>
  int With(uint32_t block, Context context, Use use) {
    cb_ctl* ctl = tree_->ctl;
    if (block == 0 || block > ctl->highblock) {
      KF_ERROR("Block number %d of %s is corrupt", static_cast<int>(block), ctl->fname.c_str());
      Fail(QBSCB_CORRUPT, context);
      return -1;
    }
    if (reading_.has_value()) {
      if (const uint8_t* data = reading_->Find(block)) {
        Node node(const_cast<uint8_t*>(data), ctl->blksize);
        if (node.is_unused()) {
          KF_ERROR("Block number %d of %s is corrupt", static_cast<int>(block), ctl->fname.c_str());
          Fail(QBSCB_CORRUPT, context);
          return -1;
        }
        use(node);
        return 1;
      }
      reading_.reset();
    }
    uint8_t* data = GetTreeNode(tree_, block, context);
    if (data == nullptr) return -1;
    use(NodeOf(tree_, data));
    return ReleaseNode(tree_, data, context);
  }

 private:
  cb_tree* tree_;
  std::optional<PoolReading> reading_;
};

}  // namespace

int B_lookup(cb_tree* tree, const void* key, int length, LookedUp* found) {
  SetFunction(kFnFind);
  if (length < 0) return -1;
  cb_ctl* ctl = tree->ctl;
  std::shared_lock<SharedLock> shared(ctl->file_lock);
  if (ctl->root == 0) return QBSCB_EOI;
  const KeyInfo pair{static_cast<const uint8_t*>(key), static_cast<uint32_t>(length), 0};
  LookupNodes nodes(tree);
  int match = -1;
  // The entry at position in node: its item, its key's first byte, and whether it matches.
  auto take = [&](Node node, int32_t position) {
    found->item = node.item(position);
    const uint32_t key_length = node.key_length(position);
    found->first = key_length > 0 ? node.key(position)[0] : 0;
    match = B_keys_equal(tree, node.key(position), key_length, pair.key, pair.length) ? 1 : 0;
  };
  uint32_t block = ctl->root;
  for (int level = 0; level < kMaxDepth; ++level) {
    bool leaf = false;
    int32_t p = 0;
    int place = 0;
    uint32_t next = 0;
    if (nodes.With(block, kCxFindLeaf, [&](Node node) {
          place = B_loc_key(tree, node, pair, &p);
          leaf = node.is_leaf();
          if (!leaf) {
            next = node.child_at(place == 0 ? p : p - 1);
          } else if (place != 1) {
            take(node, p);
          } else {
            next = node.right();
          }
        }) != 1)
      return -1;
    if (leaf) {
      if (place == 1) {
        // Every pair of the leaf is below the key: the first of the next leaf is the one.
        if (next == 0) return QBSCB_EOI;
        bool empty = false;
        if (nodes.With(next, kCxCurrentKey, [&](Node right) {
              empty = !right.is_leaf() || right.key_cnt() < 1;
              if (!empty) take(right, 0);
            }) != 1)
          return -1;
        if (empty) {
          Fail(QBSCB_BAD_CURSOR, kCxCurrentKey);
          return -1;
        }
      }
      return match == 1 ? QBSCB_FOUND : QBSCB_NOT_FOUND_NEXT;
    }
    if (next == block || next == 0) {
      KF_ERROR("Block number %d of %s is corrupt", static_cast<int>(block), ctl->fname.c_str());
      Fail(QBSCB_CORRUPT, kCxFindLeaf);
      return -1;
    }
    block = next;
  }
  KF_ERROR("Corrupt tree detected for %s. Max depth (%d) exceeded", ctl->fname.c_str(), kMaxDepth);
  Fail(QBSCB_CORRUPT, kCxFindLeaf);
  return -1;
}

}  // namespace qbsfiles::btree

using namespace qbsfiles::btree;

extern "C" {

int qbscbfnd(cb_tree* tree, const void* key, int length, int32_t* item) {
  Frame frame(tree, kFnFind);
  if (!frame.held() || length < 0) return -1;
  KeyInfo pair{static_cast<const uint8_t*>(key), static_cast<uint32_t>(length), 0};
  int result = B_loc_leaf_blk(tree, pair);
  if (result != 1) return result;
  int32_t found_item = 0;
  int match = CursorMatch(tree, pair, &found_item);
  if (match < 0) return -1;
  if (item != nullptr) *item = found_item;
  return match == 1 ? QBSCB_FOUND : QBSCB_NOT_FOUND_NEXT;
}

int qbscbfit(cb_tree* tree, const void* key, int length, int32_t* item) {
  Frame frame(tree, kFnFindItem);
  if (!frame.held() || length < 0 || item == nullptr) return -1;
  KeyInfo pair{static_cast<const uint8_t*>(key), static_cast<uint32_t>(length), *item};
  int result = B_loc_leaf_blk(tree, pair);
  if (result != 1) return result;
  int32_t found_item = 0;
  int match = CursorMatch(tree, pair, &found_item);
  if (match < 0) return -1;
  bool same = match == 1 && found_item == *item;
  *item = found_item;
  return same ? QBSCB_FOUND : QBSCB_NOT_FOUND_NEXT;
}

int qbscbhd(cb_tree* tree, int32_t* item) {
  Frame frame(tree, kFnHead);
  if (!frame.held()) return -1;
  return B_first_key(tree, item);
}

int qbscbtai(cb_tree* tree, int32_t* item) {
  Frame frame(tree, kFnTail);
  if (!frame.held()) return -1;
  return B_last_key(tree, item);
}

int qbscbnxt(cb_tree* tree, int32_t* item) {
  Frame frame(tree, kFnNext);
  if (!frame.held()) return -1;
  return B_next_key(tree, item);
}

int qbscbprv(cb_tree* tree, int32_t* item) {
  Frame frame(tree, kFnPrev);
  if (!frame.held()) return -1;
  return B_prev_key(tree, item);
}

int qbscbcur(cb_tree* tree, int32_t* item) {
  Frame frame(tree, kFnCurr);
  if (!frame.held()) return -1;
  return B_get_curitem(tree, item);
}

int qbscbkey(cb_tree* tree, void* buffer, int size) {
  Frame frame(tree, kFnKey);
  if (!frame.held()) return -1;
  if (tree->pos_stat != QBSCB_OK) return tree->pos_stat;
  uint8_t* data = CursorLeaf(tree, kCxCurrentLeaf);
  if (data == nullptr) return -1;
  Node node = NodeOf(tree, data);
  uint32_t length = node.key_length(tree->curindex);
  uint32_t room = size < 0 ? 0 : static_cast<uint32_t>(size);
  std::memcpy(buffer, node.key(tree->curindex), std::min(length, room));
  if (length < room) static_cast<uint8_t*>(buffer)[length] = 0;
  return 1;
}

int qbscbkln(cb_tree* tree, int* length) {
  Frame frame(tree, kFnKeyLen);
  if (!frame.held()) return -1;
  if (tree->pos_stat != QBSCB_OK) return tree->pos_stat;
  uint8_t* data = CursorLeaf(tree, kCxCurrentLeaf);
  if (data == nullptr) return -1;
  *length = static_cast<int>(NodeOf(tree, data).key_length(tree->curindex));
  return 1;
}

int qbscbmrk(cb_tree* tree) {
  SetFunction(kFnMark);
  if (!B_is_tree_valid(tree)) return -1;
  // The mark is copied under the handle-list lock, which cursor upkeep of other threads
  // holds while it moves this handle's cursor.
  std::lock_guard<std::mutex> hold(TheAnchor().handle_list_lock);
  tree->mrk_stat = tree->pos_stat;
  tree->mrkblock = tree->curblock;
  tree->mrkindex = tree->curindex;
  return 1;
}

int qbscbfmk(cb_tree* tree, int32_t* item) {
  Frame frame(tree, kFnFindMark);
  if (!frame.held()) return -1;
  if (tree->mrk_stat == QBSCB_NO_MARK_SET) {
    Fail(QBSCB_NO_MARK, kCxMark);
    return -1;
  }
  const int32_t state = tree->pos_stat, block = tree->curblock, index = tree->curindex;
  tree->pos_stat = tree->mrk_stat;
  tree->curblock = tree->mrkblock;
  tree->curindex = tree->mrkindex;
  if (tree->pos_stat != QBSCB_OK) return tree->pos_stat;
  int result = B_get_curitem(tree, item);
  if (result != 1) {
    tree->pos_stat = state;
    tree->curblock = block;
    tree->curindex = index;
  }
  return result;
}

}  // extern "C"
