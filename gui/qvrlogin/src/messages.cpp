#include "qvrlogin/messages.h"

#include "langkit/langkit.h"

namespace qvrlogin {

namespace {

std::string Utf8(const icu::UnicodeString& text) {
  std::string bytes;
  return text.toUTF8String(bytes);
}

}  // namespace

std::string UnresolvedHostMessage(const std::string& hostName) {
  const icu::Formattable argument(icu::UnicodeString::fromUTF8(hostName));
  icu::UnicodeString text;
  UErrorCode status = U_ZERO_ERROR;
  return Utf8(FormatMsg("QMXCF6100E", &argument, 1, text, status));
}

std::string WriteFailedMessage() {
  icu::UnicodeString text;
  UErrorCode status = U_ZERO_ERROR;
  return Utf8(FormatMsg("QMXCF6101E", nullptr, 0, text, status));
}

std::string WrittenMessage(const std::string& path) {
  const icu::Formattable argument(icu::UnicodeString::fromUTF8(path));
  icu::UnicodeString text;
  UErrorCode status = U_ZERO_ERROR;
  return Utf8(Format(icu::UnicodeString::fromUTF8(kWrittenPattern), &argument, 1, text, status));
}

}  // namespace qvrlogin
