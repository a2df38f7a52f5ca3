/*
 * Turns a stored index description into the name, key fields and segments of an isam_index.
 * DescriptionName comes first, because I_pull_desc counts the unique marks in index->name and uses
 * that name's size to find where the key fields begin. I_pull_desc then looks up the key fields
 * one by one among the database's descriptors and keeps the segment list parallel to the field
 * list.
 */
#include "isam/index_desc.h"

#include <cstring>

#include "files/trace.h"
#include "isam/state.h"
#include "qfn/bss1.h"

namespace qbsfiles::isam {

namespace {

// Counts commas followed by U or u, so "cust,U" gives 1. The bound i + 1 < size() keeps name[i +
// 1] inside the name and copes with an empty one.
int UniqueMarks(const std::string& name) {
  int count = 0;
  for (size_t i = 0; i + 1 < name.size(); ++i) {
    if (name[i] == ',' && (name[i + 1] == 'U' || name[i + 1] == 'u')) ++count;
  }
  return count;
}

int Digits(const char** text) {
  int value = 0;
  for (; **text >= '0' && **text <= '9'; ++*text) {
    // Once value reaches 100000000, further digits are skipped but still consumed, which keeps
    // value below 1000000000 and clear of int overflow.
    if (value < 100000000) value = value * 10 + (**text - '0');
  }
  return value;
}

// The first field whose descriptor equals the key field's text, case-blind; -1 when none.
int I_mat_namelist(const isam_db* db, const char* keyField) {
  for (uint32_t field = 0; field < db->field_count; ++field) {
    if (BSS1_Match(db->descriptors[field], keyField, 0) == 0) return static_cast<int>(field);
  }
  return -1;
}

}  // namespace

std::string DescriptionName(const uint8_t* key, int length) {
  if (length <= 1) return std::string();
  const char* name = reinterpret_cast<const char*>(key + 1);
  return std::string(name, strnlen(name, static_cast<size_t>(length - 1)));
}

int I_pull_desc(isam_db* db, const uint8_t* key, int length, isam_index* index) {
  index->unique_count = UniqueMarks(index->name);
  index->key_fields.clear();
  index->segments.clear();
  if (index->number == 0) {
    for (uint32_t field = 0; field < db->field_count; ++field)
      index->key_fields.push_back(static_cast<int>(field));
    return 1;
  }
  // The key fields: every NUL-terminated string after the name's NUL.
  size_t at = 1 + index->name.size() + 1;
  const size_t end = static_cast<size_t>(length);
  while (at < end) {
    const char* begin = reinterpret_cast<const char*>(key + at);
    const void* nul = std::memchr(begin, '\0', end - at);
    if (nul == nullptr) break;
    std::string keyField(begin, static_cast<const char*>(nul));
    at += keyField.size() + 1;
    size_t colon = keyField.find(':');
    if (colon != std::string::npos) {
      const char* digits = keyField.c_str() + colon + 1;
      int start = 0;
      int segment_length = Digits(&digits);
      // ":3,4" is start 3, length 4; ":8" has no comma and is start 0, length 8.
      if (*digits == ',') {
        ++digits;
        start = segment_length;
        segment_length = Digits(&digits);
      }
      if (segment_length != 0) keyField.resize(colon);
      // The first segment met back-fills {0, 0} for the fields before it, so segments[i] belongs
      // to key_fields[i]. With no segment at all the list stays empty.
      if (index->segments.empty()) index->segments.assign(index->key_fields.size(), {0, 0});
      index->segments.emplace_back(start, segment_length);
    } else if (!index->segments.empty()) {
      index->segments.emplace_back(0, 0);
    }
    int field = I_mat_namelist(db, keyField.c_str());
    if (field < 0) {
      KF_ERROR("No match for %s was found", keyField.c_str());
      SetError(12);
      return -1;
    }
    index->key_fields.push_back(field);
  }
  return 1;
}

}  // namespace qbsfiles::isam
