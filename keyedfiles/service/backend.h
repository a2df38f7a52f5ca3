// The keyed-file back end: one keyed file is one database and one of its indexes. Every
// call answers a KEY1 status; failures of the databases and of the index files below them
// are turned into status and reason by DiagnoseError, on the thread that made the call.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "isam/objects.h"

namespace qbsfiles::service {

inline constexpr int kMaxKeyParts = 16;
inline constexpr size_t kMaxNameLength = 337;  // 256 database + ':' + 80 index
inline constexpr size_t kMaxDatabaseName = 256;
inline constexpr size_t kMaxIndexName = 80;
inline constexpr char kPrimaryIndex[] = "PrimaryIndex";

struct BackendFile;

// A request: the file's own, or a cursor's with a user cursor of its own.
struct Request {
  char eye[4] = {'K', 'Y', '1', 'R'};
  std::string index_name;
  isam_index* index = nullptr;
  BackendFile* file = nullptr;
  std::vector<const uint8_t*> key_values;  // key parts in the key buffer, then a null
  std::vector<int32_t> key_part_lengths;
  std::vector<uint8_t> key_buffer;
  int32_t key_part_count = 0;
  int32_t key_length = 0;
  int32_t key_offset = 0;
  bool own_index = false;
  bool forward_started = false;
  bool backward_started = false;
  // Kept by every data operation; reads by key of one file keep them at once.
  std::atomic<int32_t> last_status{0};
  std::atomic<int32_t> last_reason{0};
};

struct BackendFile {
  char eye[4] = {'K', 'Y', '1', 'F'};
  std::string database_name;
  isam_db* db = nullptr;
  Request request;
  int32_t usage = 0;
  const char* const* field_names = nullptr;
  const uint8_t* field_types = nullptr;
  int32_t max_record_length = 0;
  int32_t field_count = 0;
};

// Eight bytes: two words the back end sets to 0, and the request.
struct BackendHandle {
  uint16_t word1 = 0;
  uint16_t word2 = 0;
  Request* request = nullptr;
};

// A key address standing for the last entry of the index.
inline const void* const kLastEntry = reinterpret_cast<const void*>(~uintptr_t{0});

int32_t qbsky1of(const char* name, int32_t length, int32_t usage, int32_t* max_record_length,
                 int32_t* key_offset, int32_t* key_length, BackendHandle* handle, int32_t* reason);
int32_t qbsky1cf(BackendHandle handle, int32_t* reason);
int32_t qbsky1ff(BackendHandle handle);
int32_t qbsky1cc(BackendHandle file, const void* key, int32_t key_length, int32_t wait,
                 BackendHandle* cursor, int32_t* reason);
int32_t qbsky1dc(BackendHandle cursor, int32_t wait, int32_t* reason);
int32_t qbsky1sp(BackendHandle handle, const void* key, int32_t key_length, int32_t wait,
                 int32_t* reason);
int32_t qbsky1rs(BackendHandle handle, int32_t direction, void* buffer, int32_t length,
                 int32_t wait, int32_t* record_length, int32_t* reason);
int32_t qbsky1ru(BackendHandle handle, int32_t direction, void* buffer, int32_t length,
                 int32_t wait, int32_t* record_length, int32_t* reason);
// Get record: qbsky1gr leaves the request's position as it was, so that reads of one file
// run at once; qbsky1gu moves it to the record found, for the replace or delete of the
// record held for update.
int32_t qbsky1gr(BackendHandle handle, const void* key, int32_t key_length, void* buffer,
                 int32_t length, int32_t* record_length, int32_t wait, int32_t* reason);
int32_t qbsky1gu(BackendHandle handle, const void* key, int32_t key_length, void* buffer,
                 int32_t length, int32_t* record_length, int32_t wait, int32_t* reason);
int32_t qbsky1ar(BackendHandle handle, const void* key, int32_t key_length, const void* record,
                 int32_t length, int32_t wait, int32_t* reason);
int32_t qbsky1re(BackendHandle handle, const void* record, int32_t length, int32_t wait,
                 int32_t* reason);
int32_t qbsky1dr(BackendHandle handle, int32_t wait, int32_t* reason);
int32_t qbsky1rr(BackendHandle handle, int32_t wait, int32_t* reason);
int32_t qbsky1ca(BackendHandle handle);

// The name's database and index parts: false when the name cannot be one.
bool ParseFileName(const char* name, int32_t length, std::string* database, std::string* index);
// The KEY1 status of the thread's last database failure; its reason through reason.
int32_t DiagnoseError(const char* operation, int32_t* reason);

}  // namespace qbsfiles::service
