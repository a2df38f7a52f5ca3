#include <algorithm>
#include <bit>
#include <cstring>
#include <string>

#include "btree/tree.h"
#include "files/trace.h"
#include "isam/format.h"
#include "isam/key_order.h"
#include "isam/operations.h"
#include "qfn/bss1.h"
#include "qfn/bytes.h"

namespace qbsfiles::isam {

namespace {

bool Numbered(isam_index* index) {
  if (index->number != 0) return true;
  SetError(6);
  return false;
}

bool FieldsEqual(const isam_db* db, size_t field, const uint8_t* a, const uint8_t* b) {
  if (a == nullptr || b == nullptr) return a == b;
  switch (db->types[field]) {
    case I_STRING:
      return BSS1_Match(reinterpret_cast<const char*>(a), reinterpret_cast<const char*>(b), 0) == 0;
    case I_CSTRING:
      return std::strcmp(reinterpret_cast<const char*>(a), reinterpret_cast<const char*>(b)) == 0;
    case I_FLOAT:
      return std::bit_cast<float>(qfn::LoadLE32(a)) == std::bit_cast<float>(qfn::LoadLE32(b));
    case I_DOUBLE:
      return std::bit_cast<double>(qfn::LoadLE64(a)) == std::bit_cast<double>(qfn::LoadLE64(b));
    default:
      return std::memcmp(a, b, FieldWidth(db, field, a)) == 0;
  }
}

void TraceNotFound(const uint8_t* key, int length, const char* where) {
  std::string rest(reinterpret_cast<const char*>(key + 1), static_cast<size_t>(length - 1));
  rest.resize(strnlen(rest.c_str(), rest.size()));
  if (where == nullptr)
    KF_TRACE(kLevelDetail, "Could not locate key %d%s, keylen = %d", key[0], rest.c_str(),
             length - 1);
  else
    KF_TRACE(kLevelDetail, "Could not locate key %d%s, keylen = %d position set to %s", key[0],
             rest.c_str(), length - 1, where);
}

// The search key of key values in the thread's key buffer, its length in *length; null
// (the error set) when it cannot be made.
const uint8_t* SearchKey(isam_index* index, const uint8_t* const* key_values, int* length) {
  IsamGlobals* globals = ThreadGlobals();
  if (globals == nullptr) {
    SetError(5);
    return nullptr;
  }
  size_t count = 0;
  while (key_values != nullptr && key_values[count] != nullptr) ++count;
  std::vector<uint8_t>& key = globals->key_buffer;
  *length = I_gluekey(index, key_values, count, key.data(), key.size());
  return *length < 0 ? nullptr : key.data();
}

// ifindkey with the lock held.
int FindKey(isam_index* index, const uint8_t* const* key_values) {
  if (!Numbered(index)) return -1;
  int length = 0;
  const uint8_t* key = SearchKey(index, key_values, &length);
  if (key == nullptr) return -1;
  int32_t item = 0;
  int found = qbscbfnd(index->tree, key, length, &item);
  if (found == QBSCB_FOUND) {
    index->state = kCursorOnRecord;
    return QBSCB_FOUND;
  }
  if (found == QBSCB_NOT_FOUND_NEXT) {
    TraceNotFound(key, length, nullptr);
    int same = SameIndex(index);
    if (same < 0) return -1;
    index->state = same == 1 ? kCursorOnRecord : kCursorAfterLast;
    return QBSCB_NOT_FOUND_NEXT;
  }
  if (found == QBSCB_BOI || found == QBSCB_EOI) {
    TraceNotFound(key, length, found == QBSCB_BOI ? "BOI" : "EOI");
    index->state = found;
    return QBSCB_NOT_FOUND_NEXT;
  }
  SetError(9);
  return -1;
}

// The record at an address into buffer (at most size bytes), its data length in
// *data_length: 1, or -1. The file is read at offsets, into the thread's own buffer, so
// that reads sharing the database read at once.
int ReadRecordAt(isam_db* db, int32_t address, uint8_t* buffer, int size, int* data_length) {
  cb_file* data_file = db->data_file.get();
  int32_t length = static_cast<int32_t>(db->minimum_record_length) - 4;
  if (!db->fixed_length) {
    uint8_t word[4];
    if (address < 0 || read_at(data_file, static_cast<uint32_t>(address), word, 4) != 4) {
      SetError(7);
      return -1;
    }
    length = static_cast<int32_t>(qfn::LoadLE32(word));
  }
  if (length < 0) {
    SetError(4);
    return -1;
  }
  // A length word read from the file is checked against its size before anything is
  // made that big; a fixed length is not, and a record past the end is a short read.
  if (address < 0 || (!db->fixed_length && int64_t{address} + 4 + length > file_size(data_file))) {
    KF_ERROR("Error reading record at offset %d", static_cast<int>(address + 4));
    SetError(7);
    return -1;
  }
  IsamGlobals* globals = ThreadGlobals();
  if (globals == nullptr) {
    SetError(5);
    return -1;
  }
  std::vector<uint8_t>& record = globals->record_buffer;
  if (record.size() < static_cast<size_t>(length) + 5)
    record.resize(static_cast<size_t>(length) + 5);
  if (length > 0 && read_at(data_file, static_cast<uint32_t>(address) + 4, record.data(),
                            static_cast<uint32_t>(length)) != length) {
    KF_ERROR("Error reading record at offset %d", static_cast<int>(address + 4));
    SetError(7);
    return -1;
  }
  uint32_t data = I_datalen(db, record.data(), static_cast<uint32_t>(length));
  if (data > static_cast<uint32_t>(length)) data = static_cast<uint32_t>(length);
  const uint32_t copied = size < 0 ? 0 : std::min(data, static_cast<uint32_t>(size));
  std::memcpy(buffer, record.data(), copied);
  *data_length = static_cast<int>(data);
  return 1;
}

// ireadrec with the lock held: the record at the cursor.
int ReadRecord(isam_db* db, isam_index* index, uint8_t* buffer, int size, int* data_length) {
  if (index->state != kCursorOnRecord) return index->state;
  int32_t address = 0;
  int at = CurrentAddress(index, &address);
  if (at != 1) return at;
  KF_TRACE(kLevelDetail, "Retrieving record at offset %d for index %p", static_cast<int>(address),
           static_cast<void*>(index));
  return ReadRecordAt(db, address, buffer, size, data_length);
}

// A cursor another cursor's change moved to the entry that followed its record stands on
// that entry: 1 when it is one of the index's, else the end of the walk (-3) or -1.
int TakeMovedTo(isam_index* index) {
  index->state = kCursorOnRecord;
  const int same = SameIndex(index);
  if (same == 1) return 1;
  index->state = kCursorAfterLast;
  return same == 0 ? kCursorAfterLast : -1;
}

}  // namespace

int ifindhead(isam_db* db, isam_index* index) {
  SetError(0);
  Locked locked;
  if (!locked.Index(db, index)) return -1;
  SetCurrentDb(db);
  return I_findhead(db, index);
}

int ifindtail(isam_db* db, isam_index* index) {
  SetError(0);
  Locked locked;
  if (!locked.Index(db, index)) return -1;
  SetCurrentDb(db);
  if (!Numbered(index)) return -1;
  return I_findtail(db, index);
}

int ifindnext(isam_db* db, isam_index* index) {
  SetError(0);
  Locked locked;
  if (!locked.Index(db, index)) return -1;
  SetCurrentDb(db);
  return I_findnext(db, index);
}

int ifindprev(isam_db* db, isam_index* index) {
  SetError(0);
  Locked locked;
  if (!locked.Index(db, index)) return -1;
  SetCurrentDb(db);
  if (!Numbered(index)) return -1;
  return I_findprev(db, index);
}

int ifindkey(isam_db* db, isam_index* index, const uint8_t* const* key_values) {
  SetError(0);
  Locked locked;
  if (!locked.Index(db, index)) return -1;
  SetCurrentDb(db);
  return FindKey(index, key_values);
}

int ifindrec(isam_db* db, isam_index* index, FieldValues values) {
  SetError(0);
  Locked locked;
  if (!locked.Index(db, index)) return -1;
  SetCurrentDb(db);
  if (!Numbered(index)) return -1;
  IsamGlobals* globals = ThreadGlobals();
  if (globals == nullptr) return -1;
  std::vector<uint8_t> key(globals->key_buffer.size());
  int length = I_reckey(index, values, key.data(), key.size());
  if (length < 0) return -1;
  int32_t item = 0;
  int found = qbscbfnd(index->tree, key.data(), length, &item);
  if (found == QBSCB_EOI || found == QBSCB_BOI) {
    index->state = kCursorAfterLast;
    return QBSCB_NOT_FOUND_NEXT;
  }
  if (found == QBSCB_NOT_FOUND_NEXT) {
    int same = SameIndex(index);
    if (same < 0) return -1;
    index->state = same == 1 ? kCursorOnRecord : kCursorAfterLast;
    return QBSCB_NOT_FOUND_NEXT;
  }
  if (found != QBSCB_FOUND) {
    SetError(9);
    return -1;
  }
  index->state = kCursorOnRecord;
  std::vector<uint8_t> other(key.size());
  for (;;) {
    FetchedRecord record;
    if (qbscbcur(index->tree, &item) != 1 || !I_fetchrec(db, item, &record)) return -1;
    int other_length = I_reckey(index, record.fields.data(), other.data(), other.size());
    if (other_length < 0 || I_keycmp(key.data(), length, other.data(), other_length) != 0)
      return QBSCB_NOT_FOUND_NEXT;
    bool equal = true;
    for (size_t field = 0; field < db->field_count && equal; ++field)
      equal = FieldsEqual(db, field, values[field], record.fields[field]);
    if (equal) return QBSCB_FOUND;
    int step = qbscbnxt(index->tree, &item);
    if (step == -1) return -1;
    if (step != 1) return QBSCB_NOT_FOUND_NEXT;
  }
}

int imarkrec(isam_db* db, isam_index* index) {
  SetError(0);
  Locked locked;
  if (!locked.Index(db, index)) return -1;
  if (!Numbered(index)) return -1;
  if (qbscbmrk(index->tree) != 1) {
    SetError(9);
    return -1;
  }
  return 1;
}

int ifindmark(isam_db* db, isam_index* index) {
  SetError(0);
  Locked locked;
  if (!locked.Index(db, index)) return -1;
  SetCurrentDb(db);
  if (!Numbered(index)) return -1;
  int32_t item = 0;
  int found = qbscbfmk(index->tree, &item);
  if (found == -1) {
    SetError(9);
    return -1;
  }
  if (found != 1) {
    index->state = found;
    return found;
  }
  uint8_t first = 0;
  if (qbscbkey(index->tree, &first, 1) != 1) {
    SetError(9);
    return -1;
  }
  index->state = first < index->number   ? kCursorBeforeFirst
                 : first > index->number ? kCursorAfterLast
                                         : kCursorOnRecord;
  return index->state;
}

int igetrec(isam_db* db, isam_index* index, const uint8_t** fields, uint8_t* buffer, int size) {
  SetError(0);
  Locked locked;
  if (!locked.Index(db, index)) return -1;
  if (index->state == kCursorMovedOff) {
    KF_ERROR("Cursor position moved by concurrent update");
    return kCursorMovedOff;
  }
  if (index->state != kCursorOnRecord) return index->state;
  int32_t address = 0;
  int at = CurrentAddress(index, &address);
  if (at != 1) return at;
  int32_t length = 0;
  if (I_reclen(db, address, &length) != 1) return -1;
  std::vector<const uint8_t*> pointers;
  if (length < 0) {
    // A hole holds no record: never its old bytes.
    SetError(4);
    return -1;
  }
  if (size < 1) {
    SetError(5);
    return -1;
  }
  if (length <= size) {
    if (I_read_rec(db, address, static_cast<uint32_t>(length), buffer) < 0) return -1;
    I_split_rec(db, buffer, static_cast<uint32_t>(length), &pointers);
  } else {
    // Cut by a short buffer: no field pointer names a part of a field.
    if (I_read_rec(db, address, static_cast<uint32_t>(size - 1), buffer) < 0) return -1;
    buffer[size - 1] = 0;
    pointers.assign(db->field_count + 1, nullptr);
  }
  for (size_t field = 0; field <= db->field_count; ++field) fields[field] = pointers[field];
  return 1;
}

int ireadrec(isam_db* db, isam_index* index, uint8_t* buffer, int size, int* data_length) {
  SetError(0);
  Locked locked;
  if (!locked.Index(db, index)) return -1;
  return ReadRecord(db, index, buffer, size, data_length);
}

int ireadstep(isam_db* db, isam_index* index, ReadStep step, uint8_t* buffer, int size,
              int* data_length, bool* read_reached) {
  SetError(0);
  *read_reached = false;
  Locked locked;
  if (!locked.Index(db, index)) return -1;
  SetCurrentDb(db);
  int result = 1;
  if (step == ReadStep::kPrevious) {
    if (!Numbered(index)) return -1;
    result = I_findprev(db, index);
  } else if (index->state == kCursorMovedOff) {
    // Moved to the following entry by another cursor's change: that entry is the next
    // one, not one to step over.
    result = TakeMovedTo(index);
    // A read at the position reads where the change left the cursor, whatever it is.
    if (step == ReadStep::kNone) *read_reached = true;
  } else if (step == ReadStep::kNext) {
    result = I_findnext(db, index);
  }
  if (result != 1) return result;
  *read_reached = true;
  return ReadRecord(db, index, buffer, size, data_length);
}

int ifetchkey(isam_db* db, isam_index* index, const uint8_t* const* key_values, uint8_t* buffer,
              int size, int* data_length, int* read) {
  SetError(0);
  *read = 0;
  Locked locked;
  if (!locked.SharedIndex(db, index)) return -1;
  SetCurrentDb(db);
  if (!Numbered(index)) return -1;
  int length = 0;
  const uint8_t* key = SearchKey(index, key_values, &length);
  if (key == nullptr) return -1;
  btree::LookedUp entry;
  const int found = btree::B_lookup(index->tree, key, length, &entry);
  if (found == QBSCB_FOUND) {
    *read = ReadRecordAt(db, entry.item, buffer, size, data_length);
    return QBSCB_FOUND;
  }
  if (found == QBSCB_NOT_FOUND_NEXT) {
    TraceNotFound(key, length, nullptr);
    // The entry that follows may be another index's, which ends this one.
    *read = entry.first == index->number ? ReadRecordAt(db, entry.item, buffer, size, data_length)
                                         : kCursorAfterLast;
    return QBSCB_NOT_FOUND_NEXT;
  }
  if (found == QBSCB_EOI) {
    TraceNotFound(key, length, "EOI");
    *read = QBSCB_EOI;
    return QBSCB_NOT_FOUND_NEXT;
  }
  SetError(9);
  return -1;
}

int ireadkey(isam_db* db, isam_index* index, const uint8_t* const* key_values, uint8_t* buffer,
             int size, int* data_length, int* read) {
  SetError(0);
  *read = 0;
  Locked locked;
  if (!locked.Index(db, index)) return -1;
  SetCurrentDb(db);
  const int found = FindKey(index, key_values);
  if (found == QBSCB_FOUND || found == QBSCB_NOT_FOUND_NEXT)
    *read = ReadRecord(db, index, buffer, size, data_length);
  return found;
}

int igetreclen(isam_db* db, isam_index* index, int* length) {
  SetError(0);
  *length = 0;
  Locked locked;
  if (!locked.Index(db, index)) return -1;
  if (index->state != kCursorOnRecord) return index->state;
  int32_t address = 0;
  int at = CurrentAddress(index, &address);
  if (at != 1) return at;
  int32_t word = 0;
  if (I_reclen(db, address, &word) != 1) return -1;
  *length = word;
  return 1;
}

int igetfldcount(isam_db* db) {
  Locked locked;
  if (!locked.Db(db)) return -1;
  return static_cast<int>(db->field_count);
}

const uint8_t* igetflddesc(isam_db* db) {
  Locked locked;
  if (!locked.Db(db)) return nullptr;
  return db->types.data();
}

int igetfldtype(isam_db* db, int field) {
  Locked locked;
  if (!locked.Db(db)) return -1;
  if (field < 0 || static_cast<uint32_t>(field) >= db->field_count) {
    SetError(24);
    return -1;
  }
  return db->types[static_cast<size_t>(field)];
}

const char* const* igetfldnames(isam_db* db) {
  Locked locked;
  if (!locked.Db(db)) return nullptr;
  return db->descriptors.data();
}

const char* const* igetindexnames(isam_db* db) {
  Locked locked;
  if (!locked.Db(db)) return nullptr;
  IsamGlobals* globals = ThreadGlobals();
  if (globals == nullptr) {
    SetError(5);
    return nullptr;
  }
  globals->name_texts.clear();
  for (const auto& index : db->own_indexes) globals->name_texts.push_back(index->name);
  globals->name_array.clear();
  for (const std::string& name : globals->name_texts) globals->name_array.push_back(name.c_str());
  globals->name_array.push_back(nullptr);
  return globals->name_array.data();
}

const char* const* igetdesc(isam_db* db, isam_index* index) {
  if (valid_index(db, index, IndexKind::kEither) != 1) return nullptr;
  IsamGlobals* globals = ThreadGlobals();
  if (globals == nullptr) {
    SetError(5);
    return nullptr;
  }
  globals->descriptor_texts.clear();
  for (size_t i = 0; i < index->key_fields.size(); ++i) {
    std::string text = db->descriptors[static_cast<size_t>(index->key_fields[i])];
    if (!index->segments.empty() && index->segments[i].second > 0) {
      text += ':';
      if (index->segments[i].first > 0) text += std::to_string(index->segments[i].first) + ",";
      text += std::to_string(index->segments[i].second);
    }
    globals->descriptor_texts.push_back(text);
  }
  globals->descriptor_array.clear();
  for (const std::string& text : globals->descriptor_texts)
    globals->descriptor_array.push_back(text.c_str());
  globals->descriptor_array.push_back(nullptr);
  return globals->descriptor_array.data();
}

int igetdesc_count(isam_db* db, isam_index* index) {
  if (valid_index(db, index, IndexKind::kEither) != 1) return -1;
  return static_cast<int>(index->key_fields.size());
}

int igetdesc_fldnbr(isam_db* db, isam_index* index, int position) {
  if (valid_index(db, index, IndexKind::kEither) != 1) return -1;
  if (position < 0 || static_cast<size_t>(position) >= index->key_fields.size()) {
    SetError(25);
    return -1;
  }
  return index->key_fields[static_cast<size_t>(position)];
}

}  // namespace qbsfiles::isam
