/*
 * Runs fixed inputs through the bit-string helpers, the static map and the AFF1 calls, and
 * compares each result with a literal expectation. Small helpers build 43-character affinity
 * strings in bit or symbol form and wrap the C-style calls so that they return strings. Every
 * routine owns a Tally, which counts its checks and reports the totals when the routine ends. A
 * failed check does not stop the ones after it. Several checks rely on state left by earlier ones,
 * so their order matters.
 */
#include "affselftest.h"

#include <cstdint>
#include <cstring>
#include <string>

#include "qbs_trace.h"
#include "qbscore/aff1.h"
#include "qbscore/bit6.h"
#include "qbscore/sdmap.h"

using qbs::kTraceDetail;
using qbs::kTraceError;

namespace {

const std::string kGlobalBits(32, '#');
const char kGlobalSymbol[] = "&Helmora.STATIC000";

// Gives an empty string for an index outside the map, which would make any affinity string built
// from it too short.
std::string bits_of_row(int n) {
  const sdmap_row_t* row = sdmap_get_by_index(n);
  return row ? std::string(row->affinity, 32) : std::string();
}

// Layout of the bit form: 32 characters of bits, 2 of version and 9 of feature, 43 in all. The
// bits argument must therefore be exactly 32 characters long.
std::string plain(const std::string& bits, const char* vers = "00", const char* feature = "000000000") {
  return bits + vers + feature;
}

std::string symbol_string(const std::string& symbol, const char* reserved = "00000000", const char* vers = "00",
                          const char* feature = "000000000") {
  std::string id = symbol;
  // The symbol form is also 43 characters: the symbol padded with blanks to 24, then 8 reserved, 2
  // version and 9 feature characters. resize would also cut a symbol longer than 24.
  id.resize(24, ' ');
  return id + reserved + vers + feature;
}

// Counts and reports the checks of one routine.
class Tally {
 public:
  // The totals are traced by the destructor, so they appear however the routine is left. Totals
  // and failures use the error level, while passes use the detail level.
  ~Tally() { QBS_TRACE(kTraceError, "utotal <%d> ufailed <%d>", total_, failed_); }
  void text(const char* label, const std::string& got, const std::string& want) {
    ++total_;
    if (got == want) return pass(label);
    ++failed_;
    QBS_TRACE(kTraceError, "uerror: %s: <%s> != <%s>", label, got.c_str(), want.c_str());
  }
  void number(const char* label, long long got, long long want) {
    ++total_;
    if (got == want) return pass(label);
    ++failed_;
    // The comparison uses the full long long values; only the traced numbers are narrowed to int.
    QBS_TRACE(kTraceError, "uerror: %s: <%d> != <%d>", label, static_cast<int>(got), static_cast<int>(want));
  }
  void yes(const char* label, bool ok) {
    ++total_;
    if (ok) return pass(label);
    ++failed_;
    QBS_TRACE(kTraceError, "uerror: %s", label);
  }

 private:
  void pass(const char* label) { QBS_TRACE(kTraceDetail, "upassed: %s", label); }
  int total_ = 0;
  int failed_ = 0;
};

std::string encode(uint32_t value) {
  char out[2];
  BIT6_FromU32(value, out, 2);
  // BIT6_FromU32 writes no terminating null, so the length has to be given explicitly.
  return std::string(out, 2);
}

std::string bit_encode(uint32_t bit) {
  char out[2];
  BIT6_FromBitNumber(bit, out, 2);
  return std::string(out, 2);
}

AFF1_base_t load(const std::string& text) {
  AFF1_base_t base;
  AFF1_FromString(&base, text.data(), static_cast<uint32_t>(text.size()));
  return base;
}

std::string to_string(AFF1_base_t& base) {
  // Room for the 43 characters of an affinity string and the terminating null.
  char out[44];
  AFF1_ToString(&base, out);
  return out;
}

// The first argument is the containing group and the second the candidate member; swapping them
// asks a different question.
uint32_t part_of(const std::string& a, const std::string& b) {
  AFF1_base_t wa = load(a);
  AFF1_base_t wb = load(b);
  return AFF1_IsPartOf(&wa, &wb);
}

std::string msl_symbol(const std::string& text, uint32_t* rc) {
  AFF1_base_t base = load(text);
  char out[64];
  *rc = AFF1_GetMSLSymbol(&base, out, sizeof out);
  return out;
}

}  // namespace

// Two characters hold 12 bits, so 4095 is the largest value that survives a round trip, and 4096
// wraps to "00". That is why the decode check masks the expected number with 4095.
void bit_test() {
  Tally t;
  const struct { uint32_t value; const char* text; const char* enc; const char* dec; } numbers[] = {
      {1, "01", "encode 1", "decode 01"},
      {31, "0V", "encode 31", "decode 0V"},
      {4095, "##", "encode 4095", "decode ##"},
      {4096, "00", "encode 4096", "decode 00"},
  };
  for (const auto& n : numbers) {
    t.text(n.enc, encode(n.value), n.text);
    t.number(n.dec, BIT6_ToU32(n.text, 2), n.value & 4095);
  }
  // Decoding finds the lowest set bit, counted from the right, and encoding writes that bit alone,
  // so the text need not come back unchanged. "g0" has value 42 (101010) in its left character;
  // its lowest bit is the second, giving 6 + 2 = 8, which encodes as "20".
  const struct { const char* text; uint32_t bit; const char* canonical; } bits[] = {
      {"01", 1, "01"}, {"##", 1, "01"}, {"#u", 4, "08"}, {"0W", 6, "0W"}, {"W0", 12, "W0"}, {"g0", 8, "20"},
  };
  for (const auto& b : bits) {
    std::string label = std::string("right bit decode ") + b.text;
    t.number(label.c_str(), BIT6_ToBitNumber(b.text, 2), b.bit);
    label = std::string("right bit encode ") + std::to_string(b.bit);
    t.text(label.c_str(), bit_encode(b.bit), b.canonical);
  }
  const std::string mixed = "123456789ABCEDFGHIJKLMOPQRSTUVWXYZabcdefghi";
  std::string zeros(43, '0');
  BIT6_Union(zeros.data(), mixed.data(), 43);
  t.text("union all 0", zeros, mixed);
  // In the first 32 positions "#" already has all six bits set and absorbs the source; the last 11
  // start as zeros and take over the source's characters.
  std::string global = kGlobalBits + "00000000000";
  BIT6_Union(global.data(), mixed.data(), 43);
  t.text("union global", global, kGlobalBits + "YZabcdefghi");
  // An all-zero candidate is not a subset, even of the global bits.
  t.number("subset global & 0", BIT6_IsSubset(kGlobalBits.data(), std::string(32, '0').data(), 32), 0);
  // "g" is 101010, which covers "0", "W" (100000) and "2" (000010). "G41" uses just the bits that
  // "g" lacks, so both its subset and its intersection checks expect 0.
  t.number("subset true", BIT6_IsSubset("ggg", "0W2", 3), 1);
  t.number("subset false", BIT6_IsSubset("ggg", "G41", 3), 0);
  t.number("intersection true", BIT6_HasIntersection("ggg", "0W0", 3), 1);
  t.number("intersection false", BIT6_HasIntersection("ggg", "G41", 3), 0);
}

void aff1_test() {
  Tally t;
  t.number("sd conv - global bits", sdmap_get_index(kGlobalBits.data(), 32), 0);
  t.number("sd conv - global symbol", sdmap_get_index(kGlobalSymbol, 18), 0);
  // Row 0 is spelled with "&", so the same name with "%" is not found.
  t.number("sd conv - global % form", sdmap_get_index("%Helmora.STATIC000", 18), -1);
  t.number("sd conv - single bit", sdmap_get_index(bits_of_row(5).data(), 32), 5);
  // Row 192 is the last: 32 characters of 6 bits each. 193 has the right shape but lies beyond the
  // map.
  t.number("sd conv - map boundary", sdmap_get_index("%Helmora.STATIC192", 18), 192);
  t.number("sd conv - map boundary 2", sdmap_get_index("%Helmora.STATIC193", 18), -1);

  // Bit-string form.
  std::string bit1 = plain(std::string(31, '0') + "1", "00", "00000000W");
  AFF1_base_t b = load(bit1);
  t.number("bits idlen", b.idlen, 32);
  t.text("bits id", std::string(b.id, 32), bit1.substr(0, 32));
  t.text("bits feature", b.feature, "00000000W");
  t.text("bits to string", to_string(b), bit1);
  AFF1_SetVersion(&b, 7);
  t.text("bits version 7", to_string(b).substr(32, 2), "10");
  // An out-of-range version returns 1 but still changes the field, to the nearest limit: 5000
  // becomes 4095 and -3 becomes 0.
  t.number("version overflow", AFF1_SetVersion(&b, 5000), 1);
  t.number("version capped", b.version, 4095);
  t.number("version underflow", AFF1_SetVersion(&b, -3), 1);
  t.number("version zeroed", b.version, 0);

  // Symbol form.
  std::string sym = symbol_string("&Quendal.SelfTest", "00000001", "1A", "000000002");
  AFF1_base_t s = load(sym);
  t.number("symbol idlen", s.idlen, 17);
  t.text("symbol id", s.id, "&Quendal.SelfTest");
  // "1A" decodes as 1 * 64 + 10 = 74.
  t.number("symbol version", s.version, 74);
  t.text("symbol to string", to_string(s), sym);

  // Features.
  AFF1_base_t f = load(plain(std::string(32, '0')));
  // The feature added here is the one the following hit and miss checks test against. "W" and "G"
  // are different single bits, so the "G" test misses.
  t.number("add feature", AFF1_AddFeature(&f, bit1.data(), 43), 0);
  t.text("added feature", f.feature, "00000000W");
  t.number("test feature hit", AFF1_TestFeature(&f, bit1.data(), 43), 1);
  t.number("test feature miss", AFF1_TestFeature(&f, plain(std::string(32, '0'), "00", "00000000G").data(), 43), 0);
  // The tested feature has far more bits than the stored one and still hits, so a shared bit is
  // enough and a subset is not required.
  t.number("test feature global", AFF1_TestFeature(&f, plain(kGlobalBits, "00", "#########").data(), 43), 1);
  t.number("test feature zeros", AFF1_TestFeature(&f, plain(std::string(32, '0')).data(), 43), 0);
  // A length of 42 is one short of a full affinity string and gives 0, while characters after the
  // 43rd do not disturb the result.
  t.number("test feature short", AFF1_TestFeature(&f, bit1.data(), 42), 0);
  t.number("test feature long", AFF1_TestFeature(&f, (bit1 + "###").data(), 46), 1);
  t.number("test feature bad characters", AFF1_TestFeature(&f, plain(std::string(32, '0'), "00", "00000000!").data(), 43), 0);
  AFF1_base_t r = load(symbol_string("&Quendal.SelfTest"));
  AFF1_AddFeature(&r, sym.data(), 43);
  t.text("add reserved", r.reserved, "00000001");
  // The two ids differ, so the hit comes from the reserved field alone.
  t.number("test reserved hit", AFF1_TestFeature(&r, symbol_string("&X", "00000001").data(), 43), 1);

  // Accumulation.
  AFF1_base_t acc;
  AFF1_Init(&acc);
  AFF1_Accumulate(&acc, plain(bits_of_row(1), "08").c_str(), 43);
  AFF1_Accumulate(&acc, plain(bits_of_row(2), "00").c_str(), 43);
  AFF1_Accumulate(&acc, plain(bits_of_row(3), "02").c_str(), 43);
  // Rows 1, 2 and 3 are the bits 32, 16 and 8 of the first character; together they make 56, which
  // is "u".
  t.text("accumulate bits", std::string(acc.id, 32), "u" + std::string(31, '0'));
  t.number("accumulate version", acc.version, 2);
  // From here the checks follow one work area: a symbol replaces the accumulated bits, and then
  // neither another symbol nor more bits replace that symbol. STATIC193 lies outside the static
  // map and so counts as an ordinary symbol.
  AFF1_Accumulate(&acc, symbol_string("%Quendal.System").c_str(), 43);
  t.text("accumulate symbol", acc.id, "%Quendal.System");
  AFF1_Accumulate(&acc, symbol_string("%Helmora.STATIC193").c_str(), 43);
  t.text("accumulate keeps system id", acc.id, "%Quendal.System");
  AFF1_Accumulate(&acc, plain(bits_of_row(4)).c_str(), 43);
  t.text("accumulate bits into symbol", acc.id, "%Quendal.System");
}

void aff1_test2() {
  Tally t;
  const std::string global = plain(kGlobalBits);
  const std::string group = symbol_string("&Quendal.TestGroup");
  const std::string subgroup = symbol_string("&Quendal.TestSubGroup");
  t.number("global has hub", part_of(global, plain(bits_of_row(1))), 1);
  // "00f2" is the wider bit set that the static map gives row 13.
  t.number("global has database", part_of(global, plain("00f2" + std::string(28, '0'))), 1);
  t.number("global symbol has symbol", part_of(symbol_string(kGlobalSymbol), symbol_string("%Quendal.Anything")), 1);
  t.number("global has static symbol", part_of(symbol_string(kGlobalSymbol), symbol_string("%Helmora.STATIC013")), 1);
  t.number("group has member A", part_of(group, plain(bits_of_row(100))), 1);
  t.number("group has member C", part_of(group, plain(bits_of_row(102))), 1);
  t.number("group has symbol member", part_of(group, symbol_string("%Quendal.TestMember")), 1);
  // Membership runs downwards only: the group contains the subgroup, but member A of the group is
  // not thereby in the subgroup.
  t.number("group has subgroup", part_of(group, subgroup), 1);
  t.number("group lacks hub", part_of(group, plain(bits_of_row(1))), 0);
  t.number("group lacks unrelated", part_of(group, symbol_string("%Quendal.Unrelated")), 0);
  t.number("subgroup lacks member A", part_of(subgroup, plain(bits_of_row(100))), 0);
  t.number("identical", part_of(group, group), 1);
  t.number("identical bits", part_of(plain(bits_of_row(7)), plain(bits_of_row(7))), 1);
  // Zero bits are part of nothing, in line with BIT6_IsSubset.
  t.number("empty bits", part_of(plain(bits_of_row(7)), plain(std::string(32, '0'))), 0);
  // The "%" symbol of row 100 and its bit string are two spellings of one affinity and must match
  // each other.
  t.number("equivalent dynamic", part_of(symbol_string("%Helmora.STATIC100"), plain(bits_of_row(100))), 1);

  AFF1_base_t sys;
  AFF1_Init(&sys);
  AFF1_SetSystem(&sys, "%Quendal.System", 15);
  t.number("set system length", sys.idlen, 15);
  t.text("set system text", sys.id, "%Quendal.System");
  // The id ends at the first blank, although the given length of 18 covers the text after it.
  AFF1_SetSystem(&sys, "%Quendal.Part Rest", 18);
  t.text("set system blank", sys.id, "%Quendal.Part");

  uint32_t rc = 0;
  // Each result code is checked in a statement of its own, after the call that sets rc has
  // completed.
  t.text("msl static", msl_symbol(symbol_string("%Helmora.STATIC001"), &rc), "*QUENDAL_HUB");
  t.number("msl static rc", rc, 0);
  t.text("msl bits", msl_symbol(plain(bits_of_row(3)), &rc), "*LINUX_OS");
  t.text("msl bits without entry", msl_symbol(plain(bits_of_row(150)), &rc), "");
  t.number("msl bits without entry rc", rc, 5);
  // Without an entry the name is built from the symbol: "*" takes the place of the first character
  // and dots become underscores. Bits have no name to build from, so they return 5, as does a lone
  // "%".
  t.text("msl symbol without entry", msl_symbol(symbol_string("%Quendal.No.Entry"), &rc), "*Quendal_No_Entry");
  t.number("msl symbol without entry rc", rc, 0);
  msl_symbol(symbol_string("%"), &rc);
  t.number("msl lone symbol character", rc, 5);
}

void aff1_test_lookup() {
  Tally t;
  AFF1_entry_array_t* array = nullptr;
  // affmgr_add_entry stores product codes in upper case, so the lower-case "qux" also checks that
  // the lookup ignores case.
  t.number("entries by product", AFF1_GetEntries(AFF1_KEY_PRODUCT, "qux", 3, &array), 0);
  // Without an array the checks inside are skipped and do not appear in the totals.
  if (array) {
    t.number("entries by product count", array->count, 2);
    t.text("entries by product first", array->entry[0].affinity, bits_of_row(6));
    t.text("entries by product symbol", array->entry[0].symbol_id, "%Helmora.STATIC006");
    t.text("entries by product text", array->entry[1].text, "UNIX OS");
    AFF1_FreeEntryArray(array);
  }
  AFF1_entry_t entry;
  t.number("entry by bits", AFF1_GetEntry(AFF1_KEY_AFFINITY, plain(bits_of_row(2)).data(), 43, &entry), 0);
  t.text("entry by bits product", entry.product, "QPT");
  t.number("entry by static symbol", AFF1_GetEntry(AFF1_KEY_AFFINITY, symbol_string("%Helmora.STATIC003").data(), 43, &entry), 0);
  t.text("entry by static symbol text", entry.text, "Linux OS");
  t.number("entries by group", AFF1_GetEntries(AFF1_KEY_AFFINITY, symbol_string("&Quendal.TestGroup").data(), 43, &array), 0);
  if (array) {
    t.number("entries by group count", array->count, 6);
    AFF1_FreeEntryArray(array);
  }
  t.number("entry by text", AFF1_GetEntry(AFF1_KEY_TEXT, "Self-test Member B", 18, &entry), 0);
  t.text("entry by text symbol", entry.symbol, "SELFTEST_MEMBER_B");
  // Result 5 means nothing was found, whichever key type is used; an unknown key type gives 1
  // instead.
  t.number("entry by missing text", AFF1_GetEntry(AFF1_KEY_TEXT, "No such text", 12, &entry), 5);
  t.number("entry by missing product", AFF1_GetEntry(AFF1_KEY_PRODUCT, "ZZZ", 3, &entry), 5);
  t.number("entries by missing symbol", AFF1_GetEntries(AFF1_KEY_AFFINITY, symbol_string("%Quendal.Missing").data(), 43, &array), 5);
  t.number("bad key type", AFF1_GetEntry(2, "x", 1, &entry), 1);
}
