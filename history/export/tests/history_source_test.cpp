// Reading short-term history files back: byte fixtures written as the agent's history
// writer lays them out, with corruption injected, exported through a collecting target.
#include "qys/history_source.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "qys/config.h"
#include "qys/exporter.h"
#include "test_support.h"

namespace {

using qys_test::GetLe32;
using qys_test::PutLe32;

constexpr size_t kRow = 72;  // DSKTAB rows: 28 bytes of frame + 44 of columns

// Stands in for the history client's uploading exporter: opens the source when the sample
// begins, filters each row on the last export mark and closes the source at the end.
class CollectingExporter : public JQDataExporter {
 public:
  explicit CollectingExporter(JQExporterParameters* parameters = nullptr) : JQDataExporter(2, parameters) {}
  JQXCode startSession() override {
    buffer.assign(4096, 0);
    return 0;
  }
  JQXCode extractRouteParameters(const uint8_t*, size_t) override { return 0; }
  JQXCode exportRow() override { return 0; }
  JQXCode beginSample() override {
    if (JQXCode status = schema_->bindOutputColumns(buffer.data())) return status;
    return source_->openSource();
  }
  JQXCode processRow() override {
    if (failAtRow != 0 && ++seen == failAtRow) return JQX_SMTPError;
    JQXCode status = filter ? source_->filterRecord() : 0;
    if (status == JQX_RowNotNew) {
      ++rowsSkipped_;
      return 0;
    }
    if (status != 0) return status;
    if (textColumn != nullptr) {
      const JQExporterColumn* column = schema_->findColumn(textColumn);
      texts.emplace_back(reinterpret_cast<const char*>(column->outputData),
                         static_cast<size_t>(column->dataLength));
      return 0;
    }
    free.push_back(GetLe32(schema_->findColumn("FREEPCT")->outputData));
    return 0;
  }
  JQXCode endProcessSample(JQXCode status) override {
    source_->closeSource();
    return JQDataExporter::endProcessSample(status);
  }
  std::vector<uint8_t> buffer;
  std::vector<int32_t> free;
  const char* textColumn = nullptr;  // collected as texts in place of FREEPCT
  std::vector<std::string> texts;
  int failAtRow = 0;
  int seen = 0;
  bool filter = true;
};

class HistorySourceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = qys_test::CaseDirectory();
    setenv("VEXO_HIST_DIR", dir_.c_str(), 1);
    fixture_ = qys_test::ReadBytes(qys_test::FixturePath("DSKTAB"));
    ASSERT_EQ(3 * kRow, fixture_.size());
    std::filesystem::copy_file(qys_test::FixturePath("DSKTAB.hdr"), dir_ / "DSKTAB.hdr");
  }

  std::vector<uint8_t> Row(int i) const {
    return std::vector<uint8_t>(fixture_.begin() + i * kRow, fixture_.begin() + (i + 1) * kRow);
  }
  // A row of the fixture's layout stamped with the local time offset by hours.
  static std::vector<uint8_t> RowAt(int hoursAgo, int32_t free) {
    std::vector<uint8_t> row(kRow, ' ');
    PutLe32(row.data(), 0);
    char stamp[16];
    JQExporterBase::genTimestamp(0, -hoursAgo, 0, 0, stamp);
    std::memcpy(row.data() + 4, stamp, 16);
    std::memcpy(row.data() + 20, "Primary:HOST:NT", 15);
    std::memcpy(row.data() + 52, "C:", 2);
    PutLe32(row.data() + 60, free);
    PutLe32(row.data() + 64, 10);
    PutLe32(row.data() + 68, 900);
    return row;
  }
  void WriteData(const std::vector<uint8_t>& bytes) { qys_test::WriteBytes(dir_ / "DSKTAB", bytes); }

  struct Result {
    JQXCode status;
    int32_t exported;
    std::vector<int32_t> free;
    int32_t corrupted;
  };
  Result Export(JQExporterParameters* parameters = nullptr, int failAtRow = 0, bool filter = true) {
    JQHistorySource source(parameters);
    EXPECT_EQ(0u, source.specifyConnectionParameters("DSKTAB", nullptr, nullptr, nullptr, nullptr, nullptr));
    CollectingExporter exporter(parameters);
    exporter.failAtRow = failAtRow;
    exporter.filter = filter;
    int32_t exported = -1;
    JQXCode status = exporter.driveExport(&source, 2, &exported);
    Result result{status, exported, exporter.free, source.getCorruptedRows()};
    source.endSession();
    return result;
  }

  std::filesystem::path dir_;
  std::vector<uint8_t> fixture_;
};

TEST_F(HistorySourceTest, ExportsEveryRowThenRecordsTheMarkAndTrims) {
  WriteData(fixture_);
  Result first = Export();
  EXPECT_EQ(0u, first.status);
  EXPECT_EQ(3, first.exported);
  EXPECT_EQ((std::vector<int32_t>{42, 43, 44}), first.free);
  EXPECT_EQ(0, first.corrupted);

  // The newest row's time and counter are kept for the next export.
  uint8_t data[24];
  JQXCode status = 0;
  ASSERT_TRUE(locateConfigRecord(QYS_HISTORYCONFIG2, "Logical_Disk", data, &status));
  EXPECT_EQ(12, GetLe32(data));
  EXPECT_EQ(0, std::memcmp(data + 4, "1200101000000002", 16));
  ASSERT_TRUE(locateConfigRecord(QYS_HISTORYCONFIG1, "Logical_Disk", data, &status));
  EXPECT_EQ(0, std::memcmp(data, "1200101000000002", 16));

  // The rows are years old: the trim leaves an empty file and no rename file behind.
  EXPECT_EQ(0u, std::filesystem::file_size(dir_ / "DSKTAB"));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "DSKTAB.old"));

  // The same rows again are all older than the mark.
  WriteData(fixture_);
  Result again = Export();
  EXPECT_EQ(0u, again.status);
  EXPECT_EQ(0, again.exported);
  EXPECT_TRUE(again.free.empty());
}

TEST_F(HistorySourceTest, RowsOfOneSecondAreOrderedByTheirCounter) {
  // Start mark: the second row of the fixture (counter 11) of the same second.
  uint8_t mark[24] = {};
  PutLe32(mark, 11);
  std::memcpy(mark + 4, "1200101000000001", 16);
  ASSERT_EQ(0u, replaceConfigRecord(QYS_HISTORYCONFIG2, "Logical_Disk", mark, 24, true, true));
  WriteData(fixture_);
  Result result = Export();
  EXPECT_EQ(0u, result.status);
  EXPECT_EQ((std::vector<int32_t>{44}), result.free);
  EXPECT_EQ(1, result.exported);
}

TEST_F(HistorySourceTest, FailedExportKeepsTheMarkAndTheFile) {
  WriteData(fixture_);
  Result result = Export(nullptr, 2);
  EXPECT_EQ(static_cast<JQXCode>(JQX_SMTPError), result.status);
  EXPECT_EQ(0, result.exported);
  uint8_t data[24];
  JQXCode status = 0;
  EXPECT_FALSE(locateConfigRecord(QYS_HISTORYCONFIG2, "Logical_Disk", data, &status));
  EXPECT_EQ(fixture_, qys_test::ReadBytes(dir_ / "DSKTAB"));
}

TEST_F(HistorySourceTest, ExportLimitEndsTheSession) {
  setenv("QYS_EXPORTLIMIT", "2", 1);  // read when the settings are first built, below
  WriteData(fixture_);
  JQHistorySource source(nullptr);
  ASSERT_EQ(0u, source.specifyConnectionParameters("DSKTAB", nullptr, nullptr, nullptr, nullptr, nullptr));
  ASSERT_EQ(0u, source.startSession(nullptr, 2));
  ColumnSchema* schema = nullptr;
  ASSERT_EQ(0u, source.open(&schema));
  ASSERT_EQ(0u, source.openSource());
  std::vector<JQXCode> filters;
  while (source.fetch() == 0) filters.push_back(source.filterRecord());
  // fetch clears the flag at the end of data; it was set by the third filter call.
  EXPECT_EQ((std::vector<JQXCode>{0, 0, JQX_EndOfData}), filters);
  source.closeSource();
  source.endSession();
}

struct CorruptionCase {
  const char* name;
  std::vector<uint8_t> (*build)(const std::vector<uint8_t>& fixture);
  std::vector<int32_t> delivered;
  int32_t minCorrupted;
  int32_t maxCorrupted;
};

std::vector<uint8_t> Slice(const std::vector<uint8_t>& f, size_t from, size_t to) {
  return std::vector<uint8_t>(f.begin() + static_cast<long>(from), f.begin() + static_cast<long>(to));
}
std::vector<uint8_t> Join(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

const CorruptionCase kCorruptions[] = {
    {"Intact", [](const std::vector<uint8_t>& f) { return f; }, {42, 43, 44}, 0, 0},
    {"Empty", [](const std::vector<uint8_t>&) { return std::vector<uint8_t>{}; }, {}, 0, 0},
    {"OnlyRowTruncated", [](const std::vector<uint8_t>& f) { return Slice(f, 0, 50); }, {}, 1, 1},
    {"GarbageBetweenRows",
     [](const std::vector<uint8_t>& f) {
       return Join({Slice(f, 0, kRow), std::vector<uint8_t>{'g', 'a', 'r', 'b', 'a', 'g', 'e'}, Slice(f, kRow, 3 * kRow)});
     },
     {42, 43, 44}, 1, 1},
    {"LastRowTruncated", [](const std::vector<uint8_t>& f) { return Slice(f, 0, 2 * kRow + 30); }, {42, 43}, 1, 1},
    {"NulPaddedOriginnode",
     [](const std::vector<uint8_t>& f) {
       std::vector<uint8_t> bytes = f;
       std::memset(bytes.data() + kRow + 20 + 15, 0, 17);
       return bytes;
     },
     {42, 44}, 1, 1},
    {"BadCounterInFirstRow",
     [](const std::vector<uint8_t>& f) {
       std::vector<uint8_t> bytes = f;
       PutLe32(bytes.data() + 64, 0);  // SAMPLES out of range
       return bytes;
     },
     {43, 44}, 1, 1},
    {"EndlessFalseStarts",
     [](const std::vector<uint8_t>& f) {
       // Row starts that pass the quick test but never make a whole row.
       std::vector<uint8_t> fake(21, '0');
       PutLe32(fake.data(), 0);
       fake[4] = '1';
       fake[20] = 'x';
       std::vector<uint8_t> bytes = Slice(f, 0, kRow);
       for (int i = 0; i < 15; ++i) bytes.insert(bytes.end(), fake.begin(), fake.end());
       std::vector<uint8_t> tail = Slice(f, kRow, 2 * kRow);
       bytes.insert(bytes.end(), tail.begin(), tail.end());
       return bytes;
     },
     {42}, 10, 12},
};

class CorruptionTest : public HistorySourceTest, public ::testing::WithParamInterface<CorruptionCase> {};

TEST_P(CorruptionTest, SkipsDamagedStretchesAndCountsThem) {
  const CorruptionCase& c = GetParam();
  WriteData(c.build(fixture_));
  JQExporterParameters keepAll;
  keepAll.setOptions(QYS_OPT_KEEP_ALL_ROWS);
  Result result = Export(&keepAll);
  EXPECT_EQ(0u, result.status);
  EXPECT_EQ(c.delivered, result.free);
  EXPECT_GE(result.corrupted, c.minCorrupted);
  EXPECT_LE(result.corrupted, c.maxCorrupted);
}

INSTANTIATE_TEST_SUITE_P(Files, CorruptionTest, ::testing::ValuesIn(kCorruptions),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(HistorySourceTest, ReadsFixtureInEveryFragmentSize) {
  // The read-ahead must give the same rows whatever the file's length modulo a row.
  for (size_t cut = 0; cut <= fixture_.size(); cut += 13) {
    WriteData(Slice(fixture_, 0, cut));
    JQExporterParameters keepAll;
    keepAll.setOptions(QYS_OPT_KEEP_ALL_ROWS);
    Result result = Export(&keepAll, 0, false);
    size_t whole = cut / kRow;
    EXPECT_EQ(whole, result.free.size()) << "cut " << cut;
  }
}

struct MetafileCase {
  const char* name;
  const char* text;  // null: no metafile
  JQXCode status;
};

const MetafileCase kMetafiles[] = {
    {"Missing", nullptr, JQX_MetafileNotfound},
    {"Empty", "", JQX_MetafileIOError},
    {"IntOfEightBytes", "TMZDIFF(int,0,4)\tWRITETIME(char,4,16)\tDSKTAB.BIG(int,20,8)\tSAMPLES(int,28,4)\tINTERVAL(int,32,4)\n",
     JQX_MetafileFormatError},
    {"UnknownType", "TMZDIFF(int,0,4)\tWRITETIME(char,4,16)\tDSKTAB.F(float,20,4)\tSAMPLES(int,24,4)\tINTERVAL(int,28,4)\n",
     JQX_MetafileFormatError},
    {"NotAField", "TMZDIFF(int,0,4)\tWRITETIME char 4 16\n", JQX_MetafileFormatError},
    {"NegativeOffset", "TMZDIFF(int,-4,4)\tWRITETIME(char,4,16)\tSAMPLES(int,20,4)\tINTERVAL(int,24,4)\n",
     JQX_MetafileFormatError},
    {"TooShortForARow", "TMZDIFF(int,0,4)\tWRITETIME(char,4,16)\n", JQX_MetafileFormatError},
    // The unsigned types the agent's history writer names its columns with.
    {"UnsignedTypesOfTheAgentsWriter",
     "TMZDIFF(int,0,4)\tWRITETIME(char,4,16)\tDSKTAB.ORIGINNODE(char,20,32)\tDSKTAB.DISKNAME(char,52,8)"
     "\tDSKTAB.FREEPCT(ulong,60,4)\tSAMPLES(int,64,4)\tINTERVAL(int,68,4)\n",
     0},
};

class MetafileTest : public HistorySourceTest, public ::testing::WithParamInterface<MetafileCase> {};

TEST_P(MetafileTest, RefusesBadMetafiles) {
  const MetafileCase& c = GetParam();
  std::filesystem::remove(dir_ / "DSKTAB.hdr");
  if (c.text != nullptr) qys_test::WriteBytes(dir_ / "DSKTAB.hdr", std::vector<uint8_t>(c.text, c.text + std::strlen(c.text)));
  WriteData(fixture_);
  JQHistorySource source(nullptr);
  ASSERT_EQ(0u, source.specifyConnectionParameters("DSKTAB", nullptr, nullptr, nullptr, nullptr, "Logical_Disk"));
  EXPECT_EQ(c.status, source.startSession(nullptr, 2));
}

INSTANTIATE_TEST_SUITE_P(Files, MetafileTest, ::testing::ValuesIn(kMetafiles),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(HistorySourceTest, OverLongNamesAreRefused) {
  std::string meta = "TMZDIFF(int,0,4)\tWRITETIME(char,4,16)\tDSKTAB." + std::string(300, 'N') +
                     "(char,20,4)\tSAMPLES(int,24,4)\tINTERVAL(int,28,4)\n";
  qys_test::WriteBytes(dir_ / "DSKTAB.hdr", std::vector<uint8_t>(meta.begin(), meta.end()));
  JQHistorySource source(nullptr);
  ASSERT_EQ(0u, source.specifyConnectionParameters("DSKTAB", nullptr, nullptr, nullptr, nullptr, "Logical_Disk"));
  EXPECT_EQ(static_cast<JQXCode>(JQX_MetafileFormatError), source.startSession(nullptr, 2));
}

TEST_F(HistorySourceTest, ColumnWithoutTablePartTakesTheSourceTable) {
  std::string meta =
      "TMZDIFF(int,0,4)\tWRITETIME(char,4,16)\tFREEPCT(int,20,4)\tSAMPLES(int,24,4)\tINTERVAL(int,28,4)\n";
  qys_test::WriteBytes(dir_ / "DSKTAB.hdr", std::vector<uint8_t>(meta.begin(), meta.end()));
  JQHistorySource source(nullptr);
  ASSERT_EQ(0u, source.specifyConnectionParameters("DSKTAB", nullptr, nullptr, nullptr, "DSKTAB", nullptr));
  ASSERT_EQ(0u, source.startSession(nullptr, 2));
  JQExporterColumn* free = source.getColumnSchema()->findColumn("FREEPCT");
  ASSERT_NE(nullptr, free);
  EXPECT_EQ("Free_Percent", free->propertyName);  // found under DSKTAB.FREEPCT
  EXPECT_EQ(32, source.getColumnSchema()->getInputRowLength());
}

// A file of another layout than the writer's (a snapshot, rewritten for each export, of a
// user id, WRITETIME and data): its row is not taken for corruption, the last export's
// mark does not hold back a row of the same second, and the trim after the export keeps
// the file's permissions.
TEST_F(HistorySourceTest, AFileOfAnotherLayoutIsSentWholeEveryTime) {
  std::ofstream(dir_ / "SNAPTAB.hdr")
      << "SNAPTAB.USERID(char,0,16)\tWRITETIME(char,16,16)\tSNAPTAB.DATA(char,32,8)";
  std::vector<uint8_t> row(40, 0);
  std::memcpy(row.data(), "user", 4);
  JQExporterBase::genTimestamp(0, 0, 0, 0, reinterpret_cast<char*>(row.data()) + 16);
  std::memcpy(row.data() + 32, "payload1", 8);
  const std::filesystem::path file = dir_ / "SNAPTAB";
  for (int round = 0; round < 2; ++round) {
    qys_test::WriteBytes(file, row);
    std::filesystem::permissions(
        file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    JQHistorySource source(nullptr);
    ASSERT_EQ(0u, source.specifyConnectionParameters("SNAPTAB", nullptr, nullptr, nullptr, nullptr,
                                                     nullptr));
    CollectingExporter exporter;
    exporter.textColumn = "DATA";
    int32_t exported = -1;
    EXPECT_EQ(0u, exporter.driveExport(&source, 2, &exported)) << round;
    EXPECT_EQ(1, exported) << round;
    EXPECT_EQ(0, source.getCorruptedRows()) << round;
    EXPECT_EQ((std::vector<std::string>{"payload1"}), exporter.texts) << round;
    source.endSession();
    EXPECT_EQ(row, qys_test::ReadBytes(file)) << round;  // within the retention: kept
    EXPECT_EQ(std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
              std::filesystem::status(file).permissions())
        << round;
  }
}

TEST_F(HistorySourceTest, TrimDropsRowsOlderThanTheRetention) {
  std::vector<uint8_t> rows = Join({RowAt(48, 1), RowAt(30, 2), RowAt(1, 3), RowAt(0, 4)});
  struct TrimCase {
    const char* rename;
    uint32_t options;
    std::vector<int32_t> kept;
  } cases[] = {
      {nullptr, 0, {3, 4}},
      {nullptr, QYS_OPT_KEEP_ALL_ROWS, {1, 2, 3, 4}},
      {"NO", 0, {1, 2, 3, 4}},  // no rename file: the file stays as it is
  };
  for (const TrimCase& c : cases) {
    WriteData(rows);
    JQExporterParameters parameters;
    parameters.setOptions(c.options);
    JQHistorySource source(&parameters);
    ASSERT_EQ(0u, source.specifyConnectionParameters("DSKTAB", nullptr, c.rename, nullptr, nullptr, "Logical_Disk"));
    EXPECT_EQ(0u, source.trimHistoryFile());
    std::vector<uint8_t> left = qys_test::ReadBytes(dir_ / "DSKTAB");
    std::vector<int32_t> kept;
    for (size_t at = 0; at + kRow <= left.size(); at += kRow) kept.push_back(GetLe32(left.data() + at + 60));
    EXPECT_EQ(c.kept, kept) << (c.rename ? c.rename : "default") << " " << c.options;
    EXPECT_FALSE(std::filesystem::exists(dir_ / "DSKTAB.old"));
  }
}

// A trim on its own, with no export before it, drops the rows an export would take as
// corrupted: a control byte in the originating node included.
TEST_F(HistorySourceTest, TrimAloneDropsRowsWithControlBytesInTheOriginNode) {
  std::vector<uint8_t> damaged = RowAt(0, 2);
  damaged[20 + 3] = 0x01;
  WriteData(Join({RowAt(0, 1), damaged, RowAt(0, 3)}));
  JQHistorySource source(nullptr);
  ASSERT_EQ(0u, source.specifyConnectionParameters("DSKTAB", nullptr, nullptr, nullptr, nullptr,
                                                   "Logical_Disk"));
  EXPECT_EQ(0u, source.trimHistoryFile());
  std::vector<uint8_t> left = qys_test::ReadBytes(dir_ / "DSKTAB");
  std::vector<int32_t> kept;
  for (size_t at = 0; at + kRow <= left.size(); at += kRow)
    kept.push_back(GetLe32(left.data() + at + 60));
  EXPECT_EQ((std::vector<int32_t>{1, 3}), kept);
}

TEST_F(HistorySourceTest, HousekeepingRenamesAndDeletes) {
  WriteData(fixture_);
  JQHistorySource source(nullptr);
  ASSERT_EQ(0u, source.specifyConnectionParameters("DSKTAB", nullptr, nullptr, nullptr, nullptr, "Logical_Disk"));
  EXPECT_EQ(0u, source.saveHistoryFile());
  EXPECT_TRUE(std::filesystem::exists(dir_ / "DSKTAB.prv"));
  EXPECT_EQ(static_cast<JQXCode>(JQX_HistoryFileNotfound), source.saveHistoryFile());
  EXPECT_EQ(0u, source.saveMetaFile());
  EXPECT_TRUE(std::filesystem::exists(dir_ / "DSKTAB.prvhdr"));
  EXPECT_EQ(static_cast<JQXCode>(JQX_MetafileNotfound), source.saveMetaFile());
  EXPECT_EQ(0u, source.deleteHistoryFile());  // already gone
  EXPECT_EQ(0u, source.deleteMetaFile());
}

// A row whose originating node holds a control byte is dropped as corrupted; every byte
// value is tried at the field's first place and control bytes at every place. Each such
// row lies between good ones, so that each is judged alone.
TEST_F(HistorySourceTest, OriginNodesWithControlBytesAreDropped) {
  constexpr size_t kOrigin = 20, kOriginLength = 32;
  struct Probe {
    size_t at;
    uint8_t byte;
  };
  std::vector<Probe> probes;
  for (int b = 0; b < 256; ++b) probes.push_back({0, static_cast<uint8_t>(b)});
  for (uint8_t b : {0x01, 0x09, 0x1F, 0x7F, 0x80, 0xFF})
    for (size_t at = 1; at < kOriginLength; ++at) probes.push_back({at, b});
  std::vector<uint8_t> file;
  std::vector<int32_t> expected;
  int32_t free = 0;
  for (const Probe& p : probes) {
    std::vector<uint8_t> good = RowAt(0, ++free);
    file.insert(file.end(), good.begin(), good.end());
    expected.push_back(free);
    std::vector<uint8_t> probe = RowAt(0, ++free);
    std::memset(probe.data() + kOrigin, 'n', kOriginLength);
    probe[kOrigin + p.at] = p.byte;
    file.insert(file.end(), probe.begin(), probe.end());
    if (!std::iscntrl(p.byte)) expected.push_back(free);
  }
  std::vector<uint8_t> last = RowAt(0, ++free);
  file.insert(file.end(), last.begin(), last.end());
  expected.push_back(free);
  WriteData(file);
  Result result = Export(nullptr, 0, false);  // unfiltered: no export limit
  EXPECT_EQ(0u, result.status);
  EXPECT_EQ(expected, result.free);
  EXPECT_EQ(static_cast<int32_t>(free - expected.size()), result.corrupted);
}

}  // namespace
