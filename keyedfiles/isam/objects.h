// The two objects every database operation works on: the db object (one per database
// name and process, shared by all its opens) and the index object (an own index of the
// database, a cursor a caller opened, or the physical index walking the data file).
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "files/file_layer.h"
#include "files/shared_lock.h"
#include "isam/format.h"
#include "qbsfiles/qbscb.h"

namespace qbsfiles::isam {

inline constexpr int kModeReadOnly = 1;
inline constexpr int kModeReadWrite = 2;

// Cursor states.
inline constexpr int kCursorOnRecord = 1;
inline constexpr int kCursorBeforeFirst = -2;
inline constexpr int kCursorAfterLast = -3;
inline constexpr int kCursorMovedOff = -4;

}  // namespace qbsfiles::isam

struct isam_db;

struct isam_index {
  int number = 0;           // 0: the physical index
  std::string name;         // as in its description, unique mark included
  cb_tree* tree = nullptr;  // its own handle on the index file (none for number 0)
  isam_db* db = nullptr;
  std::vector<int> key_fields;
  int unique_count = 0;  // ",U" marks in the name: not 0 means unique
  // Per key field (start, length) of its segment; empty when no key field has one.
  std::vector<std::pair<int, int>> segments;
  int state = qbsfiles::isam::kCursorBeforeFirst;
  int32_t slot = 0;  // the physical cursor's current slot
};

// Closes a data file handle of the file layer.
struct DataFileCloser {
  void operator()(qbsfiles::cb_file* file) const { qbsfiles::close(file); }
};
using DataFile = std::unique_ptr<qbsfiles::cb_file, DataFileCloser>;

using IndexList = std::list<std::unique_ptr<isam_index>>;

struct isam_db {
  // The database lock: held alone by every database operation but the reads that share
  // it (ifetchkey).
  qbsfiles::SharedLock lock;
  std::string data_name;  // kept after close, so that the object is found again
  DataFile data_file;
  uint32_t field_count = 0;
  std::vector<char> names;                   // the descriptors as read from the header
  std::vector<const char*> descriptors;      // into names, then a null
  std::vector<const uint8_t*> field_values;  // work array of the record being added
  uint32_t data_start = 0;
  int mode = 0;
  std::vector<uint8_t> types;
  std::vector<uint32_t> lengths;
  uint32_t minimum_record_length = qbsfiles::isam::kNewMinimumRecordLength;
  int open_count = 1;
  bool fixed_length = true;
  std::vector<uint8_t> record_buffer;
  bool has_index_file = false;
  std::string index_name;
  cb_tree* descriptions = nullptr;  // handle for the index descriptions
  cb_tree* holes = nullptr;         // handle for the two hole lists
  int index_count = 0;
  // Something was written since the last flush that reached the disk.
  bool changed = false;
  // The data file as the last flush (or the open) left it, which the index file's last
  // commit describes: its length, the slots written since below it, and the slots of
  // records live then that were freed since (address, bytes with the length word). Until
  // the next flush no byte of a record live at the last one is written over but its
  // length word (records.cpp), so that whatever write-back leaves after a power loss,
  // every such record is whole (last_flush.cpp).
  uint32_t flushed_length = 0;
  std::set<int32_t> written_since_flush;
  std::map<int32_t, uint32_t> freed_since_flush;
  IndexList own_indexes;   // newest first
  IndexList user_cursors;  // newest first
};
