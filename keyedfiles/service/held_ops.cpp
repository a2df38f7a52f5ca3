/*
 * Changes, deletes and releases records read for update, either through a handle on a held record
 * or by key in a single call. The public functions pin the object the handle names, take its
 * owner's lock and compare the number again before the back end is called. A file embeds one
 * HeldRecord: ReadForUpdate prepares it and switches its table, Update or Delete then works on it,
 * and in the by-key calls ReleaseHeld gives the record back when the change fails.
 */
#include <cstring>
#include <vector>

#include "files/trace.h"
#include "service/operations.h"

namespace qbsfiles::service {

namespace {

constexpr int32_t kScratch = 6144;

// The held record a handle names, under its owner's lock; null when stale.
class LockedHeld {
 public:
  LockedHeld(uint32_t word, KEY1_Object* object) {
    pinned_ = Pin(object, word, "KEYU");
    // With nothing pinned, lock_ never gets a mutex, so owns_lock() stays false and get() answers
    // null.
    if (pinned_.held == nullptr) return;
    lock_ = std::unique_lock<std::mutex>(*pinned_.held->owner_lock);
    // The object can be closed between Pin and the lock, so the number is compared again;
    // unlocking is what makes get() report a stale handle.
    if (pinned_.held->header.number != NumberOf(word)) lock_.unlock();
  }
  HeldRecord* get() const { return lock_.owns_lock() ? pinned_.held : nullptr; }
  CursorObject* cursor() const { return pinned_.cursor.get(); }

 private:
  // Declared before lock_ and so destroyed after it: the mutex lives inside the pinned object and
  // must be unlocked while that storage still exists.
  Pinned pinned_;
  std::unique_lock<std::mutex> lock_;
};

// The steps of a held-record operation with the owner's lock held.
int32_t Update(HeldRecord* held, CursorObject* cursor, const void* record, int32_t length) {
  int32_t status = 0;
  try {
    // last_reason is atomic and the back end takes a plain int32_t pointer, so the reason travels
    // through a local in both directions.
    int32_t reason = held->last_reason;
    status = qbsky1re(held->backend, record, length, SyncFlag(held->access_mode), &reason);
    held->last_reason = reason;
    // The switched table refuses ReadNext but still offers RepositionCursor, so the cursor must be
    // positioned again before it reads on. A null cursor skips this.
    if (status == KEY1_NO_KEY && cursor != nullptr) {
      cursor->update_state = kRepositionRequired;
      cursor->header.table = &kRepositionCursorTable;
    }
  } catch (...) {
    KF_ERROR("Abnormal condition detected");
    // An exception out of the back-end call leaves status at 0, which would read as success; it
    // becomes KEY1_INTERNAL.
    if (status == 0) {
      status = KEY1_INTERNAL;
      held->last_reason = kReasonInternal;
    }
  }
  // Done whatever the status: one update attempt uses up the hold, and the free table refuses
  // another update, delete or release.
  held->header.table = &kFreeHeldTable;
  held->held = 0;
  return status;
}

// The held mark is cleared only on status 0; after a failure DeleteByKey gives the record back
// through ReleaseHeld. The caller holds the owner's lock.
int32_t Delete(HeldRecord* held) {
  int32_t status = 0;
  try {
    int32_t reason = held->last_reason;
    status = qbsky1dr(held->backend, SyncFlag(held->access_mode), &reason);
    held->last_reason = reason;
    if (status == 0) held->held = 0;
  } catch (...) {
    KF_ERROR("Abnormal condition detected");
    if (status == 0) {
      status = KEY1_INTERNAL;
      held->last_reason = kReasonInternal;
    }
  }
  return status;
}

int32_t ReadForUpdate(FileObject* file, const void* key, int32_t key_length, void* buffer,
                      int32_t length, int32_t* record_length) {
  // The held record gets its own copy of the mode, so a later SetAccessMode on the file does not
  // alter how this hold is updated or released.
  file->held.access_mode = file->access_mode.load();
  file->held.header.table = &kHeldTable;
  int32_t status = 0;
  try {
    // The sentinel shows whether the back end stored a reason; if it did not, the file keeps its
    // previous one.
    int32_t reason = kReasonUnchanged;
    status = qbsky1gu(file->held.backend, key, key_length, buffer, length, record_length,
                      SyncFlag(file->held.access_mode), &reason);
    if (reason != kReasonUnchanged) file->last_reason = reason;
    if (status == 0) file->held.held = 1;
  } catch (...) {
    KF_ERROR("Abnormal condition detected");
    if (status == 0) {
      status = KEY1_INTERNAL;
      file->last_reason = kReasonInternal;
    }
  }
  return status;
}

// Releases a record held in the back end after a failed change (qbsky1rr stores no reason).
void ReleaseHeld(HeldRecord* held) {
  int32_t reason = held->last_reason;
  // The 1 is what SyncFlag gives for access mode 0, used here whatever mode the held record has.
  qbsky1rr(held->backend, 1, &reason);
  held->last_reason = reason;
}

// The file a handle names, under its operation lock; null when stale.
class LockedFile {
 public:
  LockedFile(uint32_t word, KEY1_Object* object) {
    pinned_ = Pin(object, word, "KEYF");
    // A handle on a file's held record can pin the file too, so a set held pointer means the
    // handle does not name the file itself.
    if (pinned_.file == nullptr || pinned_.held != nullptr) return;
    lock_ = std::unique_lock<std::mutex>(pinned_.file->operation_lock);
    if (pinned_.file->header.number != NumberOf(word)) lock_.unlock();
  }
  FileObject* get() const { return lock_.owns_lock() ? pinned_.file.get() : nullptr; }

 private:
  Pinned pinned_;
  std::unique_lock<std::mutex> lock_;
};

}  // namespace

int32_t ReadByKeyForUpdate(uint32_t word, KEY1_Object* object, const void* key, int32_t key_length,
                           void* buffer, int32_t length, int32_t* record_length,
                           KEY1_Handle* held) {
  LockedFile file(word, object);
  if (file.get() == nullptr) return KEY1_INVALID_HANDLE;
  int32_t status = ReadForUpdate(file.get(), key, key_length, buffer, length, record_length);
  // The new handle pairs the file's number with the address of the embedded held header. On a
  // nonzero status *held is left untouched.
  if (status == 0) *held = KEY1_Handle{file.get()->header.number, 0, &file.get()->held.header};
  return status;
}

int32_t UpdateHeldRecord(uint32_t word, KEY1_Object* object, const void* record, int32_t length) {
  LockedHeld held(word, object);
  if (held.get() == nullptr) return KEY1_INVALID_HANDLE;
  return Update(held.get(), held.cursor(), record, length);
}

int32_t DeleteHeldRecord(uint32_t word, KEY1_Object* object) {
  LockedHeld held(word, object);
  if (held.get() == nullptr) return KEY1_INVALID_HANDLE;
  return Delete(held.get());
}

int32_t ReleaseHeldRecord(uint32_t word, KEY1_Object* object) {
  LockedHeld held(word, object);
  if (held.get() == nullptr) return KEY1_INVALID_HANDLE;
  int32_t reason = held.get()->last_reason;
  const int32_t status = qbsky1rr(held.get()->backend, SyncFlag(held.get()->access_mode), &reason);
  held.get()->last_reason = reason;
  return status;
}

// The read and the change under one hold of the operation lock: no other thread's read can
// move the file's position in between.
int32_t UpdateByKey(uint32_t word, KEY1_Object* object, const void* key, int32_t key_length,
                    const void* record, int32_t length) {
  LockedFile file(word, object);
  if (file.get() == nullptr) return KEY1_INVALID_HANDLE;
  try {
    // The read is needed only to hold the record; its bytes are dropped. The allocation sits
    // inside the try because it can throw.
    std::vector<uint8_t> scratch(kScratch);
    int32_t got = 0;
    int32_t status = ReadForUpdate(file.get(), key, key_length, scratch.data(), kScratch, &got);
    if (status != 0) return status;
    // No cursor takes part in a change by key, so Update has none to mark for repositioning.
    status = Update(&file.get()->held, nullptr, record, length);
    if (status != 0) ReleaseHeld(&file.get()->held);
    return status;
  } catch (...) {
    return KEY1_INTERNAL;
  }
}

int32_t DeleteByKey(uint32_t word, KEY1_Object* object, const void* key, int32_t key_length) {
  LockedFile file(word, object);
  if (file.get() == nullptr) return KEY1_INVALID_HANDLE;
  try {
    std::vector<uint8_t> scratch(kScratch);
    int32_t got = 0;
    int32_t status = ReadForUpdate(file.get(), key, key_length, scratch.data(), kScratch, &got);
    if (status != 0) return status;
    status = Delete(&file.get()->held);
    // Without this the back end would keep the record held after a failed delete, and the caller
    // has no handle to release it with.
    if (status != 0) ReleaseHeld(&file.get()->held);
    return status;
  } catch (...) {
    return KEY1_INTERNAL;
  }
}

}  // namespace qbsfiles::service
