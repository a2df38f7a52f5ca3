/*
 * Runs the stream wrappers on real files in fresh directories and checks how path names are built.
 * The wrappers take the address of the caller's FILE pointer, so a null stream can be reported and
 * a closed one cleared. Path routines can return new storage, which the caller releases with
 * QAV0_FreeStorage. The default directory test expects no QAV_WORK_PATH, so it has to run ahead of
 * the test that sets it.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>

#include "qfn/bss1.h"
#include "qtest/test_directory.h"
#include "qtest/trace_capture.h"
#include "xdpudp/files.h"
#include "xdpudp/storage.h"

namespace {

// Any record that starts with the stream works with the wrappers.
struct LogRecord {
  FILE* stream;
  // Set to 7 before the calls and compared afterwards, to show that the wrappers write nothing
  // beyond the stream pointer.
  int other_member;
};

std::string WriteFile(const std::string& dir, const std::string& name, const std::string& text) {
  std::string path = dir + "/" + name;
  // The temporary stream is destroyed at the end of this statement, so the text is on file before
  // the path is returned.
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

TEST(Streams, LinesBlocksAndEndOfFile) {
  std::string dir = qtest::FreshDirectory("streams");
  ASSERT_FALSE(dir.empty());
  std::string path = WriteFile(dir, "lines.txt", "one\ntwo\n");
  LogRecord record{nullptr, 7};
  ASSERT_EQ(QAV0_DynamicOpenFile(&record.stream, path.c_str(), "r"), 0);
  char buffer[32];
  int end = 0;
  EXPECT_STREQ(QAV0_ReadFileData(&record.stream, buffer, sizeof buffer, &end), "one\n");
  EXPECT_STREQ(QAV0_ReadFileData(&record.stream, buffer, sizeof buffer, &end), "two\n");
  // Reading "two\n" stops at its newline, so the end of the file is noticed only by the next read.
  EXPECT_EQ(end, 0);
  EXPECT_EQ(QAV0_ReadFileData(&record.stream, buffer, sizeof buffer, &end), nullptr);
  EXPECT_EQ(end, 1);
  QAV0_FileRewind(&record.stream);
  end = 0;
  ASSERT_EQ(QAV0_FileSeek(&record.stream, 4, SEEK_SET), 0);
  EXPECT_EQ(QAV0_ReadFileBlockData(&record.stream, buffer, 1, 10, &end), 4u);  // 4 left
  EXPECT_EQ(end, 1);
  // A read that returns nothing leaves the flag alone, so a caller's loop must also stop on a
  // count of 0.
  end = 5;
  EXPECT_EQ(QAV0_ReadFileBlockData(&record.stream, buffer, 1, 10, &end), 0u);
  EXPECT_EQ(end, 5);  // left as the caller had it
  EXPECT_EQ(QAV0_FileClose(&record.stream), 0);
  // Cleared by hand, so that the calls below meet a null stream and not a closed one.
  record.stream = nullptr;
  EXPECT_EQ(record.other_member, 7);

  qtest::TraceCapture trace("ALL");
  EXPECT_EQ(QAV0_DynamicOpenFile(&record.stream, (dir + "/missing").c_str(), "r"), -1);
  EXPECT_TRUE(trace.Has("dynamic open failed"));
  // On a null stream the wrappers return their failure values, except QAV0_FileClose, which
  // reports 0.
  EXPECT_EQ(QAV0_ReadFileData(&record.stream, buffer, sizeof buffer, &end), nullptr);
  EXPECT_EQ(QAV0_FileSeek(&record.stream, 0, SEEK_SET), -1);
  EXPECT_EQ(QAV0_FileClose(&record.stream), 0);
  fpos_t position;
  EXPECT_EQ(QAV0_GetFilePosition(&record.stream, &position), -1);
  EXPECT_EQ(QAV0_SetFilePosition(&record.stream, &position), -1);
  EXPECT_EQ(QAV0_WriteFileData(&record.stream, "x", 1), -1);
  QAV0_CloseFile(&record.stream);
  EXPECT_TRUE(trace.Has("***** Input FD pointer is NULL"));
  EXPECT_EQ(QAV0_FileOpen(&record.stream), -1);
  EXPECT_EQ(QAV0_DynamicFileAllocation(), -1);
}

TEST(Streams, WriteAndPositions) {
  std::string dir = qtest::FreshDirectory("write");
  std::string path = dir + "/out.txt";
  FILE* stream = nullptr;
  ASSERT_EQ(QAV0_DynamicOpenFile(&stream, path.c_str(), "w+"), 0);
  EXPECT_EQ(QAV0_WriteFileData(&stream, "hello\n", 6), 0);
  fpos_t position;
  ASSERT_EQ(QAV0_GetFilePosition(&stream, &position), 0);
  EXPECT_EQ(QAV0_WriteFileData(&stream, "world\n", 6), 0);
  // This also provides the repositioning that C requires between writing and reading on an update
  // stream.
  ASSERT_EQ(QAV0_SetFilePosition(&stream, &position), 0);
  char buffer[16];
  EXPECT_STREQ(QAV0_ReadFileData(&stream, buffer, sizeof buffer, nullptr), "world\n");
  QAV0_fflush(stream);
  QAV0_CloseFile(&stream);
  EXPECT_EQ(stream, nullptr);

  // A position is a signed high half and an unsigned low half, and the high half decides first:
  // (5, 0) is before (3, 1) although 5 > 3. In the last case a signed comparison would take
  // 0xFFFFFFFF for -1 and give the wrong order.
  struct Case {
    uint32_t low1;
    int32_t high1;
    uint32_t low2;
    int32_t high2;
    int expected;
  } cases[] = {{5, 0, 3, 1, -1}, {3, 1, 5, 0, 1}, {7, 2, 7, 2, 0}, {0xFFFFFFFF, 0, 1, 0, 1}};
  for (const Case& c : cases)
    EXPECT_EQ(QAV0_CompareFilePosition(c.low1, c.high1, c.low2, c.high2), c.expected);
}

TEST(Paths, CheckPathSpec) {
  // Needs a writable array, because trailing blanks are cut in the caller's text. The drive
  // prefix, backslashes and missing final slash are dealt with in a new copy.
  char with_blanks[] = "C:\\data  ";
  char* checked = QAV0_CheckPathSpec(with_blanks);
  ASSERT_NE(checked, nullptr);
  EXPECT_NE(checked, with_blanks);
  EXPECT_STREQ(checked, "/data/");
  EXPECT_STREQ(with_blanks, "C:\\data");  // trailing blanks removed in place
  QAV0_FreeStorage(&checked);
  char ready[] = "/var/work/";
  // A path that is already in order comes back as the same pointer, so a caller must compare the
  // two before releasing the result.
  EXPECT_EQ(QAV0_CheckPathSpec(ready), ready);
  EXPECT_EQ(QAV0_CheckPathSpec(nullptr), nullptr);
}

TEST(Paths, DefaultWorkDirectory) {
  char* name = QAV0_ConstructFullyQualifiedName(nullptr, "QAVPCNFG");
  ASSERT_NE(name, nullptr);
  EXPECT_STREQ(name, "./work/QAVPCNFG");
  QAV0_FreeStorage(&name);
}

TEST(Paths, WorkDirectoryFromSetting) {
  BSS1_PutEnv("QAV_WORK_PATH=\\opt\\agent\\work");
  char* name = QAV0_ConstructFullyQualifiedName(nullptr, "TRAPCNFG");
  ASSERT_NE(name, nullptr);
  EXPECT_STREQ(name, "/opt/agent/work/TRAPCNFG");
  QAV0_FreeStorage(&name);
  // A path given by the caller wins over the setting.
  name = QAV0_ConstructFullyQualifiedName("/etc/spec/", "QAVPSF");
  EXPECT_STREQ(name, "/etc/spec/QAVPSF");
  QAV0_FreeStorage(&name);
}

TEST(Paths, OverlongNamesAreRefusedNotCut) {
  qtest::TraceCapture trace("ALL");
  // 501 + 10 = 511 characters is the longest name accepted. One more gives null, since a shortened
  // name would point to a different file.
  std::string spec = "/" + std::string(499, 's') + "/";  // 501 characters
  char* name = QAV0_ConstructFullyQualifiedName(spec.c_str(), "0123456789");  // 511
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(strlen(name), 511u);
  QAV0_FreeStorage(&name);
  EXPECT_EQ(QAV0_ConstructFullyQualifiedName(spec.c_str(), "0123456789X"), nullptr);  // 512
  EXPECT_EQ(QAV0_ConstructFullyQualifiedName(spec.c_str(), std::string(20, 'n').c_str()), nullptr);
  EXPECT_TRUE(trace.Has("exceeds 511"));
  EXPECT_EQ(QAV0_ConstructFullyQualifiedName(nullptr, nullptr), nullptr);
  EXPECT_TRUE(trace.Has("No input name provided to form fully qualified name"));
}

TEST(Paths, FullyQualifiedNames) {
  // A colon or either kind of slash anywhere is enough, so the relative "dir/file" counts as fully
  // qualified too.
  struct Case {
    const char* name;
    bool expected;
  } cases[] = {{"C:file", true}, {"dir\\file", true}, {"dir/file", true}, {"/", true},
               {"file.txt", false}, {"", false}};
  for (const Case& c : cases) EXPECT_EQ(QAV0_IsThisFullyQualifiedName(c.name), c.expected) << c.name;
  EXPECT_FALSE(QAV0_IsThisFullyQualifiedName(nullptr));
}

}  // namespace
