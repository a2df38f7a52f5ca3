// The catalog manager over a catalog file of the installation recipe, filled by applying
// an install library at initialisation: every lookup of a cache user, or of a file user
// when the entry switches caching off, answered alike; users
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
    // The catalog file holds one record the install library does not bring; vdcinit
    // applies the library to it.
    ASSERT_NO_FATAL_FAILURE(MakeCatalogFile(host_->file(), {UndefinedRecord()}));
    host_->WriteMember("KX1CAT", InstallMember());
    host_->WriteMember("notes.txt", {"not a catalog member"});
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
  if (!file) {
    // The cache build skips what it cannot hold, with its trace; package records silently.
    EXPECT_TRUE(trace.Has("Invalid catalog input record: \"QKX1     UNDEFINED")) << trace.Text();
    EXPECT_TRUE(trace.Has("View catalog record type not supported"));
    EXPECT_FALSE(trace.Has("!!PACKAGE"));
  }
  const VDC_Handle user = Open();
  const VDC_Group1& calls = Lookups(user);
  const uint32_t word = VDC_Word(user);

  VDC_ApplicationRecord application;
  ASSERT_EQ(0, calls.GetApplication(word, user.object, Name("KX1"), Name("06"), &application));
  EXPECT_EQ(Text(application.name), "KX1");
  EXPECT_EQ(application.level.width, 10);
  EXPECT_EQ(Text(application.description), "Host agent attributes");
  EXPECT_EQ(Text(application.dllName), "KX1DLL");
  EXPECT_EQ(5, calls.GetApplication(word, user.object, Name("KX1"), Name("07"), &application));
  // Names longer than their catalog fields are refused.
  EXPECT_EQ(1,
            calls.GetApplication(word, user.object, Name("KX1APPLNX"), Name("06"), &application));

  VDC_TableRecord table;
  VDC_Handle process{}, thread{}, history{};
  ASSERT_EQ(
      0, calls.GetTable(word, user.object, 'T', Name("KX1"), Name("X1PROCESS"), &process, &table));
  EXPECT_EQ(Text(table.pathName), "PATH1");
  EXPECT_EQ(table.pathName.width, 16);
  EXPECT_EQ(Text(table.historyLocator), "HISTLOC");
  EXPECT_EQ(table.shareFlag, 'Y');
  EXPECT_EQ(process.number, 1);
  ASSERT_EQ(0,
            calls.GetTable(word, user.object, 'T', Name("KX1"), Name("X1THREAD"), &thread, &table));
  EXPECT_EQ(thread.number, 2);
  ASSERT_EQ(0,
            calls.GetTable(word, user.object, 'H', Name("KX1"), Name("HISTORY"), &history, &table));
  EXPECT_EQ(Text(table.pathName), "HPATH");
  EXPECT_EQ(5,
            calls.GetTable(word, user.object, 'T', Name("KX1"), Name("NOSUCH"), nullptr, &table));
  EXPECT_EQ(
      1, calls.GetTable(word, user.object, 'T', Name("KX1"), Name("TABLENAME12"), nullptr, &table));

  struct ColumnCase {
    const char* column;
    int32_t status;
    const char* table;
    const char* application;
    const char* domainApplication;
    int16_t type;
    char generic;
  } columns[] = {
      {"PID", 0, "X1PROCESS", "KX1", "KX1", 496, 'N'},
      {"NAME", 0, "X1PROCESS", "KX1", "KX1", 453, 'N'},  // 1022 without NLS, nullable
      {"ORIGINNODE", 0, "", "KX1", "SYSTEM", 452, 'Y'},  // application-wide, system domain
      {"TIMESTAMP", 0, "", "QHB", "SYSTEM", 452, 'Y'},   // the system application's
      {"NOWHERE", 5, "", "", "", 0, 'N'},
  };
  for (const ColumnCase& c : columns) {
    SCOPED_TRACE(c.column);
    VDC_ColumnRecord column;
    ASSERT_EQ(c.status,
              calls.GetColumn(VDC_Word(process), process.object, Name(c.column), &column));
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
  EXPECT_EQ(Text(join.toTable), "X1THREAD");
  EXPECT_EQ(Text(join.linkerParm), "LINKPARM");
  EXPECT_EQ(5, calls.GetJoin(VDC_Word(thread), thread.object, VDC_Word(process), process.object,
                             Name("OWNERPID"), Name("PID"), &join));

  VDC_ParmRecord parm;
  {
    qtest::TraceCapture detail("ALL");
    ASSERT_EQ(0, calls.GetParm(word, user.object, Name("KX1"), Name("PROBEPARM"), nullptr, &parm));
    EXPECT_TRUE(detail.Has("Parm Data ....... X(48454C4C4F0C00)")) << detail.Text();
    EXPECT_EQ(file, detail.Has("ParmD -- Name: PROBEPARM")) << "a compiled full record is shown";
    VDC_ColumnRecord column;
    ASSERT_EQ(0, calls.GetColumn(VDC_Word(process), process.object, Name("PID"), &column));
    EXPECT_TRUE(detail.Has("Emitter Parm ........... \"EMPARM\"")) << detail.Text();
  }
  EXPECT_EQ(parm.level, 1);
  ASSERT_EQ(parm.compiledLength, 7);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(parm.data), 7), std::string("HELLO\x0c\x00", 7));
  EXPECT_EQ(5, calls.GetParm(word, user.object, Name("KX1"), Name("NOPARM"), nullptr, &parm));

  VDC_ViewRecord view;
  if (file) {
    ASSERT_EQ(0, calls.GetView(word, user.object, Name("KX1"), Name("TOPCPU"), &view));
    EXPECT_EQ(view.length, 141u);
    EXPECT_EQ(view.capacity, 141u);
    EXPECT_EQ(std::string(view.text, 20), "SELECT NAME, CPU FRO");
  } else {
    EXPECT_EQ(5, calls.GetView(word, user.object, Name("KX1"), Name("TOPCPU"), &view));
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
  ASSERT_EQ(0, calls.GetInstall(word, user.object, Name("KX1"), Name("PKGKX1"), &install));
  EXPECT_EQ(Text(install.installDate), "2026010100000000");
  EXPECT_EQ(Text(install.attributeTable), "KX1ATTR");
  EXPECT_EQ(5, calls.GetInstall(word, user.object, Name("KX1"), Name("PKGKX1"), &install));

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

TEST_F(CatalogManager, AFailedInitialisationLeavesNoAnchor) {
  qtest::TraceCapture trace("ERROR");
  host_->host().SetNumberedSetting(3, "MISSING");
  EXPECT_NE(0, vdcinit());
  EXPECT_TRUE(trace.Has("JQ/DS Catalog dataset could not be (re)installed")) << trace.Text();
  EXPECT_EQ(Anchor(), nullptr);
  VDC_Handle user{};
  EXPECT_NE(0, vdcopen(&user));
}

// A group is the run of records whose application begins with one character: two
// applications of the same first character are counted together.
TEST(CatalogStatistics, GroupsOfApplicationsGiveTheMaximumCounts) {
  CatalogAnchor anchor;
  for (const char* application : {"KX1", "KX2"}) {
    for (int t = 0; t < 3; ++t) qlbcore::catalog::CountRecord(&anchor, 'T', application[0]);
    for (int c = 0; c < 10; ++c) qlbcore::catalog::CountRecord(&anchor, 'C', application[0]);
  }
  qlbcore::catalog::CountRecord(&anchor, 'T', 'Q');  // a new group folds the last
  EXPECT_EQ(anchor.maximumCounts['T'], 6u);
  EXPECT_EQ(anchor.maximumCounts['C'], 20u);
  for (int t = 0; t < 2; ++t) qlbcore::catalog::CountRecord(&anchor, 'T', 'S');
  EXPECT_EQ(anchor.maximumCounts['T'], 6u) << "maxima are never lowered";
}

TEST_F(CatalogManager, UsersAreNumberedByThoseOpenAndCloseTheirTables) {
  ASSERT_EQ(0, vdcinit());
  EXPECT_EQ(0, vdcinit()) << "a second initialisation keeps the anchor";
  VDC_Handle first = Open(), second = Open();
  EXPECT_EQ(first.number, 0);
  EXPECT_EQ(second.number, 1);
  VDC_TableRecord table;
  VDC_Handle process{};
  ASSERT_EQ(0, Lookups(first).GetTable(VDC_Word(first), first.object, 'T', Name("KX1"),
                                       Name("X1PROCESS"), &process, &table));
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

// Updaters of the source catalog, each on its own thread: one holds its turn while the
// others queue; the first two refreshing calls defer, the third refreshes for all.
TEST_F(CatalogManager, QueuedUpdatersShareOneRefresh) {
  ASSERT_EQ(0, vdcinit());
  qtest::TraceCapture trace("ERROR");
  CatalogAnchor* anchor = Anchor();
  const VDC_Group2& updaters = *qlbcore::catalog::kCatalogDescriptor.updaters;
  VDC_Handle first{};
  ASSERT_EQ(0, updaters.LockSourceCatalog(&first));
  EXPECT_EQ(first.number, 1);
  std::vector<std::future<int32_t>> outcomes;
  for (int i = 2; i <= 3; ++i) {
    outcomes.push_back(std::async(std::launch::async, [&updaters] {
      VDC_Handle handle{};
      if (int32_t status = updaters.LockSourceCatalog(&handle)) return status;
      return updaters.RefreshCatalogData(VDC_Word(handle), handle.object);
    }));
    // The tickets go out in this order.
    while (true) {
      std::lock_guard<std::mutex> hold(anchor->refreshLock);
      if (anchor->ticketsIssued == static_cast<uint32_t>(i)) break;
    }
  }
  // A ticket that is not the one served answers 6 and changes nothing.
  EXPECT_EQ(6, updaters.RefreshCatalogData(VDC_Word(first) + 1, first.object));
  EXPECT_EQ(2, updaters.RefreshCatalogData(VDC_Word(first), &first));
  EXPECT_EQ(0, updaters.RefreshCatalogData(VDC_Word(first), first.object));
  for (auto& outcome : outcomes) EXPECT_EQ(0, outcome.get());
  EXPECT_EQ(trace.Count("JQ/DS Catalog data refresh deferred: waiting for"), 2) << trace.Text();
  EXPECT_EQ(trace.Count("JQ/DS Catalog data refresh proceeding"), 1);
  EXPECT_EQ(trace.Count("Catalog data was successfully refreshed"), 1);
  EXPECT_EQ(anchor->cacheState, host_->CachingOff() ? 3 : 0);
  EXPECT_EQ(host_->CachingOff(), anchor->file.object != nullptr)
      << "the file stays open without a cache";

  // Unlocked by its holder, the next lock returns at once.
  VDC_Handle fourth{}, fifth{};
  ASSERT_EQ(0, updaters.LockSourceCatalog(&fourth));
  EXPECT_EQ(fourth.number, 4);
  EXPECT_EQ(6, updaters.UnlockSourceCatalog(VDC_Word(first), fourth.object));
  EXPECT_EQ(0, updaters.UnlockSourceCatalog(VDC_Word(fourth), fourth.object));
  ASSERT_EQ(0, updaters.LockSourceCatalog(&fifth));
  EXPECT_EQ(0, updaters.UnlockSourceCatalog(VDC_Word(fifth), fifth.object));
}

// File users read in a loop while updaters refresh: the catalog file they read through is
// never found closed.
TEST_F(CatalogManager, FileUsersNeverMeetAClosedFileDuringRefreshes) {
  ASSERT_EQ(0, vdcinit());
  const VDC_Group2& updaters = *qlbcore::catalog::kCatalogDescriptor.updaters;
  std::atomic<bool> done{false};
  std::vector<std::future<int>> readers;
  for (int r = 0; r < 2; ++r) {
    readers.push_back(std::async(std::launch::async, [&] {
      int failures = 0;
      while (!done) {
        VDC_Handle user{};
        if (vdcopen(&user) != 0) return -1;
        VDC_TableRecord table;
        const int32_t status = Lookups(user).GetTable(VDC_Word(user), user.object, 'T', Name("KX1"),
                                                      Name("X1PROCESS"), nullptr, &table);
        failures += status != 0;
        Lookups(user).CloseCatalog(VDC_Word(user), user.object);
      }
      return failures;
    }));
  }
  for (int i = 0; i < 5; ++i) {
    VDC_Handle updater{};
    ASSERT_EQ(0, updaters.LockSourceCatalog(&updater));
    ASSERT_EQ(0, updaters.RefreshCatalogData(VDC_Word(updater), updater.object));
  }
  done = true;
  for (auto& reader : readers) EXPECT_EQ(0, reader.get());
}

// With a cache: a rebuild waits for an open cache user and goes on once it closes; five
// counted cache failures make the catalog give the cache up for the file.
TEST_F(CatalogManager, RebuildWaitsForCacheUsersAndFailuresSwitchToTheFile) {
  ASSERT_EQ(0, vdcinit());
  qtest::TraceCapture trace("ERROR");
  CatalogAnchor* anchor = Anchor();
  const VDC_Group2& updaters = *qlbcore::catalog::kCatalogDescriptor.updaters;
  VDC_Handle user = Open();
  auto refresh = std::async(std::launch::async, [&updaters] {
    VDC_Handle updater{};
    if (int32_t status = updaters.LockSourceCatalog(&updater)) return status;
    return updaters.RefreshCatalogData(VDC_Word(updater), updater.object);
  });
  if (host_->CachingOff()) {
    // Without a cache nothing is rebuilt: the refresh does not wait for the file user,
    // and the file stays open for it.
    ASSERT_EQ(refresh.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_EQ(0, refresh.get());
    EXPECT_EQ(anchor->cacheState, 3);
    EXPECT_NE(anchor->file.object, nullptr);
    EXPECT_EQ(0, Close(user));
    return;
  }
  EXPECT_EQ(refresh.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
  EXPECT_EQ(anchor->cacheState, 4);
  VDC_Handle during = Open();
  EXPECT_TRUE(static_cast<qlbcore::catalog::CatalogUser*>(during.object)->usesFile);
  EXPECT_EQ(0, Close(during));
  EXPECT_EQ(0, Close(user));
  EXPECT_EQ(0, refresh.get());
  EXPECT_EQ(anchor->cacheState, 0);

  for (int failure = 1; failure <= 5; ++failure) {
    SCOPED_TRACE(failure);
    VDC_Handle reader = Open();
    ASSERT_FALSE(static_cast<qlbcore::catalog::CatalogUser*>(reader.object)->usesFile);
    // Every chain of the cache names a page it does not have: a damaged cache.
    auto* control = static_cast<qlbcore::cam1::ControlPage*>(anchor->cache);
    for (uint32_t& chain : control->keyChains)
      if (chain != 0) chain = qlbcore::cam1::MakeCA(900, 4);
    VDC_ApplicationRecord application;
    ASSERT_EQ(0, Lookups(reader).GetApplication(VDC_Word(reader), reader.object, Name("KX1"),
                                                Name("06"), &application));
    EXPECT_EQ(Text(application.dllName), "KX1DLL") << "answered from the file";
    EXPECT_EQ(0, Close(reader));
    if (failure < 5) {
      EXPECT_EQ(anchor->cacheState, 0);
      VDC_Handle updater{};
      ASSERT_EQ(0, updaters.LockSourceCatalog(&updater));
      ASSERT_EQ(0, updaters.RefreshCatalogData(VDC_Word(updater), updater.object));
    }
  }
  EXPECT_TRUE(trace.Has("Catalog cache failure ... using catalog dataset"));
  EXPECT_TRUE(trace.Has("Catalog cache abandoned after error limit of 5")) << trace.Text();
  EXPECT_EQ(anchor->cacheState, 2);
  EXPECT_EQ(anchor->cache, nullptr);
  VDC_Handle after = Open();
  EXPECT_TRUE(static_cast<qlbcore::catalog::CatalogUser*>(after.object)->usesFile);
  VDC_ApplicationRecord application;
  EXPECT_EQ(0, Lookups(after).GetApplication(VDC_Word(after), after.object, Name("KX1"), Name("06"),
                                             &application));
  EXPECT_EQ(0, Close(after));
}

}  // namespace
