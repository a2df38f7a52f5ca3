/*
 * Carries out the file, cursor and record calls of the keyed file service on the isam database,
 * and turns its return codes and error numbers into a status and a reason. An open file carries a
 * request of its own, and each cursor gets another with its own index handle; both point back to
 * the file, so cursors must be deleted before it is closed. InitReqObj works out the key layout
 * that the searches use to split a key into parts. Positioning clears the flags by which qbsky1rs
 * decides whether to step before it reads. Changes are flushed one by one until qbsky1ff turns
 * that off.
 */
#include "service/backend.h"

#include <cstring>

#include "files/trace.h"
#include "isam/format.h"
#include "isam/operations.h"
#include "qbsfiles/qbscb.h"
#include "qbsfiles/qbsis.h"

namespace qbsfiles::service {

namespace {

constexpr int32_t kNoReason = 26;

// What a database error becomes for the caller. The tables below are indexed by the error number
// itself, so the order of their entries matters.
struct Mapping {
  int32_t status;
  int32_t reason;
};

// Database error numbers 0 to 22.
constexpr Mapping kDatabaseErrors[] = {
    {0, 26}, {1, 26}, {1, 26}, {3, 19}, {5, 27}, {7, 41}, {6, 27},  {8, 20},
    {5, 26}, {0, 0},  {5, 28}, {1, 39}, {2, 26}, {6, 27}, {5, 27},  {6, 27},
    {6, 27}, {4, 26}, {1, 26}, {6, 27}, {1, 27}, {4, 26}, {10, 26},
};
// B-tree error numbers 1 to 22 (index 0 unused).
constexpr Mapping kTreeErrors[] = {
    {8, 26}, {8, 20}, {8, 20}, {7, 41}, {8, 20}, {7, 41}, {8, 20}, {8, 20},
    {8, 20}, {8, 20}, {8, 20}, {8, 20}, {8, 20}, {8, 20}, {8, 20}, {8, 20},
    {8, 20}, {4, 27}, {4, 27}, {8, 13}, {8, 20}, {5, 28}, {5, 27},
};

// What FieldSize answers instead of a size.
constexpr int32_t kStringField = -1;    // I_STRING and I_CSTRING: no fixed place in a record
constexpr int32_t kInvalidType = -2;    // a type code the back end does not know
constexpr int32_t kInvalidLength = -3;  // a character or binary field without a usable length

// The longest record the back end lays out: a fixed-length database keeps no more data
// bytes in a slot, as its minimum record length, the 4-byte length word included, is held
// at 32767.
constexpr int32_t kMaxRecordLength =
    static_cast<int32_t>(isam::kMaxMinimumRecordLength - isam::kSlotLengthWord);

// The length of a character or binary field: the digits right after its type letter, up
// to the first non-digit. Only a length of 1 to the longest field is taken, which is then
// the length the database itself gives the field; any other text (no digits, a sign, a
// blank or a ':' first, 0, a longer length) would put this field and those after it where
// the database does not keep them, so it is kInvalidLength.
int32_t DeclaredLength(const char* digits) {
  int32_t length = 0;
  for (; *digits >= '0' && *digits <= '9'; ++digits) {
    length = length * 10 + (*digits - '0');
    // Tested at each digit, so a long run of digits ends here before the number can overflow.
    if (length > static_cast<int32_t>(isam::kMaxFieldLength)) return kInvalidLength;
  }
  return length > 0 ? length : kInvalidLength;
}

// The size the back end gives a field, or kStringField, kInvalidType or kInvalidLength.
int32_t FieldSize(uint8_t type, const char* name) {
  // Sizes are positive and the special answers negative, so callers test for the answers they
  // treat apart first and take any other negative as an unknown type.
  switch (type) {
    case QBSIS_STRING:
    case QBSIS_CSTRING:
      return kStringField;
    case QBSIS_INTEGER:
    case QBSIS_UNSIGNED:
    case QBSIS_LONG:
    case QBSIS_FLOAT:
      return 4;
    case QBSIS_DOUBLE:
      return 8;
    case QBSIS_HALF:
      return 2;
    case QBSIS_BINARY:
    case QBSIS_CHAR: {
      // The type letter follows the comma and the length follows the letter: "KEY,C20" gives 20. A
      // name without a comma is one byte long.
      const char* comma = std::strchr(name, ',');
      if (comma == nullptr) return 1;
      // With nothing after the comma, comma + 2 would point past the terminator.
      if (comma[1] == '\0') return kInvalidLength;
      return DeclaredLength(comma + 2);
    }
    default:
      return kInvalidType;
  }
}

void TraceInvalidLength(const BackendFile* file, int field) {
  KF_ERROR("invalid length in field %s, file = %s: a number 1 to %d after the type letter",
           file->field_names[field], file->database_name.c_str(),
           static_cast<int>(isam::kMaxFieldLength));
}

// Adds up the field sizes to the record length. Answers 0, 1 for a field or length that is not
// supported, or 8 for an unknown type.
int32_t QueryMaxRecLen(BackendFile* file) {
  file->max_record_length = 0;
  for (int32_t field = 0; field < file->field_count; ++field) {
    int32_t size = FieldSize(file->field_types[field], file->field_names[field]);
    if (size == kStringField) {
      KF_ERROR("field type I_STRING and I_CSTRINGis not supported. file = %s",
               file->database_name.c_str());
      return 1;
    }
    if (size == kInvalidLength) {
      TraceInvalidLength(file, field);
      return 1;
    }
    if (size < 0) {
      KF_ERROR("invalid field type %d for field %sfile = %s", file->field_types[field],
               file->field_names[field], file->database_name.c_str());
      return 8;
    }
    // Compared with the room left, so the sum is never formed too large: with 32760 of 32763 bytes
    // used, a 4-byte field is refused because only 3 remain.
    if (size > kMaxRecordLength - file->max_record_length) {
      KF_ERROR("record length of %s exceeds max (%d) at field %s", file->database_name.c_str(),
               kMaxRecordLength, file->field_names[field]);
      return 1;
    }
    file->max_record_length += size;
  }
  return 0;
}

// Opens or looks up the index and derives the length and offset of its key. After a failure the
// request is only partly filled, and the caller passes it to TerminateReqObj.
int32_t InitReqObj(Request* request, BackendFile* file, const char* index_name, bool own_index) {
  request->file = file;
  request->own_index = own_index;
  request->key_length = 0;
  request->key_offset = 0;
  request->forward_started = false;
  request->backward_started = false;
  request->key_buffer.clear();
  // A null name keeps the one already in the request, as qbsky1of sets it beforehand.
  if (index_name != nullptr) request->index_name = index_name;
  const char* name = request->index_name.c_str();
  // Only a handle opened by qbsisiop is closed again by TerminateReqObj; one from qbsisih is just
  // dropped.
  request->index = own_index ? qbsisiop(file->db, name) : qbsisih(file->db, name);
  if (request->index == nullptr) {
    KF_ERROR("Open index failed. errno = %d,file = %s. index = %s", *qbsiseno(),
             file->database_name.c_str(), name);
    return 8;
  }
  request->key_part_count = igetdesc_count(file->db, request->index);
  const char* const* description = qbsisgde(file->db, request->index);
  if (request->key_part_count <= 0 || description == nullptr) {
    KF_ERROR("InitReqObj failed. errno = %d, keyCount = %d,keyDesc = %p, file = %s", *qbsiseno(),
             request->key_part_count, static_cast<const void*>(description),
             file->database_name.c_str());
    return 8;
  }
  if (request->key_part_count > kMaxKeyParts) {
    KF_ERROR("Index %s of %s has %d key parts, more than %d", name, file->database_name.c_str(),
             request->key_part_count, kMaxKeyParts);
    return 1;
  }
  request->key_part_lengths.assign(static_cast<size_t>(request->key_part_count), 0);
  int first_field = -1;
  for (int32_t part = 0; part < request->key_part_count; ++part) {
    int field = igetdesc_fldnbr(file->db, request->index, part);
    if (field < 0) {
      int32_t ignored = 0;
      int32_t status = DiagnoseError("InitReqOBJ", &ignored);
      KF_ERROR("igetdesc_fldnbr failed. errno = %d,file = %s index = %s", *qbsiseno(),
               file->database_name.c_str(), name);
      return status;
    }
    // The first key part alone decides where the key begins in the record.
    if (part == 0) first_field = field;
    int32_t size =
        FieldSize(static_cast<uint8_t>(qbsisgft(file->db, field)), file->field_names[field]);
    if (size == kStringField) {
      KF_ERROR("Key type I_STRING not supportedfile = %s, index = %s", file->database_name.c_str(),
               name);
      return 1;
    }
    if (size == kInvalidLength) {
      TraceInvalidLength(file, field);
      return 1;
    }
    if (size < 0) {
      KF_ERROR("Invalid field type = %d,file = %s, index = %s", qbsisgft(file->db, field),
               file->database_name.c_str(), name);
      return 8;
    }
    request->key_part_lengths[static_cast<size_t>(part)] = size;
    request->key_length += size;
  }
  // The offset is the size of all fields before the first key field: after fields of 4 and 8 bytes
  // the key starts at 12. A string field among them has no fixed size, so the index is refused.
  for (int field = 0; field < first_field; ++field) {
    int32_t size = FieldSize(file->field_types[field], file->field_names[field]);
    if (size == kStringField) {
      KF_ERROR("Key type I_STRING not supportedfile = %s, index = %s", file->database_name.c_str(),
               name);
      return 1;
    }
    if (size == kInvalidLength) {
      TraceInvalidLength(file, field);
      return 1;
    }
    if (size < 0) {
      KF_ERROR("Invalid field type = %d,file = %s, index = %s", file->field_types[field],
               file->database_name.c_str(), name);
      return 1;
    }
    request->key_offset += size;
  }
  // The front end takes the key from its records at the key offset: it lies inside them.
  if (int64_t{request->key_offset} + request->key_length > file->max_record_length) {
    KF_ERROR("key of index %s, %d bytes at offset %d, is not inside the %d-byte records of %s",
             name, request->key_length, request->key_offset, file->max_record_length,
             file->database_name.c_str());
    return 1;
  }
  request->key_buffer.assign(static_cast<size_t>(request->key_length), 0);
  // One more than the parts, for the null that ends the list.
  request->key_values.assign(static_cast<size_t>(request->key_part_count) + 1, nullptr);
  return 0;
}

// Also fit for a request whose InitReqObj failed: without an index nothing is closed. The pointer
// is cleared so that a second call closes nothing twice.
int32_t TerminateReqObj(Request* request) {
  request->key_buffer.clear();
  if (request->own_index && request->index != nullptr) qbsisicl(request->file->db, request->index);
  request->index = nullptr;
  return 0;
}

// The key as the positioning calls take it: the bytes given, zero-padded to the key
// length in bytes, and a pointer per key part into them, then a null. 1 when too long.
int32_t ParseKeyInto(const Request* request, const void* key, int32_t length,
                     std::vector<uint8_t>* bytes, std::vector<const uint8_t*>* parts) {
  if (length < 0 || length > request->key_length) {
    KF_ERROR("Invalid key length %d", length);
    return 1;
  }
  // For parts of 4 and 10 bytes, a 6-byte key fills bytes 0 to 5, leaves 6 to 13 zero, and gets
  // part pointers at 0 and 4. The pointers hold only until this vector is assigned again.
  bytes->assign(static_cast<size_t>(request->key_length), 0);
  if (length > 0) std::memcpy(bytes->data(), key, static_cast<size_t>(length));
  parts->assign(static_cast<size_t>(request->key_part_count) + 1, nullptr);
  int32_t at = 0;
  for (int32_t part = 0; part < request->key_part_count; ++part) {
    (*parts)[static_cast<size_t>(part)] = bytes->data() + at;
    at += request->key_part_lengths[static_cast<size_t>(part)];
  }
  return 0;
}

// Parses into the request's own buffers, replacing the key of the call before.
int32_t ParseKey(Request* request, const void* key, int32_t length) {
  return ParseKeyInto(request, key, length, &request->key_buffer, &request->key_values);
}

const void* const* KeyValues(Request* request) {
  return reinterpret_cast<const void* const*>(request->key_values.data());
}

// Records the outcome for qbsky1ca and hands the status back, so that callers can return it
// directly. The reason is optional.
int32_t Keep(Request* request, int32_t status, int32_t reason, int32_t* out) {
  request->last_status = status;
  request->last_reason = reason;
  if (out != nullptr) *out = reason;
  return status;
}

// Bit 2 of the usage turns the flush after each change off.
bool Flushing(const BackendFile* file) { return (file->usage & 2) == 0; }

// The flush after a change (unless the file flushes on its own): 0, or the diagnosed
// status of a flush that failed, whose change is then not known to be on disk.
int32_t FlushChange(Request* request, const char* operation, int32_t* reason) {
  BackendFile* file = request->file;
  if (!Flushing(file) || qbsisfls(file->db) == 1) return 0;
  int32_t mapped = 0;
  int32_t status = DiagnoseError(operation, &mapped);
  // The flush did fail, so an error number that maps to status 0 must not pass as success; 8 with
  // reason 20 takes its place.
  if (status == 0) {
    status = 8;
    mapped = 20;
  }
  KF_ERROR("iflush_db failed - status = %d, errno = %d,file = %s, index = %s", status, *qbsiseno(),
           file->database_name.c_str(), request->index_name.c_str());
  return Keep(request, status, mapped, reason);
}

// The record at its full length: the caller's bytes, then blanks. False when too long.
bool Padded(const BackendFile* file, const void* record, int32_t length,
            std::vector<uint8_t>* out) {
  // The length is checked against the record length before the copy, which the vector's size
  // relies on.
  if (length < 0 || length > file->max_record_length) return false;
  out->assign(static_cast<size_t>(file->max_record_length), 0x20);
  if (length > 0) std::memcpy(out->data(), record, static_cast<size_t>(length));
  return true;
}

}  // namespace

// Splits a name of the form database:index. The outputs may already be set when it answers false,
// so they count only on true.
bool ParseFileName(const char* name, int32_t length, std::string* database, std::string* index) {
  if (name == nullptr || length <= 0) {
    KF_ERROR("No filename specified");
    return false;
  }
  if (static_cast<size_t>(length) > kMaxNameLength) {
    KF_ERROR("Filename length %d exceeds max (%d)", length, static_cast<int>(kMaxNameLength));
    return false;
  }
  std::string text(name, static_cast<size_t>(length));
  // The given length may take in a null or trailing blanks: the name ends at the first of either.
  // A leading blank therefore leaves no database name and is refused.
  text.resize(std::strlen(text.c_str()));
  size_t blank = text.find(' ');
  if (blank != std::string::npos) text.resize(blank);
  // "ORDERS:BYDATE" gives the database ORDERS and the index BYDATE; "ORDERS" or "ORDERS:" gets
  // kPrimaryIndex below.
  size_t colon = text.find(':');
  *database = text.substr(0, colon);
  *index = colon == std::string::npos ? std::string() : text.substr(colon + 1);
  if (database->empty() || database->size() > kMaxDatabaseName || index->size() > kMaxIndexName)
    return false;
  if (index->empty()) *index = kPrimaryIndex;
  return true;
}

// Maps the database's current error number to a status and reason, so it has to be called before
// another database call can change that number. Error 0 gives status 0 even after a failed call;
// qbsky1ff and FlushChange put 8 in its place.
int32_t DiagnoseError(const char* operation, int32_t* reason) {
  const int error = *qbsiseno();
  // The answer for numbers outside both tables, which are traced as well.
  Mapping mapping{8, kNoReason};
  // Error 9 stands for a failure in the B-tree, whose own number tells more: tree error 3 gives
  // status 7 and reason 41.
  if (error == 9) {
    const int tree = *qbscbecd();
    if (tree >= 1 && tree <= 22) {
      mapping = kTreeErrors[tree];
    } else {
      KF_ERROR("cberrcode %d encountered performing %s", tree, operation);
    }
  } else if (error >= 0 && error <= 22) {
    mapping = kDatabaseErrors[error];
  } else {
    KF_ERROR("isam_errno %d encountered performing %s", error, operation);
  }
  if (reason != nullptr) *reason = mapping.reason;
  return mapping.status;
}

// Opens the database, works out its record and key layout, and returns a handle to the file's own
// request. The outputs other than the reason are set only on success.
int32_t qbsky1of(const char* name, int32_t length, int32_t usage, int32_t* max_record_length,
                 int32_t* key_offset, int32_t* key_length, BackendHandle* handle, int32_t* reason) {
  auto file = std::make_unique<BackendFile>();
  std::string index;
  if (!ParseFileName(name, length, &file->database_name, &index)) {
    *reason = kNoReason;
    return 1;
  }
  file->request.index_name = index;
  // Bit 1 of the usage chooses open mode 2, otherwise mode 1.
  file->db = qbsisopn(file->database_name.c_str(), (usage & 1) != 0 ? 2 : 1);
  if (file->db == nullptr) {
    int32_t status = DiagnoseError("OpenFile", reason);
    KF_ERROR("iopen_db failed. errno = %d, file = %s", *qbsiseno(), file->database_name.c_str());
    return status != 0 ? status : 8;
  }
  file->usage = usage;
  file->field_count = qbsisgfc(file->db);
  file->field_names = qbsisgfn(file->db);
  file->field_types = qbsisgfd(file->db);
  int32_t status = 0;
  // Remembers whether InitReqObj ran, so that the failure path ends the request only then.
  bool request_made = false;
  if (file->field_count <= 0 || file->field_names == nullptr || file->field_types == nullptr) {
    status = DiagnoseError("OpenFile", reason);
    KF_ERROR(
        "file object init failed. errno = %d,file = %s, fieldCount = %d, fieldNames = "
        "%p,fieldTypes = %p",
        *qbsiseno(), file->database_name.c_str(), file->field_count,
        static_cast<const void*>(file->field_names), static_cast<const void*>(file->field_types));
  }
  if (status == 0) {
    status = QueryMaxRecLen(file.get());
    if (status != 0) {
      KF_ERROR("QueryMaxRecLen failed. status = %d file = %s", status, file->database_name.c_str());
      *reason = kNoReason;
    }
  }
  if (status == 0) {
    request_made = true;
    status = InitReqObj(&file->request, file.get(), nullptr, false);
    if (status != 0) *reason = kNoReason;
  }
  if (status != 0) {
    // The request goes before the database, since ending it may still use the open database.
    if (request_made) TerminateReqObj(&file->request);
    qbsisclo(file->db);
    return status;
  }
  *max_record_length = file->max_record_length;
  *key_offset = file->request.key_offset;
  *key_length = file->request.key_length;
  handle->word1 = handle->word2 = 0;
  // From here the handle owns the file. The request is a member of it, and its back pointer lets
  // qbsky1cf find and delete the whole.
  handle->request = &file.release()->request;
  return 0;
}

// Ends the file whatever the close answers: after a failed status the handle is just as dead, so
// the call must not be repeated.
int32_t qbsky1cf(BackendHandle handle, int32_t* reason) {
  BackendFile* file = handle.request->file;
  TerminateReqObj(&file->request);
  int32_t status = 0;
  // The close flushes a file open for update: a flush that failed is answered.
  if (qbsisclo(file->db) != 1) {
    status = DiagnoseError("CloseFile", reason);
    KF_ERROR("iclose_db failed. errno = %d, file = %s", *qbsiseno(), file->database_name.c_str());
  }
  delete file;
  return status;
}

int32_t qbsky1ff(BackendHandle handle) {
  BackendFile* file = handle.request->file;
  // From now on FlushChange leaves the changes of this file unflushed; the one flush here covers
  // those made so far. The bit stays set even when this flush fails.
  file->usage |= 2;
  if (qbsisfls(file->db) == 1) return 0;
  int32_t status = DiagnoseError("FlushFile", nullptr);
  KF_ERROR("iflush_db failed. errno = %d, file = %s", *qbsiseno(), file->database_name.c_str());
  return status != 0 ? status : 8;
}

// Makes a cursor on the index the file was opened with. It opens its own index handle, so that its
// position is kept apart from the file's request.
int32_t qbsky1cc(BackendHandle file_handle, const void* key, int32_t key_length, int32_t wait,
                 BackendHandle* cursor, int32_t* reason) {
  BackendFile* file = file_handle.request->file;
  auto request = std::make_unique<Request>();
  int32_t status = InitReqObj(request.get(), file, file->request.index_name.c_str(), true);
  if (status != 0) {
    TerminateReqObj(request.get());
    return status;
  }
  static const uint8_t empty[1] = {0};
  // kLastEntry is a marker address and not a key, so it is replaced before anything could read
  // through it; here it starts the cursor like no key at all.
  if (key == nullptr || key == kLastEntry || key_length == 0) {
    key = empty;
    key_length = 0;
  }
  // The unique_ptr still owns the request while it is positioned; only success passes it to the
  // caller.
  BackendHandle made{0, 0, request.get()};
  // An empty key is an all-zero key: the cursor stands on the first entry.
  status = key_length == 0 ? qbsky1sp(made, empty, 0, wait, reason)
                           : qbsky1sp(made, key, key_length, wait, reason);
  if (status != 0) {
    KF_ERROR("qbsky1sp failed status = %d,reason = %d. file = %s index = %s key = %*s", status,
             *reason, file->database_name.c_str(), request->index_name.c_str(), key_length,
             static_cast<const char*>(key));
    TerminateReqObj(request.get());
    return status;
  }
  *cursor = BackendHandle{0, 0, request.release()};
  return 0;
}

int32_t qbsky1dc(BackendHandle cursor, int32_t wait, int32_t* reason) {
  (void)wait;
  (void)reason;
  // Closes the index through the request's file, so the file must still be open and the request
  // not yet deleted.
  TerminateReqObj(cursor.request);
  delete cursor.request;
  return 0;
}

// Places the request on the first entry for a null key, on the last for kLastEntry, and otherwise
// by a search for the key, zero-padded when short.
int32_t qbsky1sp(BackendHandle handle, const void* key, int32_t key_length, int32_t wait,
                 int32_t* reason) {
  (void)wait;
  Request* request = handle.request;
  isam_db* db = request->file->db;
  int result = 0;
  if (key == nullptr) {
    result = qbsisfhd(db, request->index);
  } else if (key == kLastEntry) {
    result = qbsisftl(db, request->index);
  } else {
    if (ParseKey(request, key, key_length) != 0) {
      KF_ERROR("ParseKey failed. key = %*s, keyLength = %d", key_length,
               static_cast<const char*>(key), key_length);
      // Only the status is kept on this path; the reason, in the request and for the caller, stays
      // as it was.
      request->last_status = 1;
      return 1;
    }
    result = qbsisfky(db, request->index, KeyValues(request));
  }
  if (result == 1 || result == 2 || result == 3) {
    // With both flags off, the next read in either direction returns the entry stood on instead of
    // stepping past it.
    request->forward_started = request->backward_started = false;
    return Keep(request, 0, kNoReason, reason);
  }
  if (result == -2 || result == -3) return Keep(request, 5, 14, reason);
  if (result == -1) {
    int32_t mapped = 0;
    int32_t status = DiagnoseError("SetCursorPosition", &mapped);
    KF_ERROR("isam error. errno = %d,file = %s, key = %*s", *qbsiseno(),
             request->file->database_name.c_str(), key_length,
             key != nullptr && key != kLastEntry ? static_cast<const char*>(key) : "");
    return Keep(request, status, mapped, reason);
  }
  KF_ERROR("Unknown isam rc = %d", result);
  return Keep(request, 8, kNoReason, reason);
}

// Reads the next record in a direction, where a nonzero direction is forward. After positioning on
// B, forward reads give B and then C, and a backward read after that gives B again.
int32_t qbsky1rs(BackendHandle handle, int32_t direction, void* buffer, int32_t length,
                 int32_t wait, int32_t* record_length, int32_t* reason) {
  (void)wait;
  Request* request = handle.request;
  // Stays kNone for the first read in a direction after positioning, which takes the current
  // entry.
  isam::ReadStep step = isam::ReadStep::kNone;
  if (direction != 0) {
    if (request->forward_started) step = isam::ReadStep::kNext;
  } else if (request->backward_started) {
    step = isam::ReadStep::kPrevious;
  }
  int data = 0;
  bool read_reached = false;
  // The step and the read under one hold of the database lock: another thread's change
  // cannot move the cursor between them.
  int result = isam::ireadstep(request->file->db, request->index, step,
                               static_cast<uint8_t*>(buffer), length, &data, &read_reached);
  // Both flags are set together, so a change of direction steps too and does not repeat the record
  // just read. This depends on read_reached and not on the result.
  if (read_reached) request->forward_started = request->backward_started = true;
  // A record longer than the buffer still succeeds, with the length cut to the buffer: 80 bytes
  // for a buffer of 50 answers 50.
  if (result == 1) {
    *record_length = data > length ? length : data;
    return Keep(request, 0, 0, reason);
  }
  if (result == -2 || result == -3) return Keep(request, 5, 14, reason);
  if (result == -1) {
    int32_t mapped = 0;
    int32_t status = DiagnoseError("ReadSequential", &mapped);
    KF_ERROR("isam error. errno = %d.file = %s, index = %s", *qbsiseno(),
             request->file->database_name.c_str(), request->index_name.c_str());
    return Keep(request, status, mapped, reason);
  }
  KF_ERROR("Unknown isam rc = %d", result);
  return Keep(request, 8, kNoReason, reason);
}

int32_t qbsky1ru(BackendHandle handle, int32_t direction, void* buffer, int32_t length,
                 int32_t wait, int32_t* record_length, int32_t* reason) {
  return qbsky1rs(handle, direction, buffer, length, wait, record_length, reason);
}

namespace {

// Get record (qbsky1gr, qbsky1gu): the search and the read under one hold of the database
// lock, so that no change through another cursor comes between them. With position the
// request stands on the record found, which a replace or a delete through it then
// changes; without, its position stays as it was and the reads of one file share its
// request and its database, each with a key of its own.
int32_t GetRecord(Request* request, const void* key, int32_t key_length, void* buffer,
                  int32_t length, int32_t* record_length, int32_t* reason, bool position) {
  isam_db* db = request->file->db;
  // Reads without position keep the key in these locals, because the request's buffers are shared
  // by the threads that read through one file.
  std::vector<uint8_t> own_bytes;
  std::vector<const uint8_t*> own_parts;
  const bool parsed = position
                          ? ParseKey(request, key, key_length) == 0
                          : ParseKeyInto(request, key, key_length, &own_bytes, &own_parts) == 0;
  if (!parsed) {
    KF_ERROR("ParseKey failed. key = %*s, keyLength = %d", key_length,
             static_cast<const char*>(key), key_length);
    request->last_status = 1;
    return 1;
  }
  const uint8_t* const* parts = position ? request->key_values.data() : own_parts.data();
  int data = 0;
  int read = 0;
  const int found = position ? isam::ireadkey(db, request->index, parts,
                                              static_cast<uint8_t*>(buffer), length, &data, &read)
                             : isam::ifetchkey(db, request->index, parts,
                                               static_cast<uint8_t*>(buffer), length, &data, &read);
  // The search result is judged before the read result, which tells something only once a record
  // was found.
  if (found == -1) {
    int32_t mapped = 0;
    int32_t status = DiagnoseError("GetRecord", &mapped);
    KF_ERROR("ifindkey failed. errno = %d,file = %s, key = %*s", *qbsiseno(),
             request->file->database_name.c_str(), key_length, static_cast<const char*>(key));
    return Keep(request, status, mapped, reason);
  }
  if (found != 2 && found != 3) {
    KF_ERROR("Unknown ifindnext/prev rc = %d", found);
    return Keep(request, 8, kNoReason, reason);
  }
  if (read == 1) {
    *record_length = data > length ? length : data;
    // The length test comes first, so that memcmp stays within the record bytes that were put in
    // the buffer.
    if (found == 3 && (key_length > *record_length ||
                       std::memcmp(buffer, key, static_cast<size_t>(key_length)) != 0)) {
      *record_length = 0;
      return Keep(request, 5, kNoReason, reason);
    }
    return Keep(request, 0, kNoReason, reason);
  }
  // A record that cannot be had this way gets the same status 5 as a key not found.
  if (read == -2 || read == -3) return Keep(request, 5, kNoReason, reason);
  if (read == -1) {
    int32_t mapped = 0;
    int32_t status = DiagnoseError("GetRecord", &mapped);
    KF_ERROR("ireadrec failed. errno = %d,file = %s, key = %*s", *qbsiseno(),
             request->file->database_name.c_str(), key_length, static_cast<const char*>(key));
    return Keep(request, status, mapped, reason);
  }
  KF_ERROR("Unknown ireadrec rc = %d", read);
  return Keep(request, 8, kNoReason, reason);
}

}  // namespace

int32_t qbsky1gr(BackendHandle handle, const void* key, int32_t key_length, void* buffer,
                 int32_t length, int32_t* record_length, int32_t wait, int32_t* reason) {
  (void)wait;
  return GetRecord(handle.request, key, key_length, buffer, length, record_length, reason, false);
}

int32_t qbsky1gu(BackendHandle handle, const void* key, int32_t key_length, void* buffer,
                 int32_t length, int32_t* record_length, int32_t wait, int32_t* reason) {
  (void)wait;
  return GetRecord(handle.request, key, key_length, buffer, length, record_length, reason, true);
}

// Adds a record, padded with blanks to the full record length, under the key given, and flushes
// the change when the file calls for it.
int32_t qbsky1ar(BackendHandle handle, const void* key, int32_t key_length, const void* record,
                 int32_t length, int32_t wait, int32_t* reason) {
  (void)wait;
  Request* request = handle.request;
  BackendFile* file = request->file;
  if (length > file->max_record_length) {
    KF_ERROR("add rec  failed - file = %s, reclen = %d, maxreclen = %d\n",
             file->database_name.c_str(), length, file->max_record_length);
    return Keep(request, 1, kNoReason, reason);
  }
  // A key longer than the index's would be cut: refused.
  if (key_length < 0 || key_length > request->key_length) {
    KF_ERROR("Invalid key length %d", key_length);
    return Keep(request, 1, kNoReason, reason);
  }
  std::vector<uint8_t> padded;
  Padded(file, record, length, &padded);
  const void* use_key = key;
  // A short key is filled up with zeros in the request's buffer, because the full key length is
  // passed on; with 14 key bytes and 6 given, 8 are zero. A key of full length is used where it
  // lies.
  if (key_length != request->key_length) {
    std::fill(request->key_buffer.begin(), request->key_buffer.end(), 0);
    if (key_length > 0)
      std::memcpy(request->key_buffer.data(), key, static_cast<size_t>(key_length));
    use_key = request->key_buffer.data();
  }
  if (qbsisad2(file->db, request->index, use_key, request->key_length, padded.data(),
               file->max_record_length) == 1) {
    // FlushChange has already kept the status. The record is in the database even when this
    // answers a failure.
    if (int32_t failed = FlushChange(request, "AddRecord", reason)) return failed;
    return Keep(request, 0, kNoReason, reason);
  }
  int32_t mapped = 0;
  int32_t status = DiagnoseError("AddRecord", &mapped);
  // For database names that begin with these eight characters a failed add is not traced; status
  // and reason are answered as for any other.
  if (file->database_name.compare(0, 8, "QA1CSTSH") != 0)
    KF_ERROR("iaddrec2 failed - status = %d, errno = %d,file = %s, index = %s, key = %.*s", status,
             *qbsiseno(), file->database_name.c_str(), request->index_name.c_str(),
             request->key_length, static_cast<const char*>(use_key));
  return Keep(request, status, mapped, reason);
}

// Replaces the record the request's index stands on, so a read or a positioning call must come
// first. A shorter record is filled up with blanks and keeps nothing of the old tail.
int32_t qbsky1re(BackendHandle handle, const void* record, int32_t length, int32_t wait,
                 int32_t* reason) {
  (void)wait;
  Request* request = handle.request;
  BackendFile* file = request->file;
  std::vector<uint8_t> padded;
  if (!Padded(file, record, length, &padded)) {
    KF_ERROR("replace rec failed - file = %s, reclen = %d, maxreclen = %d\n",
             file->database_name.c_str(), length, file->max_record_length);
    return Keep(request, 1, kNoReason, reason);
  }
  if (qbsismd2(file->db, request->index, padded.data(), file->max_record_length) == 1) {
    // The flush comes before the repositioning, so that its error number is diagnosed before
    // another database call.
    const int32_t failed = FlushChange(request, "ReplaceRecord", reason);
    // The record is replaced in the database either way: the position follows it.
    qbsisfpv(file->db, request->index);
    if (failed != 0) return failed;
    return Keep(request, 0, kNoReason, reason);
  }
  int32_t mapped = 0;
  int32_t status = DiagnoseError("ReplaceRecord", &mapped);
  KF_ERROR("imodrec2 failed - status = %d, errno = %d,file = %s, index = %s, rec = %*s", status,
           *qbsiseno(), file->database_name.c_str(), request->index_name.c_str(), length,
           static_cast<const char*>(record));
  return Keep(request, status, mapped, reason);
}

// Deletes the record the request's index stands on; no key is given, so the position decides which
// one goes.
int32_t qbsky1dr(BackendHandle handle, int32_t wait, int32_t* reason) {
  (void)wait;
  Request* request = handle.request;
  BackendFile* file = request->file;
  if (reason != nullptr) *reason = kNoReason;
  if (qbsisdel(file->db, request->index) == 1) {
    // The next forward read then takes the entry the index stands on without a step first.
    // Backward reads go on stepping if they did before.
    request->forward_started = false;
    if (int32_t failed = FlushChange(request, "DeleteRecord", reason)) return failed;
    return Keep(request, 0, kNoReason, reason);
  }
  int32_t mapped = 0;
  int32_t status = DiagnoseError("DeleteRecord", &mapped);
  KF_ERROR("idelrec failed - status = %d, errno = %d,file = %s, index = %s", status, *qbsiseno(),
           file->database_name.c_str(), request->index_name.c_str());
  return Keep(request, status, mapped, reason);
}

// Does nothing and answers 0: a read through qbsky1ru is the same as one through qbsky1rs, so it
// leaves nothing to release.
int32_t qbsky1rr(BackendHandle handle, int32_t wait, int32_t* reason) {
  (void)handle;
  (void)wait;
  (void)reason;
  return 0;
}

// Gives the status last stored in this request, by Keep or by a key that was refused. Each cursor
// has its own, apart from the file's.
int32_t qbsky1ca(BackendHandle handle) { return handle.request->last_status; }

}  // namespace qbsfiles::service
