// The metafile reader: record buffer sizes, the provider type of a text, in-memory
// metafiles, and metafiles opened from files by the compiler's path rules.
#include "xdpudp/metafile_reader.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "model_fixture.h"
#include "qtest/case_directory.h"
#include "qtest/trace_capture.h"

namespace xdpudp::testing {
namespace {

TEST(RecordSize, DefaultRuleAndSetting) {
  struct Case {
    const char* setting;  // null: not set
    int length;
    int size;
  };
  const Case cases[] = {
      {nullptr, -1, 4096},
      {nullptr, 0, 4096},
      {nullptr, 4096, 4096},
      {nullptr, 4097, 5120},
      {nullptr, 5000, 5120},
      {nullptr, 5120, 6144},
      {"300", 5000, 300},  // the setting wins, also below the text's length
      {"65536", 10, 65536},
      {"256", 10, 256},
      {"255", 5000, 5120},  // too small to hold a statement: the default rule
      {"0", 10, 4096},
      {"-8", 10, 4096},
      {"abc", 4097, 5120},
      {"99999999999", 10, 4096},  // past an int
      {"1048576", 10, 1048576},
      {"1048577", 10, 4096},  // past the largest buffer a load may take
      {"2147483647", 10, 4096},
      // Lengths whose next whole KiB is past an int still give a buffer that holds them.
      {nullptr, 2147483647, 2147483647},
      {nullptr, 2147482624, 2147483647},
      {nullptr, 2147482623, 2147482624},
  };
  for (const Case& c : cases) {
    if (c.setting != nullptr)
      setenv("QAVP_META_MAX_RECORD_SIZE", c.setting, 1);
    else
      unsetenv("QAVP_META_MAX_RECORD_SIZE");
    EXPECT_EQ(QAVP_DetermineMetaFileRecordSize(c.length), c.size)
        << (c.setting ? c.setting : "(unset)") << " " << c.length;
  }
  unsetenv("QAVP_META_MAX_RECORD_SIZE");
}

TEST(ProviderTypeOfText, TheTokenAfterSourceDecides) {
  struct Case {
    const char* text;
    int found;
    int dpType;
  };
  const Case cases[] = {
      {"//APPL ORDERS\n//NAME T K 60\n//SOURCE FILE /logs/a.log\n", 1, QAVP_DP_FILE},
      // The type token, not a word elsewhere in the record.
      {"//SOURCE SCRIPT /opt/PROFILE/FILE.sh\n", 1, QAVP_DP_SCRP},
      {"//SOURCE SOCK filehost\n", 1, QAVP_DP_SOCK},
      {"//source  odbc  Orders\n", 1, QAVP_DP_ODBC},
      {"//SOURCE\tSNMP host\r\n", 1, QAVP_DP_SNMP},
      {"//SOURCE TRAP MANAGEDSYSTEMNAME=x\n", 1, QAVP_DP_SNMP},
      {"//SOURCE API\n", 1, QAVP_DP_APIS},
      {"//SOURCE APIS x\n", 1, QAVP_DP_APIS},
      // Comments and unknown types are passed over; the first deciding record wins.
      {"* //SOURCE FILE a\n//* //SOURCE FILE b\n//SOURCE SOCK h\n//SOURCE FILE c\n", 1,
       QAVP_DP_SOCK},
      {"//SOURCE BOGUS FILE\n//SOURCE ODBC d", 1, QAVP_DP_ODBC},
      {"//SOURCE FILEX a\n", 0, -1},
      {"//SOURCE\n", 0, -1},
      {"//APPL ORDERS\n//NAME T K 60\n", 0, -1},
      {"\n\n", 0, -1},
      {"", 0, -1},
  };
  for (const Case& c : cases) {
    int dpType = -1;
    EXPECT_EQ(QAVP_GetDPtypeFromMetafile(c.text, 4096, &dpType, 0), c.found) << c.text;
    EXPECT_EQ(dpType, c.dpType) << c.text;
  }
  int untouched = -1;
  EXPECT_EQ(QAVP_GetDPtypeFromMetafile(nullptr, 4096, &untouched, 0), 0);
  EXPECT_EQ(untouched, -1);
}

class ReaderTest : public ModelTest {
 protected:
  // Every record the handle gives, read with buffers of the size.
  std::vector<std::string> ReadAll(void* handle, int size = 4096) {
    std::vector<std::string> records;
    std::vector<char> buffer(static_cast<size_t>(size > 0 ? size : 1));
    while (char* record = QAVP_ReadMetaFile(anchor(), handle, buffer.data(), size)) {
      records.emplace_back(record);
      if (records.size() > 100) break;  // a reader that makes no progress
    }
    return records;
  }
  std::vector<int> ValidationNumbers() {
    std::vector<int> numbers;
    for (const ValidationMessage& m : runtime_.Validations()) numbers.push_back(m.number);
    return numbers;
  }
};

TEST_F(ReaderTest, InMemoryMetafileRecordsEndAtTheEndLine) {
  std::string text = "&ORDERS\n//APPL ORDERS\n\n//NAME T K 60\n&END\n//NAME AFTER K 60\n";
  void* handle = QAVP_OpenMetaFile(anchor(), text.data(), 1, nullptr);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(handle, anchor()->MetaFileRequestArea);
  EXPECT_EQ(anchor()->MetaFileRequestArea->Status, QAVP_REQUEST_AREA_OWNED);
  EXPECT_EQ(anchor()->MetaFileRequestArea->RecordCount, 2);
  EXPECT_STREQ(text.c_str(), "&ORDERS");  // split in place
  EXPECT_EQ(ReadAll(handle), (std::vector<std::string>{"//APPL ORDERS", "//NAME T K 60"}));
  char buffer[16];
  EXPECT_EQ(QAVP_ReadMetaFile(anchor(), handle, buffer, sizeof buffer), nullptr);
  EXPECT_EQ(QAVP_CloseMetaFile(anchor(), handle), 0);
  EXPECT_EQ(anchor()->MetaFileRequestArea, nullptr);
  EXPECT_TRUE(runtime_.Validations().empty());  // no file, no message
}

TEST_F(ReaderTest, InMemoryRecordsAreCutToTheBuffer) {
  struct Case {
    int size;
    std::vector<std::string> records;
  };
  const Case cases[] = {
      {8, {"//APPL ", "x"}},
      {2, {"/", "x"}},
      {1, {"", ""}},  // each read still takes one record
      {0, {}},
  };
  for (const Case& c : cases) {
    std::string text = "&M\n//APPL ORDERS\nx";  // the last line has no line feed
    QAVP_ConstructMemoryMetafile(anchor(), text.data());
    void* handle = anchor()->MetaFileRequestArea;
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(ReadAll(handle, c.size), c.records) << c.size;
    QAVP_CloseMetaFile(anchor(), handle);
  }
}

TEST_F(ReaderTest, AReusedAreaStaysWithTheAnchor) {
  std::string first = "&A\nold record\n";
  QAVP_ConstructMemoryMetafile(anchor(), first.data());
  ::MetaFileRequestArea* area = anchor()->MetaFileRequestArea;
  std::string second = "&B\nnew record\n";
  QAVP_ConstructMemoryMetafile(anchor(), second.data());
  ASSERT_EQ(anchor()->MetaFileRequestArea, area);
  EXPECT_EQ(area->Status, QAVP_REQUEST_AREA_REUSED);
  EXPECT_EQ(ReadAll(area), (std::vector<std::string>{"new record"}));  // the old one is gone
  QAVP_CloseMetaFile(anchor(), area);
  EXPECT_EQ(anchor()->MetaFileRequestArea, area);  // released with the anchor
  EXPECT_EQ(area->RecordCount, 0);
}

TEST_F(ReaderTest, ATextWithoutALineFeedBuildsNothing) {
  std::string text = "&ONLYNAME";
  EXPECT_EQ(QAVP_OpenMetaFile(anchor(), text.data(), 0, nullptr), nullptr);
  EXPECT_EQ(anchor()->MetaFileRequestArea, nullptr);
}

class FileReaderTest : public ReaderTest {
 protected:
  void SetUp() override {
    ReaderTest::SetUp();
    dir_ = qtest::NamedDirectory("meta", true);
    anchor()->MetaPath = EngineText(dir_);
  }
  void Write(const std::string& relative, const std::string& content) {
    std::filesystem::path path = std::filesystem::path(dir_) / relative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
  }
  // Opens, reads every record (line ends kept) and closes.
  std::vector<std::string> Load(const char* name, int validateOnly, int* utf8 = nullptr) {
    std::string copy = name;
    void* handle = QAVP_OpenMetaFile(anchor(), copy.data(), validateOnly, utf8);
    if (handle == nullptr) return {"(not opened)"};
    std::vector<std::string> records = ReadAll(handle);
    EXPECT_EQ(QAVP_CloseMetaFile(anchor(), handle), 0);
    return records;
  }
  std::string dir_;
};

TEST_F(FileReaderTest, NamesAreFoundByThePathRules) {
  Write("orders.mdl", "//APPL MDL\n");
  Write("plain", "//APPL PLAIN\n");
  Write("sub/rel", "//APPL SUB\n");
  Write("other/x.MDL", "//APPL UPPER\n");
  struct Case {
    std::string name;
    std::vector<std::string> records;
    std::vector<int> validations;  // in validation mode
  };
  const std::vector<Case> cases = {
      {"plain", {"//APPL PLAIN\n"}, {25}},
      {"orders", {"//APPL MDL\n"}, {24}},             // found with ".mdl" appended
      {dir_ + "/other/x", {"//APPL UPPER\n"}, {24}},  // then with ".MDL"
      // A name with a directory of its own that does not begin with "." stands as it is.
      {"other/x.MDL", {"(not opened)"}, {1}},
      // A relative name under a directory it does not begin with: inside the directory.
      {"./sub/rel", {"//APPL SUB\n"}, {25}},
      {".\\sub\\rel", {"//APPL SUB\n"}, {25}},
      {dir_ + "/sub/rel", {"//APPL SUB\n"}, {25}},  // a full name as it stands
      {"missing.mdl", {"(not opened)"}, {1}},       // carries .mdl: no retry
      {"missing", {"(not opened)"}, {1}},
      {"QAVmissing", {"(not opened)"}, {}},  // the engine's own files are optional
      {"qavmissing", {"(not opened)"}, {}},
  };
  for (const Case& c : cases) {
    runtime_.Clear();
    EXPECT_EQ(Load(c.name.c_str(), 1), c.records) << c.name;
    EXPECT_EQ(ValidationNumbers(), c.validations) << c.name;
  }
  // Outside validation mode only a failure shows a message.
  runtime_.Clear();
  EXPECT_EQ(Load("orders", 0), std::vector<std::string>{"//APPL MDL\n"});
  EXPECT_EQ(Load("missing", 0), std::vector<std::string>{"(not opened)"});
  EXPECT_EQ(ValidationNumbers(), std::vector<int>{1});
  EXPECT_TRUE(runtime_.LogMessages().empty());
}

TEST_F(FileReaderTest, ARefusedAccessReachesTheProviderLog) {
  Write("locked.mdl", "//APPL LOCKED\n");
  std::string path = dir_ + "/locked.mdl";
  ASSERT_EQ(chmod(path.c_str(), 0), 0);
  // Root reads any file: the check runs in a child that gives up root first.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (getuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(2);
    runtime_.Clear();
    std::string name = "locked.mdl";  // no retry with another extension
    void* handle = QAVP_OpenMetaFile(anchor(), name.data(), 0, nullptr);
    std::vector<LogMessage> log = runtime_.LogMessages();
    bool logged =
        log.size() == 1 && log[0].number == 95 && log[0].inserts[0] == dir_ + "/locked.mdl";
    _exit(handle == nullptr && logged ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_NE(WEXITSTATUS(status), 2) << "the child could not give up root";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "provider-log message 95 for a refused access";
  // In validation mode, and for other errors, the provider log hears nothing.
  runtime_.Clear();
  EXPECT_EQ(Load("missing.mdl", 0), std::vector<std::string>{"(not opened)"});
  EXPECT_TRUE(runtime_.LogMessages().empty());
}

TEST_F(FileReaderTest, WithoutAMetafileDirectoryTheWorkDirectoryIsUsed) {
  std::string work = qtest::NamedDirectory("work", true);
  setenv("QAV_WORK_PATH", (work + "/").c_str(), 1);
  QAV0_FreeStorage(&anchor()->MetaPath);
  std::ofstream(work + "/w.mdl") << "//APPL WORK\n";
  EXPECT_EQ(Load("w", 0), std::vector<std::string>{"//APPL WORK\n"});
  EXPECT_EQ(Load("./w.mdl", 0), std::vector<std::string>{"//APPL WORK\n"});
}

TEST_F(FileReaderTest, EncodingAndRecords) {
  Write("utf8", "\xEF\xBB\xBF//APPL \xC3\x84PPL\n//NAME T K 60\n");
  Write("ansi", "//APPL A\n//NAME T K 60");
  int utf8 = 0;
  EXPECT_EQ(Load("utf8", 0, &utf8),
            (std::vector<std::string>{"//APPL \xC3\x84PPL\n", "//NAME T K 60\n"}));
  EXPECT_EQ(utf8, 1);
  utf8 = 0;
  EXPECT_EQ(Load("ansi", 0, &utf8), (std::vector<std::string>{"//APPL A\n", "//NAME T K 60"}));
  EXPECT_EQ(utf8, 0);
  // A buffer with no room beside the terminator reads nothing rather than for ever.
  std::string name = "ansi";
  void* handle = QAVP_OpenMetaFile(anchor(), name.data(), 0, nullptr);
  ASSERT_NE(handle, nullptr);
  char tiny[1];
  EXPECT_EQ(QAVP_ReadMetaFile(anchor(), handle, tiny, 1), nullptr);
  // A long record comes in buffer-sized pieces.
  char small[5];
  ASSERT_NE(QAVP_ReadMetaFile(anchor(), handle, small, sizeof small), nullptr);
  EXPECT_STREQ(small, "//AP");
  QAVP_CloseMetaFile(anchor(), handle);
}

// A //SOURCE record's password is masked in the detail trace, also in the hexadecimal
// form a record that is not plain ASCII takes there.
TEST_F(FileReaderTest, TracedRecordsHideTheirPasswords) {
  Write("secrets",
        "//SOURCE SCRIPT /opt/x.sh USER=u PSWD=Plain7x\n"
        "//SOURCE SCRIPT /opt/\xC3\xA4.sh USER=u PSWD=Umlaut7x\n");
  qtest::TraceCapture trace("ALL");
  EXPECT_EQ(Load("secrets", 0).size(), 2u);
  const std::string text = trace.Text();
  EXPECT_TRUE(trace.Has("hex <")) << text;
  for (const char* secret : {"Plain7x", "Umlaut7x", "556D6C6175743778"})
    EXPECT_EQ(text.find(secret), std::string::npos) << secret << " in the trace:\n" << text;
  EXPECT_TRUE(trace.Has("2F6F70742FC3A42E7368")) << "the record's other bytes are shown";
}

}  // namespace
}  // namespace xdpudp::testing
