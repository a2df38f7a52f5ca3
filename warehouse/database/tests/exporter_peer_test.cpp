// Exports into real databases through unixODBC: the database exporter and the array-insert
// exporter driven by the export framework's session driver, over a history file and over
// rows in memory, into a private PostgreSQL server and an SQLite file.
#include <thread>

#include "memory_source.h"
#include "qys/config.h"
#include "qys/history_source.h"
#include "qysdb/db_exporter.h"
#include "qysdb/row_exporter.h"
#include "qysdb/status_texts.h"
#include "qysware/self_statistics.h"
#include "warehouse_peer.h"

namespace {

using whpeer::BasicColumns;
using whpeer::BasicRow;
using whpeer::Engine;
using whpeer::fakeNow;
using whpeer::kPassword;
using whpeer::kUser;
using whpeer::MemoryColumn;
using whpeer::MemorySource;

constexpr int32_t kTimeout = 600;  // QYS_SRV_STATUSTIMEOUT's default and smallest value

// A WRITETIME of 2025-12-19 10:mm:ss.mmm, distinct for each row.
std::string Stamp(int row) {
  // The row number counts milliseconds after 10:00: row 61234 gives minute 01, second 01 and 234,
  // so 1251219100101234. Numbers repeat after 3,600,000 rows, which is far above what the cases
  // use.
  unsigned n = static_cast<unsigned>(row);
  char text[24];
  std::snprintf(text, sizeof text, "125121910%02u%02u%03u", n / 60000 % 60, n / 1000 % 60,
                n % 1000);
  return std::string(text, 16);
}

// The row number sets the value, the write time and the note together. With first = 100 three rows
// carry 100 to 102, so two calls with separate ranges make samples that share no row.
std::vector<std::vector<uint8_t>> Rows(int count, int first = 0) {
  std::vector<std::vector<uint8_t>> rows;
  for (int i = first; i < first + count; ++i)
    rows.push_back(BasicRow(i, Stamp(i), "n" + std::to_string(i)));
  return rows;
}

// Settings read when the global parameters are made: a fresh set for the scope.
class SettingsScope {
 public:
  // The variable has to be set before the new JQGlobalParameters is constructed, because that is
  // when the settings are read.
  SettingsScope(const char* name, const char* value) : name_(name) {
    setenv(name, value, 1);
    saved_ = TheGlobalParms;
    fresh_ = std::make_unique<JQGlobalParameters>("qystest");
    // The node name is set by the fixture and not by the environment, so it is carried over; the
    // log rows show it as WPSYSNAME.
    fresh_->setNodeName(saved_->getNodeName());
    TheGlobalParms = fresh_.get();
  }
  ~SettingsScope() {
    // The global pointer goes back first. fresh_ is destroyed after this body, so the pointer does
    // not outlive the object it names.
    TheGlobalParms = saved_;
    unsetenv(name_.c_str());
  }

 private:
  std::string name_;
  JQGlobalParameters* saved_ = nullptr;
  std::unique_ptr<JQGlobalParameters> fresh_;
};

// Runs each case against both engines. The helpers send rows through an exporter and read the
// result back with Sql, apart from the exporter's own calls, so a case compares what the database
// holds with what the exporter reported.
class ExporterPeer : public whpeer::WarehousePeer {
 protected:
  void SetUp() override {
    WarehousePeer::SetUp();
    // A fatal assertion in the base SetUp leaves that function alone, so the failure has to be
    // looked for before its connections are used.
    if (HasFatalFailure()) return;
    TheGlobalParms->setNodeName("Primary:WPROXY:WP");
    JQCnxBase* cnx = Reserved();
    ASSERT_EQ(0u, db_.initializeDatabase(cnx));
    db_.releaseCnx(cnx);
  }

  struct Outcome {
    JQXCode status;
    int32_t rows;
  };
  // Runs one whole session by driveExport. queued is the time the request entered the queue, with
  // 0 meaning now; the time-out cases pass an earlier time to make a request that has waited. rows
  // starts at -1, so a count that was not set does not look like an empty export.
  Outcome Export(JQDBExporter& exporter, JQDataSource& source, time_t queued = 0) {
    time_t when = queued != 0 ? queued : fakeNow.load();
    source.setTimes(when, when);
    EXPECT_EQ(0u, exporter.initInstance());
    int32_t rows = -1;
    JQXCode status = exporter.driveExport(&source, QYS_FORMAT_BINARY, &rows);
    return {status, rows};
  }
  // batch selects the array-insert exporter, which is also a JQDBExporter, so both kinds run
  // through the same Export call.
  Outcome ExportRows(std::vector<std::vector<uint8_t>> rows, bool batch = false,
                     const char* object = "MEMTAB") {
    MemorySource source(object, BasicColumns(), std::move(rows));
    std::unique_ptr<JQDBExporter> exporter = batch ? std::make_unique<JQODBCRowExporter>(nullptr)
                                                   : std::make_unique<JQDBExporter>(nullptr);
    return Export(*exporter, source);
  }

  // Rows of the log: received, inserted, skipped, STARTTIME, ENDTIME, OBJECT, WPSYSNAME, ERRORMSG.
  std::vector<std::string> LogRows() {
    // Sql gives one line per row with the fields parted by a bar, and the cases compare those
    // lines as text. CHAR columns come back padded with blanks, so rtrim is needed for the
    // comparison.
    std::string out = Sql(
        "SELECT \"ROWSRECEIVED\", \"ROWSINSERTED\", \"ROWSSKIPPED\", \"STARTTIME\", \"ENDTIME\", "
        "rtrim(\"OBJECT\"), rtrim(\"WPSYSNAME\"), rtrim(\"ERRORMSG\") FROM \"WAREHOUSELOG\" "
        "ORDER BY \"EXPORTTIME\", \"ROWSRECEIVED\"");
    return Lines(out);
  }
  // A newline ends a line and does not begin another: a text of two lines that ends in a newline
  // gives two entries, and an empty text gives none.
  static std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
      size_t end = text.find('\n', start);
      // The last line may lack its newline; it then runs to the end of the text, and the next
      // start lies past the end and stops the loop.
      if (end == std::string::npos) end = text.size();
      lines.push_back(text.substr(start, end - start));
      start = end + 1;
    }
    return lines;
  }
  std::string Count(const std::string& table) {
    std::string out = Sql("SELECT count(*) FROM \"" + table + "\"");
    return out.substr(0, out.find('\n'));
  }
  // Asks the database's own catalog and not the exporter's cache, so that CachedColumns can be
  // checked against it.
  std::vector<std::string> ColumnsOf(const std::string& table) {
    std::string sql =
        GetParam() == Engine::PostgreSQL
            ? "SELECT column_name FROM information_schema.columns WHERE table_schema='" +
                  std::string(kUser) + "' AND table_name='" + table + "' ORDER BY 1"
            : "SELECT name FROM pragma_table_info('" + table + "') ORDER BY 1";
    return Lines(Sql(sql));
  }
  std::vector<std::string> CachedColumns(const char* table) {
    std::vector<std::string> names;
    // The list belongs to the shared cache, so the names are copied out while the lock is held.
    db_.acquireCacheLock();
    JQWhTable* cached = db_.getWhTableList()->queryTable(table);
    if (cached != nullptr && cached->getColumnList() != nullptr)
      for (const auto& c : cached->getColumnList()->records()) names.push_back(c->name());
    db_.releaseCacheLock();
    // The cache keeps its own walk order; sorting makes the names comparable with the ordered
    // result of ColumnsOf.
    std::sort(names.begin(), names.end());
    return names;
  }
  bool IsPostgres() const { return GetParam() == Engine::PostgreSQL; }
  // Creates a new writer's table by sql; fresh becomes the process's database object, and
  // its initialisation reads the table. The log rows of earlier exports are removed.
  void CreateWritersTable(const std::string& table, const std::string& sql, JQODBC& fresh) {
    // PostgreSQL lets the owner of a table alter it, and Sql does not run as the warehouse user,
    // so the table is handed over for the exporter to complete.
    Sql(IsPostgres() ? sql + "; ALTER TABLE \"" + table + "\" OWNER TO " + kUser : sql);
    // From here the process uses an object that lives in the calling test. The caller has to point
    // TheDBCBase back to db_ before that object goes out of scope.
    TheDBCBase = &fresh;
    JQCnxBase* cnx = Reserved();
    // The connection was opened through db_. It is closed first so that fresh starts from a closed
    // connection and loads its cache with the new table in it.
    db_.disconnectDatasource(cnx);
    ASSERT_EQ(0u, fresh.initializeDatabase(cnx));
    fresh.releaseCnx(cnx);
    Sql("DELETE FROM \"WAREHOUSELOG\"");
  }
  // The array insert's lines about the rows of a failed batch, in order.
  static std::vector<std::string> RowLines(qtest::TraceCapture& trace) {
    std::vector<std::string> lines;
    for (const std::string& line : Lines(trace.Text())) {
      // Other sources may trace similar words, so the line must name row_exporter.cpp. What stands
      // before the found text, such as the trace prefix, is cut off, which leaves lines that can
      // be compared exactly.
      if (line.find("row_exporter.cpp") == std::string::npos) continue;
      size_t at = line.find("Export of row ");
      if (at == std::string::npos) at = line.find("Row ");
      if (at != std::string::npos) lines.push_back(line.substr(at));
    }
    return lines;
  }
};

TEST_P(ExporterPeer, HistoryFileGoesIntoANewTableWithBatchUseOnAndOff) {
  // The exporter's configuration file stays where VEXO_HIST_DIR named at its first use in
  // the process: the history files of every case go to one directory of the process.
  const std::string history = qtest::ProcessDirectory("qys_history");
  ASSERT_FALSE(history.empty());
  setenv("VEXO_HIST_DIR", history.c_str(), 1);
  std::string fixtures = std::string(getenv("QUENDAL_SOURCE_DIR")) + "/tests/fixtures/history/";
  std::vector<std::string> readBack;
  // Each round copies the history file and its header anew, so the second exporter starts from the
  // same input whatever the first round left of it.
  for (bool batch : {false, true}) {
    std::filesystem::copy_file(fixtures + "DSKTAB", history + "/DSKTAB",
                               std::filesystem::copy_options::overwrite_existing);
    std::filesystem::copy_file(fixtures + "DSKTAB.hdr", history + "/DSKTAB.hdr",
                               std::filesystem::copy_options::overwrite_existing);
    // The record's write time is sixteen zero characters from byte 4 on, which sorts before the
    // time of any row. Without this reset the second round would go on from where the first one
    // ended.
    uint8_t start[24] = {};
    std::memcpy(start + 4, "0000000000000000", 16);
    ASSERT_EQ(0u, replaceConfigRecord(QYS_HISTORYCONFIG2, "Logical_Disk", start, 24, true, true))
        << "every round exports the whole file";
    JQHistorySource source(nullptr);
    ASSERT_EQ(0u, source.specifyConnectionParameters("DSKTAB", nullptr, nullptr, nullptr, nullptr,
                                                     nullptr));
    // Empties the table and the log so that what this round reads back is its own work and the log
    // again holds one row.
    if (batch) Sql("DELETE FROM \"WAREHOUSELOG\"; DELETE FROM \"Logical_Disk\"");
    std::unique_ptr<JQDBExporter> exporter = batch ? std::make_unique<JQODBCRowExporter>(nullptr)
                                                   : std::make_unique<JQDBExporter>(nullptr);
    source.setTimes(fakeNow.load(), fakeNow.load());
    ASSERT_EQ(0u, source.startSession(exporter.get(), QYS_FORMAT_BINARY));
    ASSERT_EQ(0u, source.openSource());
    ASSERT_EQ(0u, exporter->initInstance());
    // The session is driven step by step here and not by driveExport. Naming JQDataExporter in the
    // startSession call runs that class's version directly, without virtual dispatch.
    int32_t rows = -1;
    // The source's own session was started above, as its client would.
    JQXCode status = exporter->JQDataExporter::startSession(&source, QYS_FORMAT_BINARY);
    // The export runs if the session started, but endSession is called either way, and it comes
    // before the source is closed.
    if (status == 0) status = exporter->exportData(&rows);
    JQXCode ended = exporter->endSession();
    source.closeSource();
    source.endSession();
    ASSERT_EQ(0u, status) << (batch ? "batch" : "row");
    EXPECT_EQ(0u, ended);
    EXPECT_EQ(3, rows);
    // Both rounds read with the same ordered query, so the two texts can be compared whole once
    // the loop is done.
    readBack.push_back(
        Sql("SELECT \"TMZDIFF\", \"WRITETIME\", rtrim(\"Origin_Node\"), rtrim(\"Disk_Name\"), "
            "\"Free_Percent\" FROM \"Logical_Disk\" ORDER BY \"WRITETIME\""));
    EXPECT_EQ((std::vector<std::string>{
                  "3|3|0|1200101000000000|1200101000000000|Logical_Disk|Primary:WPROXY:WP|"}),
              LogRows())
        << "one log row: every row in, the first and last minute of the rows";
  }
  EXPECT_EQ(readBack[0], readBack[1]) << "batch use on and off write the same rows";
  EXPECT_EQ(3u, Lines(readBack[0]).size()) << readBack[0];
  EXPECT_NE(std::string::npos, readBack[0].find("0|1200101000000002|Primary:HOST:NT|C:|4.4\n"))
      << "WRITETIME goes in as received: " << readBack[0];
  EXPECT_EQ("0", Count("WAREHOUSEID"));
  std::string indexes =
      IsPostgres()
          ? Sql("SELECT indexname FROM pg_indexes WHERE tablename='Logical_Disk'")
          : Sql("SELECT name FROM sqlite_master WHERE type='index' AND tbl_name='Logical_Disk'");
  // The index takes the short table name DSKTAB, while the table itself is called Logical_Disk.
  EXPECT_NE(std::string::npos, indexes.find("DSKTAB_IDX")) << indexes;
  // createTable returns before the grant on SQLite, which has no privileges, so there is a grant
  // to look for on PostgreSQL alone.
  if (IsPostgres()) {
    EXPECT_NE(std::string::npos,
              Sql("SELECT grantee FROM information_schema.role_table_grants WHERE "
                  "table_name='Logical_Disk' AND privilege_type='SELECT'")
                  .find("PUBLIC"));
  }
}

TEST_P(ExporterPeer, WiderLayoutLaterAltersTheTableOnce) {
  ASSERT_EQ(0u, ExportRows(Rows(2)).status);
  // The basic row ends at byte 80. EXTRA1 takes bytes 80 to 83 and EXTRA2 bytes 84 to 91, which
  // makes the row 92 bytes long, the size given to BasicRow.
  std::vector<MemoryColumn> wider = BasicColumns();
  wider.push_back({"EXTRA1", QYS_DS_INTEGER, 80, 4});
  wider.push_back({"EXTRA2", QYS_DS_CHAR, 84, 8});
  MemorySource source("MEMTAB", wider, {BasicRow(7, Stamp(7), "w", 92)});
  JQDBExporter exporter(nullptr);
  qtest::TraceCapture trace("ALL");
  ASSERT_EQ(0u, Export(exporter, source).status);
  // PostgreSQL takes both columns in one statement; SQLite one column a statement.
  std::vector<std::string> statements =
      IsPostgres() ? std::vector<std::string>{"ALTER TABLE \"MEMTAB\" ADD \"EXTRA1\" int4, ADD "
                                              "\"EXTRA2\" char (8)"}
                   : std::vector<std::string>{"ALTER TABLE \"MEMTAB\" ADD \"EXTRA1\" integer",
                                              "ALTER TABLE \"MEMTAB\" ADD \"EXTRA2\" char (8)"};
  // The total is counted as well as each text, so an ALTER beyond the expected ones would fail the
  // case.
  EXPECT_EQ(static_cast<int>(statements.size()), trace.Count("Executing \"ALTER TABLE"));
  for (const std::string& statement : statements)
    EXPECT_EQ(1, trace.Count("Executing \"" + statement + "\"")) << statement;
  EXPECT_EQ((std::vector<std::string>{"EXTRA1", "EXTRA2", "NOTE", "ORIGINNODE", "TMZDIFF", "VALUE",
                                      "WRITETIME"}),
            ColumnsOf("MEMTAB"));
  EXPECT_EQ(ColumnsOf("MEMTAB"), CachedColumns("MEMTAB")) << "the cache lists the new columns";
  // Two rows of the narrow layout and one of the wide one.
  EXPECT_EQ("3", Count("MEMTAB"));
}

TEST_P(ExporterPeer, LongNamesAreReplacedAndRecorded) {
  // PostgreSQL keeps 63 bytes of a name, so 64 characters are just too long for it and the short
  // names LONGTAB and LONGCOL have to stand in.
  std::string object(64, 'O');
  std::string property = std::string(64, 'P');
  std::vector<MemoryColumn> columns = BasicColumns();
  columns.push_back({property.c_str(), QYS_DS_INTEGER, 80, 4, "LONGCOL"});
  MemorySource source(object, columns, {BasicRow(1, Stamp(1), "x", 84)});
  source.tableName = "LONGTAB";
  JQDBExporter exporter(nullptr);
  ASSERT_EQ(0u, Export(exporter, source).status);
  if (IsPostgres()) {
    EXPECT_EQ("1", Count("LONGTAB"));
    // BasicRow was asked for 84 bytes and leaves the last four blank. Four bytes of 0x20 read as
    // an integer are 0x20202020, which is 538976288.
    EXPECT_EQ("538976288\n", Sql("SELECT \"LONGCOL\" FROM \"LONGTAB\"")) << "four blanks";
    // Ordered by record type, COL comes before TAB. The TAB row has no attribute, and coalesce
    // makes a null there read as an empty text.
    EXPECT_EQ((std::vector<std::string>{"COL|LONGTAB|" + object + "|LONGCOL|" + property,
                                        "TAB|LONGTAB|" + object + "|N/A|"}),
              Lines(Sql("SELECT rtrim(\"RECTYPE\"), rtrim(\"TABLENAME\"), rtrim(\"OBJECTNAME\"), "
                        "rtrim(\"COLUMNNAME\"), rtrim(coalesce(\"ATTRNAME\", '')) FROM "
                        "\"WAREHOUSEID\" ORDER BY 1")));
    EXPECT_EQ((std::vector<std::string>{"1|1|0|1251219100000000|1251219100000000|LONGTAB|"
                                        "Primary:WPROXY:WP|"}),
              LogRows());
  } else {
    // SQLite takes names of up to 255 characters: nothing to replace.
    EXPECT_EQ("1", Count(object));
    EXPECT_EQ("0", Count("WAREHOUSEID"));
  }
}

TEST_P(ExporterPeer, RowRefusedByTheDatabaseLeavesNothingOfTheSample) {
  for (bool batch : {false, true}) {
    SCOPED_TRACE(batch ? "batch" : "row");
    // Each round creates its table by plain SQL, so the second needs another name.
    std::string table = batch ? "MEMTAB2" : "MEMTAB";
    std::string sql =
        "CREATE TABLE \"" + table +
        "\" (\"TMZDIFF\" INTEGER, \"WRITETIME\" CHAR(16), \"ORIGINNODE\" CHAR(32), "
        "\"VALUE\" INTEGER CONSTRAINT \"small_\xC3\xA8\xE3\x81\x88\" CHECK (\"VALUE\" < 1500), "
        "\"NOTE\" CHAR(24))";
    JQODBC fresh;
    ASSERT_NO_FATAL_FAILURE(CreateWritersTable(table, sql, fresh));
    // The batch round sends values 0 to 1999 and the refused 1500 sits in the second thousand; the
    // other sends 1490 to 1509, where 1500 is the eleventh.
    MemorySource source(batch ? "MEMTAB2" : "MEMTAB", BasicColumns(),
                        // Value 1500 breaks the check: in the second batch, or the 11th row.
                        batch ? Rows(2000, 0) : Rows(20, 1490));
    source.tableName = table;
    std::unique_ptr<JQDBExporter> exporter = batch ? std::make_unique<JQODBCRowExporter>(nullptr)
                                                   : std::make_unique<JQDBExporter>(nullptr);
    Outcome outcome = Export(*exporter, source);
    // The global pointer leaves fresh before the checks, because fresh ends with this round of the
    // loop.
    TheDBCBase = &db_;
    EXPECT_NE(0u, outcome.status);
    EXPECT_EQ(0, outcome.rows);
    EXPECT_EQ("0", Count(table)) << "the whole export is rolled back";
    EXPECT_EQ("1", Count("WAREHOUSELOG"));
    std::string log =
        Sql("SELECT \"ROWSRECEIVED\", \"ROWSINSERTED\", \"ROWSSKIPPED\", rtrim(\"ERRORMSG\") FROM "
            "\"WAREHOUSELOG\"");
    // Batch: two batches were received and the 1000 of the failed one count as skipped. Row by
    // row: the export stops at the eleventh row, and the ten that went in before it are rolled
    // back and count as skipped too.
    EXPECT_EQ(0u, log.find(batch ? "2000|0|1000|" : "11|0|11|")) << log;
    // The driver's message quotes the constraint's name: its bytes come back as they were.
    EXPECT_NE(std::string::npos, log.find("small_\xC3\xA8\xE3\x81\x88")) << log;
    // The exporter's message, of at most 253 bytes, has to be part of the text in the log row, so
    // the caller and the log tell the same story.
    EXPECT_NE(std::string::npos, log.find(exporter->getErrorMessage()));
    EXPECT_LE(std::strlen(exporter->getErrorMessage()), 253u);
  }
}

// Whole UTF-8 characters only: no byte sequence cut short.
bool WholeUtf8(const std::string& text) {
  for (size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    // The top bits of the first byte give the length of the sequence: 0xE3 shifted right by 4 is
    // 14, so three bytes. A continuation byte such as 0x81 in this place matches no pattern, gives
    // 0 and is refused.
    size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    // A sequence that would run past the end is exactly the cut this function looks for.
    if (n == 0 || i + n > text.size()) return false;
    // Each following byte must have 10 as its top two bits.
    for (size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    i += n;
  }
  return true;
}

TEST_P(ExporterPeer, OversizedDriverMessageIsCutOnACharacter) {
  std::string text;
  // 700 characters of three bytes each make 2100 bytes. Limits such as 1023 or 253 then have to be
  // met by a cut that respects characters.
  for (int i = 0; i < 700; ++i) text += "\xE3\x81\x88";
  std::string sql =
      "CREATE TABLE \"BIGTEXT\" (\"TMZDIFF\" INTEGER, \"WRITETIME\" CHAR(16), "
      "\"ORIGINNODE\" CHAR(32), \"VALUE\" INTEGER CHECK (\"VALUE\" < 0), "
      "\"NOTE\" VARCHAR(4000))";
  Sql(IsPostgres() ? sql + "; ALTER TABLE \"BIGTEXT\" OWNER TO " + kUser : sql);
  std::vector<MemoryColumn> columns = BasicColumns();
  // NOTE is widened in place: it still starts at byte 56 but is 2100 bytes long, so the row grows
  // to 2156.
  columns.back() = {"NOTE", QYS_DS_CHAR, 56, 2100};
  std::vector<uint8_t> row = BasicRow(1, Stamp(1), "", 56 + 2100);
  // The text fills the field to its last byte, with no terminator.
  std::memcpy(row.data() + 56, text.data(), text.size());
  MemorySource source("BIGTEXT", columns, {row});
  JQDBExporter exporter(nullptr);
  // The row's value is 1 and the table demands less than 0, so the insert fails and the driver's
  // message is produced.
  EXPECT_NE(0u, Export(exporter, source).status);
  std::string last = exporter.getLastDatabaseError();
  EXPECT_LE(last.size(), 1023u);
  EXPECT_TRUE(WholeUtf8(last));
  EXPECT_LE(std::strlen(exporter.getErrorMessage()), 253u);
  EXPECT_TRUE(WholeUtf8(exporter.getErrorMessage()));
  // The log row went in: the database took the cut message.
  EXPECT_EQ("1", Count("WAREHOUSELOG"));
  if (IsPostgres()) EXPECT_GT(last.size(), 253u) << "longer than ERRORMSG holds: cut there";
}

// The three stages meet the limit differently. A wait of 601 seconds is refused at the start of
// the sample, while exactly 600 passes there and is refused at the start of the export. With 599
// both starts pass, and the second that goes by during reading brings the wait to 600 at the
// commit.
TEST_P(ExporterPeer, TimeOutStagesAtExactlyTheStatusTimeout) {
  struct Case {
    const char* stage;
    time_t waited;         // seconds since the request was queued, when it starts
    bool clockMovesAtEnd;  // one second passes while the rows are read
    JQXCode status;
    const char* object;
  } cases[] = {
      // Refused before any row: the connection is closed and that is the answer.
      {"START SAMPLE", kTimeout + 1, false, 212, "MEMTAB"},
      {"START EXPORT", kTimeout, false, 216, "MEMTAB"},
      {"COMMIT EXPORT", kTimeout - 1, true, 217, "MEMTAB"},
  };
  // Makes the table in advance, so that the refused exports have a table whose count can be taken.
  ASSERT_EQ(0u, ExportRows(Rows(1)).status) << "the table exists";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stage);
    Sql("DELETE FROM \"WAREHOUSELOG\"; DELETE FROM \"MEMTAB\"");
    MemorySource source("MEMTAB", BasicColumns(), Rows(3));
    // atEnd moves the shared test clock forward when the rows are read. The clock is not set back,
    // and the waits stay right because each is taken from its current value.
    if (c.clockMovesAtEnd) source.atEnd = [] { ++fakeNow; };
    JQDBExporter exporter(nullptr);
    Outcome outcome = Export(exporter, source, fakeNow.load() - c.waited);
    EXPECT_EQ(c.status, outcome.status);
    EXPECT_EQ("0", Count("MEMTAB"));
    std::vector<std::string> log = LogRows();
    ASSERT_EQ(1u, log.size());
    EXPECT_NE(std::string::npos, log[0].find(std::string("|") + c.object + "|")) << log[0];
    EXPECT_NE(
        std::string::npos,
        log[0].find(std::string("Sample data rejected for timeout reason at stage ") + c.stage))
        << log[0];
  }
  // The same wait of 599 seconds as in the commit case, but with the clock standing still: the
  // export succeeds, which shows that the extra second caused the refusal.
  Sql("DELETE FROM \"WAREHOUSELOG\"");
  MemorySource source("MEMTAB", BasicColumns(), Rows(3));
  JQDBExporter exporter(nullptr);
  EXPECT_EQ(0u, Export(exporter, source, fakeNow.load() - kTimeout + 1).status)
      << "one second left";
}

TEST_P(ExporterPeer, WarehouseLogOffWritesNoLogRows) {
  SettingsScope settings("QYS_WHLOG_ENABLE", "N");
  // Rows logged before this point would spoil the count of 0 at the end.
  Sql("DELETE FROM \"WAREHOUSELOG\"");
  EXPECT_EQ(0u, ExportRows(Rows(3)).status);
  EXPECT_EQ("3", Count("MEMTAB")) << "the sample still commits";
  EXPECT_EQ("0", Count("WAREHOUSELOG"));
}

TEST_P(ExporterPeer, AlwaysDisconnectConnectsForEveryExport) {
  SettingsScope settings("QYS_ALWAYS_DISCONNECT", "Y");
  qtest::TraceCapture trace("ALL");
  // The row number changes with i, so these are three different samples and each of them is
  // inserted.
  for (int i = 0; i < 3; ++i) ASSERT_EQ(0u, ExportRows(Rows(1, i)).status);
  EXPECT_EQ(2, trace.Count("Connection with Datasource \"" + dsn_ + "\" successful"))
      << "the first export takes the connection the start opened; each later one connects";
  EXPECT_EQ("3", Count("MEMTAB"));
}

// The cache was loaded in SetUp, before this table existed, so the exporter finds no entry and
// tries CREATE. The answer that the table exists leads createTable to read it into the cache,
// match its columns and add the missing NOTE through validateTable.
TEST_P(ExporterPeer, TableMadeByAnotherWriterAfterTheCacheLoad) {
  std::string sql =
      "CREATE TABLE \"MEMTAB\" (\"TMZDIFF\" INTEGER, \"WRITETIME\" CHAR(16), "
      "\"ORIGINNODE\" CHAR(32), \"VALUE\" INTEGER)";
  Sql(IsPostgres() ? sql + "; ALTER TABLE \"MEMTAB\" OWNER TO " + kUser : sql);
  qtest::TraceCapture trace("ALL");
  EXPECT_EQ(0u, ExportRows(Rows(2)).status);
  EXPECT_TRUE(trace.Has("\"MEMTAB\" - Table Already exists in Target Database")) << trace.Text();
  EXPECT_EQ("2", Count("MEMTAB"));
  EXPECT_EQ((std::vector<std::string>{"NOTE", "ORIGINNODE", "TMZDIFF", "VALUE", "WRITETIME"}),
            ColumnsOf("MEMTAB"))
      << "the missing column was added";
}

TEST_P(ExporterPeer, TenExportsAtOnceOnAPoolOfThree) {
  // Ten threads share three connections, so most of them have to wait in getCnx for a return.
  pool_ = std::make_unique<JQCnxPool>(3);
  TheCnxPool = pool_.get();
  // Row 100000 lies outside the ranges of all the threads. Creating the table here keeps the
  // threads from racing to do it.
  ASSERT_EQ(0u, ExportRows(Rows(1, 100000)).status) << "the table exists";
  Sql("DELETE FROM \"WAREHOUSELOG\"");
  // Sized before the threads start, so each thread writes its own element and the vector does not
  // move under them; no lock is needed.
  std::vector<Outcome> outcomes(10);
  std::vector<std::thread> threads;
  // Thread t sends rows 50t to 50t + 49, so the samples do not overlap. Odd threads use the array
  // insert and even ones insert row by row, which mixes both on the same pool.
  for (int t = 0; t < 10; ++t)
    threads.emplace_back([&, t] { outcomes[t] = ExportRows(Rows(50, t * 50), t % 2 == 1); });
  for (std::thread& thread : threads) thread.join();
  for (const Outcome& o : outcomes) {
    EXPECT_EQ(0u, o.status);
    EXPECT_EQ(50, o.rows);
  }
  // Ten times 50 rows and the one that made the table.
  EXPECT_EQ("501", Count("MEMTAB"));
  EXPECT_EQ(10u, LogRows().size());
}

// A batch holds at most 1000 rows. 2500 leaves a short last batch, 2000 ends exactly on a full one
// with no empty batch after it, and 0 runs none at all yet still succeeds and is logged.
TEST_P(ExporterPeer, ArrayInsertRunsInBatches) {
  struct Case {
    int rows;
    std::vector<int32_t> batches;
  } cases[] = {{2500, {1000, 1000, 500}}, {2000, {1000, 1000}}, {0, {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rows);
    Sql("DELETE FROM \"WAREHOUSELOG\"");
    MemorySource source("MEMTAB", BasicColumns(), Rows(c.rows));
    JQODBCRowExporter exporter(nullptr);
    Outcome outcome = Export(exporter, source);
    EXPECT_EQ(0u, outcome.status);
    EXPECT_EQ(c.rows, outcome.rows);
    EXPECT_EQ(c.batches, exporter.batchSizes()) << "one execute a batch, none for no rows";
    // The compared start of the log row is twice the digits of the count plus four characters,
    // namely three bars and a zero: 2500|2500|0| has 12.
    EXPECT_EQ(std::to_string(c.rows), Count("MEMTAB"));
    EXPECT_EQ(std::to_string(c.rows) + "|" + std::to_string(c.rows) + "|0|",
              LogRows().at(0).substr(0, std::to_string(c.rows).size() * 2 + 4));
    // The next round counts the whole table, so this round's rows have to go.
    Sql("DELETE FROM \"MEMTAB\"");
  }
}

// The basic five columns and 35 integers W01 to W35 (220 bytes a row): too many values for
// one statement to carry a whole batch of rows, on either database.
std::vector<MemoryColumn> WideColumns() {
  // Being static, the strings live as long as the process, past every column list that is built
  // from their c_str() pointers.
  static const std::vector<std::string> names = [] {
    std::vector<std::string> n;
    for (int k = 1; k <= 35; ++k) n.push_back((k < 10 ? "W0" : "W") + std::to_string(k));
    return n;
  }();
  std::vector<MemoryColumn> columns = BasicColumns();
  // Column k starts at byte 80 + 4k: W01 at 80 and W35 at 216, which ends the row at byte 220.
  for (int k = 0; k < 35; ++k)
    columns.push_back({names[k].c_str(), QYS_DS_INTEGER, static_cast<int16_t>(80 + 4 * k), 4});
  return columns;
}

std::vector<std::vector<uint8_t>> WideRows(int count) {
  std::vector<std::vector<uint8_t>> rows;
  for (int i = 0; i < count; ++i) {
    std::vector<uint8_t> row = BasicRow(i, Stamp(i), "n" + std::to_string(i), 220);
    for (int k = 0; k < 35; ++k) {
      // The row's hundreds and the column's number make each value tell where it belongs: row 2
      // holds 201 in W01 and 235 in W35. A value that slipped to another row or column would show.
      uint32_t v = static_cast<uint32_t>(i * 100 + k + 1);
      std::memcpy(row.data() + 80 + 4 * k, &v, 4);  // little-endian host
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

TEST_P(ExporterPeer, WideRowsGoInByStatementsOfManyRowsInTheirOrder) {
  MemorySource source("WIDETAB", WideColumns(), WideRows(2500));
  JQODBCRowExporter exporter(nullptr);
  Outcome outcome = Export(exporter, source);
  ASSERT_EQ(0u, outcome.status);
  EXPECT_EQ(2500, outcome.rows);
  EXPECT_EQ((std::vector<int32_t>{1000, 1000, 500}), exporter.batchSizes());
  // Row 12 is expected as 12, its stamp, n12, 1201 and 1235. The query sorts by the place of
  // storage (ctid or rowid) and not by VALUE, since sorting by value would hide rows that went in
  // out of order.
  std::string expected;
  for (int i = 0; i < 2500; ++i)
    expected += std::to_string(i) + "|" + Stamp(i) + "|n" + std::to_string(i) + "|" +
                std::to_string(i * 100 + 1) + "|" + std::to_string(i * 100 + 35) + "\n";
  // In the order they were stored: the rows went in as they came.
  EXPECT_EQ(expected, Sql(std::string("SELECT \"VALUE\", \"WRITETIME\", rtrim(\"NOTE\"), "
                                      "\"W01\", \"W35\" FROM \"WIDETAB\" ORDER BY ") +
                          (IsPostgres() ? "ctid" : "rowid")));
  EXPECT_EQ("2500|2500|0|", LogRows().at(0).substr(0, 12));
}

// A row the database refuses, in the second batch, within one statement of several rows:
// the export ends as the array insert ends it. The statement's failure leaves no error
// behind; the array insert of the rows from that statement's first one on meets the row,
// traces its place in the batch and records the failure once, and the log row carries the
// driver's message.
TEST_P(ExporterPeer, ARowRefusedInAStatementEndsTheExportAsTheArrayInsertDoes) {
  struct Case {
    const char* table;
    std::vector<MemoryColumn> columns;
    std::vector<std::vector<uint8_t>> rows;
  } cases[] = {
      {"NARROWCHK", BasicColumns(), Rows(2500)},
      {"WIDECHK", WideColumns(), WideRows(2500)},
  };
  // Not const, because the rows are moved out of the case into the source.
  for (Case& c : cases) {
    SCOPED_TRACE(c.table);
    std::string sql = std::string("CREATE TABLE \"") + c.table +
                      "\" (\"TMZDIFF\" INTEGER, \"WRITETIME\" CHAR(16), \"ORIGINNODE\" CHAR(32), "
                      "\"VALUE\" INTEGER CONSTRAINT \"below_1900\" CHECK (\"VALUE\" < 1900), "
                      "\"NOTE\" CHAR(24)";
    // Starts after the basic columns, so it adds nothing for NARROWCHK and W01 to W35 for WIDECHK.
    // The table then has the full layout from the start and the exporter finds nothing to alter.
    for (size_t k = BasicColumns().size(); k < c.columns.size(); ++k)
      sql += std::string(", \"") + c.columns[k].name + "\" INTEGER";
    sql += ")";
    JQODBC fresh;
    ASSERT_NO_FATAL_FAILURE(CreateWritersTable(c.table, sql, fresh));
    MemorySource source(c.table, c.columns, std::move(c.rows));
    source.tableName = c.table;
    JQODBCRowExporter exporter(nullptr);
    qtest::TraceCapture trace("ALL");
    Outcome outcome = Export(exporter, source);
    // fresh ends with this round, so the global pointer returns to db_ before the checks.
    TheDBCBase = &db_;
    EXPECT_EQ(JQX_DBError, outcome.status);
    EXPECT_EQ(0, outcome.rows);
    EXPECT_EQ("0", Count(c.table)) << "the whole export is rolled back";
    // Row 1900 is the second batch's 901st. SQLite's driver inserts the rows of the array
    // one by one and stops at it; PostgreSQL's sends them in scripts of 100 rows, and the
    // script that holds it fails whole.
    std::vector<std::string> expected;
    for (int r = 0; r < 900; ++r)
      expected.push_back("Export of row " + std::to_string(r) + " succeeded.");
    if (IsPostgres())
      for (int r = 900; r < 1000; ++r)
        expected.push_back("Export of row " + std::to_string(r) + " failed.");
    EXPECT_EQ(expected, RowLines(trace));
    EXPECT_EQ(1, trace.Count("executing: SQLExecute")) << "one failure recorded";
    EXPECT_EQ("1", Count("WAREHOUSELOG"));
    std::string log =
        Sql("SELECT \"ROWSRECEIVED\", \"ROWSINSERTED\", \"ROWSSKIPPED\", rtrim(\"ERRORMSG\") FROM "
            "\"WAREHOUSELOG\"");
    // The third batch of 500 is not fetched after the failure: 2000 rows were received, and the
    // 1000 of the second batch count as skipped.
    EXPECT_EQ(0u, log.find("2000|0|1000|")) << log;
    EXPECT_NE(std::string::npos, log.find("below_1900")) << log;
    EXPECT_NE(std::string::npos, log.find(exporter.getErrorMessage()));
  }
}

TEST_P(ExporterPeer, RowAtATimeOnceTheArrayInsertIsUnusable) {
  // The call names no exporter and comes before this one is made. The exporter still delivers the
  // rows, but records no batch.
  JQArrayInsertMarkUnusable();
  MemorySource source("MEMTAB", BasicColumns(), Rows(30));
  JQODBCRowExporter exporter(nullptr);
  Outcome outcome = Export(exporter, source);
  EXPECT_EQ(0u, outcome.status);
  EXPECT_EQ(30, outcome.rows);
  EXPECT_TRUE(exporter.batchSizes().empty());
  EXPECT_EQ("30", Count("MEMTAB"));
}

TEST_P(ExporterPeer, GetExporterFollowsBatchUse) {
  // The setting is read into fresh global parameters, so each round gets its own scope around
  // getExporter. The unique_ptr takes ownership of what is returned.
  for (const char* batch : {"N", "Y"}) {
    SettingsScope settings("QYS_BATCH_USE", batch);
    std::unique_ptr<JQDataExporter> exporter(db_.getExporter(nullptr));
    ASSERT_NE(nullptr, exporter);
    // Y must give the array-insert exporter and N must not. The next check holds for both, since
    // the one derives from the other.
    EXPECT_EQ(*batch == 'Y', dynamic_cast<JQODBCRowExporter*>(exporter.get()) != nullptr);
    EXPECT_NE(nullptr, dynamic_cast<JQDBExporter*>(exporter.get()));
  }
}

// SetUp has already initialised the database once, so the tables, indexes and grants are in place.
// The case first checks that they are, then starts a second database object on them and looks for
// any DDL in the client's trace and in the server's log.
TEST_P(ExporterPeer, SecondStartRunsNoDdl) {
  std::vector<std::string> expected = {"WAREHOUSEID", "WAREHOUSELOG"};
  std::string tables =
      IsPostgres() ? Sql("SELECT tablename FROM pg_tables WHERE schemaname='whuser' ORDER BY 1")
                   : Sql("SELECT name FROM sqlite_master WHERE type='table' ORDER BY 1");
  EXPECT_EQ(expected, Lines(tables));
  std::string indexes =
      IsPostgres() ? Sql("SELECT indexname FROM pg_indexes WHERE schemaname='whuser' ORDER BY 1")
                   : Sql("SELECT name FROM sqlite_master WHERE type='index' ORDER BY 1");
  EXPECT_EQ(
      (std::vector<std::string>{"WHID_IDX", "WHLOG_IDX1", "WHLOG_IDX2", "WHLOG_IDX3", "WHOUSEIDX"}),
      Lines(indexes));
  if (IsPostgres()) {
    EXPECT_EQ("2", Lines(Sql("SELECT count(*) FROM information_schema.role_table_grants WHERE "
                             "grantee='PUBLIC' AND table_schema='whuser'"))
                       .at(0));
    // A role setting applies to sessions that begin after it, so the connection has to be closed
    // below before the second start; an open one would go on unlogged.
    Sql("ALTER ROLE whuser SET log_statement = 'all'");
  }
  JQODBC second;
  TheDBCBase = &second;
  JQCnxBase* cnx = Reserved();
  db_.disconnectDatasource(cnx);
  qtest::TraceCapture trace("ALL");
  ASSERT_EQ(0u, second.initializeDatabase(cnx));
  second.disconnectDatasource(cnx);
  TheDBCBase = &db_;
  EXPECT_EQ(0, trace.Count("Executing \"CREATE")) << trace.Text();
  EXPECT_EQ(0, trace.Count("Executing \"ALTER"));
  if (IsPostgres()) {
    std::ifstream in(dir_ + "/pg/postgres.log");
    std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Shows that the server's log does record the role's statements. Without it the missing DDL
    // below could simply mean that nothing was logged.
    EXPECT_NE(std::string::npos, log.find("statement: ")) << "the server logs whuser's statements";
    for (const char* ddl : {"statement: CREATE", "statement: ALTER", "statement: GRANT"})
      EXPECT_EQ(std::string::npos, log.find(ddl)) << ddl;
  }
}

TEST_P(ExporterPeer, WarehouseLogWithoutItsLastColumnGetsOneAlter) {
  Sql("DROP TABLE \"WAREHOUSELOG\"");
  std::string create = JQSQLCreateStatusLogText(db_.rules());
  // Cuts the CREATE text in front of WPSYSNAME and closes the parenthesis again, which leaves a
  // valid statement for the older layout without that column and the SAMPLEKEY after it.
  create = create.substr(0, create.find(", \"WPSYSNAME\"")) + ")";
  Sql(IsPostgres() ? create + "; ALTER TABLE \"WAREHOUSELOG\" OWNER TO " + kUser : create);
  JQODBC second;
  TheDBCBase = &second;
  JQCnxBase* cnx = Reserved();
  db_.disconnectDatasource(cnx);
  qtest::TraceCapture trace("ALL");
  // The second object finds the short table when it loads the catalog and completes it during its
  // initialisation.
  ASSERT_EQ(0u, second.initializeDatabase(cnx));
  second.disconnectDatasource(cnx);
  TheDBCBase = &db_;
  // The log of an older layout lacks its two last columns: one ALTER adds them, or one each
  // where the database adds one column a statement.
  EXPECT_EQ(1, trace.Count("Executing \"ALTER TABLE \"WAREHOUSELOG\" ADD  \"WPSYSNAME\" CHAR(32)"))
      << trace.Text();
  // The quote after VARCHAR(64) is the end of the traced statement, so SAMPLEKEY has to be the
  // last column added, whether it shares the ALTER or has its own.
  EXPECT_EQ(1, trace.Count("ADD  \"SAMPLEKEY\" VARCHAR(64)\"")) << trace.Text();
  EXPECT_EQ(14u, ColumnsOf("WAREHOUSELOG").size());
}

TEST_P(ExporterPeer, WritetimeGoesInAsReceivedAndTheLogTakesItsMinute) {
  for (bool batch : {false, true}) {
    SCOPED_TRACE(batch ? "batch" : "row");
    Sql("DELETE FROM \"WAREHOUSELOG\"");
    // Another second each time: the same origin and write time would be the same sample.
    const std::string stamp = batch ? "1251219101546123" : "1251219101545123";
    ASSERT_EQ(0u, ExportRows({BasicRow(batch ? 2 : 1, stamp)}, batch).status);
    // MEMTAB keeps the row of the first round, so the value picks out the one just written.
    EXPECT_EQ(stamp + "\n", Sql("SELECT \"WRITETIME\" FROM \"MEMTAB\" WHERE \"VALUE\"=" +
                                std::string(batch ? "2" : "1")));
    // The log drops seconds and milliseconds: 10:15:46.123 becomes 10:15:00.000. With a single row
    // the start and the end are the same minute.
    EXPECT_EQ((std::vector<std::string>{"1|1|0|1251219101500000|1251219101500000|MEMTAB|"
                                        "Primary:WPROXY:WP|"}),
              LogRows());
  }
}

// A sample exported again (its commit's status lost on the way to the agent) inserts
// nothing, with either exporter: the skip is logged and the export succeeds. A sample that
// only shares some rows with a committed one, and a sample again with the check turned
// off, go in.
TEST_P(ExporterPeer, ASampleExportedAgainGoesInOnce) {
  for (bool batch : {false, true}) {
    SCOPED_TRACE(batch ? "batch" : "row");
    Sql("DELETE FROM \"WAREHOUSELOG\"");
    // The second round uses rows from 100 on, since the first round's samples are still in the
    // same table and would be met again.
    const int first = batch ? 100 : 0;
    ASSERT_EQ(0u, ExportRows(Rows(3, first), batch).status);
    ASSERT_EQ(0u, ExportRows(Rows(3, first), batch).status);
    EXPECT_EQ("3\n", Sql("SELECT count(*) FROM \"MEMTAB\" WHERE \"VALUE\" >= " +
                         std::to_string(first) + " AND \"VALUE\" < " + std::to_string(first + 3)));
    std::vector<std::string> log = LogRows();
    ASSERT_EQ(2u, log.size());
    // The whole repeated sample is received and counted as skipped, with none inserted, and the
    // reason stands in the error column although the export succeeds.
    EXPECT_EQ(0u, log[1].rfind("3|0|3|", 0)) << log[1];
    EXPECT_NE(std::string::npos, log[1].find("The sample is in the warehouse already")) << log[1];
    // Begins one row before the end of the committed sample: the first of its two rows is there
    // already and the second is new. Both are inserted, which brings 3 to 5.
    ASSERT_EQ(0u, ExportRows(Rows(2, first + 2), batch).status);
    EXPECT_EQ("5\n", Sql("SELECT count(*) FROM \"MEMTAB\" WHERE \"VALUE\" >= " +
                         std::to_string(first) + " AND \"VALUE\" < " + std::to_string(first + 5)))
        << "rows 2 and 3, one of them committed before, go in";
  }
  // Set without a SettingsScope: the change takes effect with the global parameters as they are.
  setenv("QYS_SKIP_COMMITTED_SAMPLES", "N", 1);
  ASSERT_EQ(0u, ExportRows(Rows(3, 0)).status);
  unsetenv("QYS_SKIP_COMMITTED_SAMPLES");
  // The first round left values 0, 1, 2 and a second 2, and this export adds 0, 1 and 2 again,
  // which makes 7. Value 3 and the rows from 100 on lie outside the condition.
  EXPECT_EQ("7\n", Sql("SELECT count(*) FROM \"MEMTAB\" WHERE \"VALUE\" < 3"))
      << "rows 0 to 2 once more beside the four there";
}

// Samples that another sample's origin, size and write times only resemble are other
// samples: two of three rows each, of one origin, whose ranges are the same or overlap so
// that the table holds twice the rows in the later one's range, both go in whole, with
// either exporter; the log row of each commit names its own sample.
TEST_P(ExporterPeer, DifferentSamplesOfEqualSizeAndOverlappingRangesBothGoIn) {
  const struct {
    const char* name;
    std::vector<int> firstStamps, secondStamps;
  } cases[] = {
      {"the same range", {1, 2, 3}, {1, 2, 3}},
      {"an overlapping range", {1, 2, 3}, {0, 2, 3}},
      {"one write time", {5, 5, 5}, {5, 5, 5}},
  };
  // Runs on through all samples, so no two rows share a value. In the cases with equal stamps it
  // is the value alone that tells the two samples apart.
  int value = 0;
  int table = 0;
  for (bool batch : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(batch ? "batch, " : "row, ") + c.name);
      Sql("DELETE FROM \"WAREHOUSELOG\"");
      // A table of the case's own: only its two samples share the origin's write times.
      const std::string object = "SAMPLES" + std::to_string(++table);
      // The first sample is committed before the second arrives. In the overlapping case the
      // second covers stamps 0 to 3, a range in which the table already holds the three rows of
      // the first.
      for (const std::vector<int>* stamps : {&c.firstStamps, &c.secondStamps}) {
        std::vector<std::vector<uint8_t>> rows;
        for (int stamp : *stamps) rows.push_back(BasicRow(value++, Stamp(stamp), "n"));
        ASSERT_EQ(0u, ExportRows(std::move(rows), batch, object.c_str()).status);
      }
      EXPECT_EQ("6", Count(object)) << "both samples whole";
      const std::vector<std::string> log = LogRows();
      ASSERT_EQ(2u, log.size());
      for (const std::string& row : log) EXPECT_EQ(0u, row.rfind("3|3|0|", 0)) << row;
      const std::vector<std::string> keys =
          Lines(Sql("SELECT \"SAMPLEKEY\" FROM \"WAREHOUSELOG\" ORDER BY \"EXPORTTIME\""));
      ASSERT_EQ(2u, keys.size());
      EXPECT_NE(keys[0], keys[1]);
      // The key starts with the row count and the first and last write time, so two samples of the
      // same size and range agree up to here; the check above shows that the rest of the key
      // differs. rfind with position 0 tests for a prefix.
      EXPECT_EQ(0u, keys[1].rfind("3;" + Stamp(c.secondStamps.front()) + ";" +
                                      Stamp(c.secondStamps.back()) + ";",
                                  0))
          << keys[1];
    }
  }
}

TEST_P(ExporterPeer, Utf8TextReadsBackByteForByte) {
  // The note holds a two-byte character, a blank and a three-byte one, so a conversion on the way
  // in or out would change the bytes.
  ASSERT_EQ(0u, ExportRows({BasicRow(1, Stamp(1), "\xC3\xA8 \xE3\x81\x88")}).status);
  std::string out = Sql("SELECT rtrim(\"NOTE\") FROM \"MEMTAB\"");
  EXPECT_EQ("\xC3\xA8 \xE3\x81\x88\n", out);
}

// A counted-string column (a 16-bit length, then the characters) stores its text: no
// more than its length says and no more than the 10 characters its 12 bytes hold.
TEST_P(ExporterPeer, CountedStringColumnsStoreTheirText) {
  std::vector<MemoryColumn> columns = BasicColumns();
  // Twelve bytes from offset 56: two for the length and ten for the characters, which makes the
  // row 68 bytes long.
  columns.back() = {"NOTE", 460, 56, 12};
  struct Case {
    uint16_t length;
    const char* bytes;  // the 10 bytes behind the length word
    const char* stored;
  };
  const Case cases[] = {
      {0, "ignoredxyz", ""},
      {1, "abcdefghij", "a"},
      {12, "abcdefghij", "abcdefghij"},      // the column's width: the text it holds
      {0x0123, "klmnopqrst", "klmnopqrst"},  // past the width, and the high byte counts
  };
  for (bool batch : {false, true}) {
    SCOPED_TRACE(batch ? "batch" : "row");
    std::vector<std::vector<uint8_t>> rows;
    for (int i = 0; i < 4; ++i) {
      std::vector<uint8_t> row = BasicRow(i, Stamp(i), "", 68);
      // The length word is stored low byte first: 0x0123 becomes 0x23 and 0x01. It stands for 291
      // characters, far more than the field has, so the ten that are there are stored.
      row[56] = static_cast<uint8_t>(cases[i].length & 0xFF);
      row[57] = static_cast<uint8_t>(cases[i].length >> 8);
      std::memcpy(row.data() + 58, cases[i].bytes, 10);
      rows.push_back(row);
    }
    const char* object = batch ? "COUNTED2" : "COUNTED";
    MemorySource source(object, columns, std::move(rows));
    std::unique_ptr<JQDBExporter> exporter = batch ? std::make_unique<JQODBCRowExporter>(nullptr)
                                                   : std::make_unique<JQDBExporter>(nullptr);
    ASSERT_EQ(0u, Export(*exporter, source).status);
    std::string expected;
    for (int i = 0; i < 4; ++i) expected += std::to_string(i) + "|[" + cases[i].stored + "]\n";
    // The brackets show where the stored text ends, so an empty one reads as [] and cannot be
    // taken for a missing field. rtrim removes the padding of a CHAR column first.
    EXPECT_EQ(expected, Sql("SELECT \"VALUE\", '[' || rtrim(\"NOTE\") || ']' FROM \"" +
                            std::string(object) + "\" ORDER BY \"VALUE\""));
  }
}

TEST_P(ExporterPeer, PasswordIsInNoFileAndNoRow) {
  // Capturing starts before the exports, with everything traced, so the search covers what both
  // exporters write to the trace. Files and the rows of the three tables are searched after that.
  qtest::TraceCapture trace("ALL");
  ASSERT_EQ(0u, ExportRows(Rows(5)).status);
  ASSERT_EQ(0u, ExportRows(Rows(5, 5), true).status);
  EXPECT_EQ(std::string::npos, trace.Text().find(kPassword));
  EXPECT_EQ(std::vector<std::string>{}, FilesHolding(kPassword));
  for (const char* table : {"MEMTAB", "WAREHOUSELOG", "WAREHOUSEID"}) {
    std::string rows = Sql(std::string("SELECT * FROM \"") + table + "\"");
    EXPECT_EQ(std::string::npos, rows.find(kPassword)) << table;
  }
}

// An exporter that inserts each record through exportRow, outside the fetch loop, as a
// caller with records of its own does.
class RecordExporter : public JQDBExporter {
 public:
  explicit RecordExporter(std::vector<std::vector<uint8_t>> records)
      : JQDBExporter(nullptr), records_(std::move(records)) {}
  // Replaces the fetch loop: exportRow reads the record that ioRecord_ points to, so the pointer
  // is set before each call. The loop ends at the first failure and returns it.
  JQXCode processData() override {
    JQXCode status = 0;
    for (std::vector<uint8_t>& record : records_) {
      ioRecord_ = record.data();
      // The fetch loop is bypassed here, so the row is counted by hand.
      ++rowsRetrieved_;
      status = exportRow();
      if (status != 0) break;
    }
    // Leaves no pointer into records_ behind once the loop is done.
    ioRecord_ = nullptr;
    return status;
  }

 private:
  std::vector<std::vector<uint8_t>> records_;
};

TEST_P(ExporterPeer, ExportRowInsertsRecordsAsTheFetchLoopDoes) {
  ASSERT_EQ(0u, ExportRows(Rows(3)).status);
  // The source supplies the column layout and no rows; what reaches RECTAB comes from the
  // exporter's own records.
  MemorySource empty("RECTAB", BasicColumns(), {});
  RecordExporter exporter(Rows(3));
  ASSERT_EQ(0u, Export(exporter, empty).status);
  // VALUE stands first so that ORDER BY 1 sorts both tables by it and the two texts can be
  // compared whole.
  const std::string columns =
      "\"VALUE\", \"WRITETIME\", rtrim(\"ORIGINNODE\"), rtrim(\"NOTE\"), \"TMZDIFF\" FROM ";
  std::string fetched = Sql("SELECT " + columns + "\"MEMTAB\" ORDER BY 1");
  EXPECT_EQ(3u, Lines(fetched).size());
  EXPECT_EQ(fetched, Sql("SELECT " + columns + "\"RECTAB\" ORDER BY 1"));
  // This exporter is not initialised and has no session, and exportRow answers 0 without touching
  // a database.
  RecordExporter outside({});
  EXPECT_EQ(0u, outside.exportRow()) << "no session connection: nothing to insert";
}

TEST_P(ExporterPeer, ExportsReportToTheSelfStatistics) {
  RevOduZud statistics;
  // The exporters report through this global pointer. It is set to null again below, before the
  // local object it points to goes out of scope.
  TheSelfStatistics = &statistics;
  EXPECT_EQ(0u, ExportRows(Rows(5)).status);
  EXPECT_EQ(0u, ExportRows(Rows(4, 5), true).status);
  {
    // The setting holds for this block alone, so of the three exports just this one closes its
    // connection afterwards.
    SettingsScope settings("QYS_ALWAYS_DISCONNECT", "Y");
    EXPECT_EQ(0u, ExportRows(Rows(1, 20)).status);
  }
  TheSelfStatistics = nullptr;
  LoadStatisticsValues values = statistics.loadStatistics();
  // Rows of 5, 4 and 1 from the three exports, all inserted.
  EXPECT_EQ(10, values.rowsRetrieved);
  EXPECT_EQ(10, values.rowsInserted);
  EXPECT_EQ(1, values.nodeCount);
  EXPECT_EQ(1, values.disconnections) << "the always-disconnect export closed its connection";
  EXPECT_EQ(1, statistics.getDBState());
  EXPECT_EQ(fakeNow.load(), statistics.getDBStateTimestamp());
  std::vector<NodeRecord> nodes = statistics.topNodes();
  // The three exports share one origin, so they add up in a single node record.
  ASSERT_EQ(1u, nodes.size());
  EXPECT_STREQ("Primary:HOST:NT", nodes[0].name);
  EXPECT_EQ(3, nodes[0].exports);
}

INSTANTIATE_TEST_SUITE_P(Databases, ExporterPeer,
                         ::testing::Values(Engine::PostgreSQL, Engine::SQLite),
                         [](const auto& info) {
                           // The names become part of the test names, so a failure tells which
                           // database it came from.
                           return info.param == Engine::PostgreSQL ? "PostgreSQL" : "SQLite";
                         });

}  // namespace
