#include "svcframe/catalogue_text.h"

#include <string>

#include "langkit/langkit.h"

namespace svcframe {

QString CatalogueText(const char* id) {
  icu::UnicodeString text;
  UErrorCode status = U_ZERO_ERROR;
  FormatMsg(id, nullptr, 0, text, status);
  std::string message;
  text.toUTF8String(message);
  return QString::fromStdString(message);
}

}  // namespace svcframe
