// Applying install members to a catalog file of the installation recipe, as one table of
// cases: each writes its members into the library directory, applies them once or more
// and checks the records and package records of the file and the traces.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "catalog_fixture.h"
#include "catalog_objects.h"
#include "qbscore/qbstr.h"
#include "qtest/trace_capture.h"

namespace {

using namespace cattest;
using qlbcore::catalog::CatalogAnchor;

const std::string kStamp1 = "2026010100000000", kStamp2 = "2026060100000000";

std::string Install(const std::string& package, const std::string& stamp, char letter = 'Z') {
  std::string package10 = (package + B(10)).substr(0, 10);
  return std::string(1, letter) + "KNT     " + package10 + stamp + B(22) + "06.10.01  " +
         "06.00.00  " + "KNTATTR   ";
}
std::string Table(const std::string& name, const std::string& tail = "") {
  std::string record =
      "T"
      "KNT     " +
      (name + B(10)).substr(0, 10) + B(38) + "VPROBE  " + B(16) + B(8) + B(16) + "Y" + B(40);
  if (!tail.empty()) record.replace(record.size() - tail.size(), tail.size(), tail);
  return record;
}
std::string Column(const std::string& table, const std::string& column) {
  return "C"
         "KNT     " +
         (table + B(10)).substr(0, 10) + (column + B(10)).substr(0, 10) + B(28) + "DWORD     " +
         B(24) + " N";
}
const std::string kApplication =
    "A"
    "KNT     "
    "06" +
    B(46) +
    "V610R1    "
    "Host agent attributes         " +
    B(16) + B(10) + "KNTDLL  ";
const std::string kParmStar =
    "P"
    "KNT     "
    "PROBEPARM       "
    "01" +
    B(30) + "*005CHELLO";
const std::string kParmDigits =
    "P"
    "KNT     "
    "PROBEPARM       "
    "02" +
    B(30) + "05ABCDE";

class CatalogFile {
 public:
  explicit CatalogFile(const std::string& name) : name_(name) {}
  // Every record by its 56-byte key.
  std::map<std::string, std::string> Records() const {
    std::map<std::string, std::string> records;
    KEY1_Handle file{}, cursor{};
    int32_t reason = 0;
    EXPECT_EQ(0, qbskyof(name_.data(), static_cast<int32_t>(name_.size()), 0, &file, &reason));
    EXPECT_EQ(0, file.object->table->basic->StartBrowse(KEY1_Word(file), file.object, nullptr, 0,
                                                        &cursor));
    char buffer[4096];
    int32_t length = 0;
    while (cursor.object->table->basic->ReadNext(KEY1_Word(cursor), cursor.object, 0, buffer,
                                                 sizeof buffer, &length) == 0)
      records[std::string(buffer + 1, 56)] = std::string(buffer, length);
    cursor.object->table->basic->EndBrowse(KEY1_Word(cursor), cursor.object, &reason);
    file.object->table->basic->CloseFile(KEY1_Word(file), file.object, &reason);
    return records;
  }
  std::string Find(const std::string& recordPrefix) const {
    for (const auto& [key, record] : Records())
      if (record.compare(0, recordPrefix.size(), recordPrefix) == 0) return record;
    return "";
  }

 private:
  std::string name_;
};

struct Member {
  std::string name;
  std::vector<std::string> lines;
};

struct Case {
  const char* title;
  std::vector<Member> members;
  int runs;
  std::vector<Member> second;  // members after the first run, for a re-install
  int32_t status;              // of the last run
  std::function<void(const CatalogFile&, qtest::TraceCapture&)> check;
};

class CatalogUpdate : public ::testing::TestWithParam<int> {};

std::vector<Case> Cases() {
  std::vector<Case> cases;
  cases.push_back({"both member-name forms and a bypassed member",
                   {{"KNTCAT01", {Install("PKGA", kStamp1), Table("NTPROCESS")}},
                    {"product.cat", {Install("PKGB", kStamp1), Table("NTTHREAD")}},
                    {"readme.txt", {Install("PKGC", kStamp1), Table("OTHER")}}},
                   1,
                   {},
                   0,
                   [](const CatalogFile& file, qtest::TraceCapture&) {
                     EXPECT_NE(file.Find("TKNT     NTPROCESS"), "");
                     EXPECT_NE(file.Find("TKNT     NTTHREAD"), "");
                     EXPECT_EQ(file.Find("TKNT     OTHER"), "");
                   }});
  cases.push_back(
      {"a first install",
       {{"KNTCAT", {Install("PKGKNT", kStamp1), Table("NTPROCESS"), Column("NTPROCESS", "PID")}}},
       1,
       {},
       0,
       [](const CatalogFile& file, qtest::TraceCapture&) {
         const std::string table = file.Find("TKNT     NTPROCESS");
         // The file's records are 256 bytes: the install timestamp follows each
         // record's own length, blanks follow it.
         EXPECT_EQ(table.substr(146, 16), kStamp1);
         EXPECT_EQ(table.substr(162), B(94));
         EXPECT_EQ(file.Find("CKNT     NTPROCESS PID").substr(93, 16), kStamp1);
         EXPECT_EQ(file.Find("ZKNT     PKGKNT    ").substr(87), B(256 - 87));
         const std::string package = file.Find("!!PACKAGEPKGKNT");
         EXPECT_EQ(package.substr(109), B(256 - 109));
         EXPECT_EQ(package.substr(57, 16), kStamp1);
         EXPECT_EQ(package.substr(93, 16), kStamp1);
         EXPECT_EQ(package.substr(73, 10), "06.10.01  ");
       }});
  cases.push_back({"the same library twice",
                   {{"KNTCAT", {Install("PKGKNT", kStamp1), Table("NTPROCESS")}}},
                   2,
                   {},
                   0,
                   [](const CatalogFile& file, qtest::TraceCapture& trace) {
                     EXPECT_EQ(file.Records().size(), 3u);  // table, install, package record
                     EXPECT_FALSE(trace.Has("Key1_AddRecord failed")) << trace.Text();
                   }});
  cases.push_back({"a re-install",
                   {{"KNTCAT", {Install("PKGKNT", kStamp1), Table("NTPROCESS"), Table("GONE")}}},
                   2,
                   {{"KNTCAT", {Install("PKGKNT", kStamp2), Table("NTPROCESS"), Table("NEW")}}},
                   0,
                   [](const CatalogFile& file, qtest::TraceCapture&) {
                     EXPECT_EQ(file.Find("TKNT     GONE"), "");
                     EXPECT_EQ(file.Find("TKNT     NEW").substr(146, 16), kStamp2);
                     EXPECT_EQ(file.Find("ZKNT     PKGKNT    " + kStamp1), "");
                     EXPECT_NE(file.Find("ZKNT     PKGKNT    " + kStamp2), "");
                     const std::string package = file.Find("!!PACKAGEPKGKNT");
                     EXPECT_EQ(package.substr(57, 16), kStamp1);  // first installation kept
                     EXPECT_EQ(package.substr(93, 16), kStamp2);
                   }});
  cases.push_back({"two members for one package",
                   {{"KNTCAT1", {Install("PKGKNT", kStamp1), Table("NTPROCESS")}},
                    {"KNTCAT2", {Install("PKGKNT", kStamp2), Table("SECOND")}}},
                   1,
                   {},
                   0,
                   [](const CatalogFile& file, qtest::TraceCapture& trace) {
                     EXPECT_TRUE(trace.Has("Installed previously in member \"KNTCAT1"));
                     EXPECT_EQ(file.Find("TKNT     SECOND"), "");
                   }});
  cases.push_back({"fix-ups of A, P and T records",
                   {{"KNTCAT",
                     {Install("PKGKNT", kStamp1), kApplication, kParmStar, kParmDigits,
                      Table("NTPROCESS", "*   1234")}}},
                   1,
                   {},
                   0,
                   [](const CatalogFile& file, qtest::TraceCapture&) {
                     const std::string application = file.Find("AKNT     06");
                     EXPECT_EQ(application.substr(97, 16), kStamp1);
                     EXPECT_EQ(application.substr(113, 10), "PKGKNT    ");
                     // A '*' text is read as 239 bytes, "05" as 59 + 5: the timestamp follows.
                     EXPECT_EQ(file.Find("PKNT     PROBEPARM       01").substr(239, 16), kStamp1);
                     EXPECT_EQ(file.Find("PKNT     PROBEPARM       02").substr(64, 16), kStamp1);
                     const std::string table = file.Find("TKNT     NTPROCESS");
                     EXPECT_EQ(table.substr(130, 16), B(16));  // the "*   1234" tail blanked
                   }});
  cases.push_back(
      {"a member starting with a table record",
       {{"KNTCAT", {Table("NTPROCESS")}}},
       1,
       {},
       6,
       [](const CatalogFile&, qtest::TraceCapture& trace) {
         EXPECT_TRUE(trace.Has("Install member \"KNTCAT    \" ignored: no install record"))
             << trace.Text();
       }});
  cases.push_back({"a lower-case record",
                   {{"KNTCAT", {Install("PKGKNT", kStamp1), "t" + Table("X").substr(1)}}},
                   1,
                   {},
                   6,
                   [](const CatalogFile&, qtest::TraceCapture& trace) {
                     EXPECT_TRUE(trace.Has("Install member \"KNTCAT    \", record 1:"));
                     EXPECT_TRUE(trace.Has("Delete records not valid in a NEW install member"));
                   }});
  cases.push_back({"an invalid record letter",
                   {{"KNTCAT", {Install("PKGKNT", kStamp1), "Q" + Table("X").substr(1)}}},
                   1,
                   {},
                   6,
                   [](const CatalogFile&, qtest::TraceCapture& trace) {
                     EXPECT_TRUE(trace.Has("Invalid Catalog record type 'Q' (x'51') encountered"));
                   }});
  {
    std::vector<Member> many;
    for (int i = 0; i < 513; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "P%05dCAT", i);
      char package[16];
      std::snprintf(package, sizeof package, "PKG%05d", i);
      many.push_back(
          {std::string("KNT") + "CAT" + std::to_string(10000 + i), {Install(package, kStamp1)}});
    }
    cases.push_back(
        {"the 513th package", many, 1, {}, 7, [](const CatalogFile&, qtest::TraceCapture& trace) {
           EXPECT_TRUE(trace.Has("Number of installed packages exceeds the maximum of 512"));
         }});
  }
  return cases;
}

void WriteMembers(const std::string& directory, const std::vector<Member>& members) {
  std::filesystem::remove_all(directory);
  std::filesystem::create_directories(directory);
  for (const Member& member : members) {
    std::ofstream out(directory + "/" + member.name);
    for (const std::string& line : member.lines) out << line << "\n";
  }
}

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
  setenv(setting.c_str(), library.c_str(), 1);
  CatalogAnchor anchor;
  std::strncpy(anchor.fileName, file.c_str(), sizeof anchor.fileName - 1);
  ASSERT_LT(file.size(), sizeof anchor.fileName) << "a catalog file name of 63 characters at most";
  std::strncpy(anchor.libraryName, setting.c_str(), sizeof anchor.libraryName - 1);
  qtest::TraceCapture trace("ERROR");
  WriteMembers(library, c.members);
  int32_t status = 0;
  for (int run = 0; run < c.runs; ++run) {
    if (run == 1 && !c.second.empty()) WriteMembers(library, c.second);
    if (run == c.runs - 1) trace.Clear();
    status = qlbcore::catalog::UpdateCatalog(&anchor);
  }
  EXPECT_EQ(status, c.status) << trace.Text();
  c.check(CatalogFile(file), trace);
}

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
  EXPECT_EQ(0, qlbcore::catalog::UpdateCatalog(&anchor));
  EXPECT_TRUE(trace.Has("No JQ/DS Catalog changes attempted")) << trace.Text();
}

}  // namespace
