// Profile files: reads ignoring case, missing files, values holding "=", and rewrites
// that keep the other sections.
#include "qfn/profile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "qtest/case_directory.h"

namespace {

// Creates the test's directory if needed and replaces a file of the same name, so each test starts
// from known content. The stream is closed before the path is returned.
std::string Write(const std::string& name, const std::string& content) {
  std::filesystem::path dir = qtest::TestCaseRoot();
  std::filesystem::create_directories(dir);
  std::string path = (dir / name).string();
  std::ofstream(path) << content;
  return path;
}

// Gives an empty text for a file that cannot be opened. Line ends come back unchanged, which the
// CR LF checks rely on.
std::string Read(const std::string& path) {
  std::ifstream in(path);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Each line is there for a case: blanks around the equals sign, a value that holds one itself, a
// number with letters behind it, an empty value, and a key spelled like its section.
const char kProfile[] =
    "; settings of the counter provider\n"
    "[Counter]\n"
    "PercentMessageTriggersOn = 1\n"
    "Formula=a=b+c\n"
    "Threshold=-12abc\n"
    "Empty=\n"
    "counter=second of the name\n"
    "\n"
    "[LogFile]\n"
    "LogFileName=/var/log/x.log\n";

TEST(Profile, Reads) {
  std::string file = Write("read.ini", kProfile);
  struct Case {
    const char* section;
    const char* key;
    const char* expected;
  } strings[] = {
      {"counter", "percentmessagetriggerson", "1"},
      {"COUNTER", "Formula", "a=b+c"},
      {"Counter", "Empty", ""},
      {"Counter", "Counter", "second of the name"},
      {"logfile", "LOGFILENAME", "/var/log/x.log"},
      {"Counter", "LogFileName", "fallback"},
      {"Missing", "Formula", "fallback"},
  };
  // Only the first equals sign splits a line, so Formula reads as a=b+c. An empty value is found
  // and returned as empty, not as the fallback, and a key that stands in another section counts as
  // missing.
  for (const auto& one : strings) {
    SCOPED_TRACE(std::string(one.section) + "/" + one.key);
    EXPECT_EQ(qfn::GetProfileString(file, one.section, one.key, "fallback"), one.expected);
  }
  struct IntCase {
    const char* key;
    int64_t expected;
  } ints[] = {{"PercentMessageTriggersOn", 1}, {"Threshold", -12}, {"Formula", 0}, {"Missing", 7}};
  // The number is read from the front of the value: "-12abc" gives -12, and a=b+c, which starts
  // with no digit, gives 0. The fallback 7 is for a key that is absent, not for one whose value is
  // no number.
  for (const auto& one : ints) {
    SCOPED_TRACE(one.key);
    EXPECT_EQ(qfn::GetProfileInt(file, "counter", one.key, 7), one.expected);
  }
  // Names come back in file order and in the file's own spelling, although lookups ignore case.
  EXPECT_EQ(qfn::GetProfileSectionNames(file), (std::vector<std::string>{"Counter", "LogFile"}));
  qfn::ProfileEntries logfile = qfn::GetProfileSection(file, "LOGFILE");
  ASSERT_EQ(logfile.size(), 1u);
  EXPECT_EQ(logfile[0].first, "LogFileName");
}

TEST(Profile, MissingFilesAndOtherThanRegularFilesGiveTheFallback) {
  std::filesystem::path dir = qtest::TestCaseRoot();
  std::filesystem::create_directories(dir);
  std::string fifo = (dir / "fifo.ini").string();
  // mkfifo fails on a name that exists, so a FIFO left by an earlier run has to go first.
  unlink(fifo.c_str());
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Opening a FIFO for reading normally waits for a writer, and there is none here, so a reader
  // that does not guard against this would hang the test instead of failing it.
  for (const std::string& file : {(dir / "none.ini").string(), fifo, dir.string()}) {
    SCOPED_TRACE(file);
    EXPECT_EQ(qfn::GetProfileString(file, "a", "b", "fallback"), "fallback");
    EXPECT_EQ(qfn::GetProfileInt(file, "a", "b", 3), 3);
    EXPECT_TRUE(qfn::GetProfileSection(file, "a").empty());
  }
  // A write refuses what it cannot read, and leaves the FIFO as it was.
  EXPECT_NE(qfn::WriteProfileString(fifo, "a", "b", "c"), 0);
  struct stat info {};
  ASSERT_EQ(lstat(fifo.c_str(), &info), 0);
  // Replacing the path with a newly written file would have turned the FIFO into a regular file;
  // lstat looks at the path itself.
  EXPECT_TRUE(S_ISFIFO(info.st_mode));
}

// The edits run one after another on the same file, and the full text is compared once at the end,
// so lines that no edit names are checked as well.
TEST(Profile, Writes) {
  std::string file = Write("write.ini", kProfile);
  // The line is replaced where it stands and takes the caller's spelling of the key, formula,
  // while the section header keeps its own.
  ASSERT_EQ(qfn::WriteProfileString(file, "COUNTER", "formula", "x=y"), 0);
  // A new key goes behind the section's last entry and before the blank line that separates the
  // next section.
  ASSERT_EQ(qfn::WriteProfileString(file, "Counter", "Added", "new"), 0);
  // The given entries replace the whole section, so LogFileName is gone afterwards.
  ASSERT_EQ(qfn::WriteProfileSection(file, "logfile", {{"LogFileAppend", "1"}, {"Name", "a=b"}}),
            0);
  ASSERT_EQ(qfn::WriteProfileString(file, "Fresh", "Key", "v"), 0);
  ASSERT_EQ(qfn::DeleteProfileKey(file, "counter", "THRESHOLD"), 0);
  EXPECT_EQ(Read(file),
            "; settings of the counter provider\n"
            "[Counter]\n"
            "PercentMessageTriggersOn = 1\n"
            "formula=x=y\n"
            "Empty=\n"
            "counter=second of the name\n"
            "Added=new\n"
            "\n"
            "[LogFile]\n"
            "LogFileAppend=1\n"
            "Name=a=b\n"
            "[Fresh]\n"
            "Key=v\n");
  EXPECT_EQ(qfn::GetProfileString(file, "logfile", "name", ""), "a=b");
  std::string created = (qtest::TestCaseRoot() / "created.ini").string();
  ASSERT_EQ(qfn::WriteProfileString(created, "s", "k", "v"), 0);
  EXPECT_EQ(Read(created), "[s]\nk=v\n");
}

// A section removal takes every section of the name, in any case, with its lines; a file
// of CR LF lines keeps them.
TEST(Profile, SectionsRemovedAndTheLineEndKept) {
  std::string file = Write("sections.ini",
                           "[Identity]\r\nA=1\r\n[StartManual]\r\nKey=1\r\n[Other]\r\n"
                           "B=2\r\n[startmanual]\r\n");
  // Both the StartManual section with its Key line and the later lower-case one without entries
  // disappear, while Other between them stays.
  ASSERT_EQ(qfn::DeleteProfileSection(file, "STARTMANUAL"), 0);
  EXPECT_EQ(Read(file), "[Identity]\r\nA=1\r\n[Other]\r\nB=2\r\n");
  ASSERT_EQ(qfn::DeleteProfileSection(file, "Missing"), 0);
  // An empty list of entries still writes the header, and the added line ends in CR LF like the
  // rest of the file.
  ASSERT_EQ(qfn::WriteProfileSection(file, "StartManual", {}), 0);
  EXPECT_EQ(Read(file), "[Identity]\r\nA=1\r\n[Other]\r\nB=2\r\n[StartManual]\r\n");
  std::string plain = Write("plain.ini", "[a]\nx=1\n[b]\ny=2");
  ASSERT_EQ(qfn::DeleteProfileSection(plain, "a"), 0);
  // The last line had no line end before; the rewrite gives it one.
  EXPECT_EQ(Read(plain), "[b]\ny=2\n");
  std::string missing = (qtest::TestCaseRoot() / "never.ini").string();
  std::filesystem::remove(missing);
  EXPECT_EQ(qfn::DeleteProfileSection(missing, "a"), 0);
  EXPECT_FALSE(std::filesystem::exists(missing)) << "nothing to remove makes no file";
}

TEST(Profile, ARewriteKeepsTheFilesModeANewFileIs0644) {
  struct stat st {};
  std::string fresh = (qtest::TestCaseRoot() / "fresh.ini").string();
  std::filesystem::create_directories(qtest::TestCaseRoot());
  std::filesystem::remove(fresh);
  ASSERT_EQ(qfn::WriteProfileString(fresh, "s", "k", "v"), 0);
  ASSERT_EQ(::stat(fresh.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  std::string owned = Write("owned.ini", "[s]\nk=v\n");
  // The mode is narrowed after the file is made, so that 0600 can come only from the file itself
  // and not from the 0644 used for new files.
  ASSERT_EQ(::chmod(owned.c_str(), 0600), 0);
  ASSERT_EQ(qfn::WriteProfileString(owned, "s", "k", "secret cipher"), 0);
  ASSERT_EQ(::stat(owned.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(qfn::GetProfileString(owned, "s", "k", ""), "secret cipher");
}

}  // namespace
