// The history metafile reader on fixture files.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "fixture.h"
#include "qgn/history_meta.h"

namespace {

namespace fs = std::filesystem;

// The row the caller reads into: node at 0 (32), value at 32 (4), write time at 36 (16).
constexpr int kRowSize = 52;

// Sets up a history descriptor for each test, in a directory named after the test, and reads
// records through it. Want lists the columns the caller needs and where they go in the row;
// QGN_SetupSampleMetafile then looks up their place in the file record and sets the record length.
// After that the data file can be opened and read, by row or by block. The descriptor points to
// columns_, so a change to that list takes effect at the next setup.
class HistoryRead : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* root = getenv("QUENDAL_TEST_ROOT");
    dir_ = fs::path(root != nullptr ? root : "/tmp") /
           ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::create_directories(dir_);
    // The data file is written from its hex fixture; the metafile is used as it stands.
    std::vector<uint8_t> data = fixture::Load("history/XPROCESS.hex");
    FILE* out = fopen((dir_ / "XPROCESS").c_str(), "wb");
    ASSERT_NE(out, nullptr);
    fwrite(data.data(), 1, data.size(), out);
    fclose(out);

    memset(&data_, 0, sizeof data_);
    // Has to follow the memset, which would wipe the pointer.
    data_.columnList = &columns_;
    strcpy(data_.tablename, "XPROCESS");
    snprintf(data_.SourceFileName, sizeof data_.SourceFileName, "%s", (dir_ / "XPROCESS").c_str());
    snprintf(data_.MetaFileName, sizeof data_.MetaFileName, "%s",
             fixture::Path("history/XPROCESS.hdr").c_str());
    data_.rowSize = kRowSize;
  }

  void Want(const char* name, int rowOffset) {
    // The zeros are filled in from the metafile during setup; a column it does not name keeps
    // length 0, which is how the tests recognise one.
    columns_.AppendEntry(new HistColumn(name, 0, rowOffset, 0, 0));
  }

  // Writes a metafile of the given text and points the descriptor at it.
  void MetaText(const std::string& text) {
    std::string path = (dir_ / "custom.hdr").string();
    FILE* out = fopen(path.c_str(), "w");
    fputs(text.c_str(), out);
    fclose(out);
    snprintf(data_.MetaFileName, sizeof data_.MetaFileName, "%s", path.c_str());
  }

  fs::path dir_;
  HistColumnList columns_;
  QGN_HistoryData data_{};
};

TEST_F(HistoryRead, ReadsTheWantedColumnsOfEveryRecord) {
  Want("ORIGINNODE", 0);
  Want("VALUE", 32);
  Want("WRITETIME", 36);
  // A column missing from the metafile does not make the setup fail.
  Want("absent", 0);
  ASSERT_EQ(QGN_SetupSampleMetafile(&data_), 0);
  EXPECT_EQ(data_.recordLength, 64);
  int length = 0, rowOffset = 0, fileOffset = 0, type = 0;
  ASSERT_EQ(columns_.GetColumnInfo("ORIGINNODE", &length, &rowOffset, &fileOffset, &type), 0);
  EXPECT_EQ(length, 32);
  EXPECT_EQ(fileOffset, 20);
  EXPECT_EQ(type, 9);
  EXPECT_EQ(columns_.GetColumnInfo("NOSUCH", &length, &rowOffset, &fileOffset, &type), 2);
  EXPECT_EQ(columns_.findColumn("absent")->Length(), 0);

  ASSERT_EQ(QGN_OpenHistoryFiles(&data_, 2), 0);
  // The raw record is read into a buffer of the caller's, so it can be sized only after setup has
  // set the record length.
  std::vector<char> record(static_cast<size_t>(data_.recordLength));
  HistColumnListIter iter(&columns_);
  std::vector<std::string> nodes;
  char row[kRowSize];
  int status = 0;
  while ((status = QGN_ReadHistoryRow(&data_, row, record.data(), &iter)) == 0) {
    // Takes 13 characters of the 32-character node, the length of the first name; the shorter
    // second name therefore shows two of its padding blanks.
    nodes.emplace_back(row, 13);
    int32_t value = 0;
    memcpy(&value, row + 32, 4);
    EXPECT_EQ(value, nodes.size() == 1 ? 42 : 7);
    // The write time loses its seconds and the index within the write.
    EXPECT_EQ(std::string(row + 36, 16), "1240115101500000");
  }
  EXPECT_EQ(status, QGN_HIST_END);  // the third record is cut short
  EXPECT_EQ(nodes, (std::vector<std::string>{"Primary:H1:NT", "Other:H2:NT  "}));
  EXPECT_EQ(QGN_CloseHistoryFiles(&data_, 2), 0);
  EXPECT_EQ(data_.fpSourceFile, nullptr);
  EXPECT_EQ(Print_QGN_HistoryData(&data_), 0);
  EXPECT_EQ(Print_QGN_HistoryData(nullptr), 1);
}

TEST_F(HistoryRead, ColumnNamesMatchExactly) {
  Want("originnode", 0);
  ASSERT_EQ(QGN_SetupSampleMetafile(&data_), 0);
  EXPECT_EQ(columns_.findColumn("originnode")->Length(), 0);
}

TEST_F(HistoryRead, MetafileLines) {
  struct Case {
    const char* name;
    const char* line;
    int status;
    int recordLength;
  };
  // The record length is the end of the last column: 4 + 32 gives 36 and 4 + 4 gives 8. In the
  // last case 2147483647 + 2147483647 does not fit a signed 32-bit number, although the first
  // column's end, 2147483004, still does.
  const Case cases[] = {
      {"no line end", "TMZDIFF(int,0,4)\tT.ORIGINNODE(char,4,32)", 0, 36},
      {"carriage return", "TMZDIFF(int,0,4)\tINTERVAL(int,4,4)\r\n", 0, 8},
      {"no opening parenthesis", "TMZDIFF(int,0,4)\tBROKEN", 1, 0},
      {"missing comma", "TMZDIFF(int,0)\n", 1, 0},
      {"missing closing parenthesis", "TMZDIFF(int,0,4\n", 1, 0},
      {"unexpected separator", "TMZDIFF(int,0,4) INTERVAL(int,4,4)\n", 1, 0},
      {"offset not a number", "TMZDIFF(int,x,4)\n", 1, 0},
      {"negative length", "TMZDIFF(int,0,-4)\n", 1, 0},
      {"record end past 32 bits", "TMZDIFF(int,2147483000,4)\tX(int,2147483647,2147483647)\n", 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(QGN_parseMetaBuffer(c.line, &data_), c.status);
    if (c.status == 0) EXPECT_EQ(data_.recordLength, c.recordLength);
  }
}

TEST_F(HistoryRead, ColumnsThatDoNotFitAreRefused) {
  struct Case {
    const char* name;
    const char* line;
  };
  // A node of 60 characters exceeds the 52-byte row. In the second case the node ends at 40 + 32 =
  // 72, while the last column ends the record at 8. A write time of 8 characters does not reach
  // the seconds and index that the reader sets to zero.
  const Case cases[] = {
      {"longer than the caller's row", "TMZDIFF(int,0,4)\tT.ORIGINNODE(char,4,60)\tX(int,64,4)\n"},
      {"beyond the record", "T.ORIGINNODE(char,40,32)\tINTERVAL(int,4,4)\n"},
      {"write time too short", "TMZDIFF(int,0,4)\tWRITETIME(char,4,8)\tX(int,12,4)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts from fresh columns, so that lengths and offsets found for the previous case do not
    // carry over.
    columns_.Clear();
    Want("ORIGINNODE", 0);
    Want("WRITETIME", 36);
    MetaText(c.line);
    EXPECT_EQ(QGN_SetupSampleMetafile(&data_), 1);
  }
}

// Records read a block at a time are those read one at a time, for blocks that end
// inside the file, at its end and past it; a partial last record is no record.
TEST_F(HistoryRead, BlocksOfRecordsMatchSingleRecords) {
  constexpr int kLength = 10;
  constexpr size_t kRecords = 23;
  std::string bytes;
  // Each record is 6 + 1 + 3 = 10 bytes and differs in its letter, so a lost, repeated or shifted
  // record shows up. With the 4 bytes of "tail" the file has 234 bytes.
  for (size_t i = 0; i < kRecords; ++i) bytes += "record" + std::string(1, 'a' + i) + "xyz";
  bytes += "tail";
  FILE* out = fopen((dir_ / "BLOCKS").c_str(), "wb");
  ASSERT_NE(out, nullptr);
  fwrite(bytes.data(), 1, bytes.size(), out);
  fclose(out);
  snprintf(data_.SourceFileName, sizeof data_.SourceFileName, "%s", (dir_ / "BLOCKS").c_str());
  // Set by hand, since this test reads no metafile.
  data_.recordLength = kLength;
  // With 23 records, 22 leaves one for a second read, 23 ends exactly at the last full record, and
  // 24 and 100 reach past it.
  for (size_t block : {1u, 4u, 22u, 23u, 24u, 100u}) {
    SCOPED_TRACE("block of " + std::to_string(block));
    ASSERT_EQ(QGN_OpenHistoryFiles(&data_, 2), 0);
    std::vector<char> buffer(block * kLength);
    std::string read;
    int status = 0;
    int reads = 0;
    do {
      size_t got = 0;
      status = QGN_ReadHistoryRecords(&data_, buffer.data(), block, &got);
      ASSERT_LE(got, block);
      // Appended before the status is looked at, so records delivered together with the end status
      // count as well.
      read.append(buffer.data(), got * kLength);
      ++reads;
    } while (status == 0 && reads < 100);
    QGN_CloseHistoryFiles(&data_, 2);
    EXPECT_EQ(status, QGN_HIST_END);
    EXPECT_EQ(read, bytes.substr(0, kRecords * kLength));
  }
}

TEST_F(HistoryRead, FileErrors) {
  // Selectors 3 and 0 are refused with 1, unlike the 2 that the other tests use for the data file.
  EXPECT_EQ(QGN_OpenHistoryFiles(&data_, 3), 1);
  EXPECT_EQ(QGN_CloseHistoryFiles(&data_, 0), 1);
  strcpy(data_.MetaFileName, (dir_ / "missing.hdr").c_str());
  EXPECT_EQ(QGN_SetupSampleMetafile(&data_), QGN_HIST_IO_ERROR);
  // An empty metafile counts as a read error, not as a line that fails to parse.
  MetaText("");
  EXPECT_EQ(QGN_SetupSampleMetafile(&data_), QGN_HIST_IO_ERROR);
  // Reading a directory is an error, not an end of file.
  strcpy(data_.SourceFileName, dir_.c_str());
  data_.recordLength = 64;
  // Some platforms let a directory be opened for reading and fail at the first read, others refuse
  // the open; the reads are checked in the first case.
  if (QGN_OpenHistoryFiles(&data_, 2) == 0) {
    char record[64];
    EXPECT_EQ(QGN_ReadHistoryRecord(&data_, record), QGN_HIST_IO_ERROR);
    // Starts at 7 to prove that a failed read sets the count to 0 itself.
    size_t got = 7;
    EXPECT_EQ(QGN_ReadHistoryRecords(&data_, record, 1, &got), QGN_HIST_IO_ERROR);
    EXPECT_EQ(got, 0u);
    QGN_CloseHistoryFiles(&data_, 2);
  }
}

}  // namespace
