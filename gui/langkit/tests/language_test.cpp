// Language choice, catalogue registration and messages, with a QApplication alive in the
// process as in the GUI programs. The program carries its own catalogue (package en) and
// the build makes one German library for it, libnls_langkit_test_de_DE.so, so a German
// user needs the country retry.
#include <dlfcn.h>
#include <unicode/datefmt.h>
#include <unicode/msgfmt.h>
#include <unicode/timezone.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "globalc/win32_locale.h"
#include "langkit/langkit.h"
#include "qgui_testing/offscreen.h"

namespace {

std::string Utf8(const icu::UnicodeString& text) {
  std::string out;
  return text.toUTF8String(out);
}

std::string Utf8(const char16_t* text) { return Utf8(icu::UnicodeString(text)); }

// Formats by message identifier into a fresh text with a fresh error code, so one call's failure
// cannot leak into the next. The code is handed out only when asked for.
std::string Message(const char* id, std::initializer_list<icu::Formattable> arguments,
                    UErrorCode* status = nullptr) {
  icu::UnicodeString text;
  UErrorCode error = U_ZERO_ERROR;
  FormatMsg(id, std::data(arguments), static_cast<int32_t>(arguments.size()), text, error);
  if (status != nullptr) *status = error;
  return Utf8(text);
}

// Searches the process's own memory map, so part of a file name is enough for a match.
bool Mapped(const std::string& file) {
  std::ifstream maps("/proc/self/maps");
  std::string text((std::istreambuf_iterator<char>(maps)), std::istreambuf_iterator<char>());
  return text.find(file) != std::string::npos;
}

// The same kind of handle OwnModule returns, so it can be compared with GetResourceModuleHandle.
void* Self() { return dlopen(nullptr, RTLD_NOW); }

constexpr char kGermanLibrary[] = "libnls_langkit_test_de_DE.so";

class LanguageTest : public qgui_testing::OffscreenTest {
 protected:
  // The thread's locale outlives a test, so it goes back to English along with the release of the
  // current block.
  void TearDown() override {
    CleanNLS();
    SetThreadLocale(0x409);
  }

  uint32_t InitAs(uint32_t lcid) {
    SetThreadLocale(lcid);
    // Starts from a value no test expects, so a status that InitThreadNLS left unwritten would
    // show. With null options the language comes from the thread locale set above.
    uint32_t status = 0xFFFF;
    InitThreadNLS(nullptr, 0x402, &status);
    return status;
  }
};

TEST_F(LanguageTest, EnglishUsersOfEverySublanguageLoadNoLibrary) {
  for (uint32_t lcid : {0x409u, 0x809u, 0xC09u, 0x1009u}) {
    SCOPED_TRACE(lcid);
    EXPECT_EQ(InitAs(lcid), 0u);
    NLSInternalControlTag* block = GetCurrentNLSHandle();
    ASSERT_NE(block, nullptr);
    // The block keeps the user's sublanguage although all four share the package "en" and the
    // program's own module.
    EXPECT_EQ(block->langId, lcid);
    EXPECT_EQ(block->state & NLS_STATE_LOADED_MODULE, 0u);
    EXPECT_EQ(GetResourceModuleHandle(), Self());
    EXPECT_STREQ(block->packageName, "en");
    EXPECT_EQ(Message("QMXCF5000E", {"a.ini", "gone"}),
              "QMXCF5000E The file a.ini cannot be opened: gone.");
    CleanNLS();
    EXPECT_EQ(GetCurrentNLSHandle(), nullptr);
  }
  // A library stays mapped once its data is registered, so this holds only in a process where no
  // earlier test has loaded the German one.
  EXPECT_FALSE(Mapped("libnls_langkit_test"));
}

// No library exists for plain "de", so the first attempt fails and LoadResourceModule retries with
// the country. The block must then show the country form in all three names: "de_DE" as the code,
// "deDE" as the package and the matching file name.
TEST_F(LanguageTest, GermanUserGetsTheCountryLibraryAndItsPackage) {
  EXPECT_EQ(InitAs(0x407), 0u);
  NLSInternalControlTag* block = GetCurrentNLSHandle();
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(block->langId, 0x407);
  EXPECT_STREQ(block->packageName, "deDE");
  EXPECT_EQ(Utf8(block->languageCode), "de_DE");
  EXPECT_EQ(Utf8(block->libraryFileName), "nls_langkit_test_de_DE.dll");
  // Set because this block brought the library into the process; had it been loaded already,
  // TryLoad would have set kStateHoldsReference instead.
  EXPECT_NE(block->state & NLS_STATE_LOADED_MODULE, 0u);
  EXPECT_NE(block->state & NLS_STATE_REGISTERED, 0u);
  EXPECT_NE(GetResourceModuleHandle(), Self());
  EXPECT_TRUE(Mapped(kGermanLibrary));
  // The literal is split after the escape because a hex escape takes in every hex digit that
  // follows, and the "ff" of the next word would become part of it.
  EXPECT_EQ(Message("QMXCF5000E", {"a.ini", "weg"}),
            "QMXCF5000E Die Datei a.ini kann nicht ge\xC3\xB6"
            "ffnet werden: weg.");
  // Only in the library's root bundle.
  EXPECT_EQ(Message("QMXCF5001I", {}), "QMXCF5001I Nur die Wurzel h\xC3\xA4lt diese Meldung.");
  EXPECT_EQ(GetResourceCP(), 819u);
  EXPECT_EQ(Utf8(GetResourceCPName()), "819");
}

TEST_F(LanguageTest, WithoutALibraryEnglishFromTheProgramItself) {
  EXPECT_EQ(InitAs(0x40C), NLS_STATUS_NO_LIBRARY);  // French: no library of either name
  EXPECT_EQ(errno, 0);                              // a fallback, not a failure
  NLSInternalControlTag* block = GetCurrentNLSHandle();
  ASSERT_NE(block, nullptr);
  // The fallback refills the whole block, so the French id is gone and not merely the module
  // replaced.
  EXPECT_EQ(block->langId, 0x409);
  EXPECT_STREQ(block->packageName, "en");
  EXPECT_EQ(GetResourceModuleHandle(), Self());
  EXPECT_EQ(Message("QMXCF5000E", {"x", "y"}), "QMXCF5000E The file x cannot be opened: y.");
}

TEST_F(LanguageTest, LibrariesComeFromTheProductDirectoryOnly) {
  // The German library beside the current directory, and a product directory without it.
  std::filesystem::path root = std::getenv("QUENDAL_TEST_ROOT");
  std::filesystem::path here = root / "cwd";
  std::filesystem::path product = root / "emptylib";
  std::filesystem::create_directories(here);
  std::filesystem::create_directories(product);
  // The copy gives a search of the current directory something to find; without it the check on
  // the memory map would pass for the wrong reason.
  std::filesystem::copy_file(std::filesystem::path(std::getenv("QUENDAL_LIB_DIR")) / kGermanLibrary,
                             here / kGermanLibrary,
                             std::filesystem::copy_options::overwrite_existing);
  std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(here);
  // Kept as a string of its own, because setenv may invalidate the pointer getenv returned.
  std::string libraries = std::getenv("QUENDAL_LIB_DIR");
  setenv("QUENDAL_LIB_DIR", product.c_str(), 1);
  EXPECT_EQ(InitAs(0x407), NLS_STATUS_NO_LIBRARY);
  // Like the check in the English test, this needs a process that has not registered the German
  // library before.
  EXPECT_FALSE(Mapped(kGermanLibrary));
  CleanNLS();

  // A base name that points elsewhere is not followed either.
  setenv("QUENDAL_LIB_DIR", libraries.c_str(), 1);
  std::u16string outside = u"../lib/langkit_test";
  NLSInitOptions options{0x407, nullptr, nullptr, nullptr, nullptr, outside.c_str()};
  uint32_t status = 0;
  InitThreadNLS(&options, 0, &status);
  EXPECT_EQ(status, NLS_STATUS_NO_LIBRARY);
  EXPECT_FALSE(Mapped(kGermanLibrary));
  // The current directory belongs to the whole process, so later tests would otherwise run from
  // the temporary one.
  std::filesystem::current_path(before);
}

TEST_F(LanguageTest, MessagesFallBackToRootThenToTheIdentifier) {
  ASSERT_EQ(InitAs(0x409), 0u);
  UErrorCode status = U_ZERO_ERROR;
  EXPECT_EQ(Message("QMXCF5001I", {}, &status),
            "QMXCF5001I Only the root bundle holds this message.");
  // Finding the message in the root bundle is a plain success here, without one of ICU's fallback
  // warnings.
  EXPECT_EQ(status, U_ZERO_ERROR);
  EXPECT_EQ(Message("QMXCF9999E", {"x"}, &status), "QMXCF9999E");
  EXPECT_EQ(status, U_MISSING_RESOURCE_ERROR);
  // Pins the number as well as the name, for callers that see the code as a plain integer.
  EXPECT_EQ(status, 2);
  // A pattern ICU cannot read gives the identifier.
  EXPECT_EQ(Message("QMXCF5003E", {"x"}), "QMXCF5003E");

  // Positional arguments, and text already there is kept.
  icu::UnicodeString text(u"[kept] ");
  // The text reads "3 of 12" although 12 is passed first, so the arguments are matched by number
  // and not by their order in the pattern.
  icu::Formattable arguments[] = {icu::Formattable(12), icu::Formattable(3)};
  // status still holds U_MISSING_RESOURCE_ERROR from the unknown identifier above. The message is
  // expected all the same, so FormatMsg must not return early on a failed status as ICU's own
  // functions do.
  FormatMsg("QMXCF5002I", arguments, 2, text, status);
  EXPECT_EQ(Utf8(text), "[kept] QMXCF5002I 3 of 12 components are configured.");
  // The identifier is appended directly, with no separator from the text before it.
  FormatMsg("QMXCF9999E", nullptr, 0, text, status);
  EXPECT_EQ(Utf8(text), "[kept] QMXCF5002I 3 of 12 components are configured.QMXCF9999E");
}

TEST_F(LanguageTest, FormatTakesPositionalArgumentsAndKeepsABrokenPattern) {
  ASSERT_EQ(InitAs(0x409), 0u);
  icu::Formattable arguments[] = {icu::Formattable("alpha"), icu::Formattable("beta")};
  icu::UnicodeString text(u">");
  UErrorCode status = U_ZERO_ERROR;
  Format(u"{1} before {0}, {1} again", arguments, 2, text, status);
  EXPECT_EQ(Utf8(text), ">beta before alpha, beta again");
  // Format hands status to ICU, which does nothing when it is a failure already; the raw pattern
  // would then be appended whatever it held. Each call therefore starts from zero.
  status = U_ZERO_ERROR;
  Format(u"{0 broken", arguments, 2, text, status);
  // The broken pattern is appended as it stands, behind the text of the first call.
  EXPECT_EQ(Utf8(text), ">beta before alpha, beta again{0 broken");
  EXPECT_TRUE(U_FAILURE(status));
}

TEST_F(LanguageTest, FormatTimeMatchesIcusOwnFormatter) {
  const int64_t seconds = 1767225600 + 13 * 3600 + 5 * 60 + 9;  // 2026-01-01 13:05:09
  for (uint32_t lcid : {0x409u, 0x407u}) {
    SCOPED_TRACE(lcid);
    ASSERT_EQ(InitAs(lcid), 0u);
    // The language alone, without a country, because FormattingLocale reduces the block's language
    // to that.
    icu::Locale locale(lcid == 0x407 ? "de" : "en");
    UErrorCode error = U_ZERO_ERROR;
    icu::MessageFormat reference(u"{0, time}", locale, error);
    icu::Formattable when(static_cast<UDate>(seconds) * 1000.0, icu::Formattable::kIsDate);
    icu::UnicodeString expected;
    icu::FieldPosition ignored;
    // Reference and FormatTime both use the process's default time zone, so the test passes in
    // whatever zone it runs.
    reference.format(&when, 1, expected, ignored, error);
    ASSERT_TRUE(U_SUCCESS(error));
    char16_t buffer[64];
    FormatTime(&seconds, buffer, 64);
    EXPECT_EQ(Utf8(buffer), Utf8(expected));
    // Cut to the buffer and terminated.
    char16_t small[4] = {u'x', u'x', u'x', u'x'};
    FormatTime(&seconds, small, 4);
    // Four units hold three characters and the terminator. The expected text is cut by UTF-8
    // bytes, which agrees as long as its first three characters are ASCII.
    EXPECT_EQ(Utf8(small), Utf8(expected).substr(0, 3));
    CleanNLS();
  }
  // Without a time: midnight of 1 January 1970 in GMT, medium style of the default locale.
  std::unique_ptr<icu::DateFormat> medium(
      icu::DateFormat::createTimeInstance(icu::DateFormat::kMedium, icu::Locale::getDefault()));
  medium->adoptTimeZone(icu::TimeZone::createTimeZone(u"GMT"));
  icu::UnicodeString midnight;
  medium->format(0.0, midnight);
  char16_t buffer[64];
  // No block is current any more, and this branch would not ask for one: it uses ICU's default
  // locale and GMT.
  FormatTime(nullptr, buffer, 64);
  EXPECT_EQ(Utf8(buffer), Utf8(midnight));
}

TEST_F(LanguageTest, CompareAndCompareNoCase) {
  // The collator is ICU's default locale's; the test fixes it.
  icu::Locale before = icu::Locale::getDefault();
  UErrorCode error = U_ZERO_ERROR;
  icu::Locale::setDefault(icu::Locale("en_US"), error);
  struct Case {
    const char16_t* first;
    const char16_t* second;
    int32_t compare;
    int32_t noCase;
  };
  // Case decides only between otherwise equal texts, with lower case first, so "Agent" follows
  // "agent" but "beta" still follows "Alpha". An accented e sorts with the plain one, so "zebra"
  // comes after the accented word; by code unit it would come before.
  const Case cases[] = {
      {u"agent", u"agent", 0, 0},
      {u"Agent", u"agent", 1, 0},
      {u"alpha", u"beta", -1, -1},
      {u"beta", u"Alpha", 1, 1},
      {u"", u"", 0, 0},
      {u"", u"a", -1, -1},
      {u"\u00e9t\u00e9", u"\u00c9T\u00c9", -1, 0},
      {u"zebra", u"\u00e9t\u00e9", 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf8(c.first) + " / " + Utf8(c.second));
    EXPECT_EQ(Compare(c.first, c.second), c.compare);
    EXPECT_EQ(CompareNoCase(c.first, c.second), c.noCase);
  }
  // The default locale is shared by the process, so the one found at the start is put back.
  icu::Locale::setDefault(before, error);
}

TEST_F(LanguageTest, RestoreHandsBackAKeptBlock) {
  ASSERT_EQ(InitAs(0x407), 0u);
  NLSInternalControlTag* kept = GetCurrentNLSHandle();
  // A page-aligned address has its low bits zero, 12 of them with pages of 4096 bytes, so status
  // bits can share the returned value with it.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(kept) % static_cast<uintptr_t>(sysconf(_SC_PAGESIZE)), 0u);
  ASSERT_EQ(InitAs(0x409), 0u);
  // A second initialisation makes a new block and leaves the old one intact, which is what allows
  // it to be restored below.
  EXPECT_NE(GetCurrentNLSHandle(), kept);
  EXPECT_EQ(Message("QMXCF5000E", {"f", "r"}), "QMXCF5000E The file f cannot be opened: r.");

  uintptr_t restored = RestoreNLSHandle(kept);
  EXPECT_EQ(restored, reinterpret_cast<uintptr_t>(kept));  // no status bits
  EXPECT_EQ(GetCurrentNLSHandle(), kept);
  EXPECT_STREQ(kept->packageName, "deDE");
  EXPECT_NE(GetResourceModuleHandle(), Self());
  // The message is German again, so restoring must also switch the catalogue and not just the
  // pointer: a bundle cached for English would give the English text.
  EXPECT_EQ(Message("QMXCF5000E", {"f", "r"}),
            "QMXCF5000E Die Datei f kann nicht ge\xC3\xB6"
            "ffnet werden: r.");
  EXPECT_EQ(RestoreNLSHandle(nullptr), 0u);
}

// Covers what KeepMapped is for: ICU reads the catalogue from the library's memory after the block
// has given its reference back.
TEST_F(LanguageTest, RegisteredDataOutlivesItsLibraryAndIsNotReplaced) {
  ASSERT_EQ(InitAs(0x407), 0u);
  CleanNLS();  // gives the library back; ICU still holds its package
  UErrorCode error = U_ZERO_ERROR;
  // Opens the registered package directly through ICU, as there is no current block to go through.
  UResourceBundle* bundle = ures_openDirect("deDE", "nls_de_DE", &error);
  ASSERT_TRUE(U_SUCCESS(error)) << u_errorName(error);
  int32_t length = 0;
  // The text points into the catalogue's data and is not a copy, so it is read before the bundle
  // is closed.
  const UChar* text = ures_getStringByKey(bundle, "QMXCF5000E", &length, &error);
  ASSERT_TRUE(U_SUCCESS(error));
  // The first 21 bytes are ASCII: 10 for the identifier, 11 for the two words and the spaces
  // around them.
  EXPECT_EQ(Utf8(icu::UnicodeString(text, length)).substr(0, 21), "QMXCF5000E Die Datei ");
  ures_close(bundle);

  // Loaded and registered again: ICU keeps the first registration, which is no failure.
  EXPECT_EQ(InitAs(0x407), 0u);
  EXPECT_EQ(Message("QMXCF5001I", {}), "QMXCF5001I Nur die Wurzel h\xC3\xA4lt diese Meldung.");
  CleanNLS();
  EXPECT_EQ(InitAs(0x409), 0u);
  NLSInternalControlTag* first = GetCurrentNLSHandle();
  EXPECT_EQ(InitAs(0x409), 0u);
  // The second initialisation made another block current, so this one is released by its handle;
  // TearDown takes care of the current one.
  nls::CleanNLS(first);
}

TEST_F(LanguageTest, NamesLongerThanTheirFieldsAreRefused) {
  // One character more than kMaxBaseName allows.
  std::u16string longBase(256, u'b');
  NLSInitOptions base{0x407, nullptr, nullptr, nullptr, nullptr, longBase.c_str()};
  uint32_t status = 0;
  InitThreadNLS(&base, 0, &status);
  EXPECT_EQ(status, NLS_STATUS_BUNDLE_FORMAT);
  // The refused name leaves the field empty, not cut to fit.
  EXPECT_EQ(GetCurrentNLSHandle()->libraryFileName[0], u'\0');
  CleanNLS();

  // A base name that fits while the library's name built from it does not: English.
  std::u16string fittingBase(250, u'b');
  NLSInitOptions fitting{0x407, nullptr, nullptr, nullptr, nullptr, fittingBase.c_str()};
  InitThreadNLS(&fitting, 0, &status);
  EXPECT_EQ(status, NLS_STATUS_NO_LIBRARY);
  EXPECT_EQ(GetCurrentNLSHandle()->langId, 0x409);
  EXPECT_EQ(GetResourceModuleHandle(), Self());
  CleanNLS();

  std::string longFormat(600, 'p');
  longFormat += "%s%s";
  // Two copies of 604 characters make 1208, with four "%s" among them.
  std::string longerFormat = longFormat + longFormat;
  struct Case {
    const char* format;
    uint32_t status;
  };
  const Case cases[] = {
      {longerFormat.c_str(), NLS_STATUS_PACKAGE_NAME},  // 1204 bytes
      {"%s%d", NLS_STATUS_PACKAGE_NAME},                // not a text conversion
      {"%s%s%s", NLS_STATUS_PACKAGE_NAME},              // more texts than there are
      {"%s-%s%%", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    NLSInitOptions options{0x409, nullptr, nullptr, c.format, nullptr, nullptr};
    InitThreadNLS(&options, 0, &status);
    EXPECT_EQ(status, c.status);
    if (c.status == 0) {
      // Both "%s" take the language code for English, and "%%" gives a single percent sign.
      EXPECT_STREQ(GetCurrentNLSHandle()->packageName, "en-en%");
    }
    CleanNLS();
  }
  // Flag 0x800 takes the code itself.
  NLSInitOptions options{0x409, nullptr, nullptr, longerFormat.c_str(), nullptr, nullptr};
  // The format refused above is passed again; that it causes no error shows that it is not looked
  // at.
  InitThreadNLS(&options, NLS_INIT_IGNORE_PACKAGE_FORMAT, &status);
  EXPECT_EQ(status, 0u);
  EXPECT_STREQ(GetCurrentNLSHandle()->packageName, "en");
}

// The entry name in the options replaces the default one and is not found in the program, so
// nothing is registered. Initialisation still completes, and messages come out as their
// identifiers.
TEST_F(LanguageTest, MissingDataSymbolGivesTheIdentifier) {
  NLSInitOptions options{0x409, nullptr, "noSuchEntry", nullptr, nullptr, nullptr};
  uint32_t status = 0;
  InitThreadNLS(&options, 0, &status);
  EXPECT_EQ(status, NLS_STATUS_NO_DATA_SYMBOL);
  UErrorCode error = U_ZERO_ERROR;
  EXPECT_EQ(Message("QMXCF5000E", {"x"}, &error), "QMXCF5000E");
  EXPECT_EQ(error, U_MISSING_RESOURCE_ERROR);
}

TEST_F(LanguageTest, LibraryNames) {
  struct Case {
    uint16_t langId;
    const char16_t* code;
    uint32_t state;
    const char16_t* fileName;
    const char16_t* format;
    const char* expected;
  };
  // The rows cover the extension cut at the last dot, a base without one, a caller's format, the
  // running program's name and English, which returns the file name unchanged. The fourth row
  // relies on the test program being called langkit_test.
  const Case cases[] = {
      {0x407, u"de", NLS_STATE_EXPLICIT_BASE_NAME, u"setup.exe", nullptr, "nls_setup_de.dll"},
      {0x407, u"de", NLS_STATE_EXPLICIT_BASE_NAME, u"a.b.exe", nullptr, "nls_a.b_de.dll"},
      {0x407, u"de", NLS_STATE_EXPLICIT_BASE_NAME, u"setup", u"%s-%s.so", "setup-de.so"},
      {0x407, u"de", NLS_STATE_PROGRAM_BASE_NAME, u"", nullptr, "nls_langkit_test_de.dll"},
      {0x809, u"en", NLS_STATE_EXPLICIT_BASE_NAME, u"english.dll", nullptr, "english.dll"},
      {0x409, u"en", NLS_STATE_PROGRAM_BASE_NAME, u"", nullptr, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    // Lives on the stack, without InitThreadNLS, because GetLangLibraryName only reads the fields
    // set here.
    NLSInternalControlTag block{};
    block.langId = c.langId;
    // Copies two letters and the terminator, so each code in the table must have exactly two.
    std::char_traits<char16_t>::copy(block.languageCode, c.code, 3);
    block.state = c.state;
    std::u16string name(c.fileName);
    std::char_traits<char16_t>::copy(block.libraryFileName, name.c_str(), name.size() + 1);
    std::u16string format = c.format != nullptr ? c.format : u"";
    block.libraryNameFormat = c.format != nullptr ? format.data() : nullptr;
    char16_t buffer[256];
    ASSERT_EQ(GetLangLibraryName(&block, buffer, sizeof buffer), 0);
    EXPECT_EQ(Utf8(buffer), c.expected);
    // A name of four characters needs five units with its terminator and cannot fit in eight
    // bytes. The empty English name does fit, so it is left out of the check.
    if (std::char_traits<char>::length(c.expected) >= 4) {
      EXPECT_LT(GetLangLibraryName(&block, buffer, 8), 0);  // 4 characters cannot hold it
    }
  }
}

TEST_F(LanguageTest, CodePagesFromTheLocaleMap) {
  struct Case {
    uint32_t localeId;
    const char* name;
  };
  const Case cases[] = {{0x407, "819"}, {0x40C, "819"}, {0x409, "367"}, {0, "437"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.localeId);
    // GetCPName hands out the one buffer kept in NLSState, so the name is converted at once and
    // not held across calls.
    EXPECT_EQ(Utf8(GetCPName(c.localeId)), c.name);
  }
}

}  // namespace
