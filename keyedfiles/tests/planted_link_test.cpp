// Links planted at the names of the files the store makes: a database's data and index
// files, the flush journal, the two dumps and the index file a repair makes. Nothing is
// written through any of them, whether the link's target exists or not; an existing dump
// with a loose mode is made owner-only.
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "isam_pay.h"
#include "isam_test.h"
#include "qfn/bytes.h"

namespace {

using namespace kftest;

const std::string kVictimText = "not the store's file\n";

class PlantedLinks : public IsamRecords {
 protected:
  std::string Victim() const { return Path("victim"); }
  // A link at name to the victim, which exists with its text or not at all.
  void Plant(const std::string& name, bool victim_exists) {
    if (victim_exists) WriteBytes(Victim(), {kVictimText.begin(), kVictimText.end()});
    ASSERT_EQ(symlink(Victim().c_str(), Path(name).c_str()), 0);
  }
  void ExpectVictimUntouched(bool existed) {
    struct stat st {};
    if (!existed) {
      EXPECT_NE(lstat(Victim().c_str(), &st), 0) << "made through the link";
      return;
    }
    const std::vector<uint8_t> bytes = FileBytes(Victim());
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), kVictimText);
  }
  void ExpectStillALink(const std::string& name) {
    struct stat st {};
    ASSERT_EQ(lstat(Path(name).c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << name;
  }
  // The last node of PAY.IDX torn: a key count its block cannot hold.
  void DamageIndexFile() {
    std::vector<uint8_t> bytes = FileBytes(Path("PAY.IDX"));
    const size_t blocks = bytes.size() / 512;
    ASSERT_GT(blocks, 2u);
    qfn::StoreLE32(bytes.data() + (blocks - 1) * 512 + 12, 1000);
    WriteBytes(Path("PAY.IDX"), bytes);
  }
  // PAY with records, closed.
  void MakeFilledPay() {
    isam_db* db = OpenPay();
    ASSERT_NE(db, nullptr);
    for (int i = 0; i < 40; ++i)
      ASSERT_EQ(Add(db, {"N" + std::to_string(i), i, "C" + std::to_string(1000000 + i)}), 1);
    ASSERT_EQ(qbsisclo(db), 1);
  }
};

TEST_F(PlantedLinks, NothingIsWrittenThroughALinkAtAFileTheStoreMakes) {
  struct Case {
    const char* what;
    const char* name;  // where the link is planted
    std::function<void()> act;
  };
  const Case cases[] = {
      {"the data file of a new database", "PAY.DB",
       [this] { EXPECT_EQ(qbsiscrt(Path("PAY").c_str(), 512, kPayFields), nullptr); }},
      {"the index file of a new database", "PAY.IDX",
       [this] { EXPECT_EQ(qbsiscrt(Path("PAY").c_str(), 512, kPayFields), nullptr); }},
      {"the flush journal", "PAY.IDX.jnl",
       [this] {
         // A link where a journal may be is refused at the open; one made later fails the
         // flush that would write it.
         isam_db* db = qbsisopn(Path("PAY").c_str(), 2);
         if (db == nullptr) return;
         EXPECT_EQ(Add(db, {"LATE", 99, "C9999999"}), 1);
         EXPECT_EQ(qbsisfls(db), -1);  // its journal cannot be written: the flush fails
         qbsisclo(db);
       }},
      {"the dump of a damaged index file", "PAY.dmp",
       [this] {
         DamageIndexFile();
         EXPECT_EQ(qbsisver(Path("PAY").c_str()), -1);
       }},
      {"the dump of a database", "PAY.DMP", [this] { qbsisdmp(Path("PAY").c_str()); }},
      {"the index file a repair makes", "PAY.IDX.NEW",
       [this] {
         std::vector<uint8_t> bytes = FileBytes(Path("PAY.IDX"));
         qfn::StoreLE32(bytes.data() + 32, 0xFFFFFFFFu);
         WriteBytes(Path("PAY.IDX"), bytes);
         std::vector<uint8_t> data = FileBytes(Path("PAY.DB"));
         data.resize(data.size() - 3);  // a torn record: the index file disagrees
         WriteBytes(Path("PAY.DB"), data);
         isam_db* db = qbsisopn(Path("PAY").c_str(), 2);
         if (db != nullptr) qbsisclo(db);
       }},
  };
  for (const Case& c : cases) {
    for (bool victim_exists : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (victim_exists ? ", to a file" : ", dangling"));
      const std::string directory = dir_;
      dir_ = qtest::FreshDirectory("links");
      ASSERT_FALSE(dir_.empty());
      if (std::string(c.name) != "PAY.DB" && std::string(c.name) != "PAY.IDX") {
        ASSERT_NO_FATAL_FAILURE(MakeFilledPay());
      }
      ASSERT_NO_FATAL_FAILURE(Plant(c.name, victim_exists));
      ASSERT_EQ(qbsisxit(), 1);
      ASSERT_EQ(qbsisini(16, 8192), 1);
      c.act();
      ExpectVictimUntouched(victim_exists);
      struct stat st {};
      if (lstat(Path(c.name).c_str(), &st) == 0 && !S_ISLNK(st.st_mode)) {
        // Only the repair removes what it finds at its own name, the link and not the
        // file it names, before it makes that name afresh.
        EXPECT_STREQ(c.name, "PAY.IDX.NEW");
      }
      qbsisxit();  // a failed flush is answered again by the end
      ASSERT_EQ(qbsisini(16, 8192), 1);
      dir_ = directory;
    }
  }
}

TEST_F(PlantedLinks, AnExistingDumpWithALooseModeIsMadeOwnerOnly) {
  ASSERT_NO_FATAL_FAILURE(MakeFilledPay());
  for (const char* dump : {"PAY.DMP", "PAY.dmp"}) {
    SCOPED_TRACE(dump);
    WriteBytes(Path(dump), {'o', 'l', 'd'});
    ASSERT_EQ(chmod(Path(dump).c_str(), 0644), 0);
  }
  ASSERT_EQ(qbsisdmp(Path("PAY").c_str()), 1);
  ASSERT_NO_FATAL_FAILURE(DamageIndexFile());
  ASSERT_EQ(qbsisxit(), 1);
  ASSERT_EQ(qbsisini(16, 8192), 1);
  EXPECT_EQ(qbsisver(Path("PAY").c_str()), -1);
  for (const char* dump : {"PAY.DMP", "PAY.dmp"}) {
    SCOPED_TRACE(dump);
    struct stat st {};
    ASSERT_EQ(stat(Path(dump).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_GT(st.st_size, 3);  // written anew
  }
}

}  // namespace
