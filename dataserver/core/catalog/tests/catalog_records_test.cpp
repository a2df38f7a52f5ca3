// Catalog records: hand-written golden records of every type taken apart and laid out
// again, key texts and file keys both ways, the compact form, parameter texts and the
// expansion of compact records.
#include "qlbcore/catalog_records.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "qbscore/qbstr.h"
#include "qtest/trace_capture.h"

namespace {

using namespace qlbcore::catalog;

// Blank fill of a given width. The records are fixed width, so one blank too many or too few
// shifts every field that follows it.
std::string B(size_t n) { return std::string(n, ' '); }

// One hand-written record with what the code under test should make of it. The same entries drive
// the decode and encode test and the compact-form test, so a new entry is picked up by both.
struct Golden {
  const char* title;
  // The full record at its nominal length; its first character is the letter by which the tests
  // find the layout and the record type.
  std::string bytes;
  // Field names as DecodedRecord::Field takes them, with values still padded to full width. The
  // list may be a selection: the second-kind table names three fields, and the rest are covered by
  // encoding back to the same bytes.
  std::vector<std::pair<const char*, std::string>> fields;
  // Parts of the key joined by dots with trailing blanks dropped. An empty part keeps its dot, as
  // in "KX1..ORIGINNODE".
  const char* keyText;  // null: none
};

// Written out field by field from the record layouts, never by the encoder.
std::vector<Golden> GoldenRecords() {
  // The order counts: other tests fetch the table, column, domain, parameter and view as entries
  // 1, 3, 5, 7 and 9. Add new records at the end, or change those indexes too.
  return {
      {"application",
       "A"
       "KX1     "
       "06" +
           B(46) +
           "V610R1    "
           "Host agent attributes         "
           "2026121913000000"
           "PKGKX1    "
           "KX1DLL  ",
       {{"application name", "KX1     "},
        {"application level", "06"},
        {"version", "V610R1    "},
        {"description", "Host agent attributes         "},
        {"create date", "2026121913000000"},
        {"package name", "PKGKX1    "},
        {"DLL name", "KX1DLL  "}},
       "KX1.06"},
      {"table",
       "T"
       "KX1     "
       "X1PROCESS " +
           B(38) +
           "VPROBE  "
           "PATH1           "
           "LOCATOR " +
           "PARMNAME        "
           "Y"
           "INSERTER"
           "DELETER "
           "UPDATER "
           "KX1DLL  "
           "HISTLOC ",
       {{"application name", "KX1     "},
        {"table name", "X1PROCESS "},
        {"version probe name", "VPROBE  "},
        {"path name", "PATH1           "},
        {"locator name", "LOCATOR "},
        {"parameter name", "PARMNAME        "},
        {"share flag", "Y"},
        {"inserter name", "INSERTER"},
        {"deleter name", "DELETER "},
        {"updater name", "UPDATER "},
        {"DLL name", "KX1DLL  "},
        {"history locator name", "HISTLOC "}},
       "KX1.X1PROCESS"},
      {"table of the second kind",
       "H"
       "KX1     "
       "HISTORY   " +
           B(38) + B(8) + B(16) + B(8) + B(16) + "N" + B(8) + B(8) + B(8) + B(8) + B(8),
       {{"table name", "HISTORY   "}, {"share flag", "N"}, {"path name", B(16)}},
       "KX1.HISTORY"},
      {"column",
       "C"
       "KX1     "
       "X1PROCESS "
       "PID       " +
           B(28) +
           "DWORD     "
           "EMITTER " +
           "EMPARM          "
           "S"
           "Y",
       {{"table name", "X1PROCESS "},
        {"column name", "PID       "},
        {"domain name", "DWORD     "},
        {"emitter name", "EMITTER "},
        {"emitter parameter", "EMPARM          "},
        {"share flag", "S"},
        {"null flag", "Y"}},
       "KX1.X1PROCESS.PID"},
      {"application-wide column",
       "W"
       "KX1     " +
           B(10) + "ORIGINNODE" + B(28) + "NODENAME  " + B(8) + B(16) + " N",
       {{"table name", B(10)}, {"column name", "ORIGINNODE"}, {"null flag", "N"}},
       "KX1..ORIGINNODE"},
      {"domain",
       "D"
       "SYSTEM  "
       "DWORD     " +
           B(38) +
           "LONG      "
           "0496"
           "0004"
           "10"
           "02",
       {{"application name", "SYSTEM  "},
        {"domain name", "DWORD     "},
        {"data-type name", "LONG      "},
        {"data type", "0496"},
        {"data length", "0004"},
        {"data precision", "10"},
        {"data scale", "02"}},
       "SYSTEM.DWORD"},
      {"join",
       "J"
       "KX1     "
       "X1PROCESS "
       "PID       "
       "KX1     "
       "X1THREAD  "
       "OWNERPID  "
       "LINKER  "
       "LINKPARM        ",
       {{"from application", "KX1     "},
        {"from table", "X1PROCESS "},
        {"from column", "PID       "},
        {"to application", "KX1     "},
        {"to table", "X1THREAD  "},
        {"to column", "OWNERPID  "},
        {"linker name", "LINKER  "},
        {"linker parameter", "LINKPARM        "}},
       "KX1.X1PROCESS.PID.KX1.X1THREAD.OWNERPID"},
      {"parameter",
       "P"
       "KX1     "
       "PROBEPARM       "
       "01" +
           B(30) +
           "*0"
           "05CHELLO 02H12" +
           B(166),
       {{"parameter name", "PROBEPARM       "},
        {"parameter level", "01"},
        {"length field", "*0"},
        {"parameter text", "05CHELLO 02H12" + B(166)}},
       "KX1.PROBEPARM.01"},
      {"index column",
       "I"
       "KX1     "
       "X1PROCESS "
       "BYPID     "
       "PID       " +
           B(18) +
           "01"
           "A",
       {{"index name", "BYPID     "},
        {"column name", "PID       "},
        {"sequence", "01"},
        {"order", "A"}},
       "KX1.X1PROCESS.BYPID.PID"},
      {"view",
       "V"
       "KX1     "
       "TOPCPU    " +
           B(76) +
           "0012"
           "SELECT * X  " +
           B(129),
       {{"view name", "TOPCPU    "},
        {"text length", "0012"},
        {"view text", "SELECT * X  " + B(129)}},
       "KX1.TOPCPU"},
      {"install record",
       "Z"
       "KX1     "
       "PKGKX1    "
       "2026121913000000" +
           B(22) +
           "06.10.01  "
           "06.00.00  " +
           "KX1ATTR   ",
       {{"package name", "PKGKX1    "},
        {"install timestamp", "2026121913000000"},
        {"version", "06.10.01  "},
        {"lowest compatible version", "06.00.00  "},
        {"attribute table name", "KX1ATTR   "}},
       "KX1.PKGKX1.2026121913000000"},
      {"install record, second letter",
       "@"
       "KX1     "
       "PKGKX1    "
       "2026121913000001" +
           B(22) + "06.10.01  " + B(20),
       {{"install timestamp", "2026121913000001"}, {"version", "06.10.01  "}},
       "KX1.PKGKX1.2026121913000001"},
      {"install record, third letter",
       "#"
       "KX1     "
       "PKGKX1    "
       "2026121913000002" +
           B(52),
       {{"install timestamp", "2026121913000002"}},
       "KX1.PKGKX1.2026121913000002"},
      {"package record",
       "!!PACKAGE"
       "PKGKX1    " +
           B(38) +
           "2026010100000000"
           "06.10.01  "
           "06.00.00  " +
           "2026121913000000",
       {{"package name", "PKGKX1    "},
        {"first installation", "2026010100000000"},
        {"version", "06.10.01  "},
        {"lowest compatible version", "06.00.00  "},
        {"last installation", "2026121913000000"}},
       nullptr},
  };
}

// Each record makes the full round trip. The field comparison catches a wrong offset or name in
// the decoder, and the byte comparison catches what the field list leaves out. Since the expected
// bytes do not come from the encoder, an error shared by both directions still shows.
TEST(CatalogRecords, GoldenRecordsDecodeFieldByFieldAndEncodeToTheSameBytes) {
  for (const Golden& golden : GoldenRecords()) {
    SCOPED_TRACE(golden.title);
    const RecordLayout* layout = LayoutOf(golden.bytes[0]);
    ASSERT_NE(layout, nullptr);
    // Checks the golden text itself first: a miscounted blank run stops here with a length
    // mismatch instead of surfacing later as a puzzling field difference.
    ASSERT_EQ(golden.bytes.size(), layout->length);
    // Package records have a layout but are not catalog types, so their length is not compared
    // with the letter table.
    if (golden.bytes[0] != kPackageLetter)
      EXPECT_EQ(RecordTypeOf(golden.bytes[0]).recordLength, layout->length);
    DecodedRecord decoded;
    ASSERT_EQ(0, DecodeCatalogRecord(golden.bytes, &decoded));
    for (const auto& [name, value] : golden.fields) EXPECT_EQ(decoded.Field(name), value) << name;
    std::string encoded;
    ASSERT_EQ(0, EncodeCatalogRecord(decoded, &encoded));
    EXPECT_EQ(encoded, golden.bytes);
    std::string key;
    // A record without a key text must be refused with status 1, not answered with an empty key.
    EXPECT_EQ(golden.keyText ? 0 : 1, KeyTextOf(golden.bytes, &key));
    if (golden.keyText) EXPECT_EQ(key, golden.keyText);
  }
}

// Decoding is lenient about length in both directions, while encoding insists on exact field
// widths. The nominal length of the type decides where a record ends, not the number of bytes
// passed in.
TEST(CatalogRecords, ShortRecordsArePaddedAndLongerOnesCutToTheirType) {
  const std::string table = GoldenRecords()[1].bytes;
  DecodedRecord decoded;
  // Cut after the path name: every later field reads as blanks, none past the bytes given.
  ASSERT_EQ(0, DecodeCatalogRecord(table.substr(0, 81), &decoded));
  // The 81 bytes end exactly behind this field: letter 1, application 8, table 10, blanks 38,
  // probe 8 and path 16. The locator name at offset 81 is therefore the first field with no input
  // left.
  EXPECT_EQ(decoded.Field("path name"), "PATH1           ");
  EXPECT_EQ(decoded.Field("locator name"), B(8));
  EXPECT_EQ(decoded.Field("history locator name"), B(8));
  // The install timestamp after the nominal length is not the record's.
  ASSERT_EQ(0, DecodeCatalogRecord(table + "2026121913000000", &decoded));
  std::string encoded;
  ASSERT_EQ(0, EncodeCatalogRecord(decoded, &encoded));
  // The table record is 146 bytes long; the 16 extra digits decoded above must not come back out.
  EXPECT_EQ(encoded, table);
  // Three kinds of input with no layout: nothing at all, a letter without a type, and a single
  // exclamation mark where a package record starts with "!!PACKAGE".
  EXPECT_EQ(1, DecodeCatalogRecord("", &decoded));
  EXPECT_EQ(1, DecodeCatalogRecord("Xsomething", &decoded));
  EXPECT_EQ(1, DecodeCatalogRecord("!PACKAGE", &decoded));
  // The encoder does not pad for its caller. Five characters match no field width of a table
  // record, so the record is refused rather than written with its later fields moved.
  decoded.fields[0] = "short";
  EXPECT_EQ(1, EncodeCatalogRecord(decoded, &encoded));
}

// Pins the letter table by value. The key part is the sum of the key field widths without the
// letter: a column has 8 + 10 + 10 = 28. The key text capacity adds the dots and one byte more: 28
// + 2 + 1 = 31. For a join that is 56 + 5 + 1 = 62.
TEST(CatalogRecords, LetterTablesAndClasses) {
  struct Row {
    char letter;
    uint16_t length, keyPart, keyText;
    uint8_t classNumber;
  } rows[] = {{'A', 131, 10, 12, 1}, {'T', 146, 18, 20, 2}, {'C', 93, 28, 31, 3},
              {'D', 79, 18, 20, 4},  {'H', 146, 18, 20, 5}, {'J', 81, 56, 62, 6},
              {'P', 239, 26, 29, 7}, {'I', 60, 38, 42, 8},  {'V', 240, 18, 20, 9},
              {'W', 93, 28, 31, 10}, {'Z', 87, 34, 37, 11}, {'@', 87, 34, 0, 12},
              {'#', 87, 0, 0, 0},    {'B', 0, 0, 0, 0},     {'t', 0, 0, 0, 0}};
  for (const Row& row : rows) {
    // Unknown letters are looked up the same way and yield an entry of zeros, as 'B' shows. The
    // lower-case 't' row shows that case matters.
    const RecordType& type = RecordTypeOf(row.letter);
    EXPECT_EQ(type.recordLength, row.length) << row.letter;
    EXPECT_EQ(type.keyPartLength, row.keyPart) << row.letter;
    EXPECT_EQ(type.keyTextCapacity, row.keyText) << row.letter;
    EXPECT_EQ(type.classNumber, row.classNumber) << row.letter;
    // The way back from class to letter is checked just for letters that have a class. Zero is
    // shared by '#' and the unknown letters, so it cannot name one of them.
    if (row.classNumber) EXPECT_EQ(LetterOfClass(row.classNumber), row.letter);
  }
  // The class numbers run from 1 to 12; the values on either side of that range must give a zero
  // letter.
  EXPECT_EQ(LetterOfClass(0), 0);
  EXPECT_EQ(LetterOfClass(13), 0);
}

// Turns a dotted key text into the fixed-width file key and returns all of its bytes. The string
// is built with an explicit size because a generic key contains a zero byte, at which a plain C
// string would end.
std::string FileKey(const char* text, char letter, int* status) {
  uint8_t key[kFileKeyLength];
  // The filler makes a byte that the decomposition leaves unwritten visible as an 'x' in the
  // comparisons.
  std::memset(key, 'x', sizeof key);
  *status = DecomposeCacheKey(text, RecordTypeOf(letter).classNumber, key);
  return std::string(reinterpret_cast<char*>(key), sizeof key);
}

// Goes from record to key text and from that text to the file key, which should equal the record's
// key area again. The way back works as long as no name holds an inner blank, since the key text
// ends a name at its first blank.
TEST(CatalogRecords, KeyTextsAndFileKeysBothWays) {
  struct Case {
    const char* title;
    std::string record;  // key area only; the rest is padding
    char letter;
    const char* keyText;
  } cases[] = {
      {"application-wide column",
       "W"
       "KX1     " +
           B(10) + "ORIGINNODE",
       'W', "KX1..ORIGINNODE"},
      {"names of full width",
       "C"
       "KX1APPLN"
       "TABLENAME1"
       "COLUMNNAME",
       'C', "KX1APPLN.TABLENAME1.COLUMNNAME"},
      {"inner blank cuts the name",
       "T"
       "KX1     "
       "X1 PROCESS",
       'T', "KX1.X1"},
      {"parameter",
       "P"
       "KX1     "
       "PROBEPARM       "
       "02",
       'P', "KX1.PROBEPARM.02"},
      {"index",
       "I"
       "KX1     "
       "X1PROCESS "
       "BYPID     "
       "PID       ",
       'I', "KX1.X1PROCESS.BYPID.PID"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    std::string key;
    ASSERT_EQ(0, KeyTextOf(c.record, &key));
    EXPECT_EQ(key, c.keyText);
    int status = -1;
    const std::string fileKey = FileKey(c.keyText, c.letter, &status);
    ASSERT_EQ(0, status);
    // The file key does not carry the type letter, and what lies beyond the key fields is blank up
    // to the full key length.
    std::string area = c.record.substr(1);
    area.resize(kFileKeyLength, ' ');
    // "X1 PROCESS" became "X1" in the key text, so its file key cannot match the record any more.
    // The case is recognised by its title; renaming it there means renaming it here.
    if (std::string(c.title) != "inner blank cuts the name") EXPECT_EQ(fileKey, area);
  }
  // The empty table part of an application-wide column: blanks at 8 to 17.
  int status = -1;
  const std::string wide = FileKey("KX1..ORIGINNODE", 'W', &status);
  EXPECT_EQ(wide.substr(8, 10), B(10));
  EXPECT_EQ(wide.substr(18, 10), "ORIGINNODE");
}

// A key text that ends in a dot is a prefix. The parts given are padded to full width and a zero
// byte follows them, so the string length of the result is the length to compare when searching by
// prefix.
TEST(CatalogRecords, GenericKeysAndRefusedDecompositions) {
  int status = -1;
  // A table-column prefix: the zero byte at 18, so the generic key is 18 bytes long.
  const std::string generic = FileKey("KX1.X1PROCESS.", 'C', &status);
  ASSERT_EQ(0, status);
  EXPECT_EQ(generic.substr(0, 19), std::string("KX1     X1PROCESS ") + '\0');
  EXPECT_EQ(std::strlen(generic.c_str()), 18u);
  const std::string application = FileKey("KX1.", 'T', &status);
  EXPECT_EQ(0, status);
  // One part given: the application's 8 bytes, then the zero byte.
  EXPECT_EQ(std::strlen(application.c_str()), 8u);

  // Key texts that must be refused as a whole. Names that are too long are not cut to fit, because
  // a shortened name could address another record.
  struct Refused {
    const char* text;
    uint8_t classNumber;
  } refused[] = {
      {"KX1.X1PROCESS", 12},   // '@' has no key layout of its own
      {"KX1.X1PROCESS", 0},    // no class
      {"KX1.X1PROCESS", 13},   // no such class
      {"KX1APPLNX.TABLE", 2},  // application of 9 characters
      {"KX1.TABLENAME12", 2},  // table of 11
      {"KX1.TABLE.EXTRA", 2},  // more parts than a table key has
      {"KX1.P.123", 7},        // level of 3
  };
  for (const Refused& r : refused) {
    // Left unset on purpose of this check: for a refused text the status alone is looked at, not
    // the key bytes.
    uint8_t key[kFileKeyLength];
    EXPECT_EQ(1, DecomposeCacheKey(r.text, r.classNumber, key))
        << r.text << " " << int(r.classNumber);
  }
}

// Result of one compilation; the bytes stay empty when the status is not 0.
struct Compiled {
  int status;
  std::string bytes;
};

// Runs CompileParmD on a text that starts with its two-byte length field. The length passed leaves
// those two bytes out, so "05HELLO" is handed over with 5. The text must have at least two
// characters, or the subtraction wraps round to a huge length.
Compiled Compile(const std::string& text) {
  uint8_t output[kParmDMaximum];
  // A recognisable filler, so that a byte counted in the length but never written shows up as 0xEE
  // in the comparison.
  std::memset(output, 0xEE, sizeof output);
  int16_t length = -1;
  Compiled result;
  result.status = CompileParmD(reinterpret_cast<const uint8_t*>(text.data()),
                               static_cast<uint16_t>(text.size() - 2), output, &length);
  if (result.status == 0) result.bytes.assign(reinterpret_cast<char*>(output), length);
  return result;
}

// Builds binary strings from numbers. Zero bytes survive, which they would not in a string made
// from a plain literal.
std::string Bytes(std::initializer_list<int> values) {
  std::string bytes;
  for (int v : values) bytes.push_back(static_cast<char>(v));
  return bytes;
}

// Covers the forms a parameter text can take: two digits and data, a binary length byte, "*0" with
// a field list, and "*1" with a table. In a field list the two digits count characters of text,
// not bytes produced: "03F258" reads three digits and yields the fullword 2 1 0 0, low byte first.
TEST(CatalogParmD, CompiledFormsAndEveryRejection) {
  qbstrcmd("ENABLE ERRLOG WARNING");
  // Forty-five fullwords of value 1 make 45 * 4 = 180 bytes, the most an aggregate may produce.
  // One further character field, appended in the case list, brings it to 181 and must fail.
  std::string aggregate = "*0";
  for (int i = 0; i < 45; ++i) aggregate += i ? ",01F1" : "01F1";
  std::string aggregate180;
  for (int i = 0; i < 45; ++i) aggregate180 += Bytes({1, 0, 0, 0});
  // The explicit size 2 keeps the leading zero byte. The data is appended separately because a hex
  // escape in a literal swallows any hex digits that follow, and 'b' is one. 0xB3 is 179, the
  // largest binary length accepted; 180 is refused here although an aggregate may reach it.
  std::string binary179 = std::string("\0\xB3", 2) + std::string(179, 'b');
  // One text and its outcome. For the table form, L counts the whole result: 22 is 6 leading bytes
  // plus two entries of 8, each a four-character name and a fullword, so "NAM20258" becomes "NAM2"
  // and 2 1 0 0.
  struct Case {
    const char* title;
    std::string text;
    int status;
    std::string compiled;  // for status 0
    // A part of the expected trace text is enough. It tells the rejections apart, as they share
    // status 1.
    const char* message;   // for status 1
  } cases[] = {
      {"two digits", "05HELLO", 0, "HELLO", nullptr},
      {"five characters and a halfword", "*005CHELLO 02H12", 0, "HELLO" + Bytes({12, 0}), nullptr},
      {"only blanks", "*0     ", 0, "", nullptr},
      {"fullword and hex, comma separated", "*003F258,04X0aFF", 0, Bytes({2, 1, 0, 0, 0x0A, 0xFF}),
       nullptr},
      {"carriage return ends the list", "*002CAB\r99Cjunk", 0, "AB", nullptr},
      {"halfword of letters", "*003HABC", 1, "",
       "ParmD numeric field at \"03HABC\" is not all decimal digits"},
      {"hex of odd length", "*003XABC", 1, "",
       "ParmD hex field length at \"03XABC\" is not an even number"},
      {"hex digits", "*002XZZ", 1, "", "ParmD hex field at \"02XZZ\" is not all hex digits"},
      {"bad separator", "*003CABC;", 1, "", "ParmD field separator at \";\" must be ' ' or ','"},
      {"unknown type letter", "*003QABC", 1, "", "ParmD field separator at \"QABC\" must be"},
      {"halfword 40000", "*005H40000", 1, "",
       "ParmD numeric data at \"05H40000\" exceeds halfword storage"},
      {"fullword above 2^31-1", "*010F2147483648", 1, "", "exceeds fullword storage"},
      {"no length digits", "*0AB", 1, "",
       "ParmD field at \"AB\" does not begin w ith a valid 2-digit length"},
      {"aggregate of 180", aggregate, 0, aggregate180, nullptr},
      {"aggregate of 181", aggregate + ",01C1", 1, "",
       "ParmD data in aggregate exceeds maximum parm length of 180"},
      {"binary 179", binary179, 0, std::string(179, 'b'), nullptr},
      {"binary 180", std::string("\0\xB4", 2) + std::string(180, 'b'), 1, "",
       "ParmD length byte x'b4' is invalid"},
      {"binary 200", std::string("\0\xC8", 2) + std::string(200, 'b'), 1, "",
       "ParmD length byte x'c8' is invalid"},
      {"table of L 6", "*1060002", 0, Bytes({6, 0, 0, 0, 2, 0}), nullptr},
      {"table of L 22", "*1220002NAM10001NAM20258", 0,
       Bytes({22, 0, 0, 0, 2, 0}) + "NAM1" + Bytes({1, 0, 0, 0}) + "NAM2" + Bytes({2, 1, 0, 0}),
       nullptr},
      {"table of L 99 past the record", "*1990002", 1, "",
       "ParmD length of 99 exceeds the maximum of 8"},
      {"undefined format", "*2xx", 1, "", "ParmD format type \"*2\" is undefined"},
      {"other first byte", "X(00)", 1, "", "ParmD length byte x'58' is invalid"},
      // Texts that promise more than the record holds are refused, never read beyond it.
      {"table entries past the record", "*1220002NAM10001", 1, "", "ParmD length of 22 exceeds"},
      {"two digits past the record", "09HELLO", 1, "", "ParmD length byte x'30' is invalid"},
      {"binary length past the record", std::string("\0\x08", 2) + "abc", 1, "",
       "ParmD length byte x'08' is invalid"},
      {"character field past the record", "*009CABC", 1, "",
       "runs past the end of the parameter text"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    // A new capture for each case, opened before compiling, so that a message from an earlier case
    // cannot satisfy this one.
    qtest::TraceCapture trace("ERROR");
    const Compiled compiled = Compile(c.text);
    ASSERT_EQ(compiled.status, c.status) << trace.Text();
    if (c.status == 0) {
      EXPECT_EQ(compiled.bytes, c.compiled);
    } else {
      EXPECT_TRUE(trace.Has(c.message)) << trace.Text();
    }
  }
}

// Trailing blanks end the list without an error, so the message is captured with "ALL" rather than
// "ERROR". Counted from 1 behind "*0", the field "02CAB" takes columns 1 to 5 and the blanks begin
// at 6.
TEST(CatalogParmD, ListEndIsTracedWithItsColumn) {
  qtest::TraceCapture trace("ALL");
  EXPECT_EQ(Compile("*002CAB  ").status, 0);
  EXPECT_TRUE(trace.Has("End of Input ParmD data detected at column 6.")) << trace.Text();
}

// Halfword in the byte order of the machine, as the compact domain and view forms hold it.
// Expected values written with Bytes instead spell out low byte first.
std::string Native16(int16_t value) {
  std::string bytes(2, '\0');
  std::memcpy(bytes.data(), &value, 2);
  return bytes;
}

struct Expanded {
  int status;
  std::string record;
};

// Expands one compact record. The call is not told how long the compact data is, so the caller
// must supply as many bytes as the letter and the lengths inside the data call for. The output is
// read back on status 0 alone, since otherwise it may hold nothing but filler.
Expanded Expand(char letter, const std::string& compact, const char* key) {
  uint8_t output[kExpandedRecordCapacity];
  std::memset(output, 0xEE, sizeof output);
  uint16_t length = 0;
  Expanded result;
  result.status =
      vdcexprc(letter, reinterpret_cast<const uint8_t*>(compact.data()), key, output, &length);
  if (result.status == 0) result.record.assign(reinterpret_cast<char*>(output), length);
  return result;
}

// The compact form drops the key fields and blank padding; expansion rebuilds them from the key
// text and the type's layout. Comparing with the golden bytes shows that nothing else was lost on
// the way.
TEST(CatalogCompactForm, EveryTypeGoesToItsCompactFormAndBack) {
  for (const Golden& golden : GoldenRecords()) {
    const char letter = golden.bytes[0];
    // Parameters expand to a text of their own, views never enter the compact form,
    // package records are not catalog types.
    if (letter == 'P' || letter == 'V' || letter == '!') continue;
    SCOPED_TRACE(golden.title);
    std::vector<uint8_t> buffer(golden.bytes.begin(), golden.bytes.end());
    // PrepareRecord works in place, so the buffer has the size of the longest stored record, while
    // the length variable says how much of it is the record.
    buffer.resize(kLongestStoredRecord);
    // Enough for the longest key text, the 62 bytes of a join.
    char key[64];
    // The length goes in as that of the full record and comes out as that of the compact one.
    uint16_t keyLength = 0, length = static_cast<uint16_t>(golden.bytes.size());
    uint8_t classNumber = 0;
    ASSERT_EQ(0, PrepareRecord(buffer.data(), buffer.size(), key, sizeof key, &keyLength,
                               &classNumber, &length));
    EXPECT_EQ(std::string(key), golden.keyText);
    EXPECT_EQ(keyLength, std::strlen(golden.keyText));
    EXPECT_EQ(classNumber, RecordTypeOf(letter).classNumber);
    EXPECT_LT(length, RecordTypeOf(letter).recordLength);
    const std::string compact(reinterpret_cast<char*>(buffer.data()), length);
    if (letter == '@' || letter == '#') continue;  // stored as Z; no expansion of their own
    const Expanded expanded = Expand(letter, compact, key);
    ASSERT_EQ(0, expanded.status);
    std::string expected = golden.bytes;
    // A domain's data-type name comes from its code.
    if (letter == 'D') expected.replace(57, 10, "LONG      ");
    EXPECT_EQ(expanded.record, expected);
  }
}

TEST(CatalogCompactForm, CompactLayoutsAndRefusedRecords) {
  qbstrcmd("ENABLE ERRLOG WARNING");
  // Runs PrepareRecord on a private copy and hands back compact bytes, key and status. The results
  // are copied out on failure as well, because a refused record may still have produced its key.
  // The zeroed key buffer makes the copy an empty string if none was written.
  auto prepare = [](const std::string& record, std::string* compact, std::string* key) {
    std::vector<uint8_t> buffer(record.begin(), record.end());
    buffer.resize(std::max<size_t>(record.size(), 256));
    char text[64] = {};
    uint16_t keyLength = 0, length = static_cast<uint16_t>(record.size());
    uint8_t classNumber = 0;
    const int status = PrepareRecord(buffer.data(), buffer.size(), text, sizeof text, &keyLength,
                                     &classNumber, &length);
    compact->assign(reinterpret_cast<char*>(buffer.data()), length);
    *key = text;
    return status;
  };
  const std::vector<Golden> golden = GoldenRecords();
  std::string compact, key;
  ASSERT_EQ(0, prepare(golden[3].bytes, &compact, &key));  // column
  // Three lengths (5, 7, 6), the share and null flags, a zero byte, then domain, emitter and
  // emitter parameter run together without blanks. The lengths are what separates them again.
  // Table and column name are missing because the key has them.
  EXPECT_EQ(compact, Bytes({5, 7, 6}) + "SY" + Bytes({0}) + "DWORDEMITTEREMPARM");
  ASSERT_EQ(0, prepare(golden[5].bytes, &compact, &key));  // domain
  // Four halfwords: type code, length, precision and scale. The data-type name is not kept, so
  // expansion has to find it from the code.
  EXPECT_EQ(compact, Native16(496) + Native16(4) + Native16(10) + Native16(2));
  ASSERT_EQ(0, prepare(golden[7].bytes, &compact, &key));  // parameter
  // The leading byte counts the compiled data: 5 characters and a 2-byte halfword make 7.
  EXPECT_EQ(compact, Bytes({7}) + "HELLO" + Bytes({12, 0}));
  // A parameter record of an install member: 59 bytes and its declared text.
  ASSERT_EQ(0, prepare(golden[7].bytes.substr(0, 57) + "*002CAB", &compact, &key));
  EXPECT_EQ(compact, Bytes({2}) + "AB");
  {
    qtest::TraceCapture trace("ERROR");
    EXPECT_EQ(1, prepare(golden[9].bytes, &compact, &key));  // view
    EXPECT_TRUE(trace.Has("View catalog record type not supported")) << trace.Text();
    // The view is refused after its key was built, so the caller still gets the key.
    EXPECT_EQ(key, "KX1.TOPCPU");
    // The 81 expected in the message fits both the character code of Q and the record's length of
    // 1 + 80 bytes; keep that in mind when changing the number of blanks.
    EXPECT_EQ(1, prepare("Q" + B(80), &compact, &key));
    EXPECT_TRUE(trace.Has("Undefined catalog record type: \"Q\" (81)")) << trace.Text();
    std::string badParm = golden[7].bytes;
    // Offset 57 is where the length field starts. Replacing four characters by four turns "*005"
    // into "*0AB" and keeps the record length, so the missing length digits are what gets it
    // refused. The message then shows the key in its padded form, without dots.
    badParm.replace(57, 4, "*0AB");
    EXPECT_EQ(1, prepare(badParm, &compact, &key));
    EXPECT_TRUE(trace.Has("Invalid ParmD record, key: \"KX1     PROBEPARM       01\" data: \"AB"))
        << trace.Text();
  }
}

TEST(CatalogCompactForm, ExpandedDomainsAndParameters) {
  // Compact data written by hand, for expansions that do not simply give back a golden record. The
  // two parameter cases differ in one character, "C31 " against "C32 ", and that selects the
  // output: a list of typed fields or one hexadecimal string.
  struct Case {
    const char* title;
    char letter;
    std::string compact;
    const char* key;
    // Pieces to compare at their offsets in the expanded record. For a domain these are the type
    // name at 57, code at 67, length at 71, precision at 75 and scale at 77. An unknown code still
    // appears in digits beside "UNDEFINED".
    std::vector<std::pair<size_t, std::string>> expect;  // offset, bytes
    // Expanded parameters and views end with their text instead of filling the nominal length: the
    // view has 95 bytes before its length digits, 4 digits and 5 characters, 104 in all. In the
    // hexadecimal parameter, 31 counts "X(", 28 digits for 14 bytes, and ")".
    uint16_t length;
  } cases[] = {
      {"domain 453",
       'D',
       Native16(453) + Native16(64) + Native16(0) + Native16(0),
       "KX1.NAME",
       {{57, "CHARACTER "}, {67, "0453"}, {71, "0064"}, {75, "00"}, {77, "00"}},
       79},
      {"domain 7",
       'D',
       Native16(7) + Native16(4) + Native16(1) + Native16(2),
       "KX1.NAME",
       {{57, "UNDEFINED "}, {67, "0007"}},
       79},
      {"parameter C31",
       'P',
       Bytes({14, 2, 0, 14, 0, 7, 0}) + "C31 " + Bytes({42, 0, 0, 0}),
       "KX1.PROBE.01",
       {{57, "*002H14,01H0,04H0007,04C31 ,04F0042"}},
       60 + 33},
      {"parameter in hexadecimal",
       'P',
       Bytes({14, 2, 0, 14, 0, 7, 0}) + "C32 " + Bytes({42, 0, 0, 0}),
       "KX1.PROBE.01",
       {{57, "31X(02000E000700433332202A000000)"}},
       60 + 31},
      {"view", 'V', Native16(5) + "ABCDE", "KX1.VIEW", {{95, "0005ABCDE"}}, 104},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    const Expanded expanded = Expand(c.letter, c.compact, c.key);
    ASSERT_EQ(0, expanded.status);
    EXPECT_EQ(expanded.record.size(), c.length);
    for (const auto& [offset, bytes] : c.expect)
      EXPECT_EQ(expanded.record.substr(offset, bytes.size()), bytes) << offset;
  }
  // Letters without an expansion, and compact data that does not hold what it says.
  for (char letter : {'@', '#', 'B', 'E', 'G', 'K', 'O', 'Q', 'S', 'U', 'X', 'Y', 't'})
    EXPECT_EQ(1, Expand(letter, std::string(80, '\0'), "KX1.X").status) << letter;
  // A domain name of 11 characters does not fit its field of 10.
  EXPECT_EQ(1, Expand('C', Bytes({11, 0, 0, 'S', 'Y', 0}) + std::string(11, 'x'), "A.B.C").status);
  // A view record has 240 - 99 = 141 bytes for its text, so 142 is the first length refused.
  EXPECT_EQ(1, Expand('V', Native16(142) + std::string(142, 'v'), "KX1.VIEW").status);
  // Here the key is at fault, not the data: the table name has 11 characters for a field of 10.
  EXPECT_EQ(1, Expand('T', std::string(80, '\0'), "KX1.TABLENAME12").status);
}

}  // namespace
