#include <cstdlib>
#include <cstring>

#include "files/trace.h"
#include "isam/format.h"
#include "isam/key_order.h"
#include "isam/records.h"
#include "isam/state.h"

namespace qbsfiles::isam {

namespace {

// The state and result after a numbered cursor's B-tree step.
int Land(isam_index* index, int step, bool forward) {
  if (step == 1) {
    int same = SameIndex(index);
    if (same < 0) return -1;
    index->state = same == 1 ? kCursorOnRecord : (forward ? kCursorAfterLast : kCursorBeforeFirst);
    return index->state;
  }
  if (step == QBSCB_BOI || step == QBSCB_EOI) {
    index->state = step;
    return step;
  }
  SetError(9);
  return -1;
}

int I_head_phys(isam_db* db, isam_index* index) {
  index->slot = static_cast<int32_t>(db->data_start);
  int32_t length = 0;
  const int error = ErrorNumber();
  if (I_reclen(db, index->slot, &length) == 1 && length != 0) {
    index->state = kCursorOnRecord;
    return 1;
  }
  SetError(error);
  index->state = kCursorAfterLast;
  index->slot = 0;
  return kCursorAfterLast;
}

int I_next_phys(isam_db* db, isam_index* index) {
  int32_t length = 0;
  if (index->slot == 0 || I_reclen(db, index->slot, &length) != 1) {
    SetError(7);
    return -1;
  }
  const int64_t next = int64_t{index->slot} + 4 + std::llabs(int64_t{length});
  int32_t next_length = 0;
  if (next <= kMaxFileOffset && I_reclen(db, static_cast<int32_t>(next), &next_length) == 1) {
    index->slot = static_cast<int32_t>(next);
    index->state = kCursorOnRecord;
    return 1;
  }
  index->state = kCursorAfterLast;
  return kCursorAfterLast;
}

}  // namespace

int SameIndex(isam_index* index) {
  uint8_t first = 0;
  int got = qbscbkey(index->tree, &first, 1);
  if (got == 1) return first == index->number ? 1 : 0;
  SetError(got == -1 ? 9 : 4);
  return -1;
}

int RederiveState(isam_index* index) {
  int32_t item = 0;
  int at = qbscbcur(index->tree, &item);
  if (at == 1) {
    int same = SameIndex(index);
    if (same < 0) return -1;
    index->state = same == 1 ? kCursorOnRecord : kCursorAfterLast;
    return 1;
  }
  if (at == QBSCB_BOI || at == QBSCB_EOI) {
    index->state = at;
    return 1;
  }
  SetError(9);
  return -1;
}

int I_findhead(isam_db* db, isam_index* index) {
  if (index->number == 0) return I_head_phys(db, index);
  uint8_t key = static_cast<uint8_t>(index->number);
  int32_t item = 0;
  int found = qbscbfnd(index->tree, &key, 1, &item);
  if (found == QBSCB_FOUND || found == QBSCB_NOT_FOUND_NEXT) return Land(index, 1, true);
  if (found == QBSCB_EOI || found == QBSCB_BOI) {
    index->state = kCursorAfterLast;
    return kCursorAfterLast;
  }
  SetError(9);
  return -1;
}

int I_findnext(isam_db* db, isam_index* index) {
  if (index->state == kCursorBeforeFirst) return I_findhead(db, index);
  if (index->state == kCursorAfterLast) return kCursorAfterLast;
  if (index->number == 0) return I_next_phys(db, index);
  int32_t item = 0;
  return Land(index, qbscbnxt(index->tree, &item), true);
}

int I_findtail(isam_db* db, isam_index* index) {
  (void)db;
  uint8_t key = static_cast<uint8_t>(index->number + 1);
  int32_t item = 0;
  if (qbscbfnd(index->tree, &key, 1, &item) == -1) {
    SetError(9);
    return -1;
  }
  return Land(index, qbscbprv(index->tree, &item), false);
}

int I_findprev(isam_db* db, isam_index* index) {
  if (index->state == kCursorBeforeFirst) return kCursorBeforeFirst;
  if (index->state == kCursorAfterLast) return I_findtail(db, index);
  int32_t item = 0;
  return Land(index, qbscbprv(index->tree, &item), false);
}

int CurrentAddress(isam_index* index, int32_t* address) {
  if (index->state != kCursorOnRecord) return index->state;
  if (index->number == 0) {
    if (index->slot == 0) {
      SetError(4);
      return -1;
    }
    *address = index->slot;
    return 1;
  }
  int at = qbscbcur(index->tree, address);
  if (at == QBSCB_BOI || at == QBSCB_EOI) {
    index->state = at;
    return at;
  }
  if (at != 1) {
    SetError(9);
    return -1;
  }
  return 1;
}

}  // namespace qbsfiles::isam
