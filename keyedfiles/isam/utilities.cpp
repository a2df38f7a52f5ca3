/*
 * Copies whole databases, checks or dumps their index trees, and prints records, keys and
 * descriptions to standard output. A copy opens the source, opens or creates the target with the
 * source's fields and indexes, then walks one source index and adds its records to the target.
 * Checking and dumping hold the database lock and make the database the thread's current one,
 * because the key order reads that. ShowRecord uses the current database too, to choose how each
 * field is printed.
 */
#include "isam/utilities.h"

#include <bit>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "files/trace.h"
#include "isam/format.h"
#include "isam/lifecycle.h"
#include "isam/operations.h"
#include "qbsfiles/qbsis.h"
#include "qfn/bytes.h"
#include "qfn/owner_only_file.h"

namespace qbsfiles::isam {

namespace {

const char* After(const char* separator) { return separator != nullptr ? separator : "\n"; }

// The list ends at a null pointer, and the separator follows the last item too: a and b with a
// comma print as "a,b," and a newline. A null list prints just the newline.
void PrintList(const char* const* items, const char* separator) {
  for (size_t i = 0; items != nullptr && items[i] != nullptr; ++i)
    std::printf("%s%s", items[i], After(separator));
  std::printf("\n");
}

// The bytes of a target field from a source value: a copy, padded with blanks (text) or
// zeros (numbers) up to a fixed width. False when the value does not fit (error 23).
bool TargetValue(const isam_db* target, size_t field, const isam_db* source, size_t source_field,
                 const uint8_t* value, std::vector<uint8_t>* out) {
  const uint8_t type = target->types[field];
  const bool text = type == I_STRING || type == I_CSTRING || type == I_BINARY || type == I_CHAR;
  uint32_t have = 0;
  if (value != nullptr) have = FieldWidth(source, source_field, value);
  const uint8_t source_type = value != nullptr ? source->types[source_field] : type;
  // A string's NUL is not part of what a fixed field holds.
  if (value != nullptr && (source_type == I_STRING || source_type == I_CSTRING)) --have;
  // Strings have no width to fit, so no length check is made; a null value becomes just the NUL.
  if (type == I_STRING || type == I_CSTRING) {
    out->assign(value, value + have);
    out->push_back(0);
    return true;
  }
  const uint32_t width = FieldWidth(target, field, nullptr);
  // Too long a value is refused, not cut. For a field of width 8, a source string of 5 characters
  // counts as 5 without its NUL and gets 3 bytes of padding; one of 9 characters fails.
  if (have > width) {
    SetError(23);
    return false;
  }
  out->assign(width, text ? 0x20 : 0);
  if (have > 0) std::memcpy(out->data(), value, have);
  return true;
}

int I_copy_recs(isam_db* source, isam_index* walk, isam_db* target, bool created) {
  const size_t source_fields = source->field_count;
  const size_t target_fields = target->field_count;
  std::vector<uint8_t> buffer(256);
  std::vector<const uint8_t*> fields(source_fields + 1);
  uint32_t copied = 0;
  int step = ifindhead(source, walk);
  for (; step == 1; step = ifindnext(source, walk)) {
    int length = 0;
    if (igetreclen(source, walk, &length) != 1) return -1;
    if (length < 1) continue;
    // The buffer grows to the longest record met so far and is then reused: a length of 300 makes
    // it 301 bytes.
    if (buffer.size() < static_cast<size_t>(length) + 1)
      buffer.resize(static_cast<size_t>(length) + 1);
    if (igetrec(source, walk, fields.data(), buffer.data(), static_cast<int>(buffer.size())) != 1)
      return -1;
    // These own the converted bytes that the pointers refer to, so they must live until iaddrec
    // returns. The extra last pointer stays null and ends the list.
    std::vector<std::vector<uint8_t>> values(target_fields);
    std::vector<const uint8_t*> pointers(target_fields + 1, nullptr);
    const bool same_layout = source_fields == target_fields && source->types == target->types &&
                             source->lengths == target->lengths;
    for (size_t field = 0; field < target_fields; ++field) {
      // Target fields beyond the source's get null: with 3 source and 5 target fields, the last
      // two become empty strings, blanks or zeros.
      const uint8_t* value = field < source_fields ? fields[field] : nullptr;
      if (same_layout) {
        pointers[field] = value;
        continue;
      }
      if (!TargetValue(target, field, source, field, value, &values[field])) {
        KF_ERROR("%s", qbsismsg(23));
        return -1;
      }
      pointers[field] = values[field].data();
    }
    if (iaddrec(target, nullptr, pointers.data()) != 1) {
      const int btree = *qbscbecd();
      // A duplicate is passed over only when the target already existed; in a newly created one it
      // ends the copy.
      if (created || ErrorNumber() != 9 ||
          (btree != QBSCB_DUPLICATE_KEY && btree != QBSCB_DUPLICATE_PAIR))
        return -1;
      SetError(0);
      *qbscbecd() = 0;
    }
    // The count includes records passed over as duplicates, but not those with a length below 1.
    ProcessState* process = StateIfMade();
    if (process != nullptr && process->progress != nullptr) process->progress(++copied);
  }
  return step;
}

// The target with the source's fields and indexes; null after a failure.
isam_db* I_mk_new_db(isam_db* source, const char* target_name, int block_size, bool* created) {
  const char* const* descriptors = igetfldnames(source);
  if (descriptors == nullptr) return nullptr;
  isam_db* target = nullptr;
  // The created flag is both read and written: a target that does not open is created instead, and
  // the caller needs to know, because it decides how duplicates are treated.
  if (!*created) {
    target = iopen_db(target_name, 0x2);
    if (target == nullptr) *created = true;
  }
  if (*created) target = icreate_db(target_name, block_size, descriptors);
  if (target == nullptr) return nullptr;
  std::vector<isam_index*> indexes;
  for (const auto& index : source->own_indexes) {
    if (index->number != 0) indexes.push_back(index.get());
  }
  ProcessState* process = StateIfMade();
  for (isam_index* index : indexes) {
    const char* const* got = igetdesc(source, index);
    if (got == nullptr) {
      iclose_db(target);
      return nullptr;
    }
    // The answer of igetdesc lasts only until this thread asks again, so the texts are copied.
    // Their pointers are taken once the vector is complete, since its growth could move the
    // strings.
    std::vector<std::string> texts;
    for (size_t i = 0; got[i] != nullptr; ++i) texts.push_back(got[i]);
    std::vector<const char*> keyFields;
    for (const std::string& text : texts) keyFields.push_back(text.c_str());
    keyFields.push_back(nullptr);
    // The callback is taken away during imkindex, so that here it counts copied records only. It
    // is put back before the result is tested, so the failure paths restore it too.
    ProgressCallback progress = process->progress;
    process->progress = nullptr;
    int made = imkindex(target, index->name.c_str(), keyFields.data());
    process->progress = progress;
    if (made != 1) {
      // Error 17 is accepted only for a target that was opened, not created; the next index is
      // then tried.
      if (!*created && ErrorNumber() == 17) {
        SetError(0);
        continue;
      }
      iclose_db(target);
      return nullptr;
    }
  }
  return target;
}

cb_tree* IndexTree(isam_db* db, const char* name) {
  if (db->descriptions == nullptr) {
    KF_ERROR("Unable to access index for %s", name);
    return nullptr;
  }
  return db->descriptions;
}

void PrintValue(const isam_db* db, size_t field, const uint8_t* value) {
  if (db == nullptr) {
    std::printf("%s", reinterpret_cast<const char*>(value));
    return;
  }
  switch (db->types[field]) {
    case I_STRING:
    case I_CSTRING:
      std::printf("%s", reinterpret_cast<const char*>(value));
      break;
    case I_INTEGER:
      std::printf("%d", static_cast<int32_t>(qfn::LoadLE32(value)));
      break;
    case I_HALF:
      std::printf("%d", static_cast<int16_t>(qfn::LoadLE16(value)));
      break;
    case I_UNSIGNED:
      std::printf("%u", qfn::LoadLE32(value));
      break;
    case I_LONG:
      // I_LONG is read as 4 bytes even where long has 8, so it goes through int32_t to keep its
      // sign.
      std::printf("%ld", static_cast<long>(static_cast<int32_t>(qfn::LoadLE32(value))));
      break;
    case I_FLOAT:
      std::printf("%G", static_cast<double>(std::bit_cast<float>(qfn::LoadLE32(value))));
      break;
    case I_DOUBLE:
      std::printf("%G", std::bit_cast<double>(qfn::LoadLE64(value)));
      break;
    case I_BINARY:
      for (uint32_t i = 0; i < db->lengths[field]; ++i) std::printf("\\x%02X", value[i]);
      break;
    default:
      std::printf("%.*s", static_cast<int>(db->lengths[field]),
                  reinterpret_cast<const char*>(value));
      break;
  }
}

}  // namespace

int icopy_database(const char* source_name, const char* target_name, const char* index_name,
                   int block_size, int create) {
  SetError(0);
  std::string source_data, source_index, target_data, target_index;
  if (!FileNames(source_name, &source_data, &source_index) ||
      !FileNames(target_name, &target_data, &target_index)) {
    KF_ERROR("Unable to make database names for %s and %s", source_name, target_name);
    return -1;
  }
  if (source_data == target_data) {
    KF_ERROR("Cannot copy database %s to itself", source_name);
    SetError(19);
    return -1;
  }
  // Read-only, so that a database whose index file failed its verification can be copied
  // out through its physical index.
  isam_db* source = iopen_db(source_name, 0);
  if (source == nullptr) {
    KF_ERROR("Unable to open database %s", source_name);
    return -1;
  }
  isam_index* walk = ihandle(source, index_name != nullptr ? index_name : kPhysicalIndexName);
  if (walk == nullptr) {
    KF_ERROR("Unable to open index %s", index_name != nullptr ? index_name : kPhysicalIndexName);
    // Saved so that the close cannot replace the reason for the failure.
    const int error = ErrorNumber();
    iclose_db(source);
    SetError(error);
    return -1;
  }
  if (block_size == 0) {
    // A block size of 0 asks for that of the source's index file, with 512 when qbscbbls gives -1.
    block_size = qbscbbls(source_index.c_str());
    if (block_size == -1) block_size = 512;
  }
  bool created = create != 0;
  isam_db* target = I_mk_new_db(source, target_name, block_size, &created);
  if (target == nullptr) {
    KF_ERROR("Unable to create database %s", target_name);
    const int error = ErrorNumber();
    iclose_db(source);
    SetError(error);
    return -1;
  }
  int result = -1;
  // More fields in the target are fine, since I_copy_recs fills the extra ones; with fewer, source
  // values would be lost.
  if (target->field_count < source->field_count) {
    SetError(24);
  } else {
    // Only a walk that ran past the last record counts as success; any other step value ends the
    // loop as a failure. Records already added then stay in the target.
    result = I_copy_recs(source, walk, target, created) == kCursorAfterLast ? 1 : -1;
  }
  const int error = ErrorNumber();
  iclose_db(target);
  iclose_db(source);
  SetError(error);
  return result;
}

int VerifyDatabase(const char* name) {
  isam_db* db = iopen_db(name, 0);
  if (db == nullptr) {
    KF_ERROR("Unable to open %s", name);
    return -1;
  }
  int result = -1;
  SharedLock* lock = nullptr;
  if (check_db(db, &lock) == 1) {
    SetCurrentDb(db);
    cb_tree* tree = IndexTree(db, name);
    // CrossCheck runs only when qbscbver has passed the tree.
    if (tree != nullptr) result = qbscbver(tree) == 1 && CrossCheck(db) ? 1 : -1;
    unlock(lock);
  }
  iclose_db(db);
  return result;
}

int DumpDatabase(const char* name) {
  isam_db* db = iopen_db(name, 0);
  if (db == nullptr) {
    KF_ERROR("Unable to open %s", name);
    return -1;
  }
  int result = -1;
  SharedLock* lock = nullptr;
  if (check_db(db, &lock) == 1) {
    SetCurrentDb(db);
    cb_tree* tree = IndexTree(db, name);
    if (tree != nullptr) {
      const std::string dump_name = std::string(name) + kDumpExtension;
      FILE* out = qfn::OpenOwnerOnly(dump_name.c_str(), "w");
      // When the dump file cannot be opened, the dump goes to standard output, which must not be
      // closed here, and the result is still 1.
      qbscbdmp(tree, 0, out != nullptr ? out : stdout);
      if (out != nullptr) std::fclose(out);
      result = 1;
    }
    unlock(lock);
  }
  iclose_db(db);
  return result;
}

int showdesc(isam_db* db, isam_index* index, const char* separator) {
  if (check_db(db, nullptr) != 1) return -1;
  // A null index stands for the physical one. The lock is held only for the lookup and released
  // before igetdesc.
  if (index == nullptr) {
    SharedLock* lock = nullptr;
    if (check_db(db, &lock) != 1) return -1;
    index = FindOwnIndex(db, kPhysicalIndexName);
    unlock(lock);
    if (index == nullptr) return -1;
  }
  const char* const* items = igetdesc(db, index);
  if (items == nullptr) return -1;
  PrintList(items, separator);
  return 1;
}

int ShowFields(isam_db* db, const char* separator) {
  const char* const* items = igetfldnames(db);
  if (items == nullptr) {
    SetError(1);
    return -1;
  }
  PrintList(items, separator);
  return 1;
}

int ShowIndexes(isam_db* db, const char* separator) {
  const char* const* items = igetindexnames(db);
  if (items == nullptr) return -1;
  PrintList(items, separator);
  return 1;
}

int ShowRecord(FieldValues fields, const char* separator) {
  const isam_db* db = CurrentDb();
  // The separator text "FieldNames" is a switch: each field is printed as name, colon and value on
  // its own line. It works only with a current database, which supplies the names.
  const bool names =
      db != nullptr && separator != nullptr && std::strcmp(separator, "FieldNames") == 0;
  // A null pointer ends the record early; without a current database it is the only end.
  for (size_t field = 0; fields[field] != nullptr && (db == nullptr || field < db->field_count);
       ++field) {
    if (names) std::printf("%s:", db->descriptors[field]);
    PrintValue(db, field, fields[field]);
    std::printf("%s", names ? "\n" : After(separator));
  }
  std::printf("\n");
  return 1;
}

int ShowKey(isam_db* db, isam_index* index, const uint8_t* key, const char* separator) {
  SetError(0);
  if (valid_index(db, index, IndexKind::kEither) != 1) return -1;
  // The first byte of the key is skipped. The field values follow one another in key_fields order,
  // so each case must advance by exactly the bytes its field takes: "AB" as a string moves on by
  // 3, with its NUL.
  const uint8_t* at = key + 1;
  for (int field : index->key_fields) {
    const size_t f = static_cast<size_t>(field);
    const uint32_t length = db->lengths[f];
    switch (db->types[f]) {
      case I_STRING:
      case I_CSTRING:
        std::printf("%s", reinterpret_cast<const char*>(at));
        at += std::strlen(reinterpret_cast<const char*>(at)) + 1;
        break;
      case I_FLOAT:
        std::printf("%.2f", static_cast<double>(std::bit_cast<float>(qfn::LoadLE32(at))));
        at += 4;
        break;
      case I_DOUBLE:
        std::printf("%.2f", std::bit_cast<double>(qfn::LoadLE64(at)));
        at += 8;
        break;
      case I_BINARY:
        std::printf("BINARY:%d", static_cast<int>(length));
        at += length;
        break;
      case I_CHAR:
        std::printf("%.*s", static_cast<int>(length), reinterpret_cast<const char*>(at));
        std::printf("BINARY:%d", static_cast<int>(length));
        at += length;
        break;
      default:
        PrintValue(db, f, at);
        at += FieldWidth(db, f, at);
        break;
    }
    std::printf("%s", After(separator));
  }
  std::printf("\n");
  return 1;
}

int ShowRecords(isam_db* db, isam_index* index, const char* separator) {
  SetError(0);
  if (check_db(db, nullptr) != 1) return -1;
  SetCurrentDb(db);
  if (index != nullptr) {
    if (valid_index(db, index, IndexKind::kEither) != 1) return -1;
  } else {
    SharedLock* lock = nullptr;
    if (check_db(db, &lock) != 1) return -1;
    index = FindOwnIndex(db, kPhysicalIndexName);
    unlock(lock);
    if (index == nullptr) return -1;
  }
  // The walk moves the cursor, so one standing on a record is marked here and put back after the
  // walk.
  const bool marked = index->number != 0 && index->state == kCursorOnRecord;
  if (marked && imarkrec(db, index) != 1) return -1;
  int step = ifindhead(db, index);
  for (; step == 1; step = ifindnext(db, index)) {
    SharedLock* lock = nullptr;
    // Locked anew for each record and released before ifindnext, so other threads can use the
    // database between records.
    if (lock_index(db, index, IndexKind::kEither, &lock) != 1) return -1;
    SetCurrentDb(db);
    int32_t address = 0;
    FetchedRecord record;
    // A record that cannot be read is reported on stderr and the walk goes on.
    if (CurrentAddress(index, &address) != 1) {
      std::fprintf(stderr, "can't get current record\n");
    } else if (!I_fetchrec(db, address, &record)) {
      std::fprintf(stderr, "error reading record\n");
    } else {
      ShowRecord(record.fields.data(), separator);
    }
    unlock(lock);
  }
  if (marked && ifindmark(db, index) != 1) return -1;
  // This is never 1, since the loop runs as long as the step is 1; the caller gets the value that
  // ended the walk.
  return step;
}

}  // namespace qbsfiles::isam
