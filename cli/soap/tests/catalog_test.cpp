// The attribute catalog and its reader: hand-written attribute files of a hub's tables,
// and the source tree's attribute files beside what the history export's reader finds in
// them.
#include "qsoap/catalog.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "qsoap/attribute_parser.h"
#include "qsoapstrings/string_routines.h"
#include "qtest/test_directory.h"
#include "qtest/trace_capture.h"
#include "qys/attributes.h"

namespace {

const std::string kFixtures = std::string(QUENDAL_SOURCE) + "/tests/fixtures/soap/attributes";

// Gives "column=attribute" for each column in table order. A null table gives an empty list, so a
// missing table shows up as a failed comparison instead of a crash.
std::vector<std::string> Columns(const WSQL_Table* table) {
  std::vector<std::string> out;
  for (size_t i = 0; table != nullptr && i < table->columnCount(); ++i) {
    const WSQL_Column* column = table->columnAt(i);
    out.push_back(std::string(column->getName()) + "=" + column->getAttributeName());
  }
  return out;
}

TEST(AttributeReader, EntriesKeywordsAndExclusions) {
  WSQL_Catalog catalog;
  WSQL_AttributeParser reader(&catalog);
  // Capturing has to begin before the files are read, since the messages checked further down
  // arise during parsing.
  qtest::TraceCapture trace("ERROR");
  ASSERT_EQ(reader.parseFile(kFixtures.c_str(), "y7srv_hub.atr"), 0);
  ASSERT_EQ(reader.parseFile(kFixtures.c_str(), "qmx_second.atr"), 0);
  ASSERT_EQ(reader.parseFile(kFixtures.c_str(), "xry_hidden.atr"), 0);
  // A file that cannot be found gives 8, and the tables read before it stay in the catalog.
  EXPECT_EQ(reader.parseFile(kFixtures.c_str(), "missing.atr"), 8);

  // Upper case as read, the table cut at its first blank; the second file adds a column.
  const WSQL_Table* hub = catalog.GetTable("Y7SRV.TSITSTSH");
  ASSERT_NE(hub, nullptr);
  EXPECT_STREQ(hub->getObjectName(), "Situation_Status_Log");
  EXPECT_EQ(Columns(hub),
            (std::vector<std::string>{"SITNAME=Situation_Name", "ATTRNAME=AttrName", "COUNT=Count",
                                      "HIDDEN=Hidden_Field", "DELTA=Delta", "SECOND=Second_File"}));
  struct Typed {
    const char* column;
    int type;
    int scale;
  } types[] = {{"sitname", 452, 0}, {"ATTRNAME", 496, 2}, {"count", 1022, 0}, {"hidden", 0, 0}};
  // The names are given in mixed case on purpose: findColumn("sitname") has to find SITNAME.
  for (const Typed& t : types) {
    const WSQL_Column* column = hub->findColumn(t.column);
    ASSERT_NE(column, nullptr) << t.column;
    EXPECT_EQ(column->getType(), t.type) << t.column;
    EXPECT_EQ(column->getScale(), t.scale) << t.column;
  }
  EXPECT_TRUE(trace.Has("Unknown column type Y7SRV.TSITSTSH type=11"));

  // vale then vali, vali then vale: a pair each; two vale lines in a row: none.
  const WSQL_Column* delta = hub->findColumnByAttribute("delta");
  ASSERT_NE(delta, nullptr);
  ASSERT_NE(delta->getEnumerationList(), nullptr);
  std::vector<std::string> pairs;
  for (const WSQL_Enum& pair : *delta->getEnumerationList())
    pairs.push_back(pair.getVale() + "=" + pair.getVali());
  EXPECT_EQ(pairs, (std::vector<std::string>{"Open=1", "Closed=2"}));
  EXPECT_TRUE(trace.Has("Error: vale value lost: Lost"));
  EXPECT_STREQ(delta->GetEnumeration("2"), "Closed");
  const char* unmatched = "9";
  // Both sides are char pointers, so this compares addresses: a value with no matching pair comes
  // back as the caller's own pointer. Such a result lives no longer than the argument.
  EXPECT_EQ(delta->GetEnumeration(unmatched), unmatched);
  EXPECT_EQ(hub->findColumn("SITNAME")->GetEnumeration(unmatched), unmatched);

  // Another application: HIDDEN, opgr 0 and a doubly dotted name drop the entry; one
  // without a column stays pending and is overwritten.
  const WSQL_Table* mixed = catalog.GetTable("QMX.TSITSTSH");
  ASSERT_NE(mixed, nullptr);
  EXPECT_EQ(Columns(mixed), (std::vector<std::string>{"SHORT=Same_Short", "GROUPONE=Group_One",
                                                      "LASTCOL=Last_One"}));
  EXPECT_TRUE(trace.Has("Invalid attribute - Two.Points"));
  EXPECT_EQ(Columns(catalog.GetTable("XRY.XT")),
            (std::vector<std::string>{"KEPT=Kept", "HIDKEPT=Hidden_Kept"}));
}

TEST(AttributeReader, ALongLineIsCutAndItsRestSkipped) {
  WSQL_Catalog catalog;
  WSQL_AttributeParser reader(&catalog);
  ASSERT_EQ(reader.parseFile(kFixtures.c_str(), "qmy_long.atr"), 0);
  // The rest of the long line ("tabl QMYEVIL") is no line of its own.
  EXPECT_EQ(catalog.GetTable("QMY.QMYEVIL"), nullptr);
  const WSQL_Table* table = catalog.GetTable("QMY.LONGTAB");
  ASSERT_NE(table, nullptr);
  ASSERT_EQ(table->columnCount(), 3u);
  EXPECT_STREQ(table->columnAt(2)->getName(), "THIRD");
  const std::string second = table->columnAt(1)->getAttributeName();
  // The over-long name is kept up to 79 characters; the prefix check below shows that its
  // beginning survived.
  EXPECT_EQ(second.size(), 79u);
  EXPECT_EQ(second.rfind("Second_A", 0), 0u);
}

TEST(AttributeReader, DirectoryScanTakesFilesNamedAtr) {
  WSQL_Catalog catalog;
  WSQL_AttributeParser reader(&catalog);
  setenv("JQ_ATTRLIB", kFixtures.c_str(), 1);
  EXPECT_STREQ(reader.getDirectoryVariable(), "JQ_ATTRLIB");
  // With a null directory the reader takes the path from the environment variable named above.
  EXPECT_EQ(reader.parseDir(nullptr), 0);
  EXPECT_EQ(catalog.TableNames(),
            (std::vector<std::string>{"QMX.TSITSTSH", "QMY.LONGTAB", "XRY.XT", "Y7SRV.TSITSTSH"}));
  unsetenv("JQ_ATTRLIB");
  setenv("ATTRLIB", "/nonexistent/attrlib", 1);
  WSQL_Catalog empty;
  WSQL_AttributeParser none(&empty);
  // A directory that does not exist gives a nonzero status and leaves the catalog empty.
  EXPECT_NE(none.parseDir(nullptr), 0);
  EXPECT_TRUE(empty.TableNames().empty());
}

// A FIFO planted among the attribute files is refused, not waited on.
TEST(AttributeReader, APlantedFifoIsNotWaitedOn) {
  const std::string directory = qtest::FreshDirectory("soap-attributes-fifo");
  // Opening a FIFO for reading normally blocks until a writer opens it. No writer ever comes here,
  // so a plain open would hang the test.
  ASSERT_EQ(mkfifo((directory + "/planted.atr").c_str(), 0600), 0);
  // A regular file beside the FIFO shows that the scan goes on to the other entries: appl QRZ and
  // tabl T must still arrive as QRZ.T.
  std::ofstream(directory + "/real.atr") << "entr ATTR\nappl QRZ\ntabl T\nname G.A\ncolu C\n";
  setenv("JQ_ATTRLIB", directory.c_str(), 1);
  WSQL_Catalog catalog;
  WSQL_AttributeParser reader(&catalog);
  reader.parseDir(nullptr);
  unsetenv("JQ_ATTRLIB");
  EXPECT_EQ(catalog.TableNames(), std::vector<std::string>{"QRZ.T"});
}

TEST(AttributeCatalog, LookupsByNameObjectAndUnqualifiedName) {
  WSQL_Catalog catalog;
  ASSERT_EQ(catalog.AddTable(std::make_unique<WSQL_Table>("Y7SRV.TSITSTSH", "Sit_Log", "")), 0);
  ASSERT_EQ(catalog.AddTable(std::make_unique<WSQL_Table>("QMX.TSITSTSH", "", "b.atr")), 0);
  // A second table under an existing key is refused and changes nothing: the object name checked
  // below is still the default one, not "again".
  EXPECT_NE(catalog.AddTable(std::make_unique<WSQL_Table>("QMX.TSITSTSH", "again", "")), 0);
  EXPECT_NE(catalog.GetTable("Y7SRV.TSITSTSH"), nullptr);
  // The qualified name is matched with its case, whereas the object name below is found in any
  // case.
  EXPECT_EQ(catalog.GetTable("y7srv.tsitstsh"), nullptr);
  ASSERT_NE(catalog.GetTableByObject("sit_log"), nullptr);
  EXPECT_STREQ(catalog.GetTableByObject("SIT_LOG")->getName(), "Y7SRV.TSITSTSH");
  // An empty object name is the qualified name; tree order is key order.
  EXPECT_STREQ(catalog.GetTable("QMX.TSITSTSH")->getObjectName(), "QMX.TSITSTSH");
  // Two tables share this unqualified name. QMX sorts before Y7SRV, so it is the one returned
  // although it was added later.
  EXPECT_STREQ(catalog.GetUnqualifiedTable("TSITSTSH")->getName(), "QMX.TSITSTSH");
  EXPECT_EQ(catalog.GetUnqualifiedTable("tsitstsh"), nullptr);

  WSQL_Table* table = catalog.GetTable("Y7SRV.TSITSTSH");
  auto column = std::make_unique<WSQL_Column>("SITNAME", "Situation_Name");
  // A column that has been given no type reports 2.
  EXPECT_EQ(column->getType(), 2);
  auto list = std::make_unique<WSQL_EnumList>();
  list->emplace_back("Open", nullptr);
  list->back().addVali("1");
  column->setEnumeration(std::move(list));
  // The table takes over the column here, and the column took over the list above; both local
  // pointers are empty afterwards, so later checks go through the table.
  table->addColumn(std::move(column));
  const WSQL_Table copy(*table);
  EXPECT_STREQ(copy.getFileName(), "");
  // A copy keeps the attribute file it came from.
  EXPECT_STREQ(WSQL_Table(*catalog.GetTable("QMX.TSITSTSH")).getFileName(), "b.atr");
  ASSERT_EQ(copy.columnCount(), 1u);
  // The copy owns column objects of its own, and the enumeration is copied with them: "1" still
  // translates to "Open".
  EXPECT_NE(copy.columnAt(0), table->columnAt(0));
  EXPECT_STREQ(copy.columnAt(0)->GetEnumeration("1"), "Open");
  EXPECT_TRUE(table->removeColumn(table->columnAt(0)));
  EXPECT_EQ(table->columnCount(), 0u);

  // The file name is matched without regard to case, so B.ATR removes the table recorded with
  // b.atr. The other table has an empty file name and stays.
  EXPECT_EQ(catalog.RemoveAttributeFile("B.ATR"), 0);
  EXPECT_EQ(catalog.TableNames(), std::vector<std::string>{"Y7SRV.TSITSTSH"});
  // The table went with its file, so removing it by name now fails.
  EXPECT_NE(catalog.RemoveTable("QMX.TSITSTSH"), 0);
}

// Requests add tables and columns while others look up and walk columns.
TEST(AttributeCatalog, AdditionsBesideReaders) {
  WSQL_Catalog catalog;
  ASSERT_EQ(catalog.AddTable(std::make_unique<WSQL_Table>("APP.BASE", "Base", "")), 0);
  std::vector<std::thread> threads;
  // Table names carry the thread number and never collide, while all four threads add columns C0
  // to C199 to the same base table.
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&catalog, t] {
      for (int i = 0; i < 200; ++i) {
        const std::string name = "APP.T" + std::to_string(t) + "_" + std::to_string(i);
        catalog.AddTable(std::make_unique<WSQL_Table>(name.c_str(), "", ""));
        catalog.GetTable("APP.BASE")
            ->addColumn(std::make_unique<WSQL_Column>(("C" + std::to_string(i)).c_str(), "A"));
        const WSQL_Table* base = catalog.GetTableByObject("base");
        // columnCount() is read again at each step because other threads may be adding columns
        // during the walk, so the loop's end can move.
        for (size_t c = 0; c < base->columnCount(); ++c) base->findColumn("C0");
      }
    });
  for (std::thread& thread : threads) thread.join();
  // 4 threads times 200 tables, and APP.BASE.
  EXPECT_EQ(catalog.TableNames().size(), 801u);
  // Columns of the same name are all kept: each of the 200 names was added four times, giving 800.
  // A lost update would show as a smaller count.
  EXPECT_EQ(catalog.GetTable("APP.BASE")->columnCount(), 800u);
}

// The source tree's attribute files (ATTRLIB of this test) through the process's catalog
// and through the history export's reader.
TEST(AttributeCatalog, TheSourceTreesFilesAsTheHistoryExportReadsThem) {
  WSQL_Catalog* catalog = WSQL_getCatalog();
  ASSERT_NE(catalog, nullptr);
  // Repeated calls hand out the same catalog object.
  EXPECT_EQ(WSQL_getCatalog(), catalog);
  // The history export's reader has to be initialised before the look-ups below can be compared
  // with the catalog.
  ASSERT_EQ(ATTR1_Initialize(), 0);
  size_t columns = 0;
  for (const std::string& name : catalog->TableNames()) {
    const WSQL_Table* table = catalog->GetTable(name.c_str());
    const std::string application = name.substr(0, name.find('.'));
    char foundApplication[12] = {};
    char foundTable[12] = {};
    // Goes back from the object name to application and table. A failed look-up ends the test,
    // since the comparisons below would have nothing to check.
    ASSERT_EQ(ATTR1_GetApplTable(table->getObjectName(), foundApplication, foundTable), 1) << name;
    EXPECT_EQ(application + "." + foundTable, name);
    EXPECT_STREQ(foundApplication, application.c_str());
    for (size_t i = 0; i < table->columnCount(); ++i, ++columns) {
      const WSQL_Column* column = table->columnAt(i);
      // This reader is asked by unqualified table and column name, without the application in
      // front.
      const std::string key = std::string(table->getUnqualifiedName()) + "." + column->getName();
      char attribute[66] = {};
      int16_t scale = 0;
      int16_t precision = 0;
      ASSERT_EQ(ATTR1_GetAttributeName(key.c_str(), attribute, &scale, &precision), 1) << key;
      // The catalog holds attribute names in cleaned form, so the other reader's name goes through
      // the same cleaning before the two are compared.
      WSQL_cleanIdentifier(attribute);
      EXPECT_STREQ(column->getAttributeName(), attribute) << key;
      EXPECT_EQ(column->getScale(), scale) << key;
    }
  }
  // Every entry of the files: qrm.atr and y7srv.atr.
  EXPECT_EQ(catalog->TableNames().size(), 8u);
  // The fixed totals guard the loop above: with an empty or partly filled catalog it would compare
  // little or nothing and still pass.
  EXPECT_EQ(columns, 78u);
}

}  // namespace
