// The exported calls of the databases.
#include "files/trace.h"
#include "isam/lifecycle.h"
#include "isam/state.h"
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

}  // extern "C"
