/*
 * Opens and closes keyed files, starts cursors on them, and reads by key, adds and flushes. An
 * open enters the file in the anchor's live table; later calls pin it from the handle, take a lock
 * and compare the number again, as a close may have come between. Adds, flushes and cursor starts
 * take operation_lock, while reads by key share open_lock. A close takes operation_lock, then
 * open_lock alone, and ends the cursors before the back end file.
 */
#include <cstring>
#include <shared_mutex>
#include <vector>

#include "files/trace.h"
#include "service/operations.h"

namespace qbsfiles::service {

namespace {

// Sets up the held part of a file or cursor, which carries its owner's number and lock. It starts
// with the free table and held 0, so there is nothing to release. The caller fills in the backend
// later, because the back end handle does not exist yet.
void InitHeld(HeldRecord* held, int16_t number, void* owner, std::mutex* lock,
              const KeyAttributes* key, int32_t reason) {
  std::memcpy(held->header.eye, "KEYU", 4);
  held->header.number = number;
  held->header.reserved = 0;
  held->header.table = &kFreeHeldTable;
  held->header.parent = owner;
  held->header.self = &held->header;
  held->owner_lock = lock;
  held->key = key;
  held->held = 0;
  held->last_reason = reason;
}

// Builds the cursor and lists it under operation_lock, then creates it in the back end under the
// cursor's lock alone, so that other work on the file need not wait for the first positioning. Any
// failure of qbsky1cc is answered as KEY1_NOT_FOUND, after the cursor has been taken out again.
int32_t StartCursor(uint32_t word, KEY1_Object* object, const void* key, int32_t length,
                    KEY1_Handle* out, bool update) {
  Pinned pinned = Pin(object, word, "KEYF");
  if (pinned.file == nullptr || pinned.held != nullptr) {
    KF_ERROR("Invalid file handle");
    return KEY1_INVALID_HANDLE;
  }
  std::shared_ptr<FileObject> file = pinned.file;
  std::unique_lock<std::mutex> operation(file->operation_lock);
  if (file->header.number != NumberOf(word)) {
    KF_ERROR("Invalid file handle");
    return KEY1_INVALID_HANDLE;
  }
  try {
    int32_t status = CheckStartKey(key, length, file->key.length, true);
    if (status != 0) return status;
    ServiceAnchor* anchor = AnchorIfMade();
    std::shared_ptr<CursorObject> cursor = MakeInCell<CursorObject>(anchor->cursor_area, &status);
    if (cursor == nullptr) return status;
    std::memcpy(cursor->header.eye, "KEYC", 4);
    // The counter belongs to the file, and operation_lock keeps two starts from drawing from it at
    // once.
    cursor->header.number = NextNumber(&file->cursor_counter);
    // The table and update_state go together: RepositionCursor sets the same update pair when it
    // makes a cursor usable for update again.
    cursor->header.table = update ? &kUpdateCursorTable : &kBrowseCursorTable;
    cursor->header.parent = file.get();
    cursor->header.self = &cursor->header;
    cursor->access_mode = file->access_mode.load();
    cursor->last_reason = kReasonAny;
    cursor->key = &file->key;
    cursor->update_state = update ? kUpdate : kBrowse;
    cursor->file = file.get();
    InitHeld(&cursor->held, cursor->header.number, cursor.get(), &cursor->lock, &file->key, 0);
    cursor->record_buffer.assign(static_cast<size_t>(file->key.max_record_length), 0);
    {
      std::lock_guard<std::mutex> list(file->cursor_list_lock);
      file->cursors.push_back(cursor);
    }
    AddLive(&cursor->header, Pinned{file, cursor, nullptr});
    AddLive(&cursor->held.header, Pinned{file, cursor, &cursor->held});
    // The cursor's lock is taken before operation_lock is given up. A close that starts now finds
    // the cursor on the list but waits at its lock, so it cannot reach qbsky1cf while qbsky1cc is
    // using the file's backend.
    std::unique_lock<std::mutex> own(cursor->lock);
    operation.unlock();
    int32_t reason = 0;
    if (qbsky1cc(file->backend, key, length, SyncFlag(cursor->access_mode), &cursor->backend,
                 &reason) == 0) {
      cursor->held.backend = cursor->backend;
      *out = KEY1_Handle{cursor->header.number, 0, &cursor->header};
      return 0;
    }
    KF_NOTICE(20, "Unable to create cursor - status = %d", KEY1_NOT_FOUND);
    // A close already waiting for this cursor's lock sees the null request and skips qbsky1dc for
    // a cursor the back end never made.
    cursor->backend.request = nullptr;
    // Released before the list lock is taken, so that this thread never holds both.
    own.unlock();
    RemoveLive(&cursor->header);
    RemoveLive(&cursor->held.header);
    bool was_there = false;
    {
      std::lock_guard<std::mutex> list(file->cursor_list_lock);
      for (auto it = file->cursors.begin(); it != file->cursors.end(); ++it) {
        if (it->get() == cursor.get()) {
          file->cursors.erase(it);
          was_there = true;
          break;
        }
      }
    }
    // If the cursor was no longer on the list, the close that took it off sets the numbers to -1
    // itself.
    if (was_there) {
      std::lock_guard<std::mutex> relock(cursor->lock);
      cursor->header.number = -1;
      cursor->held.header.number = -1;
    }
    return KEY1_NOT_FOUND;
  } catch (...) {
    return KEY1_INVALID_HANDLE;
  }
}

}  // namespace

// Null and KEY1_LAST_ENTRY carry no key bytes and need length 0. A real key may be shorter than
// the file's: with key_length 10, lengths 1 to 10 pass, while 0 and 11 are refused. A key_length
// of 0 or less sets no upper bound.
int32_t CheckStartKey(const void* key, int32_t length, int32_t key_length, bool traced) {
  if (key == nullptr || key == KEY1_LAST_ENTRY) {
    if (length == 0) return 0;
    if (traced)
      KF_ERROR("Key address %d is invalid", static_cast<int>(reinterpret_cast<intptr_t>(key)));
    return KEY1_INVALID_REQUEST;
  }
  if (length < 1 || (key_length > 0 && length > key_length)) {
    if (traced) KF_ERROR("Key length %d is invalid", length);
    return KEY1_INVALID_REQUEST;
  }
  return 0;
}

// Makes the file object, opens the back end, and registers the object only when both have worked.
// A failed return before that leaves no entry in the live table or in open_files.
int32_t OpenKeyedFile(const char* name, int32_t length, int32_t usage, KEY1_Handle* handle,
                      int32_t* reason) {
  *reason = kReasonAny;
  int32_t status = 0;
  try {
    ServiceAnchor* anchor = AnchorForUse(&status, reason);
    if (anchor == nullptr) {
      *reason = kReasonNoAnchor;
      return KEY1_INTERNAL;
    }
    // A failure after this gives the cell back as the object is let go.
    std::shared_ptr<FileObject> file = MakeInCell<FileObject>(anchor->file_area, &status);
    if (file == nullptr) {
      GMM1_DiagnoseSpace(anchor->file_area, reason);
      KF_ERROR("File Control Block allocation failed, status = %d reason = %d", status, *reason);
      return status;
    }
    if (length < 0) {
      KF_ERROR("Invalid file name length %d", length);
      *reason = kReasonInvalidMode;
      return KEY1_INVALID_REQUEST;
    }
    if (length > 255) length = 255;
    // Copying stops at the first null byte: "ABC" with length 10 copies 3 bytes, while name_length
    // stays 10. A null name copies nothing.
    const size_t copied = name == nullptr ? 0 : strnlen(name, static_cast<size_t>(length));
    std::memcpy(file->name, name, copied);
    file->name_length = length;
    // Only the two low bits may be set, so 0 to 3 pass; 4 and negative values are refused.
    if ((usage & ~3) != 0) {
      KF_ERROR("Usage Mode %d is invalid", usage);
      *reason = kReasonInvalidUsage;
      return KEY1_INVALID_REQUEST;
    }
    std::memcpy(file->header.eye, "KEYF", 4);
    {
      // The file counter is shared by all opens, so numbers are drawn under the anchor's lock.
      std::lock_guard<SharedLock> hold(anchor->lock);
      file->header.number = NextNumber(&anchor->file_counter);
    }
    file->header.table = &kFileTable;
    file->header.parent = anchor;
    file->header.self = &file->header;
    InitHeld(&file->held, file->header.number, file.get(), &file->operation_lock, &file->key, 0);
    // The back end fills in the key attributes here. Cursors and held parts keep a pointer to
    // file->key, so these values serve them too.
    status = qbsky1of(file->name, length, usage, &file->key.max_record_length, &file->key.offset,
                      &file->key.length, &file->backend, reason);
    if (status != 0) {
      KF_ERROR("Open failed for %s, status = %d", file->name, status);
      return status;
    }
    file->held.backend = file->backend;
    file->record_buffer.assign(static_cast<size_t>(file->key.max_record_length), 0);
    *handle = KEY1_Handle{file->header.number, 0, &file->header};
    {
      // The file and its held part enter the live table under one hold of the lock, with their
      // fields already set, so no other thread finds one without the other.
      std::lock_guard<SharedLock> hold(anchor->lock);
      anchor->open_files.push_back(file);
      anchor->live[&file->header] = Pinned{file, nullptr, nullptr};
      anchor->live[&file->held.header] = Pinned{file, nullptr, &file->held};
    }
    return 0;
  } catch (...) {
    if (status == 0) *reason = kReasonOpenFailed;
    return KEY1_INTERNAL;
  }
}

// Ends the file in a fixed order: held record, cursors, table entries, back end. Holding
// operation_lock throughout keeps new cursors from being started while the list is emptied.
int32_t CloseFileObject(uint32_t word, KEY1_Object* object, int32_t* reason) {
  *reason = 0;
  Pinned pinned = Pin(object, word, "KEYF");
  if (pinned.file == nullptr || pinned.held != nullptr) return KEY1_INVALID_HANDLE;
  std::shared_ptr<FileObject> file = pinned.file;
  std::unique_lock<std::mutex> operation(file->operation_lock);
  if (file->header.number != NumberOf(word)) return KEY1_INVALID_HANDLE;
  // Reads by key under way end first: the back end goes below.
  std::unique_lock<SharedLock> alone(file->open_lock);
  ServiceAnchor* anchor = AnchorIfMade();
  try {
    if (file->held.held != 0) {
      qbsky1rr(file->held.backend, 1, reason);
      file->held.held = 0;
    }
    std::unique_lock<std::mutex> list(file->cursor_list_lock);
    // Taking a cursor off the list makes this close the one that ends it; a CloseCursor coming
    // later does not find it. The list lock is dropped meanwhile, since the wait for the cursor's
    // lock may last as long as a read.
    while (!file->cursors.empty()) {
      std::shared_ptr<CursorObject> cursor = file->cursors.front();
      file->cursors.pop_front();
      list.unlock();
      RemoveLive(&cursor->header);
      RemoveLive(&cursor->held.header);
      {
        std::lock_guard<std::mutex> own(cursor->lock);
        cursor->header.number = -1;
        cursor->held.header.number = -1;
        if (cursor->held.held != 0) {
          qbsky1rr(cursor->held.backend, 1, reason);
          cursor->held.held = 0;
        }
        // The request is null when StartCursor failed to create the cursor in the back end. The
        // wait argument is 1 here whatever the cursor's access mode.
        if (cursor->backend.request != nullptr) qbsky1dc(cursor->backend, 1, reason);
        cursor->backend.request = nullptr;
        cursor->record_buffer.clear();
      }
      list.lock();
    }
  } catch (...) {
    KF_ERROR("Abnormal condition detected");
  }
  {
    std::lock_guard<SharedLock> hold(anchor->lock);
    anchor->open_files.remove(file);
    anchor->live.erase(&file->header);
    anchor->live.erase(&file->held.header);
  }
  int32_t status = qbsky1cf(file->backend, reason);
  file->record_buffer.clear();
  // Set before either lock is released: reads waiting on open_lock and adds or flushes waiting on
  // operation_lock then see -1 and answer KEY1_INVALID_HANDLE.
  file->header.number = -1;
  file->held.header.number = -1;
  alone.unlock();
  operation.unlock();
  return status;
}

int32_t StartBrowse(uint32_t word, KEY1_Object* file, const void* key, int32_t length,
                    KEY1_Handle* cursor) {
  return StartCursor(word, file, key, length, cursor, false);
}

int32_t StartUpdate(uint32_t word, KEY1_Object* file, const void* key, int32_t length,
                    KEY1_Handle* cursor) {
  return StartCursor(word, file, key, length, cursor, true);
}

int32_t ReadByKey(uint32_t word, KEY1_Object* object, const void* key, int32_t key_length,
                  void* buffer, int32_t length, int32_t* record_length) {
  Pinned pinned = Pin(object, word, "KEYF");
  if (pinned.file == nullptr || pinned.held != nullptr) return KEY1_INVALID_HANDLE;
  FileObject* file = pinned.file.get();
  // Reads of one file run at once: they leave its position alone, and the database keeps
  // them apart from its changes. Only the close waits for them.
  std::shared_lock<SharedLock> reading(file->open_lock);
  if (file->header.number != NumberOf(word)) return KEY1_INVALID_HANDLE;
  int32_t status = 0;
  try {
    // The record buffer of the read's own: others read beside it.
    constexpr int32_t kOnStack = 4096;
    uint8_t small[kOnStack];
    std::vector<uint8_t> large;
    const int32_t whole = file->key.max_record_length;
    uint8_t* record = small;
    // A file whose records reach 4096 bytes still uses the stack; from 4097 the buffer is
    // allocated.
    if (whole > kOnStack) {
      large.resize(static_cast<size_t>(whole));
      record = large.data();
    }
    int32_t got = 0;
    int32_t reason = kReasonUnchanged;
    status = qbsky1gr(file->backend, key, key_length, record, whole, &got,
                      SyncFlag(file->access_mode), &reason);
    // The starting value marks a reason the back end did not set, and in that case the file's last
    // reason is kept.
    if (reason != kReasonUnchanged) file->last_reason = reason;
    if (status == 0) {
      // For a record of 200 and a buffer of 120, 120 bytes are copied and record_length is 200.
      std::memcpy(buffer, record, static_cast<size_t>(std::min(length, got)));
      *record_length = got;
    }
  } catch (...) {
    KF_ERROR("Abnormal condition detected");
    if (status == 0) {
      status = KEY1_INTERNAL;
      file->last_reason = kReasonInternal;
    }
  }
  return status;
}

// Adds to one file run one at a time under operation_lock. They do not take open_lock, so reads by
// key go on beside them, and a close waits because it needs operation_lock first.
int32_t AddRecord(uint32_t word, KEY1_Object* object, const void* key, int32_t key_length,
                  const void* record, int32_t length) {
  Pinned pinned = Pin(object, word, "KEYF");
  if (pinned.file == nullptr || pinned.held != nullptr) return KEY1_INVALID_HANDLE;
  FileObject* file = pinned.file.get();
  std::lock_guard<std::mutex> operation(file->operation_lock);
  if (file->header.number != NumberOf(word)) return KEY1_INVALID_HANDLE;
  try {
    int32_t reason = kReasonUnchanged;
    const int32_t status = qbsky1ar(file->backend, key, key_length, record, length,
                                    SyncFlag(file->access_mode), &reason);
    if (reason != kReasonUnchanged) file->last_reason = reason;
    return status;
  } catch (...) {
    KF_ERROR("Abnormal condition detected");
    file->last_reason = kReasonInternal;
    return KEY1_INTERNAL;
  }
}

// qbsky1ff gives no reason, so the file's last_reason stays as it was.
int32_t FlushFile(uint32_t word, KEY1_Object* object) {
  Pinned pinned = Pin(object, word, "KEYF");
  if (pinned.file == nullptr || pinned.held != nullptr) return KEY1_INVALID_HANDLE;
  FileObject* file = pinned.file.get();
  try {
    std::lock_guard<std::mutex> operation(file->operation_lock);
    if (file->header.number != NumberOf(word)) return KEY1_INVALID_HANDLE;
    return qbsky1ff(file->backend);
  } catch (...) {
    return KEY1_INVALID_HANDLE;
  }
}

}  // namespace qbsfiles::service

// The C entry for opening a file. OpenKeyedFile catches what is thrown below it, so no C++
// exception reaches a C caller.
extern "C" int32_t qbskyof(const char* name, int32_t length, int32_t usage, KEY1_Handle* handle,
                           int32_t* reason) {
  return qbsfiles::service::OpenKeyedFile(name, length, usage, handle, reason);
}
