#include <cctype>
#include <cstring>
#include <string>

#include "qfn/ras1.h"
#include "qsoap/served_files.h"

namespace {

std::string UpperPart(const char* text, size_t most) {
  std::string part;
  for (size_t i = 0; text != nullptr && text[i] != '\0' && text[i] != '.' && i < most; ++i)
    part.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(text[i]))));
  return part;
}

}  // namespace

void convertFilename(const char* extension, const char* name, char* target) {
  RAS1_DECLARE("QOP");
  std::string converted = UpperPart(name, 8);
  if (extension != nullptr) converted += "." + UpperPart(extension, 8);
  std::memcpy(target, converted.c_str(), converted.size() + 1);
  RAS1_TRACE(RAS1_DETAIL, "\"%s\" and \"%s\" converted to \"%s\"", extension ? extension : "",
             name ? name : "", target);
}
