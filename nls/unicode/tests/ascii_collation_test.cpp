// ASCII text ordered by a collator's weight table against ICU's own order.
#include "ascii_collation.h"

#include <gtest/gtest.h>
#include <unicode/ucol.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "nls2_internal.h"
#include "nls_test_support.h"

namespace {

struct CollatorCloser {
  void operator()(UCollator* collator) const { ucol_close(collator); }
};
using CollatorPtr = std::unique_ptr<UCollator, CollatorCloser>;

CollatorPtr tertiaryCollator(const char* locale) {
  UErrorCode error = U_ZERO_ERROR;
  CollatorPtr collator(ucol_open(locale, &error));
  EXPECT_TRUE(U_SUCCESS(error)) << locale << ": " << u_errorName(error);
  if (collator) ucol_setStrength(collator.get(), UCOL_TERTIARY);
  return collator;
}

std::string sortKey(const UCollator* collator, const std::string& text) {
  std::u16string wide(text.begin(), text.end());
  uint8_t key[256];
  const int32_t length =
      ucol_getSortKey(collator, wide.data(), static_cast<int32_t>(wide.size()), key, sizeof key);
  EXPECT_GT(length, 0);
  EXPECT_LE(length, static_cast<int32_t>(sizeof key));
  return std::string(reinterpret_cast<const char*>(key), static_cast<size_t>(length));
}

// Every ASCII text of up to two characters (no zero byte), and every text of three over
// an alphabet of each kind: no weight (controls), blanks, punctuation, digits, both cases.
std::vector<std::string> shortAsciiTexts() {
  std::vector<std::string> texts = {""};
  for (int c = 1; c < 0x80; ++c) {
    texts.push_back(std::string(1, static_cast<char>(c)));
    for (int d = 1; d < 0x80; ++d) texts.push_back({static_cast<char>(c), static_cast<char>(d)});
  }
  const std::string alphabet = "\x01\x07\x7F\t \n-_.,'\"!@#09aAbBeEzZ";
  for (char a : alphabet) {
    for (char b : alphabet) {
      for (char c : alphabet) texts.push_back({a, b, c});
    }
  }
  return texts;
}

int32_t sign(int value) { return value < 0 ? -1 : value > 0 ? 1 : 0; }

struct Sorted {
  std::string text, key;
};

// The texts in ICU's order, each with its sort key.
std::vector<Sorted> inIcuOrder(const UCollator* collator) {
  std::vector<Sorted> sorted;
  for (std::string& text : shortAsciiTexts()) {
    std::string key = sortKey(collator, text);
    sorted.push_back({std::move(text), std::move(key)});
  }
  std::sort(sorted.begin(), sorted.end(),
            [](const Sorted& a, const Sorted& b) { return a.key < b.key; });
  return sorted;
}

// The table orders by a key of its own (sequences of ranks), so agreeing with ICU on
// every pair of neighbours in ICU's order means agreeing on every pair of texts.
TEST(AsciiCollation, TableOrdersEveryShortAsciiPairAsIcu) {
  struct Case {
    const char* locale;
    bool table;  // whether the collator's ASCII order is a table
  } const cases[] = {
      {"en_US", true},
      {"", true},  // the root order
      {"de", true},
      {"fr", true},
      {"ja", true},
      {"es", true},
      {"da", false},                 // "aa" is a letter of its own
      {"cs", false},                 // so is "ch"
      {"en@colNumeric=yes", false},  // digits weigh as numbers
      {"en@colAlternate=shifted", false},
      {"en@colCaseFirst=upper", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.locale);
    CollatorPtr collator = tertiaryCollator(c.locale);
    ASSERT_TRUE(collator);
    std::unique_ptr<const qlctext::AsciiWeights> weights = qlctext::asciiWeightsOf(collator.get());
    ASSERT_EQ(weights != nullptr, c.table);
    if (!weights) continue;
    const std::vector<Sorted> sorted = inIcuOrder(collator.get());
    int32_t mismatches = 0;
    for (size_t k = 1; k < sorted.size() && mismatches < 10; ++k) {
      const std::string& a = sorted[k - 1].text;
      const std::string& b = sorted[k].text;
      const int32_t want = sign(sorted[k - 1].key.compare(sorted[k].key));
      const auto n = [](const std::string& s) { return static_cast<int32_t>(s.size()); };
      const int32_t forward = qlctext::compareAscii(*weights, a.data(), n(a), b.data(), n(b));
      const int32_t backward = qlctext::compareAscii(*weights, b.data(), n(b), a.data(), n(a));
      if (forward != want || backward != -want) {
        ++mismatches;
        ADD_FAILURE() << "texts " << testing::PrintToString(a) << " and "
                      << testing::PrintToString(b) << ": ICU " << want << ", table " << forward
                      << " / " << backward;
      }
    }
  }
}

// NLS2_Strcoll of a UTF-8 locale takes the table for ASCII text: the same neighbours
// order as ICU's comparison of the UTF-8 text, through the public call.
TEST(AsciiCollation, Utf8StrcollOrdersShortAsciiPairsAsIcu) {
  nls_test::pinDefaultLocale();
  nls_test::LocalePtr utf8 = nls_test::localeWithCodepage(1208);
  ASSERT_NE(utf8, nullptr);
  CollatorPtr collator = tertiaryCollator("en_US");
  ASSERT_TRUE(collator);
  const std::vector<Sorted> sorted = inIcuOrder(collator.get());
  int32_t mismatches = 0;
  for (size_t k = 1; k < sorted.size() && mismatches < 10; ++k) {
    const std::string& a = sorted[k - 1].text;
    const std::string& b = sorted[k].text;
    UErrorCode error = U_ZERO_ERROR;
    const int32_t want = ucol_strcollUTF8(collator.get(), a.c_str(), -1, b.c_str(), -1, &error);
    ASSERT_TRUE(U_SUCCESS(error));
    int32_t status = -1;
    const int32_t forward = NLS2_Strcoll(utf8.get(), a.c_str(), -1, b.c_str(), -1, 0, &status);
    EXPECT_EQ(status, 0);
    const int32_t backward = NLS2_Strcoll(utf8.get(), b.c_str(), -1, a.c_str(), -1, 0, &status);
    if (forward != want || backward != -want) {
      ++mismatches;
      ADD_FAILURE() << "texts " << testing::PrintToString(a) << " and " << testing::PrintToString(b)
                    << ": ICU " << want << ", NLS2_Strcoll " << forward << " / " << backward;
    }
  }
}

}  // namespace
