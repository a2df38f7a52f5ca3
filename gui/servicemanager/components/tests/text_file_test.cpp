// The text files' reading caps and line ends, and their rewrite: a rewrite cut short by
// the file-size limit, or a writer killed at any moment, leaves the old file or the new
// one, never a mixture.
#include "svccomponents/text_file.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "env_fixture.h"

namespace {

using svccomponents::LineEnd;
using svccomponents::ReadTextFile;
using svccomponents::TextFile;
using svccomponents::TextRead;
using svccomponents::WriteTextFile;
using svccomponents_testing::EnvComponentTest;

// Walks from the directory's first entry to the end iterator. Subdirectories count as one entry
// and are not entered, so a temporary file left beside the target raises the count by one.
size_t FilesIn(const std::filesystem::path& directory) {
  return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(directory),
                                           std::filesystem::directory_iterator()));
}

TEST_F(EnvComponentTest, TextFilesKeepTheirLineEndAndModeAndRefuseOverCaps) {
  struct Case {
    const char* what;
    std::string bytes;
    TextRead read;
    size_t lines;
    std::string rewritten;
  };
  // The first break decides for the whole file: "a\nb\r\n" reads as LF, so its second line comes
  // back as "b\n". A last line without a break gains one when written, as "last" does in the first
  // row. The two rows at the cap show that it counts the line's text without its break.
  const Case cases[] = {
      {"CR LF", "a\r\nb\r\nlast", TextRead::kRead, 3, "a\r\nb\r\nlast\r\n"},
      {"LF", "a\nb\r\n", TextRead::kRead, 2, "a\nb\n"},
      {"no break keeps the caller's", "one", TextRead::kRead, 1, "one\r\n"},
      {"a line of the cap", std::string(svccomponents::kTextLineCap, 'x') + "\r\n", TextRead::kRead,
       1, std::string(svccomponents::kTextLineCap, 'x') + "\r\n"},
      {"a line over the cap", std::string(svccomponents::kTextLineCap + 1, 'x'),
       TextRead::kLineTooLong, 0, ""},
  };
  for (const Case& c : cases) {
    std::string path = Write("text/file", c.bytes);
    // 0604 is neither the 0600 a new file gets nor a usual default, so finding it after the
    // rewrite proves the mode was carried over from the old file.
    ASSERT_EQ(::chmod(path.c_str(), 0604), 0);
    TextFile file;
    // Set before the read, because a text with no break leaves this value alone: "one" is written
    // back as "one\r\n". The LF row shows that a break in the file overrides it.
    file.lineEnd = LineEnd::kCrLf;
    ASSERT_EQ(ReadTextFile(path, &file), c.read) << c.what;
    EXPECT_EQ(file.lines.size(), c.lines) << c.what;
    if (c.read != TextRead::kRead) continue;
    ASSERT_EQ(WriteTextFile(path, file), 0) << c.what;
    EXPECT_EQ(Read(path), c.rewritten) << c.what;
    struct stat status {};
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0604u) << c.what;
  }
  // A file over the file cap, a missing one and a FIFO.
  std::string line(1023, 'x');
  line += '\n';
  std::string bytes;
  while (bytes.size() <= svccomponents::kTextFileCap) bytes += line;
  // Each added line is 1024 bytes with its break, so the file passes the cap by at most that much
  // while its lines stay short. The file cap is what refuses it, not the line cap.
  std::string big = Write("text/big", bytes);
  TextFile file;
  EXPECT_EQ(ReadTextFile(big, &file), TextRead::kFileTooLarge);
  EXPECT_EQ(ReadTextFile((root_ / "text" / "none").string(), &file), TextRead::kMissing);
  // Nothing ever opens this FIFO for writing, so a plain blocking open for reading would hang the
  // test here instead of returning.
  ASSERT_EQ(::mkfifo((root_ / "text" / "fifo").c_str(), 0600), 0);
  EXPECT_EQ(ReadTextFile((root_ / "text" / "fifo").string(), &file), TextRead::kNotOpened);
  // A new file: mode 0600.
  file.lines = {"n"};
  ASSERT_EQ(WriteTextFile((root_ / "text" / "new").string(), TextFile{{"n"}}), 0);
  struct stat status {};
  ASSERT_EQ(::stat((root_ / "text" / "new").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);
}

TEST_F(EnvComponentTest, TextLinesAloneByPathInEitherForm) {
  std::string path = Write("text/lines", "a\r\nb\n");
  // Starts with an entry so that the comparison below also shows the old contents being replaced,
  // not added to.
  std::vector<std::string> lines{"old"};
  ASSERT_EQ(svccomponents::ReadTextLines(path, &lines), TextRead::kRead);
  EXPECT_EQ(lines, (std::vector<std::string>{"a", "b"}));
  std::string windows = path;
  for (char& c : windows)
    if (c == '/') c = '\\';
  // The drive letter is dropped and backslashes count as slashes, so C:\dir\lines reaches the same
  // file as /dir/lines.
  ASSERT_EQ(svccomponents::ReadTextLines("C:" + windows, &lines), TextRead::kRead);
  EXPECT_EQ(lines.size(), 2u);
  EXPECT_EQ(svccomponents::ReadTextLines("", &lines), TextRead::kMissing);
  EXPECT_TRUE(lines.empty());
  EXPECT_EQ(svccomponents::ReadTextLines(path + ".none", &lines), TextRead::kMissing);
  std::string fifo = path + ".fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(svccomponents::ReadTextLines(fifo, &lines), TextRead::kNotOpened);
}

TEST_F(EnvComponentTest, RewriteCutShortByTheFileSizeLimitKeepsEveryOldByte) {
  std::string old;
  for (int i = 0; i < 200; ++i) old += "OLD_" + std::to_string(i) + "=value\r\n";
  std::string path = Write("cut/QXAENV", old);
  TextFile bigger;
  bigger.lineEnd = LineEnd::kCrLf;
  for (int i = 0; i < 400; ++i) bigger.lines.push_back("NEW_" + std::to_string(i) + "=value");
  // The limit is the old file's 2890 bytes, while the new text needs 5890. The write therefore
  // fails partway, and the error number comes back as the result.
  int result = svccomponents_testing::RunWithFileLimit(old.size(),
                                                       [&] { return WriteTextFile(path, bigger); });
  EXPECT_EQ(result, EFBIG);
  EXPECT_EQ(Read(path), old);
  EXPECT_EQ(FilesIn(root_ / "cut"), 1u);  // no temporary file left
}

TEST_F(EnvComponentTest, WriterKilledAtRandomMomentsLeavesOldOrNew) {
  const std::string path = (root_ / "kill" / "QXAENV").string();
  // The fixed seed repeats the same delays in each run, though where the kill lands still depends
  // on scheduling.
  std::mt19937 random(181);
  int sawOld = 0, sawNew = 0;
  for (int round = 0; round < 20; ++round) {
    TextFile before, after;
    before.lineEnd = after.lineEnd = LineEnd::kCrLf;
    // Both texts have the same length, 828890 bytes each in round 0, so size cannot tell them
    // apart. Every line differs in its first letter and its value, so a mixture equals neither
    // text.
    for (int i = 0; i < 60000; ++i) {
      before.lines.push_back("A" + std::to_string(round) + "_" + std::to_string(i) + "=old");
      after.lines.push_back("B" + std::to_string(round) + "_" + std::to_string(i) + "=new");
    }
    std::filesystem::create_directories(root_ / "kill");
    ASSERT_EQ(WriteTextFile(path, before), 0);
    pid_t child = fork();
    // _exit ends the child without running the destructors and exit handlers it inherited from the
    // test process.
    if (child == 0) _exit(WriteTextFile(path, after));
    ASSERT_GT(child, 0);
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 20000));
    ::kill(child, SIGKILL);
    int status = 0;
    // Reaping before the read makes sure the writer is gone when the file is examined. Its status
    // is not checked, since being killed and having finished are both acceptable ends.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    std::string now = Read(path);
    bool isOld = now == svccomponents::TextFileBytes(before);
    bool isNew = now == svccomponents::TextFileBytes(after);
    EXPECT_TRUE(isOld || isNew) << "round " << round << ": " << now.size() << " bytes";
    sawOld += isOld;
    sawNew += isNew;
    // A killed writer may leave a temporary file behind, so each round starts with a new
    // directory.
    std::filesystem::remove_all(root_ / "kill");
  }
  // Recorded and not asserted, because how many rounds end with the old or the new file depends on
  // timing.
  RecordProperty("old", sawOld);
  RecordProperty("new", sawNew);
}

}  // namespace
