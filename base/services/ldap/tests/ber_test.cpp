// BER writers and readers, and the ber_printf / ber_scanf letters.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>

#include "ber/ber_internal.h"
#include "tests/ber_helpers.h"

namespace qbscore {
namespace {

using test::bytes_of;
using test::hex;
using test::reader;
using BerPtr = std::unique_ptr<BerElement, test::BerDeleter>;

// Checks the BER writers against expected bytes, the readers against well-formed and malformed
// input, and both against each other. Elements from ber_alloc_der, ber_alloc_plain and
// ber_alloc_inline differ in the length forms they write, so expected bytes depend on the
// allocator. BerPtr frees the elements, while texts and lists that ber_scanf allocates are freed
// by each test. The last two tests feed cut, corrupted and random input from generators with fixed
// seeds, so a failure repeats.
struct IntegerCase {
  int32_t value;
  const char* der;
};

// The sign bit decides the size: 128 needs 00 80, because 80 alone means -128, and -129 needs FF
// 7F, because 7F alone means 127.
TEST(BerEncode, IntegersUseShortestTwosComplement) {
  const IntegerCase cases[] = {{0, "020100"},   {127, "02017F"},    {128, "02020080"},   {256, "02020100"},
                               {-1, "0201FF"},  {-128, "020180"},   {-129, "0202FF7F"},  {0x7FFFFFFF, "02047FFFFFFF"},
                               {INT32_MIN, "020480000000"}};
  for (const auto& c : cases) {
    BerPtr ber(ber_alloc_der());
    ASSERT_NE(ber_encode_integer(ber.get(), c.value, LBER_DEFAULT), -1);
    EXPECT_EQ(bytes_of(ber.get()), hex(c.der)) << c.value;
    // And back.
    BerPtr r(reader(hex(c.der)));
    int32_t back = 0;
    EXPECT_EQ(ber_decode_integer(r.get(), &back), 0x02u);
    EXPECT_EQ(back, c.value);
  }
}

TEST(BerEncode, PrintfSequenceWithDerAndPlainLengths) {
  BerPtr der(ber_alloc_der());
  ASSERT_NE(ber_printf(der.get(), "{its}", 5, 0x4A, "cn=x"), -1);
  // The content is 3 octets of integer and 6 of text, so 9. The letter t replaces the text's usual
  // tag 04 with 4A.
  EXPECT_EQ(bytes_of(der.get()), hex("30 09 02 01 05 4A 04 63 6E 3D 78"));
  BerPtr plain(ber_alloc_plain());
  ASSERT_NE(ber_printf(plain.get(), "{its}", 5, 0x4A, "cn=x"), -1);
  // A plain element writes the sequence length as 84 and four octets, while the short lengths
  // inside stay at one octet.
  EXPECT_EQ(bytes_of(plain.get()), hex("30 84 00 00 00 09 02 01 05 4A 04 63 6E 3D 78"));
}

TEST(BerEncode, LettersAgainstGoldenVectors) {
  char* list[] = {const_cast<char*>("a"), const_cast<char*>("bc"), nullptr};
  char* none[] = {nullptr};
  // The value contains a zero octet, so its length is given rather than measured.
  berval v1{2, const_cast<char*>("\x00\x01")};
  berval* blist[] = {&v1, nullptr};
  const unsigned char bits[] = {0xA0};
  // Two rows worth tracing: three bits fill one octet with 8 - 3 = 5 unused, hence 03 02 05 A0,
  // and in "tii" the tag 80 applies to the first integer while the second is back to 02.
  struct Case {
    const char* name;
    std::function<int(BerElement*)> write;
    const char* expect;
  } cases[] = {
      {"boolean true/false", [](BerElement* b) { return ber_printf(b, "bb", 1, 0); }, "0101FF 010100"},
      {"enumerated", [](BerElement* b) { return ber_printf(b, "e", 2); }, "0A0102"},
      {"null", [](BerElement* b) { return ber_printf(b, "n"); }, "0500"},
      {"octets with zero byte", [](BerElement* b) { return ber_printf(b, "o", "a\0b", 3u); }, "0403610062"},
      {"bit string", [&](BerElement* b) { return ber_printf(b, "B", bits, 3u); }, "030205A0"},
      {"text list", [&](BerElement* b) { return ber_printf(b, "{v}", list); }, "3007 040161 04026263"},
      {"empty text list", [&](BerElement* b) { return ber_printf(b, "{v}", none); }, "3000"},
      {"berval list", [&](BerElement* b) { return ber_printf(b, "[V]", blist); }, "3104 04020001"},
      {"tag on constructed", [](BerElement* b) { return ber_printf(b, "t{i}", 0xA0, 1); }, "A003020101"},
      {"tag covers one letter only", [](BerElement* b) { return ber_printf(b, "tii", 0x80, 1, 2); }, "800101 020102"},
      {"multi-octet tag", [](BerElement* b) { return ber_printf(b, "tn", 0x1F81); }, "1F8100"},
      {"nested sets and sequences", [](BerElement* b) { return ber_printf(b, "{[i]{}}", 7); }, "3007 3103020107 3000"},
  };
  for (const auto& c : cases) {
    BerPtr ber(ber_alloc_der());
    EXPECT_NE(c.write(ber.get()), -1) << c.name;
    EXPECT_EQ(bytes_of(ber.get()), hex(c.expect)) << c.name;
  }
}

TEST(BerEncode, UnknownLetterFailsAndEmptyListKeepsPreviousResult) {
  BerPtr ber(ber_alloc_der());
  // The valid i before the unknown letter does not save the call.
  EXPECT_EQ(ber_printf(ber.get(), "iZ", 1), -1);
  char* none[] = {nullptr};
  BerPtr b2(ber_alloc_der());
  int first = ber_printf(b2.get(), "i", 1);
  // The empty list writes nothing, so the result is that of the i before it. It equals first
  // although the element already holds an integer, so it is not a running total.
  EXPECT_EQ(ber_printf(b2.get(), "iv", 1, none), first);
  EXPECT_EQ(ber_printf(b2.get(), ""), 0);
}

TEST(BerEncode, LongContentsUseLongLengthForms) {
  std::string big(200, 'q');
  BerPtr ordinary(ber_alloc_der());
  ASSERT_NE(ber_printf(ordinary.get(), "o", big.data(), 200u), -1);
  auto out = bytes_of(ordinary.get());
  // 200 is above 127, so the length takes two octets, 81 C8, and the whole is 1 + 2 + 200 = 203.
  ASSERT_EQ(out.size(), 203u);
  EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 3), hex("0481C8"));

  BerPtr fast(ber_alloc_inline());
  ASSERT_NE(ber_printf_w(fast.get(), "o", big.data(), 200u), -1);
  auto qout = bytes_of(fast.get());
  // The inline kind writes the same length as 84 and four octets.
  EXPECT_EQ(std::vector<uint8_t>(qout.begin(), qout.begin() + 6), hex("048400 0000C8"));
  BerPtr fast_int(ber_alloc_inline());
  ASSERT_NE(ber_printf_w(fast_int.get(), "i", 128), -1);
  // Here 128 takes four content octets instead of the shortest two, although the next test shows 3
  // written in one.
  EXPECT_EQ(bytes_of(fast_int.get()), hex("020400000080"));
}

TEST(BerEncode, InlineKindNestsAndRefusesTooDeep) {
  BerPtr ber(ber_alloc_inline());
  ASSERT_NE(ber_printf_w(ber.get(), "{i{n}}", 3), -1);
  // The outer length is 3 for the integer, 6 for the inner header and 2 for the null, which makes
  // 11 or 0B.
  EXPECT_EQ(bytes_of(ber.get()), hex("3084 0000000B 020103 3084 00000002 0500"));
  BerPtr deep(ber_alloc_inline());
  // One hundred sequences may be open at once; the next one is refused.
  for (int i = 0; i < 100; ++i) ASSERT_NE(ber_printf_w(deep.get(), "{"), -1) << i;
  EXPECT_EQ(ber_printf_w(deep.get(), "{"), -1);
}

TEST(BerEncode, InlineElementGrowsPastItsBuffer) {
  BerPtr ber(ber_alloc_inline());
  std::string chunk(1000, 'z');
  ASSERT_NE(ber_printf_w(ber.get(), "{"), -1);
  for (int i = 0; i < 8; ++i) ASSERT_NE(ber_printf_w(ber.get(), "o", chunk.data(), 1000u), -1);
  ASSERT_NE(ber_printf_w(ber.get(), "}"), -1);
  auto out = bytes_of(ber.get());
  // Each chunk is 1000 octets plus a 6-octet header, so the content is 8 * 1006 = 8048, which is
  // 1F70. The outer header must still be right after the buffer has grown.
  ASSERT_EQ(out.size(), 6u + 8u * 1006u);
  EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 6), hex("3084 00001F70"));
}

// Room grows in units of 1024: 1024 bytes fill one unit exactly, and one byte more takes a second.
TEST(BerElementGrowth, WholeUnitsAndPreservedOffsets) {
  struct Case {
    ber_len_t write;
    long limit;
  } cases[] = {{1, 1024}, {1024, 1024}, {1025, 2048}};
  for (const auto& c : cases) {
    BerPtr ber(ber_alloc_plain());
    std::string data(c.write, 'x');
    ASSERT_EQ(ber_append_bytes(ber.get(), data.data(), c.write, 1), static_cast<int>(c.write));
    EXPECT_EQ(ber_bytes_limit(ber.get()) - ber_bytes_start(ber.get()), c.limit) << c.write;
  }
  // Growth while two sequences are open keeps their contents in place.
  BerPtr ber(ber_alloc_der());
  std::string filler(3000, 'f');
  ASSERT_NE(ber_printf(ber.get(), "{{o}}", filler.data(), 3000u), -1);
  auto out = bytes_of(ber.get());
  ASSERT_EQ(out.size(), 3000u + 4 + 4 + 4);
  // From the inside out the lengths are 3000 (0BB8), 3004 (0BBC) and 3008 (0BC0), each adding the
  // 4-octet header of the element within.
  EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 12), hex("3082 0BC0 3082 0BBC 0482 0BB8"));
}

TEST(BerElement, FlattenInitResetAndTake) {
  BerPtr ber(ber_alloc_der());
  ASSERT_NE(ber_printf(ber.get(), "s", "abc"), -1);
  berval* flat = nullptr;
  ASSERT_EQ(ber_flatten(ber.get(), &flat), 0);
  ASSERT_EQ(flat->bv_len, 5u);
  // A terminator follows the five counted octets, so flattened data can be passed on as a C string
  // when it holds no zero.
  EXPECT_EQ(flat->bv_val[5], '\0');
  ber_bvfree(flat);
  // A null element flattens to an empty berval, which still has to be freed.
  ASSERT_EQ(ber_flatten(nullptr, &flat), 0);
  EXPECT_EQ(flat->bv_len, 0u);
  EXPECT_EQ(flat->bv_val, nullptr);
  ber_bvfree(flat);

  // Writing left the cursor at the end; the reset lets the same element be read from its start.
  ber_reset_cursor(ber.get(), 1);
  char out[10];
  // Asking for more than is there gives a short count, not an error.
  EXPECT_EQ(ber_take_bytes(ber.get(), out, 10), 5u);
  // The literal is split because a, b and c are hex digits and would otherwise be taken into the
  // \x03 escape.
  EXPECT_EQ(memcmp(out, "\x04\x03" "abc", 5), 0);
  EXPECT_EQ(ber_init(nullptr), nullptr);
}

TEST(BerDecode, TagsAndLengths) {
  // A multi-octet tag comes back whole, as 1F8105, but one of five octets is refused. So is a
  // length of five octets, even though its value is 1, while 80 reads as length zero. The last
  // rows end inside or before the length.
  struct Case {
    const char* bytes;
    ber_tag_t tag;
    ber_len_t len;
  } cases[] = {
      {"1F8105 00", 0x1F8105, 0}, {"1F818181 05 00", LBER_ERROR, 0}, {"04 85 0000000001 00", LBER_ERROR, 0},
      {"04 80", 0x04, 0},         {"04 84 00000001 41", 0x04, 1},    {"04 82 01", LBER_ERROR, 0},
      {"04", LBER_ERROR, 0},
  };
  for (const auto& c : cases) {
    BerPtr r(reader(hex(c.bytes)));
    ASSERT_NE(r, nullptr);
    ber_len_t len = 0;
    EXPECT_EQ(ber_skip_tag(r.get(), &len), c.tag) << c.bytes;
    if (c.tag != LBER_ERROR) {
      EXPECT_EQ(len, c.len) << c.bytes;
    }
  }
}

TEST(BerDecode, ContentsBeyondTheDataAreRefused) {
  // Each header promises more than follows, for example five octets with only one present.
  for (const char* bytes : {"04 05 41", "04 84 7FFFFFFF 41", "30 05 0201"}) {
    BerPtr r(reader(hex(bytes)));
    char* text = nullptr;
    EXPECT_EQ(ber_scanf(r.get(), "a", &text), LBER_ERROR) << bytes;
    // A refused read leaves nothing to free.
    EXPECT_EQ(text, nullptr);
  }
}

TEST(BerDecode, IntegerLimitsAndBooleans) {
  BerPtr r(reader(hex("0205 0000000001")));
  int32_t v = 0;
  // Five content octets are refused although the value would be 1: the limit is on the octets, not
  // on the number.
  EXPECT_EQ(ber_decode_integer(r.get(), &v), LBER_ERROR);
  BerPtr b(reader(hex("0101FF 010100")));
  int32_t t = 0, f = 1;
  EXPECT_EQ(ber_scanf(b.get(), "bb", &t, &f), 0x01u);
  // FF is sign-extended, so true reads as -1 and should be tested as non-zero, not compared with
  // 1.
  EXPECT_EQ(t, -1);
  EXPECT_EQ(f, 0);
}

// The capacity counts the terminator: "abc" fits in 4, "abcd" does not, and an empty text still
// needs 1. After success the variable holds the text's length instead.
TEST(BerDecode, StringIntoRespectsCapacity) {
  struct Case {
    const char* bytes;
    ber_len_t cap;
    bool ok;
  } cases[] = {{"0403616263", 4, true}, {"040461626364", 4, false}, {"0400", 1, true}};
  for (const auto& c : cases) {
    BerPtr r(reader(hex(c.bytes)));
    char buf[8] = {};
    ber_len_t cap = c.cap;
    ber_tag_t tag = ber_scanf(r.get(), "s", buf, &cap);
    EXPECT_EQ(tag != LBER_ERROR, c.ok) << c.bytes;
    if (c.ok) {
      EXPECT_EQ(strlen(buf), cap);
    }
  }
}

TEST(BerDecode, BitStringsRefuseZeroLength) {
  // The first content octet gives the unused bits, so 05 A0 leaves 8 - 5 = 3. Refused are a string
  // without that octet, 7 unused bits with no data octet, and a count of 8.
  struct Case {
    const char* bytes;
    bool ok;
    ber_len_t bits;
  } cases[] = {{"030205A0", true, 3}, {"0300", false, 0}, {"030100", true, 0}, {"030107", false, 0}, {"030208FF", false, 0}};
  for (const auto& c : cases) {
    BerPtr r(reader(hex(c.bytes)));
    unsigned char* data = nullptr;
    ber_len_t bits = 99;
    ber_tag_t tag = ber_scanf(r.get(), "B", &data, &bits);
    EXPECT_EQ(tag != LBER_ERROR, c.ok) << c.bytes;
    if (c.ok) {
      EXPECT_EQ(bits, c.bits) << c.bytes;
    }
    // This also runs after refused input, where data must be null or releasable.
    free(data);
  }
}

TEST(BerDecode, ListsOfTextsAndBervals) {
  BerPtr r(reader(hex("310E 040161 04026263 0403646566 0400")));
  char** texts = nullptr;
  ASSERT_NE(ber_scanf(r.get(), "v", &texts), LBER_ERROR);
  ASSERT_NE(texts, nullptr);
  EXPECT_STREQ(texts[0], "a");
  EXPECT_STREQ(texts[2], "def");
  EXPECT_STREQ(texts[3], "");
  EXPECT_EQ(texts[4], nullptr);
  for (char** p = texts; *p; ++p) free(*p);
  free(texts);

  BerPtr empty(reader(hex("3100")));
  // A non-null marker shows that the empty list really sets the pointer to null.
  char** none = reinterpret_cast<char**>(0x1);
  EXPECT_EQ(ber_scanf(empty.get(), "[v]", &none), 0u);
  EXPECT_EQ(none, nullptr);

  BerPtr bin(reader(hex("3005 0403 610062")));
  berval** vals = nullptr;
  ASSERT_NE(ber_scanf_w(bin.get(), "V", &vals), LBER_ERROR);
  ASSERT_NE(vals, nullptr);
  // The value has a zero in the middle, so length and memcmp are checked rather than a C string.
  EXPECT_EQ(vals[0]->bv_len, 3u);
  EXPECT_EQ(memcmp(vals[0]->bv_val, "a\0b", 3), 0);
  ber_bvecfree(vals);
}

TEST(BerDecode, ScanfSkipsPeeksAndReadsEntries) {
  // An entry: DN, then attributes cn and mail.
  auto entry = hex("3022 0404 636E3D78 301A 300C 0402636E 3106 0404 4A6F686E 300A 04046D61696C 3102 0400");
  BerPtr r(reader(entry));
  char type[16];
  ber_len_t cap = sizeof type;
  // The format enters the entry, skips the DN, enters the attribute list and its first attribute,
  // then reads the type.
  ASSERT_NE(ber_scanf(r.get(), "{x{{s", type, &cap), LBER_ERROR);
  EXPECT_STREQ(type, "cn");
  // The previous call replaced the capacity with the length 2, so it has to be set again or "mail"
  // would not fit.
  cap = sizeof type;
  // Skips the set of cn values, leaves that attribute and enters the next.
  ASSERT_NE(ber_scanf(r.get(), "x}{s", type, &cap), LBER_ERROR);
  EXPECT_STREQ(type, "mail");

  BerPtr p(reader(hex("0A0103 0403616263")));
  ber_tag_t tag = 0;
  ber_len_t len = 0;
  int32_t e = 0;
  berval bv{};
  // The letters t and l only look ahead, so e still finds the whole element.
  ASSERT_NE(ber_scanf(p.get(), "tle", &tag, &len, &e), LBER_ERROR);
  EXPECT_EQ(tag, 0x0Au);
  EXPECT_EQ(len, 1u);
  EXPECT_EQ(e, 3);
  ASSERT_NE(ber_scanf(p.get(), "o", &bv), LBER_ERROR);
  EXPECT_EQ(bv.bv_len, 3u);
  EXPECT_STREQ(bv.bv_val, "abc");
  free(bv.bv_val);
  EXPECT_EQ(ber_scanf(p.get(), "Q"), LBER_ERROR);
}

TEST(BerDecode, InPlaceStringsTerminateLazily) {
  auto data = hex("0403616263 040164");
  BerPtr r(reader(data));
  char* first = nullptr;
  ber_len_t len = 0;
  ASSERT_EQ(ber_string_in_place(r.get(), &first, &len), 0x04u);
  EXPECT_EQ(len, 3u);
  // The terminator's place is taken by the next element's tag, so it can be written only once that
  // tag has been read.
  EXPECT_EQ(first[3], 0x04);  // still the next element's tag
  char* second = nullptr;
  ASSERT_EQ(ber_string_in_place(r.get(), &second, &len), 0x04u);
  EXPECT_STREQ(first, "abc");
  // The last string has no later read to finish it, so its terminator is written by this call.
  ber_terminate_in_place(r.get());

  BerPtr set(reader(hex("3108 040161 040162 040163")));
  char** list = nullptr;
  ASSERT_EQ(ber_strings_in_place(set.get(), &list), 0);
  ber_terminate_in_place(set.get());
  ASSERT_NE(list, nullptr);
  EXPECT_STREQ(list[1], "b");
  EXPECT_EQ(list[3], nullptr);
  // Only the array was allocated; the strings lie inside the element and go with it.
  free(list);
}

TEST(BerDecode, QuickReadersRefuseMultiOctetTagsAndOverruns) {
  BerPtr r(reader(hex("1F8100")));
  ber_len_t len;
  // ber_skip_tag accepts multi-octet tags, the quick reader does not.
  EXPECT_EQ(ber_quick_skip_tag(r.get(), &len), LBER_ERROR);
  BerPtr i(reader(hex("0201FF")));
  int32_t v = 0;
  EXPECT_EQ(ber_quick_integer_value(i.get(), &v), 0x02u);
  EXPECT_EQ(v, -1);
  // The length 10 hex promises 16 octets, and one follows.
  BerPtr o(reader(hex("0410 41")));
  char* text = nullptr;
  EXPECT_EQ(ber_quick_string(o.get(), &text, &len), LBER_ERROR);
}

TEST(BerCodec, PrintfThenScanfRoundTrip) {
  BerPtr ber(ber_alloc_der());
  char* attrs[] = {const_cast<char*>("cn"), const_cast<char*>("sn"), nullptr};
  // The tag 63 goes on the inner sequence, so the reading t sees it there before the brace enters
  // it.
  ASSERT_NE(ber_printf(ber.get(), "{it{seeiib{v}}}", 42, 0x63, "o=x", 2, 0, 10, 5, 1, attrs), -1);
  ber_reset_cursor(ber.get(), 1);
  int32_t id, scope, deref, size, time, only;
  char* base = nullptr;
  char** got = nullptr;
  ber_tag_t op;
  // The base is written with s but read with a, which allocates the text; a reading s would need a
  // buffer and a capacity.
  ASSERT_NE(ber_scanf(ber.get(), "{it{aeeiib{v}}}", &id, &op, &base, &scope, &deref, &size, &time, &only, &got), LBER_ERROR);
  EXPECT_EQ(id, 42);
  EXPECT_EQ(op, 0x63u);
  EXPECT_STREQ(base, "o=x");
  EXPECT_EQ(scope, 2);
  EXPECT_EQ(size, 10);
  EXPECT_EQ(only, -1);
  EXPECT_STREQ(got[1], "sn");
  free(base);
  for (char** p = got; *p; ++p) free(*p);
  free(got);
}

}  // namespace
}  // namespace qbscore

#include <random>

#include "client/dn.h"
#include "qbscore/ldap.h"

namespace qbscore {
namespace {

// A search entry with controls, cut at every length and corrupted at random: the reader
// gives the entry only when its bytes are all there, the controls only when the whole
// message is, and never reads past the element.
TEST(BerRobustness, TruncatedAndCorruptedInput) {
  BerPtr ber(ber_alloc_der());
  char* vals[] = {const_cast<char*>("John"), const_cast<char*>("Jack"), nullptr};
  ASSERT_NE(ber_printf(ber.get(), "{it{s{{s[v]}{s[v]}}}t{{sbo}}}", 7, 0x64, "cn=x,o=y", "cn", vals, "mail", vals, 0xA0,
                       "1.2.3", 1, "v", 1u),
            -1);
  auto good = bytes_of(ber.get());
  const std::string text(good.begin(), good.end());
  // The format read below ends with this value, so an uncorrupted message must be accepted from
  // exactly this cut on, even when the rest is missing.
  const size_t values_end = text.find("Jack") + 4;  // the first attribute's last value
  std::mt19937 rng(12345);
  for (size_t cut = 0; cut <= good.size(); ++cut) {
    // Variant 0 is cut but not corrupted; the others also get one random octet.
    for (int variant = 0; variant < 8; ++variant) {
      auto data = std::vector<uint8_t>(good.begin(), good.begin() + static_cast<long>(cut));
      if (variant && !data.empty()) data[rng() % data.size()] = static_cast<uint8_t>(rng());
      // The random octet may equal the one it replaces, so the data is compared rather than
      // trusting the variant number.
      const bool intact = variant == 0 || data == std::vector<uint8_t>(good.begin(), good.begin() + static_cast<long>(cut));
      // An empty cut is replaced by a single zero octet, which must fail just the same.
      BerPtr r(reader(data.empty() ? std::vector<uint8_t>{0} : data));
      int32_t id = 0;
      ber_tag_t tag = 0;
      char* dn = nullptr;
      char type[16];
      ber_len_t cap = sizeof type;
      char** values = nullptr;
      ber_tag_t rc = ber_scanf(r.get(), "{it{a{{s[v]", &id, &tag, &dn, type, &cap, &values);
      // This has to hold after failed reads too.
      EXPECT_LE(ber_bytes_cursor(r.get()), ber_bytes_limit(r.get())) << "cut " << cut;
      if (intact) {
        EXPECT_EQ(rc != LBER_ERROR, cut >= values_end) << "cut " << cut;
        if (rc != LBER_ERROR) {
          EXPECT_EQ(id, 7);
          EXPECT_STREQ(dn, "cn=x,o=y");
          EXPECT_STREQ(type, "cn");
          ASSERT_NE(values, nullptr);
          EXPECT_STREQ(values[0], "John");
          EXPECT_STREQ(values[1], "Jack");
          EXPECT_EQ(values[2], nullptr);
        }
      }
      if (rc != LBER_ERROR) {
        // A corrupted length must not claim all 16 octets, since the terminator needs one.
        EXPECT_LT(cap, sizeof type) << "the type fits its buffer";
      }
      // These run after failed reads as well, so whatever ber_scanf left in the pointers must be
      // null or releasable.
      free(dn);
      for (char** p = values; p && *p; ++p) free(*p);
      free(values);

      LDAPControl** ctrls = nullptr;
      BerPtr c(reader(data.empty() ? std::vector<uint8_t>{0} : data));
      // Enters the message and skips the identifier and the operation, which leaves the cursor at
      // the controls. The result is ignored on purpose: the controls reader has to cope with
      // wherever a damaged message stops.
      ber_scanf(c.get(), "{xx");
      int crc = get_ctrls_from_ber(c.get(), &ctrls);
      EXPECT_LE(ber_bytes_cursor(c.get()), ber_bytes_limit(c.get())) << "cut " << cut;
      if (intact && cut == good.size()) {
        EXPECT_EQ(crc, 0);
        ASSERT_NE(ctrls, nullptr);
        EXPECT_STREQ(ctrls[0]->ldctl_oid, "1.2.3");
        EXPECT_EQ(ctrls[0]->ldctl_iscritical, 1);
        EXPECT_EQ(ctrls[1], nullptr);
      } else if (intact) {
        // The return code is left open for a cut message; what counts is that no list comes out.
        EXPECT_EQ(ctrls, nullptr) << "no controls from a cut message, cut " << cut;
      }
      if (crc != 0) {
        EXPECT_EQ(ctrls, nullptr) << "a failed read hands out nothing";
      }
      ldap_controls_free(ctrls);
    }
  }
}

TEST(TextRobustness, RandomTextsNeverOverrun) {
  std::mt19937 rng(777);
  // The characters are mostly those with a meaning in filters, names and URLs, so random texts
  // reach the parsers' special cases. The backslash is in there twice and so comes up twice as
  // often.
  const std::string alphabet = "()&|!=*<>~:\\\\ ,;+\"#abcAB09.-_%";
  // Counted so that the test cannot pass with each text refused and the checks on accepted ones
  // never run.
  int filters = 0, urls = 0;
  for (int i = 0; i < 3000; ++i) {
    std::string text;
    // Lengths run from 0 to 23, so the empty text is tried too.
    int len = static_cast<int>(rng() % 24);
    for (int k = 0; k < len; ++k) text += alphabet[rng() % alphabet.size()];
    BerPtr b(ber_alloc_der());
    int filter = put_filter(b.get(), text.c_str(), 0);
    EXPECT_TRUE(filter == 0 || filter == -1) << text;
    if (filter == 0) {
      // What was written is made of whole elements.
      ++filters;
      auto written = bytes_of(b.get());
      BerPtr back(reader(written));
      while (!written.empty() && ber_bytes_cursor(back.get()) < ber_bytes_limit(back.get())) {
        ber_len_t length = 0;
        ASSERT_NE(ber_skip_tag(back.get(), &length), LBER_ERROR) << text;
        const char* contents = ber_bytes_cursor(back.get());
        // A length running past the end would mean that the filter was written incompletely.
        ASSERT_LE(static_cast<ptrdiff_t>(length), ber_bytes_limit(back.get()) - contents) << text;
        // The remainder is copied before the reset, because contents points into the element that
        // the reset frees.
        std::vector<uint8_t> rest(contents + length, ber_bytes_limit(back.get()));
        back.reset(reader(rest));
      }
    }
    int err = 0;
    DNrecord* dn = dn_parse(text.c_str(), 99, &err);
    // Malformed names must give a record as well; a null result is not how they are reported.
    EXPECT_NE(dn, nullptr) << text;
    dn_free(dn);
    LDAPURLDesc* d = nullptr;
    if (ldap_url_parse(("ldap://" + text).c_str(), &d) == 0) {
      ++urls;
      ASSERT_NE(d, nullptr) << text;
      EXPECT_NE(d->lud_filter, nullptr) << "a parsed URL has its filter, " << text;
      ldap_free_urldesc(d);
    } else {
      EXPECT_EQ(d, nullptr) << "a refused URL hands out nothing, " << text;
    }
    char** parts = ldap_explode_dn(text.c_str(), 0);
    // Splitting may drop characters but must not make any part longer than the input. The list
    // itself may be null.
    for (char** p = parts; p && *p; ++p) EXPECT_LE(strlen(*p), text.size()) << text;
    ldap_value_free(parts);
  }
  EXPECT_GT(filters, 0) << "some texts are filters";
  EXPECT_GT(urls, 0) << "some texts are URLs";
}

}  // namespace
}  // namespace qbscore
