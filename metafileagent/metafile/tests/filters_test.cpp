// Attribute filters: conditions parsed, checked against the attribute and compiled.
#include "xdpudp/filters.h"

#include <chrono>
#include <string>
#include <vector>

#include "model_fixture.h"
#include "xdpudp/list.h"
#include "xdpudp/patterns.h"

namespace xdpudp::testing {
namespace {

class FilterTest : public ModelTest {
 protected:
  void SetUp() override {
    ModelTest::SetUp();
    table_ = Table(Application());
    source_ = QAVP_InitializeSourceEntry(anchor(), table_, "BASE", nullptr, nullptr, nullptr);
    ASSERT_NE(source_, nullptr);
  }
  // The elements of a filter: "<type><offset>:<text or value>", with " r<type>=<text>"
  // for a replacement and " u<offset>=<pattern>" for an UNLESS pattern.
  static std::string Elements(AttrFilterInfo* info) {
    if (info == nullptr) return "(none)";
    std::string text;
    QAVP_ListElement* cursor = nullptr;
    while (QAVP_ListElement* element = QAVP_GetNextListElement(&info->FilterList, &cursor)) {
      auto* f = reinterpret_cast<AttrFilter*>(element);
      if (!text.empty()) text += ";";
      text += f->FilterType + std::to_string(f->FilterOffset) + ":";
      text += f->AttrFilterString != nullptr ? f->AttrFilterString : std::to_string(f->FilterValue);
      if (f->ReplaceType != 0)
        text += " r" + std::to_string(f->ReplaceType) + "=" + f->AttrFilterReplaceString;
      if (f->AttrFilterReverseString != nullptr)
        text += " u" + std::to_string(f->UnlessOffset) + "=" + f->AttrFilterReverseString;
      if ((f->FilterType == 'X' || f->FilterType == 'Y') && f->FilterRegEx == nullptr) text += " !";
    }
    return text;
  }
  std::vector<int> Messages() {
    std::vector<int> numbers;
    for (const ValidationMessage& m : runtime_.Validations()) numbers.push_back(m.number);
    return numbers;
  }
  TableEntry* table_ = nullptr;
  SourceEntry* source_ = nullptr;
};

TEST_F(FilterTest, FilterTextsGiveTheirElements) {
  struct Case {
    const char* spec;
    const char* type;
    const char* size;
    std::string elements;
    char operation;
    int accept;
    std::vector<int> messages;
  };
  const Case cases[] = {
      {"+{SCAN(0,error)}", "D", "20", "S0:error", ' ', 1, {}},
      {"-{MATCH(2,ab) OR SCAN(0,cd)}", "D", "20", "M2:ab;S0:cd", '|', 0, {}},
      {"+{NUMBER>(0,100) AND NUMBER<(0,200)}", "C", "1000", ">0:100;<0:200", '&', 1, {}},
      {"+{number>=(0,1) and number<=(0,2) AND NUMBER!=(0,3)}",
       "C",
       nullptr,
       "G0:1;L0:2;N0:3",
       '&',
       1,
       {}},
      {"+{SCAN(0,a) AND MATCH(0,b) OR SCAN(0,c)}", "D", "20", "S0:a;M0:b;S0:c", '|', 1, {75}},
      {"+{SCAN(0,x)}", "C", nullptr, "(none)", ' ', 1, {76}},
      {"+{SCAN(20,x)}", "D", "20", "(none)", ' ', 1, {71}},
      {"+{SCAN(19,x)}", "D", "20", "S19:x", ' ', 1, {}},
      {"+{SCANREGEX(0,a(b)c)}", "D", "20", "X0:a(b)c", ' ', 1, {}},
      {"+{SRX(0,x),RF(y)}", "D", "20", "X0:x r1=y", ' ', 1, {}},
      {"+{MRX(0,x),REPLACEALL($1-y)}", "D", "20", "Y0:x r2=$1-y", ' ', 1, {}},
      {"-{SRX(0,x),RF(y)}", "D", "20", "X0:x", ' ', 0, {171}},
      {"+{MATCH(0,x),REPLACEALL(y)}", "D", "20", "M0:x", ' ', 1, {175}},
      {"+{SCAN(0,x)} OR SCAN(0,y)}", "D", "20", "S0:x;S0:y", '|', 1, {}},  // the extra brace
      {"+SCAN(0,x)", "D", "20", "(none)", ' ', 1, {67}},
      {"*{SCAN(0,x)}", "D", "20", "S0:x", ' ', 1, {66}},  // an accept filter assumed
      {"+{FOO(0,x)}", "D", "20", "(none)", ' ', 1, {69}},
      {"+{SCAN(x,y)}", "D", "20", "(none)", ' ', 1, {70}},
      {"+{SCAN(-1,y)}", "D", "20", "(none)", ' ', 1, {70}},
      {"+{NUMBER=(0,5)}", "D", "20", "(none)", ' ', 1, {77}},
      {"+{NUMBER=(0,40000)}", "C", "100", "(none)", ' ', 1, {72}},
      {"+{SCAN(0,abcdefghijklmnopqrstuvwxyz)}", "D", "20", "(none)", ' ', 1, {72}},
      {"+{SCAN(0,   )}", "D", "20", "S0:   ", ' ', 1, {}},  // blanks are the value
      {"+{NUMBER>(0,3000000000)}", "C", "4294967295", ">0:3000000000", ' ', 1, {}},
      {"+{SRX(0,err),U(0,^ok)}", "D", "20", "X0:err u0=^ok", ' ', 1, {}},
      {"+{SRX(0,err),UNLESS(2,ok),RF(z)}", "D", "20", "X0:err r1=z u2=ok", ' ', 1, {}},
      {"+{SRX(0,a),U(0,b),U(0,c)}", "D", "20", "X0:a u0=b", ' ', 1, {173}},
      {"+{SRX(0,a),U(b)}", "D", "20", "(none)", ' ', 1, {70}},
      {"+{SRX(0,[a)}", "D", "20", "(none)", ' ', 1, {170}},
      {"+{SRX(3,^a)}", "D", "20", "X3:^a", ' ', 1, {177}},
      // A ")" that nothing allows to end the condition belongs to the value.
      {"+{SCAN(0,a) XOR SCAN(0,b)}", "D", "20", "S0:a) XOR SCAN(0,b", ' ', 1, {}},
      {"+{SCAN(0,a)AND SCAN(0,b)}", "D", "20", "S0:a;S0:b", '&', 1, {189}},
      {"+{SCAN(0,a) SCAN(0,b)}", "D", "20", "S0:a", '|', 1, {174, 74}},
      {"+{SCAN(0,a}", "D", "20", "(none)", ' ', 1, {68}},
      {"+{SCAN(0,a)} @help {text}", "D", "20", "S0:a", ' ', 1, {}},
      {"+{}", "D", "20", "(none)", ' ', 1, {}},
  };
  int index = 0;
  for (const Case& c : cases) {
    runtime_.Clear();
    AttributeEntry* attribute =
        Attribute(source_, ("A" + std::to_string(index++)).c_str(), c.type, c.size);
    ASSERT_NE(attribute, nullptr) << c.spec;
    std::string spec = c.spec;
    AttrFilterInfo* info = QAVP_InitializeAttrFilterInfo(anchor(), source_, attribute, spec.data());
    EXPECT_EQ(Elements(info), c.elements) << c.spec;
    EXPECT_EQ(Messages(), c.messages) << c.spec;
    if (info != nullptr) {
      EXPECT_EQ(info->FilterOperation, c.operation) << c.spec;
      EXPECT_EQ(info->AcceptFilter, c.accept) << c.spec;
      attribute->AttrFilterInfo = info;  // released with the application
    }
  }
}

TEST_F(FilterTest, TheAttributeCarriesItsFilterAndMarksItsSource) {
  std::string none = "+{SCAN(0,x)}";
  AttributeEntry* counter = QAVP_InitializeAttrEntry(anchor(), source_, "Count",
                                                     const_cast<char*>(std::string("C").c_str()),
                                                     nullptr, 0, 0, nullptr, none.data());
  ASSERT_NE(counter, nullptr);  // a refused filter keeps the attribute
  EXPECT_EQ(counter->AttrFilterInfo, nullptr);
  EXPECT_EQ(source_->UsingFilters, 0);

  table_->RecordSetInfo = static_cast<RecordSetInfo*>(QAV0_GetStorage(sizeof(RecordSetInfo)));
  std::string spec = "+{SRX(0,(a+)+b)}";
  std::string type = "D";
  AttributeEntry* text = QAVP_InitializeAttrEntry(anchor(), source_, "Text", type.data(), "4000", 0,
                                                  0, nullptr, spec.data());
  ASSERT_NE(text, nullptr);
  ASSERT_NE(text->AttrFilterInfo, nullptr);
  EXPECT_EQ(source_->UsingFilters, 1);
  EXPECT_EQ(source_->RecordSetNewlineChecking, 1);
  // A pattern that backtracks for ever ends at the pattern limits as no match.
  auto* filter = reinterpret_cast<AttrFilter*>(text->AttrFilterInfo->FilterList.head);
  std::string run(3000, 'a');
  int at = -1;
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(QAV0_IsRegExPatternMatch(filter->FilterRegEx, run.c_str(), 0, &at), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
  EXPECT_EQ(QAV0_IsRegExPatternMatch(filter->FilterRegEx, "aab", 0, &at), 1);
}

}  // namespace
}  // namespace xdpudp::testing
