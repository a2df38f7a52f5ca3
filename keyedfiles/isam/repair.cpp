// The repair of a database a writer left open: its index file made afresh from the
// records of its data file, as a copy through the physical index makes the indexes and
// free-space lists of the copy.
#include <cstring>
#include <vector>

#include "btree/store_messages.h"
#include "btree/tree.h"
#include "files/flush_journal.h"
#include "files/trace.h"
#include "isam/database_files.h"
#include "isam/format.h"
#include "isam/key_order.h"
#include "isam/lifecycle.h"
#include "isam/records.h"
#include "isam/state.h"
#include "isam/utilities.h"
#include "qfn/bytes.h"

namespace qbsfiles::isam {

namespace {

struct Description {
  std::vector<uint8_t> key;
  int32_t number = 0;
};

// The index descriptions but the physical index's, read through the descriptions handle;
// false when the walk fails (the tree is too damaged to name its indexes).
bool ReadDescriptions(isam_db* db, std::vector<Description>* descriptions) {
  std::vector<uint8_t>& buffer = ThreadGlobals()->key_buffer;
  int32_t item = 0;
  for (int step = qbscbhd(db->descriptions, &item); step != QBSCB_EOI;
       step = qbscbnxt(db->descriptions, &item)) {
    int length = 0;
    if (step != 1 || qbscbkln(db->descriptions, &length) != 1 || length < 1 ||
        static_cast<size_t>(length) > buffer.size() ||
        qbscbkey(db->descriptions, buffer.data(), static_cast<int>(buffer.size())) != 1)
      return false;
    if (buffer[0] != kClassDescription) return true;
    if (item < 0 || item > kMaxIndexNumber) return false;
    if (item == 0) continue;
    descriptions->push_back({std::vector<uint8_t>(buffer.begin(), buffer.begin() + length), item});
  }
  return true;
}

// Whether a unique index holds the record's key already: a writer killed in the middle of
// a replace that wrote the new record elsewhere leaves the old one beside it.
bool KeyTaken(isam_db* db, const FetchedRecord& record, std::vector<uint8_t>* key) {
  for (const auto& index : db->own_indexes) {
    if (index->number == 0 || index->unique_count == 0) continue;
    const int made = I_reckey(index.get(), record.fields.data(), key->data(), key->size());
    int32_t item = 0;
    if (made >= 0 && qbscbfnd(index->tree, key->data(), made, &item) == QBSCB_FOUND) return true;
  }
  return false;
}

// Every key of the records and holes of the data file into the open (fresh) index file. Of
// two records with one key of a unique index the first in the file is kept, the other
// made a hole (its length word written, in *dropped).
bool AddEveryKey(isam_db* db, std::vector<DataSlot>* slots, uint32_t* records, uint32_t* holes,
                 uint32_t* dropped) {
  std::vector<uint8_t> key(ThreadGlobals()->key_buffer.size());
  for (DataSlot& slot : *slots) {
    if (slot.length > 0) {
      FetchedRecord record;
      if (!I_fetchrec(db, slot.address, &record)) return false;
      if (!KeyTaken(db, record, &key)) {
        for (const auto& index : db->own_indexes) {
          if (index->number != 0 &&
              I_up1index(index.get(), record.fields.data(), slot.address) != 1)
            return false;
        }
        ++*records;
        continue;
      }
      uint8_t word[4];
      qfn::StoreLE32(word, static_cast<uint32_t>(-slot.length));
      if (lseek(db->data_file.get(), slot.address, 0) != slot.address ||
          qbsfiles::write(db->data_file.get(), word, 4) != 4)
        return false;
      KF_NOTICE(20, "%s: a second record of one key at offset %d made free", db->data_name.c_str(),
                static_cast<int>(slot.address));
      slot.length = -slot.length;
      ++*dropped;
    }
    if (slot.length < 0) {
      const uint32_t size = static_cast<uint32_t>(-int64_t{slot.length});
      const uint32_t address = static_cast<uint32_t>(slot.address);
      std::vector<uint8_t> by_size = HoleKey(kClassSizeHole, size);
      std::vector<uint8_t> by_offset = HoleKey(kClassOffsetHole, address);
      if (qbscbins(db->holes, by_size.data(), kHoleKeySize, slot.address, 1) != 1 ||
          qbscbins(db->holes, by_offset.data(), kHoleKeySize, static_cast<int32_t>(size), 0) != 1)
        return false;
      ++*holes;
    }
  }
  return true;
}

// Makes the fresh index file with the descriptions and every key. True with the fresh
// file closed properly; false with it removed.
bool BuildFresh(isam_db* db, const std::string& fresh, uint32_t block_size,
                const std::vector<Description>& descriptions, std::vector<DataSlot>* slots,
                uint32_t* records, uint32_t* holes, uint32_t* dropped) {
  FileSystem& fs = CurrentFileSystem();
  // A repair that a crash ended leaves its fresh file: it is made anew.
  if (fs.Exists(fresh) && (qbsfiles::unlink(fresh.c_str()) != 0 || !DropJournal(fresh)))
    return false;
  if (I_ifcreate(fresh, static_cast<int>(block_size)) != 1) return false;
  bool built = false;
  if (cb_tree* tree = qbscbopn(fresh.c_str(), QBSCB_READ_WRITE, I_keycmp)) {
    built = true;
    for (const Description& description : descriptions) {
      built =
          built && qbscbins(tree, description.key.data(), static_cast<int>(description.key.size()),
                            description.number, 0) == 1;
    }
    built = qbscbclo(tree) == 1 && built;
  }
  if (built) {
    built = I_ifopen(db, fresh) == IndexFileOpen::kOpened &&
            AddEveryKey(db, slots, records, holes, dropped);
    // The slots made free are on disk before the keys that call them holes.
    built = built && (*dropped == 0 || sync(db->data_file.get()) == 1);
    db->changed = true;
    built = I_flush(db) == 1 && built;
    built = I_ifclose(db) == 1 && built;
  }
  if (!built) {
    I_ifclose(db);
    qbsfiles::unlink(fresh.c_str());
    DropJournal(fresh);
  }
  return built;
}

}  // namespace

bool RepairIndexFile(isam_db* db, const std::string& index_name) {
  if (db->descriptions == nullptr || db->data_file == nullptr) return false;
  SetCurrentDb(db);
  const int kept_error = ErrorNumber();
  std::vector<Description> descriptions;
  DataFileWalk walk;
  if (!ReadDescriptions(db, &descriptions) || !WalkDataFile(db, &walk)) {
    KF_NOTICE(30,
              "%s cannot be rebuilt from %s: its index descriptions or the records do not verify",
              index_name.c_str(), db->data_name.c_str());
    SetError(kept_error);
    return false;
  }
  const uint32_t block_size = db->descriptions->ctl->blksize;
  I_ifclose(db);
  // A record a writer was killed in the middle of writing at the end of the file was
  // never reported added: the file is cut before it.
  cb_file* data = db->data_file.get();
  if (walk.torn_tail) {
    if (!data->file->Truncate(static_cast<uint64_t>(walk.end)) || sync(data) != 1) {
      KF_ERROR("Unable to cut the torn tail of %s", db->data_name.c_str());
      SetError(kept_error);
      return false;
    }
    KF_NOTICE(20, "%s: a torn record at offset %lld cut", db->data_name.c_str(),
              static_cast<long long>(walk.end));
  }
  const std::string fresh = index_name + ".NEW";
  uint32_t records = 0;
  uint32_t holes = 0;
  uint32_t dropped = 0;
  FileSystem& fs = CurrentFileSystem();
  if (!BuildFresh(db, fresh, block_size, descriptions, &walk.slots, &records, &holes, &dropped) ||
      !fs.Replace(fresh, index_name) || !fs.SyncDirectoryOf(index_name)) {
    KF_ERROR("Unable to rebuild %s from %s", index_name.c_str(), db->data_name.c_str());
    if (fs.Exists(fresh)) qbsfiles::unlink(fresh.c_str());
    SetError(kept_error);
    return false;
  }
  if (I_ifopen(db, index_name) != IndexFileOpen::kOpened) return false;
  KF_NOTICE(20, "%s rebuilt from the records of %s: %u records, %u holes", index_name.c_str(),
            db->data_name.c_str(), records, holes);
  WriteStoreMessage("QBS0004", index_name.c_str());
  SetError(0);
  return true;
}

}  // namespace qbsfiles::isam
