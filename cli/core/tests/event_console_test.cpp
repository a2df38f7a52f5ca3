// SITINFO settings against a usage catalogue of the test and the known ids 1 and 2.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "catalogue_tree.h"
#include "qclcore/text_utilities.h"

namespace {

const std::vector<std::string> kKnown = {"1", "2", "10", "9", "3", "4", "5"};

void UsageCatalogue(qcltest::CatalogueTree& tree) {
  std::string messages;
  for (auto [id, text] : {std::pair{"042U", "SEV"},
                          {"043U", "TFWD"},
                          {"044U", "TDST"},
                          {"053U", "ATOM"},
                          {"054U", "COUNT"},
                          {"051U", "Y"},
                          {"052U", "N"}})
    messages +=
        std::string("<Message ID=\"QCLUSG") + id + "\"><MsgText>" + text + "</MsgText></Message>";
  tree.Messages("qclsitUsg.xml", messages);
}

TEST(EventConsole, SitinfoIsCheckedAndNormalised) {
  struct Case {
    const char* sitinfo;
    std::vector<std::string> known;
    int result;
    const char* out;  // when the result is 0
  };
  const std::vector<std::string> oneTwo = {"1", "2"};
  const Case cases[] = {
      {"SEV=Critical;TFWD=Y;TDST=2,1,2;COUNT=5", oneTwo, 0,
       "SEV=Critical;TFWD=Y;TDST=1,2;COUNT=5;"},
      {"", oneTwo, 0, ""},
      {"SEV=critical", oneTwo, 1, nullptr},
      {"SEV=", oneTwo, 1, nullptr},
      {"TFWD=n;ATOM=", oneTwo, 0, "TFWD=n;ATOM=;"},
      {"TFWD=maybe", oneTwo, 2, nullptr},
      {"TDST=1,2,3,4,5,9", kKnown, 3, nullptr},
      {"TDST=1,2,3,4,5", kKnown, 0, "TDST=1,2,3,4,5;"},
      {"TDST=1,7", oneTwo, 3, nullptr},
      {"TDST=", oneTwo, 3, nullptr},
      {"COUNT=0", oneTwo, 5, nullptr},
      {"COUNT=012", oneTwo, 5, nullptr},
      {"COUNT=1000", oneTwo, 5, nullptr},
      {"COUNT=1a", oneTwo, 5, nullptr},
      {"COUNT=999", oneTwo, 0, "COUNT=999;"},
      {"SEV=Minor;;ATOM=x~COUNT=0;BOGUS=1", oneTwo, 0, "SEV=Minor;ATOM=x;"},
      {"TDST=10,9", kKnown, 0, "TDST=10,9;"},
      {"COLOR=red", oneTwo, 6, nullptr},
      {"XSEV=Minor", oneTwo, 6, nullptr},
  };
  qcltest::CatalogueTree tree;
  UsageCatalogue(tree);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sitinfo);
    std::string text = c.sitinfo;
    std::vector<char> out(text.size() + 3, '#');
    out.back() = '\0';
    const std::string before(out.data());
    EXPECT_EQ(validateEvantra(text.data(), c.known, out.data()), c.result);
    EXPECT_EQ(std::string(out.data()), c.out != nullptr ? c.out : before);
  }
}

TEST(EventConsole, Helpers) {
  char out[32] = "unchanged";
  EXPECT_EQ(validateEventID("2,1,1", {"1", "2"}, out), 0);
  EXPECT_STREQ(out, "1,2");
  std::strcpy(out, "unchanged");
  EXPECT_EQ(validateEventID("1,3", {"1", "2"}, out), 1);
  EXPECT_STREQ(out, "unchanged");
  EXPECT_EQ(Noofdelims("a,b,,c", ","), 3);
  EXPECT_EQ(Noofdelims("abc", ";x"), 0);
  EXPECT_EQ(Noofdigits("0123"), 4);
  EXPECT_EQ(Noofdigits(""), 0);
  EXPECT_EQ(Noofdigits("12a"), -1);
}

}  // namespace
