// Helpers shared by the cipher service's tests.
#pragma once

#include <string>
#include <vector>

namespace cry_test {

std::string to_hex(const std::string& bytes);
std::vector<unsigned char> bytes_of(const std::string& text);

}  // namespace cry_test
