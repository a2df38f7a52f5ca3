// The steps on a database's two files that create, open and close share. Each sets the
// calling thread's isam error number when it fails.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "isam/objects.h"

namespace qbsfiles::isam {

// ---- Data file (data_file.cpp) -------------------------------------------------------

// Makes the data file with its header, synced. 1, or -1 (7, 18) with no file left.
int I_dfcreate(const std::string& data_name, const char* const* descriptors);
// Opens the data file in the db object's mode and reads its header. 1, or -1 (3, 5, 7, 10).
int I_dfopen(isam_db* db);
// Closes the data file and drops the tables read from its header; the object keeps its
// name and its place in the registry. 1, or -1 (7).
int I_dfclose(isam_db* db);

// ---- Index file (index_file.cpp) -----------------------------------------------------

// Makes an index file holding only the physical index's description. 1, or -1 (5, 9, 20)
// with no file left.
int I_ifcreate(const std::string& index_name, int block_size);

// What opening the index file found.
enum class IndexFileOpen {
  kFailed,              // not opened (error set)
  kOpened,              // closed properly
  kNotClosedProperly,   // not closed properly; the tree passed its verification
  kVerificationFailed,  // not closed properly, and its verification failed
};
IndexFileOpen I_ifopen(isam_db* db, const std::string& index_name);
// The notice and message of a failed verification; the file keeps its open mark.
void ReportFailedVerification(isam_db* db);
// An index object of a description key, with its own handle on the index file (none for
// the physical index); null after a failure (error set).
std::unique_ptr<isam_index> I_iopen(isam_db* db, const uint8_t* key, int length, int number);
// Closes both handles and every index object. 1, or -1 (9); every step runs.
int I_ifclose(isam_db* db);
// The physical index alone, in memory: for a database without a readable index file.
int I_physical_only(isam_db* db);

}  // namespace qbsfiles::isam
