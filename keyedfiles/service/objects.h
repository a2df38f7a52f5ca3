// The keyed-file service inside: the anchor "KEY1" with its open files, the file, cursor
// and held-record objects (each beginning with the KEY1_Object header the tables are
// reached through), and the storage areas their cells come from.
//
// Lock order: a file's operation lock, then its open lock, then the anchor lock, then the
// file's cursor-list lock, then a cursor lock of that file; a cursor lock is never held
// while a file's lock is requested. Reads by key take only the open lock, shared: they
// leave the file's position alone, and the database keeps them apart from changes.
#pragma once

#include <atomic>
#include <climits>
#include <cstdint>
#include <cstring>
#include <list>
#include <memory>
#include <mutex>
#include <new>
#include <unordered_map>
#include <vector>

#include "files/shared_lock.h"
#include "qbsfiles/qbsky.h"
#include "qbsmem/gmm1.h"
#include "service/backend.h"

namespace qbsfiles::service {

// Reasons.
inline constexpr int32_t kReasonNone = 0;
inline constexpr int32_t kReasonNoBackendStorage = 1;
inline constexpr int32_t kReasonInvalidMode = 2;
inline constexpr int32_t kReasonInvalidUsage = 3;
inline constexpr int32_t kReasonInvalidKey = 4;
inline constexpr int32_t kReasonInternal = 20;
inline constexpr int32_t kReasonNotAsynchronous = 25;
inline constexpr int32_t kReasonAny = 26;
inline constexpr int32_t kReasonOpenFailed = 45;
inline constexpr int32_t kReasonNoAnchor = 52;
// Stands for no reason stored: a back-end call that leaves the caller's reason as it was.
inline constexpr int32_t kReasonUnchanged = INT32_MIN;

// Update states of a cursor.
inline constexpr int32_t kBrowse = 0;
inline constexpr int32_t kUpdate = 1;
inline constexpr int32_t kRepositionRequired = 2;

struct KeyAttributes {
  int32_t offset = 0;
  int32_t length = 0;
  int32_t max_record_length = 0;
};

struct HeldRecord {
  KEY1_Object header{};
  std::mutex* owner_lock = nullptr;
  std::atomic<int32_t> last_reason{0};
  BackendHandle backend;
  std::atomic<int32_t> access_mode{0};
  const KeyAttributes* key = nullptr;
  int16_t held = 0;
};

struct CursorObject;

struct FileObject {
  KEY1_Object header{};
  std::mutex operation_lock;
  // Shared by the reads by key, which take no operation lock; held alone by the close
  // while it ends the file's back end and numbers it closed.
  SharedLock open_lock;
  std::mutex cursor_list_lock;
  std::list<std::shared_ptr<CursorObject>> cursors;  // in opening order
  std::atomic<int32_t> access_mode{0};
  BackendHandle backend;
  // Written by reads by key at once: read and written whole.
  std::atomic<int32_t> last_reason{0};
  int32_t name_length = 0;
  uint16_t cursor_counter = 0;
  char name[256] = {};
  KeyAttributes key;
  HeldRecord held;
  std::vector<uint8_t> record_buffer;
};

struct CursorObject {
  KEY1_Object header{};
  std::mutex lock;
  BackendHandle backend;
  std::atomic<int32_t> access_mode{0};
  std::atomic<int32_t> last_reason{0};
  const KeyAttributes* key = nullptr;
  HeldRecord held;
  int32_t update_state = kBrowse;
  std::vector<uint8_t> record_buffer;
  FileObject* file = nullptr;
};

// What a handle may name: a live file or cursor, or the held record of one. Holding it
// keeps the object's storage until the operation ends, however the object is closed.
struct Pinned {
  std::shared_ptr<FileObject> file;
  std::shared_ptr<CursorObject> cursor;
  HeldRecord* held = nullptr;
};

struct ServiceAnchor {
  char eye[8] = {'K', 'E', 'Y', '1', 'K', 'S', 'A', 'B'};
  GMM1_Handle file_area{};                            // "KEY1FILE": one cell per file object
  GMM1_Handle cursor_area{};                          // "KEY1CRSR": one cell per cursor object
  std::list<std::shared_ptr<FileObject>> open_files;  // in opening order
  SharedLock lock;  // guards open_files, live and file_counter; Pin shares it
  uint16_t file_counter = 0;
  std::unordered_map<const KEY1_Object*, Pinned> live;
};

// A zero-filled object in a cell of the area; the cell goes back to the area when the last
// owner lets go. Null with the storage manager's status in *status when no cell is left.
template <typename T>
std::shared_ptr<T> MakeInCell(GMM1_Handle area, int32_t* status) {
  void* cell = nullptr;
  *status = GMM1_AllocateStorage(area, sizeof(T), &cell);
  if (*status != GMM1_STATUS_DONE) return nullptr;
  std::memset(cell, 0, sizeof(T));
  T* object = nullptr;
  try {
    object = new (cell) T();
  } catch (...) {
    GMM1_FreeStorage(area, cell);
    throw;
  }
  return std::shared_ptr<T>(object, [area](T* gone) {
    gone->~T();
    GMM1_FreeStorage(area, gone);
  });
}

// The anchor, made when missing (status in *status, 0 when found or made); null when none.
ServiceAnchor* AnchorForUse(int32_t* status, int32_t* reason);
ServiceAnchor* AnchorIfMade();

// The live object a handle names, checked by its eye-catcher and number before any lock
// inside it is taken. Empty when stale.
Pinned Pin(const KEY1_Object* object, uint32_t word, const char* eye);
void AddLive(const KEY1_Object* object, Pinned pinned);
void RemoveLive(const KEY1_Object* object);

// The next number of a counter: 0 and -1 are skipped (the number of a closed object).
int16_t NextNumber(uint16_t* counter);

// The tables.
extern const KEY1_Table kFileTable;
extern const KEY1_Table kBrowseCursorTable;
extern const KEY1_Table kUpdateCursorTable;
extern const KEY1_Table kRepositionCursorTable;
extern const KEY1_Table kHeldTable;
extern const KEY1_Table kFreeHeldTable;

int16_t NumberOf(uint32_t word);
inline int32_t SyncFlag(int32_t access_mode) { return access_mode == 0 ? 1 : 0; }

// Closes a file through its own object (the close of a table and of the termination).
int32_t CloseFileObject(uint32_t word, KEY1_Object* file, int32_t* reason);

}  // namespace qbsfiles::service
