// Base64 of the cipher tag (RFC 4648 alphabet, "=" padding), decoded group by
// group as the tag's readers expect.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qbs::cry {

std::string base64_encode(const unsigned char* bytes, std::size_t length);
// 0 and the bytes, or CRY_BASE64_FAILED.
int32_t base64_decode(const char* text, std::size_t length, std::vector<unsigned char>* bytes);

}  // namespace qbs::cry
