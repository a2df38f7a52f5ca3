// Records of the SNMP manager's small configuration files, read through QAV0_fgets.
#pragma once

#include <cstdio>
#include <string>

namespace xdpudp::snmp {

// The next record without its line end and leading blanks into *record: 1, 0 at the
// end of the file, -1 for a record over QAVP_SNMP_FILE_RECORD_SIZE bytes (read to its
// end and refused whole).
int ReadConfigRecord(FILE* file, std::string* record);
// True for an empty record or a comment.
bool SkippedRecord(const std::string& record);

}  // namespace xdpudp::snmp
