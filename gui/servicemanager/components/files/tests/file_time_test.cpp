// File times and lengths over files of the case's own directory: the 1601-based write
// time, the local date in an English and a German locale as ICU itself writes it, a file
// that is not there, a FIFO that is never waited on, and a 5-GiB sparse file.
#include "svcfiles/file_time.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "qtest/case_directory.h"

namespace {

constexpr int64_t kIntervalsPerSecond = 10000000;

class FileTimeTest : public testing::Test {
 protected:
  void SetUp() override {
    root_ = qtest::TestCaseRoot();
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_);
  }

  // A file written now and given the modification time seconds after 1970 (UTC).
  std::string FileAt(const std::string& name, time_t seconds, long nanoseconds = 0) {
    std::string path = (root_ / name).string();
    std::ofstream(path) << "x";
    timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
    EXPECT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    return path;
  }

  std::filesystem::path root_;
};

// ICU's own medium date of the moment in the test's zone, which is fixed by name here so
// that the expectation does not follow the code's own idea of local time.
std::string IcuMediumDate(double milliseconds, const char* locale) {
  std::unique_ptr<icu::DateFormat> format(
      icu::DateFormat::createDateInstance(icu::DateFormat::kMedium, icu::Locale(locale)));
  format->adoptTimeZone(icu::TimeZone::createTimeZone(u"Pacific/Auckland"));
  icu::UnicodeString text;
  format->format(milliseconds, text);
  std::string utf8;
  return text.toUTF8String(utf8);
}

class DefaultLocale {
 public:
  explicit DefaultLocale(const char* name) : before_(icu::Locale::getDefault()) {
    UErrorCode error = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale(name), error);
  }
  ~DefaultLocale() {
    UErrorCode error = U_ZERO_ERROR;
    icu::Locale::setDefault(before_, error);
  }

 private:
  icu::Locale before_;
};

TEST_F(FileTimeTest, WriteTimeCountsFrom1601InHundredsOfNanoseconds) {
  // 2024-03-10 20:00:00.1234567 UTC.
  std::string path = FileAt("level.lvl", 1710100800, 123456789);
  svcfiles::FileTime time = svcfiles::FileTime::FromValue(7);
  ASSERT_TRUE(svcfiles::GetFileWriteTime(path, &time));
  EXPECT_EQ(time.Value(), (1710100800 + 11644473600) * kIntervalsPerSecond + 1234567);
  EXPECT_EQ(time.high, time.Value() >> 32);

  for (const char* missing : {"absent.lvl", ""}) {
    SCOPED_TRACE(missing);
    time = svcfiles::FileTime::FromValue(7);
    EXPECT_FALSE(
        svcfiles::GetFileWriteTime((root_ / missing).string() + (*missing ? "" : "/"), &time));
    EXPECT_EQ(time.Value(), 0u);
  }
}

TEST_F(FileTimeTest, FifoAndDirectoryAreRefusedWithoutWaiting) {
  std::string fifo = (root_ / "planted").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  svcfiles::FileTime time = svcfiles::FileTime::FromValue(7);
  EXPECT_FALSE(svcfiles::GetFileWriteTime(fifo, &time));
  EXPECT_EQ(time.Value(), 0u);
  EXPECT_EQ(svcfiles::GetFileLength(fifo), 0u);
  EXPECT_FALSE(svcfiles::GetFileWriteTime(root_.string(), &time));
}

TEST_F(FileTimeTest, FormatFileTimeIsIcusMediumLocalDate) {
  // The C library's local time needs the zone's data (Debian package tzdata); without it
  // the zone would silently be UTC.
  ASSERT_TRUE(std::filesystem::exists("/usr/share/zoneinfo/Pacific/Auckland"))
      << "no time zone data: install tzdata";
  // 20:00 UTC is 09:00 of the next day in Auckland (daylight saving, UTC+13).
  const time_t seconds = 1710100800;
  std::string path = FileAt("fix_qps.sql", seconds);
  const struct {
    const char* locale;
    const char* shown;
  } cases[] = {{"en_US", "Mar 11, 2024"}, {"de_DE", "11.03.2024"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.locale);
    DefaultLocale locale(c.locale);
    std::string text = svcfiles::FormatFileTime(path);
    EXPECT_EQ(text, IcuMediumDate(seconds * 1000.0, c.locale));
    EXPECT_EQ(text, c.shown);
  }
}

TEST_F(FileTimeTest, FormatFileTimeOfAMissingFileGoesOnWithTheZeroTime) {
  DefaultLocale locale("en_US");
  std::string text = svcfiles::FormatFileTime((root_ / "absent.sql").string());
  EXPECT_EQ(text, IcuMediumDate(-11644473600.0 * 1000.0, "en_US"));
  EXPECT_EQ(text, "Jan 1, 1601");
}

TEST_F(FileTimeTest, LengthHasAllItsBits) {
  const std::pair<const char*, uint64_t> cases[] = {
      {"empty", 0}, {"small", 3}, {"five-gib", 5ull << 30}, {"above-4gib", (4ull << 30) + 1}};
  for (const auto& [name, length] : cases) {
    SCOPED_TRACE(name);
    std::string path = (root_ / name).string();
    int fd = open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, static_cast<off_t>(length)), 0) << "a sparse file of this size";
    close(fd);
    EXPECT_EQ(svcfiles::GetFileLength(path), length);
  }
  EXPECT_EQ(svcfiles::GetFileLength((root_ / "absent").string()), 0u);
}

}  // namespace
