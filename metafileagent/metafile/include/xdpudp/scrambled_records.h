// Scrambled metafiles: every record after a //QUENDAL statement, or after an //SNMP
// statement without TEXT, is stored scrambled (QAV0_EncipherRecord) with a seed made
// from the record's length alone, without its line end, so that the file and the
// in-memory form of a metafile (which drops empty lines) restore alike. The seed is this
// engine's own: metafiles scrambled by other writers are not readable.
#pragma once

#include <cstddef>
#include <cstdint>

namespace xdpudp {

int32_t MetafileRecordSeed(size_t length);
// Restores a record read from a scrambled part of a metafile, in place; its line end, if
// any, stays.
char* RestoreMetafileRecord(char* record);
// Whether the plain record is the statement after which every record is scrambled:
// //QUENDAL, or //SNMP without a TEXT token (keywords in any case).
bool StartsScrambledRecords(const char* record);

}  // namespace xdpudp
