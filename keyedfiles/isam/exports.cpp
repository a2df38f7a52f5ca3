// The exported calls of the databases.
#include "files/trace.h"
#include "isam/lifecycle.h"
#include "isam/operations.h"
#include "isam/state.h"
#include "isam/utilities.h"
#include "qbsfiles/qbsis.h"

namespace {

constexpr const char* kErrorTexts[] = {
    "No Isam error",
    "Invalid database handle",
    "Invalid index handle",
    "Database in use; cannot perform operation",
    "No current record",
    "Out of memory",
    "Operation not allowed for this index",
    "Error reading or writing file",
    "Unknown index name",
    "Error from cbt level",
    "File not found",
    "Key too long for current buffer size",
    "Isam index file possibly corrupted",
    "Too many indexes for one database",
    "No marked record",
    "Cannot rename data base",
    "Cannot construct name of file",
    "New index name duplicates existing index name",
    "Field name is not name of existing field",
    "Cannot copy database to itself",
    "Block size too big for buffer pool",
    "Cannot overwrite existing index file",
    "isaminit already called",
    "field longer than specified maximum length",
    "field number >= field count",
    "key number >= key count",
};
constexpr int kErrorCount = static_cast<int>(sizeof kErrorTexts / sizeof kErrorTexts[0]);
static_assert(kErrorCount == 26, "isam error numbers 0 to 25");

}  // namespace

using namespace qbsfiles::isam;

extern "C" {

int* qbsiseno(void) { return &ErrorNumber(); }

const char* qbsismsg(int error) {
  return error >= 0 && error < kErrorCount ? kErrorTexts[error] : "Unknown isam error number";
}

void qbsisprt(void) {
  // None of the texts holds a '%'.
  KF_ERROR("%s", qbsismsg(ErrorNumber()));
}

void qbsisprg(void (*progress)(uint32_t count)) { SetProgressCallback(progress); }

int qbsisini(int buffer_count, int buffer_size) { return isaminit(buffer_count, buffer_size); }
int qbsisxit(void) { return isamexit(); }

isam_db* qbsiscrt(const char* name, int block_size, const char* const* descriptors) {
  return icreate_db(name, block_size, descriptors);
}
isam_db* qbsisopn(const char* name, int mode) { return iopen_db(name, mode); }
int qbsisclo(isam_db* db) { return iclose_db(db); }
int qbsisfls(isam_db* db) { return iflush_db(db); }
isam_db* qbsisdbh(const char* name) { return idbhandle(name); }
int qbsisdst(const char* name) { return idestroy_db(name); }
int qbsisren(const char* old_name, const char* new_name) { return rename_db(old_name, new_name); }
int qbsisnew(isam_db* db, int block_size, int overwrite) {
  return inew_index_file(db, block_size, overwrite);
}

using Values = const uint8_t* const*;
inline Values V(const void* const* values) { return reinterpret_cast<Values>(values); }
inline const uint8_t* B(const void* bytes) { return static_cast<const uint8_t*>(bytes); }

int qbsisadd(isam_db* db, isam_index* index, const void* const* values) {
  return iaddrec(db, index, V(values));
}
int qbsisad2(isam_db* db, isam_index* index, const void* key, int key_length, const void* record,
             int length) {
  return iaddrec2(db, index, B(key), key_length, B(record), length);
}
int qbsisdel(isam_db* db, isam_index* index) { return idelrec(db, index); }
int qbsismod(isam_db* db, isam_index* index, const void* const* values) {
  return imodrec(db, index, V(values));
}
int qbsismd2(isam_db* db, isam_index* index, const void* record, int length) {
  return imodrec2(db, index, B(record), length);
}
isam_index* qbsisih(isam_db* db, const char* name) { return ihandle(db, name); }
isam_index* qbsisiop(isam_db* db, const char* name) { return iopen_index(db, name); }
int qbsisicl(isam_db* db, isam_index* index) { return iclose_index(db, index); }
int qbsismki(isam_db* db, const char* name, const char* const* keyFields) {
  return imkindex(db, name, keyFields);
}
int qbsisrmi(isam_db* db, const char* name) { return irmindex(db, name); }
int qbsismk(isam_db* db, isam_index* index, const void* const* key_values) {
  return imatchkey(db, index, V(key_values));
}
int qbsispm(isam_db* db, isam_index* index, const void* const* key_values) {
  return ipartialmatch(db, index, V(key_values));
}
int qbsisfhd(isam_db* db, isam_index* index) { return ifindhead(db, index); }
int qbsisftl(isam_db* db, isam_index* index) { return ifindtail(db, index); }
int qbsisfnx(isam_db* db, isam_index* index) { return ifindnext(db, index); }
int qbsisfpv(isam_db* db, isam_index* index) { return ifindprev(db, index); }
int qbsisfky(isam_db* db, isam_index* index, const void* const* key_values) {
  return ifindkey(db, index, V(key_values));
}
int qbsisfrc(isam_db* db, isam_index* index, const void* const* values) {
  return ifindrec(db, index, V(values));
}
int qbsismrk(isam_db* db, isam_index* index) { return imarkrec(db, index); }
int qbsisfmk(isam_db* db, isam_index* index) { return ifindmark(db, index); }
int qbsisgrc(isam_db* db, isam_index* index, const void** fields, void* buffer, int size) {
  return igetrec(db, index, reinterpret_cast<const uint8_t**>(fields),
                 static_cast<uint8_t*>(buffer), size);
}
int ireadrec(isam_db* db, isam_index* index, void* buffer, int size, int* data_length) {
  return qbsfiles::isam::ireadrec(db, index, static_cast<uint8_t*>(buffer), size, data_length);
}
int qbsisgrl(isam_db* db, isam_index* index, int* length) { return igetreclen(db, index, length); }
int qbsisgfc(isam_db* db) { return igetfldcount(db); }
const uint8_t* qbsisgfd(isam_db* db) { return igetflddesc(db); }
int qbsisgft(isam_db* db, int field) { return igetfldtype(db, field); }
const char* const* qbsisgfn(isam_db* db) { return igetfldnames(db); }
const char* const* qbsisgin(isam_db* db) { return igetindexnames(db); }
const char* const* qbsisgde(isam_db* db, isam_index* index) { return igetdesc(db, index); }
int igetdesc_count(isam_db* db, isam_index* index) {
  return qbsfiles::isam::igetdesc_count(db, index);
}
int igetdesc_fldnbr(isam_db* db, isam_index* index, int position) {
  return qbsfiles::isam::igetdesc_fldnbr(db, index, position);
}
int qbsiscpd(const char* source, const char* target, const char* index_name, int block_size,
             int create) {
  return icopy_database(source, target, index_name, block_size, create);
}
int qbsiscpy(const char* source, const char* target, const char* index_name, int block_size) {
  return icopy_database(source, target, index_name, block_size, 1);
}
int qbsisver(const char* name) { return VerifyDatabase(name); }
int qbsisdmp(const char* name) { return DumpDatabase(name); }
int qbsisshd(isam_db* db, isam_index* index, const char* separator) {
  return showdesc(db, index, separator);
}
int qbsisshf(isam_db* db, const char* separator) { return ShowFields(db, separator); }
int qbsisshi(isam_db* db, const char* separator) { return ShowIndexes(db, separator); }
int qbsisshk(isam_db* db, isam_index* index, const char* separator) {
  return ShowRecords(db, index, separator);
}
int qbsisshr(const void* const* fields, const char* separator) {
  return ShowRecord(V(fields), separator);
}
int qbsisshw(isam_db* db, isam_index* index, const void* key, const char* separator) {
  return ShowKey(db, index, B(key), separator);
}

}  // extern "C"
