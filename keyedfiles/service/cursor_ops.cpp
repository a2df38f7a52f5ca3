/*
 * Reads through a cursor in either direction, moves it to a new key, and ends it. Reads and moves
 * pin the cursor and hold its lock for the whole call, so they run one at a time on one cursor. A
 * record read for update is marked in the cursor's held part, and the next ReadNext or the close
 * releases it if it is still marked.
 */
#include <cstring>

#include "files/trace.h"
#include "service/operations.h"

namespace qbsfiles::service {

namespace {

// The cursor a handle names, checked before its lock is taken (with the trace) and again
// once it is held (silently: it was ended while the caller waited).
class LockedCursor {
 public:
  // A pin with a held record means the handle names the cursor's held part, which is refused here.
  // The number is compared after the wait because CloseCursor and CloseFileObject set it to -1
  // under this lock.
  LockedCursor(uint32_t word, KEY1_Object* object) {
    pinned_ = Pin(object, word, "KEYC");
    if (pinned_.cursor == nullptr || pinned_.held != nullptr) {
      KF_ERROR("Invalid cursor detected - status = %d Addr = %x", KEY1_INVALID_HANDLE,
               static_cast<unsigned>(reinterpret_cast<uintptr_t>(object)));
      return;
    }
    lock_ = std::unique_lock<std::mutex>(pinned_.cursor->lock);
    valid_ = pinned_.cursor->header.number == NumberOf(word);
  }
  bool valid() const { return valid_; }
  CursorObject* operator->() const { return pinned_.cursor.get(); }

 private:
  // Declared before lock_ and so destroyed after it: the mutex lives in the cursor, and the pin
  // must outlast the unlock.
  Pinned pinned_;
  std::unique_lock<std::mutex> lock_;
  bool valid_ = false;
};

}  // namespace

int32_t ReadNext(uint32_t word, KEY1_Object* object, int32_t direction, void* buffer,
                 int32_t length, int32_t* record_length) {
  LockedCursor cursor(word, object);
  if (!cursor.valid()) return KEY1_INVALID_HANDLE;
  int32_t status = 0;
  int32_t reason = 0;
  try {
    if (cursor->held.held != 0) {
      qbsky1rr(cursor->held.backend, 1, &reason);
      cursor->held.held = 0;
    }
    int32_t got = 0;
    // Direction 0 becomes 1 for the back end, other values 0. The read fills the cursor's own
    // buffer, which StartCursor sized to max_record_length, so a short caller's buffer does not
    // limit it.
    status = qbsky1rs(cursor->backend, direction == 0 ? 1 : 0, cursor->record_buffer.data(),
                      cursor->key->max_record_length, SyncFlag(cursor->access_mode), &got, &reason);
    if (status == 0) {
      // With length 50 and a record of 80, 50 bytes are copied and record_length is 80, which
      // tells the caller of the cut.
      std::memcpy(buffer, cursor->record_buffer.data(), static_cast<size_t>(std::min(length, got)));
      *record_length = got;
    }
  } catch (...) {
    KF_ERROR("Abnormal condition detected");
    if (status == 0) {
      status = KEY1_INTERNAL;
      reason = kReasonInternal;
    }
  }
  cursor->last_reason = reason;
  return status;
}

int32_t RepositionCursor(uint32_t word, KEY1_Object* object, const void* key, int32_t length) {
  LockedCursor cursor(word, object);
  if (!cursor.valid()) return KEY1_INVALID_HANDLE;
  int32_t status = 0;
  int32_t reason = 0;
  try {
    if (CheckStartKey(key, length, cursor->key->length, false) != 0) {
      status = KEY1_INVALID_REQUEST;
      reason = kReasonInvalidKey;
    } else {
      status = qbsky1sp(cursor->backend, key, length, SyncFlag(cursor->access_mode), &reason);
      // Only a positioning that worked makes the cursor updating again; after a failure it stays
      // in kRepositionRequired.
      if (status == 0 && cursor->update_state == kRepositionRequired) {
        cursor->header.table = &kUpdateCursorTable;
        cursor->update_state = kUpdate;
      }
    }
  } catch (...) {
    KF_ERROR("Abnormal condition detected");
    if (status == 0) {
      status = KEY1_INTERNAL;
      reason = kReasonInternal;
    }
  }
  cursor->last_reason = reason;
  return status;
}

int32_t CloseCursor(uint32_t word, KEY1_Object* object, int32_t* reason) {
  *reason = 0;
  Pinned pinned = Pin(object, word, "KEYC");
  if (pinned.cursor == nullptr || pinned.held != nullptr) return KEY1_INVALID_HANDLE;
  std::shared_ptr<CursorObject> cursor = pinned.cursor;
  FileObject* file = pinned.file.get();
  {
    std::lock_guard<std::mutex> list(file->cursor_list_lock);
    if (cursor->header.number != NumberOf(word)) return KEY1_INVALID_HANDLE;
    bool found = false;
    // Whoever takes the cursor off the list ends it. If CloseFileObject removed it first, the
    // search fails and this call leaves the back end alone.
    for (auto it = file->cursors.begin(); it != file->cursors.end(); ++it) {
      if (it->get() == cursor.get()) {
        file->cursors.erase(it);
        found = true;
        break;
      }
    }
    if (!found) return KEY1_INVALID_HANDLE;
  }
  RemoveLive(&cursor->header);
  RemoveLive(&cursor->held.header);
  int32_t status = 0;
  {
    std::lock_guard<std::mutex> own(cursor->lock);
    try {
      // Callers waiting in LockedCursor find -1 once they get the lock, and answer
      // KEY1_INVALID_HANDLE.
      cursor->header.number = -1;
      cursor->held.header.number = -1;
      if (cursor->held.held != 0) {
        qbsky1rr(cursor->held.backend, 1, reason);
        cursor->held.held = 0;
      }
      status = qbsky1dc(cursor->backend, SyncFlag(cursor->access_mode), reason);
      cursor->backend.request = nullptr;
      cursor->record_buffer.clear();
    } catch (...) {
      KF_ERROR("Abnormal condition detected");
      if (status == 0) {
        status = KEY1_INTERNAL;
        *reason = kReasonInternal;
      }
    }
  }
  return status;
}

int32_t ReadNextForUpdate(uint32_t word, KEY1_Object* object, int32_t direction, void* buffer,
                          int32_t length, int32_t* record_length, KEY1_Handle* held) {
  LockedCursor cursor(word, object);
  if (!cursor.valid()) return KEY1_INVALID_HANDLE;
  int32_t status = 0;
  try {
    cursor->held.access_mode = cursor->access_mode.load();
    cursor->held.header.table = &kHeldTable;
    int32_t reason = cursor->last_reason;
    // Unlike ReadNext, this reads straight into the caller's buffer with the caller's length.
    // held.backend names the same request as the cursor's backend, so both kinds of read share one
    // position.
    status = qbsky1ru(cursor->held.backend, direction == 0 ? 1 : 0, buffer, length,
                      SyncFlag(cursor->held.access_mode), record_length, &reason);
    cursor->last_reason = reason;
    if (status == 0) {
      cursor->held.held = 1;
      *held = KEY1_Handle{cursor->header.number, 0, &cursor->held.header};
    }
  } catch (...) {
    KF_ERROR("Abnormal condition detected");
    if (status == 0) {
      status = KEY1_INTERNAL;
      cursor->last_reason = kReasonInternal;
    }
  }
  return status;
}

}  // namespace qbsfiles::service
