// Lays out filter plans and literal pools byte by byte, in either byte
// order, the way the monitoring server sends them. Written from the block
// layouts, independently of the engine's own reader.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace fltest {

using Bytes = std::vector<uint8_t>;

// Fixed-width fields in a chosen byte order.
struct Writer {
  Bytes& b;
  bool big;
  void u8(size_t at, uint8_t v) { b.at(at) = v; }
  void u16(size_t at, uint16_t v) {
    b.at(at + (big ? 0 : 1)) = uint8_t(v >> 8);
    b.at(at + (big ? 1 : 0)) = uint8_t(v);
  }
  void u32(size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.at(at + (big ? 3 - i : i)) = uint8_t(v >> (8 * i));
  }
  void f64(size_t at, double d) {
    uint64_t v;
    std::memcpy(&v, &d, 8);
    for (int i = 0; i < 8; ++i) b.at(at + (big ? 7 - i : i)) = uint8_t(v >> (8 * i));
  }
  void text(size_t at, const std::string& s, size_t n, char pad = ' ') {
    for (size_t i = 0; i < n; ++i) b.at(at + i) = uint8_t(i < s.size() ? s[i] : pad);
  }
};

// Character sets a sender may use for texts.
enum class Charset { Ascii, Ebcdic };
std::string toCharset(const std::string& s, Charset cs);

struct PlanElement {
  uint32_t op = 4;
  uint32_t logical = 0;
  int32_t lastCompare = 0;
  uint32_t col = 0;
  uint32_t col2 = 0;
  int32_t result1 = 0, result2 = 0;
  uint32_t substr = 0;
  int16_t slot = 0;
  uint16_t id = 1, idTrue = 2, idFalse = 3;
  int16_t colLen = 0;
  int16_t type = 0;
  int16_t jumpTrue = 1, jumpFalse = 1;
  int16_t target = 0;
  int16_t parmIndex = 0;
  int16_t scale1 = 0;
  int16_t len2 = 0;
  uint16_t flags1 = 0, flags2 = 0;
  int16_t cmpLen = 0, valueLen = 0;
  int16_t lit1 = 0, lit2 = 0;
  uint16_t altOp = 0;
  int16_t type2 = 0;
  uint32_t function = 0;
  std::string name = "COLUMN";
  bool oldLayout = false;  // function byte followed directly by the name
};

class PlanBuilder {
 public:
  PlanBuilder& version(int16_t v) {
    version_ = v;
    return *this;
  }
  PlanBuilder& table(const std::string& t) {
    table_ = t;
    return *this;
  }
  PlanBuilder& options(uint16_t o) {
    options_ = o;
    return *this;
  }
  PlanBuilder& record(uint32_t r) {
    record_ = r;
    return *this;
  }
  PlanBuilder& elementLength(int16_t l) {
    elementLength_ = l;
    return *this;
  }
  PlanBuilder& add(const PlanElement& e) {
    elements_.push_back(e);
    return *this;
  }
  std::vector<PlanElement>& elements() { return elements_; }

  Bytes bytes(bool big = false, Charset cs = Charset::Ascii) const;

 private:
  int16_t version_ = 131;
  std::string table_ = "TABLE";
  uint16_t options_ = 0;
  uint32_t record_ = 80;
  int16_t elementLength_ = 192;
  std::vector<PlanElement> elements_;
};

// One field of a literal entry's data, written in the pool's byte order.
struct Field {
  enum Kind { I16, I32, F64, Chars, Raw } kind;
  int64_t i = 0;
  double d = 0;
  std::string s;
  size_t size() const { return kind == I16 ? 2 : kind == I32 ? 4 : kind == F64 ? 8 : s.size(); }
};

struct LiteralEntry {
  int16_t id = 1;
  int16_t kind = 0;  // 0 plain, 1 search list, 2 change record
  int16_t type = 0;
  int16_t area = -1;  // -1: the data length
  int16_t altLength = 0;
  int16_t lengthDelta = 0;  // added to the entry length field (to build bad pools)
  std::vector<Field> fields;
  int16_t dataLength() const {
    size_t n = 0;
    for (const auto& f : fields) n += f.size();
    return int16_t(n);
  }
};

class PoolBuilder {
 public:
  PoolBuilder& version(int16_t v) {
    version_ = v;
    return *this;
  }
  PoolBuilder& language(uint32_t id) {
    language_ = id;
    return *this;
  }

  // Plain values.
  LiteralEntry& i16(int16_t id, int16_t v, int16_t type = 500);
  LiteralEntry& i32(int16_t id, int32_t v, int16_t type = 496);
  LiteralEntry& f64(int16_t id, double v);
  LiteralEntry& text(int16_t id, const std::string& s, int16_t type = 452);
  LiteralEntry& raw(int16_t id, size_t size, int16_t type = 0);

  struct SearchValue {
    std::string value;
    uint8_t kind = 0;
    int16_t cmpOff = 0;
    int16_t cmpLen = -1;  // -1: the value length
  };
  LiteralEntry& search(int16_t id, const std::vector<SearchValue>& values, uint32_t options = 0,
                       int16_t columnOffset = 0, int16_t type = 452);

  struct KeyColumn {
    int16_t offset;
    int16_t length;
  };
  LiteralEntry& change(int16_t id, uint32_t options, const std::vector<KeyColumn>& keys,
                       int16_t valueArea = 32);
  // A second-column descriptor naming the second column.
  LiteralEntry& descriptor(int16_t id, const std::string& secondName);

  std::vector<LiteralEntry>& entries() { return entries_; }
  Bytes bytes(bool big = false, Charset cs = Charset::Ascii) const;

 private:
  LiteralEntry& push(LiteralEntry e) {
    entries_.push_back(std::move(e));
    return entries_.back();
  }
  int16_t version_ = 141;
  uint32_t language_ = 0;
  std::vector<LiteralEntry> entries_;
};

// A row of the test table, written field by field.
struct Row {
  Bytes b;
  explicit Row(size_t n = 80) : b(n, 0) {}
  Writer w() { return Writer{b, false}; }
  const uint8_t* data() const { return b.data(); }
};

}  // namespace fltest
