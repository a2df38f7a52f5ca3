// The cipher tag in front of the Base64 text: "{type:source[:data type]}".
#pragma once

#include <cstdint>
#include <string>

namespace qbs::cry {

struct Tag {
  std::string type;
  std::string source;
  std::string data_type;  // "b" when the tag has none
  std::size_t remainder;  // offset of the text after "}"
};

// The tag followed by the Base64 text.
std::string encode_tag(const std::string& type, const std::string& source, const std::string& base64);

// 0 and the fields, or CRY_BAD_TAG (reasons go to the flow trace only).
int32_t extract_tag(const char* text, std::size_t length, Tag* tag);

// Length of the text after a valid tag, else the whole length.
std::size_t remainder_length(const char* text, std::size_t length);

// Translates EBCDIC bytes to ASCII in place.
void ebcdic_to_ascii(unsigned char* bytes, std::size_t length);

}  // namespace qbs::cry
