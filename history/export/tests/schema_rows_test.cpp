// The row conversion against the way it was first written (a copy of each value, printf
// for every number): generated rows of every kind of column, with NULs and control bytes
// at every place, the widest numbers and empty values, give the same bytes both ways.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "qlctext/nls2.h"
#include "qys/schema.h"

namespace {

// The conversion as first written, kept to compare with.
namespace earlier {

int32_t ReadLe(const uint8_t* p, int length) {
  uint32_t v = 0;
  for (int i = 0; i < length && i < 4; ++i) v |= static_cast<uint32_t>(p[i]) << (8 * i);
  return static_cast<int32_t>(v);
}

bool IsCharType(int16_t t) {
  int16_t even = static_cast<int16_t>(t & ~1);
  return even == 392 || even == 448 || even == 452 || even == 460 || even == 1002;
}

bool IsPaddedType(int16_t t) {
  int16_t even = static_cast<int16_t>(t & ~1);
  return even == 392 || even == 448 || even == 452 || even == 460 || even == 1018 || even == 1022;
}

std::vector<uint8_t> CountedText(const std::vector<uint8_t>& field) {
  std::vector<uint8_t> text(field.size(), ' ');
  if (field.size() < 2) return text;
  uint16_t length = 0;
  std::memcpy(&length, field.data(), sizeof length);
  auto first = field.begin() + 2;
  auto last = first + std::min<ptrdiff_t>(length, field.end() - first);
  std::copy(first, std::find(first, last, 0), text.begin());
  return text;
}

void Display(const JQExporterColumn& c, uint8_t* out) {
  char text[64];
  int width = c.displayLength;
  switch (c.dsType & ~1) {
    case 2:
    case 500: {
      int16_t v = static_cast<int16_t>(ReadLe(c.inputData, 2));
      std::snprintf(text, sizeof text, " %*d", width, v);
      std::memcpy(out, text, std::min<size_t>(std::strlen(text), static_cast<size_t>(width) + 1));
      return;
    }
    case 496: {
      int32_t v = ReadLe(c.inputData, 4);
      std::snprintf(text, sizeof text, " %*d", width, v);
      std::memcpy(out, text, std::min<size_t>(std::strlen(text), static_cast<size_t>(width) + 1));
      return;
    }
    default:
      if (IsCharType(c.dsType)) std::memcpy(out, c.inputData, static_cast<size_t>(c.inputLength));
  }
}

// False where the conversion fails.
bool Binary(uint32_t schemaFlags, const JQExporterColumn& c, uint8_t* out) {
  std::vector<uint8_t> value(c.inputData, c.inputData + c.dataLength);
  if ((schemaFlags & QYS_SCH_COUNTED_TEXT) && (c.dsType & ~1) == 460) value = CountedText(value);
  if (IsPaddedType(c.dsType)) std::fill(std::find(value.begin(), value.end(), 0), value.end(), ' ');
  bool longVar = c.flags & QYS_COL_LONGVARCHAR;
  if (c.flags & QYS_COL_NUMERIC_TEXT) {
    int32_t number = ReadLe(value.data(), c.inputLength);
    double v = number;
    for (int i = 0; i < c.scale; ++i) v /= 10.0;
    char text[64];
    std::snprintf(text, sizeof text, "%#.*f", static_cast<int>(c.scale), v);
    if (char* comma = std::strchr(text, ',')) *comma = '.';
    std::memset(out, 0, static_cast<size_t>(c.displayLength));
    std::memcpy(out, text,
                std::min<size_t>(std::strlen(text), static_cast<size_t>(c.displayLength)));
  } else if (c.flags & QYS_COL_WIDE) {
    size_t n = value.size();
    if (longVar) {
      while (n > 0 && (value[n - 1] == ' ' || value[n - 1] == 0)) --n;
    }
    std::vector<char> wide(2 * static_cast<size_t>(c.dataLength) + 2, 0);
    int32_t consumed = 0, status = 0;
    int32_t written =
        n == 0 ? 1
               : NLS2_TranslateString(NLS2_UTF_16LE, wide.data(), static_cast<int32_t>(wide.size()),
                                      NLS2_UTF_8, reinterpret_cast<const char*>(value.data()),
                                      static_cast<int32_t>(n), &consumed, 0, &status);
    if (written < 1) return false;
    std::memcpy(out, wide.data(),
                std::min<size_t>(wide.size(), static_cast<size_t>(c.displayLength)));
  } else if (longVar) {
    size_t n = value.size();
    while (n > 0 && (value[n - 1] == ' ' || value[n - 1] == 0)) --n;
    std::memset(out, 0, value.size() + 1);
    std::memcpy(out, value.data(), n);
  } else {
    if (c.outputLength > 0) std::memcpy(out, value.data(), static_cast<size_t>(c.outputLength));
    if (schemaFlags & QYS_SCH_NUL_AFTER) out[c.outputLength] = 0;
  }
  return true;
}

// The whole row as the schema lays it out into `out`, a copy of the schema's own output.
bool Row(const ColumnSchema& schema, const uint8_t* base, std::vector<uint8_t>* out) {
  if (schema.getFormat() == QYS_FORMAT_DISPLAY)
    for (JQExporterColumn* c : schema.columns())
      if (c->exported())
        std::memset(out->data() + (c->outputData - base), ' ', c->displayLength + 1);
  for (JQExporterColumn* c : schema.columns()) {
    if (!c->exported()) continue;
    uint8_t* at = out->data() + (c->outputData - base);
    if (schema.getFormat() == QYS_FORMAT_DISPLAY)
      Display(*c, at);
    else if (!Binary(schema.getFlags(), *c, at))
      return false;
  }
  return true;
}

}  // namespace earlier

struct ColumnKind {
  const char* name;
  int16_t dsType;
  int16_t length;
  uint32_t options;
  int16_t scale;          // numeric text: places; -2 leaves the column as it is
  int32_t displayLength;  // 0 keeps the schema's
};

// Every kind of column the conversion tells apart, the numbers at several scales (the
// widest ones overflow their field or fall back to printf's own way).
const ColumnKind kKinds[] = {
    {"INT", 496, 4, 0, -2, 0},
    {"SMALL", 500, 2, 0, -2, 0},
    {"TEXT", 452, 12, 0, -2, 0},
    {"FIXED", 448, 5, 0, -2, 0},
    {"VARY", 392, 3, 0, -2, 0},
    {"COUNTED", 460, 10, 0, -2, 0},
    {"TINY", 460, 1, 0, -2, 0},
    {"BITS", 1008, 1, 0, -2, 0},
    {"BINARY", 1018, 6, 0, -2, 0},
    {"UTF8", 1022, 8, QYS_COL_WIDE, -2, 0},
    {"LONGUTF8", 1022, 8, QYS_COL_WIDE | QYS_COL_LONGVARCHAR, -2, 0},
    {"LONGTEXT", 452, 9, QYS_COL_LONGVARCHAR, -2, 0},
    {"EMPTY", 452, 0, 0, -2, 0},
    {"NUM0", 496, 4, 0, 0, 0},
    {"NUM1", 496, 4, 0, 1, 0},
    {"NUM2", 500, 2, 0, 2, 0},
    {"NUM9", 496, 4, 0, 9, 0},
    {"NUM9WIDE", 496, 4, 0, 9, 60},
    {"NUM40", 496, 4, 0, 40, 60},
    {"NUM41", 496, 4, 0, 41, 60},
    {"NUMNEG", 496, 4, 0, -1, 30},
    {"NUMSHORT", 496, 4, 0, 3, 2},
};

// Display widths around the fast path's edges, on integer columns.
const ColumnKind kDisplayKinds[] = {
    {"INT", 496, 4, 0, -2, 0},    {"SMALL", 500, 2, 0, -2, 0},   {"TEXT", 452, 12, 0, -2, 0},
    {"NARROW", 496, 4, 0, -2, 1}, {"NONE", 496, 4, 0, -2, -1},   {"EDGE", 496, 4, 0, -2, 48},
    {"WIDER", 496, 4, 0, -2, 49}, {"WIDEST", 500, 2, 0, -2, 62}, {"FLOAT", 480, 4, 0, -2, 0},
};

// A history table's row: numbers and texts side by side, as most tables have them.
const ColumnKind kHistoryKinds[] = {
    {"TMZDIFF", 496, 4, 0, -2, 0}, {"WRITETIME", 448, 16, 0, -2, 0}, {"ORIGIN", 452, 32, 0, -2, 0},
    {"NAME", 452, 8, 0, -2, 0},    {"PCT", 496, 4, 0, -2, 0},        {"BYTES", 1018, 6, 0, -2, 0},
    {"LEVEL", 500, 2, 0, -2, 0},   {"NOTE", 392, 3, 0, -2, 0},       {"SAMPLES", 496, 4, 0, -2, 0},
};

class RowGenerator {
 public:
  explicit RowGenerator(size_t length) : length_(length) {}

  // Rows of random bytes, then rows of one kind: all NULs, all 0xFF, blanks, the widest
  // and narrowest numbers, and a NUL or a control byte at every place.
  std::vector<std::vector<uint8_t>> Rows() {
    std::vector<std::vector<uint8_t>> rows;
    std::mt19937 random(56);
    for (int i = 0; i < 2000; ++i) {
      std::vector<uint8_t> row(length_);
      for (uint8_t& b : row) b = static_cast<uint8_t>(random());
      rows.push_back(row);
    }
    for (uint8_t fill : {0x00, 0xFF, 0x20, 0x7F, 0x80, 0x01})
      rows.push_back(std::vector<uint8_t>(length_, fill));
    for (uint32_t word :
         {0x80000000u, 0x7FFFFFFFu, 0xFFFF8000u, 0x00007FFFu, 0u, 1u, 0xFFFFFFFFu}) {
      std::vector<uint8_t> row(length_);
      for (size_t i = 0; i < length_; ++i) row[i] = static_cast<uint8_t>(word >> (8 * (i % 4)));
      rows.push_back(row);
    }
    for (size_t at = 0; at < length_; ++at)
      for (uint8_t b : {0x00, 0x01, 0x0A, 0x1F, 0x7F}) {
        std::vector<uint8_t> row(length_, 'a');
        row[at] = b;
        rows.push_back(row);
      }
    return rows;
  }

 private:
  size_t length_;
};

struct Layout {
  const char* name;
  int32_t format;
  uint32_t schemaFlags;
  const ColumnKind* kinds;
  size_t count;
};

class SchemaRowsTest : public ::testing::TestWithParam<Layout> {};

// The schema of a layout; false (with a test failure) when a column is refused.
bool Describe(const Layout& layout, ColumnSchema* schema, int16_t* length) {
  schema->setFlags(layout.schemaFlags);
  int16_t offset = 0;
  for (size_t i = 0; i < layout.count; ++i) {
    const ColumnKind& k = layout.kinds[i];
    JQExporterColumn* c = nullptr;
    JQXCode status = schema->describeProperty(k.options, k.dsType, 0, "Grp", k.name, nullptr, "T",
                                              k.name, k.length, 0, 0, offset, &c);
    EXPECT_EQ(0u, status) << k.name;
    if (status != 0) return false;
    if (k.displayLength != 0) c->displayLength = std::max(k.displayLength, 0);
    if (k.displayLength < 0) c->displayLength = -1;
    if (k.scale != -2) {
      c->scale = k.scale;
      schema->setConvertNumeric(c);
    }
    offset = static_cast<int16_t>(offset + k.length);
  }
  *length = offset;
  return true;
}

// A row written at another place holds the bytes the bound output row gets, row after
// row (what one row leaves behind must not show in the next), and fails where it fails.
TEST_P(SchemaRowsTest, TheRowWrittenElsewhereIsTheBoundRow) {
  const Layout& layout = GetParam();
  ColumnSchema schema(layout.format);
  int16_t length = 0;
  ASSERT_TRUE(Describe(layout, &schema, &length));
  std::vector<uint8_t> in(static_cast<size_t>(length) + 1), out(4096, 0xEE), elsewhere(4096, 0xEE);
  ASSERT_EQ(0u, schema.bindInputColumns(in.data()));
  ASSERT_EQ(0u, schema.bindOutputColumns(out.data()));
  const size_t row = static_cast<size_t>(schema.getOutputRowLength());
  ASSERT_LT(row + 64, out.size());
  int compared = 0;
  std::vector<std::vector<uint8_t>> rows = RowGenerator(static_cast<size_t>(length)).Rows();
  for (size_t r = 0; r < rows.size(); ++r) {
    std::copy(rows[r].begin(), rows[r].end(), in.begin());
    bool bound = schema.transferData() == 0;
    std::vector<uint8_t> expected(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(row));
    ASSERT_EQ(bound, schema.transferRowTo(elsewhere.data()) == 0) << "row " << r;
    if (!bound) continue;
    ++compared;
    ASSERT_EQ(expected, std::vector<uint8_t>(elsewhere.begin(),
                                             elsewhere.begin() + static_cast<std::ptrdiff_t>(row)))
        << "row " << r;
    ASSERT_EQ(0xEE, elsewhere[row]) << "row " << r << ": written past the row";
  }
  EXPECT_GT(compared, 0);
}

// Before its output row is bound a schema converts nothing.
TEST(SchemaRows, NoRowIsWrittenBeforeTheColumnsAreBound) {
  ColumnSchema schema(QYS_FORMAT_BINARY);
  int16_t length = 0;
  ASSERT_TRUE(
      Describe(Layout{"History", QYS_FORMAT_BINARY, 0, kHistoryKinds, std::size(kHistoryKinds)},
               &schema, &length));
  std::vector<uint8_t> in(static_cast<size_t>(length)), out(256, 0xEE);
  EXPECT_EQ(JQX_ColumnsNotBound, schema.transferRowTo(out.data()));
  ASSERT_EQ(0u, schema.bindInputColumns(in.data()));
  EXPECT_EQ(JQX_ColumnsNotBound, schema.transferRowTo(out.data()));
  EXPECT_EQ(std::vector<uint8_t>(256, 0xEE), out);
}

TEST_P(SchemaRowsTest, EveryRowConvertsAsItFirstDid) {
  const Layout& layout = GetParam();
  ColumnSchema schema(layout.format);
  schema.setFlags(layout.schemaFlags);
  int16_t offset = 0;
  for (size_t i = 0; i < layout.count; ++i) {
    const ColumnKind& k = layout.kinds[i];
    JQExporterColumn* c = nullptr;
    ASSERT_EQ(0u, schema.describeProperty(k.options, k.dsType, 0, "Grp", k.name, nullptr, "T",
                                          k.name, k.length, 0, 0, offset, &c));
    if (k.displayLength != 0) c->displayLength = std::max(k.displayLength, 0);
    if (k.displayLength < 0) c->displayLength = -1;
    if (k.scale != -2) {
      c->scale = k.scale;
      schema.setConvertNumeric(c);
    }
    offset = static_cast<int16_t>(offset + k.length);
  }
  std::vector<uint8_t> in(static_cast<size_t>(offset) + 1), out(4096, 0xEE);
  ASSERT_EQ(0u, schema.bindInputColumns(in.data()));
  ASSERT_EQ(0u, schema.bindOutputColumns(out.data()));
  ASSERT_LT(static_cast<size_t>(schema.getOutputRowLength()) + 64, out.size());
  std::vector<uint8_t> expected(out);
  int failed = 0;
  std::vector<std::vector<uint8_t>> rows = RowGenerator(static_cast<size_t>(offset)).Rows();
  for (size_t r = 0; r < rows.size(); ++r) {
    std::copy(rows[r].begin(), rows[r].end(), in.begin());
    bool converted = earlier::Row(schema, out.data(), &expected);
    ASSERT_EQ(converted, schema.transferData() == 0) << "row " << r;
    if (!converted) {
      ++failed;
      expected = out;  // a failed row leaves what each path reached; start again alike
      continue;
    }
    ASSERT_EQ(expected, out) << "row " << r;
  }
  EXPECT_LT(failed, static_cast<int>(rows.size()));  // most rows are compared
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, SchemaRowsTest,
    ::testing::Values(
        Layout{"Binary", QYS_FORMAT_BINARY, 0, kKinds, std::size(kKinds)},
        Layout{"NulAfter", QYS_FORMAT_BINARY, QYS_SCH_NUL_AFTER, kKinds, std::size(kKinds)},
        Layout{"CountedText", QYS_FORMAT_BINARY, QYS_SCH_COUNTED_TEXT, kKinds, std::size(kKinds)},
        Layout{"Display", QYS_FORMAT_DISPLAY, 0, kDisplayKinds, std::size(kDisplayKinds)},
        Layout{"History", QYS_FORMAT_BINARY, 0, kHistoryKinds, std::size(kHistoryKinds)},
        Layout{"HistoryNulAfter", QYS_FORMAT_BINARY, QYS_SCH_NUL_AFTER, kHistoryKinds,
               std::size(kHistoryKinds)}),
    [](const ::testing::TestParamInfo<Layout>& info) { return std::string(info.param.name); });

}  // namespace
