// The per-letter properties of catalog records and the layout of every record type.
#include <array>
#include <cstring>

#include "qlbcore/catalog_records.h"

namespace qlbcore::catalog {
namespace {

// Describes catalog records as fixed-position text and converts them both ways. One table gives
// the numeric properties of a record letter, and a second gives the position of each field.
// Decoding finds the layout by the record's first byte and cuts the text into blank-padded values
// in layout order; encoding puts such values back at the same offsets. Both tables state record
// lengths, so a change to a layout has to be made in both. Apart from the type table, built once
// on first use, everything is constant.
struct TypeRow {
  char letter;
  RecordType type;
};

// Class numbers follow kClassLetters; '#' has none and no key text of its own.
constexpr TypeRow kTypes[] = {
    {'A', {131, 10, 12, 1}}, {'T', {146, 18, 20, 2}}, {'C', {93, 28, 31, 3}},
    {'D', {79, 18, 20, 4}},  {'H', {146, 18, 20, 5}}, {'J', {81, 56, 62, 6}},
    {'P', {239, 26, 29, 7}}, {'I', {60, 38, 42, 8}},  {'V', {240, 18, 20, 9}},
    {'W', {93, 28, 31, 10}}, {'Z', {87, 34, 37, 11}}, {'@', {87, 34, 0, 12}},
    {'#', {87, 0, 0, 0}},
};

// Letters without a row keep a zeroed entry, so an unknown letter gives zeros, not an error.
std::array<RecordType, 256> BuildTypeTable() {
  std::array<RecordType, 256> table{};
  // The cast keeps the index within 0 to 255 where char is signed.
  for (const TypeRow& row : kTypes) table[static_cast<unsigned char>(row.letter)] = row.type;
  return table;
}

using K = FieldKind;

// Each entry gives name, offset, width and kind. Offsets count from the type letter at 0, so the
// level at 9 with width 2 takes bytes 9 and 10. Bytes 11 to 56 belong to no field: decoding drops
// them and encoding writes blanks.
constexpr FieldLayout kApplication[] = {
    {"application name", 1, 8, K::kText}, {"application level", 9, 2, K::kText},
    {"version", 57, 10, K::kText},        {"description", 67, 30, K::kText},
    {"create date", 97, 16, K::kText},    {"package name", 113, 10, K::kText},
    {"DLL name", 123, 8, K::kText},
};
constexpr FieldLayout kTable[] = {
    {"application name", 1, 8, K::kText},    {"table name", 9, 10, K::kText},
    {"version probe name", 57, 8, K::kText}, {"path name", 65, 16, K::kText},
    {"locator name", 81, 8, K::kText},       {"parameter name", 89, 16, K::kText},
    {"share flag", 105, 1, K::kFlag},        {"inserter name", 106, 8, K::kText},
    {"deleter name", 114, 8, K::kText},      {"updater name", 122, 8, K::kText},
    {"DLL name", 130, 8, K::kText},          {"history locator name", 138, 8, K::kText},
};
constexpr FieldLayout kColumn[] = {
    {"application name", 1, 8, K::kText}, {"table name", 9, 10, K::kText},
    {"column name", 19, 10, K::kText},    {"domain name", 57, 10, K::kText},
    {"emitter name", 67, 8, K::kText},    {"emitter parameter", 75, 16, K::kText},
    {"share flag", 91, 1, K::kFlag},      {"null flag", 92, 1, K::kFlag},
};
constexpr FieldLayout kDomain[] = {
    {"application name", 1, 8, K::kText}, {"domain name", 9, 10, K::kText},
    {"data-type name", 57, 10, K::kText}, {"data type", 67, 4, K::kDigits},
    {"data length", 71, 4, K::kDigits},   {"data precision", 75, 2, K::kDigits},
    {"data scale", 77, 2, K::kDigits},
};
constexpr FieldLayout kIndex[] = {
    {"application name", 1, 8, K::kText}, {"table name", 9, 10, K::kText},
    {"index name", 19, 10, K::kText},     {"column name", 29, 10, K::kText},
    {"sequence", 57, 2, K::kDigits},      {"order", 59, 1, K::kFlag},
};
// The six names take 8+10+10+8+10+10 = 56 bytes, filling offsets 1 to 56 without a gap.
constexpr FieldLayout kJoin[] = {
    {"from application", 1, 8, K::kText}, {"from table", 9, 10, K::kText},
    {"from column", 19, 10, K::kText},    {"to application", 29, 8, K::kText},
    {"to table", 37, 10, K::kText},       {"to column", 47, 10, K::kText},
    {"linker name", 57, 8, K::kText},     {"linker parameter", 65, 16, K::kText},
};
constexpr FieldLayout kParameter[] = {
    {"application name", 1, 8, K::kText},  {"parameter name", 9, 16, K::kText},
    {"parameter level", 25, 2, K::kText},  {"length field", 57, 2, K::kText},
    {"parameter text", 59, 180, K::kText},
};
// The text field ends at 99+141 = 240, the record length; decoding cuts off longer text.
constexpr FieldLayout kView[] = {
    {"application name", 1, 8, K::kText},
    {"view name", 9, 10, K::kText},
    {"text length", 95, 4, K::kDigits},
    {"view text", 99, 141, K::kText},
};
constexpr FieldLayout kInstall[] = {
    {"application name", 1, 8, K::kText},
    {"package name", 9, 10, K::kText},
    {"install timestamp", 19, 16, K::kText},
    {"version", 57, 10, K::kText},
    {"lowest compatible version", 67, 10, K::kText},
    {"attribute table name", 77, 10, K::kText},
};
// Fields start at 9 because the eye catcher occupies the front of the record.
constexpr FieldLayout kPackage[] = {
    {"package name", 9, 10, K::kText},       {"first installation", 57, 16, K::kText},
    {"version", 73, 10, K::kText},           {"lowest compatible version", 83, 10, K::kText},
    {"last installation", 93, 16, K::kText},
};

// The field count is deduced from the array, but the length is given by hand and must reach the
// end of the last field, as 123+8 = 131 does for 'A'.
template <size_t N>
constexpr RecordLayout Layout(char letter, uint16_t length, const FieldLayout (&fields)[N]) {
  return {letter, length, fields, N};
}

constexpr RecordLayout kLayouts[] = {
    Layout('A', 131, kApplication), Layout('T', 146, kTable),
    Layout('H', 146, kTable),       Layout('C', 93, kColumn),
    Layout('W', 93, kColumn),       Layout('D', 79, kDomain),
    Layout('J', 81, kJoin),         Layout('P', 239, kParameter),
    Layout('I', 60, kIndex),        Layout('V', 240, kView),
    Layout('Z', 87, kInstall),      Layout('@', 87, kInstall),
    Layout('#', 87, kInstall),      Layout('!', kPackageRecordLength, kPackage),
};

}  // namespace

const RecordType& RecordTypeOf(char letter) {
  // Initialised once, even when several threads make the first call; the returned reference stays
  // valid until the program ends.
  static const std::array<RecordType, 256> table = BuildTypeTable();
  return table[static_cast<unsigned char>(letter)];
}

char LetterOfClass(uint8_t classNumber) {
  // The subtracted 1 leaves out the terminating null; class 0 is refused because numbering starts
  // at 1.
  if (classNumber == 0 || classNumber > sizeof kClassLetters - 1) return 0;
  return kClassLetters[classNumber - 1];
}

const RecordLayout* LayoutOf(char letter) {
  for (const RecordLayout& layout : kLayouts)
    if (layout.letter == letter) return &layout;
  return nullptr;
}

// Returns a view into this record's own value, trailing blanks included, so it must not outlive or
// survive a change to the fields.
std::string_view DecodedRecord::Field(std::string_view name) const {
  const RecordLayout* layout = LayoutOf(letter);
  if (layout == nullptr) return {};
  // The second bound protects records that hold fewer values than their layout.
  for (size_t i = 0; i < layout->count && i < fields.size(); ++i)
    if (name == layout->fields[i].name) return fields[i];
  return {};
}

int DecodeCatalogRecord(std::string_view record, DecodedRecord* decoded) {
  if (record.empty() || decoded == nullptr) return 1;
  const RecordLayout* layout = LayoutOf(record[0]);
  if (layout == nullptr) return 1;
  // Blank-padded to the type's length first; what follows it is not the record's.
  std::string padded(record.substr(0, layout->length));
  // Without this padding, a short record would make substr throw for a field that starts beyond
  // its end.
  padded.resize(layout->length, ' ');
  if (layout->letter == kPackageLetter &&
      padded.compare(0, sizeof kPackageEyeCatcher - 1, kPackageEyeCatcher) != 0)
    return 1;
  // The output is first touched here, so a refused record leaves the caller's earlier contents
  // intact.
  decoded->letter = layout->letter;
  decoded->fields.clear();
  for (size_t i = 0; i < layout->count; ++i)
    decoded->fields.push_back(padded.substr(layout->fields[i].offset, layout->fields[i].width));
  return 0;
}

// Values must be in layout order, one for each field. Their kind is not checked, so letters in a
// digits field are accepted.
int EncodeCatalogRecord(const DecodedRecord& decoded, std::string* record) {
  const RecordLayout* layout = LayoutOf(decoded.letter);
  if (layout == nullptr || record == nullptr || decoded.fields.size() != layout->count) return 1;
  std::string bytes(layout->length, ' ');
  if (layout->letter == kPackageLetter)
    bytes.replace(0, sizeof kPackageEyeCatcher - 1, kPackageEyeCatcher);
  else
    bytes[0] = layout->letter;
  for (size_t i = 0; i < layout->count; ++i) {
    const FieldLayout& field = layout->fields[i];
    // A value of another width would shift all bytes behind it. Since the work is done on a local
    // string, refusal leaves the caller's record unchanged.
    if (decoded.fields[i].size() != field.width) return 1;
    bytes.replace(field.offset, field.width, decoded.fields[i]);
  }
  *record = std::move(bytes);
  return 0;
}

}  // namespace qlbcore::catalog
