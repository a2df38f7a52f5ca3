// Indexed-sequential databases: records of typed fields in a data file ("<name>.DB"),
// their indexes and free space in one index file ("<name>.IDX"). A database is opened
// once per process however often it is opened; calls answer 1 (or an object) on success
// and -1 (or null) on failure, with the reason in the calling thread's isam error number
// (qbsiseno), named by qbsismsg.
#pragma once

#include <cstdint>

extern "C" {

// An open database; opaque to callers.
struct isam_db;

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
// settings QBS_CBTBUFSZ and QBS_CBTBUFCNT only raise its size and count); the last end
// closes every database.
int qbsisini(int buffer_count, int buffer_size);
int qbsisxit(void);

// Makes the two files (refused when either exists) and opens the database read/write.
// descriptors: null-terminated, "NAME" or "NAME,<type>" ("S", "I", "C8", "B:40", ...).
isam_db* qbsiscrt(const char* name, int block_size, const char* const* descriptors);
// mode: bit 0x2 read/write, else read-only.
isam_db* qbsisopn(const char* name, int mode);
int qbsisclo(isam_db* db);
// The data file reaches the disk, then the index file. 1 (even when the flush failed:
// see the error number), or -1 for an invalid object.
int qbsisfls(isam_db* db);
// The registered object of a database name (letter case counting), or null.
isam_db* qbsisdbh(const char* name);
int qbsisdst(const char* name);
// Never replaces an existing database.
int qbsisren(const char* old_name, const char* new_name);
// A new index file holding only the physical index (overwrite 1: an existing file may be
// replaced).
int qbsisnew(isam_db* db, int block_size, int overwrite);

}  // extern "C"
