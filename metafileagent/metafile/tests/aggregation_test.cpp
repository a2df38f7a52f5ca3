// Dynamic affinity of applications; aggregation, option and XML parameters of attributes.
#include "xdpudp/aggregation.h"

#include <string>
#include <vector>

#include "model_fixture.h"
#include "xdpudp/compiler.h"

namespace xdpudp::testing {
namespace {

// Feeds application and attribute records to the parser or the compiler and compares what was
// kept, and which message numbers were raised, with a table row. The kept values are joined into
// one string, so a single comparison shows both a missing part and an unexpected one. Rows share
// the fixture's runtime and anchor, so each clears the runtime before it parses and gives back
// what it received before the next row starts.
class AggregationTest : public ModelTest {
 protected:
  // Leaves out 148 and 149, so an empty expected list says nothing about those two numbers. The
  // rest stay in the order they were raised.
  std::vector<int> Messages() {
    std::vector<int> numbers;
    for (const ValidationMessage& m : runtime_.Validations())
      if (m.number != 149 && m.number != 148) numbers.push_back(m.number);
    return numbers;
  }
};

TEST_F(AggregationTest, DynamicAffinity) {
  struct Case {
    std::string record;
    std::string kept;  // "<definition>|<symbol>|<text>"
    std::vector<int> messages;
  };
  // A refused value is dropped without losing its neighbours: "MyAff" lacks the percent sign,
  // gives 182, and the text "t" is still kept. A long definition is cut instead: the percent sign
  // and 29 letters come back as the percent sign and 23, with 191. A definition with a symbol but
  // no text loses both and gives 198.
  const Case cases[] = {
      {"//APPL X AFFDEF=%MyAff AFFTEXT='My text'", "%MyAff||My text", {}},
      {"//APPL X AFFDEF=%MyAff AFFSYMBOL=Sym1", "||", {198}},
      {"//APPL X AFFDEF=MyAff AFFTEXT='t'", "||t", {182}},
      {"//APPL X AFFDEF=%ab AFFTEXT='t'", "||t", {190}},
      {"//APPL X AFFDEF=%My-Aff AFFTEXT='t'", "||t", {194}},
      {"//APPL X AFFDEF=%" + std::string(29, 'a') + " AFFTEXT='t'",
       "%" + std::string(23, 'a') + "||t",
       {191}},
      {"//APPL X AFFTEXT=' padded '", "||padded", {}},
      {"//APPL X AFFTEXT=plain", "||", {196}},
      {"//APPL X AFFSYMBOL=ab", "||", {192}},
      {"//APPL X AFFSYMBOL=a-b-c", "||", {195}},
      {"//APPL X AFFSYMBOL=Good_1", "|Good_1|", {}},
  };
  for (const Case& c : cases) {
    runtime_.Clear();
    char *definition = nullptr, *symbol = nullptr, *text = nullptr;
    // The result is 1 for refused values too, so a caller learns of a refusal from the messages.
    EXPECT_EQ(QAVP_GetDynamicAffinityParameters(c.record.c_str(), &definition, &symbol, &text), 1);
    // Null and an empty text look the same in this string: "||" means that nothing usable was
    // kept.
    std::string kept = std::string(definition ? definition : "") + "|" + (symbol ? symbol : "") +
                       "|" + (text ? text : "");
    EXPECT_EQ(kept, c.kept) << c.record;
    EXPECT_EQ(Messages(), c.messages) << c.record;
    // The three texts belong to the caller. The release takes the address of the pointer and is
    // called for all three, whatever the row kept.
    for (char** t : {&definition, &symbol, &text}) QAV0_FreeStorage(t);
  }
}

TEST_F(AggregationTest, AttributeParametersThroughTheCompiler) {
  struct Case {
    const char* record;
    std::string kept;
    std::vector<int> messages;
  };
  // Limits and spelling are tested in pairs: WHKEY 99 is kept and 100 gives 151 and -1; "avg min"
  // is put into capitals, but two blanks between the words give 152. In OPTION a bad word is
  // dropped alone: "align TYPE=Bar" keeps TYPE=Bar and raises 155. AGTIM on a D attribute raises
  // 159 while DEPRECATED on the same line stays.
  const Case cases[] = {
      {"A C 100000 AGTYP{avg min}", "agtyp=AVG MIN", {}},
      {"A C 100000 AGTYP{AVG  MIN}", "", {152}},
      {"A C 100000 AGTYP{TOT}", "", {152}},
      {"A C 100000 AGPRF{tot}", "agprf=TOT", {}},
      {"A C 100000 WHKEY{100}", "whkey=-1", {151}},
      {"A C 100000 WHKEY{99} WHSC{x y}", "whsc=x y whkey=99", {}},
      {"A C 100000 OPTION{type=Bar alignleft}", "option=TYPE=Bar ALIGNLEFT", {}},
      {"A C 100000 OPTION{TYPE=Bar ALIGNLEFT }", "option=TYPE=Bar ALIGNLEFT", {}},
      {"A C 100000 OPTION{align TYPE=Bar}", "option=TYPE=Bar", {155}},
      {"A C 100000 OPTION{TYPE=}", "", {155}},
      {"A C 100000 OPTION{PRIMARYKEY=5}", "option=PRIMARYKEY=5", {}},
      {"A C 100000 OPTION{PRIMARYKEY=200}", "", {161}},
      {"A C 100000 OPTION{PRIMARYKEY=x}", "", {160}},
      {"A C 100000 OPTION{HISTORICALTIMESTAMP}", "", {162}},
      {"A T 16 OPTION{historicaltimestamp} AGTIM", "option=HISTORICALTIMESTAMP agtim", {}},
      {"A D 8 AGTIM DEPRECATED", "deprecated", {159}},
      {"A C 100000 BEHAV{gauge}", "behav=GAUGE", {}},
      {"A D 8 BEHAV{gauge}", "", {158}},
      {"A C 100000 BEHAV{other}", "", {156}},
      {"A C 100000 WHSC{}", "", {150}},
      {"A D 8 XMLNAME=item XMLDEPTH=3", "xml=item depth=3", {}},
      {"A D 8 XMLDEPTH=x", "", {}},
  };
  for (const Case& c : cases) {
    std::string text =
        std::string("&T\n//APPL ORDERS\n//NAME T1 P 60\n//ATTRIBUTES\n") + c.record + "\n";
    runtime_.Clear();
    ApplicationEntry* application =
        QAVP_ConstructApplDataModel(anchor(), text.c_str(), -1, 1, nullptr, nullptr, 1);
    // A refused parameter must not cost the application, so this holds for the rows with messages
    // as well.
    ASSERT_NE(application, nullptr) << c.record;
    AttributeEntry* a = application->pTE->pSE->pATR;
    std::string kept;
    // Parts are separated by one blank and follow the order of the calls below, not that of the
    // record: WHKEY{99} WHSC{x y} is expected as "whsc=x y whkey=99".
    auto add = [&kept](const std::string& part) { kept += (kept.empty() ? "" : " ") + part; };
    if (AttrAggregationInfo* info = a->AttrAggregationInfo) {
      if (info->pWHSC) add(std::string("whsc=") + info->pWHSC);
      // WHKEY is a number with no null to show that it is absent, so it is written just for
      // records that name it.
      if (std::string(c.record).find("WHKEY") != std::string::npos)
        add("whkey=" + std::to_string(info->WHKEY));
      if (info->pAGTYP) add(std::string("agtyp=") + info->pAGTYP);
      if (info->pAGPRF) add(std::string("agprf=") + info->pAGPRF);
      if (info->pOPTION) add(std::string("option=") + info->pOPTION);
      if (info->pBEHAV) add(std::string("behav=") + info->pBEHAV);
      if (info->AGTIM) add("agtim");
      if (info->DEPRECATED) add("deprecated");
    }
    if (a->AttrXMLname) add(std::string("xml=") + a->AttrXMLname);
    // -1 stands for no depth. The row XMLDEPTH=x ends here with nothing kept and no message.
    if (a->AttrXMLdepth != -1) add("depth=" + std::to_string(a->AttrXMLdepth));
    EXPECT_EQ(kept, c.kept) << c.record;
    EXPECT_EQ(Messages(), c.messages) << c.record;
    // Each row builds ORDERS anew under the same anchor, so this one is released first.
    QAVP_ReleaseApplResources(anchor(), application, 1);
  }
}

// Follows the three affinity values from the //APPL record through the compiler into the
// application entry. The quotes let the text hold a blank and are not stored.
TEST_F(AggregationTest, TheApplicationKeepsItsAffinity) {
  std::string text =
      "&T\n//APPL ORDERS AFFDEF=%Orders AFFSYMBOL=Ord AFFTEXT='Order data'\n//NAME T1 P "
      "60\n//ATTRIBUTES\nA D 8\n";
  ApplicationEntry* application =
      QAVP_ConstructApplDataModel(anchor(), text.c_str(), -1, 1, nullptr, nullptr, 1);
  ASSERT_NE(application, nullptr);
  EXPECT_STREQ(application->ApplAffDef, "%Orders");
  EXPECT_STREQ(application->ApplAffSymbol, "Ord");
  EXPECT_STREQ(application->ApplAffText, "Order data");
  QAVP_ReleaseApplResources(anchor(), application, 1);
}

}  // namespace
}  // namespace xdpudp::testing
