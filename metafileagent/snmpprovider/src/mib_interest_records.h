// The records of the MIB interest file and the agent text of a MIBSTATUS row, built from
// a worker extension's target agents; the cipher form of a record and the reading of a
// line back.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

struct SNMPWorkerTaskExtension;

namespace xdpudp::snmp {

// Bytes of the record buffer: a record and its line end never pass it.
inline constexpr size_t kMIBrecordSize = 2048;
inline constexpr size_t kMIBrecordTextLimit = kMIBrecordSize - 2;  // room for "\n" and NUL
// Characters of a MIBSTATUS row's agent information.
inline constexpr size_t kStatusAgentTextLimit = 1023;
// Bytes of a line of the interest file as read back: a cipher text of a whole record.
inline constexpr size_t kMIBlineLimit = 4096;

// The clear records of the extension (without line ends): at most maxAgents targets each,
// and a record ends early rather than pass kMIBrecordTextLimit. An item that fits no
// record on its own is passed over (traced).
std::vector<std::string> InterestRecords(const SNMPWorkerTaskExtension& extension, int maxAgents);

// The MIBSTATUS agent information: items up to the first that does not fit in
// kStatusAgentTextLimit characters; communities unless the extension hides them.
std::string StatusAgentText(const SNMPWorkerTaskExtension& extension);

// The record enciphered by the cipher service as one line's text; false when the cipher
// service failed (nothing is written in the clear then).
bool EncipherRecord(const std::string& record, std::string* line);

// The record of one line of the interest file (its line end removed): a cipher text
// deciphered, or a record in the clear as it stands. False for a line or a record over
// its limit, or an empty one.
bool ReadInterestLine(std::string_view line, std::string* record);

// The next line of the file without its line end (nor a carriage return before it); false
// at the file's end. A line over kMIBlineLimit is read to its end but kept only to the
// limit, and *tooLong is set: the reader refuses it whole.
bool NextInterestLine(FILE* file, std::string* line, bool* tooLong);

}  // namespace xdpudp::snmp
