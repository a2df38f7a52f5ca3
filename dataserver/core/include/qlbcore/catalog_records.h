/* Catalog records: the record types and their letters, the byte layout of every record,
 * the dotted key text and the 56-byte file key, the compact form the catalog cache holds,
 * the compiled parameter text (ParmD) and the expansion of a compact record.
 *
 * Records are fixed character records: text fields blank-padded to their width, numbers
 * in decimal digits, the type letter at offset 0 and the key area at offsets 1 to 56. */
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qlbcore::catalog {

inline constexpr size_t kFileKeyOffset = 1;
inline constexpr size_t kFileKeyLength = 56;
/* The longest record the catalog file holds: a view record and its install timestamp. */
inline constexpr size_t kLongestStoredRecord = 256;
inline constexpr size_t kInstallTimestampLength = 16;
/* Offset of a parameter record's length field; its text follows at 59. */
inline constexpr size_t kParmDOffset = 57;
inline constexpr size_t kParmDTextOffset = 59;
inline constexpr size_t kParmDMaximum = 180;
/* Room an expanded parameter record needs: 60 and the hexadecimal text of 180 bytes. */
inline constexpr size_t kExpandedRecordCapacity = 423;
inline constexpr size_t kViewTextMaximum = 141;
/* The letters in class order: the n-th letter has class n + 1. */
inline constexpr char kClassLetters[] = "ATCDHJPIVWZ@";
inline constexpr char kPackageLetter = '!';
inline constexpr char kPackageEyeCatcher[] = "!!PACKAGE";
inline constexpr size_t kPackageRecordLength = 109;

/* The constant properties of a record letter; zero for letters that are not types. */
struct RecordType {
  uint16_t recordLength;     // nominal length; shorter records are blank-padded to it
  uint16_t keyPartLength;    // bytes of the key area the type uses
  uint16_t keyTextCapacity;  // longest dotted key text with its zero byte; 0 for none
  uint8_t classNumber;       // 0 for none
};
const RecordType& RecordTypeOf(char letter);
/* The letter of a class number of the fixed numbering, 0 when none. */
char LetterOfClass(uint8_t classNumber);

/* ---- Layouts ------------------------------------------------------------------------ */

enum class FieldKind : uint8_t { kText, kDigits, kFlag };

struct FieldLayout {
  const char* name;
  uint16_t offset;
  uint16_t width;
  FieldKind kind;
};

/* The fields of one record type (the letter and the blank filler are not fields). */
struct RecordLayout {
  char letter;
  uint16_t length;
  const FieldLayout* fields;
  size_t count;
};
/* The layout of a type letter, or of the package record for '!'; null for other letters. */
const RecordLayout* LayoutOf(char letter);

/* One record taken apart field by field; every field keeps its full width. */
struct DecodedRecord {
  char letter = 0;
  std::vector<std::string> fields;

  /* The field of that name, or "" when the layout has none. */
  std::string_view Field(std::string_view name) const;
};

/* Takes a record apart. A record shorter than its type is blank-padded first, bytes past
 * the type's length are ignored; nothing is read beyond the record given. 0, or 1 for an
 * empty record, a letter without a layout or a package record without its eye-catcher. */
int DecodeCatalogRecord(std::string_view record, DecodedRecord* decoded);
/* Lays a decoded record out again at its type's length. 0, or 1 for a letter without a
 * layout or a field whose width differs from the layout. */
int EncodeCatalogRecord(const DecodedRecord& decoded, std::string* record);

/* ---- Keys --------------------------------------------------------------------------- */

/* The dotted key text of a full record, without its zero byte: the type's key fields cut
 * at their first blank, joined by '.'. 0, or 1 for a letter without key fields. */
int KeyTextOf(std::string_view record, std::string* keyText);

/* The 56-byte file key of a zero-terminated key text under a class: blanks, then each
 * part at its field's place; a text ending in '.' gives a generic key ending in a zero
 * byte at the place of the next part. 0, or 1 for a class whose letter cannot be
 * decomposed, a part longer than its field or more parts than the letter has. */
int DecomposeCacheKey(const char* keyText, uint8_t classNumber, uint8_t* fileKey);

/* ---- Compact form and parameter texts ----------------------------------------------- */

/* A full record in buffer (length bytes read, capacity bytes of room) is replaced by its
 * compact data; the key text (zero-terminated, keyTextCapacity bytes of room), its
 * length and the class are given back and length becomes the compact length. 0, or 1
 * for a record that cannot be prepared (views, undefined letters, bad parameter texts). */
int PrepareRecord(uint8_t* buffer, size_t capacity, char* keyText, size_t keyTextCapacity,
                  uint16_t* keyTextLength, uint8_t* classNumber, uint16_t* length);

/* Compiles the parameter text at record offset 57 (text[0] and text[1] are the length
 * field); length is the number of bytes after those two, so text holds length + 2 bytes.
 * The output holds 180 bytes. 0, or 1 when the text is invalid (output untouched). */
int CompileParmD(const uint8_t* text, uint16_t length, uint8_t* output, int16_t* compiledLength);

/* Detail trace of a full parameter record of recordLength bytes and its compact data. */
void PrintCompiledParmD(const uint8_t* record, size_t recordLength, const uint8_t* compact);

/* A full record from compact data of compactLength bytes and its key text, into output of
 * capacity bytes (423 hold every type). 0, or 1 when the letter or the key cannot be
 * expanded or the compact data does not hold what its length bytes say. */
int ExpandRecord(char letter, const uint8_t* compact, size_t compactLength, const char* keyText,
                 uint8_t* output, size_t capacity, uint16_t* recordLength);

}  // namespace qlbcore::catalog

extern "C" {
/* ExpandRecord for callers holding compact data from a lookup (at most 240 bytes) and an
 * output of 423 bytes. */
int32_t vdcexprc(char letter, const uint8_t* compact, const char* keyText, uint8_t* output,
                 uint16_t* recordLength);
}
