// The layout of a database's two files, byte for byte. Numbers are little-endian and
// unaligned, read and written through qfn/bytes.h.
//
// Data file ("<name>.DB"):
//
//   0              4              8                         8 + names length
//   +--------------+--------------+-------------------------+--------+------ ... ---+
//   | names length | field count  | descriptors, each + NUL | slot   | slot   ...   |
//   +--------------+--------------+-------------------------+--------+------ ... ---+
//   names length: the bytes of the descriptors with their NULs. Never changed after creation.
//
// Slot, at the record's address (the offset of its length word):
//
//   +---------------+---------------- n bytes ----------------+
//   | i32 length n  | n > 0: record data   n < 0: a hole of -n |
//   +---------------+------------------------------------------+
//   Record data is the field values in field order, no separators: strings up to and
//   including their NUL, numbers in their native width, binary and character fields
//   exactly their field length.
//
// Index file ("<name>.IDX"): one index file of btree/format.h. The first byte of a key
// is its class:
//
//   0x00         an index description: name, NUL, each key field + NUL;
//                item the index number (0 is the physical index)
//   0x01..0xFD   a key of the index with that number: its key fields as in the record;
//                item the record's address
//   0xFE         an offset hole: u32 address of the hole's slot; item its size
//   0xFF         a size hole: u32 size of the hole; item the address of its slot
#pragma once

#include <cstddef>
#include <cstdint>

namespace qbsfiles::isam {

// Data file header.
inline constexpr size_t kHeaderNamesLength = 0;
inline constexpr size_t kHeaderFieldCount = 4;
inline constexpr size_t kHeaderSize = 8;
static_assert(kHeaderFieldCount + 4 == kHeaderSize, "two words precede the descriptors");

// Slots.
inline constexpr size_t kSlotLengthWord = 4;

// Field type codes.
inline constexpr uint8_t I_STRING = 0;
inline constexpr uint8_t I_CSTRING = 1;
inline constexpr uint8_t I_INTEGER = 2;
inline constexpr uint8_t I_UNSIGNED = 3;
inline constexpr uint8_t I_LONG = 4;
inline constexpr uint8_t I_FLOAT = 5;
inline constexpr uint8_t I_DOUBLE = 6;
inline constexpr uint8_t I_BINARY = 7;
inline constexpr uint8_t I_HALF = 8;
inline constexpr uint8_t I_CHAR = 9;

// Lengths.
inline constexpr uint32_t kMaxFieldLength = 32767;
inline constexpr uint32_t kMaxMinimumRecordLength = 32767;
inline constexpr uint32_t kNewMinimumRecordLength = 5;
// A database name longer than this is refused; the file names may be 4 characters longer.
inline constexpr size_t kMaxDatabaseName = 260;

// Key classes.
inline constexpr uint8_t kClassDescription = 0x00;
inline constexpr uint8_t kFirstIndexNumber = 0x01;
inline constexpr uint8_t kLastIndexNumber = 0xFD;
inline constexpr uint8_t kClassOffsetHole = 0xFE;
inline constexpr uint8_t kClassSizeHole = 0xFF;
inline constexpr size_t kHoleKeySize = 5;  // the class and a u32
// The highest number an index of a database takes (the physical index is 0).
inline constexpr int kMaxIndexNumber = 253;
static_assert(kMaxIndexNumber < kLastIndexNumber + 1, "index numbers stay below the hole classes");

// The physical index: number 0, no keys; its description is written at creation.
inline constexpr char kPhysicalIndexName[] = "Physical Index";
inline constexpr size_t kPhysicalIndexKeySize = 1 + sizeof(kPhysicalIndexName);
static_assert(kPhysicalIndexKeySize == 16, "class byte, the name and its NUL");

// File name extensions.
inline constexpr char kDataExtension[] = ".DB";
inline constexpr char kIndexExtension[] = ".IDX";
inline constexpr char kDumpExtension[] = ".DMP";

}  // namespace qbsfiles::isam
