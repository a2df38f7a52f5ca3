// Member names from local file names, the path splitter they rest on, collisions between
// them, and the host's listings.
#include "svctransfer/member_names.h"

#include <gtest/gtest.h>

#include "svctransfer/host_listing.h"

namespace {

using svctransfer::MemberName;
using svctransfer::SplitPath;

// The underscores go before anything is counted, so k_c_sample is kcsample, its last five letters
// are ample, and the extension follows without its point. A point inside the name stays and counts
// as a character: qps_x.y gives qpsx.y, then psx.y, then psx.ycat. A name made up of underscores
// leaves just the extension.
TEST(MemberNames, FollowTheNameRule) {
  struct Case {
    const char* path;
    const char* member;
  } cases[] = {
      {"/opt/cindrax/malvoatr/k_c_sample.atr", "ampleatr"},  // kcsample: last five + atr
      {"/opt/cindrax/rqlbcatl/abc.cat", "abccat"},
      {"/opt/cindrax/rqlbcatl/abcdefgh", "abcdef"},  // no extension, over six: first six
      {"/opt/cindrax/rqlbcatl/abcdef", "bcdef"},     // no extension, six: last five
      {"/opt/cindrax/rqlbcatl/abcde", "abcde"},
      {"/opt/cindrax/malvoatr/___.atr", "atr"},
      {"C:\\prod\\CINDRAX\\malvoatr\\qlx.atr", "qlxatr"},
      {"/opt/c.d/rqlbcatl/qps_x.y.cat", "psx.ycat"},  // the last point starts the extension
  };
  for (const Case& c : cases) EXPECT_EQ(MemberName(c.path), c.member) << c.path;
}

// The directory keeps its closing separator and the extension keeps its point, so the four parts
// put together give the path again. A point before the last separator belongs to the directory,
// and a leading point makes the whole of .profile an extension with an empty name.
TEST(MemberNames, SplitPathAsTheRunTimeDoes) {
  struct Case {
    const char* path;
    const char* drive;
    const char* directory;
    const char* name;
    const char* extension;
  } cases[] = {
      {"", "", "", "", ""},
      {"C:\\dir\\file.atr", "C:", "\\dir\\", "file", ".atr"},
      {"/a/b/file", "", "/a/b/", "file", ""},
      {"file.tar.gz", "", "", "file.tar", ".gz"},
      {"/a.b/file", "", "/a.b/", "file", ""},
      {".profile", "", "", "", ".profile"},
  };
  for (const Case& c : cases) {
    svctransfer::PathParts parts = SplitPath(c.path);
    EXPECT_EQ(parts.drive, c.drive) << c.path;
    EXPECT_EQ(parts.directory, c.directory) << c.path;
    EXPECT_EQ(parts.name, c.name) << c.path;
    EXPECT_EQ(parts.extension, c.extension) << c.path;
  }
  // A name of 400 characters is cut to 255, so joining the parts does not restore a path this
  // long.
  EXPECT_EQ(SplitPath("/d/" + std::string(400, 'n') + ".atr").name.size(), 255u);
}

TEST(MemberNames, CollisionsAreFoundWithoutRegardToCase) {
  // Neither 9 is a position in a list of three, so the checks below hold only if the call wrote
  // both indexes.
  size_t first = 9, second = 9;
  EXPECT_FALSE(svctransfer::FindMemberCollision({"ampleatr", "abccat", "abcdef"}, &first, &second));
  EXPECT_TRUE(
      svctransfer::FindMemberCollision({"abccat", "ampleatr", "AMPLEATR"}, &first, &second));
  // The indexes are positions in the given list, the earlier one first: ampleatr at 1 and AMPLEATR
  // at 2.
  EXPECT_EQ(first, 1u);
  EXPECT_EQ(second, 2u);
  // k_c_sample.atr and x_sample.atr both make ampleatr.
  EXPECT_EQ(MemberName("/a/k_c_sample.atr"), MemberName("/a/x_sample.atr"));
}

// A row counts when its last two words are PO and the whole data set name, in either case; the
// columns before them may be missing. The first entry is passed over as the heading, and a row
// without a blank ends the search even when a fitting row follows.
TEST(HostListing, DataSetListings) {
  const std::string heading = "Volume Unit    Referred Ext Used Recfm Lrecl BlkSz Dsorg Dsname";
  struct Case {
    const char* what;
    std::vector<std::string> entries;
    bool listed;
  } cases[] = {
      {"no entry", {}, false},
      {"heading only", {heading}, false},
      {"partitioned", {heading, "VOL001 3390 2026/12/29 1 15 FB 80 27920 PO CATLIB"}, true},
      {"other case", {heading, "VOL001 3390 2026/12/29 1 15 FB 80 27920 po catlib"}, true},
      {"sequential", {heading, "VOL001 3390 2026/12/29 1 15 FB 80 27920 PS CATLIB"}, false},
      {"other name", {heading, "VOL001 3390 2026/12/29 1 15 FB 80 27920 PO CATLIB2"}, false},
      {"blanks around", {heading, "  VOL001 3390  PO   CATLIB  "}, true},
      {"line without blank stops",
       {heading, "MIGRATED", "VOL001 3390 2026/12/29 1 15 FB 80 27920 PO CATLIB"},
       false},
      {"later line", {heading, "VOL001 3390 PS OTHER", "VOL002 3390 PO CATLIB"}, true},
      {"organisation alone", {heading, "PO CATLIB"}, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(svctransfer::IsPartitionedDataSet(c.entries, "CATLIB"), c.listed) << c.what;
}

// The member name is the first word of a row. An empty row gives an empty name instead of being
// dropped, so three rows and an empty one give four names.
TEST(HostListing, MemberNamesSkipTheHeading) {
  std::vector<std::string> entries = {" Name     VV.MM   Created", "AMPLEATR  01.00 2026/12/01",
                                      "ABCCAT", "", "X Y"};
  EXPECT_EQ(svctransfer::MemberNames(entries),
            (std::vector<std::string>{"AMPLEATR", "ABCCAT", "", "X"}));
  EXPECT_TRUE(svctransfer::MemberNames({}).empty());
  EXPECT_TRUE(svctransfer::MemberNames({"heading"}).empty());
}

}  // namespace
