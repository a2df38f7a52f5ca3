// Dotted key texts of records and the 56-byte file keys they stand for.
#include <cstring>

#include "key_fields.h"
#include "qfn/fixed_field.h"
#include "qlbcore/catalog_records.h"

namespace qlbcore::catalog {
namespace {

constexpr KeyPart kTwoNames[] = {{1, 8}, {9, 10}};
constexpr KeyPart kApplication[] = {{1, 8}, {9, 2}};
constexpr KeyPart kColumn[] = {{1, 8}, {9, 10}, {19, 10}};
constexpr KeyPart kIndex[] = {{1, 8}, {9, 10}, {19, 10}, {29, 10}};
constexpr KeyPart kJoin[] = {{1, 8}, {9, 10}, {19, 10}, {29, 8}, {37, 10}, {47, 10}};
constexpr KeyPart kParameter[] = {{1, 8}, {9, 16}, {25, 2}};
constexpr KeyPart kInstall[] = {{1, 8}, {9, 10}, {19, 16}};

template <size_t N>
constexpr KeyShape Shape(const KeyPart (&parts)[N], bool rawLast = false) {
  return {parts, N, rawLast};
}

}  // namespace

KeyShape KeyShapeOf(char letter) {
  switch (letter) {
    case 'A':
      return Shape(kApplication);
    case 'T':
    case 'H':
    case 'D':
    case 'V':
      return Shape(kTwoNames);
    case 'C':
    case 'W':
      return Shape(kColumn);
    case 'I':
      return Shape(kIndex);
    case 'J':
      return Shape(kJoin);
    case 'P':
      return Shape(kParameter);
    case 'Z':
    case '@':
    case '#':
      return Shape(kInstall, true);
    default:
      return {nullptr, 0, false};
  }
}

int KeyTextOf(std::string_view record, std::string* keyText) {
  if (record.empty() || keyText == nullptr) return 1;
  const KeyShape shape = KeyShapeOf(record[0]);
  if (shape.count == 0) return 1;
  // Blank-padded to the key area, so no part is read past the record given.
  std::string area(record.substr(0, kFileKeyOffset + kFileKeyLength));
  area.resize(kFileKeyOffset + kFileKeyLength, ' ');
  keyText->clear();
  for (size_t i = 0; i < shape.count; ++i) {
    const KeyPart& part = shape.parts[i];
    if (i > 0) keyText->push_back('.');
    if (shape.rawLast && i + 1 == shape.count)
      keyText->append(area, part.offset, part.width);
    else
      keyText->append(qfn::FieldTextToBlank(area.data() + part.offset, part.width));
  }
  // A zero byte inside a part ends the text, as it ends the stored text.
  keyText->resize(std::strlen(keyText->c_str()));
  return 0;
}

int DecomposeCacheKey(const char* keyText, uint8_t classNumber, uint8_t* fileKey) {
  if (keyText == nullptr || fileKey == nullptr) return 1;
  const char letter = LetterOfClass(classNumber);
  // Install records of the second letter share the first's class layout but cannot be
  // decomposed under their own class.
  if (letter == 0 || letter == '@') return 1;
  const KeyShape shape = KeyShapeOf(letter);
  if (shape.count == 0) return 1;
  std::memset(fileKey, ' ', kFileKeyLength);
  const char* part = keyText;
  for (size_t i = 0;; ++i) {
    const char* dot = std::strchr(part, '.');
    const size_t length = dot ? static_cast<size_t>(dot - part) : std::strlen(part);
    if (i >= shape.count) {
      // A text with more parts than the letter has would write past the key's fields.
      return length == 0 && dot == nullptr ? 0 : 1;
    }
    const KeyPart& field = shape.parts[i];
    if (length > field.width) return 1;
    std::memcpy(fileKey + field.offset - kFileKeyOffset, part, length);
    if (dot == nullptr) return 0;
    part = dot + 1;
    if (*part == '\0') {
      // A text ending in '.': a generic key up to the place of the next part.
      if (i + 1 < shape.count) fileKey[shape.parts[i + 1].offset - kFileKeyOffset] = '\0';
      return 0;
    }
  }
}

}  // namespace qlbcore::catalog
