// The members of the converter family, one character at a time.
#include "codeset/characters.h"

#include <cstring>

#include "codeset/table_lookup.h"
#include "qfn/utf8.h"

namespace qbscore::codeset_detail {

namespace {

// EBCDIC characters every EBCDIC codeset shares (as code page 037 has them): the
// controls, the space, digits, Latin letters and common punctuation.
struct Invariants {
  // Each direction keeps flags beside its map, since 0 is itself a valid mapping (0x00 to U+0000)
  // and cannot mean "absent".
  uint16_t to_unicode[256];
  bool ebcdic_flag[256];
  uint8_t to_ebcdic[256];
  bool unicode_flag[256];

  // A later call wins for the same key, in each direction separately. Two EBCDIC bytes may
  // therefore decode to one character, while encoding yields the byte added last.
  void add(uint8_t e, uint8_t u) {
    to_unicode[e] = u;
    ebcdic_flag[e] = true;
    to_ebcdic[u] = e;
    unicode_flag[u] = true;
  }
  // Pairs consecutive EBCDIC codes with the characters of the string. Letters need several runs
  // because their EBCDIC codes have gaps: 'i' is 0x89 but 'j' is 0x91.
  void add_run(uint8_t e, const char* chars) {
    for (const char* c = chars; *c; ++c, ++e) add(e, static_cast<uint8_t>(*c));
  }

  Invariants() : to_unicode{}, ebcdic_flag{}, to_ebcdic{}, unicode_flag{} {
    static const uint8_t controls[32] = {0x00, 0x01, 0x02, 0x03, 0x37, 0x2D, 0x2E, 0x2F, 0x16, 0x05, 0x25,
                                         0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10, 0x11, 0x12, 0x13, 0x3C, 0x3D,
                                         0x32, 0x26, 0x18, 0x19, 0x3F, 0x27, 0x1C, 0x1D, 0x1E, 0x1F};
    // Must run before the new line pair is added. This loop maps 0x25 and U+000A to each other;
    // adding 0x15 afterwards redirects only the way out, so 0x25 still decodes to U+000A.
    for (uint8_t u = 0; u < 32; ++u) add(controls[u], u);
    add(0x07, 0x7F);
    // New line is read like line feed, and line feed is written as new line.
    add(0x15, 0x0A);
    add(0x40, ' ');
    add_run(0x81, "abcdefghi");
    add_run(0x91, "jklmnopqr");
    add_run(0xA2, "stuvwxyz");
    add_run(0xC1, "ABCDEFGHI");
    add_run(0xD1, "JKLMNOPQR");
    add_run(0xE2, "STUVWXYZ");
    add_run(0xF0, "0123456789");
    add_run(0x4B, ".<(+");
    add(0x50, '&');
    add_run(0x5C, "*);");
    add_run(0x60, "-/");
    add_run(0x6B, ",%_>?");
    add(0x7A, ':');
    add_run(0x7D, "'=");
  }
};

// Built on first use and never changed afterwards, so all codesets can share one copy.
const Invariants& invariants() {
  static const Invariants table;
  return table;
}

bool is_ebcdic(const Codeset* cs) { return cs->type == kCsEbcdicMixed || cs->type == kCsEbcdicSingle; }

// Both bytes are a question mark, 0x6F in EBCDIC and 0x3F in ASCII.
uint8_t substitute_byte(const Codeset* cs) { return is_ebcdic(cs) ? 0x6F : 0x3F; }

// The count and the replacement belong together, so decoders call this exactly when they replace
// input. Encoders increment the same counter themselves.
uint32_t substituted(Codeset* cs) {
  ++cs->substitutions;
  return kSubstitute;
}

// ---- into Unicode ----

DecodeStatus decode_utf8(Codeset* cs, const uint8_t* in, size_t left, Decoded* d, bool stop_on_bad) {
  uint8_t b = in[0];
  size_t n;
  uint32_t v;
  if (b < 0x80) {
    d->value = b;
    d->used = 1;
    return kDecoded;
  }
  // 0xC0 and 0xC1 could only start overlong forms, and lead bytes from 0xF5 up lie beyond
  // U+10FFFF, so both fall through to the bad-byte branch.
  if (b >= 0xC2 && b <= 0xDF) {
    n = 2;
    v = b & 0x1F;
  } else if (b >= 0xE0 && b <= 0xEF) {
    n = 3;
    v = b & 0x0F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    n = 4;
    v = b & 0x07;
  } else {
    if (stop_on_bad) return kStop;
    d->value = substituted(cs);
    d->used = 1;
    return kDecoded;
  }
  // Has to come before in[1] is looked at. Nothing is consumed or counted here, so the same
  // character can be decoded again once more bytes are present.
  if (left < n) return kCutOff;
  // The flag covers overlong forms and, in the loop, bytes that are not continuations. For E2 82
  // AC, v goes 0x02, 0x82, 0x20AC.
  bool overlong = (b == 0xE0 && in[1] < 0xA0) || (b == 0xF0 && in[1] < 0x90);
  for (size_t k = 1; k < n; ++k) {
    if ((in[k] & 0xC0) != 0x80) overlong = true;
    v = (v << 6) | (in[k] & 0x3F);
  }
  if (overlong) {
    if (stop_on_bad) return kStop;
    d->value = substituted(cs);
    // Only the lead byte is consumed, so decoding resumes at the next byte, which may start a good
    // character.
    d->used = 1;
    return kDecoded;
  }
  d->value = v;
  d->used = n;
  return kDecoded;
}

// The class of the lead byte decides the length: 1 is a single byte looked up in the block of
// entry 0, 2 is a pair looked up in the lead byte's own block, and anything else is one unmapped
// byte.
DecodeStatus decode_double(Codeset* cs, const uint8_t* in, size_t left, Decoded* d) {
  uint8_t b = in[0];
  if (b < 0x80) {
    d->value = b;
    d->used = 1;
    return kDecoded;
  }
  uint8_t cls = 0;
  read8(cs, kUcvClasses + b, &cls);
  uint16_t v = kUnmapped;
  if (cls == 1) {
    v = into_block_value(cs, into_entry(cs, 0), b);
    d->used = 1;
  } else if (cls == 2) {
    if (left < 2) return kCutOff;
    v = into_block_value(cs, into_entry(cs, b), in[1]);
    d->used = 2;
  } else {
    d->used = 1;
  }
  // `used` is already set, so an unmapped pair is consumed whole and gives one substitute, not
  // two.
  d->value = v == kUnmapped ? substituted(cs) : v;
  return kDecoded;
}

// Here the class is the character's length in bytes, with 0 and 255 marking bytes that cannot
// start one. For class 1 the entry is the character itself; for longer ones it is the first node
// of a walk through region 2.
DecodeStatus decode_multi(Codeset* cs, const uint8_t* in, size_t left, Decoded* d) {
  uint8_t b = in[0];
  if (b < 0x80) {
    d->value = b;
    d->used = 1;
    return kDecoded;
  }
  uint8_t cls = 0;
  read8(cs, kUcvClasses + b, &cls);
  if (cls == 0 || cls == 255) {
    d->value = substituted(cs);
    d->used = 1;
    return kDecoded;
  }
  if (cls == 1) {
    uint16_t v = into_entry(cs, b);
    d->value = v == kUnmapped ? substituted(cs) : v;
    d->used = 1;
    return kDecoded;
  }
  if (left < cls) return kCutOff;
  d->used = cls;
  uint16_t node = into_entry(cs, b);
  uint16_t v = kUnmapped;
  for (size_t k = 1; k < cls && node != kUnmapped; ++k) {
    // Node numbers count 4-byte units. A node holds a count, the lowest accepted byte, then one
    // 16-bit entry per byte: with lowest 0xA1, byte 0xA3 takes the entry at `at` + 8.
    uint64_t at = region2(cs) + 4ull * node;
    uint16_t count = 0, lowest = 0, entry = kUnmapped;
    if (!read16(cs, at, &count) || !read16(cs, at + 2, &lowest) || in[k] < lowest || in[k] - lowest >= count ||
        !read16(cs, at + 4 + 2ull * (in[k] - lowest), &entry)) {
      node = kUnmapped;
      break;
    }
    // The entry for the last byte is the character; entries before it are numbers of the next
    // node. A failed step leaves v unmapped, yet the full length is still consumed.
    if (k + 1 == cls) v = entry;
    node = entry;
  }
  d->value = v == kUnmapped ? substituted(cs) : v;
  return kDecoded;
}

// State 0 reads single bytes and state 1 reads pairs. The shift bytes 0x0E and 0x0F switch between
// them and yield no character.
DecodeStatus decode_ebcdic_mixed(Codeset* cs, const uint8_t* in, size_t left, uint8_t* state, Decoded* d) {
  const Invariants& inv = invariants();
  uint8_t b = in[0];
  d->used = 1;
  if (*state == 0) {
    if (b == 0x0E) {
      *state = 1;
      d->no_output = true;
      return kDecoded;
    }
    // The shared characters come before the codeset's table, so the table cannot redefine them.
    if (inv.ebcdic_flag[b]) {
      d->value = inv.to_unicode[b];
      return kDecoded;
    }
    uint16_t v = into_block_value(cs, into_entry(cs, 0), b);
    d->value = v == kUnmapped ? substituted(cs) : v;
    return kDecoded;
  }
  if (b == 0x0F) {
    *state = 0;
    d->no_output = true;
    return kDecoded;
  }
  // Only bytes in this range lead a pair. A cut-off pair leaves the state at 1, so a retry still
  // reads it as double-byte.
  if (b >= 0x40 && b <= 0xFE) {
    if (left < 2) return kCutOff;
    d->used = 2;
    uint16_t v = into_block_value(cs, into_entry(cs, b), in[1]);
    d->value = v == kUnmapped ? substituted(cs) : v;
    return kDecoded;
  }
  // Controls may stand inside a double-byte run. They are read as single bytes and the run stays
  // open.
  d->value = inv.ebcdic_flag[b] ? inv.to_unicode[b] : substituted(cs);
  return kDecoded;
}

// GB18030 ranges: lowest, highest, kind and base, four 16-bit numbers each.
struct GbArrays {
  uint64_t ranges, index, values;
};

// The header is eight 32-bit words: words 0 to 2 locate the arrays into Unicode, words 4 to 6
// those out of it. They count 16-bit units from the end of the 32-byte header.
bool gb_arrays(const Codeset* cs, bool into, GbArrays* a) {
  uint16_t block = 0;
  if (!read16(cs, kUcvGbRanges, &block) || block == 0) return false;
  uint32_t w[3];
  int first = into ? 4 : 0;
  for (int i = 0; i < 3; ++i) {
    if (!read32(cs, block + 4ull * (first + i), &w[i])) return false;
  }
  uint64_t base = block + 32ull;
  *a = GbArrays{base + 2ull * w[0], base + 2ull * w[1], base + 2ull * w[2]};
  return true;
}

// 0 unmapped, else 1 with `result` (kind 0 out of UCS-2 gives `*single`).
bool gb_lookup(const Codeset* cs, bool into, uint32_t value, uint32_t* result, bool* single) {
  *single = false;
  GbArrays a;
  if (!gb_arrays(cs, into, &a)) return false;
  uint16_t first = 0;
  // One index entry covers 512 values and names the range where the walk starts, so it need not
  // begin at range 0. Callers keep `value` below 0x10000.
  if (!read16(cs, a.index + 2ull * (value >> 9), &first)) return false;
  // A bounded walk: a table without an end marker cannot loop for ever.
  for (uint64_t r = 4ull * first, steps = 0; steps < 65536; r += 4, ++steps) {
    uint16_t lowest, highest, kind, base;
    if (!read16(cs, a.ranges + 2 * r, &lowest) || !read16(cs, a.ranges + 2 * r + 2, &highest) ||
        !read16(cs, a.ranges + 2 * r + 4, &kind) || !read16(cs, a.ranges + 2 * r + 6, &base))
      return false;
    // Ranges are walked in ascending order, so a value below the current range lies in a gap and
    // is unmapped.
    if (value < lowest) return false;
    if (value > highest) continue;
    // With lowest 100 and base 500, value 103 has offset 3: kind 1 reads element 503 of the values
    // array, while kind 2 gives 503 directly.
    uint32_t offset = value - lowest;
    if (kind == 1) {
      uint16_t v;
      if (!read16(cs, a.values + 2ull * (base + offset), &v)) return false;
      *result = v;
      return true;
    }
    if (kind == 2) {
      *result = base + offset;
      return true;
    }
    // Accepted only on the way out of Unicode, where the result is a single byte.
    if (kind == 0 && !into) {
      *single = true;
      *result = base + offset;
      return true;
    }
    return false;
  }
  return false;
}

// Turns two- and four-byte forms into one linear number g. Pairs come first, with 81 40 giving 1
// and FE FE giving 24066; four-byte forms continue at 24067.
DecodeStatus decode_gb18030(Codeset* cs, const uint8_t* in, size_t left, Decoded* d) {
  uint8_t b1 = in[0];
  if (b1 < 0x80) {
    d->value = b1;
    d->used = 1;
    return kDecoded;
  }
  if (b1 == 0x80 || b1 == 0xFF) {
    d->value = substituted(cs);
    d->used = 1;
    return kDecoded;
  }
  if (left < 2) return kCutOff;
  uint32_t g;
  if (in[1] >= 0x30 && in[1] <= 0x39) {
    if (left < 4) return kCutOff;
    // The constant removes the bias of the raw bytes. For 81 30 81 30 the sum is 74418, and less
    // 50351 that is 24067.
    g = ((((b1 & 0x7Fu) * 10 + in[1]) * 126 + in[2]) * 10 + in[3]) - 50351;
    d->used = 4;
  } else {
    g = (b1 - 129u) * 191 + in[1] - 63;
    d->used = 2;
  }
  uint32_t v;
  bool single;
  // The bound keeps the lookup within 16-bit ranges. Larger numbers skip the table.
  if (g < 65535 && gb_lookup(cs, true, g, &v, &single)) {
    d->value = v;
  } else if (g >= 213067 && g <= 1261642) {
    // Characters beyond U+FFFF need no table: 213067 (90 30 81 30) becomes 0x10000, and 1261642
    // becomes 0x10FFFF.
    d->value = g - 147531;
  } else {
    d->value = substituted(cs);
  }
  return kDecoded;
}

// ---- out of Unicode ----

size_t put_utf8(uint32_t v, uint8_t* out) {
  return qfn::EncodeUtf8(static_cast<char32_t>(v), reinterpret_cast<char*>(out));
}

size_t encode_single(Codeset* cs, uint32_t v, uint8_t* out) {
  uint64_t at;
  uint8_t byte = 0;
  if (v <= 0xFFFF && out_block_entry(cs, v, 1, &at) && read8(cs, at, &byte)) {
    uint8_t sub = 0;
    uint16_t legit = kUnmapped;
    read8(cs, kUcvSubByte, &sub);
    read16(cs, kUcvLegitSub, &legit);
    // The table may hold its substitute byte for characters it lacks. That byte counts as a real
    // mapping only for the one character that owns it; otherwise the loss would go uncounted.
    if (byte != sub || (v == legit && legit != kUnmapped)) {
      out[0] = byte;
      return 1;
    }
  }
  ++cs->substitutions;
  out[0] = substitute_byte(cs);
  return 1;
}

size_t encode_double(Codeset* cs, uint32_t v, uint8_t* out) {
  if (v < 0x80) {
    out[0] = static_cast<uint8_t>(v);
    return 1;
  }
  uint64_t at;
  uint16_t mapped = kUnmapped;
  if (v > 0xFFFF || !out_block_entry(cs, v, 2, &at) || !read16(cs, at, &mapped) || mapped == kUnmapped) {
    ++cs->substitutions;
    out[0] = substitute_byte(cs);
    return 1;
  }
  // A mapped value below 256 stands for one byte; larger ones are written high byte first, so
  // 0x88A1 becomes 88 A1.
  if (mapped < 256) {
    out[0] = static_cast<uint8_t>(mapped);
    return 1;
  }
  out[0] = static_cast<uint8_t>(mapped >> 8);
  out[1] = static_cast<uint8_t>(mapped);
  return 2;
}

size_t encode_multi(Codeset* cs, uint32_t v, uint8_t* out) {
  if (v < 0x80) {
    out[0] = static_cast<uint8_t>(v);
    return 1;
  }
  uint64_t at;
  uint16_t prefix = kUnmapped, mapped = 0;
  // Each entry is four bytes, a prefix number and then the final code. An unmapped prefix marks
  // the whole entry as unmapped, even when the final code is one byte.
  if (v <= 0xFFFF && out_block_entry(cs, v, 4, &at) && read16(cs, at, &prefix) && read16(cs, at + 2, &mapped) &&
      prefix != kUnmapped) {
    if (mapped < 256) {
      out[0] = static_cast<uint8_t>(mapped);
      return 1;
    }
    // Prefix records take 16 bytes in region 2: up to 14 prefix bytes, then their count at offset
    // 14. With prefix 8E A2 and final code 0xA1B2 the output is 8E A2 A1 B2.
    uint64_t record = region2(cs) + 16ull * prefix;
    uint16_t count = 0;
    // The limit of 14 keeps the output to 16 bytes, within the caller's 20, and the size test
    // keeps the copy inside the table.
    if (read16(cs, record + 14, &count) && count <= 14 && record + count <= cs->size) {
      memcpy(out, cs->table + record, count);
      out[count] = static_cast<uint8_t>(mapped >> 8);
      out[count + 1] = static_cast<uint8_t>(mapped);
      return count + 2u;
    }
  }
  ++cs->substitutions;
  out[0] = substitute_byte(cs);
  return 1;
}

// Writes shift bytes only when the width changes. From state 0, codes 0x4281 and 0x4282 give 0E 42
// 81 and then 42 82; a following 'A' gives 0F C1.
size_t encode_ebcdic_mixed(Codeset* cs, uint32_t v, uint8_t* state, uint8_t* out) {
  const Invariants& inv = invariants();
  size_t n = 0;
  if (v < 256 && inv.unicode_flag[v]) {
    if (*state) out[n++] = 0x0F;
    out[n++] = inv.to_ebcdic[v];
    *state = v == 0x0E ? 1 : 0;
    return n;
  }
  uint64_t at;
  uint16_t mapped = kUnmapped;
  if (v > 0xFFFF || !out_block_entry(cs, v, 2, &at) || !read16(cs, at, &mapped) || mapped == kUnmapped) {
    // The substitute goes through the single-byte branch below, which first closes an open run;
    // otherwise 0x6F would be read as half of a pair.
    ++cs->substitutions;
    mapped = 0x6F;
  }
  if (mapped < 256) {
    if (*state) out[n++] = 0x0F;
    *state = 0;
    out[n++] = static_cast<uint8_t>(mapped);
    return n;
  }
  if (!*state) out[n++] = 0x0E;
  *state = 1;
  out[n++] = static_cast<uint8_t>(mapped >> 8);
  out[n++] = static_cast<uint8_t>(mapped);
  return n;
}

size_t encode_ebcdic_single(Codeset* cs, uint32_t v, uint8_t* out) {
  const Invariants& inv = invariants();
  if (v < 256 && inv.unicode_flag[v]) {
    out[0] = inv.to_ebcdic[v];
    return 1;
  }
  // Substitution there picks 0x6F, because it asks for the codeset's type.
  return encode_single(cs, v, out);
}

// Writes a linear number as four mixed-radix digits of 10 and 126 values, last byte first. 189000
// gives 30, 81, 30 and 90, so the bytes read 90 30 81 30.
void gb_digits(uint32_t l, uint8_t* out) {
  out[3] = static_cast<uint8_t>(l % 10 + 0x30);
  l /= 10;
  out[2] = static_cast<uint8_t>(l % 126 + 0x81);
  l /= 126;
  out[1] = static_cast<uint8_t>(l % 10 + 0x30);
  out[0] = static_cast<uint8_t>(l / 10 + 0x81);
}

size_t encode_gb18030(Codeset* cs, uint32_t v, uint8_t* out) {
  if (v < 0x80) {
    out[0] = static_cast<uint8_t>(v);
    return 1;
  }
  if (v >= 0x10000) {
    // The inverse of the decoder's offset, with 24067 already taken off: 0x10000 + 123464 is
    // 189000.
    gb_digits(v + 123464, out);
    return 4;
  }
  uint32_t g;
  bool single;
  if (!gb_lookup(cs, false, v, &g, &single)) {
    ++cs->substitutions;
    out[0] = 0x3F;
    return 1;
  }
  if (single) {
    out[0] = static_cast<uint8_t>(g);
    return 1;
  }
  if (g == 0) {
    // Kind-0 ranges report G = 0 through `single`; a plain 0 has nothing to write.
    ++cs->substitutions;
    out[0] = 0x3F;
    return 1;
  }
  // Numbers from 1 to 24066 are pairs with 191 trail bytes per lead. 1 gives 81 40, and 192 gives
  // 82 40.
  if (g < 24067) {
    out[1] = static_cast<uint8_t>((g - 1) % 191 + 0x40);
    out[0] = static_cast<uint8_t>((g - 1) / 191 + 0x81);
    return 2;
  }
  gb_digits(g - 24067, out);
  return 4;
}

}  // namespace

// Needs at least one byte in `in`, since in[0] is read before `left` is checked. `d` is cleared
// first so that a shift flag from an earlier character does not linger.
DecodeStatus decode_char(Codeset* cs, const uint8_t* in, size_t left, uint8_t* state, Decoded* d) {
  *d = Decoded{};
  switch (cs->type) {
    case kCsSingleByte: {
      uint8_t b = in[0];
      d->used = 1;
      uint16_t v = b < 0x80 ? b : into_entry(cs, b);
      d->value = v == kUnmapped ? substituted(cs) : v;
      return kDecoded;
    }
    case kCsDoubleByte:
      return decode_double(cs, in, left, d);
    case kCsMultiByte:
      return decode_multi(cs, in, left, d);
    case kCsEbcdicMixed:
      return decode_ebcdic_mixed(cs, in, left, state, d);
    case kCsUtf8:
      // Bad UTF-8 gives kStop instead of a substitute, with nothing consumed or counted.
      return decode_utf8(cs, in, left, d, true);
    case kCsEbcdicSingle: {
      uint8_t b = in[0];
      d->used = 1;
      if (invariants().ebcdic_flag[b]) {
        d->value = invariants().to_unicode[b];
      } else {
        uint16_t v = into_entry(cs, b);
        d->value = v == kUnmapped ? substituted(cs) : v;
      }
      return kDecoded;
    }
    case kCsGb18030:
      return decode_gb18030(cs, in, left, d);
    case kCsIcu: {
      int rc = icu_decode_one(cs, in, left, &d->value, &d->used);
      // Code 2 means the input ends inside a character; any other nonzero code is replaced by a
      // substitute.
      if (rc == 2) return kCutOff;
      if (rc != 0) d->value = substituted(cs);
      return kDecoded;
    }
    default:
      // Other types map bytes to values one to one; encode_char does the reverse and substitutes
      // values above 255.
      d->value = in[0];
      d->used = 1;
      return kDecoded;
  }
}

// Only mixed EBCDIC uses `state`, so it must carry over from one character to the next within a
// text.
size_t encode_char(Codeset* cs, uint32_t v, uint8_t* state, uint8_t* out) {
  switch (cs->type) {
    case kCsSingleByte:
      if (v < 0x80) {
        out[0] = static_cast<uint8_t>(v);
        return 1;
      }
      return encode_single(cs, v, out);
    case kCsDoubleByte:
      return encode_double(cs, v, out);
    case kCsMultiByte:
      return encode_multi(cs, v, out);
    case kCsEbcdicMixed:
      return encode_ebcdic_mixed(cs, v, state, out);
    case kCsUtf8:
      return put_utf8(v, out);
    case kCsEbcdicSingle:
      return encode_ebcdic_single(cs, v, out);
    case kCsGb18030:
      return encode_gb18030(cs, v, out);
    case kCsIcu: {
      size_t written = 0;
      int rc = icu_encode_one(cs, v, out, 20, &written);
      if (rc == 0) return written;
      ++cs->substitutions;
      out[0] = 0x3F;
      return 1;
    }
    default:
      if (v > 255) {
        ++cs->substitutions;
        out[0] = 0x3F;
        return 1;
      }
      out[0] = static_cast<uint8_t>(v);
      return 1;
  }
}

// Meant to follow the last character. Resetting the state makes a second call write nothing.
size_t close_run(Codeset* cs, uint8_t* state, uint8_t* out) {
  if (cs->type != kCsEbcdicMixed || *state == 0) return 0;
  *state = 0;
  out[0] = 0x0F;
  return 1;
}

}  // namespace qbscore::codeset_detail
