/*
 * Answers queries and mode changes for files, cursors and held records with one set of functions.
 * Pin finds the live object, FieldsOf turns it into pointers to the fields the three kinds share,
 * and the operation works through those pointers. A stale handle yields empty Fields, seen as a
 * null lock or key. Changes happen under the object's lock, after the number is compared again.
 */
#include "files/trace.h"
#include "service/operations.h"

namespace qbsfiles::service {

namespace {

// The fields every object has, found through what its handle pins.
struct Fields {
  std::atomic<int32_t>* last_reason = nullptr;
  std::atomic<int32_t>* access_mode = nullptr;
  const KeyAttributes* key = nullptr;
  BackendHandle backend;
  // For a held record this is the lock of the file or cursor that owns it.
  std::mutex* lock = nullptr;
};

// The held record is tested first because its handle can pin the owner as well; testing the file
// or cursor first would pick the owner's reason and mode instead.
Fields FieldsOf(const Pinned& pinned) {
  Fields fields;
  if (pinned.held != nullptr) {
    HeldRecord* held = pinned.held;
    fields = {&held->last_reason, &held->access_mode, held->key, held->backend, held->owner_lock};
  } else if (pinned.cursor != nullptr) {
    CursorObject* cursor = pinned.cursor.get();
    fields = {&cursor->last_reason, &cursor->access_mode, cursor->key, cursor->backend,
              &cursor->lock};
  } else if (pinned.file != nullptr) {
    FileObject* file = pinned.file.get();
    fields = {&file->last_reason, &file->access_mode, &file->key, file->backend,
              &file->operation_lock};
  }
  return fields;
}

}  // namespace

int32_t QueryReason(uint32_t word, KEY1_Object* object, int32_t* reason) {
  // Kept in a named variable declared before the lock guard, so the object outlives the guard that
  // unlocks its mutex.
  Pinned pinned = Pin(object, word, nullptr);
  Fields fields = FieldsOf(pinned);
  if (fields.lock == nullptr) return KEY1_INVALID_HANDLE;
  std::lock_guard<std::mutex> hold(*fields.lock);
  *reason = *fields.last_reason;
  return 0;
}

int32_t QueryKeyAttributes(uint32_t word, KEY1_Object* object, int32_t* offset, int32_t* length) {
  Fields fields = FieldsOf(Pin(object, word, nullptr));
  if (fields.key == nullptr) return KEY1_INVALID_HANDLE;
  *offset = fields.key->offset;
  *length = fields.key->length;
  // A key length of 0 means the file has no key; both outputs are stored even then.
  return fields.key->length == 0 ? KEY1_NO_KEY : 0;
}

int32_t QueryMaxRecLen(uint32_t word, KEY1_Object* object, int32_t* length) {
  Fields fields = FieldsOf(Pin(object, word, nullptr));
  if (fields.key == nullptr) return KEY1_INVALID_HANDLE;
  *length = fields.key->max_record_length;
  return 0;
}

int32_t SetAccessMode(uint32_t word, KEY1_Object* object, int32_t mode) {
  Pinned pinned = Pin(object, word, nullptr);
  Fields fields = FieldsOf(pinned);
  if (fields.lock == nullptr) return KEY1_INVALID_HANDLE;
  std::lock_guard<std::mutex> hold(*fields.lock);
  // Pin checked the number without the lock, and a close may have come in since.
  if (object->number != NumberOf(word)) return KEY1_INVALID_HANDLE;
  // Mode 0 makes SyncFlag give 1 and mode 1 makes it give 0. Another value, say 2, leaves the mode
  // as it was and stores reason 2.
  if (mode != 0 && mode != 1) {
    *fields.last_reason = kReasonInvalidMode;
    return KEY1_INVALID_REQUEST;
  }
  *fields.access_mode = mode;
  return 0;
}

int32_t CheckAsynch(uint32_t word, KEY1_Object* object) {
  Pinned pinned = Pin(object, word, nullptr);
  Fields fields = FieldsOf(pinned);
  if (fields.lock == nullptr) return KEY1_INVALID_HANDLE;
  std::lock_guard<std::mutex> hold(*fields.lock);
  if (object->number != NumberOf(word)) return KEY1_INVALID_HANDLE;
  // Only mode 1 has something to check; in mode 0 the call is refused with reason 25.
  if (*fields.access_mode != 1) {
    *fields.last_reason = kReasonNotAsynchronous;
    return KEY1_NOT_ALLOWED;
  }
  // The back end is called with the object's lock held, and its exceptions end here instead of
  // reaching the caller.
  try {
    return qbsky1ca(fields.backend);
  } catch (...) {
    KF_ERROR("Abnormal condition detected");
    *fields.last_reason = kReasonInternal;
    return KEY1_INTERNAL;
  }
}

}  // namespace qbsfiles::service
