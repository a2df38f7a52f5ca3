// The media registry: look-up and growth of the media-type tables, and the two media
// exports. Everything here runs under the media lock.
#include <cstring>
#include <new>

#include "base_block.h"
#include "status_table.h"

namespace qwb {
namespace {

// Holds the lock for a scope, so that the early error returns below release it as well.
class MediaLock {
 public:
  explicit MediaLock(CodeDatabase* db) : db_(db) { BSS1_GetLock(&db_->media_lock); }
  ~MediaLock() { BSS1_ReleaseLock(&db_->media_lock); }
  // A copied guard would release the same lock twice.
  MediaLock(const MediaLock&) = delete;
  MediaLock& operator=(const MediaLock&) = delete;

 private:
  CodeDatabase* db_;
};

// The smallest multiple of unit that is at least count + extra.
size_t Grown(size_t count, size_t extra, size_t unit) { return (count + extra + unit - 1) / unit * unit; }

// The NUL is there because QWB1_QueryMedia hands the stored name out as a plain char pointer. The
// caller owns the copy until a row takes it over; null means no memory.
char* CopyName(std::string_view text) {
  char* copy = new (std::nothrow) char[text.size() + 1];
  if (copy == nullptr) return nullptr;
  memcpy(copy, text.data(), text.size());
  copy[text.size()] = '\0';
  return copy;
}

}  // namespace

// Finds the pair or adds what is new of it. It takes no lock itself: the caller holds the media
// lock, as LookupMedia does. The output rows, either of which may be null, are set on success
// only. When the type can be added but the subtype cannot, the type stays in its table and the
// next call finds it.
QWB1_stc_t RegisterMedia(CodeDatabase* db, std::string_view type, std::string_view subtype,
                         const MediaType** type_row, const MediaSubtype** subtype_row) {
  RAS1_DECLARE("QWB");
  if (type.empty() || subtype.empty()) return QWB_QUIET_CODE(QWB1_STC_MEDIASYNTAXERROR);
  const MediaType* found_type = nullptr;
  for (const MediaType* row : db->types)
    if (SameText(std::string_view(row->name, row->length), type)) {
      found_type = row;
      break;
    }
  try {
    if (found_type == nullptr) {
      if (db->types.size() == db->types.capacity()) {
        // Growing before the row is made lets push_back run within the capacity, where it cannot
        // throw and leave the new row without an owner. With 32 types in a full table, 32 + 15 =
        // 47 rounds up to 64.
        db->types.reserve(Grown(db->types.size(), 15, 32));
        if (RAS1_Sync(&RAS1__EPB_) & RAS1_DETAIL)
          RAS1_Printf(&RAS1__EPB_, __LINE__, "cdbMTE expanded to %u entries at %p\n",
                      static_cast<unsigned>(db->types.capacity()), static_cast<void*>(db->types.data()));
      }
      char* name = CopyName(type);
      // The code is the row's index, since the size is read just before the row is appended.
      // MediaRow and MediaName index by code, so rows must not be removed or reordered.
      auto* row = name ? new (std::nothrow) MediaType{name, static_cast<uint32_t>(db->types.size()),
                                                     static_cast<uint32_t>(type.size())}
                       : nullptr;
      // Reached when either allocation failed; deleting a null name does nothing.
      if (row == nullptr) {
        delete[] name;
        return QWB_CODE(QWB1_STC_NOMEMORY);
      }
      db->types.push_back(row);
      found_type = row;
      if (RAS1_Sync(&RAS1__EPB_) & RAS1_DETAIL)
        RAS1_Printf(&RAS1__EPB_, __LINE__, "Media type %u assigned to \"%.*s\"\n", row->code,
                    static_cast<int>(type.size()), type.data());
    }
    const MediaSubtype* found = nullptr;
    for (const MediaSubtype* row : db->subtypes)
      if (row->type == found_type->code && SameText(std::string_view(row->name, row->length), subtype)) {
        found = row;
        break;
      }
    if (found == nullptr) {
      if (db->subtypes.size() == db->subtypes.capacity()) {
        // A full table of 256 grows to 512: 256 + 127 = 383, rounded up to a multiple of 256.
        db->subtypes.reserve(Grown(db->subtypes.size(), 127, 256));
        if (RAS1_Sync(&RAS1__EPB_) & RAS1_DETAIL)
          RAS1_Printf(&RAS1__EPB_, __LINE__, "cdbMSE expanded to %u entries at %p\n",
                      static_cast<unsigned>(db->subtypes.capacity()),
                      static_cast<void*>(db->subtypes.data()));
      }
      char* name = CopyName(subtype);
      // Subtype codes run through one table for all types, so a subtype's code alone leads to its
      // type, through the type field.
      auto* row = name ? new (std::nothrow) MediaSubtype{name, found_type->code,
                                                        static_cast<uint32_t>(db->subtypes.size()),
                                                        static_cast<uint32_t>(subtype.size())}
                       : nullptr;
      if (row == nullptr) {
        delete[] name;
        return QWB_CODE(QWB1_STC_NOMEMORY);
      }
      db->subtypes.push_back(row);
      found = row;
      if (RAS1_Sync(&RAS1__EPB_) & RAS1_DETAIL)
        RAS1_Printf(&RAS1__EPB_, __LINE__, "Media codes %u/%u assigned to \"%.*s/%.*s\"\n",
                    found_type->code, row->code, static_cast<int>(type.size()), type.data(),
                    static_cast<int>(subtype.size()), subtype.data());
    }
    if (type_row) *type_row = found_type;
    if (subtype_row) *subtype_row = found;
  } catch (const std::bad_alloc&) {
    return QWB_CODE(QWB1_STC_NOMEMORY);
  }
  return QWB1_STC_OK;
}

// A look-up also registers: a pair not seen before gets the next code. The code is left untouched
// on failure.
QWB1_stc_t LookupMedia(std::string_view type, std::string_view subtype, uint32_t* code) {
  CodeDatabase* db = &Base()->db;
  MediaLock lock(db);
  const MediaSubtype* row = nullptr;
  QWB1_stc_t status = RegisterMedia(db, type, subtype, nullptr, &row);
  if (status == QWB1_STC_OK) *code = row->code;
  return status;
}

const MediaSubtype* MediaRow(uint32_t code) {
  CodeDatabase* db = &Base()->db;
  MediaLock lock(db);
  // The lock covers the indexing, because an append may move the table's array. The row is an
  // allocation of its own and keeps its address, so the pointer stays good after the lock is
  // released.
  return code < db->subtypes.size() ? db->subtypes[code] : nullptr;
}

// The views point into the rows' names rather than at copies, and are set only when the code is
// known.
bool MediaName(uint32_t code, std::string_view* type, std::string_view* subtype) {
  CodeDatabase* db = &Base()->db;
  MediaLock lock(db);
  if (code >= db->subtypes.size()) return false;
  const MediaSubtype* row = db->subtypes[code];
  const MediaType* type_row = db->types[row->type];
  *type = std::string_view(type_row->name, type_row->length);
  *subtype = std::string_view(row->name, row->length);
  return true;
}

bool IsTextMedia(uint32_t code) {
  const MediaSubtype* row = MediaRow(code);
  // An unknown code, kNoMedia among them, finds no row and so counts as not text.
  return row && row->type == kTextType;
}

}  // namespace qwb

using namespace qwb;

extern "C" QWB1_stc_t QWB1_ConvertMedia(uint32_t* code, const char* text, uint32_t length) {
  RAS1_FUNCTION("QWB");
  std::string_view media(text ? text : "", text ? length : 0);
  size_t slash = media.find('/');
  // Both sides of the first slash must have text. In "text/" the slash is at 4 and 4 + 1 reaches
  // the size 5, so it is refused; "/html" fails on the slash at 0. Null text becomes an empty view
  // and fails here too.
  if (slash == std::string_view::npos || slash == 0 || slash + 1 >= media.size())
    RAS1_RETURN(QWB_CODE(QWB1_STC_MEDIASYNTAXERROR));
  RAS1_RETURN(LookupMedia(media.substr(0, slash), media.substr(slash + 1), code));
}

extern "C" QWB1_stc_t QWB1_QueryMedia(uint32_t length, void* record, uint32_t code) {
  RAS1_FUNCTION("QWB");
  if (length <= 3 || record == nullptr) RAS1_RETURN(QWB_CODE(QWB1_STC_BUFTOOSMALL));
  CodeDatabase* db = &Base()->db;
  MediaLock lock(db);
  if (code >= db->subtypes.size()) RAS1_RETURN(QWB_CODE(QWB1_STC_BADMEDIACODE));
  const MediaSubtype* row = db->subtypes[code];
  const MediaType* type = db->types[row->type];
  // Clears no more than the caller's room and no more than the structure, so a field that does not
  // fit is left out and bytes after the structure stay as they were.
  memset(record, 0, length < sizeof(QWB1_mediainfo_t) ? length : sizeof(QWB1_mediainfo_t));
  auto* out = static_cast<QWB1_mediainfo_t*>(record);
  // A field is written only when it fits whole: one of 8 bytes at offset 8 needs a length of at
  // least 16.
  auto covers = [&](size_t offset, size_t size) { return offset + size <= length; };
  // The full size of the structure, even when the caller gave less room, so that a caller can tell
  // its record was cut short.
  out->size = sizeof(QWB1_mediainfo_t);
  // The name pointers lead into the registry's own rows; the caller must not free or change them.
  if (covers(offsetof(QWB1_mediainfo_t, type), sizeof(void*))) out->type = type->name;
  if (covers(offsetof(QWB1_mediainfo_t, type_length), 4)) out->type_length = type->length;
  if (covers(offsetof(QWB1_mediainfo_t, subtype), sizeof(void*))) out->subtype = row->name;
  if (covers(offsetof(QWB1_mediainfo_t, subtype_length), 4)) out->subtype_length = row->length;
  if (covers(offsetof(QWB1_mediainfo_t, type_code), 4)) out->type_code = type->code;
  RAS1_RETURN(QWB1_STC_OK);
}
