// The file layer: open flags, the write positions, whole blocks, the 2 GiB limit, syncs
// that fail, and the two name helpers.
#include "files/file_layer.h"

#include <errno.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "kf_test.h"
#include "qtest/trace_capture.h"
#include "testing/memory_file_system.h"

namespace qbsfiles {
namespace {

class FileLayer : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = InstallFileSystem(&fs_);
    fs_.SetContents("f", std::vector<uint8_t>(100, 0xAA));
  }
  void TearDown() override { InstallFileSystem(previous_); }

  testing::MemoryFileSystem fs_;
  FileSystem* previous_ = nullptr;
};

TEST_F(FileLayer, OpenFlagsAreSettledAsTheLayerDefinesThem) {
  struct Case {
    int flags;
    bool opens;
    const char* trace;  // an error line expected, or null
    uint32_t access;
    uint32_t attributes;
  };
  const Case cases[] = {
      {0x2, false, "Text files not supported", 0, 0},
      // Invalid access flags; the mode is still checked.
      {0x6, false, "Invalid open flags 6", 0, 0},
      {0x6, false, "Text files not supported", 0, 0},
      {0xC002, false, "Cannot specify both TEXT and BINARY", 0, 0},
      {0x8000, false, "Invalid open flags 32768", 0, 0},
      {0x8002, true, nullptr, kAccessRead | kAccessWrite, kAttributeRandom},
      {0x8004, true, nullptr, kAccessRead, kAttributeRandom},
      {0x8001, true, nullptr, kAccessWrite, kAttributeRandom},
      {0x800C, true, nullptr, kAccessRead, kAttributeSequential},
      {0x8204, false, "CreateFile failed", 0, 0},  // emptying a file needs write access
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    qtest::TraceCapture trace;  // NOLINT
    errno = 0;
    cb_file* handle = open("f", c.flags);
    if (c.trace != nullptr) {
      EXPECT_TRUE(trace.Has(c.trace)) << trace.Text();
    }
    if (!c.opens) {
      EXPECT_EQ(handle, nullptr);
      EXPECT_NE(errno, 0);
      continue;
    }
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(handle->access, c.access);
    EXPECT_EQ(handle->attributes, c.attributes);
    EXPECT_EQ(close(handle), 0);
  }
  EXPECT_EQ(open("missing", kOpenBinaryReadOnly), nullptr);
}

TEST_F(FileLayer, WritesOfACreatedOrSequentialHandleAppend) {
  cb_file* created = creat("new", kPermitReadWrite);
  ASSERT_NE(created, nullptr);
  EXPECT_EQ(write(created, "abcd", 4), 4);
  EXPECT_EQ(lseek(created, 0, 0), 0);
  EXPECT_EQ(write(created, "ef", 2), 2);  // at the end, whatever lseek did
  close(created);
  EXPECT_EQ(*fs_.Contents("new"), (std::vector<uint8_t>{'a', 'b', 'c', 'd', 'e', 'f'}));

  // A random-access handle writes where it stands.
  cb_file* handle = open("new", kOpenBinaryReadWrite);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(lseek(handle, 1, 0), 1);
  EXPECT_EQ(write(handle, "X", 1), 1);
  EXPECT_EQ(lseek(handle, -1, 2), 5);
  EXPECT_EQ(lseek(handle, 1, 1), 6);
  EXPECT_EQ(lseek(handle, -7, 1), -1);
  EXPECT_EQ(lseek(handle, 2, 9), 2);  // an unknown origin counts from the start
  char got[3] = {};
  EXPECT_EQ(read(handle, got, 3), 3);
  EXPECT_EQ(std::string(got, 3), "cde");
  close(handle);
  EXPECT_EQ(*fs_.Contents("new"), (std::vector<uint8_t>{'a', 'X', 'c', 'd', 'e', 'f'}));
}

TEST_F(FileLayer, CreatEmptiesAFileOnlyUnderItsWriterLock) {
  cb_file* writer = open("f", kOpenBinaryReadWrite);
  ASSERT_NE(writer, nullptr);
  // Another writer of the file is refused and the file keeps its bytes.
  EXPECT_EQ(creat("f", kPermitReadWrite), nullptr);
  EXPECT_EQ(open("f", kOpenBinaryReadWrite), nullptr);
  EXPECT_EQ(errno, EWOULDBLOCK);
  EXPECT_EQ(fs_.Contents("f")->size(), 100u);
  // Readers take no lock.
  cb_file* reader = open("f", kOpenBinaryReadOnly);
  ASSERT_NE(reader, nullptr);
  close(reader);
  close(writer);
  cb_file* created = creat("f", kPermitReadWrite);
  ASSERT_NE(created, nullptr);
  EXPECT_TRUE(fs_.Contents("f")->empty());
  close(created);
}

TEST_F(FileLayer, WholeBlocksAndTheirLimits) {
  cb_file* handle = open("f", kOpenBinaryReadWrite);
  ASSERT_NE(handle, nullptr);
  uint8_t block[40];
  EXPECT_EQ(read_blk(handle, 1, 40, block), 1);   // bytes 40..79
  EXPECT_EQ(read_blk(handle, 2, 40, block), -1);  // bytes 80..119: a short read
  std::memset(block, 0x11, sizeof block);
  EXPECT_EQ(write_blk(handle, 3, 40, block), 1);  // the file grows to 160 bytes
  EXPECT_EQ(fs_.Contents("f")->size(), 160u);

  // Nothing may end beyond 2 GiB - 1: the write is refused before it reaches the file.
  EXPECT_EQ(lseek(handle, static_cast<int32_t>(kMaxFileOffset - 10), 0),
            static_cast<int32_t>(kMaxFileOffset - 10));
  int writes = fs_.writes();
  EXPECT_EQ(write(handle, block, 20), -1);
  EXPECT_EQ(errno, EFBIG);
  EXPECT_EQ(fs_.writes(), writes);
  EXPECT_EQ(write_blk(handle, 0x7FFFFFFF / 40, 40, block), -1);
  EXPECT_EQ(read_blk(handle, 0x10000000, 68, block), -1);  // beyond any 32-bit offset
  close(handle);
}

TEST_F(FileLayer, FailedReadsWritesAndSyncs) {
  cb_file* handle = open("f", kOpenBinaryReadWrite);
  ASSERT_NE(handle, nullptr);
  {
    qtest::TraceCapture trace;
    fs_.FailWrite(1);
    EXPECT_EQ(write(handle, "x", 1), -1);
    EXPECT_EQ(errno, EAGAIN);
    EXPECT_TRUE(trace.Has("Error writing 1 bytes to file, rc = 5")) << trace.Text();
  }
  EXPECT_EQ(sync(handle), 1);
  // A sync that failed fails every later sync of the handle: the kernel may have dropped
  // the pages it could not write.
  fs_.FailSync(1);
  EXPECT_EQ(sync(handle), -1);
  EXPECT_EQ(sync(handle), -1);
  close(handle);
  handle = open("f", kOpenBinaryReadWrite);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(sync(handle), 1);
  close(handle);

  {
    qtest::TraceCapture trace;
    EXPECT_EQ(unlink("missing"), -1);
    EXPECT_TRUE(trace.Has("DeleteFile failed")) << trace.Text();
  }
  EXPECT_EQ(unlink("f"), 0);
  EXPECT_FALSE(fs_.Exists("f"));
}

// The loss model of the tests' file system: after a power loss each page written since the
// file's last sync is in one of the states its writes left it, each independently, and the
// file has one of the lengths it had; a synced page stays; the power gone, nothing the
// process still does reaches the file system.
TEST(MemoryFileSystemLosses, EachPageComesBackInAStateItsWritesLeftIt) {
  constexpr size_t kPage = 4;
  std::set<std::string> pages0, pages1, lengths;
  for (uint32_t seed = 1; seed <= 64; ++seed) {
    testing::MemoryFileSystem fs;
    fs.SetPartialWriteBack(seed, kPage);
    fs.SetContents("f", {'A', 'A', 'A', 'A'});
    std::unique_ptr<File> file = fs.Open("f", OpenKind::kReadWrite);
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(file->WriteAt(0, "BBBB", 4), 4);
    ASSERT_EQ(file->WriteAt(0, "CCCC", 4), 4);
    ASSERT_EQ(file->WriteAt(4, "DDDD", 4), 4);
    fs.PowerLoss();
    const std::vector<uint8_t> left = *fs.Contents("f");
    lengths.insert(std::to_string(left.size()));
    ASSERT_TRUE(left.size() == 4 || left.size() == 8) << left.size();
    const std::string page0(left.begin(), left.begin() + 4);
    EXPECT_TRUE(page0 == "AAAA" || page0 == "BBBB" || page0 == "CCCC") << page0;
    pages0.insert(page0);
    if (left.size() == 8) {
      const std::string page1(left.begin() + 4, left.end());
      EXPECT_TRUE(page1 == "DDDD" || page1 == std::string(4, '\0')) << seed;
      pages1.insert(page1);
    }
  }
  // Every state of every page is met, and a page written past the old end may be missing.
  EXPECT_EQ(pages0.size(), 3u);
  EXPECT_EQ(pages1.size(), 2u);
  EXPECT_EQ(lengths.size(), 2u);

  testing::MemoryFileSystem fs;
  fs.SetPartialWriteBack(7, kPage);
  fs.SetContents("f", {'A', 'A', 'A', 'A'});
  std::unique_ptr<File> file = fs.Open("f", OpenKind::kReadWrite);
  ASSERT_EQ(file->WriteAt(0, "BBBB", 4), 4);
  ASSERT_TRUE(file->Sync());
  fs.PowerGoesAfterWrites(0);
  EXPECT_EQ(file->WriteAt(0, "CCCC", 4), -1);
  EXPECT_FALSE(file->Sync());
  EXPECT_FALSE(file->Truncate(0));
  EXPECT_EQ(fs.Open("new", OpenKind::kCreate), nullptr);
  EXPECT_FALSE(fs.Remove("f"));
  const uint32_t boot = fs.BootTag();
  fs.PowerLoss();
  EXPECT_NE(fs.BootTag(), boot);
  EXPECT_EQ(*fs.Contents("f"), (std::vector<uint8_t>{'B', 'B', 'B', 'B'}));
  EXPECT_FALSE(fs.Exists("new"));
}

TEST(FileNames, SetExtAndCpyName) {
  struct Case {
    const char* name;
    const char* extension;
    const char* expected;
  };
  const Case cases[] = {
      {"PAY", ".DB", "PAY.DB"},
      {"PAY.DB", ".IDX", "PAY.IDX"},
      {"PAY.OLD", ".IDX", "PAY.IDX"},
      {"A.B/C", ".IDX", "A.B/C.IDX"},  // the slash comes before a dot
      {"DIR\\NAME.DB", ".IDX", "DIR\\NAME.IDX"},
      {".X", ".IDX", ".X.IDX"},  // the first character is never replaced
      {"a.b.c", ".DB", "a.b.DB"},
      {"", ".DB", ".DB"},
  };
  for (const Case& c : cases) {
    char buffer[64];
    std::strcpy(buffer, c.name);
    EXPECT_STREQ(set_ext(buffer, c.extension), c.expected) << c.name;
    EXPECT_EQ(WithExtension(c.name, c.extension), c.expected);
  }
  char destination[8] = {};
  EXPECT_EQ(cpy_name("1234567", destination, 7), destination);
  EXPECT_STREQ(destination, "1234567");
  EXPECT_EQ(cpy_name("12345678", destination, 7), nullptr);
  EXPECT_STREQ(destination, "1234567");
}

}  // namespace
}  // namespace qbsfiles
