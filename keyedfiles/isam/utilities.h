// Copying a database into another, verifying and dumping its index file, and printing
// its fields, indexes, records and keys on the standard output.
#pragma once

#include "isam/objects.h"
#include "isam/records.h"

namespace qbsfiles::isam {

int icopy_database(const char* source, const char* target, const char* index_name, int block_size,
                   int create);
int VerifyDatabase(const char* name);
int DumpDatabase(const char* name);
int showdesc(isam_db* db, isam_index* index, const char* separator);
int ShowFields(isam_db* db, const char* separator);
int ShowIndexes(isam_db* db, const char* separator);
int ShowRecords(isam_db* db, isam_index* index, const char* separator);
int ShowRecord(FieldValues fields, const char* separator);
int ShowKey(isam_db* db, isam_index* index, const uint8_t* key, const char* separator);

// Whether the data file and the index file agree: every record has its key in every
// index, every key names a record holding it, every hole key names a hole of its size.
bool CrossCheck(isam_db* db);

}  // namespace qbsfiles::isam
