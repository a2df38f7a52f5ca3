// The index-file service inside: the process anchor, the control record of an open file
// (one per file name, shared by its handles), the handle with its cursor and mark, and
// the operations the tree code builds on.
//
// Lock order: anchor lock, a file lock, the control-record list lock, then the pool's
// locks. The handle-list lock is innermost: cursor upkeep takes it while holding a file
// lock, and the anchor lock never waits for a file lock while holding it.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_set>

#include "btree/node.h"
#include "btree/status.h"
#include "files/block_cache.h"
#include "files/shared_lock.h"
#include "qbsfiles/qbscb.h"

namespace qbsfiles::btree {

// Modes of a control record.
inline constexpr int kModeReadOnly = 1;
inline constexpr int kModeReadWrite = 2;

// What the file's owner does around a flush the tree makes on its own (its journal past
// the bound), whose commit makes current every key written since the owner's last flush:
// before, make durable what those keys name and give the owner's word for the commit
// (false: no flush now); after the commit, take it as a flush of its own.
struct FlushOwner {
  bool (*before)(void* context, uint32_t* owner_word) = nullptr;
  void (*after)(void* context) = nullptr;
  void* context = nullptr;
};

// The control record of an open file.
struct cb_ctl {
  // The image of the control block.
  uint32_t blksize = 0;
  uint32_t root = 0;
  uint32_t highblock = 0;
  uint32_t lowleaf = 0;
  uint32_t highleaf = 0;
  uint32_t freechain = 0;
  uint32_t depth = 0;
  uint32_t vparity = 0;
  uint32_t open_mark = 0;
  uint32_t owner_word = 0;
  uint32_t writer_boot = 0;  // this system's boot once this process writes the file
  // The boot of the writer whose open mark an open found set (not closed properly).
  uint32_t found_writer_boot = 0;
  FlushOwner flush_owner;

  cb_ctl* next = nullptr;
  cb_ctl* prev = nullptr;
  int nopen = 0;
  Bfile* bfile = nullptr;
  bool lock_held = false;  // a close holds the file lock
  // Held alone by every tree operation on the file, but look-ups that leave the cursor
  // alone (B_lookup), which share it.
  SharedLock file_lock;
  int mode = kModeReadOnly;
  std::string fname;  // compared exactly
  // Block 0 on disk carries the open mark: set at a read/write open (or found set), and
  // before the first change through a handle that made the file.
  bool mark_on_disk = false;
  // The file failed its verification: the last close leaves the open mark set, so that
  // the next open verifies it again.
  bool keep_open_mark = false;
};

// The process-wide state of the service.
struct Anchor {
  std::mutex lock;  // guards the fields below but the control-record list
  uint32_t buffer_size = 0;
  int buffer_count = 0;
  int use_count = 0;
  cb_pool* pool = nullptr;
  cb_tree* handles = nullptr;  // newest first
  std::unordered_set<const cb_tree*> live;
  // Innermost: guards the handle list against cursor upkeep, which walks it under a file
  // lock, and the cursors of other handles that upkeep moves.
  std::mutex handle_list_lock;
  // The open control records; head is the list's sentinel.
  std::mutex ctl_list_lock;
  cb_ctl ctl_head;
};

// The anchor, made at first use (InitGlobals).
Anchor& TheAnchor();
// The anchor when a call made it already, else null.
Anchor* AnchorIfMade();

}  // namespace qbsfiles::btree

// An open index file as callers hold it.
struct cb_tree {
  cb_tree* next = nullptr;
  qbsfiles::btree::cb_ctl* ctl = nullptr;
  qbscb_compare_t keycmp = nullptr;
  int32_t pos_stat = QBSCB_BOI;
  int32_t curblock = -1;
  int32_t curindex = -1;
  int32_t mrk_stat = QBSCB_NO_MARK_SET;
  int32_t mrkblock = -1;
  int32_t mrkindex = -1;
  // The cursor's leaf, pinned from the call that reached it to the one that leaves it, so
  // that a step inside the leaf asks nothing of the pool: the buffer, and the block it
  // held when pinned (the cursor upkeep of other handles may move the cursor elsewhere).
  uint8_t* pinned = nullptr;
  int32_t pinned_block = -1;
  uint32_t pinned_replays = 0;  // the file's replays when pinned (Bfile::replays)
};

namespace qbsfiles::btree {

// ---- Control records (control.cpp) ------------------------------------------------------

// What B_ctlload answers besides 1 and -1: the file's open mark was set by a process that
// did not close it (error 20); the file is open all the same.
inline constexpr int kLoadNotClosedProperly = -2;

cb_ctl* B_ctlrec(const char* name, int mode);
cb_ctl* B_ctlfind(const char* name);
bool valid_ctl(cb_ctl* ctl);
int B_ctlload(cb_ctl* ctl, int mode);
int B_ctlmake(cb_ctl* ctl, uint32_t blksize);
// Block 0 from the record: written at once, or (write_now false) left dirty for the flush
// that makes it current together with the nodes it names.
int B_WriteCtl(cb_ctl* ctl, bool write_now = true);
int B_ctlsave(cb_ctl* ctl, bool write_now = true);
int B_ctlfree(cb_ctl* ctl);
// Gives up a use of the record without a write; the last use closes the file as the end
// of the process would (its open mark and its journal stay for the next open).
void B_ctldrop(cb_ctl* ctl);
uint16_t B_calc_parity(const uint8_t* buffer, size_t halfwords);
// Sets the open mark on disk (block 0, then a sync) if it is not there yet: 1, or -1.
int B_MarkOpen(cb_ctl* ctl, Context context);

// ---- Nodes (control.cpp) ------------------------------------------------------------------

// The node of block, pinned; a block read from the file is checked first. Null with
// error 6 (not got) or 20 (damaged, or a number outside 1..highblock) in context. With
// ahead, a read from the file brings up to that many of the blocks after it along.
uint8_t* GetNode(cb_tree* tree, uint32_t block, Context context, uint32_t ahead = 0);
// put_blk (error 8) and rlse_blk (error 9) in context; 1 or -1.
int PutNode(cb_tree* tree, uint8_t* data, Context context, bool write_now = false);
int ReleaseNode(cb_tree* tree, uint8_t* data, Context context);
// Whether the bytes of a node read from a file of this block size and highblock are sound.
bool NodeIsSound(const uint8_t* data, uint32_t blksize, uint32_t highblock);

// A pinned block for a new node and its number: the head of the unused chain, else a new
// block at the end of the file. Null with error 6, 7, 8 or 20 in context 23.
uint8_t* B_new_block(cb_tree* tree, uint32_t* block);
int B_release_node(cb_tree* tree, uint32_t block, Node node);
void B_init_node(Node node, int32_t low_path, uint32_t left, uint32_t right);
void B_init_leaf(Node node, uint32_t left, uint32_t right);
int B_get_low_path(cb_tree* tree, uint32_t block, int32_t* low_path);
int B_get_right(cb_tree* tree, uint32_t block, uint32_t* right);
int B_get_left(cb_tree* tree, uint32_t block, uint32_t* left);
int B_get_key_cnt(cb_tree* tree, uint32_t block, int32_t* key_cnt);
int B_fix_right(cb_tree* tree, uint32_t block, uint32_t right);
int B_fix_left(cb_tree* tree, uint32_t block, uint32_t left);

// ---- Handles (handles.cpp) ----------------------------------------------------------------

// The operation frame: validates the handle and its record under the anchor lock and
// takes the file lock. 1 with the lock held, or 0 (error 15 or 14, context 10).
int B_lock_tree(cb_tree* tree);
void B_unlock_tree(cb_tree* tree);
// The handle and its record are valid (under the anchor lock, without the file lock).
bool B_is_tree_valid(cb_tree* tree);
int B_flush(cb_tree* tree);
// Keeps the open mark of the handle's file set through its last close (a file found
// damaged stays marked until it is rebuilt).
void B_keep_open_mark(cb_tree* tree);
// The owner's word of block 0 (format.h): set for the next flush to make current with
// the nodes, and as the file (or its journal's last commit) holds it.
void B_set_owner_word(cb_tree* tree, uint32_t word);
uint32_t B_owner_word(cb_tree* tree);
// The boot tag of the writer that left the file's open mark set, when the open found it so
// (0: not known, or the mark was not found set).
uint32_t B_found_writer_boot(cb_tree* tree);
// The owner of the handle's file around the flushes the tree makes on its own.
void B_set_flush_owner(cb_tree* tree, FlushOwner owner);
// Gives back the pin on the cursor's leaf (search.cpp).
void B_unpin_cursor(cb_tree* tree);

// ---- Look-ups without the cursor (search.cpp) --------------------------------------------

// The first pair at or above a key, as qbscbfnd finds it: the pair's item, the first byte
// of its key (0 for an empty key) and whether its key equals the one looked up.
struct LookedUp {
  int32_t item = 0;
  uint8_t first = 0;
};
// qbscbfnd without the cursor: the handle's cursor, mark and pinned leaf stay as they are,
// and look-ups of the same file run at once (they share the file lock, and read the nodes
// the pool holds without pins). The caller holds the handle open (the databases do, under
// their lock): it is not validated. QBSCB_FOUND or QBSCB_NOT_FOUND_NEXT with *found set,
// QBSCB_EOI when no pair is at or above the key, or -1 with the thread's status set.
int B_lookup(cb_tree* tree, const void* key, int length, LookedUp* found);

// Holds the handle-list lock for cursor upkeep: calls visit for every handle on ctl.
template <typename Visit>
void ForEachHandleOn(cb_ctl* ctl, Visit visit) {
  Anchor& anchor = TheAnchor();
  std::lock_guard<std::mutex> hold(anchor.handle_list_lock);
  for (cb_tree* tree = anchor.handles; tree != nullptr; tree = tree->next) {
    if (tree->ctl == ctl) visit(tree);
  }
}

}  // namespace qbsfiles::btree
