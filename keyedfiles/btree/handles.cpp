// Index handles: the operation frame, open, create, flush, close, depth and the exit of
// the service.
#include <cstring>
#include <new>

#include "btree/store_messages.h"
#include "btree/tree.h"
#include "files/trace.h"
#include "qfn/bytes.h"

namespace qbsfiles::btree {

namespace {

// Puts a new handle on ctl at the front of the handle list; the caller holds the anchor
// lock. Null with error 5, context 11.
cb_tree* B_treealloc(cb_ctl* ctl, qbscb_compare_t compare) {
  Anchor& anchor = TheAnchor();
  cb_tree* tree = new (std::nothrow) cb_tree;
  if (tree == nullptr) {
    Fail(QBSCB_NO_MEMORY, kCxAllocTree);
    return nullptr;
  }
  tree->ctl = ctl;
  tree->keycmp = compare;
  std::lock_guard<std::mutex> hold(anchor.handle_list_lock);
  tree->next = anchor.handles;
  anchor.handles = tree;
  anchor.live.insert(tree);
  return tree;
}

// Takes the handle off the list and frees it; the caller holds the anchor lock.
int B_treefree(cb_tree* tree) {
  Anchor& anchor = TheAnchor();
  if (anchor.live.count(tree) == 0 || !valid_ctl(tree->ctl)) {
    SetContext(kCxReleaseTree);
    return -1;
  }
  B_unpin_cursor(tree);
  {
    std::lock_guard<std::mutex> hold(anchor.handle_list_lock);
    for (cb_tree** link = &anchor.handles; *link != nullptr; link = &(*link)->next) {
      if (*link == tree) {
        *link = tree->next;
        break;
      }
    }
    anchor.live.erase(tree);
  }
  delete tree;
  return 1;
}

// Closes a handle; the caller holds the anchor lock (and, from cbclose, the file lock).
int B_close(cb_tree* tree) {
  SetFunction(kFnClose);
  ClearStatus();
  cb_ctl* ctl = tree->ctl;
  if (B_flush(tree) != 1) {
    // A handle beside others goes all the same: the file stays open through them, and
    // the last close meets the failure again. The last handle stays open, so that block
    // 0 is never written for a flush that did not happen.
    if (ctl->nopen > 1) {
      const StatusBlock failure = Status();
      B_treefree(tree);
      B_ctlfree(ctl);
      Status() = failure;
      return -1;
    }
    if (ctl->lock_held) {
      ctl->lock_held = false;
      ctl->file_lock.unlock();
    }
    return -1;
  }
  int result = 1;
  StatusBlock free_failure;
  bool tree_freed = B_treefree(tree) == 1;
  if (!tree_freed) free_failure = Status();
  if (B_ctlfree(ctl) != 1) result = -1;
  if (!tree_freed) {
    Status() = free_failure;
    result = -1;
  }
  return result;
}

// Warns, once per file found so, that a file was not closed properly: a notice and
// message QBS0001.
void WarnNotClosedProperly(const char* name) {
  KF_NOTICE(20, "%s was not closed properly. Verify required", name);
  WriteStoreMessage("QBS0001", name);
}

// Drops a handle whose close failed, as the end of the process would: nothing more is
// written, and a last use leaves the file with its open mark and its journal for the next
// open. The caller holds the anchor lock.
void B_drop(cb_tree* tree) {
  cb_ctl* ctl = tree->ctl;
  if (B_treefree(tree) == 1) B_ctldrop(ctl);
}

}  // namespace

int B_lock_tree(cb_tree* tree) {
  Anchor& anchor = TheAnchor();
  std::unique_lock<std::mutex> hold(anchor.lock);
  if (anchor.live.count(tree) == 0) {
    Fail(QBSCB_BAD_TREE, kCxValidate);
    return 0;
  }
  // A live handle holds a use of its record: handles and the uses of records go together,
  // under the anchor lock, so the record is in the list while the handle is, and outlives
  // the wait: the anchor lock need not be held while another thread's operation on the
  // file ends.
  hold.unlock();
  tree->ctl->file_lock.lock();
  return 1;
}

void B_unlock_tree(cb_tree* tree) {
  cb_ctl* ctl = tree->ctl;
  // The journal passed its bound during the operation that ends here: the file is made
  // current now, between two operations, which starts the journal afresh. A failure
  // stays with the file and is answered by the next flush.
  if (ctl->bfile != nullptr && ctl->bfile->flush_wanted.load(std::memory_order_relaxed)) {
    const StatusBlock kept = Status();
    KF_TRACE(kLevelDetail, "Flush journal of %s past its bound: flushing", ctl->fname.c_str());
    const FlushOwner& owner = ctl->flush_owner;
    if (owner.before == nullptr || owner.before(owner.context, &ctl->owner_word)) {
      if (B_flush(tree) == 1 && owner.after != nullptr) owner.after(owner.context);
    }
    Status() = kept;
  }
  ctl->file_lock.unlock();
}

void B_keep_open_mark(cb_tree* tree) {
  if (B_lock_tree(tree) == 0) return;
  tree->ctl->keep_open_mark = true;
  B_unlock_tree(tree);
}

void B_set_owner_word(cb_tree* tree, uint32_t word) {
  if (B_lock_tree(tree) == 0) return;
  tree->ctl->owner_word = word;
  B_unlock_tree(tree);
}

uint32_t B_owner_word(cb_tree* tree) {
  if (B_lock_tree(tree) == 0) return 0;
  const uint32_t word = tree->ctl->owner_word;
  B_unlock_tree(tree);
  return word;
}

void B_set_flush_owner(cb_tree* tree, FlushOwner owner) {
  if (B_lock_tree(tree) == 0) return;
  tree->ctl->flush_owner = owner;
  B_unlock_tree(tree);
}

uint32_t B_found_writer_boot(cb_tree* tree) {
  if (B_lock_tree(tree) == 0) return 0;
  const uint32_t boot = tree->ctl->found_writer_boot;
  B_unlock_tree(tree);
  return boot;
}

bool B_is_tree_valid(cb_tree* tree) {
  Anchor& anchor = TheAnchor();
  std::lock_guard<std::mutex> hold(anchor.lock);
  if (anchor.live.count(tree) == 0) {
    Fail(QBSCB_BAD_TREE, kCxValidate);
    return false;
  }
  return valid_ctl(tree->ctl);
}

int B_flush(cb_tree* tree) {
  SetFunction(kFnFlush);
  ClearStatus();
  cb_ctl* ctl = tree->ctl;
  // Block 0 goes with the nodes it names: the flush makes them current in one step, so a
  // writer that dies in it leaves the file as this flush or the last one made it.
  if (B_ctlsave(ctl, false) != 1) return -1;
  if (flush_blks(ctl->bfile) != 1) {
    Fail(QBSCB_FLUSH, kCxFlush);
    return -1;
  }
  return 1;
}

}  // namespace qbsfiles::btree

using namespace qbsfiles;
using namespace qbsfiles::btree;

extern "C" {

int qbscbkcm(const void* key1, int length1, const void* key2, int length2) {
  if (length1 == 0) return length2 == 0 ? 0 : -1;
  if (length2 == 0) return 1;
  int common = length1 < length2 ? length1 : length2;
  int order = std::memcmp(key1, key2, static_cast<size_t>(common));
  if (order != 0) return order < 0 ? -1 : 1;
  if (length1 == length2) return 0;
  return length1 < length2 ? -1 : 1;
}

cb_tree* qbscbopn(const char* name, int flags, qbscb_compare_t compare) {
  SetFunction(kFnOpen);
  ClearStatus();
  if (compare == nullptr) compare = qbscbkcm;
  Anchor& anchor = TheAnchor();
  std::lock_guard<std::mutex> hold(anchor.lock);
  if (anchor.pool == nullptr) {
    Fail(QBSCB_NO_POOL, kCxOpenFile);
    return nullptr;
  }
  const int mode = (flags & QBSCB_READ_WRITE) != 0 ? kModeReadWrite : kModeReadOnly;
  cb_ctl* ctl = B_ctlrec(name, mode);
  if (ctl == nullptr) return nullptr;
  cb_tree* tree = B_treealloc(ctl, compare);
  if (tree == nullptr) {
    B_ctlfree(ctl);
    return nullptr;
  }
  int loaded = B_ctlload(ctl, mode);
  if (loaded == 1) return tree;
  if (loaded == kLoadNotClosedProperly) {
    WarnNotClosedProperly(name);
    return tree;
  }
  StatusBlock failure = Status();
  B_treefree(tree);
  B_ctlfree(ctl);
  Status() = failure;
  return nullptr;
}

cb_tree* qbscbcrt(const char* name, qbscb_compare_t compare, int block_size) {
  SetFunction(kFnCreate);
  ClearStatus();
  if (compare == nullptr) compare = qbscbkcm;
  if (block_size == 0) block_size = static_cast<int>(kDefaultBlockSize);
  if (block_size < static_cast<int>(kMinBlockSize)) block_size = static_cast<int>(kMinBlockSize);
  Anchor& anchor = TheAnchor();
  uint32_t buffer_size;
  {
    std::lock_guard<std::mutex> hold(anchor.lock);
    buffer_size = anchor.buffer_size;
  }
  if (static_cast<uint32_t>(block_size) > buffer_size) {
    Fail(QBSCB_BLOCK_SIZE, kCxMakeControl);
    return nullptr;
  }
  std::lock_guard<std::mutex> hold(anchor.lock);
  if (anchor.pool == nullptr) {
    Fail(QBSCB_NO_POOL, kCxCreateFile);
    return nullptr;
  }
  {
    // A file open in this process is not made anew under its handles.
    std::lock_guard<std::mutex> list(anchor.ctl_list_lock);
    for (cb_ctl* c = anchor.ctl_head.next; c != &anchor.ctl_head; c = c->next) {
      if (c->fname == name) {
        KF_ERROR("Unable to create %s", name);
        Fail(QBSCB_CANNOT_CREATE, kCxCreateFile);
        return nullptr;
      }
    }
  }
  cb_ctl* ctl = B_ctlrec(name, kModeReadWrite);
  if (ctl == nullptr) return nullptr;
  cb_tree* tree = B_treealloc(ctl, compare);
  if (tree == nullptr) {
    B_ctlfree(ctl);
    return nullptr;
  }
  auto give_up = [&](int32_t error, Context context) -> cb_tree* {
    StatusBlock failure = Status();
    if (error != 0) failure.error = error, failure.context = context;
    B_treefree(tree);
    B_ctlfree(ctl);
    Status() = failure;
    return nullptr;
  };
  cb_file* file = creat(name, kPermitReadWrite);
  if (file == nullptr) {
    KF_ERROR("Unable to create %s", name);
    return give_up(QBSCB_CANNOT_CREATE, kCxCreateFile);
  }
  uint8_t size_word[4];
  qfn::StoreLE32(size_word, static_cast<uint32_t>(block_size));
  int written = write(file, size_word, sizeof size_word);
  // Still under the writer lock of the emptied file.
  const bool no_journal = DropJournal(name);
  close(file);
  if (!no_journal) {
    KF_ERROR("Unable to create %s", name);
    return give_up(QBSCB_CANNOT_CREATE, kCxCreateFile);
  }
  if (written != static_cast<int>(sizeof size_word)) {
    return give_up(QBSCB_PUT_BLOCK, kCxCreateFile);
  }
  if (B_ctlmake(ctl, static_cast<uint32_t>(block_size)) != 1) return give_up(0, kCxNone);
  return tree;
}

int qbscbclo(cb_tree* tree) {
  SetFunction(kFnClose);
  Anchor& anchor = TheAnchor();
  std::lock_guard<std::mutex> hold(anchor.lock);
  if (anchor.live.count(tree) == 0) {
    Fail(QBSCB_BAD_TREE, kCxValidate);
    return -1;
  }
  if (!valid_ctl(tree->ctl)) return -1;
  cb_ctl* ctl = tree->ctl;
  ctl->file_lock.lock();
  ctl->lock_held = true;
  return B_close(tree);
}

int qbscbfls(cb_tree* tree) {
  SetFunction(kFnFlush);
  if (B_lock_tree(tree) == 0) return -1;
  int result = B_flush(tree);
  B_unlock_tree(tree);
  return result;
}

int qbscbdep(cb_tree* tree) {
  SetFunction(kFnDepth);
  if (B_lock_tree(tree) == 0) return -1;
  int depth = static_cast<int>(tree->ctl->depth);
  B_unlock_tree(tree);
  return depth;
}

int qbscbxit(void) {
  Anchor* anchor = AnchorIfMade();
  if (anchor == nullptr) return 1;
  SetFunction(kFnExit);
  ClearStatus();
  std::lock_guard<std::mutex> hold(anchor->lock);
  if (anchor->use_count != 1) {
    if (anchor->use_count > 0) --anchor->use_count;
    return 1;
  }
  if (anchor->pool == nullptr) {
    Fail(QBSCB_NO_POOL, kCxReleaseAll);
    return -1;
  }
  int result = 1;
  // Every handle goes: one whose close failed is dropped without a write.
  while (anchor->handles != nullptr) {
    cb_tree* tree = anchor->handles;
    if (B_close(tree) == 1) continue;
    result = -1;
    if (anchor->live.count(tree) != 0) B_drop(tree);
  }
  bool pool_freed = free_pool(anchor->pool) == 1;
  anchor->pool = nullptr;
  anchor->buffer_size = 0;
  anchor->buffer_count = 0;
  anchor->use_count = 0;
  SetFunction(kFnExit);
  if (pool_freed) {
    ClearStatus();
  } else {
    Fail(QBSCB_POOL_ERROR, kCxReleasePool);
    result = -1;
  }
  return result;
}

}  // extern "C"
