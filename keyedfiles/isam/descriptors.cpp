#include "isam/descriptors.h"

#include <cctype>
#include <cstring>

#include "isam/format.h"

namespace qbsfiles::isam {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The decimal length at text: digits up to the first non-digit; none or 0 is 1, more than
// the largest field length is that length.
uint32_t FieldLength(const char* text) {
  uint32_t length = 0;
  for (; IsDigit(*text); ++text) {
    length = length * 10 + static_cast<uint32_t>(*text - '0');
    if (length > kMaxFieldLength) length = kMaxFieldLength + 1;
  }
  if (length == 0) return 1;
  return length > kMaxFieldLength ? kMaxFieldLength : length;
}

FieldDeclaration Fixed(uint8_t type, uint32_t length) { return {type, length, length, false}; }

}  // namespace

FieldDeclaration DeclareField(const char* descriptor) {
  const char* comma = std::strchr(descriptor, ',');
  if (comma == nullptr) return {I_STRING, 0, 1, false};
  const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(comma[1])));
  const char* after = comma[1] == '\0' ? comma + 1 : comma + 2;
  switch (letter) {
    case 'I':
      return Fixed(I_INTEGER, 4);
    case 'U':
      return Fixed(I_UNSIGNED, 4);
    case 'H':
      return Fixed(I_HALF, 2);
    case 'L':
      return Fixed(I_LONG, 4);
    case 'F':
      return Fixed(I_FLOAT, 4);
    case 'D':
      return Fixed(I_DOUBLE, 8);
    case 'B':
      return Fixed(I_BINARY, FieldLength(*after == ':' ? after + 1 : after));
    default:
      break;
  }
  if ((letter == 'C' && IsDigit(*after)) || (letter != '\0' && *after == ':')) {
    return Fixed(I_CHAR, FieldLength(*after == ':' ? after + 1 : after));
  }
  if (letter == 'S') return {I_STRING, 0, 1, true};
  if (letter == 'C') return {I_CSTRING, 0, 1, true};
  return {I_STRING, 0, 0, false};
}

RecordLayout DeriveLayout(const std::vector<const char*>& descriptors) {
  RecordLayout layout;
  uint32_t total = kSlotLengthWord;
  for (const char* descriptor : descriptors) {
    FieldDeclaration field = DeclareField(descriptor);
    layout.types.push_back(field.type);
    layout.lengths.push_back(field.length);
    if (field.variable) layout.fixed_length = false;
    total += field.counted;
    if (total > kMaxMinimumRecordLength) total = kMaxMinimumRecordLength;
  }
  layout.minimum_record_length = total;
  return layout;
}

std::optional<std::vector<const char*>> SplitDescriptors(const std::vector<char>& names,
                                                         uint32_t field_count) {
  std::vector<const char*> descriptors;
  size_t at = 0;
  for (uint32_t i = 0; i < field_count; ++i) {
    const void* end =
        at < names.size() ? std::memchr(names.data() + at, '\0', names.size() - at) : nullptr;
    if (end == nullptr) return std::nullopt;
    descriptors.push_back(names.data() + at);
    at = static_cast<size_t>(static_cast<const char*>(end) - names.data()) + 1;
  }
  if (at != names.size()) return std::nullopt;
  return descriptors;
}

bool HeaderWordsFit(uint32_t names_length, uint32_t field_count, int64_t file_size) {
  if (field_count == 0 || names_length < field_count) return false;
  return file_size >= 0 && static_cast<uint64_t>(file_size) >= kHeaderSize + uint64_t{names_length};
}

}  // namespace qbsfiles::isam
