// Rowsets readied and fetched through a scripted remote cursor: the capacity rule and the
// growing row buffer, the three buffer layouts into an SQLDA, skips inside and beyond a
// buffer, the end of the rows, buffers that pass their bytes, UTF-8 columns in the
// request's code page, attributes, reset and the stale-cursor check.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "qlbcore/request.h"
#include "qlbcore/sqlda.h"
#include "qtest/hex_fixture.h"
#include "qtest/trace_capture.h"
#include "rowset.h"
#include "rowset_cursor.h"

namespace {

using qtest::ParseFixture;

// Drives rowsets through their life against a ScriptedCursor: created by Fetching, readied,
// fetched row by row into an SQLDA and destroyed with the fixture. Ready begins the retrieval and
// has to come before the first Get, which asks the cursor for a buffer when the rowset holds no
// row to give. State in the rowset, such as pendingSkip, lastSendStatus and rowPosition, carries
// over from one fetch to the next, and some tests set it by hand. The call counts in the cursor
// tell whether an answer came from the rowset alone.
constexpr uint32_t kBigEndian = 0x00;
constexpr uint32_t kTranslate = 0x10001;
constexpr int16_t kInteger = 496;
constexpr int16_t kChar = 452;
constexpr int16_t kVarchar = 448;

// An SQLDA of n variables, all in use.
class Sqlda {
 public:
  // The bytes start as zero, so sqldata and sqlind are null until a test or a fetch sets them.
  // Where a test gives no area, the fetch itself points sqldata at the value.
  explicit Sqlda(uint16_t n) : bytes_(SQL1_SqldaSize(n)) {
    get()->header.sqln = n;
    get()->header.sqld = n;
  }
  SQL1_Sqlda* get() { return reinterpret_cast<SQL1_Sqlda*>(bytes_.data()); }
  SQL1_Sqlvar& operator[](size_t i) { return get()->sqlvar[i]; }
  std::string Value(size_t i) {
    SQL1_Sqlvar& var = (*this)[i];
    return std::string(reinterpret_cast<const char*>(var.sqldata), var.sqllen);
  }
  int32_t Integer(size_t i) {
    // Copied out because a value in the row buffer need not be aligned: in an offset-indexed row
    // of two columns the first value stands at 16 + 6 = 22.
    int32_t v;
    std::memcpy(&v, (*this)[i].sqldata, 4);
    return v;
  }

 private:
  std::vector<unsigned char> bytes_;
};

// A rowset of the cursor, readied; given up with the fixture.
struct Fetching {
  // The rowset goes on using the cursor, so a test declares the cursor before the fixture and the
  // rowset is destroyed first.
  explicit Fetching(ScriptedCursor& c, uint32_t options = 0) : cursor(c) {
    handle = cursor.MakeRowset(options);
    rowset = reinterpret_cast<Rowset*>(handle.object);
  }
  ~Fetching() { VRS11_DestroyRowset(&handle, rowset); }
  int32_t Ready() { return VRS11_RowsetReady(&handle, rowset); }
  int32_t Get(Sqlda& sqlda, SQL1_Request* request = nullptr) {
    return VRS11_GetRow(&handle, rowset, request, sqlda.get());
  }
  ScriptedCursor& cursor;
  SQL1_HANDLE handle{};
  Rowset* rowset = nullptr;
};

// A reported size below 4096 gives a capacity of 8192; from 4096 on the size itself is taken. The
// order of the cases matters: 100 comes after 20000, so the last round shows a smaller capacity
// beside a row buffer that keeps its 20000 bytes.
TEST(RowsetReady, CapacityFollowsTheServerAndTheRowBufferGrows) {
  ScriptedCursor cursor;
  // The low 16 bits of 0x10004 are 4, which is the declared length expected below, not 65540.
  cursor.columns = {Column(kInteger, 0x10004)};
  Fetching f(cursor);
  struct Case {
    uint32_t reported;
    uint32_t capacity;
  };
  for (const Case& c : {Case{4000, 8192}, Case{4096, 4096}, Case{20000, 20000}, Case{100, 8192}}) {
    cursor.bufferSize = c.reported;
    ASSERT_EQ(0, f.Ready()) << c.reported;
    EXPECT_EQ(c.reported, f.rowset->serverBufferSize);
    EXPECT_EQ(c.capacity, f.rowset->bufferCapacity) << c.reported;
    EXPECT_GE(f.rowset->rowBufferRoom, c.capacity) << c.reported;
  }
  EXPECT_EQ(20000u, f.rowset->rowBufferRoom);
  // The columns are asked for once and kept, while the retrieval begins anew with each of the four
  // calls to Ready.
  EXPECT_EQ(1, cursor.calls[kCursorColumnCount]);
  EXPECT_EQ(1, cursor.calls[kCursorColumnList]);
  EXPECT_EQ(4, cursor.calls[kCursorBeginRetrieval]);
  // A declared length of 0 takes the low half of the current length.
  EXPECT_EQ(4, f.rowset->columns[0].declaredLength);
  EXPECT_EQ(&VRS_ColumnElement, f.rowset->columns[0].ops);
}

TEST(RowsetCursorCalls, ACursorWhoseAliasNumberChangedIsNotCalled) {
  ScriptedCursor cursor;
  cursor.columns = {Column(kInteger, 4)};
  Fetching f(cursor);
  // The rowset was made for alias number 1. From here the numbers disagree, and the calls below
  // give 2 before any handler runs.
  cursor.common.aliasNumber = 2;
  EXPECT_EQ(2, f.Ready());
  EXPECT_EQ(2, VRS11_ResetCursor(&f.handle, f.rowset));
  SQL1_AttributeList list{1, {{3, 0}}};
  uint32_t length = 0;
  EXPECT_EQ(2, VRS11_GetAttributes(&f.handle, f.rowset, &list, &length, nullptr));
  EXPECT_EQ(2, VRS11_SetAttributes(&f.handle, f.rowset, &list, 0, nullptr));
  for (int calls : cursor.calls) EXPECT_EQ(0, calls);
}

// sqllen becomes the length that came with the value, so the character column gives 3 and not the
// 8 it was described with.
TEST(GetRow, LengthPrefixedRowsFromABigEndianSenderThenTheEnd) {
  ScriptedCursor cursor;
  cursor.drep = kBigEndian;
  cursor.columns = {Column(kInteger, 4), Column(kChar, 8)};
  cursor.buffers = {
      ParseFixture("00 00 00 02"
                   "00 00 00 04  00 00 01 02   00 00 00 03  \"abc\""
                   "00 00 00 04  00 00 00 07   00 00 00 00")};
  Fetching f(cursor);
  ASSERT_EQ(0, f.Ready());
  Sqlda sqlda(2);
  ASSERT_EQ(0, f.Get(sqlda));
  EXPECT_EQ(0x102, sqlda.Integer(0));
  EXPECT_EQ(4, sqlda[0].sqllen);
  EXPECT_EQ("abc", sqlda.Value(1));
  EXPECT_EQ(0, *sqlda[1].sqlind);
  ASSERT_EQ(0, f.Get(sqlda));
  EXPECT_EQ(7, sqlda.Integer(0));
  // A length below 1 is null.
  EXPECT_EQ(0, sqlda[1].sqllen);
  EXPECT_EQ(-1, *sqlda[1].sqlind);
  EXPECT_EQ(nullptr, sqlda[1].sqldata);
  // The buffer came with 510: no more rows, without another call.
  EXPECT_EQ(514, f.Get(sqlda));
  EXPECT_EQ(514, f.Get(sqlda));
  EXPECT_EQ(1, cursor.calls[kCursorSendBuffer]);
  EXPECT_EQ(1u, f.rowset->buffersReceived);
}

TEST(GetRow, AnEmptyBufferEndsTheRowsOrSaysMoreArePending) {
  for (uint32_t pending : {0u, 1u}) {
    ScriptedCursor cursor;
    cursor.columns = {Column(kInteger, 4)};
    cursor.retrieval[1] = pending;
    // Two buffers are scripted so that the first comes with 0; one alone would come with 510, and
    // the status as well as the row count would tell the end.
    cursor.buffers = {ParseFixture("00 00 00 00"), ParseFixture("00 00 00 00")};
    Fetching f(cursor);
    ASSERT_EQ(0, f.Ready());
    Sqlda sqlda(1);
    EXPECT_EQ(pending == 0 ? 514 : 516, f.Get(sqlda));
  }
}

// Ten rows of one integer, 1 to 10, in this host's representation.
std::vector<uint8_t> TenRows() {
  // The row count, then ten rows of a 4-byte length and a 4-byte value: 4 + 10 * 8 = 84 bytes,
  // with the last value at 8 + 8 * 9 = 80.
  std::vector<uint8_t> bytes(4 + 10 * 8);
  const int32_t rows = 10;
  std::memcpy(bytes.data(), &rows, 4);
  for (int32_t i = 0; i < 10; ++i) {
    const int32_t length = 4, value = i + 1;
    std::memcpy(bytes.data() + 4 + 8 * i, &length, 4);
    std::memcpy(bytes.data() + 8 + 8 * i, &value, 4);
  }
  return bytes;
}

TEST(GetRow, SkipsInsideTheBufferAndBeyondIt) {
  ScriptedCursor cursor;
  cursor.columns = {Column(kInteger, 4)};
  cursor.buffers = {TenRows(), TenRows()};
  Fetching f(cursor);
  ASSERT_EQ(0, f.Ready());
  Sqlda sqlda(1);
  ASSERT_EQ(0, f.Get(sqlda));
  ASSERT_EQ(0, f.Get(sqlda));
  EXPECT_EQ(2, sqlda.Integer(0));
  // VRS11_SkipRows takes the number and the next fetch does the work: two rows read and three
  // passed over make this row 2 + 3 + 1 = 6.
  EXPECT_EQ(0, VRS11_SkipRows(&f.handle, f.rowset, 3));
  ASSERT_EQ(0, f.Get(sqlda));
  EXPECT_EQ(6, sqlda.Integer(0));
  EXPECT_EQ(0, cursor.calls[kCursorSkip]);
  // Rows beyond this buffer are skipped by the cursor, whose status the fetch returns.
  EXPECT_EQ(0, VRS11_SkipRows(&f.handle, f.rowset, 20));
  EXPECT_EQ(105, f.Get(sqlda));
  EXPECT_EQ(16, cursor.skipped);
  EXPECT_EQ(1, cursor.calls[kCursorSendBuffer]);
  // Skipped beyond the buffer with a cursor that agrees: the next buffer's first row.
  cursor.skipStatus = 0;
  ASSERT_EQ(0, f.Get(sqlda));
  // The scripted Skip drops no rows itself, so the second buffer is read from its start.
  EXPECT_EQ(1, sqlda.Integer(0));
}

TEST(GetRow, ResetAsksForANewBuffer) {
  ScriptedCursor cursor;
  cursor.columns = {Column(kInteger, 4)};
  cursor.buffers = {TenRows(), TenRows()};
  Fetching f(cursor);
  ASSERT_EQ(0, f.Ready());
  Sqlda sqlda(1);
  ASSERT_EQ(0, f.Get(sqlda));
  ASSERT_EQ(0, f.Get(sqlda));
  // If this skip outlived the reset, the fetch below would give 3 from the new buffer instead of
  // 1.
  EXPECT_EQ(0, VRS11_SkipRows(&f.handle, f.rowset, 2));
  ASSERT_EQ(0, VRS11_ResetCursor(&f.handle, f.rowset));
  EXPECT_EQ(0, f.rowset->pendingSkip);
  ASSERT_EQ(0, f.Get(sqlda));
  EXPECT_EQ(1, sqlda.Integer(0));
  EXPECT_EQ(2, cursor.calls[kCursorSendBuffer]);
  EXPECT_EQ(1, cursor.calls[kCursorReset]);
}

TEST(GetRow, OffsetIndexedRows) {
  ScriptedCursor cursor;
  cursor.columns = {Column(kInteger, 4), Column(kVarchar, 8, VRS_COLUMN_VARYING)};
  // The table holds offsets 6 and 10 and the row length 15, counted from the start of the row. The
  // integer takes bytes 6 to 9, the varying value 10 to 14: a 2-byte length of 3, then its
  // characters.
  cursor.buffers = {
      ParseFixture("FF FF FF FF  00 80  01 00  00 00  00 00 00 00 00 00"
                   "06 00 0A 00 0F 00   07 00 00 00   03 00 \"xyz\"")};
  Fetching f(cursor);
  ASSERT_EQ(0, f.Ready());
  Sqlda sqlda(2);
  sqlda[0].sqllen = 99;
  ASSERT_EQ(0, f.Get(sqlda));
  EXPECT_EQ(7, sqlda.Integer(0));
  EXPECT_EQ(99, sqlda[0].sqllen);  // a fixed column's length stays the caller's
  EXPECT_EQ("xyz", sqlda.Value(1));
  EXPECT_EQ(0, *sqlda[1].sqlind);
  EXPECT_EQ(VRS_VARIABLE_FORMAT | VRS_OFFSET_INDEXED, f.rowset->formatFlags);
  EXPECT_EQ(514, f.Get(sqlda));
}

TEST(GetRow, PlainVariableRowsByTheSqldasOffsets) {
  ScriptedCursor cursor;
  cursor.columns = {Column(kInteger, 4, 0, 0), Column(kChar, 4, 0, 4)};
  cursor.buffers = {
      ParseFixture("FF FF FF FF  00 00  02 00  08 00  00 00 00 00 00 00"
                   "01 00 00 00 \"ABCD\"  02 00 00 00 \"EFGH\"")};
  Fetching f(cursor);
  ASSERT_EQ(0, f.Ready());
  Sqlda sqlda(2);
  // This layout carries neither lengths nor offsets for its values, so the fetch takes both from
  // the SQLDA, and the caller has to fill them in first.
  sqlda[0].columnOffset = 0;
  sqlda[0].sqllen = 4;
  sqlda[1].columnOffset = 4;
  sqlda[1].sqllen = 4;
  ASSERT_EQ(0, f.Get(sqlda));
  EXPECT_EQ(1, sqlda.Integer(0));
  EXPECT_EQ("ABCD", sqlda.Value(1));
  ASSERT_EQ(0, f.Get(sqlda));
  EXPECT_EQ(2, sqlda.Integer(0));
  EXPECT_EQ("EFGH", sqlda.Value(1));
  // A variable that passes the row is refused.
  sqlda[1].sqllen = 5;
  cursor.buffers.push_back(cursor.buffers[0]);
  cursor.nextBuffer = 1;
  // The only buffer came with 510. With that status left in place the fetch would give 514 without
  // asking for the buffer added above.
  f.rowset->lastSendStatus = 0;
  EXPECT_EQ(8, f.Get(sqlda));
}

TEST(GetRow, BuffersThatPassTheirBytesGiveEightAndATrace) {
  struct Case {
    const char* name;
    uint32_t drep;
    const char* buffer;
    // One status for each fetch in turn. In the first case the first row is whole and is
    // delivered; the 8 comes with the second, which has no bytes.
    std::vector<int32_t> statuses;
  };
  // 0x64 asks for 100 bytes where 4 are left, and FE FF FF FF is -2 rows. The offset table for one
  // column takes 4 bytes: one case sends 2 of them, the next a row length of 0x40, or 64, in a row
  // that ends after 4.
  const Case cases[] = {
      {"more rows than bytes", QRP_LOCAL_DREP, "02 00 00 00  04 00 00 00 07 00 00 00", {0, 8}},
      {"value past the end", QRP_LOCAL_DREP, "01 00 00 00  64 00 00 00 07 00 00 00", {8}},
      {"negative row count", QRP_LOCAL_DREP, "FE FF FF FF", {8}},
      {"no room for the length", QRP_LOCAL_DREP, "01 00 00 00  04 00", {8}},
      {"offsets past the end",
       QRP_LOCAL_DREP,
       "FF FF FF FF  00 80  01 00  00 00  00 00 00 00 00 00  04 00",
       {8}},
      {"row length past the end",
       QRP_LOCAL_DREP,
       "FF FF FF FF  00 80  01 00  00 00  00 00 00 00 00 00  04 00 40 00",
       {8}},
      {"big-endian value past the end", kBigEndian, "00 00 00 01  00 00 00 64 00 00 00 07", {8}},
  };
  for (const Case& c : cases) {
    ScriptedCursor cursor;
    cursor.drep = c.drep;
    cursor.columns = {Column(kInteger, 4)};
    cursor.buffers = {ParseFixture(c.buffer)};
    Fetching f(cursor);
    // Readying asks for no row buffer, so it succeeds here too; the bytes are first met by Get.
    ASSERT_EQ(0, f.Ready()) << c.name;
    Sqlda sqlda(1);
    qtest::TraceCapture capture("ERROR");
    for (int32_t status : c.statuses) EXPECT_EQ(status, f.Get(sqlda)) << c.name;
    EXPECT_TRUE(capture.Has("refused")) << c.name << "\n" << capture.Text();
  }
}

// A request whose rows are translated into the code page.
struct TranslatingRequest {
  explicit TranslatingRequest(int32_t codePage) {
    request.nlsFlags = SQL1_NLS_HAS_VARIABLES;
    request.stateFlags = SQL1_REQ_NLS_CONVERSION;
    request.codePage = codePage;
  }
  SQL1_Request request{};
};

TEST(GetRow, Utf8ColumnsComeInTheRequestsCodePage) {
  struct Case {
    int32_t codePage;
    std::string expected;
  };
  for (const Case& c : {Case{1252, "caf\xE9"}, Case{850, "caf\x82"}}) {
    ScriptedCursor cursor;
    cursor.columns = {Column(kVarchar, 12, VRS_COLUMN_VARYING | VRS_COLUMN_UTF8),
                      Column(kChar, 4, VRS_COLUMN_UTF8), Column(kInteger, 4)};
    cursor.buffers = {
        ParseFixture("01 00 00 00  05 00 00 00 \"caf\" C3 A9"
                     "02 00 00 00 \"ab\"  04 00 00 00  09 00 00 00")};
    Fetching f(cursor, kTranslate);
    ASSERT_EQ(0, f.Ready());
    TranslatingRequest request(c.codePage);
    char varying[16], fixed[16];
    // The '#' filling shows what the translation wrote. Five bytes of UTF-8 become four, since C3
    // A9 turns into one byte, E9 in 1252 and 82 in 850, and a zero byte follows at index 4.
    std::memset(varying, '#', sizeof varying);
    std::memset(fixed, '#', sizeof fixed);
    Sqlda sqlda(3);
    sqlda[0].sqldata = reinterpret_cast<unsigned char*>(varying);
    sqlda[1].sqldata = reinterpret_cast<unsigned char*>(fixed);
    ASSERT_EQ(0, f.Get(sqlda, &request.request)) << c.codePage;
    EXPECT_EQ(c.expected, sqlda.Value(0)) << c.codePage;
    EXPECT_EQ('\0', varying[4]);
    EXPECT_EQ("ab", sqlda.Value(1));
    EXPECT_EQ(9, sqlda.Integer(2));
  }
}

TEST(GetRow, ACutTranslationGivesFiftyNineAndTheRowIsStillDelivered) {
  ScriptedCursor cursor;
  cursor.columns = {Column(kVarchar, 12, VRS_COLUMN_VARYING | VRS_COLUMN_UTF8, 0, "NAME"),
                    Column(kChar, 4, VRS_COLUMN_UTF8, 0, "CODE"), Column(kInteger, 4)};
  // Eleven characters of two bytes are 22, the 0x16 in the buffer below. In 1252 they still take
  // 11 bytes, one more than the 12 - 2 = 10 there is room for, and "abcdef" passes its 4 as well.
  std::string eleven;
  for (int i = 0; i < 11; ++i) eleven += "\xC3\xA9";
  std::vector<uint8_t> buffer = ParseFixture("01 00 00 00  16 00 00 00");
  buffer.insert(buffer.end(), eleven.begin(), eleven.end());
  for (uint8_t b : ParseFixture("06 00 00 00 \"abcdef\"  04 00 00 00  0B 00 00 00"))
    buffer.push_back(b);
  cursor.buffers = {buffer};
  Fetching f(cursor, kTranslate);
  ASSERT_EQ(0, f.Ready());
  TranslatingRequest request(1252);
  unsigned char area[16] = {};
  unsigned char code[16] = {};
  Sqlda sqlda(3);
  sqlda[0].sqldata = area;
  sqlda[1].sqldata = code;
  qtest::TraceCapture capture("ERROR");
  EXPECT_EQ(59, f.Get(sqlda, &request.request));
  EXPECT_TRUE(capture.Has("NLS column NAME/12/448 translate data truncation. codepage 1208->1252"))
      << capture.Text();
  // Neither length passes the area the value was translated into: the declared length
  // less its length word, the declared length.
  EXPECT_LE(sqlda[0].sqllen, 10);
  EXPECT_LE(sqlda[1].sqllen, 4);
  EXPECT_EQ(11, sqlda.Integer(2));
  // Without the request's conversion the value is left where it came.
  request.request.stateFlags = 0;
  // Goes back to the first row by hand. The 4 passes the row count at the head of a
  // length-prefixed buffer, so this works for that layout alone.
  f.rowset->currentRow = 0;
  f.rowset->rowPosition = f.rowset->rowBuffer + 4;
  ASSERT_EQ(0, f.Get(sqlda, &request.request));
  // These 22 bytes would not fit the 16 of area: sqldata has been moved to the value in the row
  // buffer.
  EXPECT_EQ(eleven, sqlda.Value(0));
}

TEST(RowsetAttributes, OnlyNumberAndFlagTypesReachTheCursor) {
  ScriptedCursor cursor;
  // Not readied: the attribute calls need only a rowset that has been created.
  Fetching f(cursor);
  uint32_t length = 0;
  EXPECT_EQ(1, VRS11_GetAttributes(&f.handle, f.rowset, nullptr, &length, nullptr));
  SQL1_AttributeList none{0, {}};
  EXPECT_EQ(1, VRS11_GetAttributes(&f.handle, f.rowset, &none, &length, nullptr));
  // Laid over SQL1_AttributeList by the cast below to give room for two pairs, so the fields have
  // to keep that type's order and layout.
  struct Pairs {
    int32_t count;
    SQL1_AttributePair pairs[2];
  } list{2, {{3, 0}, {5, 0}}};
  auto* asList = reinterpret_cast<SQL1_AttributeList*>(&list);
  {
    qtest::TraceCapture capture("ERROR");
    EXPECT_EQ(304, VRS11_GetAttributes(&f.handle, f.rowset, asList, &length, nullptr));
    EXPECT_TRUE(capture.Has("Invalid Rowset Attribute [1/2] type 5")) << capture.Text();
  }
  // The types are checked before the cursor is called, so one refused type holds back the whole
  // list, the accepted type 3 included. The trace counts pairs from 0: [1/2] is the second of two.
  EXPECT_EQ(0, cursor.calls[kCursorGetAttributes]);
  list.pairs[1].code = 4;
  EXPECT_EQ(0, VRS11_GetAttributes(&f.handle, f.rowset, asList, &length, nullptr));
  EXPECT_EQ(41, list.pairs[1].value);
  cursor.attributeStatus = 77;
  {
    qtest::TraceCapture capture("ERROR");
    EXPECT_EQ(77, VRS11_GetAttributes(&f.handle, f.rowset, asList, &length, nullptr));
    EXPECT_TRUE(capture.Has("Get Cursor Attribute error - 77")) << capture.Text();
  }
  EXPECT_EQ(0, VRS11_SetAttributes(&f.handle, f.rowset, asList, 8, nullptr));
  EXPECT_EQ(1, cursor.calls[kCursorSetAttributes]);
}

TEST(RowsetTables, HandlersStandInTheirSlots) {
  ScriptedCursor cursor;
  Fetching f(cursor);
  ASSERT_EQ(&VRS_RowsetOps, f.rowset->ops);
  const auto* table = static_cast<const VRS_RowsetTable*>(VRS_RowsetOps.table);
  ASSERT_EQ(19u, table->count);
  using Entry = void (*)();
  const std::pair<int, Entry> slots[] = {{2, reinterpret_cast<Entry>(VRS11_QueryRowset)},
                                         {3, reinterpret_cast<Entry>(VRS11_GetRow)},
                                         {4, reinterpret_cast<Entry>(VRS11_RowsetReady)},
                                         {5, reinterpret_cast<Entry>(VRS11_DestroyRowset)},
                                         {14, reinterpret_cast<Entry>(VRS11_ResetCursor)},
                                         {15, reinterpret_cast<Entry>(VRS11_SkipRows)},
                                         {17, reinterpret_cast<Entry>(VRS11_GetAttributes)},
                                         {18, reinterpret_cast<Entry>(VRS11_SetAttributes)}};
  // Slots are numbered from 1 and entries from 0. The entries have lost their signatures, so the
  // compiler would not notice a handler in the wrong slot.
  for (const auto& [slot, entry] : slots) EXPECT_EQ(entry, table->entries[slot - 1]) << slot;
  EXPECT_EQ(1u, VRS_ColumnElement.words[0]);
  EXPECT_EQ(0x82u, VRS_ColumnElement.words[1]);
  const auto* elements = static_cast<const VRS_ElementTable*>(VRS_ColumnElement.operations);
  EXPECT_EQ(9u, elements->count);
  EXPECT_EQ(reinterpret_cast<Entry>(VRS11_GetElementValue), elements->entries[1]);
}

}  // namespace

namespace {

// A retrieval that reports more columns than the column list described reads no further
// than the descriptors held.
TEST(GetRow, RowsAreReadByTheColumnsDescribedNotByTheRetrievalsCount) {
  ScriptedCursor cursor;
  cursor.columns = {Column(kInteger, 4)};
  // Begin passes on a count other than 0 as it stands. The rowset keeps the 200 but holds one
  // descriptor, so a row read by the reported count would run past the descriptors and the SQLDA's
  // single variable.
  cursor.retrieval[0] = 200;
  cursor.buffers = {ParseFixture("01 00 00 00  04 00 00 00 05 00 00 00")};
  Fetching f(cursor);
  ASSERT_EQ(0, f.Ready());
  EXPECT_EQ(200u, f.rowset->retrieval[0]);
  Sqlda sqlda(1);
  ASSERT_EQ(0, f.Get(sqlda));
  EXPECT_EQ(5, sqlda.Integer(0));
}

}  // namespace
