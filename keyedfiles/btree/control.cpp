// Control records: loading, making, saving and releasing the image of block 0, and the
// node-level calls every tree operation stands on (getting and checking nodes, block
// allocation, node release, the header accessors).
#include <algorithm>
#include <cstring>
#include <new>

#include "btree/tree.h"
#include "files/trace.h"
#include "qfn/bytes.h"

namespace qbsfiles::btree {

namespace {

// The caller holds ctl_list_lock. The list is a ring through ctl_head, so the walk ends on coming
// back to the head, at once when the list is empty. The handle is compared and not dereferenced,
// so a pointer to a record already deleted can be tested here before a field of it is read.
bool InList(Anchor& anchor, cb_ctl* ctl) {
  for (cb_ctl* c = anchor.ctl_head.next; c != &anchor.ctl_head; c = c->next) {
    if (c == ctl) return true;
  }
  return false;
}

// The caller holds ctl_list_lock. Names match as plain strings, so two spellings of one path count
// as two files with two records.
cb_ctl* FindLocked(Anchor& anchor, const char* name) {
  for (cb_ctl* c = anchor.ctl_head.next; c != &anchor.ctl_head; c = c->next) {
    if (c->fname == name) return c;
  }
  return nullptr;
}

// The seven words, the open mark, the owner's word and the writer's boot of the record
// into the first 44 bytes of block 0.
void StoreControl(const cb_ctl& ctl, uint8_t* block0) {
  qfn::StoreLE32(block0 + kCtlBlksize, ctl.blksize);
  qfn::StoreLE32(block0 + kCtlRoot, ctl.root);
  qfn::StoreLE32(block0 + kCtlHighblock, ctl.highblock);
  qfn::StoreLE32(block0 + kCtlLowleaf, ctl.lowleaf);
  qfn::StoreLE32(block0 + kCtlHighleaf, ctl.highleaf);
  qfn::StoreLE32(block0 + kCtlFreechain, ctl.freechain);
  qfn::StoreLE32(block0 + kCtlDepth, ctl.depth);
  // The parity is taken over the bytes just stored, so this line has to follow the seven stores
  // above it. The mark, the owner's word and the boot lie outside the sum, which is why B_ctlload
  // can change the mark and the boot in place and leave the parity word alone.
  qfn::StoreLE32(block0 + kCtlParity, B_calc_parity(block0, kParityHalfwords));
  qfn::StoreLE32(block0 + kCtlOpenMark, ctl.open_mark);
  qfn::StoreLE32(block0 + kCtlOwnerWord, ctl.owner_word);
  qfn::StoreLE32(block0 + kCtlWriterBoot, ctl.writer_boot);
}

// The parity word must equal the XOR of the halfwords before it, high bits clear.
bool ParityHolds(const uint8_t* block0) {
  return qfn::LoadLE32(block0 + kCtlParity) == B_calc_parity(block0, kParityHalfwords);
}

// The words of block 0 describe a file that can be: a block size a node fits in, block
// numbers within the file, a depth a search can descend.
bool ControlIsSound(const uint8_t* block0, uint32_t blksize, int64_t file_size) {
  uint32_t high = qfn::LoadLE32(block0 + kCtlHighblock);
  if (qfn::LoadLE32(block0 + kCtlBlksize) != blksize || blksize < kMinBlockSize) return false;
  // Zero passes for each of these words, since it stands for no block: an empty tree has root,
  // lowleaf and highleaf 0, and an empty chain has freechain 0.
  for (size_t at : {kCtlRoot, kCtlLowleaf, kCtlHighleaf, kCtlFreechain}) {
    if (qfn::LoadLE32(block0 + at) > high) return false;
  }
  if (qfn::LoadLE32(block0 + kCtlDepth) > static_cast<uint32_t>(kMaxDepth)) return false;
  // Block 0 counts too, hence the + 1: with highblock 4 and blocks of 4096 bytes the file must
  // have at least 5 * 4096 = 20480 bytes. The product is taken in 64 bits so that a large block
  // number cannot wrap to a small size.
  return file_size >= 0 && static_cast<uint64_t>(file_size) >= (uint64_t{high} + 1) * blksize;
}

// Serves the paths that already report another error, so the result of the close is dropped.
// Clearing bfile keeps a later B_ctlfree or B_ctldrop from closing the same file again.
void CloseBlocks(cb_ctl* ctl) {
  if (ctl->bfile != nullptr) close_blks(ctl->bfile);
  ctl->bfile = nullptr;
}

// Sets the open mark on disk; the caller holds the list lock.
int MarkOpenLocked(cb_ctl* ctl, Context context) {
  // A mark already on disk needs no second write, and a file open for reading gets none from here.
  // Both count as success.
  if (ctl->mark_on_disk || ctl->mode != kModeReadWrite) return 1;
  ctl->open_mark = kOpenMarkSet;
  ctl->writer_boot = CurrentFileSystem().BootTag();
  if (B_WriteCtl(ctl) != 1) return -1;
  // The sync must succeed before mark_on_disk is set, because that flag makes later calls return
  // early. Set too soon, it would let changes follow with no mark on disk to tell of them.
  if (sync_blks(ctl->bfile) != 1) {
    Fail(QBSCB_PUT_BLOCK, context);
    return -1;
  }
  ctl->mark_on_disk = true;
  return 1;
}

// The const_cast is there because Node takes a writable pointer; the node is just read for the
// trace.
void TraceNode(uint32_t block, const uint8_t* data, uint32_t blksize) {
  Node node(const_cast<uint8_t*>(data), blksize);
  KF_TRACE(kLevelNodes, "node %d at %p", static_cast<int>(block), static_cast<const void*>(data));
  KF_TRACE(kLevelNodes, "low_path = %d, left = %d, right = %d, key_cnt = %d", node.low_path(),
           static_cast<int>(node.left()), static_cast<int>(node.right()), node.key_cnt());
}

}  // namespace

// XOR of little-endian halfwords; the buffer must hold 2 * halfwords bytes. The bytes 01 00 03 00
// are the halfwords 1 and 3 and give 2. Equal halfwords cancel each other, and a count of 0 gives
// 0.
uint16_t B_calc_parity(const uint8_t* buffer, size_t halfwords) {
  uint16_t parity = 0;
  for (size_t i = 0; i < halfwords; ++i) parity ^= qfn::LoadLE16(buffer + 2 * i);
  return parity;
}

// Finds the record of a name or makes one; the file itself is opened later, by B_ctlload or
// B_ctlmake. Search and insertion run under one hold of the lock, so two threads asking for the
// same name end up with one record. A record that exists comes back with the mode it has, whatever
// mode is asked for.
cb_ctl* B_ctlrec(const char* name, int mode) {
  Anchor& anchor = TheAnchor();
  std::lock_guard<std::mutex> hold(anchor.ctl_list_lock);
  if (cb_ctl* found = FindLocked(anchor, name)) return found;
  KF_TRACE(kLevelDetail, "Creating control record for %s", name);
  cb_ctl* ctl = new (std::nothrow) cb_ctl;
  if (ctl == nullptr) {
    Fail(QBSCB_NO_MEMORY, kCxAllocControl);
    return nullptr;
  }
  ctl->fname = name;
  ctl->mode = mode;
  ctl->next = anchor.ctl_head.next;
  ctl->prev = &anchor.ctl_head;
  // This has to run before the head is changed, since it reaches the old first record through
  // ctl_head.next. In an empty list that is the head itself, whose prev then points at the new
  // record.
  anchor.ctl_head.next->prev = ctl;
  anchor.ctl_head.next = ctl;
  return ctl;
}

// Looks up without creating. The open count is not raised, so the result by itself does not keep
// the record alive once the lock is given up.
cb_ctl* B_ctlfind(const char* name) {
  Anchor& anchor = TheAnchor();
  std::lock_guard<std::mutex> hold(anchor.ctl_list_lock);
  cb_ctl* found = FindLocked(anchor, name);
  if (found == nullptr) Fail(QBSCB_BAD_CONTROL, kCxAllocControl);
  return found;
}

// Tests a handle by its presence in the list, so a record that B_ctlfree has deleted is refused
// without its memory being read.
bool valid_ctl(cb_ctl* ctl) {
  Anchor& anchor = TheAnchor();
  std::lock_guard<std::mutex> hold(anchor.ctl_list_lock);
  if (InList(anchor, ctl)) return true;
  Fail(QBSCB_BAD_CONTROL, kCxValidate);
  return false;
}

// The first load opens the file, checks block 0, copies it into the record and sets the open mark;
// later loads share that record and just count. Returns 1, -1, or kLoadNotClosedProperly when an
// earlier process left its mark. That last result also counts as an open, with the file usable, so
// it needs a release like a result of 1. A first load that returns -1 leaves nopen at 0.
int B_ctlload(cb_ctl* ctl, int mode) {
  Anchor& anchor = TheAnchor();
  std::lock_guard<std::mutex> hold(anchor.ctl_list_lock);
  if (!InList(anchor, ctl)) {
    SetContext(kCxReadControl);
    return -1;
  }
  const char* name = ctl->fname.c_str();
  if (ctl->nopen > 0) {
    int result = 1;
    if (ctl->mode == kModeReadOnly && mode == kModeReadWrite) {
      if (reopen_blks(name, ctl->bfile) != 1) {
        KF_ERROR("Unable to upgrade %s access from read to read/write", name);
        SetContext(kCxReadControl);
        result = -1;
      } else {
        // The mode must change before MarkOpenLocked is called, which does nothing for a record
        // that is not read/write.
        ctl->mode = kModeReadWrite;
        // Changes may follow: the mark goes on disk now, as at a read/write open.
        if (MarkOpenLocked(ctl, kCxReadControl) != 1) result = -1;
      }
    }
    // The count goes up whatever became of the upgrade, since the file was open before and stays
    // open.
    ++ctl->nopen;
    return result;
  }

  // The first open goes by the mode the record was made with; the mode argument matters in the
  // branch above, for a file already open.
  ctl->bfile = open_blks(name, ctl->mode, anchor.pool);
  if (ctl->bfile == nullptr) {
    Fail(pool_err() == kPoolBlockTooLarge ? QBSCB_BLOCK_SIZE : QBSCB_CANNOT_OPEN, kCxOpenFile);
    return -1;
  }
  ctl->bfile->shape_bytes = kControlSize;
  const uint32_t blksize = ctl->bfile->blksize;
  if (blksize < kMinBlockSize) {
    KF_ERROR("Block size %d of %s is too small", static_cast<int>(blksize), name);
    Fail(QBSCB_CORRUPT, kCxReadControl);
    CloseBlocks(ctl);
    return -1;
  }
  uint8_t* block0 = get_blk(ctl->bfile, 0);
  if (block0 == nullptr) {
    Fail(QBSCB_GET_BLOCK, kCxReadControl);
    CloseBlocks(ctl);
    return -1;
  }
  // Parity comes first, because the checks after it and the copy into the record take the words of
  // block 0 at their value. From here on each failure gives block 0 back before it closes the
  // file.
  if (!ParityHolds(block0)) {
    KF_ERROR("Invalid Parity Check s/b %d", static_cast<int>(qfn::LoadLE32(block0 + kCtlParity)));
    Fail(QBSCB_PARITY, kCxReadControl);
    rlse_blk(ctl->bfile, block0);
    CloseBlocks(ctl);
    return -1;
  }
  if (!ControlIsSound(block0, blksize, file_size(ctl->bfile->fd))) {
    KF_ERROR("Control block of %s is corrupt", name);
    Fail(QBSCB_CORRUPT, kCxReadControl);
    rlse_blk(ctl->bfile, block0);
    CloseBlocks(ctl);
    return -1;
  }
  // The copy starts after all checks have passed, so a refused file leaves these fields of the
  // record as they were.
  ctl->blksize = qfn::LoadLE32(block0 + kCtlBlksize);
  ctl->root = qfn::LoadLE32(block0 + kCtlRoot);
  ctl->highblock = qfn::LoadLE32(block0 + kCtlHighblock);
  ctl->lowleaf = qfn::LoadLE32(block0 + kCtlLowleaf);
  ctl->highleaf = qfn::LoadLE32(block0 + kCtlHighleaf);
  ctl->freechain = qfn::LoadLE32(block0 + kCtlFreechain);
  ctl->depth = qfn::LoadLE32(block0 + kCtlDepth);
  ctl->vparity = qfn::LoadLE32(block0 + kCtlParity);
  ctl->open_mark = qfn::LoadLE32(block0 + kCtlOpenMark);
  ctl->owner_word = qfn::LoadLE32(block0 + kCtlOwnerWord);
  ctl->writer_boot = qfn::LoadLE32(block0 + kCtlWriterBoot);

  if (ctl->open_mark != 0) {
    // A read-only open beside a live writer finds the writer's mark: the writer still holds
    // the lock, which a try here cannot get. Only a mark without a writer is left by a
    // process that ended without closing the file.
    bool writer_alive = false;
    if (ctl->mode == kModeReadOnly) {
      // A result other than 0 means the lock could not be had, so a writer is alive. A lock that
      // was gained was just a probe and is given back on the next line; kept, it would make this
      // reader look like a writer to the next one.
      writer_alive = lock_file(ctl->bfile->fd) != 0;
      if (!writer_alive) unlock_file(ctl->bfile->fd);
    }
    if (!writer_alive) {
      // The mark is on disk already, left by the earlier process, so MarkOpenLocked has nothing to
      // write for this file.
      ctl->mark_on_disk = true;
      // The boot found in the file is kept apart here, because writer_boot is overwritten below
      // with that of this process.
      ctl->found_writer_boot = ctl->writer_boot;
      // Block 0 goes back before B_WriteCtl is called, which gets it again itself.
      bool released = rlse_blk(ctl->bfile, block0) == 1;
      // This process writes the file from now on: the mark it leaves, if it ends without
      // closing, names its boot.
      if (released && ctl->mode == kModeReadWrite) {
        ctl->writer_boot = CurrentFileSystem().BootTag();
        // When the file already names this boot, the words on disk are right and the write and
        // sync are spared.
        if (ctl->writer_boot != ctl->found_writer_boot &&
            (B_WriteCtl(ctl) != 1 || sync_blks(ctl->bfile) != 1)) {
          CloseBlocks(ctl);
          Fail(QBSCB_PUT_BLOCK, kCxReadControl);
          return -1;
        }
      }
      ++ctl->nopen;
      Fail(released ? QBSCB_CORRUPT : QBSCB_RELEASE_BLOCK, kCxReadControl);
      return kLoadNotClosedProperly;
    }
  }
  // From here the file was closed properly or a live writer holds it. A reader keeps the boot word
  // it found; a writer puts its own in.
  ctl->open_mark = kOpenMarkSet;
  if (ctl->mode == kModeReadWrite) ctl->writer_boot = CurrentFileSystem().BootTag();
  qfn::StoreLE32(block0 + kCtlOpenMark, kOpenMarkSet);
  qfn::StoreLE32(block0 + kCtlWriterBoot, ctl->writer_boot);
  if (put_blk(ctl->bfile, block0, true) != 1) {
    Fail(QBSCB_PUT_BLOCK, kCxReadControl);
    CloseBlocks(ctl);
    return -1;
  }
  // After a read-only open mark_on_disk stays false. That is what lets a later upgrade to
  // read/write put the mark on disk through MarkOpenLocked.
  if (ctl->mode == kModeReadWrite) {
    if (sync_blks(ctl->bfile) != 1) {
      Fail(QBSCB_PUT_BLOCK, kCxReadControl);
      CloseBlocks(ctl);
      return -1;
    }
    ctl->mark_on_disk = true;
  }
  ++ctl->nopen;
  return 1;
}

// Writes a fresh block 0 for an empty tree and leaves the file open for read/write, whatever mode
// the record had. The handle is not looked up in the list, so it must be a live record, as
// B_ctlrec returns it.
int B_ctlmake(cb_ctl* ctl, uint32_t blksize) {
  Anchor& anchor = TheAnchor();
  std::lock_guard<std::mutex> hold(anchor.ctl_list_lock);
  ctl->bfile = open_blks(ctl->fname.c_str(), kModeReadWrite, anchor.pool);
  if (ctl->bfile == nullptr) {
    Fail(QBSCB_CANNOT_OPEN, kCxOpenFile);
    return -1;
  }
  ctl->bfile->shape_bytes = kControlSize;
  ctl->mode = kModeReadWrite;
  ctl->blksize = blksize;
  // Zeros describe a file with block 0 alone: no root, no leaves, no unused nodes, depth 0. The
  // first B_new_block then takes block 1.
  ctl->root = ctl->highblock = ctl->lowleaf = ctl->highleaf = ctl->freechain = ctl->depth = 0;
  // A new file carries no mark yet; B_MarkOpen sets it before the first change.
  ctl->open_mark = 0;
  uint8_t* block0 = empty_blk(ctl->bfile, 0);
  if (block0 == nullptr) {
    Fail(QBSCB_EMPTY_BLOCK, kCxMakeControl);
    CloseBlocks(ctl);
    return -1;
  }
  StoreControl(*ctl, block0);
  ctl->vparity = qfn::LoadLE32(block0 + kCtlParity);
  if (put_blk(ctl->bfile, block0, true) != 1) {
    Fail(QBSCB_PUT_BLOCK, kCxMakeControl);
    CloseBlocks(ctl);
    return -1;
  }
  ++ctl->nopen;
  return 1;
}

// Copies the record into block 0 and hands the block back. It takes no lock itself: its callers
// here already hold ctl_list_lock, and a std::mutex must not be locked twice by one thread. The
// file must be open.
int B_WriteCtl(cb_ctl* ctl, bool write_now) {
  uint8_t* block0 = get_blk(ctl->bfile, 0);
  if (block0 == nullptr) {
    Fail(QBSCB_GET_BLOCK, kCxWriteControl);
    return -1;
  }
  uint8_t before[kControlImageSize];
  // StoreControl writes straight into the block's image, so the old bytes have to be saved first
  // for the comparison below.
  std::memcpy(before, block0, kControlImageSize);
  StoreControl(*ctl, block0);
  ctl->vparity = qfn::LoadLE32(block0 + kCtlParity);
  // An image that did not change is not made dirty: a flush of a file nothing changed in
  // writes and syncs nothing.
  if (!write_now && std::memcmp(before, block0, kControlImageSize) == 0) {
    if (rlse_blk(ctl->bfile, block0) != 1) {
      Fail(QBSCB_RELEASE_BLOCK, kCxWriteControl);
      return -1;
    }
    return 1;
  }
  // With write_now the block goes out even if no byte changed; without it, this point is reached
  // just for a changed image.
  if (put_blk(ctl->bfile, block0, write_now) != 1) {
    Fail(QBSCB_PUT_BLOCK, kCxWriteControl);
    return -1;
  }
  return 1;
}

// The form for callers that do not hold the list lock: it takes the lock, makes sure the record is
// still listed and then does the work of B_WriteCtl.
int B_ctlsave(cb_ctl* ctl, bool write_now) {
  Anchor& anchor = TheAnchor();
  std::lock_guard<std::mutex> hold(anchor.ctl_list_lock);
  if (!InList(anchor, ctl)) {
    SetContext(kCxWriteControl);
    return -1;
  }
  return B_WriteCtl(ctl, write_now);
}

int B_MarkOpen(cb_ctl* ctl, Context context) {
  // Spares the lock on each change after the first. MarkOpenLocked repeats the test under the
  // lock, so of two callers that both get past this line, the second finds the mark set and writes
  // nothing.
  if (ctl->mark_on_disk || ctl->mode != kModeReadWrite) return 1;
  Anchor& anchor = TheAnchor();
  std::lock_guard<std::mutex> hold(anchor.ctl_list_lock);
  return MarkOpenLocked(ctl, context);
}

// Gives back one open. While others remain, the record and file stay as they are; the last one
// writes block 0, closes the file, unlinks the record and deletes it. The record is gone then even
// if the result is -1 because a write or close failed, so the handle must not be used again.
int B_ctlfree(cb_ctl* ctl) {
  Anchor& anchor = TheAnchor();
  std::unique_lock<std::mutex> hold(anchor.ctl_list_lock);
  if (!InList(anchor, ctl)) return -1;
  // A record whose load failed has a count of 0 and still passes on to the deletion below; with no
  // file open, nothing is written for it.
  if (ctl->nopen > 0) --ctl->nopen;
  if (ctl->nopen > 0) {
    if (ctl->lock_held) {
      // The flag is cleared while the lock is still held, because the next holder may set it as
      // soon as the lock is free.
      ctl->lock_held = false;
      ctl->file_lock.unlock();
    }
    return 1;
  }
  int result = 1;
  if (ctl->bfile != nullptr) {
    // keep_open_mark leaves the mark in the file on purpose, so the next B_ctlload reports it as
    // not closed properly. Without a mark the boot word has no meaning and is cleared with it.
    ctl->open_mark = ctl->keep_open_mark ? kOpenMarkSet : 0;
    if (ctl->open_mark == 0) ctl->writer_boot = 0;
    // A failed write is remembered but does not stop the close and the unlinking, which would
    // otherwise leave the record listed with a count of 0.
    if (B_WriteCtl(ctl) != 1) result = -1;
    if (close_blks(ctl->bfile) != 1) {
      Fail(QBSCB_CLOSE_FILE, kCxCloseFile);
      result = -1;
    }
    ctl->bfile = nullptr;
  }
  ctl->prev->next = ctl->next;
  ctl->next->prev = ctl->prev;
  // The lock is a member of the record, so it has to be free before the record is destroyed.
  if (ctl->lock_held) {
    ctl->lock_held = false;
    ctl->file_lock.unlock();
  }
  delete ctl;
  return result;
}

// Gives back an open without saving: the last one discards the file's blocks where B_ctlfree would
// write block 0 and close. The record's words are not stored, so a mark on disk is not cleared
// here.
void B_ctldrop(cb_ctl* ctl) {
  Anchor& anchor = TheAnchor();
  std::lock_guard<std::mutex> hold(anchor.ctl_list_lock);
  if (!InList(anchor, ctl)) return;
  if (ctl->nopen > 0) --ctl->nopen;
  if (ctl->nopen > 0) return;
  if (ctl->bfile != nullptr) discard_blks(ctl->bfile);
  ctl->bfile = nullptr;
  ctl->prev->next = ctl->next;
  ctl->next->prev = ctl->prev;
  if (ctl->lock_held) ctl->file_lock.unlock();
  delete ctl;
}

// ---- Nodes ----------------------------------------------------------------------------

bool NodeIsSound(const uint8_t* data, uint32_t blksize, uint32_t highblock) {
  Node node(const_cast<uint8_t*>(data), blksize);
  const int32_t low_path = node.low_path();
  // An unused node keeps just its link in the chain, held in left. Its other fields are leftovers
  // from its last use, so they are not checked.
  if (low_path == kUnusedLowPath) return node.left() <= highblock;
  if (low_path < kLeafLowPath || (low_path > 0 && static_cast<uint32_t>(low_path) > highblock))
    return false;
  if (node.left() > highblock || node.right() > highblock) return false;
  const int32_t key_cnt = node.key_cnt();
  const bool leaf = node.is_leaf();
  // A leaf may be empty, with a count of 0. An interior node may go down to kNoChildren, the state
  // in which not even its low path counts as a child.
  if (key_cnt < (leaf ? 0 : kNoChildren)) return false;
  const uint64_t heap_end = node.heap_end();
  const uint64_t slots_end =
      kNodeHeaderSize + static_cast<uint64_t>(node.entries()) * node.entry_size();
  // Entries grow up from the header and key bytes grow down from the block's end, so the two must
  // not cross: with heap_end 4000 in a block of 4096, the entries may reach byte 4000 at most.
  // Both sums are 64 bits wide, so a wild count cannot wrap and pass.
  if (heap_end > blksize || slots_end > heap_end) return false;
  const uint32_t size = node.entry_size();
  const uint8_t* entry = data + kNodeHeaderSize;
  const uint8_t* const end = entry + static_cast<size_t>(node.entries()) * size;
  for (; entry != end; entry += size) {
    const uint64_t offset = qfn::LoadLE32(entry + kEntryKeyOffset);
    // The key must lie wholly inside the heap. In a block of 4096, offset 4000 with length 96 ends
    // exactly at the block's end and passes; length 97 fails.
    if (offset < heap_end || offset + qfn::LoadLE32(entry + kEntryKeyLength) > blksize)
      return false;
    if (!leaf) {
      const uint32_t child = qfn::LoadLE32(entry + kEntryChild);
      // Block 0 holds the control words, so it cannot be a child.
      if (child == 0 || child > highblock) return false;
    }
  }
  return true;
}

// Gets a node for reading or changing and holds it until PutNode or ReleaseNode hands it back. A
// null result has been reported already and leaves nothing to release.
uint8_t* GetNode(cb_tree* tree, uint32_t block, Context context, uint32_t ahead) {
  cb_ctl* ctl = tree->ctl;
  if (block == 0 || block > ctl->highblock) {
    KF_ERROR("Block number %d of %s is corrupt", static_cast<int>(block), ctl->fname.c_str());
    Fail(QBSCB_CORRUPT, context);
    return nullptr;
  }
  bool unchecked = false;
  // Reading ahead stops at the last block of the file: block 8 with highblock 10 and ahead 5 reads
  // 2 ahead. The range check above keeps the subtraction from wrapping.
  ahead = std::min(ahead, ctl->highblock - block);
  uint8_t* data = get_blk(HeldFile{ctl->bfile}, block, &unchecked, ahead);
  if (data == nullptr) {
    Fail(QBSCB_GET_BLOCK, context);
    return nullptr;
  }
  // NodeIsSound walks all entries, so it runs when get_blk reports the image as unchecked, and
  // set_blk_checked then records that it passed. A node that fails is released without being
  // marked.
  if (unchecked) {
    if (!NodeIsSound(data, ctl->blksize, ctl->highblock)) {
      KF_ERROR("Block number %d of %s is corrupt", static_cast<int>(block), ctl->fname.c_str());
      rlse_blk(HeldFile{ctl->bfile}, data);
      Fail(QBSCB_CORRUPT, context);
      return nullptr;
    }
    set_blk_checked(HeldFile{ctl->bfile}, data);
  }
  return data;
}

// Hands back a changed node. It takes the place of ReleaseNode, so a node gets one or the other,
// and data must not be used afterwards, even on failure.
int PutNode(cb_tree* tree, uint8_t* data, Context context, bool write_now) {
  if (put_blk(HeldFile{tree->ctl->bfile}, data, write_now) == 1) return 1;
  Fail(QBSCB_PUT_BLOCK, context);
  return -1;
}

// Hands back a node that was not changed; a change has to go through PutNode.
int ReleaseNode(cb_tree* tree, uint8_t* data, Context context) {
  if (rlse_blk(HeldFile{tree->ctl->bfile}, data) == 1) return 1;
  Fail(QBSCB_RELEASE_BLOCK, context);
  return -1;
}

// Returns a held block for a new node, taken from the chain of unused nodes if there is one, else
// by growing the file. The caller fills it, as with B_init_node or B_init_leaf, and puts it back:
// a block from the chain still carries its unused low path.
uint8_t* B_new_block(cb_tree* tree, uint32_t* block) {
  SetContext(kCxNewBlock);
  cb_ctl* ctl = tree->ctl;
  if (ctl->freechain != 0) {
    uint8_t* data = GetNode(tree, ctl->freechain, kCxNewBlock);
    if (data == nullptr) return nullptr;
    Node node(data, ctl->blksize);
    if (!node.is_unused()) {
      // A chain through a node in use would hand that node out a second time.
      KF_ERROR("Block number %d of %s is corrupt", static_cast<int>(ctl->freechain),
               ctl->fname.c_str());
      rlse_blk(ctl->bfile, data);
      Fail(QBSCB_CORRUPT, kCxNewBlock);
      return nullptr;
    }
    *block = ctl->freechain;
    // The chain runs through left: with freechain 7 and left 3 in block 7, block 7 is handed out
    // and 3 becomes the head. This changes the record alone; block 0 follows when the record is
    // saved.
    ctl->freechain = node.left();
    return data;
  }
  const uint32_t next = ctl->highblock + 1;
  uint8_t* data = empty_blk(ctl->bfile, next);
  if (data == nullptr) {
    Fail(QBSCB_EMPTY_BLOCK, kCxNewBlock);
    return nullptr;
  }
  ctl->highblock = next;
  // The block is written at once so that the file really has it. ControlIsSound refuses a file
  // shorter than highblock says.
  if (put_blk(ctl->bfile, data, true) != 1) {
    // The file did not grow: block 0 must not name the block.
    ctl->highblock = next - 1;
    Fail(QBSCB_PUT_BLOCK, kCxNewBlock);
    return nullptr;
  }
  // The put gave the block back, so it has to be got again. GetNode accepts the number because
  // highblock already covers it.
  data = GetNode(tree, next, kCxNewBlock);
  if (data == nullptr) return nullptr;
  *block = next;
  return data;
}

// Takes a node out of its level and puts it at the head of the unused chain. The caller holds the
// node and must put it back afterwards. With leaf 5 between 3 and 9, the right of 3 becomes 9 and
// the left of 9 becomes 3. For the only leaf, both neighbours are 0, so lowleaf and highleaf
// become 0 too.
int B_release_node(cb_tree* tree, uint32_t block, Node node) {
  cb_ctl* ctl = tree->ctl;
  const uint32_t left = node.left();
  const uint32_t right = node.right();
  if (node.is_leaf()) {
    if (left == 0) ctl->lowleaf = right;
    if (right == 0) ctl->highleaf = left;
  }
  int result = 1;
  if (left != 0 && B_fix_right(tree, left, right) != 1) result = -1;
  if (result == 1 && right != 0 && B_fix_left(tree, right, left) != 1) result = -1;
  // left now turns into the chain link, which is why both neighbours were read at the start.
  // Setting the low path is what makes the node count as unused.
  node.set_left(ctl->freechain);
  node.set_low_path(kUnusedLowPath);
  ctl->freechain = block;
  return result;
}

void B_init_node(Node node, int32_t low_path, uint32_t left, uint32_t right) {
  node.set_low_path(low_path);
  node.set_left(left);
  node.set_right(right);
  // Not 0, since an interior node with count 0 already has its low path as a child.
  node.set_key_cnt(kNoChildren);
  node.set_heap_end(node.blksize());
}

void B_init_leaf(Node node, uint32_t left, uint32_t right) {
  node.set_low_path(kLeafLowPath);
  node.set_left(left);
  node.set_right(right);
  node.set_key_cnt(0);
  // The heap starts empty, with its lower edge at the block's end; each key stored moves the edge
  // down.
  node.set_heap_end(node.blksize());
}

namespace {

// Reads one header field of a node through get and release.
template <typename T, typename Read>
int ReadField(cb_tree* tree, uint32_t block, Context context, T* out, Read read) {
  uint8_t* data = GetNode(tree, block, context);
  if (data == nullptr) return -1;
  TraceNode(block, data, tree->ctl->blksize);
  *out = read(Node(data, tree->ctl->blksize));
  // The value has been copied out by now, since the node's bytes must not be read once it is
  // released. If the release fails, the result is -1 although the value was set.
  return ReleaseNode(tree, data, context);
}

}  // namespace

// Answers for unused nodes as well, which is how deletion finds out that a child has been
// released.
int B_get_low_path(cb_tree* tree, uint32_t block, int32_t* low_path) {
  return ReadField(tree, block, kCxLowPath, low_path, [](Node n) { return n.low_path(); });
}

int B_get_right(cb_tree* tree, uint32_t block, uint32_t* right) {
  return ReadField(tree, block, kCxGetRight, right, [](Node n) { return n.right(); });
}

int B_get_left(cb_tree* tree, uint32_t block, uint32_t* left) {
  return ReadField(tree, block, kCxGetLeft, left, [](Node n) { return n.left(); });
}

int B_get_key_cnt(cb_tree* tree, uint32_t block, int32_t* key_cnt) {
  return ReadField(tree, block, kCxGetKeyCnt, key_cnt, [](Node n) { return n.key_cnt(); });
}

// Changes one side of a link; the left of the other node is the caller's to fix. Block 0 is
// refused by GetNode, so a caller at the edge of a level must test for 0 first, as B_release_node
// does.
int B_fix_right(cb_tree* tree, uint32_t block, uint32_t right) {
  uint8_t* data = GetNode(tree, block, kCxFixRight);
  if (data == nullptr) return -1;
  TraceNode(block, data, tree->ctl->blksize);
  KF_TRACE(kLevelNodes, "new right will be %d", static_cast<int>(right));
  Node(data, tree->ctl->blksize).set_right(right);
  return PutNode(tree, data, kCxFixRight);
}

int B_fix_left(cb_tree* tree, uint32_t block, uint32_t left) {
  uint8_t* data = GetNode(tree, block, kCxFixLeft);
  if (data == nullptr) return -1;
  TraceNode(block, data, tree->ctl->blksize);
  KF_TRACE(kLevelNodes, "new left will be %d", static_cast<int>(left));
  Node(data, tree->ctl->blksize).set_left(left);
  return PutNode(tree, data, kCxFixLeft);
}

}  // namespace qbsfiles::btree

using namespace qbsfiles;
using namespace qbsfiles::btree;

// Gives the block size without loading the file. A listed file is answered from its record; for
// others the control words are read directly from the file, past the block pool.
extern "C" int qbscbbls(const char* name) {
  SetFunction(kFnBlkSize);
  {
    Anchor& anchor = TheAnchor();
    // The inner scope ends the hold on the list before the file is opened and read, so other
    // threads do not wait for that.
    std::lock_guard<std::mutex> hold(anchor.ctl_list_lock);
    if (cb_ctl* ctl = FindLocked(anchor, name)) return static_cast<int>(ctl->blksize);
  }
  cb_file* file = open(name, kOpenBinaryReadOnly);
  if (file == nullptr) {
    Fail(QBSCB_CANNOT_OPEN, kCxReadControl);
    return -1;
  }
  uint8_t block0[kControlSize];
  int got = read(file, block0, kControlSize);
  close(file);
  // A file too short to hold the control words ends here, before the parity is taken over bytes
  // that were not read.
  if (got != static_cast<int>(kControlSize)) {
    Fail(QBSCB_GET_BLOCK, kCxReadControl);
    return -1;
  }
  if (!ParityHolds(block0)) {
    Fail(QBSCB_PARITY, kCxReadControl);
    return -1;
  }
  return static_cast<int>(qfn::LoadLE32(block0 + kCtlBlksize));
}
