// The catalogue's path and locale fallback, its rewrite into character data, its parse.
#include "catalogue.h"

#include <unicode/regex.h>
#include <unicode/uloc.h>
#include <unicode/unistr.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "qclcore/messages.h"
#include "qfn/path.h"
#include "qfn/ras1.h"
#include "qfn/regular_file.h"
#include "qlctext/nls2.h"

namespace qcl {
namespace {

constexpr const char* kFallbackLocale = "en_US";
constexpr uint32_t kUtf8 = 1208;
// A catalogue is installed data of a few hundred kilobytes; anything far larger is not
// one and is refused as if empty.
constexpr size_t kCatalogueLimit = 32u << 20;

struct Rewrite {
  const char* pattern;
  const char* replacement;
};
// Copyright, MsgText and p contents reach the parser as character data, markup included;
// MsgText loses its attributes.
constexpr Rewrite kRewrites[] = {
    {"<Copyright>", "<Copyright><![CDATA["},
    {"</Copyright>", "]]></Copyright>"},
    {"<!-- START NON-TRANSLATABLE -->", ""},
    {"<!-- END NON-TRANSLATABLE -->", ""},
    {"<MsgText[A-Za-z0-9 =\"]*>", "<MsgText><![CDATA["},
    {"</MsgText>", "]]></MsgText>"},
    {"<p>", "<p><![CDATA["},
    {"</p>", "]]></p>"},
};

// The whole file, or nothing when it cannot be opened as a regular file.
bool ReadWhole(const std::string& path, std::string* text) {
  qfn::RegularStream stream(qfn::OpenRegularStream(path));
  if (!stream) return false;
  char chunk[4096];
  size_t got;
  while ((got = fread(chunk, 1, sizeof chunk, stream.get())) > 0) {
    if (text->size() + got > kCatalogueLimit) {
      text->clear();  // refused as empty
      return true;
    }
    text->append(chunk, got);
  }
  return true;
}

// The catalogue's text from the first locale directory that holds it; the process ends
// with 9 when none does.
std::string ReadCatalogue(const std::string& file) {
  RAS1_DECLARE("QCL");
  const ConsoleLocale locale = CurrentConsoleLocale();
  std::string text;
  if (ReadWhole(CataloguePath(locale.name, file), &text)) return text;
  if (!locale.present) {
    RAS1_Printf(&RAS1__EPB_, __LINE__,
                "NLSLocale object is NULL and the [%s] error file is not found and exiting "
                "with errCode of 9",
                file.c_str());
    std::exit(9);
  }
  char parent[ULOC_FULLNAME_CAPACITY] = {};
  UErrorCode error = U_ZERO_ERROR;
  uloc_getParent(locale.name.c_str(), parent, sizeof parent, &error);
  if (U_FAILURE(error)) {
    RAS1_Printf(&RAS1__EPB_, __LINE__, "Failed to get parent locale [%s] with error = %d",
                locale.name.c_str(), static_cast<int>(error));
  } else if (parent[0] != '\0' && ReadWhole(CataloguePath(parent, file), &text)) {
    return text;
  }
  if (ReadWhole(CataloguePath(kFallbackLocale, file), &text)) return text;
  RAS1_Printf(&RAS1__EPB_, __LINE__,
              "[%s] error file is not found even in en_US and exiting with errCode of 9",
              file.c_str());
  std::exit(9);
}

}  // namespace

ConsoleLocale CurrentConsoleLocale() {
  ConsoleLocale console;
  int32_t status = 0;
  NLS2_Locale* locale = NLS2_GetLocale(0, 0, 0, &status);
  if (locale == nullptr || status != 0) {
    if (locale != nullptr) NLS2_ReleaseLocale(locale);
    console.name = kFallbackLocale;
    return console;
  }
  console.present = true;
  console.name = locale->ICU_Locale[0] != '\0' ? locale->ICU_Locale : kFallbackLocale;
  console.codepage =
      locale->codepage == NLS2_CP943 ? static_cast<uint32_t>(NLS2_CP932) : locale->codepage;
  // Each call makes a new object; released here, calls do not pile them up.
  NLS2_ReleaseLocale(locale);
  return console;
}

std::string CataloguePath(std::string_view localeName, std::string_view file) {
  const char* directory = std::getenv("QCLFILEPATH");
  std::string path = directory != nullptr ? directory : "";
  path += '\\';
  path += localeName;
  path += '\\';
  path += file;
  return qfn::NativePath(path);
}

std::unique_ptr<QOP_XML> LoadCatalogue(const char* file) {
  RAS1_DECLARE("QCL");
  const std::string name = file != nullptr && file[0] != '\0' ? file : QCL_COMMON_CATALOGUE;
  const std::string raw = ReadCatalogue(name);
  const icu::UnicodeString wide = icu::UnicodeString::fromUTF8(raw);
  char* processed = nullptr;
  std::vector<char16_t> text(wide.getBuffer(), wide.getBuffer() + wide.length());
  text.push_back(u'\0');
  fillWithCDATA(text.data(), &processed);
  std::unique_ptr<char, decltype(&std::free)> owned(processed, &std::free);
  if (processed == nullptr || processed[0] == '\0') {
    RAS1_Printf(&RAS1__EPB_, __LINE__,
                "[%s] error file contains no data and exiting with errCode of 8", name.c_str());
    std::exit(8);
  }
  auto document = std::make_unique<QOP_XML>();
  // Blanks alone are a catalogue without messages, not a broken one.
  if (std::strspn(processed, " \t\r\n") == std::strlen(processed)) return document;
  if (document->parseMessage(processed, static_cast<int>(std::strlen(processed))) != QOP_XML_OK) {
    RAS1_Printf(&RAS1__EPB_, __LINE__,
                "Error in Constructing the parser object and exiting with errCode of 8: %s",
                document->getErrorText() != nullptr ? document->getErrorText() : "");
    std::exit(8);
  }
  return document;
}

std::string ToConsole(std::string_view utf8, uint32_t codepage) {
  RAS1_DECLARE("QCL");
  if (codepage == kUtf8 || utf8.empty()) return std::string(utf8);
  std::vector<char> out(utf8.size() * 4 + 16);
  for (;;) {
    int32_t consumed = 0;
    int32_t status = 0;
    const int32_t written =
        NLS2_TranslateString(codepage, out.data(), static_cast<int32_t>(out.size()), kUtf8,
                             utf8.data(), static_cast<int32_t>(utf8.size()), &consumed, 0, &status);
    if (status == NLS2_BUFFER_OVERFLOW && out.size() < (utf8.size() + 16) * 16) {
      out.resize(out.size() * 2);
      continue;
    }
    if (written < 0 || status > 0) {
      RAS1_TRACE(RAS1_ERROR, "conversion to code page %u failed, status %d", codepage,
                 static_cast<int>(status));
      return std::string(utf8);
    }
    return std::string(out.data(), static_cast<size_t>(written));
  }
}

}  // namespace qcl

int fillWithCDATA(const char16_t* text, char** utf8) {
  RAS1_DECLARE("QCL");
  if (text == nullptr || utf8 == nullptr) return 1;
  icu::UnicodeString working(text);
  for (const qcl::Rewrite& rewrite : qcl::kRewrites) {
    UErrorCode error = U_ZERO_ERROR;
    UParseError where;
    std::unique_ptr<icu::RegexPattern> pattern(
        icu::RegexPattern::compile(icu::UnicodeString::fromUTF8(rewrite.pattern), 0, where, error));
    if (U_FAILURE(error)) {
      RAS1_TRACE(RAS1_ERROR, "pattern %s does not compile: %d", rewrite.pattern,
                 static_cast<int>(error));
      continue;
    }
    std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(working, error));
    if (U_FAILURE(error)) continue;
    icu::UnicodeString replaced =
        matcher->replaceAll(icu::UnicodeString::fromUTF8(rewrite.replacement), error);
    matcher.reset();  // it reads working, which is replaced next
    if (U_SUCCESS(error)) working = replaced;
  }
  std::string out;
  working.toUTF8String(out);
  *utf8 = static_cast<char*>(std::malloc(out.size() + 1));
  if (*utf8 == nullptr) return 1;
  std::memcpy(*utf8, out.c_str(), out.size() + 1);
  return 0;
}
