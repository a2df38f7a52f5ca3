// Text values that reach the agent framework in UTF-8, converted through the
// national-language layer from local-code-page, EBCDIC and UTF-16 text.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

struct NLS2_Locale;

namespace gnxhost {

class UTF8String {
 public:
  UTF8String() = default;
  virtual ~UTF8String() = default;
  UTF8String(const UTF8String&) = delete;
  UTF8String& operator=(const UTF8String&) = delete;

  // The locale of local-code-page conversions: the layer's default locale, obtained once
  // when the agent loader starts. Returns false when the layer has none.
  static bool initializeProcessLocale();
  // Tests and the loader may name another locale object (kept, not owned).
  static void setProcessLocale(NLS2_Locale* locale);

  // Whether initFromASCIIString would give the text itself: the text is ASCII and the
  // local code page is UTF-8. Callers that want only the UTF-8 bytes then skip the copy.
  static bool isOwnUTF8(const char* text, size_t length);

  void initFromASCIIString(const char* text);
  void initFromEBCDICString(const char* text);
  void initFromWideString(const char16_t* text);
  void initFromUTF8String(const char* text);
  void initFromUTF8String(const char* bytes, int32_t length);

  int32_t getLength() const { return length_; }
  const char* getUTF8Value() const { return utf8_ ? utf8_->c_str() : nullptr; }
  const char* getEBCDICValue();
  int32_t getEBCDICLength() const { return ebcdic_ ? static_cast<int32_t>(ebcdic_->size()) : 0; }
  bool isEqual(const UTF8String& other) const;
  void concat(const UTF8String& other);
  std::unique_ptr<UTF8String> getDeepCopy() const;
  // Takes the text over as the UTF-8 value.
  void setUTF8Value(std::string text);

 private:
  void setValue(std::string utf8);
  void fromLocalCodePage(const char* text);
  void clear();

  int32_t length_ = 0;
  std::unique_ptr<std::string> utf8_;
  std::unique_ptr<std::string> local_;   // the local-code-page text it was made from
  std::unique_ptr<std::string> ebcdic_;  // the EBCDIC text it was made from, or the cache
};

}  // namespace gnxhost
