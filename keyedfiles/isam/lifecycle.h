// Bringing a database into and out of use: its two files made, opened and closed, and
// the steps the other database operations share.
#pragma once

#include <string>

#include "isam/objects.h"

namespace qbsfiles::isam {

isam_db* icreate_db(const char* name, int block_size, const char* const* descriptors);
isam_db* iopen_db(const char* name, int mode);
int iclose_db(isam_db* db);
int iflush_db(isam_db* db);
isam_db* idbhandle(const char* name);
int idestroy_db(const char* name);
int rename_db(const char* old_name, const char* new_name);
int inew_index_file(isam_db* db, int block_size, int overwrite);

// The close step: flushes a read/write database and, at open count 0, closes its files.
// While the service is stopping (start count 0) it takes and gives back no lock.
int I_closedb(isam_db* db);
// Syncs the data file, then flushes the index file. 1, or -1 with the error number set.
int I_flush(isam_db* db);

}  // namespace qbsfiles::isam
