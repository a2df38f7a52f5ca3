// The requester-form descriptor areas built from the data manager's descriptions, the
// packed input area, the national-language type mapping and a request's conversion set-up.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qfn/ras1.h"
#include "qtest/trace_capture.h"
#include "sqlda_support.h"

namespace {

using sqldatest::Build;
using sqldatest::MakeRequest;
using sqldatest::Pack;
using sqldatest::Variable;

constexpr uint32_t kBothSides = SQL1_NLS_BOTH_SIDES;
// A language the national-language library knows, and one it does not.
constexpr int32_t kEnglishUs = 0x03480001;
constexpr int32_t kNoLanguage = 0x7FFE0001;

// Value bytes start after the header and the sqln entries, so the distance is worked out from
// sqln, the entries the area was laid out for, and not from sqld.
const unsigned char* ValueArea(const SQL1_Sqlda* area) {
  return reinterpret_cast<const unsigned char*>(area) + SQL1_SqldaSize(area->header.sqln);
}

// Values lie back to back, so each expected offset is the sum of the lengths before it: lengths 4,
// 10 and 2 give offsets 0, 4 and 14. The empty case shows that a request without input variables
// still gets a block and an area.
TEST(BuildAreas, InputAreaLayout) {
  struct Case {
    std::vector<Variable> input;
    std::vector<size_t> valueOffsets;
  };
  const Case cases[] = {
      {{}, {}},
      {{{496, 4}, {452, 10}, {500, 2}}, {0, 4, 14}},
  };
  for (const Case& c : cases) {
    auto request = MakeRequest(0, 0);
    // The status and the pointer are asserted rather than expected, because the lines below
    // dereference request->input and could not run after a failure.
    ASSERT_EQ(Build(request.get(), c.input), SQL1_OK);
    ASSERT_NE(request->input, nullptr);
    const SQL1_Sqlda* area = request->input->area;
    const uint32_t n = static_cast<uint32_t>(c.input.size());
    // The area has to begin directly behind its block, with no gap between the two.
    EXPECT_EQ(reinterpret_cast<const void*>(area), static_cast<const void*>(request->input + 1));
    EXPECT_EQ(std::memcmp(area->header.sqldaid, "SQLDA\0\0\0", 8), 0);
    // sqldabc counts the header and the entries only; the value bytes that follow them are not
    // included.
    EXPECT_EQ(area->header.sqldabc, SQL1_SqldaSize(n));
    EXPECT_EQ(area->header.sqln, n);
    EXPECT_EQ(area->header.sqld, n);
    for (uint32_t i = 0; i < n; ++i) {
      EXPECT_EQ(area->sqlvar[i].sqltype, c.input[i].type);
      EXPECT_EQ(area->sqlvar[i].sqllen, c.input[i].length);
      EXPECT_EQ(area->sqlvar[i].columnLength, c.input[i].length);
      EXPECT_EQ(area->sqlvar[i].sqldata - ValueArea(area),
                static_cast<ptrdiff_t>(c.valueOffsets[i]));
    }
  }
  // The first request has no values: its area is the block header and the area header.
  EXPECT_EQ(SQL1_SqldaBlockSize(0), sizeof(SQL1_SqldaBlock) + SQL1_SQLDA_HEADER_SIZE);
}

TEST(BuildAreas, InputNamesOnlyWhenTheServerSendsThem) {
  struct Case {
    uint32_t nlsFlags;
    std::string name;
    uint16_t expectedLength;
  };
  // A name is stored only if the flag is set and it has 1 to 30 characters. The pair of 30 and 31
  // pins the limit: a name one character too long is dropped whole, with length 0, and is not cut
  // to 30.
  const Case cases[] = {
      {0, "P1", 0},
      {SQL1_NLS_NAMES, "P1", 2},
      {SQL1_NLS_NAMES, std::string(30, 'N'), 30},
      {SQL1_NLS_NAMES, std::string(31, 'N'), 0},
      {SQL1_NLS_NAMES, "", 0},
  };
  for (const Case& c : cases) {
    auto request = MakeRequest(c.nlsFlags, 0);
    ASSERT_EQ(Build(request.get(), {{496, 4, 0, c.name}}), SQL1_OK);
    const SQL1_Sqlvar& var = request->input->area->sqlvar[0];
    EXPECT_EQ(var.nameLength, c.expectedLength) << c.name;
    // With an expected length of 0 the substring is empty, so this one comparison serves both
    // stored and dropped names.
    EXPECT_EQ(std::string(var.name, var.nameLength), c.name.substr(0, c.expectedLength));
  }
}

TEST(BuildAreas, OutputAreasPerStatementInOrder) {
  // The first statement has no output variables but still takes one description place.
  auto request = MakeRequest(0, 0, 2);
  // Two variables need three descriptions here: the empty statement uses up the first, so the
  // second statement must start reading at "NAME". If the place were not skipped, "UNUSED" would
  // turn up as its first variable.
  ASSERT_EQ(Build(request.get(), {}, {0, 2},
                  {{0, 0, 0, "UNUSED"}, {452, 8, 0x10007, "NAME"}, {496, 4, 12, "ID"}}),
            SQL1_OK);
  // The output blocks form a doubly linked chain in statement order, and firstOutput and
  // lastOutput mark its ends. Both directions are checked, as a chain can be right forwards and
  // broken backwards.
  SQL1_SqldaBlock* first = request->firstOutput;
  ASSERT_NE(first, nullptr);
  SQL1_SqldaBlock* second = first->next;
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->next, nullptr);
  EXPECT_EQ(second->previous, first);
  EXPECT_EQ(request->lastOutput, second);
  EXPECT_EQ(first->area->header.sqln, 0);
  const SQL1_Sqlda* area = second->area;
  ASSERT_EQ(area->header.sqln, 2);
  EXPECT_EQ(area->sqlvar[0].sqltype, 452);
  EXPECT_EQ(area->sqlvar[0].columnOffset, 7);  // the low half of the row position
  EXPECT_EQ(std::string(area->sqlvar[0].name, area->sqlvar[0].nameLength), "NAME");
  EXPECT_EQ(area->sqlvar[1].columnOffset, 12);
  // The second value starts where the first ends, so the distance equals the 8-byte length of the
  // first variable.
  EXPECT_EQ(area->sqlvar[1].sqldata - area->sqlvar[0].sqldata, 8);
}

TEST(BuildAreas, NationalLanguageTypesMapByCodePage) {
  struct Case {
    uint32_t nlsFlags;
    int32_t codePage;
    uint16_t server;
    uint16_t expected;
  };
  // With support on both sides, code page 1208 keeps the server's type and other code pages lower
  // it by 8, as 1018 becomes 1010. The flag for no code page selects the ordinary types instead,
  // 448 for 1018 and 453 for 1023. Code page 0 without that flag maps as 850 does, and type 452 is
  // left alone because it is not a national-language type.
  const Case cases[] = {
      {kBothSides, 1208, 1018, 1018},
      {kBothSides, 1208, 1023, 1023},
      {kBothSides, 1252, 1018, 1010},
      {kBothSides, 1252, 1019, 1011},
      {kBothSides, 850, 1022, 1014},
      {kBothSides, 850, 1023, 1015},
      {kBothSides | SQL1_NLS_CODE_PAGE_NONE, 0, 1018, 448},
      {kBothSides | SQL1_NLS_CODE_PAGE_NONE, 0, 1023, 453},
      {kBothSides, 0, 1022, 1014},
      {SQL1_NLS_REQUESTER_SUPPORT, 1252, 1018, 1018},  // the server has no support
      {kBothSides, 1252, 452, 452},
  };
  for (const Case& c : cases) {
    auto request = MakeRequest(c.nlsFlags, c.codePage);
    ASSERT_EQ(Build(request.get(), {{c.server, 12}}), SQL1_OK);
    const SQL1_Sqlvar& var = request->input->area->sqlvar[0];
    EXPECT_EQ(var.sqltype, c.expected) << c.server << " in " << c.codePage;
    // The server's type is kept beside the mapped one in every case, changed or not; packing and a
    // later remapping depend on it.
    EXPECT_EQ(qfn::LoadNative<uint16_t>(var.unmapped), c.server);
    // A changed type number is not the only sign of mapping: under 1208 the number stays at 1018
    // or 1023, yet the variable counts as mapped. The row without server support and the 452 row
    // must leave both flags clear.
    const bool mapped = c.expected != c.server || (c.codePage == 1208 && (c.nlsFlags & 1));
    EXPECT_EQ((request->nlsFlags & SQL1_NLS_HAS_VARIABLES) != 0, mapped) << c.server;
    EXPECT_EQ((request->stateFlags & SQL1_REQ_TYPES_MAPPED) != 0, mapped) << c.server;
  }
}

// The packed area as the data manager reads it, written by hand for this little-endian
// machine: two entries in use, values back to back after the entries.
TEST(PackInput, PlainValuesAreCopiedIntoTheGoldenLayout) {
  auto request = MakeRequest(SQL1_NLS_NAMES, 0);
  ASSERT_EQ(Build(request.get(), {{496, 4, 0, "ID"}, {452, 3, 0, "C"}}), SQL1_OK);
  SQL1_Sqlda* area = request->input->area;
  std::memcpy(area->sqlvar[0].sqldata, "\x07\x00\x00\x00", 4);
  std::memcpy(area->sqlvar[1].sqldata, "abc", 3);
  const sqldatest::PackedArea packed = Pack(request.get());
  ASSERT_EQ(packed.status, SQL1_OK);
  // The 96 is the 16-byte header plus two entries of 40 bytes, and it is also where the values
  // begin. The two 16-bit counts after it are both 2.
  std::vector<unsigned char> golden = {'S', 'Q', 'L', 'D', 'A', 0, 0, 0, 96, 0, 0, 0, 2, 0, 2, 0};
  // An entry is 10 fixed bytes and a name field of 30, padded with zeros whatever the name's
  // length. The fixed bytes are type, length, a 32-bit value offset and the name length, low byte
  // first.
  auto entry = [&golden](std::vector<unsigned char> fixed, std::string name) {
    golden.insert(golden.end(), fixed.begin(), fixed.end());
    name.resize(30, '\0');
    golden.insert(golden.end(), name.begin(), name.end());
  };
  entry({0xF0, 0x01, 4, 0, 0, 0, 0, 0, 2, 0}, "ID");
  // 0xC4, 0x01 is 452, and the value offset of 4 skips the integer of the first variable. Offsets
  // count from the start of the values, not from the start of the area.
  entry({0xC4, 0x01, 3, 0, 4, 0, 0, 0, 1, 0}, "C");
  golden.insert(golden.end(), {7, 0, 0, 0, 'a', 'b', 'c'});
  // The size is asserted before the bytes are compared, since the comparison reads packed.size
  // bytes. Here it is 96 + 4 + 3 = 103.
  ASSERT_EQ(packed.size, golden.size());
  EXPECT_EQ(std::vector<unsigned char>(packed.bytes.get(), packed.bytes.get() + packed.size),
            golden);
}

TEST(PackInput, ColumnCapacityOfNationalLanguageMarkers) {
  struct Case {
    uint16_t server;
    uint16_t column;
    uint16_t length;
    int32_t status;
  };
  // Types 1018 and 1019 give up two bytes of the column, so a column of 12 takes 10 bytes and
  // refuses 11. Type 1022 uses the full 12. For 1019 a column of 2 still holds an empty value,
  // while a column of 1 fails even with length 0.
  const Case cases[] = {
      {1018, 12, 10, SQL1_OK}, {1018, 12, 11, SQL1_VALUE_TOO_LONG},
      {1022, 12, 12, SQL1_OK}, {1022, 12, 13, SQL1_VALUE_TOO_LONG},
      {1019, 2, 0, SQL1_OK},   {1019, 1, 0, SQL1_VALUE_TOO_LONG},
  };
  for (const Case& c : cases) {
    auto request = MakeRequest(kBothSides, 1252);
    ASSERT_EQ(Build(request.get(), {{c.server, c.column, 0, "P"}}), SQL1_OK);
    ASSERT_EQ(SetNLSConversion(request.get(), 1, 1252, kEnglishUs), SQL1_OK);
    SQL1_Sqlvar& var = request->input->area->sqlvar[0];
    var.sqllen = c.length;  // what the caller put in
    // The value buffer is only as long as the column, so the fill stops there even where the
    // length claims more, as with 13 in a column of 12.
    std::memset(var.sqldata, 'x', c.length < c.column ? c.length : c.column);
    qtest::TraceCapture trace("ERROR");
    const sqldatest::PackedArea packed = Pack(request.get());
    EXPECT_EQ(packed.status, c.status) << c.server << " " << c.length << "/" << c.column;
    if (c.status == SQL1_VALUE_TOO_LONG) {
      EXPECT_EQ(packed.bytes, nullptr);
      // The two groups of types report different messages, and the type number 1022 divides them.
      // A refused value must also leave no packed bytes behind.
      EXPECT_TRUE(trace.Has(c.server < 1022 ? "exceeds column capacity" : "exceeds column length"));
    }
  }
}

TEST(PackInput, TranslationToUtf8AndItsFailures) {
  struct Case {
    const char* what;
    int32_t codePage;
    uint16_t column;
    std::string value;
    int32_t status;
    uint16_t packedType;
    std::string packedValue;
  };
  // In code page 1252 the letter 0xE9 is one byte and in UTF-8 it is two, so a value of 4 bytes
  // packs as 5. In the last row 3 bytes fit the column of 6, which has room for 4, but their 6
  // translated bytes do not. That is why the status is truncation and not a value that was too
  // long from the start.
  const Case cases[] = {
      {"1252 to UTF-8", 1252, 12, "caf\xE9", SQL1_OK, 1018, "caf\xC3\xA9"},
      {"UTF-8 passes through", 1208, 12, "caf\xC3\xA9", SQL1_OK, 1018, "caf\xC3\xA9"},
      {"longer than the column once translated", 1252, 6, "\xE9\xE9\xE9", SQL1_NLS_TRUNCATED, 0,
       ""},
  };
  for (const Case& c : cases) {
    auto request = MakeRequest(kBothSides, c.codePage);
    ASSERT_EQ(Build(request.get(), {{1018, c.column, 0, "P"}}), SQL1_OK);
    ASSERT_EQ(SetNLSConversion(request.get(), 1, c.codePage, kEnglishUs), SQL1_OK);
    SQL1_Sqlvar& var = request->input->area->sqlvar[0];
    // sqllen held the column length after Build; the caller replaces it with the actual length
    // before packing.
    var.sqllen = static_cast<uint16_t>(c.value.size());
    std::memcpy(var.sqldata, c.value.data(), c.value.size());
    qtest::TraceCapture trace("ERROR");
    const sqldatest::PackedArea packed = Pack(request.get());
    EXPECT_EQ(packed.status, c.status) << c.what;
    if (c.status == SQL1_NLS_TRUNCATED) {
      EXPECT_TRUE(trace.Has("NLS translate truncation. codepage 1252->1208")) << c.what;
      // A failed translation has no packed entry to read, so the type and value in that row are
      // unused.
      continue;
    }
    ASSERT_EQ(packed.status, SQL1_OK) << c.what;
    const unsigned char* entry = packed.bytes.get() + SQL1_SQLDA_HEADER_SIZE;
    EXPECT_EQ(qfn::LoadNative<uint16_t>(entry), c.packedType) << c.what;
    const uint16_t length = qfn::LoadNative<uint16_t>(entry + 2);
    // Bytes 8 to 11 of the header hold sqldabc, the distance to the values. With a single variable
    // its value starts right there, so the entry's own offset need not be added.
    const unsigned char* value =
        packed.bytes.get() + qfn::LoadNative<uint32_t>(packed.bytes.get() + 8);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(value), length), c.packedValue) << c.what;
  }
}

// The caller works with type 452 while the data manager must get back its own 1022, so packing has
// to take the kept server type and not sqltype. No conversion is set up first, and the value still
// packs.
TEST(PackInput, RequestWithoutCodePagePacksTheServerType) {
  auto request = MakeRequest(kBothSides | SQL1_NLS_CODE_PAGE_NONE, 0);
  ASSERT_EQ(Build(request.get(), {{1022, 4, 0, "P"}}), SQL1_OK);
  ASSERT_EQ(request->input->area->sqlvar[0].sqltype, 452);
  std::memcpy(request->input->area->sqlvar[0].sqldata, "abcd", 4);
  const sqldatest::PackedArea packed = Pack(request.get());
  ASSERT_EQ(packed.status, SQL1_OK);
  EXPECT_EQ(qfn::LoadNative<uint16_t>(packed.bytes.get() + SQL1_SQLDA_HEADER_SIZE), 1022);
}

TEST(Refresh, TypesFollowANewCodePage) {
  auto request = MakeRequest(kBothSides, 1252, 1);
  ASSERT_EQ(Build(request.get(), {{1018, 12}, {496, 4}}, {1}, {{1023, 8}}), SQL1_OK);
  ASSERT_EQ(request->input->area->sqlvar[0].sqltype, 1010);
  // Changing the code page alone has no effect on the areas; clearing SQL1_REQ_TYPES_MAPPED is
  // what makes the next refresh do its work.
  request->codePage = 1208;
  // Already mapped: nothing changes until the state bit is cleared.
  EXPECT_EQ(RefreshSqlvars(request.get()), SQL1_OK);
  EXPECT_EQ(request->input->area->sqlvar[0].sqltype, 1010);
  request->stateFlags &= ~SQL1_REQ_TYPES_MAPPED;
  EXPECT_EQ(RefreshSqlvars(request.get()), SQL1_OK);
  EXPECT_EQ(request->input->area->sqlvar[0].sqltype, 1018);
  EXPECT_EQ(request->input->area->sqlvar[1].sqltype, 496);
  // One refresh covers input and output areas alike and sets the state bit again, so a further
  // change of code page needs the bit cleared once more, as below.
  EXPECT_EQ(request->firstOutput->area->sqlvar[0].sqltype, 1023);
  EXPECT_NE(request->stateFlags & SQL1_REQ_TYPES_MAPPED, 0u);
  request->codePage = 850;
  request->stateFlags &= ~SQL1_REQ_TYPES_MAPPED;
  EXPECT_EQ(RefreshSqlvars(request.get()), SQL1_OK);
  EXPECT_EQ(request->firstOutput->area->sqlvar[0].sqltype, 1015);
}

TEST(NlsConversion, SetUpPerCodePage) {
  struct Case {
    const char* what;
    int32_t codePage;
    int32_t languageId;
    uint32_t mode;
    int32_t status;
    uint32_t setBits;
    const char* traced;
  };
  // Code page 1208 succeeds even with the unknown language, because no locale is looked up for it.
  // The other rows need one, and the last has neither a language nor a code page to find it by.
  // Modes 0 and 1 must end with the same state bits.
  const Case cases[] = {
      {"UTF-8 needs no locale", 1208, kNoLanguage, 0, SQL1_OK,
       SQL1_REQ_NLS_PASSTHRU | SQL1_REQ_TYPES_MAPPED, "NLS Passthru NLS2_UTF_8 codePage 1208 set"},
      {"a code page of its own", 1252, kEnglishUs, 0, SQL1_OK,
       SQL1_REQ_NLS_CONVERSION | SQL1_REQ_TYPES_MAPPED, "NLS Conversion set CodePage 850->1252"},
      {"during creation the mapping stays", 1252, kEnglishUs, 1, SQL1_OK,
       SQL1_REQ_NLS_CONVERSION | SQL1_REQ_TYPES_MAPPED, "NLS Conversion set"},
      {"neither language nor code page known", 99999, kNoLanguage, 0, SQL1_NLS_FAILURE,
       SQL1_REQ_TYPES_MAPPED, "GetLocale error"},
  };
  for (const Case& c : cases) {
    auto request = MakeRequest(kBothSides, 850);
    ASSERT_EQ(Build(request.get(), {{1018, 12}}), SQL1_OK);
    // The pass-through bit is set beforehand so that the test can tell whether it is cleared:
    // setting up a conversion must remove it, while a failed call must leave it as it was.
    request->stateFlags |= SQL1_REQ_NLS_PASSTHRU;
    qtest::TraceCapture trace("ERROR FLOW");
    EXPECT_EQ(SetNLSConversion(request.get(), c.mode, c.codePage, c.languageId), c.status)
        << c.what;
    const uint32_t states = SQL1_REQ_NLS_CONVERSION | SQL1_REQ_NLS_PASSTHRU | SQL1_REQ_TYPES_MAPPED;
    // On failure the bit set above is added to the expected ones, since the state before the call
    // has to survive.
    const uint32_t expected = c.status == SQL1_OK ? c.setBits : c.setBits | SQL1_REQ_NLS_PASSTHRU;
    EXPECT_EQ(request->stateFlags & states, expected) << c.what;
    EXPECT_TRUE(trace.Has(c.traced)) << c.what;
    EXPECT_EQ(request->locale, nullptr) << c.what;
  }
}

// No areas are built here, so the set-up must also work on a request without variables. The
// default code page comes from the library, so the test requires only a positive number and builds
// the expected trace line from it.
TEST(NlsConversion, CodePageZeroTakesTheLanguagesDefault) {
  auto request = MakeRequest(kBothSides, 0);
  qtest::TraceCapture trace("FLOW");
  ASSERT_EQ(SetNLSConversion(request.get(), 1, 0, kEnglishUs), SQL1_OK);
  EXPECT_GT(request->codePage, 0);
  EXPECT_TRUE(trace.Has("NLS Conversion set CodePage 0->" + std::to_string(request->codePage)));
  EXPECT_NE(request->stateFlags & SQL1_REQ_NLS_CONVERSION, 0u);
}

}  // namespace
