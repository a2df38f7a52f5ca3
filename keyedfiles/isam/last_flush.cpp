// The data file brought back to the last flush after a power loss. A flush syncs the data
// file, then commits the index file with the data file's length (the owner's word of its
// block 0); until the next flush no byte of a record live then is written over but its
// length word (records.cpp). A power loss may leave any part of the writes since: pages of
// the data file written after the flush come back in any state their writes left them.
// The index file comes back as its last commit left it (its journal), and its keys name
// every slot the data file had then: the records by their addresses, the holes by address
// and size. So the data file is cut to the length the commit names and every slot's
// length word is written again as the flush left it; the records are whole, and the
// changes since are gone, as none of them was answered done.
#include <cstring>
#include <iterator>
#include <map>
#include <vector>

#include "btree/tree.h"
#include "files/trace.h"
#include "isam/format.h"
#include "isam/records.h"
#include "isam/state.h"
#include "isam/utilities.h"
#include "qfn/bytes.h"

namespace qbsfiles::isam {

namespace {

constexpr int64_t kRecordSlot = -1;

// The slots the index file's keys name: address -> kRecordSlot for a record, the size of a
// hole for a hole. False when a key cannot be read or two keys disagree about a slot.
bool SlotsOfTheKeys(cb_tree* tree, std::map<int32_t, int64_t>* slots) {
  int32_t item = 0;
  uint8_t key[kHoleKeySize] = {};
  for (int step = qbscbhd(tree, &item); step != QBSCB_EOI; step = qbscbnxt(tree, &item)) {
    if (step != 1 || qbscbkey(tree, key, sizeof key) != 1) return false;
    int32_t address = item;
    int64_t kind = kRecordSlot;
    if (key[0] == kClassOffsetHole) {
      address = static_cast<int32_t>(qfn::LoadLE32(key + 1));
      kind = item;
    } else if (key[0] < kFirstIndexNumber || key[0] > kMaxIndexNumber) {
      continue;  // a description, or a hole by size
    }
    auto [at, made] = slots->emplace(address, kind);
    if (!made && at->second != kind) return false;
  }
  return true;
}

}  // namespace

bool WriterBeforeThisBoot(isam_db* db) {
  if (db->descriptions == nullptr) return false;
  const uint32_t writer = btree::B_found_writer_boot(db->descriptions);
  const uint32_t now = CurrentFileSystem().BootTag();
  return writer != 0 && now != 0 && writer != now;
}

bool RestoreLastFlush(isam_db* db) {
  cb_tree* tree = db->descriptions;
  if (tree == nullptr || db->data_file == nullptr) return false;
  cb_file* data = db->data_file.get();
  const int64_t length = btree::B_owner_word(tree);
  const int64_t size = file_size(data);
  // A file whose last flush named no length, or one shorter than it was then.
  if (length < db->data_start || size < length) return false;
  SetCurrentDb(db);
  std::map<int32_t, int64_t> slots;
  if (!SlotsOfTheKeys(tree, &slots)) return false;
  // They must lie end to end from the header to that length, each hole of its size.
  std::vector<std::pair<int32_t, int32_t>> words;  // address, length word
  int64_t at = db->data_start;
  for (auto slot = slots.begin(); slot != slots.end(); ++slot) {
    const auto next = std::next(slot);
    const int64_t end = next == slots.end() ? length : next->first;
    const int64_t bytes = end - at - 4;
    if (slot->first != at || bytes <= 0 || bytes > INT32_MAX ||
        (slot->second != kRecordSlot && slot->second != bytes))
      return false;
    words.emplace_back(slot->first,
                       static_cast<int32_t>(slot->second == kRecordSlot ? bytes : -bytes));
    at = end;
  }
  if (at != length) return false;
  // Every record the keys name must be the one its keys were made of: a key committed for
  // bytes the disk did not keep (a flush whose sync of the data file failed) is not the
  // last flush's, and nothing is written then.
  std::vector<uint8_t> key(ThreadGlobals()->key_buffer.size());
  for (const auto& [address, word] : words) {
    if (word < 0) continue;
    FetchedRecord record;
    record.address = address;
    record.data.assign(static_cast<size_t>(word), 0);
    if (I_read_rec(db, address, static_cast<uint32_t>(word), record.data.data()) < 0) return false;
    I_split_rec(db, record.data.data(), static_cast<uint32_t>(word), &record.fields);
    if (!KeysNameRecord(db, record, &key)) return false;
  }
  if (size > length && !data->file->Truncate(static_cast<uint64_t>(length))) return false;
  uint32_t rewritten = 0;
  for (const auto& [address, word] : words) {
    uint8_t now[4] = {};
    uint8_t then[4];
    qfn::StoreLE32(then, static_cast<uint32_t>(word));
    if (read_at(data, static_cast<uint32_t>(address), now, 4) == 4 &&
        std::memcmp(now, then, 4) == 0)
      continue;
    if (lseek(data, address, 0) != address || qbsfiles::write(data, then, 4) != 4) return false;
    ++rewritten;
  }
  if ((size > length || rewritten > 0) && sync(data) != 1) return false;
  KF_NOTICE(20,
            "%s brought back to its last flush: %zu slots, %u length words written again, "
            "%lld bytes cut",
            db->data_name.c_str(), words.size(), rewritten, static_cast<long long>(size - length));
  return true;
}

}  // namespace qbsfiles::isam
