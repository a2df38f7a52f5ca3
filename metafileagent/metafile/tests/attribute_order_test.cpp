// Registration order lists and the work file's attribute sequences.
#include "xdpudp/attribute_order.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "model_fixture.h"
#include "qtest/case_directory.h"

namespace xdpudp::testing {
namespace {

// Checks the order in which attributes are registered, from the parsing of a single work file
// record up to the finished order list of a source. Records are parsed into a chain of names; the
// order tests write such records to a file in a work directory, build sources and let the engine
// combine the file's sequence with reserved names and order numbers. Table, attribute count and
// the work file switch must be set before the list is built, because a list that exists is not
// built again.
std::vector<std::string> Chain(const WorkFileAttr* list) {
  std::vector<std::string> names;
  for (; list != nullptr; list = list->pNext) names.emplace_back(list->Name);
  return names;
}

TEST(WorkFileRecord, FieldsAndAttributeEntries) {
  struct Case {
    const char* record;
    std::vector<std::string> names;
  };
  // The table name matches in any case, and a semicolon may stand for the period after it. A
  // malformed entry ends the list but keeps the names before it: with "Y" as second name just XA
  // remains, and ZC is not reached. The marks "$[" and "[" before a name are dropped, while the
  // "$" of "$YB" belongs to the name.
  const Case cases[] = {
      {"1 TABLE1 99 abcTABLE1.XA,ab:YB,cd:ZC,ef", {"XA", "YB", "ZC"}},
      {"1 table1 99 abctable1;XA,ab:YB,c:ZC,ef", {"XA", "YB"}},  // a one-character description
      {"1 TABLE1 99 abcTABLE1.XA,ab:Y,cd:ZC,ef", {"XA"}},        // a one-character name
      {"1 TABLE1 99 abcTABLE1.XA,ab:", {"XA"}},                  // nothing after a description
      {"1 TABLE1 99 abcTABLE1.$[XA,ab:[$YB,cd:ZC,ef", {"XA", "$YB", "ZC"}},
      {"1 TABLE1 99 abcTABLE1.X A,a b:YB,cd", {"X A", "YB"}},  // blanks inside the list
      {"1 TABLE2 99 abcTABLE2.XA,ab", {}},                     // another table
      {"v1 TABLE1 99 abcTABLE1.XA,ab", {}},                    // not a version
      {"1 TABLE1 x9 abcTABLE1.XA,ab", {}},                     // not a checksum
      {"1 TABLE1 99 abcTABLE1.X", {}},                         // too short
      {"1 TABLE1 99 abcTABLEX.XA,ab", {}},                     // the list of another table
      {"1 TABLE1 99", {}},
      {"", {}},
  };
  for (const Case& c : cases) {
    // Starts at -1 so that a refused record has to write the 0 itself.
    int count = -1;
    WorkFileAttr* list = ParseWorkFileRecord(c.record, "TABLE1", &count);
    EXPECT_EQ(Chain(list), c.names) << c.record;
    EXPECT_EQ(count, static_cast<int>(c.names.size())) << c.record;
    // The chain belongs to the caller. Its names were copied above, so nothing refers to it any
    // more.
    FreeWorkFileAttributes(list);
  }
}

class OrderTest : public ModelTest {
 protected:
  void SetUp() override {
    ModelTest::SetUp();
    work_ = qtest::NamedDirectory("work", true);
    // Set before any list is built. The third argument replaces a value left by an earlier test,
    // and the path ends in a slash.
    setenv("QAV_WORK_PATH", (work_ + "/").c_str(), 1);
    application_ = Application("ORDERS");
    table_ = Table(application_);
  }
  // A source with the attributes named; "name:n" gives the order number n.
  SourceEntry* Source(const std::vector<std::string>& names) {
    SourceEntry* source =
        QAVP_InitializeSourceEntry(anchor(), table_, "BASE", nullptr, nullptr, nullptr);
    for (const std::string& spec : names) {
      size_t colon = spec.find(':');
      AttributeEntry* a = Attribute(source, spec.substr(0, colon).c_str(), "D", "8");
      if (colon != std::string::npos)
        a->AttrOrder = static_cast<int16_t>(std::stoi(spec.substr(colon + 1)));
    }
    // Counts the names of the latest source, not a sum over the table. The count is compared with
    // the length of the work file's list, so it must fit the attributes.
    table_->AttrCount = static_cast<int16_t>(names.size());
    return source;
  }
  // Replaces the whole file. Its name ends in ORD, the first three letters of ORDERS. The
  // temporary stream is closed at the end of the statement, so the content can be read at once.
  void WorkFile(const std::string& content) { std::ofstream(work_ + "/qavawORD") << content; }
  static std::vector<std::string> Order(SourceEntry* source) {
    std::vector<std::string> names;
    // The limit of 100 ends the walk if the order chain should ever run in a circle; the
    // comparison then fails instead of hanging.
    for (AttributeEntry* a = source->pAttrOrderList; a != nullptr && names.size() < 100;
         a = a->pNextOrder)
      names.emplace_back(a->AttrName);
    return names;
  }
  std::string work_;
  ApplicationEntry* application_ = nullptr;
  TableEntry* table_ = nullptr;
};

TEST_F(OrderTest, ReservedThenNumberedThenDefinitionOrder) {
  SourceEntry* source = Source({"_A", "B", "C:2", "D", "_E"});
  // Without a table the call covers the application's tables; the tests below also pass a table,
  // with or without the application.
  QAVP_ConstructAttributeOrderLinkList(application_, nullptr, 1);
  EXPECT_EQ(Order(source), (std::vector<std::string>{"_A", "C", "B", "D", "_E"}));
  // Built once: a later call leaves the list as it is.
  source->pATR->pNext->AttrOrder = 1;
  QAVP_ConstructAttributeOrderLinkList(application_, table_, 1);
  EXPECT_EQ(Order(source), (std::vector<std::string>{"_A", "C", "B", "D", "_E"}));
}

// Leaves out the K attribute and the hidden one, but an order number brings a hidden attribute
// back: "-Numbered" with number 1 comes first.
TEST_F(OrderTest, KeyTypedAndInvisibleAttributesStayOut) {
  SourceEntry* source =
      QAVP_InitializeSourceEntry(anchor(), table_, "BASE", nullptr, nullptr, nullptr);
  Attribute(source, "Visible", "D", "8");
  Attribute(source, "-Hidden", "D", "8");
  Attribute(source, "Kind", "K");
  AttributeEntry* numbered = Attribute(source, "-Numbered", "D", "8");
  numbered->AttrOrder = 1;
  // Set by hand, because this test adds its attributes without the Source helper.
  table_->AttrCount = 4;
  QAVP_ConstructAttributeOrderLinkList(nullptr, table_, 1);
  EXPECT_EQ(Order(source), (std::vector<std::string>{"Numbered", "Visible"}));
}

TEST_F(OrderTest, TheWorkFileSequenceWithNewAttributesAtTheEnd) {
  WorkFile("1 TABLE1 7 abcTABLE1.DD,dd:BB,dd:CC,dd:_A,dd:_E,dd\n");
  struct Case {
    std::vector<std::string> attributes;
    int useWorkFile;
    int checkReserved;
    std::vector<std::string> order;
  };
  // In the first row _A stays in front and CC follows because of its number 2; the rest come in
  // file order, DD, BB, _E, without repeating the two already placed. FF is not in the file and
  // goes behind _E. The third row has four attributes against five listed, so the file is ignored.
  const Case cases[] = {
      {{"_A", "BB", "CC:2", "DD", "_E"}, 1, 1, {"_A", "CC", "DD", "BB", "_E"}},
      {{"_A", "BB", "CC:2", "DD", "FF", "_E"}, 1, 1, {"_A", "CC", "DD", "BB", "_E", "FF"}},
      // Fewer attributes than the work file lists: the default sequence.
      {{"_A", "BB", "CC:2", "DD"}, 1, 1, {"_A", "CC", "BB", "DD"}},
      // Not asked for, or in validation mode: the file is not read.
      {{"_A", "BB", "CC:2", "DD", "_E"}, 0, 1, {"_A", "CC", "BB", "DD", "_E"}},
      {{"_A", "BB", "CC:2", "DD", "_E"}, 1, 0, {"_A", "CC", "BB", "DD", "_E"}},
  };
  int round = 0;
  for (const Case& c : cases) {
    // ORDA, ORDB and so on share their first three letters, so they all lead to the file qavawORD.
    std::string name = "ORD" + std::string(1, static_cast<char>('A' + round++));
    application_ = Application(name.c_str());  // a fresh table each time, the same file
    // Must come before Source, which adds to the table held in table_.
    table_ = Table(application_);
    SourceEntry* source = Source(c.attributes);
    table_->UseWorkFileOrder = static_cast<int16_t>(c.useWorkFile);
    QAVP_ConstructAttributeOrderLinkList(application_, table_, c.checkReserved);
    EXPECT_EQ(Order(source), c.order)
        << c.attributes.size() << " " << c.useWorkFile << c.checkReserved;
  }
}

// The decision is made for the table as a whole: the first source has no XX, so the second keeps
// definition order too, although it holds all three listed names.
TEST_F(OrderTest, AnUnmatchedNameGivesEverySourceTheDefaultSequence) {
  WorkFile("1 TABLE1 7 abcTABLE1.DD,dd:XX,dd:CC,dd\n");
  table_->UseWorkFileOrder = 1;
  SourceEntry* first = Source({"BB", "CC", "DD"});
  SourceEntry* second = Source({"BB", "CC", "DD", "XX"});  // would match on its own
  QAVP_ConstructAttributeOrderLinkList(application_, table_, 1);
  EXPECT_EQ(Order(first), (std::vector<std::string>{"BB", "CC", "DD"}));
  EXPECT_EQ(Order(second), (std::vector<std::string>{"BB", "CC", "DD", "XX"}));
}

TEST_F(OrderTest, TheLastRecordOfATableWinsAndHelpEndsTheFile) {
  // The second record for TABLE1 replaces the first, so DD and EE are expected. The empty first
  // line and the carriage return do no harm, and FF stands behind @HELP and is not read.
  WorkFile(
      "\n1 TABLE1 7 abcTABLE1.AA,dd:BB,dd:CC,dd\r\n1 TABLE2 7 abcTABLE2.ZZ,dd\n"
      "2 TABLE1 8 abcTABLE1.DD,dd:EE,dd\n@HELP\n3 TABLE1 9 abcTABLE1.FF,dd\n");
  int count = -1;
  WorkFileAttr* list = QAVP_LoadWorkFileAttributes(application_, table_, nullptr, &count);
  EXPECT_EQ(Chain(list), (std::vector<std::string>{"DD", "EE"}));
  EXPECT_EQ(count, 2);
  // A list passed in is returned as it is and not loaded again, so there is still one chain to
  // free.
  EXPECT_EQ(QAVP_LoadWorkFileAttributes(application_, table_, list, &count), list);
  FreeWorkFileAttributes(list);
  count = -1;
  std::filesystem::remove(work_ + "/qavawORD");
  EXPECT_EQ(QAVP_LoadWorkFileAttributes(application_, table_, nullptr, &count), nullptr);
  EXPECT_EQ(count, -1);  // no file: the count stays
  // Without an application the result is null, just as it is without a file.
  EXPECT_EQ(QAVP_LoadWorkFileAttributes(nullptr, table_, nullptr, &count), nullptr);
}

}  // namespace
}  // namespace xdpudp::testing
