// The log's queue and directories, and runs of the program object without a database
// server: the stored value read in the clear and written back enciphered, the data source
// name's defaults and the files' modes.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "qfn/profile.h"
#include "qreg/registry.h"
#include "qtest/case_directory.h"
#include "run_environment.h"
#include "webhubdsn/data_source_app.h"
#include "webhubdsn/data_source_log.h"
#include "webhubdsn/stored_connection.h"

namespace {

using webhubdsn_test::Decipher;
using webhubdsn_test::ReadFile;

// The newline that ends the text adds no empty line, while empty lines inside it are kept:
// "a\n\nb\n" gives three entries.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A failed stat gives 01000, a value outside the 0777 mask, so a missing file never compares equal
// to an expected mode.
unsigned Mode(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 0777) : 01000;
}

// The current directory belongs to the whole process. The destructor puts it back even when a
// failed ASSERT leaves the test early, so later tests keep their relative paths.
class CurrentDirectory {
 public:
  explicit CurrentDirectory(const std::string& directory)
      : before_(std::filesystem::current_path()) {
    std::filesystem::current_path(directory);
  }
  ~CurrentDirectory() { std::filesystem::current_path(before_); }

 private:
  std::filesystem::path before_;
};

// "FLUSH" is a command to the log, not text. Given before Open it is not queued, which is why two
// lines wait and not three; given after Open it must leave no line in the file.
TEST(WebhubdsnLog, QueuedLinesFollowTheDateLineInOrderAndFlushWritesOnlyThem) {
  const std::string directory = qtest::NamedDirectory("log", true);
  webhubdsn::DataSourceLog log;
  log.Line("first\n");
  log.Line("FLUSH");
  log.Line("second\n");
  EXPECT_EQ(log.queued().size(), 2u);
  ASSERT_TRUE(log.Open(directory + "/run.log"));
  log.Line("FLUSH");
  log.Line("third\n");
  log.Close();
  const auto lines = Lines(ReadFile(directory + "/run.log"));
  // Five lines: the date, an empty line, the two queued lines and the one written after Open.
  ASSERT_EQ(lines.size(), 5u) << ReadFile(directory + "/run.log");
  EXPECT_EQ(lines[0].size(), 24u) << lines[0];  // "Tue Dec 29 14:52:53 2026"
  EXPECT_EQ(lines[1], "");
  EXPECT_EQ(lines[2], "first");
  EXPECT_EQ(lines[3], "second");
  EXPECT_EQ(lines[4], "third");
  EXPECT_EQ(Mode(directory + "/run.log"), 0600u);
}

// The relative path uses backslashes, which must become directory levels below the current
// directory. "/nowhere" would show up if the fallback directory were used for a name that is not
// empty.
TEST(WebhubdsnLog, APathTwoMissingLevelsDeepIsMadeABareNameMakesNoDirectory) {
  const std::string directory = qtest::NamedDirectory("cwd", true);
  CurrentDirectory inside(directory);
  webhubdsn::DataSourceLog log;
  ASSERT_TRUE(log.Open(webhubdsn::LogPath("logs\\new\\run.log", "/nowhere")));
  log.Close();
  EXPECT_TRUE(std::filesystem::is_regular_file(directory + "/logs/new/run.log"));
  ASSERT_TRUE(log.Open(webhubdsn::LogPath("run.log", "/nowhere")));
  log.Close();
  EXPECT_TRUE(std::filesystem::is_regular_file(directory + "/run.log"));
  // The two entries are logs and run.log, as the iterator does not descend. The count has to come
  // before the FIFO is made, which would be a third.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(directory),
                          std::filesystem::directory_iterator()),
            2);
  EXPECT_EQ(webhubdsn::LogPath("", "/opt/q/bin"), "/opt/q/bin/PORTAVA_ODBC.log");
  // A FIFO at the log's name is refused, never waited on.
  ASSERT_EQ(::mkfifo((directory + "/fifo.log").c_str(), 0600), 0);
  // A plain open of a FIFO for writing blocks until a reader comes, and here there is none, so a
  // log that waited would hang the test.
  EXPECT_FALSE(log.Open(directory + "/fifo.log"));
}

// Needs PointAt first, since the environment decides which registry is written. A failed ASSERT
// leaves only this helper, and the calling test goes on.
void SetRegistryValue(const std::string& text) {
  QREG_HKEY key = nullptr;
  ASSERT_EQ(QREG_CreateKey(QREG_HKEY_LOCAL_MACHINE, webhubdsn::kStoredKey, &key), 0);
  ASSERT_EQ(QREG_SetValue(key, webhubdsn::kStoredValue, QREG_SZ, text.c_str(),
                          static_cast<uint32_t>(text.size() + 1)),
            0);
  QREG_CloseKey(key);
}

TEST(WebhubdsnRun, AClearStoredValueIsReadAndWrittenBackEnciphered) {
  const std::string home = qtest::NamedDirectory("home", true);
  const std::string odbc = qtest::NamedDirectory("odbc", true);
  // No driver at all: the test mode stops at the driver check, quickly.
  webhubdsn_test::PointAt(home, odbc);
  const std::string clear = "DSN=stored;UID=portal;PWD=Old-Pw-1";
  SetRegistryValue(clear);

  struct Case {
    std::vector<std::string> parameters;
    int exitCode;
    std::string nameLine;  // "" : no log written
  };
  // The order counts: only the first case finds clear text, the later ones find what the run
  // before wrote back. Alone, -t takes the name from the stored DSN; an empty -d selects the
  // default; -dOther wins over the stored name; -? ends the run with 0 before a log is written.
  const std::vector<Case> cases = {
      {{"-t"}, 1, "Using DataSourceName: stored"},
      {{"-t", "-d"}, 1, "DataSourceName is empty, assigning default PORTAVA."},
      {{"-t", "-dOther"}, 1, "Using DataSourceName: Other"},
      {{"-t", "-?"}, 0, ""},
  };
  const std::string logPath = home + "/bin/PORTAVA_ODBC.log";
  bool first = true;
  for (const Case& c : cases) {
    // Each case must see its own log, and the last one must find none. With a new app object every
    // time, only the registry and the files carry over.
    std::filesystem::remove(logPath);
    webhubdsn::CDataSourceApp app(home + "/bin", nullptr, 0);
    EXPECT_EQ(app.Run(c.parameters), c.exitCode) << c.parameters.back();
    const std::string log = ReadFile(logPath);
    if (c.nameLine.empty()) {
      EXPECT_FALSE(std::filesystem::exists(logPath)) << log;
      continue;
    }
    // The newlines on both sides demand the whole line, so a longer name that merely begins with
    // the expected one does not pass.
    EXPECT_NE(log.find("\n" + c.nameLine + "\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Please make sure the PostgreSQL ODBC driver is installed on this "
                       "machine.\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find(first ? "Variable DSC1 was not encrypted, using clear text."
                             : "Variable DSC1 decrypted for use."),
              std::string::npos)
        << log;
    first = false;
    EXPECT_EQ(log.find("Old-Pw-1"), std::string::npos) << log;
    EXPECT_EQ(Mode(logPath), 0600u);
  }
  // The first run read the clear text; every run wrote it back enciphered, in both places.
  const std::string cipher = webhubdsn_test::StoredRegistryValue();
  ASSERT_FALSE(cipher.empty());
  EXPECT_EQ(cipher.front(), '{') << cipher;
  // The value still says DSN=stored although later runs used PORTAVA and Other: the test mode
  // enciphers the connection but does not store the name it was given.
  EXPECT_EQ(Decipher(cipher), clear);
  const std::string ini = home + "/CINDRAX/QPSRZD.INI";
  EXPECT_EQ(qfn::GetProfileString(ini, "Local Settings", "DSC1", ""), cipher);
  EXPECT_EQ(Mode(ini), 0600u);
  EXPECT_EQ(ReadFile(ini).find("Old-Pw-1"), std::string::npos);
}

}  // namespace
