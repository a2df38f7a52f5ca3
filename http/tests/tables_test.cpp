// Status, header and media tables and the implementation record.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base_block.h"
#include "message.h"
#include "qtest/trace_capture.h"
#include "qwb/qwb.h"
#include "status_table.h"

namespace {

// Checks the lookup tables behind the QWB1 query and convert calls (statuses, headers, media
// types), the implementation record, the text helpers and the header store. A query call takes a
// code and fills the caller's record as far as the given length reaches; a convert call takes a
// text with its length and gives back the code. Text builds strings from a pointer and a reported
// length, so a wrong length fails a comparison even where the characters are right. The media
// table grows for the life of the process, so the codes expected for new media types depend on
// what was added before.
std::string Text(const char* text, uint32_t length) { return std::string(text, length); }

TEST(StatusTable, RowsAreInIndexOrderAndCarryTheirIndex) {
  for (uint32_t i = 0; i < qwb::kStatusCount; ++i) {
    // The low twelve bits of a status are its row number: 0x7C4C8019 ends in 0x019, which is row
    // 25. A row inserted out of place breaks this for the rows after it.
    EXPECT_EQ(qwb::kStatusRows[i].value & 0xFFF, i) << qwb::kStatusRows[i].name;
    // The twelve bits above the index are the same in each row but row 0: 0x7C4C8019 shifted right
    // by 12 is 0x7C4C8, and its low twelve bits are 0x4C8. Row 0 is held to the index check alone.
    if (i > 0) EXPECT_EQ((qwb::kStatusRows[i].value >> 12) & 0xFFF, 0x4C8u);
  }
}

TEST(StatusTable, QueryStatusGivesNameExplanationAndHttpNumber) {
  QWB1_statusinfo_t info{};
  ASSERT_EQ(QWB1_QueryStatus(sizeof info, &info, 0x7C4C8019), QWB1_STC_OK);
  EXPECT_EQ(Text(info.name, info.name_length), "QWB1_STC_NOTFOUND");
  EXPECT_EQ(Text(info.explanation, info.explanation_length), "resource not found");
  EXPECT_EQ(info.http, 404u);
  EXPECT_EQ(info.size, sizeof info);

  // Index 0x069 is 105, which has no row. The next status has index 1, which does have one, so the
  // query must compare the whole value and not just the index bits.
  EXPECT_EQ(QWB1_QueryStatus(sizeof info, &info, 0x7C4C8069), QWB1_STC_STATUSNOTFOUND);
  EXPECT_EQ(QWB1_QueryStatus(sizeof info, &info, 0x80000001u), QWB1_STC_STATUSNOTFOUND);
  // Three bytes cannot hold even the size field, so the call fails instead of filling part of it.
  EXPECT_EQ(QWB1_QueryStatus(3, &info, 0), QWB1_STC_BUFTOOSMALL);
}

TEST(StatusTable, QueryStatusFillsOnlyTheFieldsTheLengthCovers) {
  QWB1_statusinfo_t info;
  // The 0xAB pattern makes a field the call did not write recognisable afterwards.
  memset(&info, 0xAB, sizeof info);
  // The offset of name_length used as the length ends the covered part right after name, so name
  // is the last field that may be written.
  ASSERT_EQ(QWB1_QueryStatus(offsetof(QWB1_statusinfo_t, name_length), &info, QWB1_STC_GONE),
            QWB1_STC_OK);
  // The size reported is that of the full record, not the shorter length passed in, so a caller
  // can see how much there is to ask for.
  EXPECT_EQ(info.size, sizeof info);
  EXPECT_NE(info.name, nullptr);
  EXPECT_EQ(info.name_length, 0xABABABABu);  // beyond the length: untouched
}

TEST(StatusTable, OutOfRangeStatusesUseTheDefaultRow) {
  // Unlike QWB1_QueryStatus, which reports an unknown status as not found, StatusRowOf falls back
  // to a row, so its result can be used without a check.
  EXPECT_EQ(qwb::StatusRowOf(0x7C4C80C8).http, 500u);  // index 200
  EXPECT_STREQ(qwb::StatusRowOf(0xFFFFFFFF).name, "QWB1_STC_INTERNALSERVERERROR");
  EXPECT_EQ(qwb::StatusRowForHttp(404)->value, QWB1_STC_NOTFOUND);
  // The lookup by HTTP number has no default row: a number without a row gives null, and callers
  // must test for it.
  EXPECT_EQ(qwb::StatusRowForHttp(299), nullptr);
}


TEST(StatusTable, ReportingHelperTracesTheExplanationAndReturnsTheStatus) {
  qtest::TraceCapture trace(nullptr);
  ASSERT_EQ(RAS1_Configure("ERROR"), 0);
  static RAS1_EPB block = RAS1_EPB_INIT("QWB");
  // The status comes back unchanged even when its text is taken from the default row, so a caller
  // can report and return in one expression.
  EXPECT_EQ(QWB0_Code(&block, 7, 0x7C4C80C8), 0x7C4C80C8u);  // index 200: row 37's text
  EXPECT_EQ(QWB0_Code(&block, 8, QWB1_STC_GONE), QWB1_STC_GONE);
  const std::string traced = trace.Text();
  // The trace pairs the number passed in with the default row's text; showing the default row's
  // own number would hide which status was reported.
  EXPECT_NE(traced.find("Status 0x7C4C80C8, unspecified server error"), std::string::npos) << traced;
  EXPECT_NE(traced.find("Status 0x7C4C801F, resource is permanently gone"), std::string::npos);
}

TEST(StatusTable, ConvertStatusIgnoresCaseButNeedsTheExactLength) {
  QWB1_stc_t status = 0;
  ASSERT_EQ(QWB1_ConvertStatus(&status, "qwb1_stc_gone", 13), QWB1_STC_OK);
  EXPECT_EQ(status, QWB1_STC_GONE);
  // Here the length matches the text, but the text is only a prefix of a status name: a prefix
  // does not count as a match.
  EXPECT_EQ(QWB1_ConvertStatus(&status, "QWB1_STC_GON", 12), QWB1_STC_STATUSNOTFOUND);
}

TEST(Implementation, RecordIsFilledAsFarAsTheLengthReaches) {
  QWB1_implementation_t record;
  memset(&record, 0xCD, sizeof record);
  // Twelve bytes reach size and major but stop short of version, which must keep its 0xCD fill.
  ASSERT_EQ(QWB1_QueryImplementation(12, &record), QWB1_STC_OK);
  EXPECT_EQ(record.size, 280u);
  EXPECT_EQ(record.major, 6100u);
  // Plain char may be signed, and 0xCD would then read as -51; the cast makes the comparison with
  // 205 hold on either kind of platform.
  EXPECT_EQ(static_cast<uint8_t>(record.version[0]), 0xCD);  // not reached
  EXPECT_EQ(QWB1_QueryImplementation(2, &record), QWB1_STC_BUFTOOSMALL);
  // The same record is filled again at full length, now reaching the ports and base that the first
  // call left out.
  ASSERT_EQ(QWB1_QueryImplementation(sizeof record, &record), QWB1_STC_OK);
  EXPECT_EQ(record.http_port, 1920u);
  EXPECT_EQ(record.https_port, 3661u);
  EXPECT_EQ(record.base, 6100u);
}

TEST(HeaderTable, ConvertAndQuery) {
  QWB1_hdr_t code = 0;
  ASSERT_EQ(QWB1_ConvertHeader(&code, "content-LENGTH", 14), QWB1_STC_OK);
  EXPECT_EQ(code, 11u);
  // The text is a full header name, but the length of 13 cuts it to "content-lengt": the length
  // argument decides where the name ends, not the terminating zero.
  EXPECT_EQ(QWB1_ConvertHeader(&code, "content-length", 13), QWB1_STC_HEADERNOTFOUND);

  QWB1_headerinfo_t info{};
  ASSERT_EQ(QWB1_QueryHeader(sizeof info, &info, 70), QWB1_STC_OK);
  EXPECT_EQ(Text(info.name, info.name_length), "SoapAction");
  // Class 0 is a valid answer for a known header, so it must not be read as a failed lookup.
  EXPECT_EQ(info.header_class, 0u);
  ASSERT_EQ(QWB1_QueryHeader(sizeof info, &info, QWB1_HDR_SYS_PATH), QWB1_STC_OK);
  EXPECT_EQ(info.header_class, QWB1_HDRCLASS_SYSTEM);
  // Codes run from 0 to QWB1_HDR_COUNT - 1, so the count itself is the first invalid code.
  EXPECT_EQ(QWB1_QueryHeader(sizeof info, &info, QWB1_HDR_COUNT), QWB1_STC_HEADERCODEINVALID);
  EXPECT_EQ(QWB1_QueryHeader(3, &info, 1), QWB1_STC_BUFTOOSMALL);
}

TEST(HeaderTable, CimRowsFollowSoapAction) {
  struct Case {
    QWB1_hdr_t code;
    const char* name;
    uint32_t header_class;
  } cases[] = {{QWB1_HDR_CIMPROTOCOLVERSION, "CIMProtocolVersion", QWB1_HDRCLASS_GENERAL},
               {QWB1_HDR_CIMOPERATION, "CIMOperation", QWB1_HDRCLASS_REQUEST},
               {QWB1_HDR_CIMMETHOD, "CIMMethod", QWB1_HDRCLASS_REQUEST},
               {QWB1_HDR_CIMOBJECT, "CIMObject", QWB1_HDRCLASS_REQUEST},
               {QWB1_HDR_PEGASUSAUTHORIZATION, "PegasusAuthorization", QWB1_HDRCLASS_REQUEST},
               {QWB1_HDR_CIMEXPORT, "CIMExport", QWB1_HDRCLASS_GENERAL}};
  // Six rows from code 71 end at 76, which makes the count 77. A header added to the table must
  // change this number too.
  EXPECT_EQ(QWB1_HDR_COUNT, 77u);
  QWB1_hdr_t expected = 71;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases are listed in code order, and the running number proves that the codes have no gap
    // between them.
    EXPECT_EQ(c.code, expected++);
    // A new zeroed record for each case keeps values of the previous header from passing for this
    // one's.
    QWB1_headerinfo_t info{};
    ASSERT_EQ(QWB1_QueryHeader(sizeof info, &info, c.code), QWB1_STC_OK);
    EXPECT_EQ(Text(info.name, info.name_length), c.name);
    EXPECT_EQ(info.header_class, c.header_class);
    QWB1_hdr_t found = 0;
    // The way back from name to code must reach the same row, which also shows that no earlier row
    // carries the same name.
    ASSERT_EQ(QWB1_ConvertHeader(&found, c.name, static_cast<uint32_t>(strlen(c.name))),
              QWB1_STC_OK);
    EXPECT_EQ(found, c.code);
  }
}

TEST(TextHelpers, CaseBlindComparisonFoldsLettersOnly) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  // The pairs "[" and "{" (0x5B, 0x7B) and "@" and "`" (0x40, 0x60) differ only in bit 0x20, just
  // as upper and lower case letters do. A comparison that ignored that bit for all characters
  // would wrongly call them equal.
  const Case cases[] = {
      {"Host", "host", true},   {"HOST", "hosT", true}, {"HTTP/1.1", "HTTP/1.0", false},
      {"Host", "Hosts", false}, {"", "", true},         {"a[", "A{", false},
      {"@", "`", false},        {"Z", "z", true},       {"-", "-", true},
  };
  for (const Case& c : cases) EXPECT_EQ(qwb::SameText(c.a, c.b), c.same) << c.a << " / " << c.b;
}

TEST(TextHelpers, FindEitherAndNeither) {
  constexpr size_t npos = std::string_view::npos;
  EXPECT_EQ(qwb::FindEither("GET /a HTTP/1.1", ' ', '\t'), 3u);
  // The result counts from the start of the text, not from the start position: searching from 4,
  // the second space is found at 6, not at 2.
  EXPECT_EQ(qwb::FindEither("GET /a HTTP/1.1", ' ', '\t', 4), 6u);
  EXPECT_EQ(qwb::FindEither("GET\t/a", ' ', '\t'), 3u);
  EXPECT_EQ(qwb::FindEither("/a/b?c#d", '?', '#'), 4u);
  EXPECT_EQ(qwb::FindEither("/a/b", '?', '#'), npos);
  // A start at the end of the text or beyond it finds nothing; string_view::substr would throw for
  // the 9.
  EXPECT_EQ(qwb::FindEither("ab", 'a', 'b', 2), npos);
  EXPECT_EQ(qwb::FindEither("ab", 'a', 'b', 9), npos);
  EXPECT_EQ(qwb::FindNeither(" \t x", ' ', '\t'), 3u);
  // The character at the start position is itself examined: index 3 is the space, so the first
  // other character is the "/" at 4.
  EXPECT_EQ(qwb::FindNeither("GET /a", ' ', '\t', 3), 4u);
  EXPECT_EQ(qwb::FindNeither(" \t ", ' ', '\t'), npos);
  EXPECT_EQ(qwb::FindNeither("", ' ', '\t'), npos);
}

// A freed store keeps nothing of its entries: a code stored before is found no more, and
// the next message's values are the only ones found.
TEST(HeaderStore, FreedStoreFindsNothingOfItsEntries) {
  QWB0_store_s store;
  qwb::StoreInit(&store);
  // HOST is added twice with COOKIE between, so the free has to clear a chain of two entries as
  // well as one of a single entry.
  ASSERT_EQ(qwb::StoreAdd(&store, QWB1_HDR_HOST, "a", 1), QWB1_STC_OK);
  ASSERT_EQ(qwb::StoreAdd(&store, QWB1_HDR_COOKIE, "b", 1), QWB1_STC_OK);
  ASSERT_EQ(qwb::StoreAdd(&store, QWB1_HDR_HOST, "c", 1), QWB1_STC_OK);
  qwb::StoreFree(&store);
  std::string_view value;
  EXPECT_FALSE(qwb::StoreGet(&store, QWB1_HDR_HOST, 0, &value));
  EXPECT_EQ(store.chains[QWB1_HDR_HOST].count, 0u);
  // A latest of -1 marks a chain without entries; 0 would not do, as it is a valid entry index.
  EXPECT_EQ(store.chains[QWB1_HDR_COOKIE].latest, -1);
  // The store takes entries again after the free without another StoreInit.
  ASSERT_EQ(qwb::StoreAdd(&store, QWB1_HDR_COOKIE, "d", 1), QWB1_STC_OK);
  // The store holds an entry again, so a HOST chain left over from before the free would now lead
  // to a value that is not a HOST header.
  EXPECT_FALSE(qwb::StoreGet(&store, QWB1_HDR_HOST, 0, &value));
  ASSERT_TRUE(qwb::StoreGet(&store, QWB1_HDR_COOKIE, 0, &value));
  EXPECT_EQ(value, "d");
  // The index counts the values of one code, so 1 asks for a second COOKIE; the "b" from before
  // the free must not turn up as one.
  EXPECT_FALSE(qwb::StoreGet(&store, QWB1_HDR_COOKIE, 1, &value));
  qwb::StoreFree(&store);
  // A second free of an empty store changes nothing.
  qwb::StoreFree(&store);
  EXPECT_EQ(store.count, 0u);
  EXPECT_EQ(store.block, nullptr);
}

TEST(MediaTable, FixedCodesAndTheirTypes) {
  struct Case {
    const char* text;
    uint32_t code;
  } cases[] = {{"*/*", 0},
               {"text/plain", 2},
               {"TEXT/HTML", 6},
               {"text/css", 16},
               {"TEXT/XML", 17},
               {"application/octet-stream", 44},
               {"application/pdf", 60},
               {"application/zip", 61},
               {"application/xml", 185},
               {"image/jpeg", 209},
               {"image/gif", 210},
               {"image/tiff", 213},
               {"image/png", 219},
               {"audio/basic", 226},
               {"www/unknown", 240},
               {"application/x-www-form-urlencoded", 241},
               {"application/x-tar", 249}};
  for (const Case& c : cases) {
    uint32_t code = 999;
    ASSERT_EQ(QWB1_ConvertMedia(&code, c.text, static_cast<uint32_t>(strlen(c.text))), QWB1_STC_OK)
        << c.text;
    EXPECT_EQ(code, c.code) << c.text;
  }
  QWB1_mediainfo_t info{};
  ASSERT_EQ(QWB1_QueryMedia(sizeof info, &info, 219), QWB1_STC_OK);
  EXPECT_EQ(Text(info.type, info.type_length), "image");
  EXPECT_EQ(Text(info.subtype, info.subtype_length), "png");
  // The type has a code of its own, apart from the media code: 219 stands for the pair image/png,
  // 5 for image alone.
  EXPECT_EQ(info.type_code, 5u);
}

TEST(MediaTable, SyntaxErrors) {
  uint32_t code = 0;
  // In order: no slash, an empty type, an empty subtype, and an empty text. These must fail and
  // not be added as new media types.
  for (const char* text : {"text", "/xml", "text/", ""})
    EXPECT_EQ(QWB1_ConvertMedia(&code, text, static_cast<uint32_t>(strlen(text))),
              QWB1_STC_MEDIASYNTAXERROR)
        << text;
  QWB1_mediainfo_t info{};
  EXPECT_EQ(QWB1_QueryMedia(sizeof info, &info, 100000), QWB1_STC_BADMEDIACODE);
  EXPECT_EQ(QWB1_QueryMedia(3, &info, 2), QWB1_STC_BUFTOOSMALL);
}

// Additions in one process: the first new subtype gets 250, a new type row 10.
TEST(MediaTable, UnknownPairsAreAddedOnceAndTablesGrow) {
  uint32_t first = 0, again = 0, foreign = 0;
  // The codes expected below hold because these are the first additions; an earlier one in the
  // same process would shift them.
  ASSERT_EQ(QWB1_ConvertMedia(&first, "text/x-new", 10), QWB1_STC_OK);
  EXPECT_EQ(first, 250u);
  // The lookup ignores case, so the second spelling finds the row just added instead of getting
  // 251.
  ASSERT_EQ(QWB1_ConvertMedia(&again, "Text/X-New", 10), QWB1_STC_OK);
  EXPECT_EQ(again, 250u);
  ASSERT_EQ(QWB1_ConvertMedia(&foreign, "foo/bar", 7), QWB1_STC_OK);
  EXPECT_EQ(foreign, 251u);
  QWB1_mediainfo_t info{};
  ASSERT_EQ(QWB1_QueryMedia(sizeof info, &info, foreign), QWB1_STC_OK);
  EXPECT_EQ(info.type_code, 10u);
  EXPECT_EQ(Text(info.type, info.type_length), "foo");
  EXPECT_EQ(info.size, sizeof info);
  // Growth beyond the first capacity keeps earlier rows where they were.
  const char* before = info.subtype;
  // The 400 subtypes share the one new type x-grow and take the codes 252 to 651 without a gap.
  for (int i = 0; i < 400; ++i) {
    std::string text = "x-grow/s" + std::to_string(i);
    uint32_t code = 0;
    ASSERT_EQ(QWB1_ConvertMedia(&code, text.c_str(), static_cast<uint32_t>(text.size())), QWB1_STC_OK);
    EXPECT_EQ(code, 252u + static_cast<uint32_t>(i));
  }
  ASSERT_EQ(QWB1_QueryMedia(sizeof info, &info, foreign), QWB1_STC_OK);
  // This compares pointers, not characters: a caller may still hold a subtype pointer from an
  // earlier query, so growth must not move the text, even to an equal copy.
  EXPECT_EQ(info.subtype, before);
}

}  // namespace
