// The driver's pieces without a server: the member-name matcher, the parameter value
// converter and the column printer as tables, and member texts through the tokenizer, the
// directives and the statement loop (a path of no server: every prepare gives 2).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>

#include "driver_context.h"
#include "member_script.h"
#include "qtest/test_directory.h"
#include "sql1_calls.h"
#include "token_stream.h"
#include "values.h"
#include "wildcard.h"

namespace {

using namespace qlbtool;

// A pattern only has to be used up, the name may go on: Q1 matches Q10, and the empty pattern
// matches ANY. A star may stand for nothing, as either star of A**C can on AXC, and a question
// mark takes exactly one character, so Q? fails on Q. A blank in the pattern is a character like
// others: "SEED " does not match SEED.
TEST(MemberNames, PatternsMatchTheNamesTheyBegin) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  } cases[] = {
      {"Q1", "Q1", true},    {"Q1", "Q1.SQL", true},    {"Q1", "Q10", true},
      {"Q1", "Q2", false},   {"Q1", "Q", false},        {"", "ANY", true},
      {"*", "ANY", true},    {"Q?", "Q1", true},        {"Q?", "Q", false},
      {"*1", "Q1", true},    {"*.SQL", "Q1.SQL", true}, {"*.SQL", "Q1.TXT", false},
      {"A*C", "ABBC", true}, {"A*C", "ABD", false},     {"A*?C", "ABXC", true},
      {"A**C", "AXC", true}, {"SEED ", "SEED", false},  {"S*D", "SXDYD", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.match, MatchMemberName(c.pattern, c.name)) << c.pattern << " ~ " << c.name;
}

// A number that fits 32 bits but not the column gives kValueWrongType, as 70000 does for type 500;
// one beyond 32 bits gives kValueTruncated and leaves zeros, as 4294967296 does for type 4. Hex
// follows the column: 0x0102 is a number for type 500, stored as 02 01, but for type 452 the bytes
// stay in written order. An odd digit count is filled on the right for type 1008, so 0xABC becomes
// ab c0.
TEST(ParameterValues, ConstantsAreConvertedForTheColumnType) {
  struct Case {
    const char* text;
    int type;
    int maxLength;
    int32_t result;
    // Shorter initialisers are completed with zeros, so {5, 0, 0, 0} expects eight bytes, the last
    // four zero as well.
    unsigned char bytes[8];
  } cases[] = {
      {"5", 496, 4, kValueOk, {5, 0, 0, 0}},
      {"-1", 496, 4, kValueOk, {0xff, 0xff, 0xff, 0xff}},
      {"+7", 500, 2, kValueOk, {7, 0}},
      {"2147483648", 496, 4, kValueWrongType, {}},
      {"4294967295", 4, 4, kValueOk, {0xff, 0xff, 0xff, 0xff}},
      {"4294967296", 4, 4, kValueTruncated, {}},
      {"-2147483649", 496, 4, kValueTruncated, {}},
      {"12345678901", 496, 4, kValueTruncated, {}},
      {"70000", 500, 2, kValueWrongType, {}},
      {"-32768", 501, 2, kValueOk, {0x00, 0x80}},
      {"65535", 2, 2, kValueOk, {0xff, 0xff}},
      {"-1", 2, 2, kValueWrongType, {}},
      {"-128", 3, 1, kValueOk, {0x80}},
      {"-129", 3, 1, kValueWrongType, {}},
      {"1", 1004, 4, kValueOk, {0, 0, 0, 1}},
      {"2", 1004, 4, kValueWrongType, {}},
      {"7", 452, 10, kValueWrongType, {}},
      {"0x0102", 500, 2, kValueOk, {0x02, 0x01}},
      {"0x7", 496, 4, kValueOk, {7, 0, 0, 0}},
      {"0x414243", 452, 4, kValueOk, {'A', 'B', 'C', ' ', ' ', ' ', ' ', ' '}},
      {"0x41424344", 452, 2, kValueTruncated, {'A', 'B', ' ', ' ', ' ', ' ', ' ', ' '}},
      {"0x010203040506070809", 1008, 16, kValueTruncated, {1, 2, 3, 4, 5, 6, 7, 8}},
      {"0x00000001", 1004, 4, kValueOk, {0, 0, 0, 1}},
      {"0x02", 1004, 1, kValueWrongType, {}},
      {"0xABC", 1008, 4, kValueOk, {0xab, 0xc0}},
  };
  for (const Case& c : cases) {
    unsigned char target[8];
    // The filler shows each byte the converter leaves unwritten. The expected bytes run past
    // maxLength: "ABC" for type 452 with length 4 must be followed by five blanks, so the
    // converter has to fill all eight.
    std::memset(target, 0x5a, sizeof target);
    EXPECT_EQ(c.result, ConvertParameterValue(c.text, target, c.type, c.maxLength))
        << c.text << " as " << c.type;
    // After kValueWrongType the content of the target is left open; a truncated value must still
    // leave the bytes the table gives.
    if (c.result == kValueOk || c.result == kValueTruncated)
      EXPECT_EQ(0, std::memcmp(c.bytes, target, sizeof target)) << c.text << " as " << c.type;
  }
}

// Numbers are filled up to the longest value of their type and one blank: 11 characters for type
// 496, 6 for 501, 5 for 2. In the two 448 rows the third number less 2 is the text width: 10
// prints eight characters, 6 prints four. Type 1004 prints each full four bytes in reverse, so 00
// 01 02 03 gives 03020100, and breaks the line after 32 bytes.
TEST(ColumnPrinter, EachTypePrintsAsItsColumn) {
  unsigned char bytes36[36];
  // Each byte holds its own index, so the printed text shows directly which byte went where.
  for (int i = 0; i < 36; ++i) bytes36[i] = static_cast<unsigned char>(i);
  const unsigned char three[] = {0x01, 0x02, 0xff};
  const int32_t number = -42;
  const int16_t small = 1234;
  const uint16_t unsignedSmall = 65000;
  // This pointer value itself marks a column without a value. The printer has to compare it before
  // reading: the row that uses it expects four blanks and the separator, and there is no data of
  // ours at that address.
  const auto* none = reinterpret_cast<const unsigned char*>(0xFBFBFBFBu);
  struct Case {
    ColumnView column;
    bool single;
    const char* printed;
  } cases[] = {
      {{448, 10, 10, reinterpret_cast<const unsigned char*>("abcdefghij")}, false, "abcdefgh "},
      {{452, 5, 20, reinterpret_cast<const unsigned char*>("alpha")}, false, "alpha "},
      {{449, 3, 40, reinterpret_cast<const unsigned char*>("abc")}, true, "abc \n"},
      {{448, 2, 6, reinterpret_cast<const unsigned char*>("ab")}, false, "ab   "},
      {{452, 4, 4, none}, false, "     "},
      {{496, 4, 4, reinterpret_cast<const unsigned char*>(&number)}, false, "-42         "},
      {{501, 2, 2, reinterpret_cast<const unsigned char*>(&small)}, false, "1234   "},
      {{2, 2, 2, reinterpret_cast<const unsigned char*>(&unsignedSmall)}, false, "65000 "},
      {{1004, 3, 3, three}, false, "0x0201ff "},
      {{1004, 36, 36, bytes36},
       false,
       "0x03020100 07060504 0b0a0908 0f0e0d0c 13121110 17161514 1b1a1918 1f1e1d1c \n"
       "  23222120 "},
      {{1004, 2, 2, three}, true, "0x0201 \n"},
      {{1004, 1, 1, three}, false, "0x01 "},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.printed, FormatColumn(c.column, c.single)) << c.column.sqlType;
}

// A member's records from a text, through the statement loop; what the driver printed.
struct Member {
  // The context is large (its attribute table and message): on the heap, so that a test
  // holding several members keeps a small frame.
  std::unique_ptr<DriverContext> owned = std::make_unique<DriverContext>();
  // Bound to the object owned above, so owned must stay declared first: members are initialised in
  // the order of their declaration.
  DriverContext& ctx = *owned;
  char* printed = nullptr;
  size_t size = 0;
  int32_t status = 0;

  // Runs the whole member at construction; afterwards a test looks at status, the context and
  // output().
  explicit Member(const std::string& text) {
    // open_memstream sets printed and size only on a flush or close, so neither may be read before
    // the fclose below.
    ctx.out = open_memstream(&printed, &size);
    ctx.planTable = std::make_unique<PlanTable>();
    size_t at = 0;
    // Hands out one record a call without its newline, and 5 once the text is used up. A newline
    // at the very end adds no empty record: for "a\n" the position becomes 2, the size of the
    // text, and the next call gives 5.
    TokenStream stream(ctx, [&](std::string* line) -> int32_t {
      if (at >= text.size()) return 5;
      const size_t end = text.find('\n', at);
      *line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
      at = end == std::string::npos ? text.size() : end + 1;
      return 0;
    });
    // The member has to be started before statements can be read; if that fails, the loop is
    // skipped and its status is kept.
    status = stream.ProcessNextMember();
    if (status == 0) status = RunStatementLoop(stream, ctx);
    // Closing completes the buffer that output() reads. ctx.out is not usable after this, so tests
    // may look at the context but not run more statements with it.
    std::fclose(ctx.out);
  }
  // The buffer of open_memstream comes from malloc and belongs to the caller.
  ~Member() { std::free(printed); }
  std::string output() const { return std::string(printed, size); }
};

// Each text has directives but no statement, so what they set is still in the context when the
// loop ends. The rows fix details easily lost: SUPPRESS stores 5 as 1, ASYNCH takes Y but not the
// lower-case yes, and SINGLECOL(YES) turns the usual 1 into -1.
TEST(MemberLanguage, DirectivesSetTheNextRequest) {
  struct Case {
    const char* text;
    int attributes;
    SQL1_AttributePair first;
    bool asynch;
    int singleColumn;
  } cases[] = {
      {"$CODEPAGE(UTF_8);", 1, {9, 1208}, false, 1},
      {"$CODEPAGE(850);", 1, {9, 850}, false, 1},
      {"$LANGUAGEID(ITALIAN);", 1, {10, 24903685}, false, 1},
      {"$SUPPRESS(5);", 1, {8, 1}, false, 1},
      {"$SUPPRESS(0);", 1, {8, 0}, false, 1},
      {"$OFFSET(-3);", 1, {2, -3}, false, 1},
      {"$ASYNCH(yes);", 0, {}, false, 1},
      {"$ASYNCH(Y);", 0, {}, true, 1},
      {"$SINGLECOL(YES);", 0, {}, false, -1},
      {"$SINGLECOL(no);", 0, {}, false, 1},
  };
  for (const Case& c : cases) {
    Member m(c.text);
    EXPECT_EQ(0, m.status) << c.text << m.output();
    EXPECT_EQ(c.attributes, m.ctx.attributeCount) << c.text;
    // Rows without attributes leave first empty, and there is no entry to compare it with.
    if (c.attributes > 0) {
      EXPECT_EQ(c.first.code, m.ctx.attributes[0].code) << c.text;
      EXPECT_EQ(c.first.value, m.ctx.attributes[0].value) << c.text;
    }
    EXPECT_EQ(c.asynch, m.ctx.asynch) << c.text;
    EXPECT_EQ(c.singleColumn, m.ctx.singleColumn) << c.text;
  }
  // Names are matched with their case: utf_8 gives 0, the result for an unknown name, while UTF_8
  // gives 1208 in the table.
  EXPECT_EQ(0, CodePageOfName("utf_8"));
  EXPECT_EQ(954, CodePageOfName("EUC_JP"));
  EXPECT_EQ(47448068, LanguageOfName("SPANISH"));
}

TEST(MemberLanguage, ParameterSetsKeepTheirConstants) {
  // Covers a doubled quote that stands for one, the N prefix, a double quote inside single quotes,
  // a sign that belongs to its number, and a string in double quotes.
  Member m("$PARMS('it''s', N'na\"me', -12, 0x0A0B);\n$PARM(\"q\");");
  ASSERT_EQ(0, m.status) << m.output();
  // Each statement adds a set of its own, in the order written; the second does not replace the
  // first.
  ASSERT_EQ(2u, m.ctx.sets.size());
  const ParameterSet& first = m.ctx.sets.front();
  ASSERT_EQ(4u, first.size());
  EXPECT_EQ("it's", first[0].text);
  EXPECT_EQ(ValueKind::kString, first[0].kind);
  EXPECT_EQ("na\"me", first[1].text);
  EXPECT_EQ(ValueKind::kString, first[1].kind);
  EXPECT_EQ(ValueKind::kInteger, first[2].kind);
  EXPECT_EQ(ValueKind::kHex, first[3].kind);
  EXPECT_EQ("q", m.ctx.sets.back()[0].text);
}

// The limits are tried one step beyond: 17 plans against 16, and a SETUP name of 33 characters
// against 32. SELECT 1; is well formed and fails only because no server answers the prepare.
TEST(MemberLanguage, FailuresPrintTheirMessageAndStopTheLoop) {
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {"$REPEAT(x);", "REPEAT number must be an integer"},
      {"$REPEAT(65536);", "REPEAT number must be an integer"},
      {"$PLANS(0);", "PLANS value must be a positive integer"},
      {"$PLANS(-2);", "PLANS value must be a positive integer"},
      {"$PLANS(17);", "PLANS value exceeds maximum plans/request limit of 16"},
      {"$PLANS(2)", "The PLANS statement ends incorrectly or prematurely"},
      {"$PLANS(2", "PLANS statement doesn't end with ');'"},
      {"$PLANS", "The PLANS statement has no plan count"},
      {"$PARMS(ABC);", "PARM/PARMS value must be a constant: integer, string or hex"},
      {"$PARMS(1 2);", "No terminating ')' in PARM/PARMS parameter list"},
      {"$PARMS(1) X;", "PARM/PARMS statement does not end with ';'"},
      {"$PARMS(1,", "The PARM/PARMS statement ends incorrectly or prematurely"},
      {"$SETUP(ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456);",
       "Persistent request ID must be <= 32 characters MAC1_i32_t"},
      {"$SETUP(1);", "SETUP value must be a string constant or an identifier"},
      {"$TEARDOWN(X);", "There are no (more) persistent requests to destroy"},
      {"$NOPRINT 1;", "'(' is missing in the NOPRINT statement"},
      {"$CODEPAGE('ASCII');", "CODEPAGE Value not recognized."},
      {"$ASYNCH(YES;", "')' is missing in the ASYNCH statement"},
      {"$ASYNCH(YES) X", "';' is missing at the end of the ASYNCH statement"},
      {"$PAUSE(x);", "PAUSE value must be an integer (milliseconds)."},
      {"SELECT 1;", "SQL1_CreateAccessPlan status = 2"},
      {"SELECT 1", "';' is missing at the end of the SQL statement"},
  };
  for (const Case& c : cases) {
    Member m(c.text);
    EXPECT_NE(std::string::npos, m.output().find(c.message)) << c.text << "\n" << m.output();
    // The newline is part of the search, so that a total of 10 or more cannot pass for 1.
    EXPECT_NE(std::string::npos, m.output().find("Total Errors  Encountered: 1\n"))
        << c.text << "\n"
        << m.output();
  }
}

TEST(MemberLanguage, TokensAreCutAtTheirLimit) {
  // Full records join into one token of 57 * 72 characters.
  std::string text;
  // Every record reaches column 72, so the token never ends at a record's end. The opening quote
  // moves the last x of the first record to column 73, where it is dropped, which leaves 57 * 72 =
  // 4104 characters, above the limit of 4002.
  for (int i = 0; i < 57; ++i) text += std::string(72, 'x') + "\n";
  Member m("'" + text);
  EXPECT_NE(std::string::npos, m.output().find("Token too long: maximum length = 4002 token = '"))
      << m.output().substr(0, 200);
  Member fits("$PARMS('" + std::string(200, 'y') + "');");
  EXPECT_EQ(0, fits.status);
}

TEST(MemberLanguage, RecordsJoinAtColumn72AndLongerLinesEndTheMember) {
  // "$REP" ends in column 72 and joins "EAT(2);" of the next record; columns 73 on are
  // never read.
  Member joined(std::string(68, ' ') + "$REPIGNORED\nEAT(2);");
  EXPECT_EQ(2, joined.ctx.repeat) << joined.output();
  // The line of 300 characters ends the member, so the directive behind it is not reached and
  // repeat keeps its initial 1.
  Member cut(std::string(300, ' ') + "\n$REPEAT(2);");
  EXPECT_EQ(1, cut.ctx.repeat);
}

TEST(MemberLanguage, ParameterSetsAndTheirValuesHaveTheirLimits) {
  std::string values = "$PARMS(1";
  // Adds 255 values to the first, 256 in all. Each stands on a record of its own, which keeps the
  // text within the 72 columns.
  for (int i = 1; i < 256; ++i) values += ",\n1";
  Member tooMany(values + ");");
  EXPECT_NE(std::string::npos, tooMany.output().find("No storage for parameter list element"))
      << tooMany.output().substr(tooMany.output().size() - 300);
  // Dropping the last three characters, a comma, a newline and a 1, leaves 255 values, the most a
  // set takes.
  Member most(values.substr(0, values.size() - 3) + ");");
  EXPECT_EQ(0, most.status);
  ASSERT_EQ(1u, most.ctx.sets.size());
  EXPECT_EQ(255u, most.ctx.sets.front().size());
  std::string sets = "$NOPRINT;\n";
  // One set more than the 65535 that are kept; the last is refused as an error and the earlier
  // ones stay.
  for (int i = 0; i < 65536; ++i) sets += "$PARM(1);\n";
  Member tooManySets(sets);
  EXPECT_EQ(65535u, tooManySets.ctx.sets.size());
  EXPECT_NE(std::string::npos, tooManySets.output().find("Total Errors  Encountered: 1\n"));
}

// A library whose first members are a FIFO and a link: neither is opened, and the member
// list ends as for a file that cannot be opened.
TEST(MemberLibrary, OnlyRegularFilesAreOpened) {
  const std::string dir = qtest::FreshDirectory("SQLLIB");
  // Opening a FIFO for reading normally waits for a writer, so a driver that opened it would hang
  // here instead of failing.
  ASSERT_EQ(0, mkfifo((dir + "/A_FIFO").c_str(), 0600));
  std::ofstream(dir + "/C") << "SELECT 1;\n";
  // The link leads to the regular file C, which opens under its own name; the refusal must
  // therefore come from the link itself, not from its target.
  ASSERT_EQ(0, symlink((dir + "/C").c_str(), (dir + "/B_LINK").c_str()));
  // The library name given to Open below is found through this environment variable, which stays
  // set for the rest of the process.
  ASSERT_EQ(0, setenv("SQLLIB", dir.c_str(), 1));
  for (const char* pattern : {"A*", "B*", "C"}) {
    DriverContext ctx;
    char* printed = nullptr;
    size_t size = 0;
    ctx.out = open_memstream(&printed, &size);
    int32_t status = 0;
    std::unique_ptr<TokenStream> stream = TokenStream::Open(ctx, "SQLLIB", &status);
    ASSERT_NE(nullptr, stream) << status;
    stream->SetPattern(pattern);
    // Each pattern fits just one of the three members, so the result belongs to that member alone.
    EXPECT_EQ(std::string(pattern) == "C" ? 0 : kMemberFileFailed, stream->ProcessNextMember())
        << pattern;
    stream.reset();
    std::fclose(ctx.out);
    std::free(printed);
  }
}

TEST(Sql1Calls, AHandleThatDoesNotNameItsObjectIsNotCalled) {
  SQL1_ObjectHeader object{};
  object.number = 7;
  // The handle carries 8 while the object it points to carries 7, so the pair does not agree and
  // DropObject must return before making a call.
  SQL1_HANDLE forged{8, 0, &object};
  EXPECT_EQ(kStalePair, DropObject(forged));
  // An empty handle has a null object pointer, so it must be refused before the object's number is
  // read through it.
  EXPECT_EQ(kStalePair, OpenRequest(SQL1_HANDLE{}));
}

}  // namespace
