#include <gtest/gtest.h>

#include <string>

#include "qbscore/aff1.h"

namespace {

std::string zeros(std::size_t n) { return std::string(n, '0'); }

std::string symbol_string(std::string symbol, const std::string& tail = zeros(19)) {
  symbol.resize(24, ' ');
  return symbol + tail;
}

AFF1_base_t load(const std::string& text) {
  AFF1_base_t base;
  EXPECT_EQ(AFF1_FromString(&base, text.data(), static_cast<uint32_t>(text.size())), 0u);
  return base;
}

std::string render(AFF1_base_t& base) {
  char out[44];
  AFF1_ToString(&base, out);
  return std::string(out);
}

TEST(QbsAffinityString, RoundTripsAndVersionForms) {
  const struct { std::string in; std::string out; int version; } cases[] = {
      {zeros(31) + "1" + "00" + zeros(9), zeros(31) + "1" + "00" + zeros(9), 0},
      {zeros(32) + "05" + zeros(9), zeros(32) + "01" + zeros(9), 1},  // lowest version bit kept
      {zeros(32) + "W0" + "00000000W", zeros(32) + "W0" + "00000000W", 12},
      {symbol_string("&Helmora.STATIC000", "000000001A000000000"),
       symbol_string("&Helmora.STATIC000", "000000001A000000000"), 74},
      {symbol_string("%Quendal.Agent", "0000000A##000000012"), symbol_string("%Quendal.Agent", "0000000A##000000012"),
       4095},
  };
  for (const auto& c : cases) {
    AFF1_base_t base = load(c.in);
    EXPECT_EQ(base.version, c.version) << c.in;
    EXPECT_EQ(render(base), c.out) << c.in;
  }
}

TEST(QbsAffinityString, ShortStringsReadAsPadded) {
  AFF1_base_t base = load("");
  EXPECT_EQ(std::string(base.id), zeros(32));
  EXPECT_EQ(base.idlen, 32u);
  EXPECT_EQ(base.sdidx, -2);
  EXPECT_EQ(base.version, 0);

  base = load("%Quendal.X");
  EXPECT_STREQ(base.id, "%Quendal.X");
  EXPECT_EQ(base.idlen, 10u);
  EXPECT_EQ(render(base), symbol_string("%Quendal.X"));

  base = load("W");
  EXPECT_EQ(render(base), "W" + zeros(42));

  AFF1_base_t untouched;
  AFF1_Init(&untouched);
  untouched.version = 9;
  EXPECT_EQ(AFF1_FromString(&untouched, nullptr, 4), 1u);
  EXPECT_EQ(untouched.version, 9);
  EXPECT_EQ(AFF1_FromString(nullptr, "x", 1), 1u);
}

TEST(QbsAffinityString, SetVersionRendersPerForm) {
  const struct { int32_t set; uint32_t rc; const char* plain; } cases[] = {
      {7, 0, "10"}, {13, 0, "W0"}, {0, 0, "00"}, {5000, 1, "W0"}, {-4, 1, "00"},
  };
  for (const auto& c : cases) {
    AFF1_base_t base = load(zeros(43));
    EXPECT_EQ(AFF1_SetVersion(&base, c.set), c.rc) << c.set;
    EXPECT_EQ(render(base).substr(32, 2), c.plain) << c.set;
  }
  AFF1_base_t symbol = load(symbol_string("%Quendal.X"));
  AFF1_SetVersion(&symbol, 4096);
  EXPECT_EQ(symbol.version, 4095);
  EXPECT_EQ(render(symbol).substr(32, 2), "##");
  EXPECT_EQ(AFF1_SetVersion(nullptr, 1), 1u);
}

TEST(QbsAffinityString, SetSystemTakesSymbolOrBits) {
  AFF1_base_t base = load(zeros(32) + "08" + "00000000W");
  base.sdidx = 3;
  ASSERT_EQ(AFF1_SetSystem(&base, "%Quendal.Part Rest", 18), 0u);
  EXPECT_STREQ(base.id, "%Quendal.Part");
  EXPECT_EQ(base.idlen, 13u);
  EXPECT_EQ(base.sdidx, -2);
  EXPECT_EQ(base.version, 4);  // untouched
  EXPECT_STREQ(base.feature, "00000000W");

  ASSERT_EQ(AFF1_SetSystem(&base, "%ABCDEFGHIJKLMNOPQRSTUVWXYZ", 27), 0u);
  EXPECT_EQ(base.idlen, 24u);  // at most 24 characters

  ASSERT_EQ(AFF1_SetSystem(&base, "G8", 2), 0u);
  EXPECT_EQ(std::string(base.id), "G8" + zeros(30));
  EXPECT_EQ(base.idlen, 32u);
  EXPECT_EQ(AFF1_SetSystem(&base, nullptr, 2), 1u);
}

TEST(QbsAffinityString, AccumulateMergesIdentityVersionAndFeatures) {
  AFF1_base_t base;
  AFF1_Init(&base);
  // Versions 5, none and 3: the smallest non-zero one stays.
  for (const char* vers : {"0G", "00", "04"}) {
    std::string text = "W" + zeros(31) + vers + "00000000G";
    ASSERT_EQ(AFF1_Accumulate(&base, text.data(), 43), 0u);
  }
  EXPECT_EQ(base.version, 3);
  EXPECT_EQ(std::string(base.id), "W" + zeros(31));

  std::string other = "G" + zeros(31) + "00" + "000000001";
  AFF1_Accumulate(&base, other.data(), 43);
  EXPECT_EQ(std::string(base.id), "m" + zeros(31));
  EXPECT_STREQ(base.feature, "00000000H");

  // A symbol takes over the identity, except the one that carries none.
  std::string system = symbol_string("%Quendal.System", "00000002" + zeros(11));
  AFF1_Accumulate(&base, system.data(), 43);
  EXPECT_STREQ(base.id, "%Quendal.System");
  EXPECT_STREQ(base.reserved, "00000002");
  std::string blank_identity = symbol_string("%Helmora.STATIC193");
  AFF1_Accumulate(&base, blank_identity.data(), 43);
  EXPECT_STREQ(base.id, "%Quendal.System");
  AFF1_Accumulate(&base, other.data(), 43);  // plain into symbol form: id stays
  EXPECT_STREQ(base.id, "%Quendal.System");
  EXPECT_EQ(AFF1_Accumulate(&base, nullptr, 43), 1u);
}

TEST(QbsAffinityString, FeaturesAddAndTest) {
  AFF1_base_t base = load(zeros(43));
  const std::string plain_feature = zeros(32) + "00" + "00000000W";
  const std::string short_text = plain_feature.substr(0, 42);
  EXPECT_EQ(AFF1_AddFeature(&base, short_text.data(), 42), 1u);
  EXPECT_STREQ(base.feature, "000000000");
  EXPECT_EQ(AFF1_TestFeature(&base, plain_feature.data(), 42), 0u);

  ASSERT_EQ(AFF1_AddFeature(&base, plain_feature.data(), 43), 0u);
  EXPECT_STREQ(base.feature, "00000000W");
  EXPECT_STREQ(base.reserved, "00000000");  // plain strings bring no reserved bits
  EXPECT_EQ(AFF1_TestFeature(&base, plain_feature.data(), 43), 1u);
  const std::string miss = zeros(32) + "00" + "00000000G";
  EXPECT_EQ(AFF1_TestFeature(&base, miss.data(), 43), 0u);

  const std::string reserved_only = symbol_string("%Q", "000000G0" + zeros(11));
  AFF1_AddFeature(&base, reserved_only.data(), 43);
  EXPECT_STREQ(base.reserved, "000000G0");
  EXPECT_EQ(AFF1_TestFeature(&base, reserved_only.data(), 43), 1u);
  // A plain string's characters 24 to 31 are identity bits, never reserved ones.
  const std::string plain_same_place = zeros(30) + "G0" + zeros(11);
  EXPECT_EQ(AFF1_TestFeature(&base, plain_same_place.data(), 43), 0u);
}

TEST(QbsAffinityString, VuzTestAndStaticVersion) {
  const std::string a = "W" + zeros(42);
  const std::string b = zeros(42) + "1";
  const std::string c = "G" + zeros(41) + "1";
  EXPECT_EQ(VUZ_test(a.c_str(), b.c_str()), 0);
  EXPECT_EQ(VUZ_test(b.c_str(), c.c_str()), 1);
  EXPECT_EQ(VUZ_test(symbol_string("&Helmora.STATIC000").c_str(), a.c_str()), -1);
  EXPECT_EQ(VUZ_test(a.c_str(), nullptr), -1);
  EXPECT_EQ(AFF1_StrStaticVersion("0W", 2), 6u);
  EXPECT_EQ(AFF1_StrStaticVersion(nullptr, 2), 0u);
}

}  // namespace
