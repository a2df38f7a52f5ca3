/*
 * Empties the shared anchor in place: handles first, then control records with their block files,
 * last the pool and its counts, all under the anchor's lock.
 */
#include "testing/process_end.h"

#include "btree/tree.h"

namespace qbsfiles::testing {

void EndIndexFileProcess() {
  using namespace qbsfiles::btree;
  Anchor& anchor = TheAnchor();
  std::lock_guard<std::mutex> hold(anchor.lock);
  // The files go without a write, then the pool with nothing left to write.
  {
    std::lock_guard<std::mutex> handles(anchor.handle_list_lock);
    while (anchor.handles != nullptr) {
      cb_tree* tree = anchor.handles;
      anchor.handles = tree->next;
      delete tree;
    }
    anchor.live.clear();
  }
  std::lock_guard<std::mutex> list(anchor.ctl_list_lock);
  while (anchor.ctl_head.next != &anchor.ctl_head) {
    cb_ctl* ctl = anchor.ctl_head.next;
    // Unlinked before the delete, the ring stays closed; it is empty once ctl_head points to
    // itself.
    ctl->next->prev = &anchor.ctl_head;
    anchor.ctl_head.next = ctl->next;
    // Must precede free_pool, while the file's pool still exists.
    if (ctl->bfile != nullptr) discard_blks(ctl->bfile);
    delete ctl;
  }
  if (anchor.pool != nullptr) free_pool(anchor.pool);
  anchor.pool = nullptr;
  anchor.buffer_size = 0;
  anchor.buffer_count = 0;
  anchor.use_count = 0;
}

}  // namespace qbsfiles::testing
