#include "gnxhost_runtime/utf8_string.h"

#include <atomic>
#include <cstring>
#include <vector>

#include "gnxhost_runtime/trace.h"
#include "qlctext/nls2.h"

namespace gnxhost {

namespace {

constexpr uint32_t kUtf8 = NLS2_UTF_8;
constexpr uint32_t kEbcdic = 37;
constexpr uint32_t kUtf16Le = NLS2_UTF_16LE;
constexpr uint32_t kTranslateOptions = NLS2_NULL_TERMINATE;
constexpr const char* kNullText = "<NULL>";
constexpr uint32_t kUtf8Codepage = 1208;
constexpr const char* kUnconvertible = "<UNABLE TO CONVERT TO UTF8>";

std::atomic<NLS2_Locale*>& processLocaleSlot() {
  static std::atomic<NLS2_Locale*> locale{nullptr};
  return locale;
}

NLS2_Locale* processLocale() {
  NLS2_Locale* locale = processLocaleSlot().load();
  if (!locale) {
    UTF8String::initializeProcessLocale();
    locale = processLocaleSlot().load();
  }
  return locale;
}

// Output of a translation that counted its terminator: the text without it.
std::string translated(const std::vector<char>& buffer, int32_t written) {
  if (written > 0 && buffer[static_cast<size_t>(written) - 1] == '\0') --written;
  return std::string(buffer.data(), static_cast<size_t>(written > 0 ? written : 0));
}

}  // namespace

bool UTF8String::initializeProcessLocale() {
  if (processLocaleSlot().load()) return true;
  int32_t status = 0;
  NLS2_Locale* locale = NLS2_GetLocale(0, 0, 0, &status);
  if (status != 0 || !locale) return false;
  NLS2_Locale* expected = nullptr;
  processLocaleSlot().compare_exchange_strong(expected, locale);
  return true;
}

void UTF8String::setProcessLocale(NLS2_Locale* locale) { processLocaleSlot().store(locale); }

void UTF8String::clear() {
  length_ = 0;
  utf8_.reset();
  local_.reset();
  ebcdic_.reset();
}

void UTF8String::setValue(std::string utf8) {
  length_ = static_cast<int32_t>(utf8.size());
  utf8_ = std::make_unique<std::string>(std::move(utf8));
}

void UTF8String::fromLocalCodePage(const char* text) {
  GNX_TRACE_BLOCK();
  size_t length = std::strlen(text);
  std::vector<char> buffer(length * 3 + 1);
  int32_t status = 0;
  int32_t written = NLS2_toUTF8(processLocale(), text, static_cast<int32_t>(length), buffer.data(),
                                static_cast<int32_t>(buffer.size()), &status);
  if (status != 0) {
    GNX_TRACE_ALWAYS("Error in NLS2_toUTF8.  Error is %d", status);
    setValue(kUnconvertible);
    return;
  }
  setValue(translated(buffer, written));
}

bool UTF8String::isOwnUTF8(const char* text, size_t length) {
  for (size_t i = 0; i < length; ++i)
    if (static_cast<unsigned char>(text[i]) >= 0x80) return false;
  NLS2_Locale* locale = processLocale();
  int32_t status = 0;
  return locale != nullptr && NLS2_GetLocaleCodepageId(locale, &status) == kUtf8Codepage &&
         status == 0;
}

void UTF8String::initFromASCIIString(const char* text) {
  clear();
  if (!text) {
    setValue(kNullText);
    return;
  }
  local_ = std::make_unique<std::string>(text);
  fromLocalCodePage(text);
}

void UTF8String::initFromEBCDICString(const char* text) {
  clear();
  if (!text) {
    setValue(kNullText);
    return;
  }
  ebcdic_ = std::make_unique<std::string>(text);
  fromLocalCodePage(text);
}

void UTF8String::initFromWideString(const char16_t* text) {
  GNX_TRACE_BLOCK();
  clear();
  if (!text) {
    setValue(kNullText);
    return;
  }
  size_t units = 0;
  while (text[units] != 0) ++units;
  std::vector<char> buffer(units * 4 + 1);
  int32_t status = 0;
  int32_t consumed = 0;
  int32_t written = NLS2_TranslateString(
      kUtf8, buffer.data(), static_cast<int32_t>(buffer.size()), kUtf16Le,
      reinterpret_cast<const char*>(text), static_cast<int32_t>(units * 2), &consumed,
      kTranslateOptions, &status);
  if (status != 0) {
    GNX_TRACE_ALWAYS("Error in NLS2_TranslateString.  Error is %d", status);
    setValue(kUnconvertible);
    return;
  }
  setValue(translated(buffer, written));
}

void UTF8String::initFromUTF8String(const char* text) {
  if (!text) {
    initFromUTF8String(nullptr, 0);
    return;
  }
  initFromUTF8String(text, static_cast<int32_t>(std::strlen(text)));
}

void UTF8String::initFromUTF8String(const char* bytes, int32_t length) {
  clear();
  if (!bytes) {
    setValue("NULL");
    return;
  }
  std::string text(bytes, static_cast<size_t>(length > 0 ? length : 0));
  local_ = std::make_unique<std::string>(text);
  setValue(std::move(text));
}

const char* UTF8String::getEBCDICValue() {
  GNX_TRACE_BLOCK();
  if (ebcdic_) return ebcdic_->c_str();
  if (!utf8_ || utf8_->empty()) {
    ebcdic_ = std::make_unique<std::string>();
    return ebcdic_->c_str();
  }
  std::vector<char> buffer(static_cast<size_t>(length_) + 1);
  int32_t status = 0;
  int32_t consumed = 0;
  int32_t written = NLS2_TranslateString(kEbcdic, buffer.data(), static_cast<int32_t>(buffer.size()),
                                         kUtf8, utf8_->data(), length_, &consumed,
                                         kTranslateOptions, &status);
  if (status != 0) {
    GNX_TRACE_ALWAYS("Error in NLS2_TranslateString.  Error is %d", status);
    return "";
  }
  ebcdic_ = std::make_unique<std::string>(translated(buffer, written));
  return ebcdic_->c_str();
}

bool UTF8String::isEqual(const UTF8String& other) const {
  if (length_ != other.length_) return false;
  if (length_ == 0) return true;
  return std::memcmp(utf8_->data(), other.utf8_->data(), static_cast<size_t>(length_)) == 0;
}

void UTF8String::concat(const UTF8String& other) {
  if (!other.utf8_) return;
  if (!utf8_) utf8_ = std::make_unique<std::string>();
  utf8_->append(*other.utf8_);
  length_ = static_cast<int32_t>(utf8_->size());
}

std::unique_ptr<UTF8String> UTF8String::getDeepCopy() const {
  auto copy = std::make_unique<UTF8String>();
  copy->initFromUTF8String(utf8_ ? utf8_->c_str() : kNullText,
                           utf8_ ? length_ : static_cast<int32_t>(std::strlen(kNullText)));
  return copy;
}

void UTF8String::setUTF8Value(std::string text) { setValue(std::move(text)); }

}  // namespace gnxhost
