// Records cut into the attributes of a source, and the row step around the cut.
#include "xdpudp/record_cutting.h"

#include <vector>

#include "row_fixture.h"
#include "xdpudp/io_buffers.h"

namespace xdpudp::testing {
namespace {

// An attribute of a case: name, type, size, begin and end delimiters ("" none).
struct Field {
  const char* name;
  const char* type;
  const char* size;
  const char* begin;
  const char* end;
};

class RecordCuttingTest : public RowValueTest {
 protected:
  void Define(const std::vector<Field>& fields) {
    while (source_->pATR != nullptr) QAVP_ReleaseAttributeEntry(source_, source_->pATR);
    for (const Field& f : fields) {
      AttributeEntry* a = Attribute(f.name, f.type, f.size);
      if (a == nullptr) continue;
      if (f.begin[0] != '\0') {
        a->AttrDelimiterBegin = Literal(f.begin);
        a->AttrDelimiterBeginSize = static_cast<int16_t>(strlen(f.begin));
      }
      if (f.end[0] != '\0') {
        a->AttrDelimiterEnd = Literal(f.end);
        a->AttrDelimiterEndSize = static_cast<int16_t>(strlen(f.end));
      }
    }
  }
  std::vector<std::string> Values() {
    std::vector<std::string> values;
    for (const AttributeEntry* a = source_->pATR; a != nullptr; a = a->pNext)
      values.push_back(Value(a));
    return values;
  }
  // The row step of a record in an I/O buffer, as the file server runs it.
  int Step(const std::string& record) {
    int32_t size = static_cast<int32_t>(record.size());
    auto* buffer = static_cast<BufferHeader*>(
        QAV0_GetStorage(static_cast<int32_t>(sizeof(BufferHeader)) + size + 1));
    buffer->BuffSize = static_cast<int32_t>(sizeof(BufferHeader)) + size + 1;
    buffer->BuffState = QAVP_BUFF_VALID_DATA;
    buffer->DataLength = size;
    memcpy(QAVP_BufferData(buffer), record.data(), record.size());
    IOEntry io{};
    io.pSSE = source_;
    int passes = QAVP_MoveDataFromBufferToAttr(anchor(), &io, buffer);
    EXPECT_EQ(buffer->BuffState, QAVP_BUFF_NOT_IN_USE);
    QAV0_FreeStorage(&buffer);
    return passes;
  }
};

TEST_F(RecordCuttingTest, Records) {
  using V = std::vector<std::string>;
  struct Case {
    std::vector<Field> fields;
    std::string record;
    V values;
    int loaded;
  };
  const Case cases[] = {
      {{{"A", "D", "8", "", ","}, {"B", "D", "8", "", ""}}, "a,b", V{"a", "b"}, 2},
      {{{"A", "D", "8", "", " "}, {"B", "D", "8", "", " "}}, "  x   y", V{"x", "y"}, 2},
      {{{"A", "D", "8", "", " "}, {"B", "D", "8", "", " "}}, "x  ", V{"x", "(empty)"}, 1},
      {{{"A", "D", "8", "[", "]"}}, "x] [v]", V{"v"}, 1},
      {{{"A", "D", "8", "[", "]"}}, "x] v", V{"x"}, 1},  // no end after the begin: no skip
      {{{"A", "D", "8", "", ";"}, {"B", "D", "8", "", ";"}, {"C", "D", "8", "", ";"}},
       "a;b",
       V{"a", "b", "(empty)"},
       2},
      {{{"A", "D", "8", "", "::"}, {"B", "D", "8", "", "::"}}, "a:b::c", V{"a:b", "c"}, 2},
      {{{"A", "D", "8", "", "\t"}, {"B", "D", "8", "", "\t"}}, "a b\tc", V{"a b", "c"}, 2},
      {{{"A", "D", "8", "", ","}, {"Rest", "Z", "20", "", ","}}, "a,b,c,d", V{"a", "b,c,d"}, 2},
      {{{"Line", "R", "20", "", ""}, {"B", "D", "8", "", ","}}, "a,b", V{"a,b", "(empty)"}, 1},
      {{{"A", "C", nullptr, "", ","}, {"B", "G", nullptr, "", ","}}, "12,-3", V{"12", "-3"}, 2},
      // A zero byte ends the record.
      {{{"A", "D", "8", "", ","}, {"B", "D", "8", "", ","}, {"C", "D", "8", "", ","}},
       std::string("a,b\0c,d", 7),
       V{"a", "b", "(empty)"},
       2},
      // Fixed widths: bytes as they stand.
      {{{"A", "D", "3", "", ""}, {"B", "D", "4", "", ""}}, "abcdefghij", V{"abc", "defg"}, 2},
  };
  for (const Case& c : cases) {
    Define(c.fields);
    int32_t count = -1;
    int32_t loaded = QAVP_MoveDataToAttr(anchor(), source_, c.record.data(),
                                         static_cast<int32_t>(c.record.size()), &count);
    EXPECT_EQ(Values(), c.values) << c.record;
    EXPECT_EQ(loaded, c.loaded) << c.record;
  }
}

TEST_F(RecordCuttingTest, FixedWidthCountsCharactersOfUtf8Sources) {
  Define({{"Wide", "U", "10", "", ""}, {"Next", "D", "8", "", ""}});
  source_->UTF8DataSource = 1;
  std::string record;
  for (int i = 0; i < 12; ++i) record += "\xC3\xA4";
  int32_t count = 0;
  QAVP_MoveDataToAttr(anchor(), source_, record.data(), static_cast<int32_t>(record.size()),
                      &count);
  std::string ten;
  for (int i = 0; i < 10; ++i) ten += "\xC3\xA4";
  EXPECT_EQ(Values()[0], ten) << "ten characters, twenty bytes";
  EXPECT_EQ(Values()[1], "\xC3\xA4\xC3\xA4");
}

TEST_F(RecordCuttingTest, AnEmptyRecordKeepsThePreviousRow) {
  Define({{"A", "D", "8", "", ","}});
  QAVP_MoveDataToAttr(anchor(), source_, "a,", 2, nullptr);
  int32_t count = -1;
  EXPECT_EQ(QAVP_MoveDataToAttr(anchor(), source_, "", 0, &count), 0);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(Values(), (std::vector<std::string>{"a"}));
}

TEST_F(RecordCuttingTest, DerivedValuesFollowTheAttributesBeforeThem) {
  Define({{"First", "D", "8", "", ","}, {"Second", "D", "8", "", ","}});
  AttributeEntry* joined = Attribute("Joined", "D", "16");
  joined->AttrOper1 = source_->pATR;
  joined->AttrOper2 = source_->pATR->pNext;
  joined->ConcatAttr = 1;
  QAVP_MoveDataToAttr(anchor(), source_, "ab,cd", 5, nullptr);
  EXPECT_EQ(Value(joined), "abcd");
}

// File and script rows: empty attributes get blanks or zeros, a key without a value
// drops the row, DataSequence 255 passes as cut.
TEST_F(RecordCuttingTest, RowStepOfFileSources) {
  source_->SourceType = QAVP_SOURCE_FILE;
  Define({{"A", "D", "8", "", ","}, {"B", "D", "8", "", ","}, {"N", "C", nullptr, "", ","}});
  EXPECT_EQ(Step("a"), 1);
  EXPECT_EQ(Values(), (std::vector<std::string>{"a", " ", "0"}));

  source_->pATR->pNext->KeyAttr = 1;
  EXPECT_EQ(Step("a"), 0) << "the key attribute has no value";
  source_->DataSequence = 255;
  EXPECT_EQ(Step("a"), 1);
  EXPECT_EQ(Values(), (std::vector<std::string>{"a", "(empty)", "(empty)"}));
}

TEST_F(RecordCuttingTest, RowStepFiltersAndSkipsNonNumericRows) {
  Define({{"A", "D", "8", "", ","}, {"N", "G", nullptr, "", ","}});
  std::string filter = "+{SCAN(0,keep)}";
  source_->pATR->AttrFilterInfo =
      QAVP_InitializeAttrFilterInfo(anchor(), source_, source_->pATR, filter.data());
  ASSERT_NE(source_->pATR->AttrFilterInfo, nullptr);
  source_->UsingFilters = 1;
  EXPECT_EQ(Step("keep,1"), 1);
  EXPECT_EQ(Step("drop,1"), 0);
  source_->SkipNonNumeric = 1;
  EXPECT_EQ(Step("keep,x1"), 0);
  source_->DataSequence = 255;
  EXPECT_EQ(Step("drop,1"), 1) << "sequence 255 is not filtered";
}

}  // namespace
}  // namespace xdpudp::testing
