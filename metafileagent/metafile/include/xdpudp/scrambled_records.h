// Scrambled metafiles: every record after a //QUENDAL statement, or after an //SNMP
// statement without TEXT, is stored scrambled (QAV0_EncipherRecord). Its seed is the
// record's length, without its line end, times its sequence number among the records read
// from the metafile, the first record being 0; the compiler, the older build's unpacker
// and type detection, and the writer program all take it from here.
#pragma once

#include <cstddef>
#include <cstdint>

namespace xdpudp {

// The product wraps to 32 bits, as the scrambler takes its seed.
int32_t MetafileRecordSeed(size_t length, int64_t sequence);
// Restores the record of that sequence number, read from a scrambled part of a metafile,
// in place; its line end, if any, stays.
char* RestoreMetafileRecord(char* record, int64_t sequence);
// Whether the plain record is the statement after which every record is scrambled:
// //QUENDAL, or //SNMP without a TEXT token (keywords in any case).
bool StartsScrambledRecords(const char* record);

}  // namespace xdpudp
