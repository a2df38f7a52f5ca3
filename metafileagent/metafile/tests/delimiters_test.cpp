// Delimiter texts of sources and attributes, the end-delimiter cut and duplicate
// attributes, through the routines and through the compiler.
#include "xdpudp/delimiters.h"

#include <string>
#include <vector>

#include "model_fixture.h"
#include "xdpudp/compiler.h"

namespace xdpudp::testing {
namespace {

// "<begin>|<end>" with sizes, "-" for none.
std::string Shown(const char* begin, const char* end, int beginSize, int endSize) {
  auto one = [](const char* text, int size) {
    if (text == nullptr) return std::string("-");
    std::string shown;
    for (int i = 0; i < size; ++i)
      shown += text[i] == '\t'   ? std::string("TAB")
               : text[i] == '\n' ? std::string("LF")
                                 : std::string(1, text[i]);
    return shown + "/" + std::to_string(size);
  };
  return one(begin, beginSize) + " " + one(end, endSize);
}

class DelimiterTest : public ModelTest {};

TEST_F(DelimiterTest, SourceDelimiterTexts) {
  struct Case {
    const char* spec;
    std::string shown;
    std::vector<int> messages;
  };
  const Case cases[] = {
      {nullptr, "-  /1", {}},
      {"';'", "- ;/1", {}},
      {"'[]'", "[/1 ]/1", {}},
      {"'tab'", "- TAB/1", {}},
      {"'TABLE'", "- TAB/1", {}},
      {"'0x7c'", "- |/1", {}},
      {"'none'", "- -", {}},
      {"'newline'", "- LF/1", {}},
      {"'abc'", "-  /1", {82}},
      {"abc", "-  /1", {52}},
      {"''", "-  /1", {}},
      {"'\xC3\xA9\xE2\x82\xAC'", "\xC3\xA9/2 \xE2\x82\xAC/3", {}},  // two UTF-8 characters
  };
  for (const Case& c : cases) {
    runtime_.Clear();
    char* begin = nullptr;
    char* end = nullptr;
    int16_t beginSize = -1, endSize = -1;
    QAVP_CheckAttributeDelimiter(c.spec, &begin, &end, &beginSize, &endSize);
    EXPECT_EQ(Shown(begin, end, beginSize, endSize), c.shown) << (c.spec ? c.spec : "(null)");
    std::vector<int> messages;
    for (const ValidationMessage& m : runtime_.Validations()) messages.push_back(m.number);
    EXPECT_EQ(messages, c.messages) << (c.spec ? c.spec : "(null)");
    QAV0_FreeStorage(&begin);
    QAV0_FreeStorage(&end);
  }
}

TEST_F(DelimiterTest, AttributeOptionsThroughTheCompiler) {
  struct Case {
    const char* record;
    std::string shown;
    std::vector<int> messages;
  };
  const Case cases[] = {
      {"A D 8 DLM=''", "- -", {}},
      {"A D 8 DLM=','", "- ,/1", {}},
      {"A D 8 DLM='()'", "(/1 )/1", {}},
      {"A D 8 DLM='xyz'", "- ;/1", {82}},  // the source's delimiters stay
      {"A D 8 DLM=\\t", "- TAB/1", {}},
      {"A D 8 DLM='\\t'", "\\/1 t/1", {}},
      {"A D 8 DLMSTRBGN='<b>'", "- <b>/3", {}},
      {"A D 8 DLMSTRBGN='<b>' DLMSTREND='</b>'", "<b>/3 </b>/4", {}},
      {"A D 8 DLM='\xE2\x82\xAC'", "- \xE2\x82\xAC/3", {}},  // one character of three bytes
      {"A D 8 DLM='\xC3\xA9'", "\xC3/1 \xA9/1", {}},         // two bytes: begin and end
  };
  for (const Case& c : cases) {
    std::string text =
        std::string("&T\n//APPL ORDERS\n//NAME T1 P 60\n//ATTRIBUTES ';'\n") + c.record + "\n";
    runtime_.Clear();
    ApplicationEntry* application =
        QAVP_ConstructApplDataModel(anchor(), text.c_str(), -1, 1, nullptr, nullptr, 1);
    ASSERT_NE(application, nullptr) << c.record;
    AttributeEntry* a = application->pTE->pSE->pATR;
    EXPECT_EQ(Shown(a->AttrDelimiterBegin, a->AttrDelimiterEnd, a->AttrDelimiterBeginSize,
                    a->AttrDelimiterEndSize),
              c.shown)
        << c.record;
    std::vector<int> messages;
    for (const ValidationMessage& m : runtime_.Validations())
      if (m.number != 149) messages.push_back(m.number);
    EXPECT_EQ(messages, c.messages) << c.record;
    QAVP_ReleaseApplResources(anchor(), application, 1);
  }
}

TEST_F(DelimiterTest, EndDelimiterCutAndDuplicates) {
  std::string text =
      "&T\n//APPL ORDERS\n//NAME T1 P 60\n//ATTRIBUTES\nSize N 8\nSize N 8\nSize D 8\nSize C 10\n"
      "Cut D 16 DLM='|'\nPlain D 16\n";
  runtime_.Clear();
  ApplicationEntry* application =
      QAVP_ConstructApplDataModel(anchor(), text.c_str(), -1, 1, nullptr, nullptr, 1);
  ASSERT_NE(application, nullptr);
  std::vector<std::string> names;
  SourceEntry* source = application->pTE->pSE;
  for (AttributeEntry* a = source->pATR; a != nullptr; a = a->pNext)
    names.emplace_back(a->AttrName);
  EXPECT_EQ(names, (std::vector<std::string>{"Size", "Size2", "Size3", "Cut", "Plain"}));
  std::vector<ValidationMessage> expected = {
      {149, "ORDERS"}, {15, "Size"}, {16, "Size2"}, {16, "Size3"}};
  EXPECT_EQ(runtime_.Validations(), expected);
  AttributeEntry* cut = source->pATR->pNext->pNext->pNext;
  AttributeEntry* plain = cut->pNext;
  for (AttributeEntry* a : {cut, plain}) {
    memcpy(a->AttrValue, "abc|def ghi", 11);
    a->ActualAttrValueSize = 11;
    EXPECT_EQ(QAVP_ApplyAttributeEndDelimiter(a), 1);
  }
  EXPECT_EQ(std::string(cut->AttrValue, static_cast<size_t>(cut->ActualAttrValueSize)), "abc");
  EXPECT_EQ(plain->ActualAttrValueSize, 11);  // the default blank is the row parser's
  QAVP_ReleaseApplResources(anchor(), application, 1);

  // A renamed 200-character name keeps its suffix within the 200 characters.
  std::string longName(200, 'n');
  text = "&T\n//APPL ORDERS\n//NAME T1 P 60\n//ATTRIBUTES\n" + longName + " N 8\n" + longName +
         " D 8\n";
  application = QAVP_ConstructApplDataModel(anchor(), text.c_str(), -1, 1, nullptr, nullptr, 1);
  ASSERT_NE(application, nullptr);
  EXPECT_EQ(std::string(application->pTE->pSE->pATR->pNext->AttrName), std::string(199, 'n') + "2");
  QAVP_ReleaseApplResources(anchor(), application, 1);
}

}  // namespace
}  // namespace xdpudp::testing
