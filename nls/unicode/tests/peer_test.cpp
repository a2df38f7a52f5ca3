// Translation agrees byte for byte with the uconv and iconv programs.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "nls_test_support.h"
#include "qtest/child_process.h"

namespace {

// Checks NLS2_TranslateString against two other converters. The one test walks kPages, turns each
// UTF-8 text into the page and compares the bytes with what uconv and iconv print for the same
// input. It then converts our own output back and compares that with the original text and with
// both programs again. The helper below does every library call and reports a bad status or a
// partly consumed source without stopping the test.
std::string translate(uint32_t to, uint32_t from, const std::string& source) {
  std::string dest(source.size() * 4 + 8, '\0');
  int32_t consumed = 0, status = 0;
  int32_t n = NLS2_TranslateString(to, dest.data(), static_cast<int32_t>(dest.size()), from,
                                   source.data(), static_cast<int32_t>(source.size()),
                                   &consumed, 0, &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(consumed, static_cast<int32_t>(source.size()));
  dest.resize(static_cast<size_t>(n));
  return dest;
}

// The two programs know some pages by different names, hence two name fields: CCSID 915 is
// "ibm-915" for uconv and "ISO-8859-5" for iconv.
struct Page {
  const char* what;
  uint32_t codepage;
  const char* uconvName;
  const char* iconvName;
  std::string text;  // UTF-8, every character present in the page
};

const Page kPages[] = {
    {"UTF-8", 1208, "utf-8", "UTF-8", "Gr\xC3\xBC\xC3\x9F" "e \xF0\x9F\x98\x80 \xE6\x97\xA5\n"},
    {"UTF-16LE", 57359, "UTF-16LE", "UTF-16LE",
     "Gr\xC3\xBC\xC3\x9F" "e \xF0\x9F\x98\x80 \xE6\x97\xA5\n"},
    {"ISO-8859-1", 819, "ISO-8859-1", "ISO-8859-1", "Gr\xC3\xBC\xC3\x9F" "e, Zo\xC3\xAB! 123\n"},
    {"ISO-8859-5", 915, "ibm-915", "ISO-8859-5",
     "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82, \xD0\xBC\xD0\xB8\xD1\x80\n"},
    {"EBCDIC 37", 37, "ibm-37", "IBM037", "Gr\xC3\xBC\xC3\x9F" "e, Zo\xC3\xAB! [123] @#\n"},
    {"Shift-JIS", 932, "shift-jis", "SHIFT_JIS",
     "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE3\x83\x86\xE3\x82\xAD\xE3\x82\xB9"
     "\xE3\x83\x88 ABC 123\n"},
};

TEST(PeerTranslation, AgreesWithUconvAndIconv) {
  nls_test::pinDefaultLocale();
  for (const Page& page : kPages) {
    SCOPED_TRACE(page.what);
    std::string ours = translate(page.codepage, 1208, page.text);
    // After a failed call the helper returns an empty string, so this stops the test before it
    // compares nothing with the programs' output.
    ASSERT_FALSE(ours.empty());

    auto uconv = qtest::RunProgram({"uconv", "-f", "utf-8", "-t", page.uconvName}, page.text);
    ASSERT_TRUE(uconv.has_value()) << "uconv failed";
    EXPECT_EQ(ours, *uconv);
    auto iconv = qtest::RunProgram({"iconv", "-f", "UTF-8", "-t", page.iconvName}, page.text);
    ASSERT_TRUE(iconv.has_value()) << "iconv failed";
    EXPECT_EQ(ours, *iconv);

    // And back again.
    std::string back = translate(1208, page.codepage, ours);
    // The text must survive the round trip, which is why each page's sample holds only characters
    // that page can represent.
    EXPECT_EQ(back, page.text);
    auto iconvBack = qtest::RunProgram({"iconv", "-f", page.iconvName, "-t", "UTF-8"}, ours);
    ASSERT_TRUE(iconvBack.has_value());
    EXPECT_EQ(back, *iconvBack);
    auto uconvBack = qtest::RunProgram({"uconv", "-f", page.uconvName, "-t", "utf-8"}, ours);
    ASSERT_TRUE(uconvBack.has_value());
    EXPECT_EQ(back, *uconvBack);
  }
}

}  // namespace
