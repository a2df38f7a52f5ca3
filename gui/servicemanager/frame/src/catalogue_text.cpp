#include "svcframe/catalogue_text.h"

#include <string>

#include "langkit/langkit.h"

namespace svcframe {

namespace {

QString Formatted(const char* id, const icu::Formattable* arguments, int32_t count) {
  icu::UnicodeString text;
  UErrorCode status = U_ZERO_ERROR;
  FormatMsg(id, arguments, count, text, status);
  std::string message;
  text.toUTF8String(message);
  return QString::fromStdString(message);
}

}  // namespace

QString CatalogueText(const char* id) { return Formatted(id, nullptr, 0); }

QString CatalogueText(const char* id, const QString& argument) {
  const icu::Formattable text(icu::UnicodeString::fromUTF8(argument.toStdString()));
  return Formatted(id, &text, 1);
}

}  // namespace svcframe
