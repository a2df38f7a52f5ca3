// Indexed-sequential databases: records of typed fields in a data file ("<name>.DB"),
// their indexes and free space in one index file ("<name>.IDX"). A database is opened
// once per process however often it is opened; calls answer 1 (or an object) on success
// and -1 (or null) on failure, with the reason in the calling thread's isam error number
// (qbsiseno), named by qbsismsg.
#pragma once

#include <cstdint>

extern "C" {

// An open database and a cursor on one of its indexes; opaque to callers.
struct isam_db;
struct isam_index;

// Cursor states and results.
enum {
  QBSIS_ON_RECORD = 1,
  QBSIS_FOUND = 2,
  QBSIS_NOT_FOUND = 3,
  QBSIS_BEFORE_FIRST = -2,
  QBSIS_AFTER_LAST = -3,
  QBSIS_MOVED_OFF = -4,  // the record under the cursor was changed through another cursor
};

// Field type codes (qbsisgfd, qbsisgft).
enum {
  QBSIS_STRING = 0,
  QBSIS_CSTRING = 1,
  QBSIS_INTEGER = 2,
  QBSIS_UNSIGNED = 3,
  QBSIS_LONG = 4,
  QBSIS_FLOAT = 5,
  QBSIS_DOUBLE = 6,
  QBSIS_BINARY = 7,
  QBSIS_HALF = 8,
  QBSIS_CHAR = 9,
};

// The calling thread's isam error number.
int* qbsiseno(void);
// The text of an isam error number ("Unknown isam error number" for others).
const char* qbsismsg(int error);
// Writes the text of the calling thread's error number to the trace.
void qbsisprt(void);
// Routine called with a running count while indexes are made or removed and databases
// copied; null switches it off.
void qbsisprg(void (*progress)(uint32_t count));

// Counted start and end of the service: the first start makes the block pool (the
// settings QBS_CBTBUFSZ and QBS_CBTBUFCNT only raise its size and count) and has the end
// run at process exit as well; the last end closes every database.
int qbsisini(int buffer_count, int buffer_size);
int qbsisxit(void);

// Makes the two files (refused when either exists) and opens the database read/write.
// descriptors: null-terminated, "NAME" or "NAME,<type>" ("S", "I", "C8", "B:40", ...).
isam_db* qbsiscrt(const char* name, int block_size, const char* const* descriptors);
// mode: bit 0x2 read/write, else read-only.
isam_db* qbsisopn(const char* name, int mode);
int qbsisclo(isam_db* db);
// The data file reaches the disk, then the index file. 1 when every sync succeeded, or -1
// (error 1 for an invalid object, 7 for the data file, 9 for the index file); a database
// whose sync failed fails every later flush until it is opened again.
int qbsisfls(isam_db* db);
// The registered object of a database name (letter case counting), or null.
isam_db* qbsisdbh(const char* name);
int qbsisdst(const char* name);
// Never replaces an existing database.
int qbsisren(const char* old_name, const char* new_name);
// A new index file holding only the physical index (overwrite 1: an existing file may be
// replaced).
int qbsisnew(isam_db* db, int block_size, int overwrite);

// ---- Records ----------------------------------------------------------------------------
// values: one pointer per field in field order (the field's bytes as stored: strings with
// their NUL, numbers little-endian), then a null.

int qbsisadd(isam_db* db, isam_index* index, const void* const* values);
// key: the index's key without its number byte; record: the data bytes of one record.
int qbsisad2(isam_db* db, isam_index* index, const void* key, int key_length, const void* record,
             int length);
int qbsisdel(isam_db* db, isam_index* index);
int qbsismod(isam_db* db, isam_index* index, const void* const* values);
int qbsismd2(isam_db* db, isam_index* index, const void* record, int length);

// ---- Indexes ------------------------------------------------------------------------------

// The database's own object of an index ("AB" also finds "AB,U").
isam_index* qbsisih(isam_db* db, const char* name);
// A cursor of the caller's own on the first index whose name begins with name.
isam_index* qbsisiop(isam_db* db, const char* name);
int qbsisicl(isam_db* db, isam_index* index);
// keyFields: descriptors of the key fields, each with an optional segment
// (":len" or ":start,len"), then a null. A name holding ",U" makes the index unique.
int qbsismki(isam_db* db, const char* name, const char* const* keyFields);
int qbsisrmi(isam_db* db, const char* name);
// key_values: one pointer per key field (fewer make a partial key), then a null.
int qbsismk(isam_db* db, isam_index* index, const void* const* key_values);
int qbsispm(isam_db* db, isam_index* index, const void* const* key_values);

// ---- Cursors and queries ------------------------------------------------------------------

int qbsisfhd(isam_db* db, isam_index* index);
int qbsisftl(isam_db* db, isam_index* index);
int qbsisfnx(isam_db* db, isam_index* index);
int qbsisfpv(isam_db* db, isam_index* index);
int qbsisfky(isam_db* db, isam_index* index, const void* const* key_values);
int qbsisfrc(isam_db* db, isam_index* index, const void* const* values);
int qbsismrk(isam_db* db, isam_index* index);
int qbsisfmk(isam_db* db, isam_index* index);
// fields: field count + 1 entries, set to the fields in buffer (all null when the record
// did not fit).
int qbsisgrc(isam_db* db, isam_index* index, const void** fields, void* buffer, int size);
int ireadrec(isam_db* db, isam_index* index, void* buffer, int size, int* data_length);
int qbsisgrl(isam_db* db, isam_index* index, int* length);
int qbsisgfc(isam_db* db);
const uint8_t* qbsisgfd(isam_db* db);
int qbsisgft(isam_db* db, int field);
const char* const* qbsisgfn(isam_db* db);
const char* const* qbsisgin(isam_db* db);
const char* const* qbsisgde(isam_db* db, isam_index* index);
int igetdesc_count(isam_db* db, isam_index* index);
int igetdesc_fldnbr(isam_db* db, isam_index* index, int position);

// ---- Copy, verify, dump and print ---------------------------------------------------------

// The source is read through the index named (null: its physical index) and copied into
// the target, which is created when create is set (or when it cannot be opened).
int qbsiscpd(const char* source, const char* target, const char* index_name, int block_size,
             int create);
int qbsiscpy(const char* source, const char* target, const char* index_name, int block_size);
// 1 when the index file is sound and agrees with the data file.
int qbsisver(const char* name);
// The index file level by level into "<name>.DMP".
int qbsisdmp(const char* name);
int qbsisshd(isam_db* db, isam_index* index, const char* separator);
int qbsisshf(isam_db* db, const char* separator);
int qbsisshi(isam_db* db, const char* separator);
int qbsisshk(isam_db* db, isam_index* index, const char* separator);
int qbsisshr(const void* const* fields, const char* separator);
int qbsisshw(isam_db* db, isam_index* index, const void* key, const char* separator);

}  // extern "C"
