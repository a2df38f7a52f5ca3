// Finding, reading and parsing a message catalogue, and the console's code page.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "qclcore/xml_document.h"

namespace qcl {

// The process's locale as the catalogues see it: its name ("en_US" without a locale
// object) and the console's code page (437 without one; 943 is written as 932).
struct ConsoleLocale {
  bool present = false;
  std::string name;
  uint32_t codepage = 437;
};
ConsoleLocale CurrentConsoleLocale();

// The catalogue's path: QCLFILEPATH, the locale directory and the file, in native form.
std::string CataloguePath(std::string_view localeName, std::string_view file);

// The parsed catalogue file (the common one for a null or empty name). Ends the process
// with 9 when no locale directory holds it, with 8 when it is empty after processing or
// does not parse.
std::unique_ptr<QOP_XML> LoadCatalogue(const char* file);

// UTF-8 text in the console's code page; on a failed conversion, the text as it is.
std::string ToConsole(std::string_view utf8, uint32_t codepage);

}  // namespace qcl
