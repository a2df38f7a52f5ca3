/*
 * Finds, opens, closes, makes and removes indexes by name, and tests the key under a cursor
 * against given values. An entry point clears the error, takes the lock and checks its handle
 * before it touches the lists in isam_db: own_indexes holds one object per index of the file,
 * user_cursors the extra ones that iopen_index hands out. Keys and descriptions pass through the
 * calling thread's key_buffer, so a step that refills it ends the life of what was there. Code
 * that may compare index keys sets the current database first, because I_keycmp takes the field
 * types from it.
 */
#include <bit>
#include <cstring>
#include <string>

#include "files/trace.h"
#include "isam/database_files.h"
#include "isam/format.h"
#include "isam/index_desc.h"
#include "isam/key_order.h"
#include "isam/operations.h"
#include "qfn/bss1.h"
#include "qfn/bytes.h"

namespace qbsfiles::isam {

namespace {

// Appends text and its NUL when they fit: 1, or -1.
int I_col_str(std::vector<uint8_t>& buffer, size_t* at, const char* text) {
  const size_t length = std::strlen(text);
  if (*at + length + 1 > buffer.size()) return -1;
  std::memcpy(buffer.data() + *at, text, length + 1);
  *at += length + 1;
  return 1;
}

// Builds class byte, name and key fields, each text with its NUL, and returns the length: name "a"
// with field "b" takes at from 1 to 3 to 5. A null keyFields gives the name alone, the form used
// for searching. The buffer must hold at least one byte, and a failure leaves it partly filled.
int I_mkdesc(const char* name, const char* const* keyFields, std::vector<uint8_t>& buffer) {
  size_t at = 1;
  buffer[0] = kClassDescription;
  if (I_col_str(buffer, &at, name) != 1) {
    KF_ERROR("%s %s is too long. buffer size = %d, bytes left = %d", "index name", name,
             static_cast<int>(buffer.size()), static_cast<int>(buffer.size() - at));
    SetError(11);
    return -1;
  }
  for (size_t i = 0; keyFields != nullptr && keyFields[i] != nullptr; ++i) {
    const size_t before = at;
    if (I_col_str(buffer, &at, keyFields[i]) != 1) {
      KF_ERROR("%s %s is too long. buffer size = %d, bytes left = %d", "field", keyFields[i],
               static_cast<int>(buffer.size()), static_cast<int>(buffer.size() - before));
      SetError(11);
      return -1;
    }
  }
  return static_cast<int>(at);
}

// Gives the lowest number from 1 up that no own index holds: with 1 and 3 taken it is 2. The
// number becomes the class byte of the index's keys, so two live indexes must not share one. -1
// when all are taken.
int FreeNumber(const isam_db* db) {
  for (int number = 1; number <= kMaxIndexNumber; ++number) {
    bool held = false;
    for (const auto& index : db->own_indexes) held = held || index->number == number;
    if (!held) return number;
  }
  return -1;
}

bool NameEquals(const isam_index* index, const char* name) {
  return BSS1_Match(index->name.c_str(), name, 0) == 0;
}

// Finds the description whose name begins with name: 1 with the key in buffer, or -1.
int I_find_index(isam_db* db, const char* name, std::vector<uint8_t>& buffer, int* length,
                 int* number) {
  int made = I_mkdesc(name, nullptr, buffer);
  if (made < 0) {
    SetError(5);
    return -1;
  }
  int32_t item = 0;
  int found = qbscbfnd(db->descriptions, buffer.data(), made, &item);
  // A shortened name is not found itself but leaves the handle on the next key, so "cust" can
  // arrive at "cust,U". That key may also be an unrelated one, which is why its start is compared
  // with name further down.
  if (found != QBSCB_FOUND && found != QBSCB_NOT_FOUND_NEXT) {
    KF_ERROR("Error locating index %s, status = %d", name, found);
    SetError(8);
    return -1;
  }
  if (qbscbkln(db->descriptions, length) != 1 || *length < 1 ||
      static_cast<size_t>(*length) > buffer.size() ||
      qbscbkey(db->descriptions, buffer.data(), static_cast<int>(buffer.size())) != 1) {
    KF_ERROR("Error Retrieving key information for %s", name);
    SetError(9);
    return -1;
  }
  const size_t name_length = std::strlen(name);
  if (buffer[0] != kClassDescription || static_cast<size_t>(*length) < name_length + 1 ||
      std::memcmp(buffer.data() + 1, name, name_length) != 0) {
    KF_ERROR("Index name %s does not match index description name %*s", name,
             static_cast<int>(name_length), DescriptionName(buffer.data(), *length).c_str());
    SetError(8);
    return -1;
  }
  *number = item;
  return 1;
}

// The current key of the index in buffer: its length, or -1.
int CurrentKey(isam_index* index, std::vector<uint8_t>& buffer) {
  int length = 0;
  int at = qbscbkln(index->tree, &length);
  if (at == 1 && static_cast<size_t>(length) <= buffer.size())
    at = qbscbkey(index->tree, buffer.data(), static_cast<int>(buffer.size()));
  if (at == 1) return length;
  // at is still 1 here when the key is longer than the buffer, which gives 9 just as -1 does;
  // other results give 4.
  SetError(at == -1 || at == 1 ? 9 : 4);
  return -1;
}

}  // namespace

isam_index* ihandle(isam_db* db, const char* name) {
  SetError(0);
  Locked locked;
  if (!locked.Db(db)) return nullptr;
  isam_index* index = FindOwnIndex(db, name);
  if (index != nullptr) return index;
  if (db->has_index_file) {
    KF_ERROR("Couldn't locate index %s", name);
    SetError(8);
  } else {
    SetError(12);
  }
  return nullptr;
}

isam_index* iopen_index(isam_db* db, const char* name) {
  SetError(0);
  Locked locked;
  if (!locked.Db(db)) return nullptr;
  SetCurrentDb(db);
  IsamGlobals* globals = ThreadGlobals();
  if (globals == nullptr) {
    KF_ERROR("Invalid DB object");
    SetError(1);
    return nullptr;
  }
  if (db->descriptions == nullptr) {
    SetError(12);
    return nullptr;
  }
  int length = 0;
  int number = 0;
  if (I_find_index(db, name, globals->key_buffer, &length, &number) != 1) return nullptr;
  std::unique_ptr<isam_index> index = I_iopen(db, globals->key_buffer.data(), length, number);
  if (index == nullptr) return nullptr;
  isam_index* cursor = index.get();
  // The caller gets a plain pointer while user_cursors owns the object. Its position is separate
  // from that of the own index, and it lives until iclose_index, irmindex or I_ifclose frees it.
  db->user_cursors.push_front(std::move(index));
  return cursor;
}

int iclose_index(isam_db* db, isam_index* index) {
  SetError(0);
  Locked locked;
  if (!locked.Index(db, index, IndexKind::kUserCursors)) return -1;
  int result = 1;
  if (index->tree != nullptr && qbscbclo(index->tree) != 1) {
    SetError(9);
    result = -1;
  }
  // The object is freed even when its handle did not close, so the caller's pointer is dangling
  // from here on, whatever the result.
  db->user_cursors.remove_if([index](const auto& entry) { return entry.get() == index; });
  return result;
}

int imkindex(isam_db* db, const char* name, const char* const* keyFields) {
  SetError(0);
  Locked locked;
  if (!locked.Db(db)) return -1;
  SetCurrentDb(db);
  for (const auto& index : db->own_indexes) {
    if (NameEquals(index.get(), name)) {
      KF_ERROR("Duplicate index name %s", name);
      SetError(17);
      return -1;
    }
  }
  IsamGlobals* globals = ThreadGlobals();
  if (globals == nullptr) {
    KF_ERROR("Unable to locate thread variables");
    SetError(5);
    return -1;
  }
  for (size_t i = 0; keyFields != nullptr && keyFields[i] != nullptr; ++i) {
    std::string field(keyFields[i]);
    const size_t colon = field.find(':');
    // Drops the segment before the lookup, so "name:3,4" is checked as "name". A colon at position
    // 255 or later is left in place.
    if (colon != std::string::npos && colon < 255) field.resize(colon);
    bool known = false;
    for (uint32_t f = 0; f < db->field_count && !known; ++f)
      known = BSS1_Match(db->descriptors[f], field.c_str(), 0) == 0;
    if (!known) {
      KF_ERROR("Invalid field name %s", keyFields[i]);
      SetError(18);
      return -1;
    }
  }
  if (db->descriptions == nullptr) {
    SetError(12);
    return -1;
  }
  std::vector<uint8_t>& key = globals->key_buffer;
  int length = I_mkdesc(name, keyFields, key);
  if (length < 0) return -1;
  int number = FreeNumber(db);
  if (number < 0) {
    SetError(13);
    return -1;
  }
  db->changed = true;
  int inserted = qbscbins(db->descriptions, key.data(), length, number, 0);
  if (inserted == -1) {
    SetError(9);
    return -1;
  }
  if (inserted != 1) return inserted;
  std::unique_ptr<isam_index> made = I_iopen(db, key.data(), length, number);
  if (made == nullptr) return -1;
  isam_index* index = made.get();
  // The index must be in own_indexes before its keys go in: I_keycmp finds it there by the class
  // byte, and without it would order the keys bytewise instead of by field type.
  db->own_indexes.push_front(std::move(made));
  ++db->index_count;

  // Every record gets its key; holes met by the physical walk are passed over.
  isam_index walker;
  walker.db = db;
  int result = 1;
  int first_error = 0;
  uint32_t seen = 0;
  for (int step = I_findhead(db, &walker); step != kCursorAfterLast;
       step = I_findnext(db, &walker)) {
    if (step == -1) return -1;
    int32_t slot_length = 0;
    if (I_reclen(db, walker.slot, &slot_length) != 1) return -1;
    if (slot_length > 0) {
      FetchedRecord record;
      if (!I_fetchrec(db, walker.slot, &record) ||
          I_up1index(index, record.fields.data(), walker.slot) != 1) {
        // A record that cannot be indexed, such as one with a duplicate key in a unique index,
        // does not stop the walk. The index stays in the file and in the list even when the result
        // is -1.
        if (result == 1) first_error = ErrorNumber();
        result = -1;
      }
    }
    ProcessState* process = StateIfMade();
    if (process != nullptr && process->progress != nullptr) process->progress(++seen);
  }
  if (I_findhead(db, index) == -1) return -1;
  // The end of the physical walk leaves error 7; the first failure is what the caller
  // needs to see.
  SetError(result == 1 ? 0 : first_error);
  return result;
}

int irmindex(isam_db* db, const char* name) {
  isam_index* index = ihandle(db, name);
  if (index == nullptr) return -1;
  Locked locked;
  if (!locked.Db(db)) return -1;
  SetCurrentDb(db);
  if (index->number == 0) {
    SetError(6);
    return -1;
  }
  db->changed = true;
  uint32_t removed = 0;
  for (;;) {
    // The pair at the head is gone after each pass, so the loop starts from the head again until
    // there is no first key. The key to delete is rebuilt from the record's values, which is why
    // the record is fetched.
    int head = I_findhead(db, index);
    if (head == -1) return -1;
    if (head != 1) break;
    int32_t address = 0;
    if (qbscbcur(index->tree, &address) != 1) {
      SetError(9);
      return -1;
    }
    FetchedRecord record;
    if (!I_fetchrec(db, address, &record) || I_del1index(index, record.fields.data(), address) != 1)
      return -1;
    ProcessState* process = StateIfMade();
    if (process != nullptr && process->progress != nullptr) process->progress(++removed);
  }
  IsamGlobals* globals = ThreadGlobals();
  std::vector<uint8_t>& key = globals->key_buffer;
  int length = I_mkdesc(index->name.c_str(), nullptr, key);
  int32_t item = 0;
  int found = length < 0 ? -1 : qbscbfnd(db->descriptions, key.data(), length, &item);
  if (found != QBSCB_FOUND && found != QBSCB_NOT_FOUND_NEXT) {
    SetError(8);
    return -1;
  }
  if (qbscbkln(db->descriptions, &length) != 1 || static_cast<size_t>(length) > key.size() ||
      qbscbkey(db->descriptions, key.data(), static_cast<int>(key.size())) != 1) {
    SetError(9);
    return -1;
  }
  // The search may have stopped on the next description: with "a" missing it could reach "ab".
  // Comparing the full name keeps that one from being deleted.
  if (key[0] != kClassDescription || DescriptionName(key.data(), length) != index->name) {
    SetError(8);
    return -1;
  }
  if (qbscbdel(db->descriptions, key.data(), length, item) != 1) {
    SetError(9);
    return -1;
  }
  // Copied, because index and its name are freed before the user cursors are matched against it.
  const std::string removed_name = index->name;
  if (index->tree != nullptr) qbscbclo(index->tree);
  db->own_indexes.remove_if([index](const auto& entry) { return entry.get() == index; });
  --db->index_count;
  // Cursors on the removed index go too, and pointers to them become invalid. For "cust" this
  // takes "CUST" and "cust,U" but not "customer", whose next character is not a comma. The size
  // test guards the subscript.
  for (auto it = db->user_cursors.begin(); it != db->user_cursors.end();) {
    if (NameEquals(it->get(), removed_name.c_str()) ||
        ((*it)->name.size() > removed_name.size() && (*it)->name[removed_name.size()] == ',' &&
         BSS1_Match((*it)->name.c_str(), removed_name.c_str(), removed_name.size()) == 0)) {
      if ((*it)->tree != nullptr) qbscbclo((*it)->tree);
      it = db->user_cursors.erase(it);
    } else {
      ++it;
    }
  }
  return 1;
}

int imatchkey(isam_db* db, isam_index* index, const uint8_t* const* key_values) {
  SetError(0);
  Locked locked;
  if (!locked.Index(db, index)) return -1;
  SetCurrentDb(db);
  IsamGlobals* globals = ThreadGlobals();
  if (globals == nullptr) {
    SetError(5);
    return -1;
  }
  if (index->number == 0) {
    SetError(6);
    return -1;
  }
  int current = CurrentKey(index, globals->key_buffer);
  if (current < 0) return -1;
  std::vector<uint8_t> glued(globals->key_buffer.size());
  size_t count = 0;
  while (key_values[count] != nullptr) ++count;
  int length = I_gluekey(index, key_values, count, glued.data(), glued.size());
  if (length < 0) return -1;
  // Cuts the stored key to the glued length, so values for the leading fields alone are enough. A
  // string must still match whole: "Sm" glues to 4 bytes with class byte and NUL, the stored
  // "Smith" is cut to "Smi", and 3 characters against 2 is no match.
  const int compared = current < length ? current : length;
  return I_keycmp(glued.data(), length, globals->key_buffer.data(), compared) == 0 ? 1 : 0;
}

// Walks the current key field by field. Unlike in imatchkey, a string value matches as a prefix,
// so "Sm" fits "Smith"; an empty string or a missing value accepts whatever the key holds.
int ipartialmatch(isam_db* db, isam_index* index, const uint8_t* const* key_values) {
  SetError(0);
  Locked locked;
  if (!locked.Index(db, index)) return -1;
  IsamGlobals* globals = ThreadGlobals();
  if (globals == nullptr) {
    SetError(5);
    return -1;
  }
  if (index->number == 0) {
    SetError(6);
    return -1;
  }
  int current = CurrentKey(index, globals->key_buffer);
  if (current < 0) return -1;
  const uint8_t* key = globals->key_buffer.data();
  size_t at = 1;
  const size_t end = static_cast<size_t>(current);
  bool values_left = true;
  for (size_t i = 0; i < index->key_fields.size() && at < end; ++i) {
    // After the first null, key_values is not read again, since the null ends the array.
    const uint8_t* value = values_left ? key_values[i] : nullptr;
    if (value == nullptr) values_left = false;
    const size_t field = static_cast<size_t>(index->key_fields[i]);
    const uint8_t type = db->types[field];
    size_t width = 0;
    if (type == I_STRING || type == I_CSTRING) {
      const char* text = reinterpret_cast<const char*>(key + at);
      width = strnlen(text, end - at) + 1;
      if (value != nullptr && value[0] != 0) {
        const size_t n = std::strlen(reinterpret_cast<const char*>(value));
        // A value longer than the stored text cannot be its prefix, and stopping here keeps the
        // comparison within the key.
        if (n > width - 1) return 0;
        const int order = type == I_STRING
                              ? BSS1_Match(text, reinterpret_cast<const char*>(value), n)
                              : std::memcmp(text, value, n);
        if (order != 0) return 0;
      }
    } else {
      width = FieldWidth(db, field, nullptr);
      if (width > end - at) return 0;
      if (value != nullptr) {
        bool equal = std::memcmp(key + at, value, width) == 0;
        // Floating-point numbers are compared by value, not by bytes: -0.0 matches 0.0, and NaN
        // does not match even itself.
        if (type == I_FLOAT) {
          equal = std::bit_cast<float>(qfn::LoadLE32(key + at)) ==
                  std::bit_cast<float>(qfn::LoadLE32(value));
        } else if (type == I_DOUBLE) {
          equal = std::bit_cast<double>(qfn::LoadLE64(key + at)) ==
                  std::bit_cast<double>(qfn::LoadLE64(value));
        }
        if (!equal) return 0;
      }
    }
    at += width;
  }
  return 1;
}

}  // namespace qbsfiles::isam
