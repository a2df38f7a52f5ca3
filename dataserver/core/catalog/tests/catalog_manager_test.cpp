// The catalog manager over a catalog file of the installation recipe: every lookup of a
// cache user, or of a file user when the entry switches caching off, answered alike; users
// and tables; the cache's build, its statistics, its fall-back to the file and its rebuild.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <string>
#include <thread>

#include "catalog_fixture.h"
#include "catalog_objects.h"
#include "qbscore/qbstr.h"
#include "qlbcore/catalog_records.h"
#include "qtest/trace_capture.h"
#include "trie_layout.h"

namespace {

using namespace cattest;
using qlbcore::catalog::CatalogAnchor;

CatalogAnchor* Anchor() { return qlbcore::catalog::Anchor(); }

class CatalogManager : public ::testing::Test {
 protected:
  void SetUp() override {
    qbstrcmd("ENABLE ERRLOG WARNING");
    directory_ = qtest::FreshDirectory("catalog");
    ASSERT_FALSE(directory_.empty());
    host_ = std::make_unique<CatalogHost>(directory_);
    ASSERT_NO_FATAL_FAILURE(MakeCatalogFile(host_->file(), CatalogRecords()));
  }
  void TearDown() override {
    EXPECT_EQ(0, vdcterm());
    EXPECT_EQ(Anchor(), nullptr);
    host_.reset();
  }
  VDC_Handle Open() {
    VDC_Handle user{};
    EXPECT_EQ(0, vdcopen(&user));
    return user;
  }
  static int32_t Close(const VDC_Handle& user) {
    return Lookups(user).CloseCatalog(VDC_Word(user), user.object);
  }

  std::string directory_;
  std::unique_ptr<CatalogHost> host_;
};

TEST_F(CatalogManager, EveryLookupOfTheCatalog) {
  qtest::TraceCapture trace("ERROR");
  ASSERT_EQ(0, vdcinit()) << trace.Text();
  const bool file = host_->CachingOff();
  EXPECT_EQ(Anchor()->cacheState, file ? 3 : 0);
  if (file) EXPECT_TRUE(trace.Has("Catalog caching bypassed as specified in Config file"));
  EXPECT_TRUE(trace.Has(file ? "" : "Invalid catalog input record: \"QKNT     UNDEFINED"))
      << trace.Text();
  const VDC_Handle user = Open();
  const VDC_Group1& calls = Lookups(user);
  const uint32_t word = VDC_Word(user);

  VDC_ApplicationRecord application;
  ASSERT_EQ(0, calls.GetApplication(word, user.object, Name("KNT"), Name("06"), &application));
  EXPECT_EQ(Text(application.name), "KNT");
  EXPECT_EQ(application.level.width, 10);
  EXPECT_EQ(Text(application.description), "Host agent attributes");
  EXPECT_EQ(Text(application.dllName), "KNTDLL");
  EXPECT_EQ(5, calls.GetApplication(word, user.object, Name("KNT"), Name("07"), &application));
  // Names longer than their catalog fields are refused.
  EXPECT_EQ(1, calls.GetApplication(word, user.object, Name("KNTAPPLNX"), Name("06"), &application));

  VDC_TableRecord table;
  VDC_Handle process{}, thread{}, history{};
  ASSERT_EQ(0, calls.GetTable(word, user.object, 'T', Name("KNT"), Name("NTPROCESS"), &process, &table));
  EXPECT_EQ(Text(table.pathName), "PATH1");
  EXPECT_EQ(table.pathName.width, 16);
  EXPECT_EQ(Text(table.historyLocator), "HISTLOC");
  EXPECT_EQ(table.shareFlag, 'Y');
  EXPECT_EQ(process.number, 1);
  ASSERT_EQ(0, calls.GetTable(word, user.object, 'T', Name("KNT"), Name("NTTHREAD"), &thread, &table));
  EXPECT_EQ(thread.number, 2);
  ASSERT_EQ(0, calls.GetTable(word, user.object, 'H', Name("KNT"), Name("HISTORY"), &history, &table));
  EXPECT_EQ(Text(table.pathName), "HPATH");
  EXPECT_EQ(5, calls.GetTable(word, user.object, 'T', Name("KNT"), Name("NOSUCH"), nullptr, &table));
  EXPECT_EQ(1, calls.GetTable(word, user.object, 'T', Name("KNT"), Name("TABLENAME12"), nullptr, &table));

  struct ColumnCase {
    const char* column;
    int32_t status;
    const char* table;
    const char* application;
    const char* domainApplication;
    int16_t type;
    char generic;
  } columns[] = {
      {"PID", 0, "NTPROCESS", "KNT", "KNT", 496, 'N'},
      {"NAME", 0, "NTPROCESS", "KNT", "KNT", 453, 'N'},  // 1022 without NLS, nullable
      {"ORIGINNODE", 0, "", "KNT", "SYSTEM", 452, 'Y'},  // application-wide, system domain
      {"TIMESTAMP", 0, "", "QHB", "SYSTEM", 452, 'Y'},   // the system application's
      {"NOWHERE", 5, "", "", "", 0, 'N'},
  };
  for (const ColumnCase& c : columns) {
    SCOPED_TRACE(c.column);
    VDC_ColumnRecord column;
    ASSERT_EQ(c.status, calls.GetColumn(VDC_Word(process), process.object, Name(c.column), &column));
    if (c.status != 0) continue;
    EXPECT_EQ(Text(column.column), c.column);
    EXPECT_EQ(Text(column.table), c.table);
    EXPECT_EQ(Text(column.application), c.application);
    EXPECT_EQ(Text(column.domainApplication), c.domainApplication);
    EXPECT_EQ(column.dataType, c.type);
    EXPECT_EQ(column.genericFlag, c.generic);
  }
  // The walk of a table's columns, then 5, then from the first again.
  for (int round = 0; round < 2; ++round) {
    std::vector<std::string> walked;
    VDC_ColumnRecord column;
    int32_t status = 0;
    while ((status = calls.GetColumn(VDC_Word(process), process.object, Name("*"), &column)) == 0) {
      walked.push_back(Text(column.column));
      EXPECT_EQ(column.genericFlag, 'N');
    }
    EXPECT_EQ(status, 5);
    EXPECT_EQ(walked, (std::vector<std::string>{"CPU", "NAME", "PID"}));
  }

  VDC_JoinRecord join;
  ASSERT_EQ(0, calls.GetJoin(VDC_Word(process), process.object, VDC_Word(thread), thread.object,
                             Name("PID"), Name("OWNERPID"), &join));
  EXPECT_EQ(Text(join.toTable), "NTTHREAD");
  EXPECT_EQ(Text(join.linkerParm), "LINKPARM");
  EXPECT_EQ(5, calls.GetJoin(VDC_Word(thread), thread.object, VDC_Word(process), process.object,
                             Name("OWNERPID"), Name("PID"), &join));

  VDC_ParmRecord parm;
  ASSERT_EQ(0, calls.GetParm(word, user.object, Name("KNT"), Name("PROBEPARM"), nullptr, &parm));
  EXPECT_EQ(parm.level, 1);
  ASSERT_EQ(parm.compiledLength, 7);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(parm.data), 7), std::string("HELLO\x0c\x00", 7));
  EXPECT_EQ(5, calls.GetParm(word, user.object, Name("KNT"), Name("NOPARM"), nullptr, &parm));

  VDC_ViewRecord view;
  if (file) {
    ASSERT_EQ(0, calls.GetView(word, user.object, Name("KNT"), Name("TOPCPU"), &view));
    EXPECT_EQ(view.length, 141u);
    EXPECT_EQ(view.capacity, 141u);
    EXPECT_EQ(std::string(view.text, 20), "SELECT NAME, CPU FRO");
  } else {
    EXPECT_EQ(5, calls.GetView(word, user.object, Name("KNT"), Name("TOPCPU"), &view));
  }

  for (int round = 0; round < 2; ++round) {
    VDC_IndexRecord index;
    ASSERT_EQ(0, calls.GetIndex(VDC_Word(process), process.object, &index));
    EXPECT_EQ(Text(index.column), "NAME");
    EXPECT_EQ(index.sequence, 2);
    EXPECT_EQ(index.order, 'D');
    ASSERT_EQ(0, calls.GetIndex(VDC_Word(process), process.object, &index));
    EXPECT_EQ(Text(index.column), "PID");
    EXPECT_EQ(Text(index.index), "BYPID");
    EXPECT_EQ(5, calls.GetIndex(VDC_Word(process), process.object, &index));
  }
  VDC_InstallRecord install;
  ASSERT_EQ(0, calls.GetInstall(word, user.object, Name("KNT"), Name("PKGKNT"), &install));
  EXPECT_EQ(Text(install.installDate), "2026010100000000");
  EXPECT_EQ(Text(install.attributeTable), "KNTATTR");
  EXPECT_EQ(5, calls.GetInstall(word, user.object, Name("KNT"), Name("PKGKNT"), &install));

  uint8_t classNumber = 0;
  uint16_t capacity = 0;
  uint32_t maximum = 0;
  EXPECT_EQ(0, vdcgetkd('Z', &classNumber, &capacity, &maximum));
  EXPECT_EQ(capacity, 37);
  EXPECT_EQ(classNumber, 11);
  EXPECT_EQ(0, vdcgetkd('C', &classNumber, &capacity, &maximum));
  EXPECT_EQ(maximum, file ? 0u : 4u);  // counted while the cache is built
  EXPECT_EQ(1, vdcgetkd('@', &classNumber, &capacity, &maximum));
  EXPECT_EQ(6, vdcrefc());
  EXPECT_EQ(0, Close(user));
}

TEST_F(CatalogManager, UsersAreNumberedByThoseOpenAndCloseTheirTables) {
  ASSERT_EQ(0, vdcinit());
  EXPECT_EQ(0, vdcinit()) << "a second initialisation keeps the anchor";
  VDC_Handle first = Open(), second = Open();
  EXPECT_EQ(first.number, 0);
  EXPECT_EQ(second.number, 1);
  VDC_TableRecord table;
  VDC_Handle process{};
  ASSERT_EQ(0, Lookups(first).GetTable(VDC_Word(first), first.object, 'T', Name("KNT"),
                                       Name("NTPROCESS"), &process, &table));
  VDC_ColumnRecord column;
  ASSERT_EQ(0, Lookups(first).GetColumn(VDC_Word(process), process.object, Name("*"), &column));
  EXPECT_EQ(0, Close(first));  // ends the open walk and frees the table
  VDC_Handle third = Open();
  EXPECT_EQ(third.number, 1);
  EXPECT_EQ(2, Lookups(third).CloseCatalog(VDC_Word(first), first.object)) << "closed already";
  const uint32_t users = Anchor()->cacheUsers + Anchor()->fileUsers;
  EXPECT_EQ(users, 2u);
  EXPECT_EQ(0, Close(second));
  // vdcterm closes the third.
}

}  // namespace
