#include "affldr.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "affmgr.h"
#include "qbs_trace.h"
#include "qbscore/memberlib.h"
#include "qbscore/sdmap.h"

using qbs::kTraceDetail;
using qbs::kTraceError;
using qbs::kTraceFlow;

namespace {

constexpr int kRecordLength = 512;

bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_space(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

}  // namespace

void affldr_init_stamp_record(affldr_file_record_t* record) {
  record->name[0] = '\0';
  record->stamp[0] = '\0';
}

void affldr_init(affldr_t* loader, affmgr_t* manager) {
  std::memset(loader, 0, sizeof *loader);
  HDC1_Init(&loader->stamps, 257);
  loader->stamps.key_release = nullptr;  // the key lives in the record
  affblk_init(&loader->pending);
  loader->manager = manager;
}

void affldr_destroy(affldr_t* loader) { HDC1_Destroy(&loader->stamps); }

void trim_file_name(const char* member, char* out) {
  int end = 0;
  for (int i = 0; i < 256 && member[i]; ++i) {
    char c = member[i];
    out[i] = is_space(c) ? c : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (!is_space(c)) end = i + 1;
  }
  out[end] = '\0';
}

int get_key_value(char* line, char** key, char** value) {
  enum { kBeforeKey, kInKey, kBeforeValue, kInQuoted, kInPlain, kDone } state = kBeforeKey;
  char quote = 0;
  *key = *value = nullptr;
  for (char* p = line; state != kDone; ++p) {
    char c = *p;
    switch (state) {
      case kBeforeKey:
        if (!c) state = kDone;
        else if (!is_space(c)) {
          *key = p;
          state = kInKey;
        }
        break;
      case kInKey:
        if (!c) state = kDone;
        else if (is_space(c)) {
          *p = '\0';
          state = kBeforeValue;
        }
        break;
      case kBeforeValue:
        if (!c) state = kDone;
        else if (c == '"' || c == '\'') {
          quote = c;
          *value = p + 1;
          state = kInQuoted;
        } else if (!is_space(c)) {
          *value = p;
          state = kInPlain;
        }
        break;
      case kInQuoted:
        if (!c) state = kDone;
        else if (c == quote) {
          *p = '\0';
          state = kDone;
        }
        break;
      case kInPlain:
        if (!c) state = kDone;
        else if (is_space(c)) {
          *p = '\0';
          state = kDone;
        }
        break;
      case kDone:
        break;
    }
  }
  return *key && *value && std::strncmp(*key, "//", 2) != 0 ? 1 : 0;
}

int affldr_check_timestamp(affldr_t* loader, const char* line) {
  loader->file_stamp[0] = '\0';
  int result = -2;
  if (const char* at = std::strstr(line, "//")) {
    at += 2;
    while (is_blank(*at)) ++at;
    if (strnlen(at, 16) == 16) {
      std::memcpy(loader->file_stamp, at, 16);
      loader->file_stamp[16] = '\0';
      result = 0;
    }
  }
  auto* record = static_cast<affldr_file_record_t*>(HDC1_Find(&loader->stamps, loader->file_name));
  if (result == 0 && record) {
    if (std::strcmp(record->stamp, loader->file_stamp) < 0) {
      QBS_TRACE(kTraceFlow, "File <%s> stamp has changed.  Reloading...", loader->file_name);
      std::memcpy(record->stamp, loader->file_stamp, sizeof record->stamp);
      return 0;
    }
    QBS_TRACE(kTraceFlow, "File <%s> stamp has not changed.", loader->file_name);
    return -1;
  }
  if (record) return result;  // no stamp on this line, file already known
  QBS_TRACE(kTraceFlow, "Loading File <%s> for the first time stamp <%s>.", loader->file_name, loader->file_stamp);
  record = static_cast<affldr_file_record_t*>(std::malloc(sizeof(affldr_file_record_t)));
  if (!record) {
    QBS_TRACE(kTraceError, "Error: Can't allocate space for file block size <%d>",
               static_cast<int>(sizeof(affldr_file_record_t)));
    return -3;
  }
  affldr_init_stamp_record(record);
  affblk_set(record->name, sizeof record->name, loader->file_name);
  affblk_set(record->stamp, sizeof record->stamp, loader->file_stamp);
  if (HDC1_Insert(&loader->stamps, record->name, record) != 0) {
    QBS_TRACE(kTraceError, "Error: Can't insert into hash dictionary");
    std::free(record);
    return -3;
  }
  return result;
}

uint32_t affldr_process_entry(affldr_t* loader) {
  affblk_t& entry = loader->pending;
  uint32_t result = 0;
  if (!entry.id[0]) {
    // nothing collected
  } else if (entry.cls[0] && entry.cls[0] != '&') {
    // a class that is not a group symbol: ignored without a message
  } else if (!entry.text[0]) {
    QBS_TRACE(kTraceError, "Error: Missing display text.  Entry ignored");
    affblk_dump(&entry);
  } else {
    if (const sdmap_row_t* row = sdmap_get(entry.id, static_cast<uint32_t>(std::strlen(entry.id)))) {
      affblk_set(entry.id, sizeof entry.id, row->affinity);
      if (row->index == 0) entry.cls[0] = '\0';
    }
    result = affmgr_add_entry(loader->manager, &entry);
  }
  affblk_init(&entry);
  return result;
}

uint32_t affldr_process_file(affldr_t* loader) {
  char line[kRecordLength + 1];
  qbs_record_t record{line, static_cast<int16_t>(sizeof line), 0};
  uint32_t counted = 0;
  bool stamp_seen = false;
  affblk_init(&loader->pending);
  uint32_t status;
  while ((status = qbsqprdf(loader->member, &record)) == 0 || status == 7) {
    // Records come back blank-padded: the padding is not content.
    std::size_t length = std::strlen(line);
    while (length > 0 && is_space(line[length - 1])) line[--length] = '\0';
    if (!stamp_seen && counted == 0) {
      int check = affldr_check_timestamp(loader, line);
      if (check == -3) return 8;
      if (check == -1) return 0;
      if (check == 0) {
        stamp_seen = true;
        ++counted;
        continue;
      }
    }
    char* key = nullptr;
    char* value = nullptr;
    if (!get_key_value(line, &key, &value)) continue;
    affblk_t& entry = loader->pending;
    if (std::strcmp(key, "entr") == 0) {
      if (uint32_t rc = affldr_process_entry(loader)) return rc;
    } else if (std::strcmp(key, "afid") == 0) {
      affblk_set(entry.id, sizeof entry.id, value);
      entry.line = counted;
      affblk_set(entry.file, sizeof entry.file, loader->file_name);
      affblk_set(entry.timestamp, sizeof entry.timestamp, loader->file_stamp);
    } else if (std::strcmp(key, "asym") == 0) {
      affblk_set(entry.symbol, sizeof entry.symbol, value);
    } else if (std::strcmp(key, "acls") == 0) {
      affblk_set(entry.cls, sizeof entry.cls, value);
    } else if (std::strcmp(key, "acod") == 0) {
      affblk_set(entry.product, sizeof entry.product, value);
    } else if (std::strcmp(key, "atxt") == 0) {
      affblk_set(entry.text, sizeof entry.text, value);
    }
    ++counted;
  }
  if (status != 5) return 8;  // a read failure is a resource failure
  return affldr_process_entry(loader);
}

uint32_t affldr_load(affldr_t* loader) {
  qbs_library_t* library = nullptr;
  uint32_t status = qbsqpopd("ATTRLIB", 'R', &library);
  if (status != 0) {
    QBS_TRACE(kTraceError, "Error: ZUR1_OpenDir failed on <%s> status <%d>.", "ATTRLIB", static_cast<int>(status));
    return status;
  }
  char name[257];
  qbs_member_seq_t* sequence = nullptr;
  uint32_t last = 0;
  uint32_t rc;
  while ((rc = qbsqprdd(library, name, &sequence)) == 0 || rc == 7) {
    name[256] = '\0';
    trim_file_name(name, loader->file_name);
    if (!std::strstr(loader->file_name, "ATR")) continue;
    // Members are opened by the name the library listed, not the upper-cased one.
    char member[257];
    std::memcpy(member, name, sizeof member);
    uint32_t open = qbsqpopf(sequence, member, &loader->member);
    if (open != 0) {
      QBS_TRACE(kTraceError, "Error: ZUR1_OpenFile failed on <%s> status <%d>", loader->file_name,
                 static_cast<int>(open));
      last = open;
      continue;
    }
    last = affldr_process_file(loader);
    qbsqpclf(loader->member);
    loader->member = nullptr;
    if (last != 0) break;
  }
  qbsqpcld(library);
  return last;
}
