// Moving entries between sibling nodes: the last entries of a node into its right
// neighbour (splits), and all of a node into its left neighbour (joins). Both keep the
// node format: entries in pair order, key bytes contiguous at the end of the block in
// entry order, byte-equal neighbours sharing one copy, interior low paths without a key.
// Cursors and marks of every handle go along with the leaf entries they stand on.
#include <cstring>
#include <vector>

#include "btree/ops.h"
#include "files/trace.h"

namespace qbsfiles::btree {

namespace {

void ZeroSlots(Node node, int32_t from, int32_t to) {
  if (to <= from) return;
  std::memset(node.data() + node.EntryAt(from), 0,
              static_cast<size_t>(to - from) * node.entry_size());
}

// Puts the neighbour, then the node; when the neighbour cannot be put, the node is put
// with write-now.
int PutBoth(cb_tree* tree, uint8_t* neighbour, uint8_t* node, Context context) {
  if (put_blk(HeldFile{tree->ctl->bfile}, neighbour, false) != 1) {
    put_blk(HeldFile{tree->ctl->bfile}, node, true);
    Fail(QBSCB_PUT_BLOCK, context);
    return -1;
  }
  return PutNode(tree, node, context);
}

// The kept entries' key bytes to the end of the block, freed bytes and slots zeroed.
void CleanUpAfterMove(Node node, int32_t kept) {
  const uint32_t blksize = node.blksize();
  const uint32_t old_heap = node.heap_end();
  uint32_t run_end = old_heap;
  if (kept > 0) run_end = node.key_offset(kept - 1) + node.key_length(kept - 1);
  const uint32_t shift = blksize - run_end;
  uint8_t* data = node.data();
  if (kept > 0 && shift > 0) {
    std::memmove(data + old_heap + shift, data + old_heap, run_end - old_heap);
    node.MoveKeyOffsets(0, kept, -1, UINT32_MAX, shift);
  }
  const uint32_t new_heap = kept > 0 ? old_heap + shift : blksize;
  std::memset(data + old_heap, 0, new_heap - old_heap);
  node.set_heap_end(new_heap);
  ZeroSlots(node, kept, node.entries());
}

}  // namespace

int B_move_right(cb_tree* tree, uint32_t block, int32_t count) {
  if (count == 0) return 1;
  uint8_t* data = GetTreeNode(tree, block, kCxMoveRight);
  if (data == nullptr) return -1;
  Node node = NodeOf(tree, data);
  const uint32_t right = node.right();
  uint8_t* right_data = right != 0 ? GetTreeNode(tree, right, kCxMoveRight) : nullptr;
  if (right_data == nullptr) {
    if (right == 0) Fail(QBSCB_CORRUPT, kCxMoveRight);
    rlse_blk(HeldFile{tree->ctl->bfile}, data);
    return -1;
  }
  Node neighbour = NodeOf(tree, right_data);
  const bool leaf = node.is_leaf();
  const uint32_t size = node.entry_size();
  const int32_t node_count = node.entries();
  if (count > node_count || neighbour.is_leaf() != leaf) {
    Fail(QBSCB_CORRUPT, kCxMoveRight);
    rlse_blk(HeldFile{tree->ctl->bfile}, right_data);
    rlse_blk(HeldFile{tree->ctl->bfile}, data);
    return -1;
  }
  const int32_t first = node_count - count;  // the first moving entry

  // Room (mk_rm_right, mv_lp_right): the neighbour's slots move up by count; an interior
  // neighbour's low path becomes the entry in slot count - 1.
  const bool had_entries = leaf ? neighbour.key_cnt() != 0 : neighbour.key_cnt() != kNoChildren;
  int32_t neighbour_count = neighbour.entries();
  if (had_entries) {
    uint8_t* slots = neighbour.data() + kNodeHeaderSize;
    std::memmove(slots + static_cast<size_t>(count) * size, slots,
                 static_cast<size_t>(neighbour_count) * size);
    if (leaf) {
      AdjustCursors(tree, [&](int32_t* state, int32_t* cur_block, int32_t* cur_index) {
        if (*state == QBSCB_OK && *cur_block == static_cast<int32_t>(right)) *cur_index += count;
      });
    } else {
      OwnedPair lowest;
      const uint32_t low_path = static_cast<uint32_t>(neighbour.low_path());
      if (B_lowest_pair(tree, low_path, kCxMoveLowPathRight, &lowest) != 1) {
        rlse_blk(HeldFile{tree->ctl->bfile}, right_data);
        rlse_blk(HeldFile{tree->ctl->bfile}, data);
        return -1;
      }
      const int32_t slot = count - 1;
      uint32_t offset;
      if (neighbour_count > 0 &&
          SameBytes(neighbour.key(count), neighbour.key_length(count), lowest.key.data(),
                    static_cast<uint32_t>(lowest.key.size()))) {
        offset = neighbour.key_offset(count);
      } else {
        offset = neighbour.heap_end() - static_cast<uint32_t>(lowest.key.size());
        std::memcpy(neighbour.data() + offset, lowest.key.data(), lowest.key.size());
        neighbour.set_heap_end(offset);
      }
      neighbour.set_key_offset(slot, offset);
      neighbour.set_key_length(slot, static_cast<uint32_t>(lowest.key.size()));
      neighbour.set_item(slot, lowest.item);
      neighbour.set_child(slot, low_path);
      ++neighbour_count;
    }
  }

  // Entries (mv_ov_right): an interior node's first moving entry gives the neighbour its
  // low path and drops its pair; the others keep theirs.
  const int32_t keep_from = leaf ? first : first + 1;  // the first moving entry with a pair
  const int32_t moved = node_count - keep_from;
  if (!leaf) neighbour.set_low_path(static_cast<int32_t>(node.child(first)));
  std::memcpy(neighbour.data() + kNodeHeaderSize, node.data() + node.EntryAt(keep_from),
              static_cast<size_t>(moved) * size);

  // Key bytes (sh_key_right) and offsets (up_key_right).
  if (moved > 0) {
    const int32_t last = node_count - 1;
    const int32_t first_slot_after = moved;  // the neighbour's former first entry
    bool share_last =
        had_entries && neighbour_count > 0 &&
        SameBytes(node.key(last), node.key_length(last), neighbour.key(first_slot_after),
                  neighbour.key_length(first_slot_after));
    const uint32_t run_start = node.key_offset(keep_from);
    const uint32_t run_end =
        share_last ? node.key_offset(last) : node.key_offset(last) + node.key_length(last);
    const uint32_t run = run_end - run_start;
    const uint32_t heap = neighbour.heap_end() - run;
    std::memcpy(neighbour.data() + heap, node.data() + run_start, run);
    neighbour.set_heap_end(heap);
    uint32_t at = heap;
    for (int32_t j = 0; j < moved; ++j) {
      const int32_t source = keep_from + j;
      if (share_last && node.key_offset(source) == node.key_offset(last)) {
        neighbour.set_key_offset(j, neighbour.key_offset(first_slot_after));
        continue;
      }
      neighbour.set_key_offset(j, at);
      if (source == last || node.key_offset(source) != node.key_offset(source + 1))
        at += node.key_length(source);
    }
  }
  if (leaf) {
    neighbour.set_key_cnt(neighbour_count + count);
  } else {
    neighbour.set_key_cnt(had_entries ? neighbour_count + moved : moved);
  }

  // Clean-up (cln_up_right): the node keeps its first entries.
  CleanUpAfterMove(node, first);
  node.set_key_cnt(leaf ? first : first);

  // Cursors (ad_cur_right).
  if (leaf) {
    AdjustCursors(tree, [&](int32_t* state, int32_t* cur_block, int32_t* cur_index) {
      if (*state == QBSCB_OK && *cur_block == static_cast<int32_t>(block) && *cur_index >= first) {
        *cur_block = static_cast<int32_t>(right);
        *cur_index -= first;
      }
    });
  }
  return PutBoth(tree, right_data, data, kCxMoveRight);
}

int B_move_left(cb_tree* tree, uint32_t block, int32_t count) {
  if (count == 0) return 1;
  uint8_t* data = GetTreeNode(tree, block, kCxMoveLeft);
  if (data == nullptr) return -1;
  Node node = NodeOf(tree, data);
  const uint32_t left = node.left();
  uint8_t* left_data = left != 0 ? GetTreeNode(tree, left, kCxMoveLeft) : nullptr;
  if (left_data == nullptr) {
    if (left == 0) Fail(QBSCB_CORRUPT, kCxMoveLeft);
    rlse_blk(HeldFile{tree->ctl->bfile}, data);
    return -1;
  }
  Node neighbour = NodeOf(tree, left_data);
  const bool leaf = node.is_leaf();
  if (neighbour.is_leaf() != leaf) {
    Fail(QBSCB_CORRUPT, kCxMoveLeft);
    rlse_blk(HeldFile{tree->ctl->bfile}, left_data);
    rlse_blk(HeldFile{tree->ctl->bfile}, data);
    return -1;
  }
  const int32_t former_count = neighbour.entries();

  // An interior node's low path first (mv_lp_left), stored as an insertion stores it.
  if (!leaf) {
    OwnedPair lowest;
    const uint32_t low_path = static_cast<uint32_t>(node.low_path());
    if (B_lowest_pair(tree, low_path, kCxMoveLeft, &lowest) != 1 ||
        B_put_key(tree, lowest.Info(true, low_path), neighbour,
                  neighbour.key_cnt() == kNoChildren ? -1 : neighbour.entries()) != 1) {
      rlse_blk(HeldFile{tree->ctl->bfile}, left_data);
      rlse_blk(HeldFile{tree->ctl->bfile}, data);
      return -1;
    }
  }

  const int32_t moving = node.entries();
  if (moving > 0) {
    const uint32_t blksize = node.blksize();
    const uint32_t size = node.entry_size();
    const int32_t base = neighbour.entries();
    const bool had_entries = base > 0;
    const bool share_first =
        had_entries && SameBytes(node.key(0), node.key_length(0), neighbour.key(base - 1),
                                 neighbour.key_length(base - 1));
    // The run of moving key bytes, without the first key when it is shared.
    const uint32_t run_start =
        share_first ? node.key_offset(0) + node.key_length(0) : node.heap_end();
    const uint32_t run = blksize - run_start;
    // Room (mk_rm_left): the neighbour's key bytes move down by the run.
    const uint32_t heap = neighbour.heap_end();
    if (had_entries && run > 0) {
      std::memmove(neighbour.data() + heap - run, neighbour.data() + heap, blksize - heap);
      neighbour.MoveKeyOffsets(0, base, -1, UINT32_MAX, 0u - run);
    }
    // Key bytes (sh_key_left) and entries (mv_ov_left, up_key_left).
    std::memcpy(neighbour.data() + blksize - run, node.data() + run_start, run);
    std::memcpy(neighbour.data() + neighbour.EntryAt(base), node.data() + kNodeHeaderSize,
                static_cast<size_t>(moving) * size);
    uint32_t at = blksize - run;
    for (int32_t j = 0; j < moving; ++j) {
      if (share_first && node.key_offset(j) == node.key_offset(0)) {
        neighbour.set_key_offset(base + j, neighbour.key_offset(base - 1));
        continue;
      }
      neighbour.set_key_offset(base + j, at);
      if (j == moving - 1 || node.key_offset(j) != node.key_offset(j + 1)) at += node.key_length(j);
    }
    neighbour.set_key_cnt(base + moving);
    neighbour.set_heap_end(neighbour.key_offset(0));
  }

  // Clean-up (cln_up_left): the node keeps nothing; the caller releases it.
  CleanUpAfterMove(node, 0);
  node.set_key_cnt(leaf ? 0 : kNoChildren);

  if (leaf) {
    AdjustCursors(tree, [&](int32_t* state, int32_t* cur_block, int32_t* cur_index) {
      if (*state == QBSCB_OK && *cur_block == static_cast<int32_t>(block)) {
        *cur_block = static_cast<int32_t>(left);
        *cur_index += former_count;
      }
    });
  }
  return PutBoth(tree, left_data, data, kCxMoveLeft);
}

}  // namespace qbsfiles::btree
