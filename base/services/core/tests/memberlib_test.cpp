#include "qbscore/memberlib.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string trimmed(const char* field, std::size_t width) {
  std::string text(field, width);
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

// A library MEMLIB made of a directory named by its setting and of the
// directory of that name under the configured base.
class QbsMemberLibrary : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* root = std::getenv("QUENDAL_TEST_ROOT");
    top = fs::path(root ? root : "/tmp/qbs_memberlib") /
          ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(top);
    fs::create_directories(top / "setting");
    fs::create_directories(top / "base" / "MEMLIB");
    setenv("MEMLIB", (top / "setting").c_str(), 1);
    setenv("QBS_MEMBERLIB_BASE", (top / "base").c_str(), 1);
  }
  void TearDown() override {
    if (library) qbsqpcld(library);
  }
  void write(const fs::path& file, const std::string& text) { std::ofstream(file) << text; }

  std::vector<std::string> members(qbs_member_seq_t** sequence = nullptr) {
    std::vector<std::string> names;
    char name[256];
    qbs_member_seq_t* seq = nullptr;
    while (qbsqprdd(library, name, &seq) == 0) names.push_back(trimmed(name, 256));
    if (sequence) *sequence = seq;
    return names;
  }

  fs::path top;
  qbs_library_t* library = nullptr;
};

TEST_F(QbsMemberLibrary, ListsTheUnionInNameOrderPreferringTheSetting) {
  write(top / "setting" / "b.atr", "from setting\n");
  write(top / "base" / "MEMLIB" / "b.atr", "from base\n");
  write(top / "base" / "MEMLIB" / "a.atr", "a\n");
  write(top / "setting" / "c.atr", "c\n");
  fs::create_directories(top / "setting" / "subdir");
  ASSERT_EQ(qbsqpopd("MEMLIB two words", 'R', &library), 0u);
  char name[256];
  qbs_member_seq_t* sequence = nullptr;
  ASSERT_EQ(qbsqprdd(library, name, &sequence), 0u);
  EXPECT_EQ(trimmed(name, 256), "a.atr");
  ASSERT_EQ(qbsqprdd(library, name, &sequence), 0u);
  EXPECT_EQ(trimmed(name, 256), "b.atr");
  char directory[260];
  char drive[2];
  ASSERT_EQ(qbsqpqdr(sequence, name, directory, drive), 0u);
  EXPECT_EQ(trimmed(directory, 260), fs::canonical(top / "setting").string());
  EXPECT_EQ(std::string(drive, 2), "  ");

  qbs_member_file_t* file = nullptr;
  ASSERT_EQ(qbsqpopf(sequence, "b.atr", &file), 0u);
  char buffer[40];
  qbs_record_t record{buffer, sizeof buffer, 0};
  ASSERT_EQ(qbsqprdf(file, &record), 0u);
  EXPECT_EQ(trimmed(buffer, 39), "from setting");
  EXPECT_EQ(record.returned, 40);
  EXPECT_EQ(qbsqprdf(file, &record), 5u);
  EXPECT_EQ(qbsqpclf(file), 0u);

  ASSERT_EQ(qbsqprdd(library, name, &sequence), 0u);
  EXPECT_EQ(trimmed(name, 256), "c.atr");
  EXPECT_EQ(qbsqprdd(library, name, &sequence), 5u);
  EXPECT_EQ(qbsqprdd(library, name, &sequence), 5u);
}

TEST_F(QbsMemberLibrary, RecordsArePaddedCutAndContinued) {
  write(top / "setting" / "lines.txt", std::string(10, 'a') + "\n" + std::string(300, 'b') + "\r\nlast");
  ASSERT_EQ(qbsqpopd("MEMLIB", 'R', &library), 0u);
  qbs_member_seq_t* sequence = nullptr;
  ASSERT_EQ(members(&sequence).size(), 1u);
  qbs_member_file_t* file = nullptr;
  ASSERT_EQ(qbsqpopf(sequence, "lines.txt", &file), 0u);

  char small[20];
  qbs_record_t record{small, sizeof small, 0};
  ASSERT_EQ(qbsqprdf(file, &record), 0u);
  EXPECT_EQ(std::string(small, 20), std::string(10, 'a') + std::string(9, ' ') + std::string(1, '\0'));
  EXPECT_EQ(record.returned, 20);

  char hundred[100];
  record = {hundred, sizeof hundred, 0};
  EXPECT_EQ(qbsqprdf(file, &record), 7u);
  EXPECT_EQ(std::string(hundred), std::string(99, 'b'));
  char wide[400];
  record = {wide, sizeof wide, 0};
  ASSERT_EQ(qbsqprdf(file, &record), 0u);
  EXPECT_EQ(trimmed(wide, 257), std::string(300 - 257, 'b'));  // the rest of the long line
  ASSERT_EQ(qbsqprdf(file, &record), 0u);
  EXPECT_EQ(trimmed(wide, 257), "last");
  EXPECT_EQ(qbsqprdf(file, &record), 5u);
  char tiny[1];
  record = {tiny, 1, 0};
  EXPECT_EQ(qbsqprdf(file, &record), 7u);
}

TEST_F(QbsMemberLibrary, RefusesNamesThatLeaveTheLibrary) {
  write(top / "setting" / "inside", "x\n");
  write(top / "secret", "do not read\n");
  ASSERT_EQ(qbsqpopd("MEMLIB", 'R', &library), 0u);
  qbs_member_seq_t* sequence = nullptr;
  ASSERT_EQ(members(&sequence).size(), 1u);
  qbs_member_file_t* file = nullptr;
  for (const char* name : {"../secret", "..", "sub/inside", "..\\secret", "/etc/passwd"})
    EXPECT_EQ(qbsqpopf(sequence, name, &file), 1u) << name;
  EXPECT_EQ(qbsqpopf(sequence, "", &file), 1u);
  EXPECT_EQ(qbsqpopf(sequence, "missing", &file), 5u);

  qbs_library_t* other = nullptr;
  EXPECT_EQ(qbsqpopd("../MEMLIB", 'R', &other), 1u);
  EXPECT_EQ(qbsqpopd("", 'R', &other), 1u);
  EXPECT_EQ(other, nullptr);
}

TEST_F(QbsMemberLibrary, OpensOnlyRegularMembers) {
  // A FIFO (held open for writing here, so that an open of it cannot hang the test), a
  // device and a link planted among the members: none is opened, the file beside them is.
  write(top / "secret", "outside\n");
  write(top / "setting" / "plain.atr", "x\n");
  ASSERT_EQ(mkfifo((top / "setting" / "fifo.atr").c_str(), 0600), 0);
  const int writer = open((top / "setting" / "fifo.atr").c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(writer, 0);
  fs::create_symlink("/dev/zero", top / "setting" / "device.atr");
  fs::create_symlink(top / "secret", top / "setting" / "link.atr");
  ASSERT_EQ(qbsqpopd("MEMLIB", 'R', &library), 0u);
  qbs_member_seq_t* sequence = nullptr;
  ASSERT_EQ(members(&sequence).size(), 4u);
  qbs_member_file_t* file = nullptr;
  for (const char* name : {"fifo.atr", "device.atr", "link.atr"})
    EXPECT_EQ(qbsqpopf(sequence, name, &file), 5u) << name;
  ASSERT_EQ(qbsqpopf(sequence, "plain.atr", &file), 0u);
  EXPECT_EQ(qbsqpclf(file), 0u);
  close(writer);
}

TEST_F(QbsMemberLibrary, LibrariesWithoutDirectoriesAndForeignHandles) {
  qbs_library_t* none = nullptr;
  EXPECT_EQ(qbsqpopd("NODIRLIB", 'R', &none), 5u);
  EXPECT_EQ(none, nullptr);

  setenv("MEMLIB", (top / "not-there").c_str(), 1);
  ASSERT_EQ(qbsqpopd("MEMLIB", 'R', &library), 0u);  // the base's directory still counts
  EXPECT_TRUE(members().empty());

  struct {
    uint32_t word = 0x12345678;
    char rest[64] = {};
  } foreign;
  char name[256];
  EXPECT_EQ(qbsqprdd(reinterpret_cast<qbs_library_t*>(&foreign), name, nullptr), 2u);
  qbs_record_t record{name, 10, 0};
  EXPECT_EQ(qbsqprdf(reinterpret_cast<qbs_member_file_t*>(&foreign), &record), 2u);
  EXPECT_EQ(qbsqpcld(reinterpret_cast<qbs_library_t*>(&foreign)), 2u);
  EXPECT_EQ(qbsqpcld(nullptr), 1u);
}

TEST(QbsTimeConversions, WrapTheCLibrary) {
  time_t epoch = 0;
  ASSERT_NE(qbsregtm(&epoch), nullptr);
  EXPECT_EQ(qbsregtm(&epoch)->tm_year, 70);
  EXPECT_STREQ(qbsreatm(qbsregtm(&epoch)), "Thu Jan  1 00:00:00 1970\n");
  EXPECT_NE(qbsreltm(&epoch), nullptr);
  EXPECT_EQ(std::string(qbsrectm(&epoch)).size(), 25u);
}

}  // namespace
