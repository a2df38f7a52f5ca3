// Copying a database into another, verifying and dumping its index file, and printing
// its fields, indexes, records and keys on the standard output.
#pragma once

#include <string>
#include <vector>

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
// Whether every index names the record (read by its address) with its key; key is room
// for the keys.
bool KeysNameRecord(isam_db* db, const FetchedRecord& record, std::vector<uint8_t>* key);

// A slot of the data file: its address and its length word (negative for a hole).
struct DataSlot {
  int32_t address = 0;
  int32_t length = 0;
};
struct DataFileWalk {
  std::vector<DataSlot> slots;
  int64_t end = 0;         // where the last whole slot ends
  bool torn_tail = false;  // a record after it runs past the end of the file
};
// The longest record taken for one a killed writer was appending when it ends past the
// file; a longer length word there is damage.
inline constexpr int32_t kTornRecordLimit = 1 << 20;
// The slots of the data file from the header on, through their length words. False when
// it cannot be read, or a slot runs past the end of the file that is no torn record.
bool WalkDataFile(isam_db* db, DataFileWalk* walk);

// Whether the writer that left the index file open ran before the system last started
// (its boot tag is not this one's; false when either is not known): a power loss may have
// come between, and the data file may hold any part of the writes made after the flush.
bool WriterBeforeThisBoot(isam_db* db);
// Brings the data file back to what the index file's last flush describes (last_flush.cpp):
// cut to the length its commit names, every slot's length word as it was then. True when
// done; false, with nothing changed but maybe the cut, when the flush named no length or
// its keys do not lie end to end over the data file.
bool RestoreLastFlush(isam_db* db);

// Makes the index file of a database open for writing afresh from the records and holes of
// its data file, with the descriptions of its indexes, in place of the one a writer left
// open and disagreeing with the records (a torn record at the end of the data file is cut
// first). True with the database open on the new index file; false (the index file as it
// was, closed) when the descriptions cannot be read or the records do not verify.
bool RepairIndexFile(isam_db* db, const std::string& index_name);

}  // namespace qbsfiles::isam
