// The bulk directory tree against the SOAP-hub double, which knows the product types WD
// and MZ: the base directories, the listings of the type directories and the search.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "qclbulk/dirs.h"
#include "qtest/test_directory.h"
#include "soaphub/soaphub_peer.h"

namespace {

using Names = std::vector<std::string>;

struct Connection {
  explicit Connection(std::string port) : port_(std::move(port)) {
    record.protocol = protocol_.data();
    record.host = host_.data();
    record.port = port_.data();
    record.userid = user_.data();
    record.httpOptions.requestTimeout = 20;
  }
  QCL_Connection record{};

 private:
  std::string protocol_ = "http://", host_ = "127.0.0.1", port_, user_ = "sysadmin";
};

void Touch(const std::string& path) { std::ofstream(path) << "<TABLE/>\n"; }

Names Sorted(Names names) {
  std::sort(names.begin(), names.end());
  return names;
}

class BulkTree : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(hub_.port().empty()) << "the SOAP-hub double did not start";
    for (const char* dir : {"/WD", "/WD/Others", "/Others", "/abc", "/X", "/MZ", "/MZ/QQ"})
      ASSERT_EQ(mkdir((base_ + dir).c_str(), 0700), 0) << dir;
    for (const char* file : {"/WD/a.xml", "/WD/b.XML", "/WD/notes.txt", "/Others/d.xml", "/e.xml",
                             "/WD/Others/e.xml", "/MZ/QQ/q.xml", "/abc/f.xml", "/f.xml"})
      Touch(base_ + file);
    // A link and a FIFO named like object files are counted, never handed on.
    ASSERT_EQ(symlink("/etc/passwd", (base_ + "/Others/link.xml").c_str()), 0);
    ASSERT_EQ(mkfifo((base_ + "/Others/fifo.xml").c_str(), 0600), 0);
  }

  std::string base_ = qtest::FreshDirectory("bulk-base");
  soaphub::SoapHubPeer hub_{"answer", "", "", soaphub::kFixtures + "/cli/bulk/hub_tables.sql"};
  Connection connection_{hub_.port()};
};

TEST_F(BulkTree, EveryTypeDirectoryOfTheBase) {
  Names files, errors;
  EXPECT_EQ(getImportSubdir(&connection_.record, base_, &files, &errors, nullptr), 0);
  EXPECT_EQ(Sorted(files), (Names{base_ + "/Others/d.xml", base_ + "/WD/a.xml"}));
  EXPECT_EQ(Sorted(errors),
            (Names{"MZ::No files in the subdirectory", "X::Not a valid  Product Code",
                   "abc::Sub directory name is greater than 2 characters"}));
}

TEST_F(BulkTree, TheTypesNamed) {
  Names files, errors, types = {"WD", "ZZ", "abc"};
  EXPECT_EQ(getImportSubdir(&connection_.record, base_, &files, &errors, &types), 0);
  EXPECT_TRUE(types.empty());  // consumed
  // The types are taken as they are: the import command has checked them.
  EXPECT_EQ(files, (Names{base_ + "/WD/a.xml", base_ + "/abc/f.xml"}));
  EXPECT_EQ(errors, (Names{"ZZ::Subdirectory doesn't exist"}));
  Names none;
  EXPECT_EQ(getImportSubdir(&connection_.record, base_ + "/gone", &none, &errors, nullptr), 8);
}

TEST_F(BulkTree, ListingsOfOneDirectory) {
  Names files;
  EXPECT_EQ(listdir(base_ + "/WD", &files), 0);  // b.XML and notes.txt count, unlisted
  EXPECT_EQ(files, Names{base_ + "/WD/a.xml"});
  ASSERT_EQ(mkdir((base_ + "/Empty").c_str(), 0700), 0);
  EXPECT_EQ(listdir(base_ + "/Empty", &files), 9);
  EXPECT_EQ(listdir(base_ + "/missing", &files), 8);
  Names only;
  ASSERT_EQ(mkdir((base_ + "/Txt").c_str(), 0700), 0);
  Touch(base_ + "/Txt/a.txt");
  EXPECT_EQ(listdir(base_ + "/Txt", &only), 0);
  EXPECT_TRUE(only.empty());
}

TEST_F(BulkTree, SearchByName) {
  Names files, errors;
  EXPECT_EQ(getObjectpath(&connection_.record, base_, {"e", "f", "b", "q", "d"}, &files, &errors),
            0);
  // e lies in the base (not taken) and in WD/Others; f only in the base and in abc; b is
  // written ".XML"; q is below MZ/QQ, which is no type directory.
  EXPECT_EQ(files, (Names{base_ + "/WD/Others/e.xml", base_ + "/Others/d.xml"}));
  EXPECT_EQ(errors, (Names{"f::File doesn't exist in any of the subdirectories",
                           "b::File doesn't exist in any of the subdirectories",
                           "q::File doesn't exist in any of the subdirectories"}));
  EXPECT_FALSE(qcl::bulk::SearchFound());
  EXPECT_EQ(getObjectpath(&connection_.record, base_ + "/gone", {"e"}, &files, &errors), 8);
}

TEST(BulkBase, RootsAndCreation) {
  const std::string root = qtest::FreshDirectory("bulk-root");
  char* base = nullptr;
  EXPECT_EQ(getbasepath(root.c_str(), &base, 0, 0), 9);  // an import finds nothing
  EXPECT_EQ(base, nullptr);
  ASSERT_EQ(getbasepath(root.c_str(), &base, 1, 1), 0);
  EXPECT_EQ(std::string(base), root + "/Bulk/SITUATION");
  std::free(base);
  struct stat info {};
  ASSERT_EQ(stat((root + "/Bulk").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  ASSERT_EQ(getbasepath(root.c_str(), &base, 0, 0 + 1), 0);
  EXPECT_EQ(std::string(base), root + "/Bulk/POLICY");
  std::free(base);
  EXPECT_EQ(getbasepath((root + "/none").c_str(), &base, 1, 1), 9);

  // A file where the Bulk directory should be cannot be made a directory: 8.
  const std::string blocked = qtest::FreshDirectory("bulk-blocked");
  Touch(blocked + "/Bulk");
  EXPECT_EQ(getbasepath(blocked.c_str(), &base, 1, 1), 8);

  // BULK_OBJECT_PATH naming a missing directory: 9, and the current directory is not used.
  const std::string current = qtest::FreshDirectory("bulk-current");
  char* before = getcwd(nullptr, 0);
  ASSERT_EQ(chdir(current.c_str()), 0);
  setenv("BULK_OBJECT_PATH", (root + "/missing").c_str(), 1);
  EXPECT_EQ(getbasepath(nullptr, &base, 1, 1), 9);
  EXPECT_NE(access((current + "/Bulk").c_str(), F_OK), 0);
  unsetenv("BULK_OBJECT_PATH");
  ASSERT_EQ(getbasepath(nullptr, &base, 1, 1), 0);  // the current directory
  EXPECT_EQ(access((current + "/Bulk/SITUATION").c_str(), F_OK), 0);
  std::free(base);
  ASSERT_EQ(chdir(before), 0);
  std::free(before);
}

// Below the root no link is followed, wherever it stands: an export (create 1) cannot use
// the tree (8) and an import finds none (9), and nothing is made in what a link leads to.
TEST(BulkBase, LinksBelowTheRootAreNeverFollowed) {
  struct Case {
    const char* name;
    const char* link;    // the part that is a link, relative to the root
    const char* target;  // where the link leads, relative to the case's own directory
  } cases[] = {
      {"bulk", "Bulk", "elsewhere"},
      {"kind", "Bulk/SITUATION", "elsewhere"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string top = qtest::FreshDirectory(std::string("bulk-link-") + c.name);
    const std::string root = top + "/root", target = top + "/" + c.target;
    ASSERT_EQ(mkdir(root.c_str(), 0700), 0);
    ASSERT_EQ(mkdir(target.c_str(), 0700), 0);
    ASSERT_EQ(mkdir((target + "/SITUATION").c_str(), 0700), 0);
    if (std::string(c.link) != "Bulk") ASSERT_EQ(mkdir((root + "/Bulk").c_str(), 0700), 0);
    ASSERT_EQ(symlink(target.c_str(), (root + "/" + c.link).c_str()), 0);
    char* base = nullptr;
    EXPECT_EQ(getbasepath(root.c_str(), &base, 1, 0), 9);
    EXPECT_EQ(getbasepath(root.c_str(), &base, 1, 1), 8);
    EXPECT_EQ(base, nullptr);
    qcl::bulk::BulkTree tree;
    EXPECT_EQ(qcl::bulk::OpenBulkTree(root.c_str(), 1, 1, &tree), 8);
    EXPECT_FALSE(tree.base);
    EXPECT_NE(access((target + "/SITUATION/SITUATION").c_str(), F_OK), 0);
  }
  // The root itself is the user's path and may be a link.
  const std::string top = qtest::FreshDirectory("bulk-link-root");
  ASSERT_EQ(mkdir((top + "/real").c_str(), 0700), 0);
  ASSERT_EQ(symlink((top + "/real").c_str(), (top + "/root").c_str()), 0);
  qcl::bulk::BulkTree tree;
  ASSERT_EQ(qcl::bulk::OpenBulkTree((top + "/root").c_str(), 1, 1, &tree), 0);
  EXPECT_EQ(tree.basePath, top + "/root/Bulk/SITUATION");
  EXPECT_TRUE(tree.base && tree.bulk);
  EXPECT_EQ(access((top + "/real/Bulk/SITUATION").c_str(), F_OK), 0);
}

}  // namespace
