// Searches of the model by application, table, subnode and attribute name.
#include "xdpudp/lookups.h"

#include <string>
#include <vector>

#include "model_fixture.h"

namespace xdpudp::testing {
namespace {

// Fixture for the lookups that need a model. Each test builds its own applications, tables and
// sources under the anchor, then checks results by pointer, or by node name where a list comes
// back.
class LookupTest : public ModelTest {
 protected:
  SourceEntry* Source(TableEntry* table, const char* node, int state = QAVP_Active) {
    SourceEntry* source =
        QAVP_InitializeSourceEntry(anchor(), table, "BASE", nullptr, nullptr, nullptr);
    EXPECT_NE(source, nullptr);
    // EXPECT_NE records a failure but does not leave the function, and ASSERT_NE cannot be used in
    // a function that returns a value, so the null case needs its own return before the fields are
    // touched.
    if (source == nullptr) return nullptr;
    // The node name a partner or the statement would give.
    QAV0_FreeStorage(&source->pSourceNodeName);
    // Assigned only after the old name was released; the other way round would lose the old
    // storage and free the new name.
    source->pSourceNodeName = EngineText(node);
    source->SourceState = static_cast<int16_t>(state);
    return source;
  }
  // The node names of a pNextAct list.
  static std::vector<std::string> Names(SourceEntry* first) {
    std::vector<std::string> names;
    // The limit of 50 ends the walk if the links ever form a ring. The comparison then fails on
    // too many names instead of the test hanging.
    for (SourceEntry* s = first; s != nullptr && names.size() < 50; s = s->pNextAct)
      names.emplace_back(s->pSourceNodeName);
    return names;
  }
};

TEST(SubNodeName, WholeTailOrHead) {
  struct Case {
    const char* node;
    const char* source;
    bool match;
  };
  // "ost1" is the tail of "box.host1" and is still expected to fail, so a source name with a dot
  // is not simply compared from its end. An empty node name counts as a match.
  const Case cases[] = {
      {"host1", "host1", true},
      {"host1", "inst_host1", true},         // no dot: the end of the name
      {"host1", "host1.example.com", true},  // reaches the dot: the beginning
      {"host1", "box.host1", false},         // "box.h" differs
      {"ost1", "box.host1", false},
      {"box", "box.host1", true},  // node before the dot: the end, "box" of "box"
      {"x", "box.host1", false},
      {"host10", "host1", false},  // longer than the source's name
      {"Host1", "host1", false},   // bytes, not case
      {"", "host1", true},
  };
  // The loop goes on after a failed row, so the two names are added to the message to tell which
  // row it was.
  for (const Case& c : cases)
    EXPECT_EQ(SubNodeNameMatches(c.node, c.source), c.match) << c.node << " " << c.source;
}

TEST_F(LookupTest, SourceBySubNode) {
  ApplicationEntry* orders = Application("ORDERS");
  TableEntry* table1 = Table(orders, "TABLE1");
  TableEntry* table2 = Table(orders, "TABLE2");
  // The case below asks for this source by its full name. "box.host1" is asked for in the same way
  // and is found, so the state alone accounts for the null result.
  Source(table1, "ready.host1", QAVP_Ready);
  SourceEntry* inst = Source(table1, "inst_host1");
  // Output here and Input on the next source show that these states are served as well as Active.
  SourceEntry* fqdn = Source(table2, "host1.example.com", QAVP_Output);
  SourceEntry* box = Source(table2, "box.host1", QAVP_Input);
  struct Case {
    const char* subnode;
    SourceEntry* found;
  };
  // "host1:ORDERSTABLE1AB" splits into node "host1", application "ORDERS", table "TABLE1" and two
  // closing characters. "host1:ORDERSAB" leaves nothing for the table, so sources in both tables
  // would match and the first, inst_host1, is returned.
  const Case cases[] = {
      {"host1:ORDERSTABLE1AB", inst},
      {"host1:ORDERSTABLE2AB", fqdn},
      {"box.host1:ORDERSTABLE2AB", box},
      {"ready.host1:ORDERSTABLE1AB", nullptr},  // Ready is not served
      {"host1:ORDERSAB", inst},                 // group size 0: every table
      {"host1:ORDERSA", nullptr},               // shorter than the two characters
      {"host1:ORDERS", nullptr},
      {"host1:ORDERSTABLE3AB", nullptr},
      {"host1:OTHERTABLE1AB", nullptr},
      {"host1ORDERSTABLE1AB", nullptr},  // no ":"
      {"", nullptr},
  };
  for (const Case& c : cases)
    EXPECT_EQ(QAVP_LocateSourceBySubNode(anchor(), c.subnode), c.found) << c.subnode;
  EXPECT_EQ(QAVP_LocateSourceBySubNode(anchor(), nullptr), nullptr);
}

TEST_F(LookupTest, PolicySourcesOfTheFirstApplicationThatHasAny) {
  ApplicationEntry* quiet = Application("ORD");  // "ORDERS..." begins with it too
  Source(Table(quiet, "T"), "nothere");
  ApplicationEntry* orders = Application("ORDERS");
  TableEntry* table1 = Table(orders, "TABLE1");
  TableEntry* table2 = Table(orders, "TABLE2");
  Source(table1, "inst_host1");
  // Its name fits "host1" exactly, so only the Ready state keeps it out of the expected list.
  Source(table1, "host1", QAVP_Ready);
  Source(table2, "host1.example.com");
  Source(table2, "other");
  // "ORDERSXTAB" begins with this name too, and its source matches, but ORDERS comes earlier and
  // already has matches, so nothing from here may join the list.
  ApplicationEntry* later = Application("ORDERSX");
  Source(Table(later, "T"), "host1");
  // ORD is tried first, but its only source does not match and the search moves on. The result
  // links sources of both ORDERS tables in table order, although "XTAB" names neither table.
  EXPECT_EQ(Names(QAVP_LocatePolicySourceBySubNode(anchor(), "host1:ORDERSXTAB")),
            (std::vector<std::string>{"inst_host1", "host1.example.com"}));
  EXPECT_EQ(Names(QAVP_LocatePolicySourceBySubNode(anchor(), "nothere:ORDXX")),
            std::vector<std::string>{"nothere"});
  EXPECT_EQ(QAVP_LocatePolicySourceBySubNode(anchor(), "nobody:ORDERSTABLE1AB"), nullptr);
  EXPECT_EQ(QAVP_LocatePolicySourceBySubNode(anchor(), "no colon"), nullptr);
  EXPECT_EQ(QAVP_LocatePolicySourceBySubNode(anchor(), nullptr), nullptr);
}

TEST_F(LookupTest, ApplicationsAndTablesByName) {
  ApplicationEntry* orders = Application("ORDERS");
  ApplicationEntry* lower = Application("stock");
  TableEntry* upper = Table(orders, "Status");
  // Both names give STATUS in upper case. A search for "STATUS" therefore fits both tables, and
  // the one added first is expected.
  TableEntry* exact = Table(orders, "status");
  struct AppCase {
    const char* name;
    int length;
    ApplicationEntry* found;
  };
  // The searched text is not folded: "orders" does not find ORDERS, while "STOCK" finds stock
  // through its upper-cased name. "stockTABLE" with length 5 fails because the exact lower-case
  // spelling counts only when it is the whole text.
  const AppCase apps[] = {
      {"ORDERS", 6, orders},  {"ORDERSTABLE1", 6, orders},  // inside a longer text
      {"orders", 6, nullptr}, {"stock", 5, lower},          // the whole text
      {"STOCK", 5, lower},    {"stockTABLE", 5, nullptr},  {"ORDER", 5, nullptr}, {"", 0, nullptr},
  };
  for (const AppCase& c : apps)
    EXPECT_EQ(QAVP_LocateApplicationByName(anchor(), c.name, c.length), c.found) << c.name;
  EXPECT_EQ(QAVP_LocateApplicationByName(anchor(), nullptr, 3), nullptr);
  struct TableCase {
    const char* name;
    int length;
    TableEntry* found;
  };
  // Only the given length is compared, so "STATUSX" with 6 is STATUS. A length of 40 runs past the
  // end of the text and must find nothing, as must zero and negative lengths.
  const TableCase tables[] = {
      {"STATUS", 6, upper},  // the upper-cased copy of Status
      {"status", 6, exact},  // only the table named exactly so
      {"STATUSX", 6, upper},   {"Status", 6, upper},    {"STAT", 4, nullptr},
      {"STATUS", 40, nullptr}, {"STATUS", -1, nullptr}, {"", 0, nullptr},
  };
  for (const TableCase& c : tables)
    EXPECT_EQ(QAVP_LocateTableByName(orders, c.name, c.length), c.found)
        << c.name << " " << c.length;
}

TEST_F(LookupTest, SetAttributesOfSnmpApplications) {
  ApplicationEntry* snmp = Application("ORDERS");
  snmp->SNMPappl = 1;
  Table(snmp, "EMPTY");  // a table without a source is passed over
  TableEntry* table1 = Table(snmp, "TABLE1");
  SourceEntry* first = Source(table1, "n1");
  Attribute(first, "Count", "C", "100");
  AttributeEntry* status = Attribute(first, "Status", "D", "8");
  SourceEntry* second = Source(table1, "n2");
  Attribute(second, "Second", "D", "8");  // only the first source of a table counts
  ApplicationEntry* plain = Application("PLAIN");
  // Same attribute name and same shape as under ORDERS, so the missing SNMPappl setting is what
  // makes the PLAIN case return null.
  Attribute(Source(Table(plain, "T"), "n3"), "Status", "D", "8");
  struct Case {
    const char* parm;
    AttributeEntry* found;
  };
  // The two keywords may come in either order and blanks after "=" are skipped, but both need a
  // value. The attribute name must agree in full: neither "Stat" nor "Statuses" finds Status.
  const Case cases[] = {
      {"APPLNAME=ORDERS ATTR=Status", status},
      {"ATTR=Status APPLNAME=  ORDERS", status},
      {"APPLNAME=ORDERS ATTR=Stat", nullptr},
      {"APPLNAME=ORDERS ATTR=Statuses", nullptr},
      {"APPLNAME=ORDERS ATTR=Second", nullptr},
      {"APPLNAME=PLAIN ATTR=Status", nullptr},  // not an SNMP application
      {"APPLNAME=ORDERS", nullptr},
      {"ATTR=Status", nullptr},
      {"APPLNAME= ATTR=Status", nullptr},
  };
  for (const Case& c : cases)
    EXPECT_EQ(QAVP_LocateSetAttribute(anchor(), c.parm), c.found) << c.parm;
}

TEST_F(LookupTest, ApplicationsDefinedByAMetafileName) {
  ApplicationEntry* orders = Application("ORDERS");
  orders->pMetaFileKey = EngineText("ORDERS.MDL");
  ApplicationEntry* stock = Application("STOCK1");
  // Without the leading "." and separator this key reads META\STOCK.MDL, with the stem META\STOCK.
  // The directory stays part of it, so "stock" alone matches neither the stem nor the application
  // name STOCK1.
  stock->pMetaFileKey = EngineText(".\\META\\STOCK.MDL");
  ApplicationEntry* named = Application("Named");
  struct Case {
    const char* name;
    ApplicationEntry* found;
  };
  const Case cases[] = {
      {"orders.mdl", orders},   // the metafile name in any case
      {"Orders", orders},       // the stem, without its extension
      {"./orders", orders},     // leading "." and separators skipped
      {"orders.txt", nullptr},  // a "." after the first character: no stem rule
      {".\\META\\STOCK.MDL", stock},
      {"META\\STOCK", stock},
      {"stock", nullptr},
      {"stock1", stock},  // the application name
      {"NAMED", named},
      {"NAM", nullptr},
      {"", nullptr},
  };
  for (const Case& c : cases)
    EXPECT_EQ(QAVP_CheckApplicationExistence(anchor(), c.name), c.found) << c.name;
  EXPECT_EQ(QAVP_CheckApplicationExistence(anchor(), nullptr), nullptr);
}

TEST_F(LookupTest, StartActionsByIdAndOwner) {
  auto entry = [](const char* owner, const char* name, int id, int autoStart) {
    auto* e = static_cast<ActionEntry*>(QAV0_GetStorage(sizeof(ActionEntry)));
    e->ActionOwner = EngineText(owner);
    e->ActionName = EngineText(name);
    e->ActionID = id;
    e->AutoStartEntry = static_cast<uint16_t>(autoStart);
    return e;
  };
  // The first two entries share ID 7 and the owner with the third, but one has no auto start and
  // the other is a stop action. A lookup that went by ID and owner alone would return entries[0]
  // instead of entries[2].
  ActionEntry* entries[] = {
      entry("SNMPAUTOINIT", "SNMPSTARTGET", 7, 0), entry("SNMPAUTOINIT", "SNMPSTOPGET", 7, 1),
      entry("SNMPAUTOINIT", "SNMPSTARTGET", 7, 1), entry("OTHER", "SNMPSTARTGET", 8, 1)};
  // The last entry's pNext is left as QAV0_GetStorage gave it; the list relies on that being null
  // to end.
  for (size_t i = 0; i + 1 < std::size(entries); ++i) entries[i]->pNext = entries[i + 1];
  anchor()->pXE = entries[0];
  EXPECT_EQ(QAVP_LocateStartActionByID(anchor(), 7, "SNMPAUTOINIT"), entries[2]);
  EXPECT_EQ(QAVP_LocateStartActionByID(anchor(), 8, "OTHER"), entries[3]);
  EXPECT_EQ(QAVP_LocateStartActionByID(anchor(), 8, "SNMPAUTOINIT"), nullptr);
  EXPECT_EQ(QAVP_LocateStartActionByID(anchor(), 7, "OTHER"), nullptr);
  // The list is detached before its entries are freed, so the anchor is not left pointing at
  // released storage.
  anchor()->pXE = nullptr;
  // The owner and name texts go first, because they can be reached only through the entry. The
  // last call gets the address of the loop's copy, so the array itself keeps the old pointers and
  // must not be used afterwards.
  for (ActionEntry* e : entries) {
    QAV0_FreeStorage(&e->ActionOwner);
    QAV0_FreeStorage(&e->ActionName);
    QAV0_FreeStorage(&e);
  }
}

}  // namespace
}  // namespace xdpudp::testing
