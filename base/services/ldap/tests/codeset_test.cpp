// The codeset library: names and aliases, table files and links, and the table
// converters of every encoding type, checked against hand-built tables.
#include <gtest/gtest.h>
#include <unicode/ucnv.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "codeset/codeset_lib.h"
#include "qtest/test_directory.h"
#include "tests/ucv_builder.h"

namespace qbscore {
namespace {

using test::UcvBuilder;

// Each case runs in its own process: it gets its own table directory as NLXDIR.
class CodesetFiles : public ::testing::Test {
 protected:
  // Fills the table directory and the environment before the body makes its first codeset call,
  // because the library keeps the codeset it picked until codeset_term. Unsetting NLX_CODESET and
  // BINDIR keeps values from the caller's shell out of the results. A failed assertion here makes
  // gtest skip the test body.
  void SetUp() override {
    dir_ = qtest::FreshDirectory("codeset");
    ASSERT_NE(dir_, "");
    ASSERT_TRUE(std::filesystem::create_directory(dir_ + "/codeset"));
    setenv("NLXDIR", dir_.c_str(), 1);
    unsetenv("NLX_CODESET");
    unsetenv("BINDIR");
  }
  // Drops the library's kept state, so a later case in the same process would read its own NLXDIR
  // instead of tables of this one.
  void TearDown() override { codeset_term(); }

  // The temporary stream is closed at the end of the statement, so the text is on disk before the
  // next codeset_open looks for it.
  void write_text(const std::string& name, const std::string& text) { std::ofstream(dir_ + "/codeset/" + name) << text; }
  // The assertion leaves this helper only, not the calling test: a failed save is recorded and the
  // test runs on without its table.
  void save(const UcvBuilder& b, const std::string& name) { ASSERT_TRUE(b.save(dir_ + "/codeset/" + name)); }

  std::string dir_;
};

// Lengths are passed explicitly, so the input may hold zero bytes, and the result is cut from the
// returned count, not from a terminator. A null codeset selects the current one of the process.
// Test texts must stay short enough for the 256-byte buffer.
std::string to_utf8(Codeset* cs, const std::string& in) {
  char out[256];
  int n = codeset_to_utf8(cs, in.data(), static_cast<int>(in.size()), out, sizeof out);
  return std::string(out, static_cast<size_t>(n));
}

std::string from_utf8(Codeset* cs, const std::string& in) {
  char out[256];
  int n = utf8_to_codeset(cs, in.data(), static_cast<int>(in.size()), out, sizeof out);
  return std::string(out, static_cast<size_t>(n));
}

// Room is given in 16-bit units here, 128 of them, and the result counts units as well; passing
// sizeof out would claim twice the space.
std::u16string to_ucs2(Codeset* cs, const std::string& in) {
  uint16_t out[128];
  int n = codeset_to_ucs2(cs, in.data(), static_cast<int>(in.size()), out, 128);
  return std::u16string(reinterpret_cast<char16_t*>(out), static_cast<size_t>(n));
}

// Input length counts units and output room counts bytes, the mirror image of to_ucs2.
std::string from_ucs2(Codeset* cs, const std::u16string& in) {
  char out[256];
  int n = ucs2_to_codeset(cs, reinterpret_cast<const uint16_t*>(in.data()), static_cast<int>(in.size()), out, sizeof out);
  return std::string(out, static_cast<size_t>(n));
}

// A single-byte table after the manner of code page 1252 for a few characters.
UcvBuilder latin_table() {
  // The way out of UCS-2 has two stages: the high byte of a unit picks a block, the low byte an
  // entry in it. U+20AC goes through index 0x20 to the euro block, whose entry 0xAC holds 0x80.
  // The way in is a flat lookup, byte 0x80 to 0x20AC.
  UcvBuilder b("TESTLATIN", kCsSingleByte);
  // Blocks hold one byte for each low byte, and the fill 0x3F is the question mark, so entries
  // left alone come out as a substitution.
  uint16_t empty = b.block(256, 0x3F);
  uint16_t low = b.block(256, 0x3F);
  uint16_t euro = b.block(256, 0x3F);
  // Each high byte gets a real block first, and the two index entries set afterwards replace it. A
  // unit such as U+4E00 then still finds an entry to read.
  for (int h = 0; h < 256; ++h) b.set_out_index(static_cast<uint8_t>(h), empty);
  b.set_out_index(0x00, low);
  b.set_out_index(0x20, euro);
  // ASCII has no entries here, yet the round trip below returns "caf" unchanged: the converter
  // does not take those characters from the table.
  b.put8(b.block_offset(low) + 0xE9, 0xE9);
  b.set_into(0xE9, 0x00E9);
  b.put8(b.block_offset(euro) + 0xAC, 0x80);
  b.set_into(0x80, 0x20AC);
  return b;
}

TEST(CodesetNames, CanonicalForms) {
  struct Case {
    const char* name;
    const char* canonical;
  };
  // Letters are raised to capitals, while hyphens, underscores and blanks fall out. The third case
  // also loses its whole prefix, the fourth just its underscore. An empty name stays empty.
  const Case cases[] = {{"utf-8", "UTF8"}, {"ISO-8859-1", "ISO88591"}, {"HELMORA-1252", "1252"},
                        {"ibm_037", "IBM037"}, {"", ""}, {"x y-z", "XYZ"}};
  // With no directory there is no aliases file, so the expected names come from the built-in rules
  // alone.
  setenv("NLXDIR", "/nonexistent-dir", 1);
  for (const Case& c : cases) {
    char out[128];
    codeset_canonical_name(c.name, out, sizeof out);
    EXPECT_STREQ(out, c.canonical) << c.name;
  }
  // Four bytes hold three characters and the terminator, so UTF8 is cut to UTF and the result is
  // still a terminated string.
  char small[4];
  codeset_canonical_name("utf-8", small, sizeof small);
  EXPECT_STREQ(small, "UTF");
  // Comparing pointers shows that this name leads to the built-in record itself; NLXDIR points
  // nowhere, so no table file could have served it.
  EXPECT_EQ(codeset_open("Utf-8"), codeset_builtin_utf8());
}

// The library's environment texts live in the client's own environment overlay.
TEST(CodesetNames, EnvironmentTexts) {
  unsetenv("NLSPATH");
  // An unset path reads as an empty string, not null, so callers can use the result directly.
  EXPECT_STREQ(codeset_get_nlspath(), "");
  codeset_prepend_nlspath("/b/%N");
  // The separator is added even when there was no earlier path, which leaves a trailing semicolon.
  EXPECT_STREQ(codeset_get_nlspath(), "/b/%N;");
  codeset_set_nlspath("/a/%N");
  codeset_prepend_nlspath("/c/%N");
  EXPECT_STREQ(codeset_get_nlspath(), "/c/%N;/a/%N");
  codeset_set_dir("/opt/nlx");
  EXPECT_STREQ(codeset_get_dir(), "/opt/nlx");
  EXPECT_EQ(getenv("NLSPATH"), nullptr);  // the process environment stays as it was
}

TEST_F(CodesetFiles, AliasesFileRenamesCanonicalNames) {
  // The first word is compared with the canonical name and the second replaces it as written, so
  // 8859-1 keeps its hyphen. Leading blanks and tabs are skipped and words after the second are
  // ignored. The last line has no line end and is not taken, which is why NOEND maps to itself
  // below.
  write_text("aliases",
             "# ours: a comment line\n"
             "ISO88591 8859-1\n"
             "  LATIN9\tISO885915 trailing words\n"
             "NOEND target");
  struct Case {
    const char* name;
    const char* canonical;
  };
  // latin9 is first raised to LATIN9 and then matched; iso88592 has no alias and stays in its
  // canonical form.
  const Case cases[] = {{"ISO-8859-1", "8859-1"}, {"latin9", "ISO885915"}, {"NOEND", "NOEND"}, {"iso88592", "ISO88592"}};
  for (const Case& c : cases) {
    char out[128];
    codeset_canonical_name(c.name, out, sizeof out);
    EXPECT_STREQ(out, c.canonical) << c.name;
  }
  // The file name is the alias target, hyphen included, so the open succeeds only if the alias was
  // applied. The name in the record comes from inside the table, not from the file name.
  save(latin_table(), "8859-1");
  Codeset* cs = codeset_open("iso-8859-1");
  ASSERT_NE(cs, nullptr);
  EXPECT_STREQ(cs->name, "TESTLATIN");
  codeset_close(cs);
}

TEST_F(CodesetFiles, BuiltInRecordWithoutAnyTable) {
  // Without NLX_CODESET the current codeset is the built-in one, and the null codeset in the calls
  // below stands for it.
  Codeset* cs = codeset_get_current();
  ASSERT_EQ(cs, codeset_builtin_os());
  // This record copies bytes to UTF-8 unchanged, so 0xE9 stays a single byte. Towards UCS-2 the
  // same byte is widened to U+00E9.
  EXPECT_EQ(to_utf8(nullptr, "caf\xE9"), "caf\xE9");
  EXPECT_EQ(to_ucs2(nullptr, "A\xE9"), u"A\u00E9");
  // The built-in record is shared by its users, so the counter is compared with its value just
  // before the call and not with zero. U+00E9 fits into a byte; U+20AC does not and counts once.
  uint16_t before = cs->substitutions;
  EXPECT_EQ(from_ucs2(nullptr, u"\u00E9\u20AC"), "\xE9?");
  EXPECT_EQ(cs->substitutions, before + 1);
}

TEST_F(CodesetFiles, SingleByteTableRoundTrip) {
  save(latin_table(), "LATIN");
  Codeset* cs = codeset_open("latin");
  ASSERT_NE(cs, nullptr);
  EXPECT_EQ(cs->type, kCsSingleByte);
  EXPECT_EQ(cs->reserved, 1);
  // Byte 0x80 becomes U+20AC through the table and then three UTF-8 bytes, so seven input bytes...
  // a short input grows and the output buffer must allow for it.
  EXPECT_EQ(to_utf8(cs, "caf\xE9 \x80"), "caf\xC3\xA9 \xE2\x82\xAC");
  EXPECT_EQ(from_utf8(cs, "caf\xC3\xA9 \xE2\x82\xAC"), "caf\xE9 \x80");
  EXPECT_EQ(to_ucs2(cs, "\x81"), u"?");  // no into entry
  // A freshly opened record counts from zero and the round trips above substituted nothing, so
  // this is exactly the one unmapped byte.
  EXPECT_EQ(cs->substitutions, 1);
  // Both units give the byte 0x3F, one from the empty block and one as itself. The output cannot
  // tell them apart, so the count must depend on the source unit.
  EXPECT_EQ(from_ucs2(cs, u"\u4E00?"), "??");
  EXPECT_EQ(cs->substitutions, 2);  // a question mark of the text is no substitution
  // A stray continuation byte in UTF-8 input becomes one substituted character.
  EXPECT_EQ(from_utf8(cs, "a\x80z"), "a?z");
  codeset_close(cs);
}

TEST_F(CodesetFiles, LinkFilesAndTheirLimit) {
  save(latin_table(), "1252");
  // A file that holds a name instead of a table is a link: cp-1252 becomes CP1252, whose text
  // leads to the file 1252. The line end is not part of the name.
  write_text("CP1252", "1252\n");
  Codeset* cs = codeset_open("cp-1252");
  ASSERT_NE(cs, nullptr);
  EXPECT_STREQ(cs->name, "TESTLATIN");
  codeset_close(cs);
  // Four links then the table: five files opened, found; five links: refused.
  write_text("L1", "L2\n");
  write_text("L2", "L3\n");
  write_text("L3", "L4\n");
  write_text("L4", "1252\n");
  cs = codeset_open("L1");
  ASSERT_NE(cs, nullptr);
  codeset_close(cs);
  // L0 puts one more link before a chain that just succeeded, so the refusal comes from the limit
  // and not from a missing file.
  write_text("L0", "L1\n");
  EXPECT_EQ(codeset_open("L0"), nullptr);
  // An empty file is neither a table nor the name of one, so the open gives null.
  write_text("EMPTY", "");
  EXPECT_EQ(codeset_open("EMPTY"), nullptr);
}

TEST_F(CodesetFiles, ProcessCodesetFromTheSettingAndCloneState) {
  save(latin_table(), "LATIN");
  // The setting must be in place before the first codeset_get_current. It passes through the
  // canonical form too, so Latin finds the file LATIN.
  setenv("NLX_CODESET", "Latin", 1);
  Codeset* current = codeset_get_current();
  ASSERT_STREQ(codeset_name(nullptr), "TESTLATIN");
  EXPECT_EQ(to_utf8(nullptr, "\x80"), "\xE2\x82\xAC");
  Codeset* clone = codeset_clone(nullptr);
  ASSERT_NE(clone, nullptr);
  // The flag marks a record that borrows its table. The equal pointer and size below show that the
  // image was not copied.
  EXPECT_EQ(clone->shared, 1);
  uint32_t size = 0;
  EXPECT_EQ(codeset_table(clone, &size), current->table);
  EXPECT_EQ(size, current->size);
  // State such as the substitution counter belongs to each record, so work on the clone leaves the
  // original at zero.
  from_ucs2(clone, u"\u4E00");
  EXPECT_EQ(clone->substitutions, 1);
  EXPECT_EQ(current->substitutions, 0);
  codeset_close(clone);  // the shared table stays with the original
  // Converting through the original after the clone is closed shows that the close did not release
  // the borrowed table.
  EXPECT_EQ(to_utf8(nullptr, "\xE9"), "\xC3\xA9");
  // Undone, the library starts again from the settings of that time.
  codeset_term();
  unsetenv("NLX_CODESET");
  // The record is asked for again because the pointer held in current belongs to the state that
  // codeset_term has ended.
  EXPECT_EQ(codeset_get_current(), codeset_builtin_os());
}

TEST_F(CodesetFiles, DoubleByteTable) {
  UcvBuilder b("TESTDBCS", kCsDoubleByte);
  // Entries are two bytes wide here, so 256 of them need 512 bytes, and the fill makes an
  // untouched entry 0xFFFF, which means no mapping.
  uint16_t empty = b.block(512, 0xFF);
  for (int h = 0; h < 256; ++h) b.set_out_index(static_cast<uint8_t>(h), empty);
  uint16_t single = b.block(512, 0xFF);
  uint16_t lead88 = b.block(512, 0xFF);
  // Into entry 0 leads to the block for single bytes; an entry at a lead byte leads to the block
  // for its second bytes.
  b.set_into(0, single);
  b.set_into(0x88, lead88);
  // The class tells how many bytes a character takes by its first byte. For 0x88 0x9F, class 2
  // selects the block lead88, and its entry 0x9F gives U+4E9C.
  b.set_class(0xA1, 1);
  b.set_class(0x88, 2);
  b.put16(b.block_offset(single) + 2 * 0xA1, 0xFF61);
  b.put16(b.block_offset(lead88) + 2 * 0x9F, 0x4E9C);
  uint16_t out4e = b.block(512, 0xFF), outff = b.block(512, 0xFF);
  b.set_out_index(0x4E, out4e);
  b.set_out_index(0xFF, outff);
  // The stored word is written high byte first, 0x889F as 88 9F. A word with a zero high byte,
  // such as 0x00A1, gives one byte only.
  b.put16(b.block_offset(out4e) + 2 * 0x9C, 0x889F);
  b.put16(b.block_offset(outff) + 2 * 0x61, 0x00A1);
  save(b, "DBCS");
  Codeset* cs = codeset_open("DBCS");
  ASSERT_NE(cs, nullptr);
  EXPECT_EQ(to_ucs2(cs, "a\x88\x9F\xA1"), u"a\u4E9C\uFF61");
  // U+4E00 uses the same block as U+4E9C, but its entry still holds the fill, so it becomes a
  // question mark.
  EXPECT_EQ(from_ucs2(cs, u"a\u4E9C\uFF61\u4E00"), "a\x88\x9F\xA1?");
  // A lead byte at the end of the input: result 2, the lead byte stays.
  const auto* in = reinterpret_cast<const uint8_t*>("b\x88");
  size_t inleft = 2;
  uint16_t units[8];
  uint16_t* out = units;
  size_t outleft = 8;
  // The b is consumed and converted while the pointer stops at 0x88, so the caller can append more
  // input and call again.
  EXPECT_EQ(cs_to_ucs2(cs, &in, &inleft, &out, &outleft), 2);
  EXPECT_EQ(inleft, 1u);
  EXPECT_EQ(out - units, 1);
  // Output full: the two-byte character waits for room.
  const uint16_t wide[] = {0x4E9C};
  const uint16_t* wp = wide;
  size_t wleft = 1;
  uint8_t bytes[1];
  uint8_t* bp = bytes;
  size_t bleft = 1;
  // Result 1 means no room. Neither count has moved: half a character is not written, and the unit
  // can be offered again.
  EXPECT_EQ(cs_from_ucs2(cs, &wp, &wleft, &bp, &bleft), 1);
  EXPECT_EQ(wleft, 1u);
  EXPECT_EQ(bleft, 1u);
  codeset_close(cs);
}

TEST_F(CodesetFiles, MultiByteSequencesThroughNodes) {
  UcvBuilder b("TESTMBCS", kCsMultiByte);
  // Multi-byte entries take four bytes: a word for the prefix record and a word for the last two
  // bytes, hence 1024 for a block.
  uint16_t empty = b.block(1024, 0xFF);
  for (int h = 0; h < 256; ++h) b.set_out_index(static_cast<uint8_t>(h), empty);
  // Classes 2 and 3 are sequence lengths; 255 marks a byte that starts no character.
  b.set_class(0x8E, 2);
  b.set_class(0x8F, 3);
  b.set_class(0xFF, 255);
  // Node of 0x8F: second bytes 0xA1..0xA2; its entry for 0xA1 is the node of third bytes.
  uint16_t third = b.block(4 + 2 * 2, 0xFF);
  b.put16(b.block_offset(third), 2);
  b.put16(b.block_offset(third) + 2, 0xA1);
  b.put16(b.block_offset(third) + 4, 0x4E02);
  uint16_t second = b.block(4 + 2 * 2, 0xFF);
  b.put16(b.block_offset(second), 2);
  b.put16(b.block_offset(second) + 2, 0xA1);
  b.put16(b.block_offset(second) + 4, third);
  b.set_into(0x8F, second);
  // At the last byte of a sequence the entry is the unit itself, so 0x8E 0xB1 reaches U+FF71 after
  // one node.
  uint16_t node8e = b.block(4 + 2, 0xFF);
  b.put16(b.block_offset(node8e), 1);
  b.put16(b.block_offset(node8e) + 2, 0xB1);
  b.put16(b.block_offset(node8e) + 4, 0xFF71);
  b.set_into(0x8E, node8e);
  // Out of UCS-2: U+4E02 is prefix record 0 (the byte 0x8F) then 0xA1A1.
  while ((b.bytes().size() - UcvBuilder::kRegion2) % 16 != 0) b.block(4, 0);
  // Prefix records are 16 bytes long and are named by block index divided by four. The padding
  // loop before this makes that division exact; otherwise the stored number would point into the
  // middle of a record.
  uint16_t prefixes = b.block(16, 0);
  b.put8(b.block_offset(prefixes), 0x8F);
  // The last word of the record tells how many of its leading bytes are to be written, here just
  // 0x8F.
  b.put16(b.block_offset(prefixes) + 14, 1);
  ASSERT_EQ(prefixes % 4, 0);
  uint16_t out4e = b.block(1024, 0xFF);
  b.set_out_index(0x4E, out4e);
  // Low byte 0x02 times four gives offset 8, where the record number stands, followed by 0xA1A1.
  // Together they yield 8F A1 A1.
  b.put16(b.block_offset(out4e) + 4 * 0x02, prefixes / 4);
  b.put16(b.block_offset(out4e) + 4 * 0x02 + 2, 0xA1A1);
  save(b, "MBCS");
  Codeset* cs = codeset_open("MBCS");
  ASSERT_NE(cs, nullptr);
  // The byte 0xFF is one substitution. 8F A2 A1 is another, taken as a whole: its second byte has
  // no node below it, yet all three bytes are consumed.
  EXPECT_EQ(to_ucs2(cs, "x\x8F\xA1\xA1\x8E\xB1\xFF\x8F\xA2\xA1"), u"x\u4E02\uFF71??");
  EXPECT_EQ(from_ucs2(cs, u"x\u4E02\u4E03"), "x\x8F\xA1\xA1?");
  codeset_close(cs);
}

UcvBuilder ebcdic_table(uint16_t type) {
  UcvBuilder b("TESTEBCDIC", type);
  // Single-byte blocks are filled with 0x3F, double-byte ones with 0xFFFF. In the single-byte
  // table U+00E8 keeps the fill, and the converter writes it as 0x6F, the EBCDIC question mark.
  uint16_t empty = b.block(type == kCsEbcdicSingle ? 256 : 512, type == kCsEbcdicSingle ? 0x3F : 0xFF);
  for (int h = 0; h < 256; ++h) b.set_out_index(static_cast<uint8_t>(h), empty);
  if (type == kCsEbcdicSingle) {
    uint16_t low = b.block(256, 0x3F);
    b.set_out_index(0, low);
    b.put8(b.block_offset(low) + 0xE9, 0x51);
    b.set_into(0x51, 0x00E9);
    return b;
  }
  uint16_t single = b.block(512, 0xFF), lead45 = b.block(512, 0xFF);
  // The same byte means different things by shift state: 0x51 outside a run is looked up in the
  // single block, while 0x45 inside a run selects the block for its second byte.
  b.set_into(0, single);
  b.set_into(0x45, lead45);
  b.put16(b.block_offset(single) + 2 * 0x51, 0x00E9);
  b.put16(b.block_offset(lead45) + 2 * 0x41, 0x4E00);
  uint16_t low = b.block(512, 0xFF), out4e = b.block(512, 0xFF);
  b.set_out_index(0, low);
  b.set_out_index(0x4E, out4e);
  // A zero high byte, as in 0x0051, means a single-byte character; 0x4541 needs the double-byte
  // state and so a shift before it.
  b.put16(b.block_offset(low) + 2 * 0xE9, 0x0051);
  b.put16(b.block_offset(out4e) + 0, 0x4541);
  return b;
}

TEST_F(CodesetFiles, EbcdicMixedShiftStates) {
  save(ebcdic_table(kCsEbcdicMixed), "MIXED");
  Codeset* cs = codeset_open("MIXED");
  ASSERT_NE(cs, nullptr);
  // A is C1, then 0E opens the double-byte run, 45 41 is the character, and 0F must close the run
  // before B can be written as C2.
  EXPECT_EQ(from_ucs2(cs, u"A\u4E00B"), "\xC1\x0E\x45\x41\x0F\xC2");
  // Neighbouring double-byte characters share one pair of shifts.
  EXPECT_EQ(from_ucs2(cs, u"A\u4E00\u4E00"), "\xC1\x0E\x45\x41\x45\x41\x0F");  // closed by the flush
  EXPECT_EQ(cs->out_state, 0);
  EXPECT_EQ(to_ucs2(cs, "\xC1\x0E\x45\x41\x0F\x51\xC2"), u"A\u4E00\u00E9B");
  EXPECT_EQ(from_utf8(cs, "?\xE4\xB8\x80"), "\x6F\x0E\x45\x41\x0F");
  EXPECT_EQ(from_ucs2(cs, u"\u4E8C"), "\x6F");  // unmapped: the EBCDIC question mark
  // Without room for the shift-in, the flushing call answers 1 and keeps the run open.
  cs->out_state = 1;
  uint8_t none[1];
  uint8_t* op = none;
  size_t left = 0;
  EXPECT_EQ(cs_from_ucs2(cs, nullptr, nullptr, &op, &left), 1);
  EXPECT_EQ(cs->out_state, 1);
  // The refused call did not advance op, so with one byte of room the same call writes into
  // none[0].
  left = 1;
  EXPECT_EQ(cs_from_ucs2(cs, nullptr, nullptr, &op, &left), 0);
  EXPECT_EQ(none[0], 0x0F);
  codeset_close(cs);
}

TEST_F(CodesetFiles, EbcdicSingleInvariantsMatchCodePage037) {
  UcvBuilder b = ebcdic_table(kCsEbcdicSingle);
  // Offset 48 holds the type word, which is overwritten so that the expected type can come only
  // from the scheme.
  b.put16(48, 1);
  b.set_scheme(0x1100);  // the scheme alone makes it EBCDIC single-byte
  save(b, "EBC");
  Codeset* cs = codeset_open("EBC");
  ASSERT_NE(cs, nullptr);
  ASSERT_EQ(cs->type, kCsEbcdicSingle);
  UErrorCode status = U_ZERO_ERROR;
  UConverter* ibm37 = ucnv_open("ibm-37", &status);
  ASSERT_TRUE(U_SUCCESS(status));
  std::u16string shared = u" .<(+&*);-/,%_>?:'=";
  for (char16_t c = u'a'; c <= u'z'; ++c) shared += c;
  for (char16_t c = u'A'; c <= u'Z'; ++c) shared += c;
  for (char16_t c = u'0'; c <= u'9'; ++c) shared += c;
  for (char16_t c = 0; c < 0x20; ++c) {
    // Line feed is left out because the library writes it as 0x15, unlike the ICU converter; it is
    // checked on its own below.
    if (c != 0x0A) shared += c;
  }
  shared += u'\u007F';
  for (char16_t c : shared) {
    char want[4];
    // ICU functions return at once when the status already holds an error, so it is reset for each
    // character.
    status = U_ZERO_ERROR;
    int32_t n = ucnv_fromUChars(ibm37, want, sizeof want, &c, 1, &status);
    ASSERT_EQ(n, 1);
    EXPECT_EQ(from_ucs2(cs, std::u16string(1, c)), std::string(want, 1)) << static_cast<int>(c);
    EXPECT_EQ(to_ucs2(cs, std::string(want, 1)), std::u16string(1, c)) << static_cast<int>(c);
  }
  ucnv_close(ibm37);
  // Line feed is written as new line; both new line and line feed read as line feed.
  EXPECT_EQ(from_ucs2(cs, u"\n"), "\x15");
  EXPECT_EQ(to_ucs2(cs, "\x15\x25"), u"\n\n");
  EXPECT_EQ(from_ucs2(cs, u"\u00E9\u00E8"), "\x51\x6F");
  EXPECT_EQ(to_ucs2(cs, "\x51\x52"), u"\u00E9?");
  codeset_close(cs);
}

TEST_F(CodesetFiles, Gb18030FormsAndRanges) {
  UcvBuilder b("TESTGB", kCsGb18030);
  // Range block: header of eight words, then arrays; every run of 512 starts at range 0.
  size_t block = 4096;
  // The word at offset 38 tells where the range block starts. It has 16 bits, so the offset must
  // stay below 65536.
  b.put16(38, static_cast<uint16_t>(block));
  size_t arrays = block + 32;
  // Writes one range record of four words and an end marker of the same size. That is 16 bytes or
  // 8 units, which is why the index can begin at unit 8.
  auto put_ranges = [&](size_t at, uint16_t low, uint16_t high, uint16_t kind, uint16_t base) {
    b.put16(at, low);
    b.put16(at + 2, high);
    b.put16(at + 4, kind);
    b.put16(at + 6, base);
    b.put16(at + 8, 0xFFFF);  // end marker
    b.put16(at + 10, 0xFFFF);
    b.put16(at + 12, 0);
    b.put16(at + 14, 0);
  };
  // Out of UCS-2: ranges at unit 0, index at unit 8 (128 zeros), values none.
  put_ranges(arrays, 0x4E00, 0x4E00, 2, 15595);
  // The header gives the starts of ranges, index and values in two-byte units from the arrays. The
  // index has 128 entries for runs of 512 units, which covers 65536; left at zero, they all begin
  // the search at range 0.
  b.put32(block + 0, 0);
  b.put32(block + 4, 8);
  b.put32(block + 8, 8 + 128);
  // Into UCS-2: ranges at unit 200, index at unit 208.
  put_ranges(arrays + 400, 15595, 15595, 2, 0x4E00);
  // Unit 200 is byte 400, matching the place where the second pair of records was written.
  b.put32(block + 16, 200);
  b.put32(block + 20, 208);
  b.put32(block + 24, 208 + 128);
  b.put16(arrays + 2 * (208 + 128) + 2, 0);  // make room for the arrays
  save(b, "GB");
  Codeset* cs = codeset_open("GB");
  ASSERT_NE(cs, nullptr);
  // The tables know just U+4E00, so characters above U+FFFF must be converted by calculation.
  EXPECT_EQ(from_utf8(cs, "\xF0\x90\x80\x80"), "\x90\x30\x81\x30");
  EXPECT_EQ(to_utf8(cs, "\x90\x30\x81\x30"), "\xF0\x90\x80\x80");
  EXPECT_EQ(to_ucs2(cs, "\x90\x30\x81\x30"), u"\U00010000");
  EXPECT_EQ(from_ucs2(cs, u"a\u4E00"), "a\xD2\xBB");
  EXPECT_EQ(to_ucs2(cs, "a\xD2\xBB\x80"), u"a\u4E00?");
  // U+4E01 lies past the end of the only range, and the search meets the end marker.
  EXPECT_EQ(from_ucs2(cs, u"\u4E01"), "?");
  // A high surrogate at the end of the input waits: result 2.
  const uint16_t high[] = {0xD800};
  const uint16_t* hp = high;
  size_t hleft = 1;
  uint8_t buf[8];
  uint8_t* op = buf;
  size_t oleft = sizeof buf;
  EXPECT_EQ(cs_from_ucs2(cs, &hp, &hleft, &op, &oleft), 2);
  codeset_close(cs);
}

TEST(CodesetUtf8, BuiltInRecordDecodesAndChecksForms) {
  Codeset* cs = codeset_builtin_utf8();
  EXPECT_EQ(to_ucs2(cs, "A\xF0\x90\x80\x80\xC3\xA9"), u"A\U00010000\u00E9");
  // An overlong form ends the conversion there.
  EXPECT_EQ(to_ucs2(cs, "ab\xC0\x80z"), u"ab");
  EXPECT_EQ(to_ucs2(cs, "ab\xE0\x80\x80z"), u"ab");
  // A low surrogate without its partner is replaced and the conversion goes on, unlike the
  // overlong forms above, which stop it.
  EXPECT_EQ(from_ucs2(cs, u"x\xDC00y"), "x?y");
  EXPECT_EQ(from_ucs2(cs, u"\U0001F600"), "\xF0\x9F\x98\x80");
  EXPECT_EQ(from_utf8(cs, "a\xFF" "b"), "a?b");
  // Terminated input: the terminator is written and counted; no room means nothing written.
  char out[8];
  // Length -1 means terminated input, so the result 4 is three letters and the terminator. With
  // room for 3 the text is cut to ab, still terminated and counted as 3.
  EXPECT_EQ(codeset_to_utf8(cs, "abc", -1, out, sizeof out), 4);
  EXPECT_STREQ(out, "abc");
  EXPECT_EQ(codeset_to_utf8(cs, "abc", -1, out, 3), 3);
  EXPECT_STREQ(out, "ab");
  EXPECT_EQ(codeset_to_utf8(cs, "abc", 3, out, 0), 0);
  int len = 0;
  char* copy = codeset_to_utf8_alloc(cs, "\xC3\xA9", 2, &len);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(std::string(copy, static_cast<size_t>(len)), "\xC3\xA9");
  // The copy belongs to the caller and is released with free; len counts the two bytes of text.
  free(copy);
}

// Tables from files are outside input: damaged ones never read outside the image.
TEST_F(CodesetFiles, DamagedTablesNeverReadOutside) {
  // The fixed seed produces the same images on each run, so a failure can be repeated.
  std::mt19937 rng(7);
  const uint16_t types[] = {kCsSingleByte, kCsDoubleByte, kCsMultiByte, kCsEbcdicMixed, kCsEbcdicSingle, kCsGb18030};
  for (int round = 0; round < 60; ++round) {
    std::vector<uint8_t> image(kUcvMinSize + rng() % 600);
    for (auto& byte : image) byte = static_cast<uint8_t>(rng());
    // Just the mark and the type word are made valid, so that codeset_open accepts the image and
    // the converters meet random indexes. Sixty rounds give each of the six types ten images.
    memcpy(&image[8], "ucv", 3);
    uint16_t type = types[round % 6];
    image[48] = static_cast<uint8_t>(type);
    image[49] = 0;
    image[50] = image[51] = 0;
    ASSERT_TRUE(UcvBuilder::write_file(dir_ + "/codeset/BAD", image));
    Codeset* cs = codeset_open("BAD");
    ASSERT_NE(cs, nullptr);
    std::string text(64, '\0');
    for (char& c : text) c = static_cast<char>(rng());
    std::u16string wide(32, u'\0');
    for (char16_t& c : wide) c = static_cast<char16_t>(rng());
    // Results are dropped because a random table has no expected text; a stray read would show as
    // a crash or a sanitizer report.
    to_ucs2(cs, text);
    to_utf8(cs, text);
    from_ucs2(cs, wide);
    from_utf8(cs, text);
    codeset_close(cs);
  }
  // The mark is right and the size one byte too small, so the refusal is due to the size.
  std::vector<uint8_t> short_table(kUcvMinSize - 1, 0);
  memcpy(&short_table[8], "ucv", 3);
  ASSERT_TRUE(UcvBuilder::write_file(dir_ + "/codeset/SHORT", short_table));
  EXPECT_EQ(codeset_open("SHORT"), nullptr);
}

TEST(CodesetUnitStrings, CLibraryContracts) {
  std::u16string buf(32, u'\0');
  auto* b = reinterpret_cast<uint16_t*>(buf.data());
  auto u = [](const char16_t* s) { return reinterpret_cast<const uint16_t*>(s); };
  uni_strcpy(b, u(u"ab"));
  uni_strcat(b, u(u"cd"));
  EXPECT_EQ(uni_strlen(b), 4u);
  EXPECT_EQ(uni_strnlen(b, 2), 2u);
  // At most two units of efgh are appended, then a terminator, which gives abcdef.
  uni_strncat(b, u(u"efgh"), 2);
  EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(b)), u"abcdef");
  EXPECT_EQ(uni_strchr(b, u'd') - b, 3);
  // Searching for zero finds the terminator, at index 6, as strchr does.
  EXPECT_EQ(uni_strchr(b, 0) - b, 6);
  EXPECT_EQ(uni_strchr(b, u'z'), nullptr);
  EXPECT_EQ(uni_strrchr(u(u"abca"), u'a') - u(u"abca"), 0 + 3);
  EXPECT_EQ(uni_strspn(b, u(u"ba")), 2u);
  // The order within the set does not matter: d at index 3 ends the span although e is listed
  // first.
  EXPECT_EQ(uni_strcspn(b, u(u"ed")), 3u);
  EXPECT_EQ(uni_strpbrk(b, u(u"fe")) - b, 4);
  EXPECT_EQ(uni_strstr(b, u(u"cde")) - b, 2);
  EXPECT_EQ(uni_strstr(b, u(u"")), b);
  EXPECT_EQ(uni_strstr(b, u(u"x")), nullptr);
  EXPECT_LT(uni_strncmp(u(u"abc"), u(u"abd"), 3), 0);
  EXPECT_EQ(uni_strncmp(u(u"abc"), u(u"abd"), 2), 0);
  // The nines show what is written: two letters, zeros up to the limit of 4, and nothing in the
  // fifth unit.
  uint16_t pad[5] = {9, 9, 9, 9, 9};
  uni_strncpy(pad, u(u"ab"), 4);
  EXPECT_EQ(pad[2], 0);
  EXPECT_EQ(pad[3], 0);
  EXPECT_EQ(pad[4], 9);
  std::u16string text = u" one,two ,,three";
  uint16_t* saved = nullptr;
  std::vector<std::u16string> words;
  // The tokenizer cuts the text in place, so it needs a writable string, and keeps its position in
  // saved. Runs of separators count as one, so " ,," yields no empty word.
  for (uint16_t* t = uni_strtok(reinterpret_cast<uint16_t*>(text.data()), u(u" ,"), &saved); t;
       t = uni_strtok(nullptr, u(u" ,"), &saved))
    words.emplace_back(reinterpret_cast<char16_t*>(t));
  EXPECT_EQ(words, (std::vector<std::u16string>{u"one", u"two", u"three"}));
}

}  // namespace
}  // namespace qbscore
