// The compact form of catalog records, as the catalog cache holds them (PrepareRecord),
// and the full record again from it (vdcexprc). Compact texts are the record's fields cut
// at their first blank, each announced by a length byte.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "key_fields.h"
#include "qfn/bytes.h"
#include "qfn/fixed_field.h"
#include "qlbcore/catalog_records.h"
#include "trace.h"

namespace qlbcore::catalog {
namespace {

// A blank-padded text of the full record, given by its place and width. AppendTexts and PlaceTexts
// walk the same table in the same order, so adding, moving or reordering a row changes the layout
// for both directions, and compact data made with the old table no longer reads back. Data offsets
// start at 57 because the letter takes byte 0 and the file key the 56 bytes after it.
struct TextField {
  uint8_t offset;
  uint8_t width;
};

// The widths leave one byte free at 105 for kTableShareFlag: 89 + 16 = 105, and the next text
// starts at 106. Nine length bytes, the flag and up to 88 bytes of text make at most 98 compact
// bytes.
constexpr TextField kTableTexts[] = {{57, 8},  {65, 16}, {81, 8},  {89, 16}, {106, 8},
                                     {114, 8}, {122, 8}, {130, 8}, {138, 8}};
constexpr TextField kColumnTexts[] = {{57, 10}, {67, 8}, {75, 16}};
constexpr TextField kJoinTexts[] = {{57, 8}, {65, 16}};
constexpr TextField kInstallTexts[] = {{57, 10}, {67, 10}, {77, 10}};
constexpr uint8_t kTableShareFlag = 105;
constexpr uint8_t kColumnShareFlag = 91, kColumnNullFlag = 92;
constexpr size_t kApplicationDataOffset = 57, kApplicationDataLength = 74;
// The most compact data a lookup hands out lies in its 240-byte record buffer.
constexpr size_t kLookupBuffer = 240;

struct DataTypeName {
  int code;
  const char* name;
};
// A name must fit the ten bytes from 57 to 66 of a 'D' record: ExpandRecord copies it there
// without a width check, and the digits of the code start at 67.
constexpr DataTypeName kDataTypes[] = {
    {2, "USHORT"},      {3, "BYTE"},        {4, "WORD"},       {5, "DOUBLE"},
    {1000, "DOUBLE"},   {6, "ADDR"},        {448, "VARCHAR"},  {449, "VARCHAR"},
    {452, "CHARACTER"}, {453, "CHARACTER"}, {480, "FLOAT"},    {481, "FLOAT"},
    {484, "DECIMAL"},   {485, "DECIMAL"},   {496, "LONG"},     {497, "LONG"},
    {500, "SHORT"},     {501, "SHORT"},     {1004, "BOOLEAN"}, {1008, "BITSTRING"},
    {1018, "VARUTF8"},  {1019, "VARUTF8"},  {1022, "FIXUTF8"}, {1023, "FIXUTF8"},
};

const char* DataTypeNameOf(int code) {
  for (const DataTypeName& type : kDataTypes)
    if (type.code == code) return type.name;
  // A code that is not in the table still gets a name, so it does not make the expansion fail.
  return "UNDEFINED";
}

// The length bytes of the fields, then the cut texts (flags may stand between them).
template <size_t N>
void AppendTexts(const std::string& record, const TextField (&fields)[N], const std::string& flags,
                 std::string* compact) {
  // Texts are gathered apart from their lengths so that the length bytes come first, at fixed
  // places. Two fields holding "AB" and blanks give 02 00 'A' 'B' when there are no flags; an
  // empty field costs one zero byte.
  std::string texts;
  for (const TextField& field : fields) {
    std::string_view text = qfn::FieldTextToBlank(record.data() + field.offset, field.width);
    compact->push_back(static_cast<char>(text.size()));
    texts.append(text);
  }
  compact->append(flags);
  compact->append(texts);
}

// Callers pass widths of 2 or 4, so the largest value is 9999 and the cast to 16 bits loses
// nothing.
int16_t DigitField(const std::string& record, size_t offset, size_t width) {
  int64_t value = 0;
  qfn::ReadDecimalField(record.data() + offset, width, &value);
  return static_cast<int16_t>(value);
}

// The bytes are in the machine's own order and ExpandRecord loads them the same way, so compact
// data can only be expanded on a machine of the same byte order.
void AppendNative16(std::string* compact, int16_t value) {
  char bytes[2];
  std::memcpy(bytes, &value, 2);
  compact->append(bytes, 2);
}

// Reads length bytes and texts back into a record; false when the compact data is shorter
// than its length bytes say or a length passes its field's width.
template <size_t N>
bool PlaceTexts(const uint8_t* compact, size_t compactLength, size_t flagBytes,
                const TextField (&fields)[N], uint8_t* record) {
  // Makes sure the length bytes and flags are present before they are read. Callers that pass
  // flagBytes rely on it too: they pick their flags out of the compact data after this function
  // has returned true.
  if (compactLength < N + flagBytes) return false;
  size_t at = N + flagBytes;
  for (size_t i = 0; i < N; ++i) {
    const size_t length = compact[i];
    // The width test keeps a text from running into the next field of the record. Nothing is
    // padded here: the bytes after a short text stay as the caller filled them, which is blank in
    // ExpandRecord.
    if (length > fields[i].width || at + length > compactLength) return false;
    std::memcpy(record + fields[i].offset, compact + at, length);
    at += length;
  }
  return true;
}

// RecordTypeOf gives a type of length 0 for a letter it does not know, so the length serves as the
// test.
bool IsTypeLetter(char letter) { return RecordTypeOf(letter).recordLength != 0; }

}  // namespace

// Works in place: buffer comes in with the full record of *length bytes and goes out with the
// compact data and its new length. A return of 1 has two forms. Bad arguments or too little room
// leave all outputs untouched; an unknown, unsupported or invalid record still gets its key text
// and class number, with a compact length of 0.
int PrepareRecord(uint8_t* buffer, size_t capacity, char* keyText, size_t keyTextCapacity,
                  uint16_t* keyTextLength, uint8_t* classNumber, uint16_t* length) {
  if (buffer == nullptr || keyText == nullptr || keyTextCapacity == 0 || keyTextLength == nullptr ||
      classNumber == nullptr || length == nullptr || *length == 0 || *length > capacity)
    return 1;
  const char letter = static_cast<char>(buffer[0]);
  const RecordType& type = RecordTypeOf(letter);
  // Kept because *length is replaced at the end, while the messages and the 'P' case need the
  // number of bytes that really came in.
  const size_t read = *length;
  // Blank-padded to the type's length; bytes past it (the install timestamp) are not read.
  std::string record(reinterpret_cast<const char*>(buffer),
                     std::min<size_t>(read, std::max<size_t>(type.recordLength, 1)));
  // Even an unknown letter, whose type length is 0, gets a full key area, so the key can be cut
  // from fixed offsets. A field that a short record does not reach reads as blanks.
  record.resize(std::max<size_t>(type.recordLength, kFileKeyOffset + kFileKeyLength), ' ');

  int status = 0;
  std::string key, compact;
  if (!IsTypeLetter(letter)) {
    key.assign(qfn::FieldTextToBlank(record.data() + 1, 8)).push_back('.');
    CAT_ERROR("Undefined catalog record type: \"%c\" (%d)\n", letter,
              static_cast<unsigned char>(letter));
    CAT_ERROR("Catalog record ... \"%.*s\"\n", static_cast<int>(read),
              reinterpret_cast<const char*>(buffer));
    status = 1;
  } else {
    KeyTextOf(record, &key);
    switch (letter) {
      case 'A':
        // Taken whole, without length bytes or cutting, so blanks inside the data survive.
        // ExpandRecord expects exactly this fixed block.
        compact = record.substr(kApplicationDataOffset, kApplicationDataLength);
        break;
      case 'T':
      case 'H':
        AppendTexts(record, kTableTexts, std::string(1, record[kTableShareFlag]), &compact);
        break;
      case 'C':
      case 'W': {
        // The braces build a three-character string that keeps the zero byte. That byte is part of
        // the layout: the texts start at 3 + 3 = 6, and ExpandRecord passes 3 flag bytes to match.
        const std::string flags{record[kColumnShareFlag], record[kColumnNullFlag], '\0'};
        AppendTexts(record, kColumnTexts, flags, &compact);
        break;
      }
      case 'D':
        // Four numbers make 8 bytes. The type name at offset 57 is not stored, since ExpandRecord
        // finds it again from the first number: 448 gives "VARCHAR".
        AppendNative16(&compact, DigitField(record, 67, 4));
        AppendNative16(&compact, DigitField(record, 71, 4));
        AppendNative16(&compact, DigitField(record, 75, 2));
        AppendNative16(&compact, DigitField(record, 77, 2));
        break;
      case 'I':
        AppendNative16(&compact, DigitField(record, 57, 2));
        compact.push_back(record[59]);
        break;
      case 'J':
        AppendTexts(record, kJoinTexts, "", &compact);
        break;
      case 'Z':
      case '@':
      case '#':
        AppendTexts(record, kInstallTexts, "", &compact);
        break;
      case 'P': {
        // Counts only text that was read, not the blank padding. The comparison comes first
        // because the subtraction is unsigned: a record ending before the text would otherwise
        // give a huge length instead of 0.
        const size_t textLength = std::min<size_t>(read, type.recordLength) > kParmDTextOffset
                                      ? std::min<size_t>(read, type.recordLength) - kParmDTextOffset
                                      : 0;
        // Must have the full kParmDMaximum bytes even for a short result, because CompileParmD
        // copies a whole table of that size for the "*1" form.
        uint8_t compiled[kParmDMaximum];
        int16_t compiledLength = 0;
        if (CompileParmD(reinterpret_cast<const uint8_t*>(record.data()) + kParmDOffset,
                         static_cast<uint16_t>(textLength), compiled, &compiledLength) != 0) {
          CAT_ERROR("Invalid ParmD record, key: \"%.26s\" data: \"%.*s\" ", record.c_str() + 1,
                    static_cast<int>(textLength), record.c_str() + kParmDTextOffset);
          status = 1;
          break;
        }
        compact.push_back(static_cast<char>(compiledLength));
        compact.append(reinterpret_cast<const char*>(compiled), compiledLength);
        PrintCompiledParmD(reinterpret_cast<const uint8_t*>(record.data()), record.size(),
                           reinterpret_cast<const uint8_t*>(compact.data()));
        break;
      }
      case 'V':
        CAT_ERROR("View catalog record type not supported \n");
        status = 1;
        break;
      default:
        status = 1;
        break;
    }
  }
  // Both sizes are tested before the first output is written, with one byte more for the zero that
  // ends the key text.
  if (key.size() + 1 > keyTextCapacity || compact.size() > capacity) return 1;
  std::memcpy(keyText, key.c_str(), key.size() + 1);
  *keyTextLength = static_cast<uint16_t>(key.size());
  *classNumber = type.classNumber;
  // The raw record may be overwritten only now, since the message for an unknown letter still
  // prints from buffer. The cases above work on the copy in record.
  std::memcpy(buffer, compact.data(), compact.size());
  *length = static_cast<uint16_t>(compact.size());
  return status;
}

// Rebuilds the full record from the compact data and the dotted key text, which holds the part
// that compacting leaves out. On failure the output may already be partly filled, but
// *recordLength is left alone, so a caller must look at the return value first.
int ExpandRecord(char letter, const uint8_t* compact, size_t compactLength, const char* keyText,
                 uint8_t* output, size_t capacity, uint16_t* recordLength) {
  if (compact == nullptr || keyText == nullptr || output == nullptr || recordLength == nullptr)
    return 1;
  // The install letters '@' and '#' sort before 'A' and are refused here, although PrepareRecord
  // compacts them; of the three install letters only 'Z' expands.
  if (letter < 'A' || letter > 'Z' || !IsTypeLetter(letter)) return 1;
  const RecordType& type = RecordTypeOf(letter);
  if (capacity < type.recordLength) return 1;
  // Blanks come first because the later steps write only the bytes they have. This restores the
  // padding that was cut from the texts.
  std::memset(output, ' ', type.recordLength);
  output[0] = static_cast<uint8_t>(letter);
  if (DecomposeCacheKey(keyText, type.classNumber, output + kFileKeyOffset) != 0) return 1;
  size_t length = type.recordLength;
  switch (letter) {
    case 'A':
      if (compactLength < kApplicationDataLength) return 1;
      std::memcpy(output + kApplicationDataOffset, compact, kApplicationDataLength);
      break;
    case 'C':
    case 'W':
      if (!PlaceTexts(compact, compactLength, 3, kColumnTexts, output)) return 1;
      // The third flag byte, at compact[5], is the stored zero and has no place in the record.
      output[kColumnShareFlag] = compact[3];
      output[kColumnNullFlag] = compact[4];
      break;
    case 'T':
    case 'H':
      if (!PlaceTexts(compact, compactLength, 1, kTableTexts, output)) return 1;
      output[kTableShareFlag] = compact[9];
      break;
    case 'D': {
      if (compactLength < 8) return 1;
      const int16_t dataType = qfn::LoadNative<int16_t>(compact);
      char* text = reinterpret_cast<char*>(output);
      qfn::WriteDecimalField(text + 67, 4, static_cast<uint16_t>(dataType));
      qfn::WriteDecimalField(text + 71, 4,
                             static_cast<uint16_t>(qfn::LoadNative<int16_t>(compact + 2)));
      qfn::WriteDecimalField(text + 75, 2,
                             static_cast<uint16_t>(qfn::LoadNative<int16_t>(compact + 4)));
      qfn::WriteDecimalField(text + 77, 2,
                             static_cast<uint16_t>(qfn::LoadNative<int16_t>(compact + 6)));
      const char* name = DataTypeNameOf(dataType);
      // Copied without its ending zero, so the rest of the ten-byte field stays blank.
      std::memcpy(output + 57, name, std::strlen(name));
      break;
    }
    case 'I':
      if (compactLength < 3) return 1;
      qfn::WriteDecimalField(reinterpret_cast<char*>(output) + 57, 2,
                             static_cast<uint16_t>(qfn::LoadNative<int16_t>(compact)));
      output[59] = compact[2];
      break;
    case 'J':
      if (!PlaceTexts(compact, compactLength, 0, kJoinTexts, output)) return 1;
      break;
    case 'Z':
      if (!PlaceTexts(compact, compactLength, 0, kInstallTexts, output)) return 1;
      break;
    case 'P': {
      const size_t compiled = compact[0];
      if (compiled > kParmDMaximum || compactLength < 1 + compiled) return 1;
      const uint8_t* bytes = compact + 1;
      std::string text;
      // This shape is written as a field list: 2 + 2 + 2 + 4 + 4 = 14 bytes. Only the halfword at
      // 4 and the fullword at 10 are taken from the data, with at least four digits, so 80 becomes
      // "0080"; the first two numbers are constants in the text.
      if (compiled == 14 && std::memcmp(bytes + 6, "C31 ", 4) == 0) {
        char number[2][16];
        std::snprintf(number[0], sizeof number[0], "%.4u", qfn::LoadLE16(bytes + 4));
        std::snprintf(number[1], sizeof number[1], "%.4u", qfn::LoadLE32(bytes + 10));
        text = std::string("02H14,01H0,04H") + number[0] + ",04C31 ,04F" + number[1];
        std::memcpy(output + kParmDOffset, "*0", 2);
      } else {
        static const char kHex[] = "0123456789ABCDEF";
        // Other data is shown as hex between "X(" and ")", two digits a byte. The bytes 01 02 03
        // give "X(010203)", which is 9 characters, so "09" goes in front.
        text = "X(";
        for (size_t i = 0; i < compiled; ++i) {
          text.push_back(kHex[bytes[i] >> 4]);
          text.push_back(kHex[bytes[i] & 15]);
        }
        text.push_back(')');
        // Two digits of the length: a text of 100 or more keeps its first two.
        char digits[8];
        std::snprintf(digits, sizeof digits, "%02u", static_cast<unsigned>(text.size()));
        std::memcpy(output + kParmDOffset, digits, 2);
      }
      length = 60 + text.size();
      // The test at the top covered only the type's own length, and this text can reach past it,
      // so the room is checked again before anything is written there.
      if (length > capacity) return 1;
      if (length > type.recordLength)
        std::memset(output + type.recordLength, ' ', length - type.recordLength);
      std::memcpy(output + kParmDTextOffset, text.data(), text.size());
      break;
    }
    // PrepareRecord refuses views, so this layout does not come from it: a 16-bit length in native
    // order, then the text. A text of 500 bytes gives a record of 99 + 500 = 599.
    case 'V': {
      if (compactLength < 2) return 1;
      const uint16_t textLength = qfn::LoadNative<uint16_t>(compact);
      if (textLength > kViewTextMaximum || compactLength < 2u + textLength) return 1;
      qfn::WriteDecimalField(reinterpret_cast<char*>(output) + 95, 4, textLength);
      std::memcpy(output + 99, compact + 2, textLength);
      length = 99 + textLength;
      break;
    }
    default:
      return 1;
  }
  *recordLength = static_cast<uint16_t>(length);
  return 0;
}

}  // namespace qlbcore::catalog

// No compact length is passed in, so the checks in ExpandRecord measure against 240 bytes. The
// caller must therefore supply a buffer of that size, and an output with room for
// kExpandedRecordCapacity bytes.
extern "C" int32_t vdcexprc(char letter, const uint8_t* compact, const char* keyText,
                            uint8_t* output, uint16_t* recordLength) {
  static RAS1_EPB trace = {"ExpandRecord", __FILE__, "QLB", 0, 0};
  qfn::TraceFlow flow(&trace, __LINE__);
  return flow.Exit(__LINE__, static_cast<int32_t>(qlbcore::catalog::ExpandRecord(
                                 letter, compact, qlbcore::catalog::kLookupBuffer, keyText, output,
                                 qlbcore::catalog::kExpandedRecordCapacity, recordLength)));
}
