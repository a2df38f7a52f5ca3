// Applying install members to a catalog file of the installation recipe, as one table of
// cases: each writes its members into the library directory, applies them once or more
// and checks the records and package records of the file and the traces.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "catalog_fixture.h"
#include "catalog_objects.h"
#include "qbscore/qbstr.h"
#include "qtest/child_entry.h"
#include "qtest/child_process.h"
#include "qtest/trace_capture.h"

namespace {

using namespace cattest;
using qlbcore::catalog::CatalogAnchor;

// Both stamps are 16 bytes, the width of the timestamp fields that the checks cut out with
// substr(n, 16). A stamp of another length would shift the bytes behind it in Install() and with
// them the offsets used below.
const std::string kStamp1 = "2026010100000000", kStamp2 = "2026060100000000";

// Builds an install record of 87 bytes: the letter, 8 bytes of KX1, the package in 10, the stamp
// in 16, 22 blanks and three fields of 10. The stamp lies within the 56 bytes behind the letter
// that Records() takes as the key, so the same package with another stamp is a different record.
std::string Install(const std::string& package, const std::string& stamp, char letter = 'Z') {
  // Padding before cutting gives exactly ten bytes for a short and for a long name: "PKGA" gets
  // six blanks, and of a twelve-letter name the last two are dropped.
  std::string package10 = (package + B(10)).substr(0, 10);
  return std::string(1, letter) + "KX1     " + package10 + stamp + B(22) + "06.10.01  " +
         "06.00.00  " + "KX1ATTR   ";
}
// The record is 146 bytes long: a 57-byte front part, then 8 + 16 + 8 + 16 + 1 + 40. The checks
// therefore look for the appended timestamp at 146. A tail overwrites the last bytes and leaves
// the length as it is.
std::string Table(const std::string& name, const std::string& tail = "") {
  std::string record =
      "T"
      "KX1     " +
      (name + B(10)).substr(0, 10) + B(38) + "VPROBE  " + B(16) + B(8) + B(16) + "Y" + B(40);
  // The tail must not be longer than the record: the unsigned position would wrap around and
  // replace() would throw. The eight bytes "*   1234" land at 138 to 145.
  if (!tail.empty()) record.replace(record.size() - tail.size(), tail.size(), tail);
  return record;
}
// The table name and the column name take ten bytes each within the front part, so a table's
// columns share its leading key bytes. With 57 + 10 + 24 + 2 the record is 93 bytes long, which is
// where its timestamp is expected.
std::string Column(const std::string& table, const std::string& column) {
  return "C"
         "KX1     " +
         (table + B(10)).substr(0, 10) + (column + B(10)).substr(0, 10) + B(28) + "DWORD     " +
         B(24) + " N";
}
// Unlike the table and column records, this one has room for its fix-ups: 16 blanks at 97 (57 + 10
// + 30) for the timestamp and ten at 113 for the package name. The update fills them in place, and
// the eight bytes at 123 must stay behind them.
const std::string kApplication =
    "A"
    "KX1     "
    "06" +
    B(46) +
    "V610R1    "
    "Host agent attributes         " +
    B(16) + B(10) + "KX1DLL  ";
// The text starts at 57 with a '*'. The line itself has just 67 bytes, yet its timestamp is
// expected at 239, so the length of the line does not decide the place.
const std::string kParmStar =
    "P"
    "KX1     "
    "PROBEPARM       "
    "01" +
    B(30) + "*005CHELLO";
// Here the text at 57 starts with two digits that give the length of the rest: "05" and then the
// five bytes ABCDE, which ends the record at 64.
const std::string kParmDigits =
    "P"
    "KX1     "
    "PROBEPARM       "
    "02" +
    B(30) + "05ABCDE";

// Reads a catalog back for the checks. The object keeps a name and no handle: the file is opened
// and closed within each read, so what is seen is the file as it stands after an update, even when
// that update put other files under the same name. The name is relative to the current directory.
class CatalogFile {
 public:
  explicit CatalogFile(const std::string& name) : name_(name) {}
  // Every record by its 56-byte key.
  std::map<std::string, std::string> Records() const {
    // The map key leaves out the record letter at byte 0. Two records that differ in nothing but
    // that letter would share one entry, and the one read later would stay, so test records need
    // distinct bytes 1 to 56 for size() to count them.
    std::map<std::string, std::string> records;
    KEY1_Handle file{}, cursor{};
    int32_t reason = 0;
    EXPECT_EQ(0, qbskyof(name_.data(), static_cast<int32_t>(name_.size()), 0, &file, &reason));
    // The browse starts without a key, and the checks count on it passing over the whole file:
    // they compare the number of records with exact values such as 3 and 42.
    EXPECT_EQ(0, file.object->table->basic->StartBrowse(KEY1_Word(file), file.object, nullptr, 0,
                                                        &cursor));
    char buffer[4096];
    int32_t length = 0;
    while (cursor.object->table->basic->ReadNext(KEY1_Word(cursor), cursor.object, 0, buffer,
                                                 sizeof buffer, &length) == 0)
      records[std::string(buffer + 1, 56)] = std::string(buffer, length);
    // The cursor was opened on the file, so it is ended first and the file closed after it.
    cursor.object->table->basic->EndBrowse(KEY1_Word(cursor), cursor.object, &reason);
    file.object->table->basic->CloseFile(KEY1_Word(file), file.object, &reason);
    return records;
  }
  // Compares from the record letter on, which the map key lacks, and returns the first match in
  // key order or "" if there is none. A check that then calls substr(146, 16) on "" gets
  // std::out_of_range, which GoogleTest reports as a failure, so a missing record cannot pass for
  // a blank one.
  std::string Find(const std::string& recordPrefix) const {
    for (const auto& [key, record] : Records())
      if (record.compare(0, recordPrefix.size(), recordPrefix) == 0) return record;
    return "";
  }

 private:
  std::string name_;
};

// One file of the library directory; a line is one record without its newline, which
// WriteMembers() adds.
struct Member {
  std::string name;
  std::vector<std::string> lines;
};

// One row of the table that AppliesInstallMembers works through. The second member list takes
// effect with two or more runs, since it is written just before run 1, counted from 0.
struct Case {
  const char* title;
  std::vector<Member> members;
  int runs;
  std::vector<Member> second;  // members after the first run, for a re-install
  int32_t status;              // of the last run
  // Called after the last update, with a trace that was emptied just before that run; messages of
  // earlier runs are gone by then.
  std::function<void(const CatalogFile&, qtest::TraceCapture&)> check;
};

// The parameter is an index into Cases(). Every instance builds the table again and takes its one
// entry, so cases share no objects.
class CatalogUpdate : public ::testing::TestWithParam<int> {};

std::vector<Case> Cases() {
  std::vector<Case> cases;
  cases.push_back({"both member-name forms and a bypassed member",
                   {{"KX1CAT01", {Install("PKGA", kStamp1), Table("X1PROCESS")}},
                    {"product.cat", {Install("PKGB", kStamp1), Table("X1THREAD")}},
                    {"readme.txt", {Install("PKGC", kStamp1), Table("OTHER")}}},
                   1,
                   {},
                   0,
                   [](const CatalogFile& file, qtest::TraceCapture&) {
                     // All three members have valid contents, so the name alone decides: KX1CAT01
                     // and product.cat are applied, readme.txt is passed over. Passing over a file
                     // is no error, the status stays 0.
                     EXPECT_NE(file.Find("TKX1     X1PROCESS"), "");
                     EXPECT_NE(file.Find("TKX1     X1THREAD"), "");
                     EXPECT_EQ(file.Find("TKX1     OTHER"), "");
                   }});
  cases.push_back(
      {"a first install",
       {{"KX1CAT", {Install("PKGKX1", kStamp1), Table("X1PROCESS"), Column("X1PROCESS", "PID")}}},
       1,
       {},
       0,
       [](const CatalogFile& file, qtest::TraceCapture&) {
         const std::string table = file.Find("TKX1     X1PROCESS");
         // The file's records are 256 bytes: the install timestamp follows each
         // record's own length, blanks follow it.
         EXPECT_EQ(table.substr(146, 16), kStamp1);
         // The timestamp ends at 146 + 16 = 162, and 256 - 162 leaves 94 blanks.
         EXPECT_EQ(table.substr(162), B(94));
         EXPECT_EQ(file.Find("CKX1     X1PROCESS PID").substr(93, 16), kStamp1);
         // No timestamp is appended to the install record: behind its own 87 bytes there are just
         // blanks, as it already carries the stamp in its key.
         EXPECT_EQ(file.Find("ZKX1     PKGKX1    ").substr(87), B(256 - 87));
         const std::string package = file.Find("!!PACKAGEPKGKX1");
         EXPECT_EQ(package.substr(109), B(256 - 109));
         // The package record holds two stamps, the first installation at 57 and the latest at 93.
         // They are equal after one install; the re-install case tells them apart. The version at
         // 73 comes from the install record, and the last field ends at 93 + 16 = 109, where the
         // blanks begin.
         EXPECT_EQ(package.substr(57, 16), kStamp1);
         EXPECT_EQ(package.substr(93, 16), kStamp1);
         EXPECT_EQ(package.substr(73, 10), "06.10.01  ");
       }});
  cases.push_back({"the same library twice",
                   {{"KX1CAT", {Install("PKGKX1", kStamp1), Table("X1PROCESS")}}},
                   2,
                   {},
                   0,
                   [](const CatalogFile& file, qtest::TraceCapture& trace) {
                     // A second pass over unchanged members must neither add records nor trip over
                     // keys that are already there. The trace covers the second run alone.
                     EXPECT_EQ(file.Records().size(), 3u);  // table, install, package record
                     EXPECT_FALSE(trace.Has("Key1_AddRecord failed")) << trace.Text();
                   }});
  cases.push_back({"a re-install",
                   {{"KX1CAT", {Install("PKGKX1", kStamp1), Table("X1PROCESS"), Table("GONE")}}},
                   2,
                   {{"KX1CAT", {Install("PKGKX1", kStamp2), Table("X1PROCESS"), Table("NEW")}}},
                   0,
                   [](const CatalogFile& file, qtest::TraceCapture&) {
                     // GONE is missing from the new member, so the update has to delete what the
                     // package installed before; writing the new records over the old ones would
                     // leave it in place.
                     EXPECT_EQ(file.Find("TKX1     GONE"), "");
                     EXPECT_EQ(file.Find("TKX1     NEW").substr(146, 16), kStamp2);
                     // With the stamp in the key, the new install record cannot overwrite the old
                     // one. The old record has to be removed, or the package would have two.
                     EXPECT_EQ(file.Find("ZKX1     PKGKX1    " + kStamp1), "");
                     EXPECT_NE(file.Find("ZKX1     PKGKX1    " + kStamp2), "");
                     const std::string package = file.Find("!!PACKAGEPKGKX1");
                     EXPECT_EQ(package.substr(57, 16), kStamp1);  // first installation kept
                     EXPECT_EQ(package.substr(93, 16), kStamp2);
                   }});
  cases.push_back({"two members for one package",
                   {{"KX1CAT1", {Install("PKGKX1", kStamp1), Table("X1PROCESS")}},
                    {"KX1CAT2", {Install("PKGKX1", kStamp2), Table("SECOND")}}},
                   1,
                   {},
                   0,
                   [](const CatalogFile& file, qtest::TraceCapture& trace) {
                     // Within one update the first member for a package wins, even though the
                     // second has the later stamp. The second is skipped with a message, and the
                     // status is still 0.
                     EXPECT_TRUE(trace.Has("Installed previously in member \"KX1CAT1"));
                     EXPECT_EQ(file.Find("TKX1     SECOND"), "");
                   }});
  cases.push_back({"fix-ups of A, P and T records",
                   {{"KX1CAT",
                     {Install("PKGKX1", kStamp1), kApplication, kParmStar, kParmDigits,
                      Table("X1PROCESS", "*   1234")}}},
                   1,
                   {},
                   0,
                   [](const CatalogFile& file, qtest::TraceCapture&) {
                     const std::string application = file.Find("AKX1     06");
                     // The offsets are those of the two blank fields in kApplication; the
                     // timestamp goes into the record here and not behind it.
                     EXPECT_EQ(application.substr(97, 16), kStamp1);
                     EXPECT_EQ(application.substr(113, 10), "PKGKX1    ");
                     // A '*' text is read as 239 bytes, "05" as 59 + 5: the timestamp follows.
                     EXPECT_EQ(file.Find("PKX1     PROBEPARM       01").substr(239, 16), kStamp1);
                     EXPECT_EQ(file.Find("PKX1     PROBEPARM       02").substr(64, 16), kStamp1);
                     const std::string table = file.Find("TKX1     X1PROCESS");
                     // The 16 bytes from 130 reach to 145 and so cover the tail at 138 to 145
                     // together with the blanks before it.
                     EXPECT_EQ(table.substr(130, 16), B(16));  // the "*   1234" tail blanked
                   }});
  cases.push_back(
      {"a member starting with a table record",
       {{"KX1CAT", {Table("X1PROCESS")}}},
       1,
       {},
       6,
       [](const CatalogFile&, qtest::TraceCapture& trace) {
         // The message shows the member name padded to ten bytes, so the blanks inside the quotes
         // belong to the expected text.
         EXPECT_TRUE(trace.Has("Install member \"KX1CAT    \" ignored: no install record"))
             << trace.Text();
       }});
  cases.push_back({"a lower-case record",
                   {{"KX1CAT", {Install("PKGKX1", kStamp1), "t" + Table("X").substr(1)}}},
                   1,
                   {},
                   6,
                   [](const CatalogFile&, qtest::TraceCapture& trace) {
                     // The count starts at 0 with the install record, which makes the lower-case
                     // line record 1.
                     EXPECT_TRUE(trace.Has("Install member \"KX1CAT    \", record 1:"));
                     EXPECT_TRUE(trace.Has("Delete records not valid in a NEW install member"));
                   }});
  cases.push_back({"an invalid record letter",
                   {{"KX1CAT", {Install("PKGKX1", kStamp1), "Q" + Table("X").substr(1)}}},
                   1,
                   {},
                   6,
                   [](const CatalogFile&, qtest::TraceCapture& trace) {
                     // Just the letter is exchanged, the rest is a valid table record; the message
                     // gives the letter as a character and as its ASCII code in hexadecimal.
                     EXPECT_TRUE(trace.Has("Invalid Catalog record type 'Q' (x'51') encountered"));
                   }});
  {
    std::vector<Member> many;
    // 512 packages fit, so 513 members with a package each are the smallest library that goes over
    // the limit; the answer is 7.
    for (int i = 0; i < 513; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "P%05dCAT", i);
      char package[16];
      std::snprintf(package, sizeof package, "PKG%05d", i);
      // Adding 10000 keeps the counters at five digits (10000 to 10512), so the order by name is
      // also the order by number. Each member holds nothing but the install record of its own
      // package.
      many.push_back(
          {std::string("KX1") + "CAT" + std::to_string(10000 + i), {Install(package, kStamp1)}});
    }
    cases.push_back(
        {"the 513th package", many, 1, {}, 7, [](const CatalogFile&, qtest::TraceCapture& trace) {
           EXPECT_TRUE(trace.Has("Number of installed packages exceeds the maximum of 512"));
         }});
  }
  return cases;
}

void WriteMembers(const std::string& directory, const std::vector<Member>& members) {
  // The directory is emptied first, so a second list replaces the first one and no member of the
  // earlier run is left to be applied again.
  std::filesystem::remove_all(directory);
  std::filesystem::create_directories(directory);
  for (const Member& member : members) {
    // The stream goes out of scope with each member, which writes out and closes the file before
    // an update reads it.
    std::ofstream out(directory + "/" + member.name);
    for (const std::string& line : member.lines) out << line << "\n";
  }
}

// Prepares an empty catalog and a library, updates as often as the case asks, then compares the
// last status and hands the file to the case's check.
TEST_P(CatalogUpdate, AppliesInstallMembers) {
  const Case c = Cases()[GetParam()];
  SCOPED_TRACE(c.title);
  qbstrcmd("ENABLE ERRLOG WARNING");
  const std::string directory = qtest::FreshDirectory("update");
  ASSERT_FALSE(directory.empty());
  ASSERT_EQ(0, chdir(directory.c_str()));  // the file is named relative to it
  const std::string file = "CAT" + std::to_string(GetParam());
  ASSERT_NO_FATAL_FAILURE(MakeCatalogFile(file, {}));
  // Each case names its own library setting, read afresh.
  const std::string setting = "QLB_TEST_LIBRARY_" + std::to_string(GetParam());
  const std::string library = directory + "/library";
  // The anchor gets the name of an environment variable and not a path; the update finds the
  // library directory through that variable, so it must be set before the first run.
  setenv(setting.c_str(), library.c_str(), 1);
  CatalogAnchor anchor;
  std::strncpy(anchor.fileName, file.c_str(), sizeof anchor.fileName - 1);
  ASSERT_LT(file.size(), sizeof anchor.fileName) << "a catalog file name of 63 characters at most";
  std::strncpy(anchor.libraryName, setting.c_str(), sizeof anchor.libraryName - 1);
  qtest::TraceCapture trace("ERROR");
  WriteMembers(library, c.members);
  int32_t status = 0;
  for (int run = 0; run < c.runs; ++run) {
    // The members are exchanged between run 0 and run 1, so the catalog already holds the first
    // list when the second one is applied.
    if (run == 1 && !c.second.empty()) WriteMembers(library, c.second);
    if (run == c.runs - 1) trace.Clear();
    status = qlbcore::catalog::UpdateCatalog(&anchor);
  }
  EXPECT_EQ(status, c.status) << trace.Text();
  c.check(CatalogFile(file), trace);
}

// The upper bound must equal the number of entries in Cases(), now ten: an entry beyond it would
// not be run, and a larger bound would index past the vector.
INSTANTIATE_TEST_SUITE_P(Cases, CatalogUpdate, ::testing::Range(0, 10));

TEST(CatalogUpdateLibrary, AMissingLibraryChangesNothing) {
  qbstrcmd("ENABLE ERRLOG WARNING");
  const std::string directory = qtest::FreshDirectory("nolibrary");
  ASSERT_EQ(0, chdir(directory.c_str()));
  const std::string file = "CATX";
  ASSERT_NO_FATAL_FAILURE(MakeCatalogFile(file, {}));
  CatalogAnchor anchor;
  std::strncpy(anchor.fileName, file.c_str(), sizeof anchor.fileName - 1);
  std::strncpy(anchor.libraryName, "QLB_TEST_NO_SUCH_LIBRARY", sizeof anchor.libraryName - 1);
  qtest::TraceCapture trace("ERROR");
  // The variable named in the anchor is not set. That counts as nothing to do: the status is 0,
  // with a message.
  EXPECT_EQ(0, qlbcore::catalog::UpdateCatalog(&anchor));
  EXPECT_TRUE(trace.Has("No JQ/DS Catalog changes attempted")) << trace.Text();
}

// ---- Updates killed at random moments ------------------------------------------------

// The two libraries the killed updaters apply in turn: a re-install each time, whose
// tables name the library they came from.
std::vector<Member> Library(char which) {
  // Both libraries install the same package with different stamps, so one replaces the other.
  // Applied, a library gives 42 records: 40 tables (TA00 to TA39 or TB00 to TB39), the install
  // record and the package record. CatalogState() relies on these numbers.
  Member member{"KX1CAT", {Install("PKGKX1", which == 'A' ? kStamp1 : kStamp2)}};
  for (int i = 0; i < 40; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "T%c%02d", which, i);
    member.lines.push_back(Table(name));
  }
  return {member};
}

// strncpy fills the rest of the field with zeros, so an anchor can be named again and a shorter
// name leaves nothing of a longer one behind.
void Name(CatalogAnchor* anchor, const std::string& file, const std::string& setting) {
  std::strncpy(anchor->fileName, file.c_str(), sizeof anchor->fileName - 1);
  std::strncpy(anchor->libraryName, setting.c_str(), sizeof anchor->libraryName - 1);
}

// Runs in the child only, in the catalog's directory: applies library A and library B in
// turn until killed.
QTEST_CHILD(UpdateCatalogUntilKilled) {
  const char* directory = std::getenv("CAT_CHILD_DIR");
  ASSERT_NE(directory, nullptr);
  ASSERT_EQ(0, chdir(directory));
  qbstrcmd("ENABLE ERRLOG WARNING");
  CatalogAnchor anchor;
  Name(&anchor, "CAT", "QLB_TEST_KILLED_LIBRARY");
  for (int run = 0;; ++run) {
    // The relative names work because of the chdir above. Switching libraries each time makes
    // every run a real re-install, so a kill has changes to interrupt.
    setenv("QLB_TEST_KILLED_LIBRARY", run % 2 == 0 ? "libA" : "libB", 1);
    ASSERT_EQ(0, qlbcore::catalog::UpdateCatalog(&anchor));
    std::printf("updated %d\n", run);
    // Without the flush the line could sit in the buffer of a redirected stdout and be lost with
    // the SIGKILL; the parent waits for the first one.
    std::fflush(stdout);
  }
}

// What the catalog holds: 'N' nothing yet, 'A' or 'B' all of one library and nothing of
// the other, '?' anything else.
char CatalogState(const CatalogFile& file) {
  // Nothing may update the catalog during this call, since Find() below reads the file a second
  // time.
  const std::map<std::string, std::string> records = file.Records();
  if (records.empty()) return 'N';
  for (char which : {'A', 'B'}) {
    const char other = which == 'A' ? 'B' : 'A';
    int tables = 0;
    bool foreign = false;
    for (const auto& [key, record] : records) {
      if (record.compare(0, 11, std::string("TKX1     T") + which) == 0) ++tables;
      if (record.compare(0, 11, std::string("TKX1     T") + other) == 0) foreign = true;
    }
    const std::string package = file.Find("!!PACKAGEPKGKX1");
    const std::string stamp = which == 'A' ? kStamp1 : kStamp2;
    // All conditions together rule out a mixture: 40 tables of one library, none of the other, the
    // latest stamp at 93 from the same library, and 40 + 2 records in total. The size is tested
    // before substr() so that a missing package record leads to '?' and not to an exception.
    if (tables == 40 && !foreign && package.size() >= 109 && package.substr(93, 16) == stamp &&
        records.size() == 42)
      return which;
  }
  return '?';
}

// A process applying the install library is killed at random moments, round after
// round: the catalog is always the one before or the one after an update, it verifies,
// no working copy is left behind by the next update, and that update succeeds.
TEST(CatalogUpdateKilled, EveryKillLeavesTheOldOrTheNewCatalog) {
  qbstrcmd("ENABLE ERRLOG WARNING");
  const std::string directory = qtest::FreshDirectory("killed");
  ASSERT_FALSE(directory.empty());
  ASSERT_EQ(0, chdir(directory.c_str()));
  ASSERT_NO_FATAL_FAILURE(MakeCatalogFile("CAT", {}));
  WriteMembers(directory + "/libA", Library('A'));
  WriteMembers(directory + "/libB", Library('B'));
  // The seed is fixed, so the delays repeat from run to run; where in an update the kill lands
  // still depends on the machine.
  std::mt19937 random(35);
  std::map<char, int> seen;
  int updates = 0;
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE(round);
    qtest::ChildProcess child({qtest::SelfProgram(), "--child", "UpdateCatalogUntilKilled"},
                              {"CAT_CHILD_DIR=" + directory});
    ASSERT_TRUE(child.started());
    // After a first update, anywhere in the ones that follow.
    const std::string first = child.WaitFor("updated", 60);
    ASSERT_FALSE(first.empty()) << child.seen();
    // Up to 150 milliseconds.
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 150000));
    child.Signal(SIGKILL);
    // Counts the line already read and those still waiting from before the kill, up to the first
    // empty answer. At least one per round is certain, which is why 12 rounds must give 12 or more
    // at the end.
    for (std::string line = first; !line.empty(); line = child.ReadLine(10)) ++updates;
    child.Finish(20);
    // The next update with nothing to apply only finishes what the killed one left.
    setenv("QLB_TEST_KILLED_LIBRARY", (directory + "/nolibrary").c_str(), 1);
    CatalogAnchor anchor;
    Name(&anchor, "CAT", "QLB_TEST_KILLED_LIBRARY");
    // The library directory named here does not exist, so the state read next comes from the
    // interrupted update and its recovery alone, not from newly applied members.
    ASSERT_EQ(0, qlbcore::catalog::UpdateCatalog(&anchor));
    const char state = CatalogState(CatalogFile("CAT"));
    EXPECT_NE(state, '?');
    ++seen[state];
    EXPECT_EQ(qbsisver("CAT"), 1);
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
      const std::string name = entry.path().filename().string();
      // rfind with position 0 tests for a prefix: names such as CAT_U1_0 are working copies and
      // CAT.UPD is the marker. Other files, such as the lock file, may stay.
      EXPECT_TRUE(name.rfind("CAT_U", 0) != 0 && name != "CAT.UPD") << name << " left behind";
    }
    setenv("QLB_TEST_KILLED_LIBRARY", (directory + (round % 2 == 0 ? "/libB" : "/libA")).c_str(),
           1);
    // A real update has to work right after the recovery. Even rounds end with library B and odd
    // ones with A, so the next child starts from either.
    ASSERT_EQ(0, qlbcore::catalog::UpdateCatalog(&anchor));
    EXPECT_EQ(CatalogState(CatalogFile("CAT")), round % 2 == 0 ? 'B' : 'A');
  }
  std::printf("%d updates reported; catalogs found: %d none, %d A, %d B\n", updates, seen['N'],
              seen['A'], seen['B']);
  EXPECT_GE(updates, 12);
}

// What a kill between the steps of the swap leaves, made by hand: past the marker the
// next update completes the renames, before it a working copy is removed, and a marker
// that names no working copy is dropped.
TEST(CatalogUpdateKilled, TheNextUpdateFinishesOrUndoesWhatAKillLeft) {
  qbstrcmd("ENABLE ERRLOG WARNING");
  const std::string directory = qtest::FreshDirectory("swap");
  ASSERT_FALSE(directory.empty());
  ASSERT_EQ(0, chdir(directory.c_str()));
  setenv("QLB_TEST_SWAP_LIBRARY", (directory + "/nolibrary").c_str(), 1);
  CatalogAnchor anchor;
  Name(&anchor, "CAT", "QLB_TEST_SWAP_LIBRARY");
  // The expected count tells which side won: 1 record means the old catalog was kept, 2 mean the
  // working copy took its place.
  struct Case {
    const char* what;
    bool marker;
    int renamed;  // of the working copy's files, .DB first
    size_t records;
  };
  const Case cases[] = {
      {"killed before the marker", false, 0, 1},
      {"killed after the marker", true, 0, 2},
      {"killed between the two renames", true, 1, 2},
      {"killed before the marker was removed", true, 2, 2},
  };
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string catalog = "CAT" + std::to_string(round);
    // The catalog name above uses the same number, so the increment has to come here, after both
    // names are built: the first case has CAT0 and CAT0_U1_0.
    const std::string work = catalog + "_U1_" + std::to_string(round++);
    Name(&anchor, catalog, "QLB_TEST_SWAP_LIBRARY");
    ASSERT_NO_FATAL_FAILURE(MakeCatalogFile(catalog, {Table("OLD")}));
    ASSERT_NO_FATAL_FAILURE(MakeCatalogFile(work, {Table("OLD"), Table("NEW")}));
    if (c.marker) {
      // The temporary stream is closed at the end of the statement, so the marker is complete on
      // disk before the update looks for it.
      std::ofstream(catalog + ".UPD") << work << "\n";
    }
    for (int i = 0; i < c.renamed; ++i) {
      // With one rename done, the catalog has the new .DB beside the old .IDX. Neither version is
      // whole then, and the marker is what lets the update carry on with the .IDX.
      const char* extension = i == 0 ? ".DB" : ".IDX";
      ASSERT_EQ(0, std::rename((work + extension).c_str(), (catalog + extension).c_str()));
    }
    // The library does not exist, so any change to the record count comes from the recovery.
    ASSERT_EQ(0, qlbcore::catalog::UpdateCatalog(&anchor));
    EXPECT_EQ(CatalogFile(catalog).Records().size(), c.records);
    EXPECT_EQ(qbsisver(catalog.c_str()), 1);
    EXPECT_FALSE(std::filesystem::exists(catalog + ".UPD"));
    EXPECT_FALSE(std::filesystem::exists(work + ".DB"));
    EXPECT_FALSE(std::filesystem::exists(work + ".IDX"));
  }
  // A marker naming anything but a working copy of the catalog is removed, unused.
  std::ofstream("CAT0.UPD") << "../elsewhere\n";
  Name(&anchor, "CAT0", "QLB_TEST_SWAP_LIBRARY");
  qtest::TraceCapture trace("ERROR");
  // CAT0 is left over from the first case with its one record, which must still be there
  // afterwards.
  ASSERT_EQ(0, qlbcore::catalog::UpdateCatalog(&anchor));
  EXPECT_TRUE(trace.Has("does not name a working copy")) << trace.Text();
  EXPECT_FALSE(std::filesystem::exists("CAT0.UPD"));
  EXPECT_EQ(CatalogFile("CAT0").Records().size(), 1u);
}

// A second updater of a catalog another one is updating is refused (3) and changes
// nothing; once the first is done (or dead: its lock goes with it) the next one goes on.
TEST(CatalogUpdateKilled, OneUpdaterAtATime) {
  qbstrcmd("ENABLE ERRLOG WARNING");
  const std::string directory = qtest::FreshDirectory("lock");
  ASSERT_FALSE(directory.empty());
  ASSERT_EQ(0, chdir(directory.c_str()));
  ASSERT_NO_FATAL_FAILURE(MakeCatalogFile("CAT", {}));
  WriteMembers(directory + "/libA", Library('A'));
  setenv("QLB_TEST_LOCKED_LIBRARY", (directory + "/libA").c_str(), 1);
  CatalogAnchor anchor;
  Name(&anchor, "CAT", "QLB_TEST_LOCKED_LIBRARY");
  // flock() locks belong to the open file description. A descriptor opened here therefore
  // conflicts with the one the update opens, even inside one process, and can stand in for another
  // updater.
  const int other = ::open("CAT.LCK", O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(other, 0);
  ASSERT_EQ(0, flock(other, LOCK_EX));
  {
    qtest::TraceCapture trace("ERROR");
    EXPECT_EQ(3, qlbcore::catalog::UpdateCatalog(&anchor));
    EXPECT_TRUE(trace.Has("is being updated by another process")) << trace.Text();
  }
  // The refused update left the catalog empty, although the library was ready to be applied.
  EXPECT_EQ(CatalogState(CatalogFile("CAT")), 'N');
  ::close(other);
  // Closing the one descriptor released the lock. The lock file itself may remain; it is the lock
  // and not the file that holds others off.
  EXPECT_EQ(0, qlbcore::catalog::UpdateCatalog(&anchor));
  EXPECT_EQ(CatalogState(CatalogFile("CAT")), 'A');
}

}  // namespace
