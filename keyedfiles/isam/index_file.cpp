/*
 * Creates, opens and closes the index file of a database, and builds the list of its own indexes.
 * I_ifopen puts two tree handles on the file, one for descriptions and one for holes; then
 * I_next_index walks the descriptions and has I_iopen make an isam_index from each, with a further
 * handle unless its number is 0. I_ifclose takes all of this down again and also releases the user
 * cursors. I_physical_only fills the list without touching a file.
 */
#include <cstring>

#include "btree/store_messages.h"
#include "btree/tree.h"
#include "files/trace.h"
#include "isam/database_files.h"
#include "isam/format.h"
#include "isam/index_desc.h"
#include "isam/key_order.h"
#include "isam/state.h"

namespace qbsfiles::isam {

namespace {

int TreeFlags(const isam_db* db) {
  return db->mode == kModeReadWrite ? QBSCB_READ_WRITE : QBSCB_READ_ONLY;
}

int I_ins_phys(cb_tree* tree) {
  uint8_t key[kPhysicalIndexKeySize] = {kClassDescription};
  std::memcpy(key + 1, kPhysicalIndexName, sizeof(kPhysicalIndexName));
  // The value stored with the key, 0 here, is the index number that I_next_index reads back;
  // number 0 marks the physical index, which has no tree handle.
  if (qbscbins(tree, key, static_cast<int>(sizeof key), 0, 0) != 1) {
    KF_ERROR("Physical index insert failed");
    SetError(9);
    return -1;
  }
  return 1;
}

// One index object per description, in description order, each to the front of the
// list of own indexes. 1, or -1.
int I_next_index(isam_db* db, IsamGlobals* globals) {
  std::vector<uint8_t>& buffer = globals->key_buffer;
  for (;;) {
    int32_t item = 0;
    int step = qbscbnxt(db->descriptions, &item);
    if (step == QBSCB_EOI) return 1;
    int length = 0;
    if (step != 1 || qbscbkln(db->descriptions, &length) != 1 || length < 1 ||
        static_cast<size_t>(length) > buffer.size() ||
        qbscbkey(db->descriptions, buffer.data(), static_cast<int>(buffer.size())) != 1) {
      SetError(9);
      return -1;
    }
    globals->key_length = length;
    // Descriptions have the lowest class byte, so the first key of another class ends the walk.
    if (buffer[0] != kClassDescription) return 1;
    if (item < 0 || item > kMaxIndexNumber) {
      KF_ERROR("Unable to open index %s", db->index_name.c_str());
      SetError(12);
      return -1;
    }
    std::unique_ptr<isam_index> index = I_iopen(db, buffer.data(), length, item);
    if (index == nullptr) {
      KF_ERROR("Unable to open index %s", db->index_name.c_str());
      return -1;
    }
    db->own_indexes.push_front(std::move(index));
    ++db->index_count;
  }
}

// Closes the index objects of a list. 1, or -1 (9) when a handle would not close.
int I_iclose_all(IndexList& list, int* count) {
  int result = 1;
  while (!list.empty()) {
    isam_index* index = list.front().get();
    if (index->tree != nullptr && qbscbclo(index->tree) != 1) {
      SetError(9);
      result = -1;
    }
    list.pop_front();
    if (count != nullptr) --*count;
  }
  return result;
}

}  // namespace

std::unique_ptr<isam_index> I_iopen(isam_db* db, const uint8_t* key, int length, int number) {
  auto index = std::make_unique<isam_index>();
  index->name = DescriptionName(key, length);
  index->number = number;
  // Number 0 walks the record slots and needs no tree. Other indexes get a handle of their own on
  // the shared file, so their positions are independent.
  if (number != 0) {
    index->tree = qbscbopn(db->index_name.c_str(), TreeFlags(db), I_keycmp);
    if (index->tree == nullptr) {
      KF_ERROR("Unable to open index %s", db->index_name.c_str());
      SetError(9);
      return nullptr;
    }
  }
  index->db = db;
  if (I_pull_desc(db, key, length, index.get()) != 1) {
    KF_ERROR("Unable to get description of index %s", db->index_name.c_str());
    if (index->tree != nullptr) qbscbclo(index->tree);
    return nullptr;
  }
  return index;
}

int I_ifcreate(const std::string& index_name, int block_size) {
  cb_tree* tree = qbscbcrt(index_name.c_str(), I_keycmp, block_size);
  if (tree == nullptr) {
    SetError(*qbscbecd() == QBSCB_BLOCK_SIZE ? 20 : 9);
    // The callers make the file under a name nothing held: what was made goes again.
    qbsfiles::unlink(index_name.c_str());
    return -1;
  }
  int result = I_ins_phys(tree);
  // The file is closed even after a failed insert, but then the insert's own error stands.
  if (qbscbclo(tree) != 1 && result == 1) {
    SetError(9);
    result = -1;
  }
  if (result != 1) qbsfiles::unlink(index_name.c_str());
  return result;
}

IndexFileOpen I_ifopen(isam_db* db, const std::string& index_name) {
  // Name and flag are set before a step can fail; on kFailed the handles opened so far stay in db,
  // where I_ifclose finds them.
  db->index_name = index_name;
  db->has_index_file = true;
  IsamGlobals* globals = ThreadGlobals();
  if (globals == nullptr) {
    KF_ERROR("Unable to locate global data");
    SetError(5);
    return IndexFileOpen::kFailed;
  }
  // I_keycmp reads the field types from the thread's current database, so it is set before a tree
  // is opened.
  SetCurrentDb(db);
  db->descriptions = qbscbopn(index_name.c_str(), TreeFlags(db), I_keycmp);
  // The code must be read before the second open below can replace it. A handle together with
  // QBSCB_CORRUPT means the file opened but was not closed properly.
  const bool not_closed_properly = db->descriptions != nullptr && *qbscbecd() == QBSCB_CORRUPT;
  if (db->descriptions != nullptr)
    db->holes = qbscbopn(index_name.c_str(), TreeFlags(db), I_keycmp);
  if (db->descriptions == nullptr || db->holes == nullptr) {
    KF_ERROR("Unable to open index file %s", index_name.c_str());
    SetError(12);
    return IndexFileOpen::kFailed;
  }
  // Verified before the descriptions are read: a damaged tree may fail that walk.
  if (not_closed_properly && qbscbver(db->descriptions) != 1) {
    ReportFailedVerification(db);
    // A read-write open stops here with no indexes loaded; a read-only one still loads them and
    // then reports the failed verification.
    if (db->mode == kModeReadWrite) return IndexFileOpen::kVerificationFailed;
    if (I_next_index(db, globals) != 1) return IndexFileOpen::kFailed;
    return IndexFileOpen::kVerificationFailed;
  }
  if (I_next_index(db, globals) != 1) return IndexFileOpen::kFailed;
  return not_closed_properly ? IndexFileOpen::kNotClosedProperly : IndexFileOpen::kOpened;
}

void ReportFailedVerification(isam_db* db) {
  KF_NOTICE(30, "Verify of %s failed", db->index_name.c_str());
  WriteStoreMessage("QBS0003", db->index_name.c_str());
  if (db->descriptions != nullptr) btree::B_keep_open_mark(db->descriptions);
}

int I_ifclose(isam_db* db) {
  int result = 1;
  // A handle whose close fails stays: it flushes nothing more on the database's behalf.
  if (db->descriptions != nullptr) btree::B_set_flush_owner(db->descriptions, {});
  db->index_name.clear();
  db->has_index_file = false;
  for (cb_tree** handle : {&db->descriptions, &db->holes}) {
    // A failure is remembered and the rest is still closed, so one bad handle does not leave the
    // others open.
    if (*handle != nullptr && qbscbclo(*handle) != 1) {
      SetError(9);
      result = -1;
    }
    *handle = nullptr;
  }
  if (I_iclose_all(db->user_cursors, nullptr) != 1) result = -1;
  if (I_iclose_all(db->own_indexes, &db->index_count) != 1) result = -1;
  db->index_count = 0;
  return result;
}

int I_physical_only(isam_db* db) {
  auto index = std::make_unique<isam_index>();
  index->name = kPhysicalIndexName;
  index->number = 0;
  index->db = db;
  for (uint32_t field = 0; field < db->field_count; ++field)
    index->key_fields.push_back(static_cast<int>(field));
  db->own_indexes.push_front(std::move(index));
  // The count is set rather than raised, so the list of own indexes must be empty beforehand.
  db->index_count = 1;
  return 1;
}

}  // namespace qbsfiles::isam
