/*
 * Turns filter plans and literal pools described by tests into the byte blocks that the filter
 * reads, in either byte order and in ASCII or EBCDIC. Pool entries are first collected as lists of
 * typed fields; byte order and character set come in only when bytes() runs, so one builder can
 * give several forms of the same block. bytes() works out lengths and counts from what was added
 * and writes into a zero-filled buffer, so gaps between fields read as zero. Values are not
 * checked, which lets tests build blocks that must be refused.
 */
#include "plan_builder.h"

namespace fltest {

std::string toCharset(const std::string& s, Charset cs) {
  if (cs == Charset::Ascii) return s;
  std::string out = s;
  for (char& c : out) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u >= 'A' && u <= 'I')
      c = char(0xC1 + (u - 'A'));
    else if (u >= 'J' && u <= 'R')
      c = char(0xD1 + (u - 'J'));
    else if (u >= 'S' && u <= 'Z')
      c = char(0xE2 + (u - 'S'));
    else if (u >= 'a' && u <= 'i')
      c = char(0x81 + (u - 'a'));
    else if (u >= 'j' && u <= 'r')
      c = char(0x91 + (u - 'j'));
    else if (u >= 's' && u <= 'z')
      c = char(0xA2 + (u - 's'));
    else if (u >= '0' && u <= '9')
      c = char(0xF0 + (u - '0'));
    else if (u == ' ')
      c = char(0x40);
    else if (u == '*')
      c = char(0x5C);
    else if (u == '?')
      c = char(0x6F);
    else if (u == '@')
      c = char(0x7C);
  }
  return out;
}

Bytes PlanBuilder::bytes(bool big, Charset cs) const {
  const size_t count = elements_.size();
  // Elements start elementLength_ bytes apart, but the last one always gets 192 bytes. A test that
  // sets a length of 100 for its one element therefore still gets 224 bytes, and the writes below
  // stay inside the buffer.
  const size_t total = count == 0 ? 32 : 32 + (count - 1) * size_t(elementLength_) + 192;
  Bytes b(total, 0);
  Writer w{b, big};
  w.text(0, toCharset("FPLN", cs), 4);
  w.u16(4, uint16_t(version_));
  w.u16(6, uint16_t(total));
  w.u32(8, record_);
  w.u16(12, uint16_t(elementLength_));
  w.u16(14, uint16_t(count));
  w.text(16, toCharset(table_, cs), 10);
  w.u16(26, options_);
  for (size_t i = 0; i < count; ++i) {
    const PlanElement& e = elements_[i];
    const size_t at = 32 + i * size_t(elementLength_);
    w.text(at, toCharset("ELEM", cs), 4);
    w.u32(at + 4, e.op);
    w.u32(at + 8, e.logical);
    w.u32(at + 12, uint32_t(e.lastCompare));
    w.u32(at + 16, e.col);
    w.u32(at + 20, e.col2);
    w.u32(at + 24, uint32_t(e.result1));
    w.u32(at + 28, uint32_t(e.result2));
    w.u32(at + 32, e.substr);
    // Signed fields keep their bit pattern through the cast, so a slot of -1 is written as 0xFFFF.
    w.u16(at + 38, uint16_t(e.slot));
    w.u16(at + 40, e.id);
    w.u16(at + 42, e.idTrue);
    w.u16(at + 44, e.idFalse);
    w.u16(at + 48, uint16_t(e.colLen));
    w.u16(at + 50, uint16_t(e.type));
    w.u16(at + 52, uint16_t(e.jumpTrue));
    w.u16(at + 54, uint16_t(e.jumpFalse));
    w.u16(at + 56, uint16_t(e.target));
    w.u16(at + 58, uint16_t(e.parmIndex));
    w.u16(at + 60, uint16_t(e.scale1));
    w.u16(at + 62, uint16_t(e.len2));
    w.u16(at + 64, e.flags1);
    w.u16(at + 66, e.flags2);
    w.u16(at + 68, uint16_t(e.cmpLen));
    w.u16(at + 70, uint16_t(e.valueLen));
    w.u16(at + 72, uint16_t(e.lit1));
    w.u16(at + 74, uint16_t(e.lit2));
    w.u16(at + 76, e.altOp);
    w.u16(at + 78, uint16_t(e.type2));
    // The old layout has one byte for the function code and the name right behind it; the other
    // has four bytes, which moves the name from 81 to 84. An old-layout code above 255 would lose
    // its upper bits.
    if (e.oldLayout) {
      w.u8(at + 80, uint8_t(e.function));
      w.text(at + 81, toCharset(e.name, cs), 11);
    } else {
      w.u32(at + 80, e.function);
      w.text(at + 84, toCharset(e.name, cs), 11, '\0');
    }
  }
  return b;
}

LiteralEntry& PoolBuilder::i16(int16_t id, int16_t v, int16_t type) {
  return push(LiteralEntry{id, 0, type, -1, 0, 0, {Field{Field::I16, v}}});
}
LiteralEntry& PoolBuilder::i32(int16_t id, int32_t v, int16_t type) {
  return push(LiteralEntry{id, 0, type, -1, 0, 0, {Field{Field::I32, v}}});
}
LiteralEntry& PoolBuilder::f64(int16_t id, double v) {
  return push(LiteralEntry{id, 0, 1000, -1, 0, 0, {Field{Field::F64, 0, v}}});
}
LiteralEntry& PoolBuilder::text(int16_t id, const std::string& s, int16_t type) {
  return push(LiteralEntry{id, 0, type, -1, 0, 0, {Field{Field::Chars, 0, 0, s}}});
}
LiteralEntry& PoolBuilder::raw(int16_t id, size_t size, int16_t type) {
  return push(
      LiteralEntry{id, 0, type, -1, 0, 0, {Field{Field::Raw, 0, 0, std::string(size, '\0')}}});
}

// The list starts with 16 bytes of numbers, followed by the values one after another. The values
// A, B* and C give 16 + 13 + 14 + 13 = 56 bytes.
LiteralEntry& PoolBuilder::search(int16_t id, const std::vector<SearchValue>& values,
                                  uint32_t options, int16_t columnOffset, int16_t type) {
  LiteralEntry e{id, 1, type};
  auto& f = e.fields;
  f.push_back({Field::I16, 0});
  f.push_back({Field::I16, int64_t(values.size())});
  f.push_back({Field::I32, int64_t(options)});
  f.push_back({Field::I16, 0});
  f.push_back({Field::I16, columnOffset});
  f.push_back({Field::I16, 0});
  f.push_back({Field::I16, 0});
  for (const auto& v : values) {
    const int16_t len = int16_t(v.value.size());
    // A value's length includes its own 12 bytes of numbers, so B* is written as 14.
    f.push_back({Field::I16, 12 + len});
    f.push_back({Field::Raw, 0, 0, std::string(1, '\0')});
    f.push_back({Field::Raw, 0, 0, std::string(1, char(v.kind))});
    f.push_back({Field::I16, v.cmpOff});
    // A negative cmpLen stands for the whole value.
    f.push_back({Field::I16, v.cmpLen < 0 ? len : v.cmpLen});
    f.push_back({Field::I16, 0});
    f.push_back({Field::I16, len});
    f.push_back({Field::Chars, 0, 0, v.value});
  }
  return push(std::move(e));
}

LiteralEntry& PoolBuilder::change(int16_t id, uint32_t options, const std::vector<KeyColumn>& keys,
                                  int16_t valueArea) {
  LiteralEntry e{id, 2, 0};
  auto& f = e.fields;
  int16_t keyLength = 0;
  for (const auto& k : keys) keyLength = int16_t(keyLength + k.length);
  f.push_back({Field::I32, int64_t(options)});
  f.push_back({Field::I32, 0});
  f.push_back({Field::I32, 0});
  f.push_back({Field::I32, 0});
  f.push_back({Field::I16, int64_t(keys.size())});
  // Equals the size of each key record appended below: 16 bytes of numbers and texts of 11 and 5.
  f.push_back({Field::I16, 32});
  f.push_back({Field::I16, keyLength});
  f.push_back({Field::I16, valueArea});
  // The second area follows the first without a gap. With valueArea 100 and keys of 4 and 2 bytes,
  // the two offsets are 100 and 106.
  f.push_back({Field::I16, int16_t(valueArea + keyLength)});
  f.push_back({Field::I16, 0});
  f.push_back({Field::I16, 0});
  f.push_back({Field::I16, 0});
  f.push_back({Field::Raw, 0, 0, std::string(32, '\0')});
  for (const auto& k : keys) {
    f.push_back({Field::I32, 0});
    f.push_back({Field::I16, 0});
    f.push_back({Field::I16, k.offset});
    f.push_back({Field::I16, k.length});
    f.push_back({Field::I16, 0});
    f.push_back({Field::I16, 0});
    f.push_back({Field::I16, 0});
    f.push_back({Field::Chars, 0, 0, "KEY        "});
    f.push_back({Field::Chars, 0, 0, "     "});
  }
  return push(std::move(e));
}

LiteralEntry& PoolBuilder::descriptor(int16_t id, const std::string& secondName) {
  LiteralEntry e{id, 0, 0};
  // Cutting at 10 and filling up to 11 leaves at least one zero byte at the end. The name starts
  // at byte 32 and is a Raw field, so it is not translated to another character set.
  std::string name = secondName.substr(0, 10);
  name.resize(11, '\0');
  e.fields.push_back({Field::Raw, 0, 0, std::string(32, '\0')});
  e.fields.push_back({Field::Raw, 0, 0, name});
  e.fields.push_back({Field::Raw, 0, 0, std::string(3, '\0')});
  return push(std::move(e));
}

Bytes PoolBuilder::bytes(bool big, Charset cs) const {
  size_t total = 16;
  for (const auto& e : entries_) total += 16 + size_t(e.dataLength());
  Bytes b(total, 0);
  Writer w{b, big};
  w.text(0, toCharset("LPOL", cs), 4);
  w.u16(4, uint16_t(version_));
  w.u16(6, uint16_t(total));
  w.u16(8, uint16_t(entries_.size()));
  w.u32(12, language_);
  size_t at = 16;
  for (const auto& e : entries_) {
    const int16_t len = e.dataLength();
    w.u16(at + 0, uint16_t(e.id));
    // lengthDelta falsifies only the stored length. The position moves on by the real size at the
    // end of the loop, so later entries stay where they belong.
    w.u16(at + 2, uint16_t(16 + len + e.lengthDelta));
    w.u16(at + 4, uint16_t(e.area < 0 ? len : e.area));
    w.u16(at + 6, uint16_t(e.type));
    w.u16(at + 8, uint16_t(len));
    w.u16(at + 12, uint16_t(e.kind));
    w.u16(at + 14, uint16_t(e.altLength));
    size_t d = at + 16;
    // Character values and search lists are translated; UTF-8 locale
    // text travels as it is.
    const int16_t base = e.type > 383 ? int16_t(e.type & ~1) : e.type;
    const bool localeText = base == 1018 || base == 1022;
    // A plain entry is translated only for the three character types, so number bytes passed
    // through text() stay as given. Search lists and change records are translated unless their
    // type is locale text. This affects Chars fields only; Raw fields are copied in either case.
    const bool translate = e.kind == 0 ? (base == 448 || base == 452 || base == 460) : !localeText;
    for (const auto& f : e.fields) {
      switch (f.kind) {
        case Field::I16:
          w.u16(d, uint16_t(f.i));
          break;
        case Field::I32:
          w.u32(d, uint32_t(f.i));
          break;
        case Field::F64:
          w.f64(d, f.d);
          break;
        case Field::Chars:
          w.text(d, translate ? toCharset(f.s, cs) : f.s, f.s.size());
          break;
        case Field::Raw:
          std::memcpy(b.data() + d, f.s.data(), f.s.size());
          break;
      }
      d += f.size();
    }
    at += 16 + size_t(len);
  }
  return b;
}

}  // namespace fltest
