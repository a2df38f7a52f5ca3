// Export requests over RPC without the wire: the request source (rows in memory and in a
// temporary file, the done flag, the clean-up timer), the manager routines' answers and
// the bounds on what senders hold, and the work queue's routine.
#include "qysware/export_manager.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "qrp/stub_body.h"
#include "qtest/trace_capture.h"
#include "qys/settings.h"
#include "qysdb/clock.h"
#include "qysware/work_queue.h"
#include "qysware/yoz_exporter.h"

namespace {

// Collects the rows of a source as the exporters read them.
class CollectingExporter : public JQDataExporter {
 public:
  // The vector is borrowed, not owned: the fixture's rows_ outlives the exporter, so a test can
  // still read the rows after the source and its exporter are gone.
  explicit CollectingExporter(std::vector<std::vector<uint8_t>>* rows)
      : JQDataExporter(2, nullptr), rows_(rows) {}
  JQXCode startSession() override { return 0; }
  JQXCode extractRouteParameters(const uint8_t*, size_t) override { return 0; }
  JQXCode exportRow() override { return 0; }
  JQXCode processRow() override { return 0; }
  // Any nonzero answer of fetch ends the loop, so the end of the data and a failed read look alike
  // here. The downcast holds because these tests hand the exporter to a JQRPCSource alone. The
  // count reported is the size of the shared vector, so rows left from an earlier run would be
  // counted again unless the test clears them.
  JQXCode driveExport(JQDataSource* source, int32_t, int32_t* rowsOut) override {
    ++*runs_;
    ColumnSchema* schema = nullptr;
    if (JQXCode st = source->open(&schema)) return st;
    auto* rpc = static_cast<JQRPCSource*>(source);
    while (source->fetch() == 0) {
      // Each row is copied at the source's own row size, because the assertions look at the bytes
      // after close has ended the source's data.
      std::vector<uint8_t> row(static_cast<size_t>(rpc->getRowSize()));
      std::memcpy(row.data(), rpc->fetchBuffer(), row.size());
      rows_->push_back(row);
    }
    *rowsOut = static_cast<int32_t>(rows_->size());
    return source->close(0);
  }
  // Points at the exporter's own counter until a test redirects it to a variable of its own, which
  // it needs when the count is read after the request has ended. Taking the address before
  // ownRuns_ is initialised is fine, as nothing counts during construction.
  int* runs_ = &ownRuns_;

 private:
  std::vector<std::vector<uint8_t>>* rows_;
  int ownRuns_ = 0;
};

// Four bytes and eight bytes make a row of 12, the default row size of NewSource and the size that
// Rows builds. Change one and the others must follow.
std::vector<QYSProperty> TwoColumns() {
  QYSProperty value{496, 4, 0, 0, "VALUE", "VALUE"};
  QYSProperty note{452, 8, 0, 0, "NOTE", "NOTE"};
  return {value, note};
}

// The caller gets the creator's use of the request and gives it up with Done(), not with delete,
// since other holders may still have a use of it.
JQRPCSource* NewSource(std::vector<std::vector<uint8_t>>* rows, int16_t rowSize = 12,
                       const char* object = "CPU_Group") {
  return new JQRPCSource(new JQExporterParameters, new CollectingExporter(rows), 0, rowSize, 77,
                         "APP", object, "CPUTAB", "", "", "Primary:HOST:NT", nullptr);
}

// Each row is 12 bytes: a number whose low byte is first + i with three zero bytes after it, then
// "note" padded to eight characters. Rows(3, 4) gives rows that start with 4, 5 and 6, so an
// assertion on byte 0 tells which row arrived and in what order. The byte wraps past 255.
std::vector<uint8_t> Rows(int count, uint8_t first = 1) {
  std::vector<uint8_t> bytes;
  for (int i = 0; i < count; ++i) {
    uint8_t row[12] = {
        static_cast<uint8_t>(first + i), 0, 0, 0, 'n', 'o', 't', 'e', ' ', ' ', ' ', ' '};
    bytes.insert(bytes.end(), row, row + 12);
  }
  return bytes;
}

// Shared by the whole process and not reset between tests, so each test that installs FakeClock
// sets its own starting time.
time_t fakeNow = 1000000;
time_t FakeClock() { return fakeNow; }

class ExportSource : public ::testing::Test {
 protected:
  // The environment and the proxy clock belong to the process, so a bound or a fake time left
  // behind would change the tests that follow. This runs after a failed ASSERT too, which a reset
  // at the end of a test body would not.
  void TearDown() override {
    unsetenv("QYS_USETEMPFILE");
    unsetenv("TEMP");
    unsetenv("QYS_MAX_OPEN_REQUESTS");
    unsetenv("QYS_MAX_REQUEST_BYTES");
    unsetenv("QYS_MAX_HELD_BYTES");
    unsetenv("QYS_REQUEST_IDLE_SECONDS");
    JQSetProxyClock(nullptr);
  }
  std::vector<std::vector<uint8_t>> rows_;
};

TEST_F(ExportSource, ColumnSetMustLieInsideTheRow) {
  struct Case {
    int16_t rowSize;
    std::vector<QYSProperty> properties;
    JQXCode status;
  } cases[] = {
      {12, TwoColumns(), 0},
      {11, TwoColumns(), JQX_SchemaFormatError},  // the second column ends past the row
      {0, TwoColumns(), JQX_SchemaFormatError},
      {12, {}, JQX_SchemaFormatError},
      {12, {TwoColumns()[0]}, 0},  // one entry, one column
  };
  for (const Case& c : cases) {
    JQRPCSource* source = NewSource(&rows_, c.rowSize);
    EXPECT_EQ(c.status, source->describeColumns(QYSCreateLevel::V610, c.properties)) << c.rowSize;
    if (c.status == 0) {
      // The empty column set is refused on a first call, as the fourth case shows; answering 0
      // here means a second description is neither checked nor applied.
      EXPECT_EQ(0, source->describeColumns(QYSCreateLevel::V101, {})) << "described once only";
    }
    source->Done();
  }
}

TEST_F(ExportSource, StoresWholeRowsAndFetchesThemInOrder) {
  JQRPCSource* source = NewSource(&rows_);
  ASSERT_EQ(0, source->describeColumns(QYSCreateLevel::V610, TwoColumns()));
  std::vector<uint8_t> first = Rows(2, 1), second = Rows(1, 9);
  // Two rows of 12 bytes need exactly 24. The first call offers 23 for two rows, the next offers
  // 24 for three, which would need 36; length and count must agree in both directions.
  EXPECT_EQ(JQX_ParmDataLengthError, source->storeData(first.data(), 23, 2, false))
      << "bytes that are not whole rows";
  EXPECT_EQ(JQX_ParmDataLengthError, source->storeData(first.data(), 24, 3, false));
  ASSERT_EQ(0, source->storeData(first.data(), 24, 2, false));
  ASSERT_EQ(0, source->storeData(second.data(), 12, 1, false));
  ASSERT_EQ(0, source->storeData(nullptr, 0, 0, true)) << "a last buffer of no rows";
  EXPECT_TRUE(source->lastBufferReceived());
  ASSERT_EQ(0, source->driveExport());
  ASSERT_EQ(3u, rows_.size()) << "the refused buffers stored nothing";
  EXPECT_EQ(1, rows_[0][0]);
  EXPECT_EQ(2, rows_[1][0]);
  EXPECT_EQ(9, rows_[2][0]);
  // driveExport has already read and closed the source; a later fetch still answers the end of the
  // data and not an old row.
  EXPECT_EQ(JQX_EndOfData, source->fetch());
  source->Done();
}

// Rows of a big-endian EBCDIC and a big-endian ASCII sender become the little-endian
// sender's rows: INTEGER reversed, CHAR translated, the counted string both.
TEST_F(ExportSource, SendBuffersOfEverySenderGiveTheNativeRows) {
  // Clearing the integer bits of the local representation leaves big-endian integers with ASCII
  // characters; the next constant adds the character bit for EBCDIC.
  constexpr uint32_t kBigAscii = QRP_LOCAL_DREP & ~qrp::kDrepIntegerMask;
  constexpr uint32_t kBigEbcdic = kBigAscii | 0x10;
  const std::vector<QYSProperty> columns = {{496, 4, 0, 0, "VALUE", "VALUE"},
                                            {452, 4, 0, 0, "NAME", "NAME"},
                                            {460, 6, 0, 0, "NOTE", "NOTE"}};
  // The columns take 4 + 4 + 6 = 14 bytes, the row size given to NewSource below. The bytes 2, 1,
  // 0, 0 are 258, which a big-endian sender writes as 0, 0, 1, 2. The counted string is a two-byte
  // length of 2, then "AB" and two zero bytes that stay zero under every sender.
  const std::vector<uint8_t> native = {2, 1, 0, 0, 'A', 'B', ' ', ' ', 2, 0, 'A', 'B', 0, 0};
  struct Case {
    uint32_t drep;
    std::vector<uint8_t> row;
  } cases[] = {
      {QRP_LOCAL_DREP, native},
      {kBigAscii, {0, 0, 1, 2, 'A', 'B', ' ', ' ', 0, 2, 'A', 'B', 0, 0}},
      {kBigEbcdic, {0, 0, 1, 2, 0xC1, 0xC2, 0x40, 0x40, 0, 2, 0xC1, 0xC2, 0, 0}},
  };
  JQRPCSource* source = NewSource(&rows_, 14);
  ASSERT_EQ(0, source->describeColumns(QYSCreateLevel::V610, columns));
  for (const Case& c : cases) {
    QYSSendBuffXmit b;
    b.rowCount = 2;
    b.rows = c.row;
    // The same row goes in twice so that a converter which handled only the first row, or stepped
    // by the wrong width, would fail on the second half.
    b.rows.insert(b.rows.end(), c.row.begin(), c.row.end());
    // The indexes are inclusive: two rows of 14 bytes end at index 27. Below, 26 means 27 bytes,
    // not a multiple of 14, and 28 means 29 bytes when only 28 are there.
    b.lastIndex = b.maxIndex = 27;
    std::vector<uint8_t> rows;
    ASSERT_EQ(0, QYS_SendBuff_from_xmit_rep(c.drep, b, *source, &rows)) << c.drep;
    ASSERT_EQ(28u, rows.size());
    EXPECT_EQ(native, std::vector<uint8_t>(rows.begin(), rows.begin() + 14)) << c.drep;
    EXPECT_EQ(native, std::vector<uint8_t>(rows.begin() + 14, rows.end())) << c.drep;
    b.lastIndex = 26;  // bytes that are not whole rows
    EXPECT_EQ(JQX_ParmDataLengthError, QYS_SendBuff_from_xmit_rep(c.drep, b, *source, &rows));
    b.lastIndex = 28;  // past the bytes received
    EXPECT_EQ(JQX_ParmDataLengthError, QYS_SendBuff_from_xmit_rep(c.drep, b, *source, &rows));
  }
  source->Done();
}

TEST_F(ExportSource, TemporaryFileIsOursOwnerOnlyAndRemoved) {
  // The process id in the name keeps test runs going on at the same time out of each other's
  // directory.
  std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("qys_rpc_src_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  setenv("QYS_USETEMPFILE", "yes", 1);
  setenv("TEMP", dir.c_str(), 1);
  // The object name carries directory steps. The parent directory must still be exactly dir and no
  // part of the name may show up in the path.
  JQRPCSource* source = NewSource(&rows_, 12, "../../etc/evil");
  ASSERT_EQ(0, source->initInstance());
  ASSERT_EQ(0, source->describeColumns(QYSCreateLevel::V610, TwoColumns()));
  // Copied now because the path is needed again after driveExport, when the file must be gone.
  const std::string path = source->tempPath();
  ASSERT_EQ(dir.string(), std::filesystem::path(path).parent_path().string());
  EXPECT_EQ(std::string::npos, path.find("evil")) << path;
  struct stat st {};
  ASSERT_EQ(0, ::stat(path.c_str(), &st));
  // The mask drops the file type bits from the mode and leaves the permissions: read and write for
  // the owner, nothing for group or others.
  EXPECT_EQ(0600u, st.st_mode & 0777u);
  std::vector<uint8_t> bytes = Rows(3, 4);
  ASSERT_EQ(0, source->storeData(bytes.data(), 36, 3, true));
  ASSERT_EQ(0, source->driveExport());
  ASSERT_EQ(3u, rows_.size());
  EXPECT_EQ(6, rows_[2][0]);
  EXPECT_FALSE(std::filesystem::exists(path)) << "close deletes the file";
  source->Done();
  // The directory alone is 300 characters, so the path is too long whatever file name follows. The
  // failed source still has to be ended with Done().
  setenv("TEMP", (std::string(300, 'd')).c_str(), 1);
  JQRPCSource* longPath = NewSource(&rows_);
  EXPECT_EQ(63u, longPath->initInstance()) << "a path over the limit";
  longPath->Done();
  std::filesystem::remove_all(dir);
}

TEST_F(ExportSource, DoneHandleTakesNoNewUse) {
  JQRPCSource* source = NewSource(&rows_);
  const uint32_t handle = source->getHandle();
  ASSERT_NE(0u, handle);
  // A lookup by handle returns the object and takes a use of it, which has to be paired with
  // DropHandle().
  JQRPCSource* held = JQRPCSource::UseJQRPCSourceHandle(handle);
  ASSERT_EQ(source, held);
  qtest::TraceCapture trace("ALL");
  source->Done();
  // Calling Done() again is possible here only because held keeps the object alive after the
  // creator's use is gone. The second call just traces that the flag is set and must not give up
  // held's use.
  source->Done();
  EXPECT_NE(std::string::npos, trace.Text().find("Destroy flag already set."));
  EXPECT_EQ(nullptr, JQRPCSource::UseJQRPCSourceHandle(handle)) << "still held, yet done";
  held->DropHandle();  // the last use deletes it
  EXPECT_EQ(nullptr, JQRPCSource::UseJQRPCSourceHandle(handle));
}

TEST_F(ExportSource, CleanUpEndsOnlyAbandonedRequestsPastTheTimeOut) {
  JQSetProxyClock(&FakeClock);
  fakeNow = 1000000;
  JQRPCSource* abandoned = NewSource(&rows_);
  JQRPCSource* complete = NewSource(&rows_);
  ASSERT_EQ(0, complete->describeColumns(QYSCreateLevel::V610, TwoColumns()));
  ASSERT_EQ(0, complete->storeData(nullptr, 0, 0, true));
  const uint32_t a = abandoned->getHandle(), c = complete->getHandle();
  // The time-out is passed only by a greater age: at exactly 600 seconds the request stays, at 601
  // it ends.
  fakeNow += 600;
  JQRPCSource::cleanup_EVT_handler(nullptr);
  JQRPCSource* still = JQRPCSource::UseJQRPCSourceHandle(a);
  ASSERT_NE(nullptr, still) << "not older than the time-out yet";
  // The probe took a use, so it is dropped before the next pass; otherwise the ended request would
  // remain in memory.
  still->DropHandle();
  fakeNow += 1;
  JQRPCSource::cleanup_EVT_handler(nullptr);
  EXPECT_EQ(nullptr, JQRPCSource::UseJQRPCSourceHandle(a));
  JQRPCSource* kept = JQRPCSource::UseJQRPCSourceHandle(c);
  ASSERT_NE(nullptr, kept) << "a request with its last buffer is never timed out";
  kept->DropHandle();
  // The pointer is still good after DropHandle() because the creator's use remains; Done() gives
  // that one up.
  kept->Done();
}

// The manager routines on a work queue whose workers wait (suspended) or run.
class Manager : public ExportSource {
 protected:
  // Gives the work queue a routine of the signature it takes and passes the request straight on;
  // no count is kept here.
  static void CountRun(void* request) { runExportThread(request); }
  // A request that is accepted as it stands: the row size of 12 and the count of 2 match
  // TwoColumns. Tests spoil one field at a time, so the status they get belongs to that field.
  QYSCreateRequest Create(uint16_t type = 1) {
    QYSCreateRequest r;
    r.level = QYSCreateLevel::V610;
    r.header.type = type;
    r.header.rowSize = 12;
    r.header.numColumns = 2;
    r.applName = "APP";
    r.objectName = "CPU_Group";
    r.tableName = "CPUTAB";
    r.originnode = "Primary:HOST:NT";
    r.route[0] = "127.0.0.1";
    r.properties = TwoColumns();
    return r;
  }
  // For no rows the buffer still holds one zero byte, so that size - 1 gives index 0 instead of
  // wrapping round to the largest unsigned value. Three rows give 36 bytes and a last index of 35.
  QYSSendBuffXmit Buffer(uint32_t handle, int rows, bool last) {
    QYSSendBuffXmit b;
    b.requestHandle = handle;
    b.rowCount = static_cast<uint32_t>(rows);
    b.rows = rows > 0 ? Rows(rows) : std::vector<uint8_t>(1, 0);
    b.lastIndex = b.maxIndex = static_cast<uint32_t>(b.rows.size() - 1);
    b.bufferFlags = last ? kQYSLastBuffer : 0;
    return b;
  }
};

TEST_F(Manager, AnswersWithoutAQueueAndForBadRequests) {
  // The outputs start at 9 so that a zero afterwards proves the routine wrote it.
  uint32_t handle = 9, status = 9;
  EXPECT_EQ(222u, createExportRequest(nullptr, Create(), &handle, &status));
  EXPECT_EQ(222u, status);
  EXPECT_EQ(0u, handle);
  ASSERT_EQ(0, initWorkQueue(&CountRun));
  ASSERT_EQ(0, WQ_Suspend());
  EXPECT_EQ(static_cast<uint32_t>(JQX_InvalidExportType),
            createExportRequest(nullptr, Create(7), &handle, &status));
  QYSCreateRequest none = Create();
  none.properties.clear();
  EXPECT_EQ(static_cast<uint32_t>(JQX_InvalidParameter),
            createExportRequest(nullptr, none, &handle, &status));
  QYSCreateRequest outside = Create();
  outside.header.rowSize = 10;
  EXPECT_EQ(static_cast<uint32_t>(JQX_SchemaFormatError),
            createExportRequest(nullptr, outside, &handle, &status));
  EXPECT_EQ(0u, handle) << "a failed create hands out no handle";
  EXPECT_EQ(0, JQRPCSource::OpenRequests()) << "failed creates count as open no longer";
  // The routine's own return value is 0 even though the handle is unknown; the failure travels in
  // status. Destroying an unknown handle, next, is no error at all.
  EXPECT_EQ(0u, QYS_SendData(nullptr, Buffer(123456, 1, true), QRP_LOCAL_DREP, &status));
  EXPECT_EQ(static_cast<uint32_t>(JQX_RPCRequestHandleError), status);
  EXPECT_EQ(0u, QYS_DestroyExportRequest(nullptr, 123456, {}, &status));
  EXPECT_EQ(0u, status);
  uint16_t level = 0;
  uint32_t i1 = 1, i2 = 1, i3 = 1;
  std::string text = "client";
  EXPECT_EQ(0u, QYS_QueryServerInfo_V610(nullptr, &level, &i1, &i2, &i3, &text, &status));
  EXPECT_EQ(610, level);
  EXPECT_EQ(0u, i1 + i2 + i3 + status);
  // The text passed in comes back unchanged, while the level and the numbers are overwritten.
  EXPECT_EQ("client", text);
  EXPECT_EQ(0, WQ_Delete());
}

TEST_F(Manager, BoundsOnOpenRequestsAndHeldBytes) {
  ASSERT_EQ(0, initWorkQueue(&CountRun));
  ASSERT_EQ(0, WQ_Suspend());
  // A host's share is a tenth of the bound, so 20 gives two open requests. The byte bound of 36 is
  // three rows of 12.
  setenv("QYS_MAX_OPEN_REQUESTS", "20", 1);  // two per caller host
  setenv("QYS_MAX_REQUEST_BYTES", "36", 1);
  uint32_t h1 = 0, h2 = 0, h3 = 0, status = 0;
  ASSERT_EQ(0u, createExportRequest(nullptr, Create(), &h1, &status));
  ASSERT_EQ(0u, createExportRequest(nullptr, Create(), &h2, &status));
  EXPECT_EQ(223u, createExportRequest(nullptr, Create(), &h3, &status)) << "third from one host";
  EXPECT_EQ(0u, h3);
  EXPECT_EQ(2, JQRPCSource::OpenRequests());
  // Three rows fit, a fourth is over the byte bound: 3, and the request ends.
  ASSERT_EQ(0u, QYS_SendData(nullptr, Buffer(h1, 3, false), QRP_LOCAL_DREP, &status));
  ASSERT_EQ(0u, status);
  // 36 bytes are held already, and 12 more would make 48. Unlike a malformed buffer, passing the
  // bound ends the request, so the next send no longer finds its handle.
  ASSERT_EQ(0u, QYS_SendData(nullptr, Buffer(h1, 1, false), QRP_LOCAL_DREP, &status));
  EXPECT_EQ(3u, status);
  ASSERT_EQ(0u, QYS_SendData(nullptr, Buffer(h1, 1, true), QRP_LOCAL_DREP, &status));
  EXPECT_EQ(static_cast<uint32_t>(JQX_RPCRequestHandleError), status) << "ended";
  // Words that disagree with the bytes: 22, nothing stored.
  QYSSendBuffXmit bad = Buffer(h2, 2, true);
  // The buffer has 24 bytes and a highest index of 23; 24 as the last index claims one byte too
  // many. The request survives this refusal, as the later send to h2 shows.
  bad.lastIndex = bad.maxIndex + 1;
  ASSERT_EQ(0u, QYS_SendData(nullptr, bad, QRP_LOCAL_DREP, &status));
  EXPECT_EQ(static_cast<uint32_t>(JQX_ParmDataLengthError), status);
  // The last buffer queues the request: it is open no longer, and a new one is accepted.
  ASSERT_EQ(0u, QYS_SendData(nullptr, Buffer(h2, 0, true), QRP_LOCAL_DREP, &status));
  EXPECT_EQ(0u, status);
  EXPECT_EQ(0, JQRPCSource::OpenRequests());
  // The queue is suspended, so h2 has not run yet, but a queued request no longer takes one of the
  // host's two places.
  EXPECT_EQ(0u, createExportRequest(nullptr, Create(), &h3, &status));
  EXPECT_EQ(0u, QYS_DestroyExportRequest(nullptr, h3, {}, &status));
  EXPECT_EQ(0, WQ_Stop(1));
  EXPECT_EQ(0, WQ_Delete());
}

// Beside each request's bound, a host holds at most a tenth of every open request's
// bytes; a request that receives nothing for the idle time is ended and its rows freed,
// while one that keeps sending stays.
TEST_F(Manager, HeldBytesInAllAndIdleRequestsEnd) {
  JQSetProxyClock(&FakeClock);
  fakeNow = 3000000;
  ASSERT_EQ(0, initWorkQueue(&CountRun));
  ASSERT_EQ(0, WQ_Suspend());
  setenv("QYS_MAX_HELD_BYTES", "360", 1);  // 36 bytes, three rows, per caller host
  setenv("QYS_REQUEST_IDLE_SECONDS", "180", 1);
  uint32_t h1 = 0, h2 = 0, status = 0;
  ASSERT_EQ(0u, createExportRequest(nullptr, Create(), &h1, &status));
  ASSERT_EQ(0u, createExportRequest(nullptr, Create(), &h2, &status));
  ASSERT_EQ(0u, QYS_SendData(nullptr, Buffer(h1, 2, false), QRP_LOCAL_DREP, &status));
  EXPECT_EQ(0u, status);
  // h1 holds 24 bytes; 24 more would make 48, over the share of 36. The request that asked for the
  // room is the one ended, and h1 keeps its rows.
  ASSERT_EQ(0u, QYS_SendData(nullptr, Buffer(h2, 2, false), QRP_LOCAL_DREP, &status));
  EXPECT_EQ(3u, status) << "the host's share of all bytes";
  EXPECT_EQ(24, JQRPCSource::HeldBytes()) << "h2 ended, its bytes freed";
  uint32_t h3 = 0;
  ASSERT_EQ(0u, createExportRequest(nullptr, Create(), &h3, &status));
  fakeNow += 179;
  // This brings the host to 24 + 12 = 36 bytes, exactly its share, which is still accepted. It
  // also restarts h3's idle time.
  ASSERT_EQ(0u, QYS_SendData(nullptr, Buffer(h3, 1, false), QRP_LOCAL_DREP, &status));
  EXPECT_EQ(0u, status);
  fakeNow += 1;
  // h1 last received 180 seconds ago and ends at exactly the limit, unlike the clean-up time-out,
  // which has to be exceeded. h3 last received one second ago, so its single row of 12 bytes is
  // all that remains held.
  JQRPCSource::AgeIdleRequests();
  ASSERT_EQ(0u, QYS_SendData(nullptr, Buffer(h1, 1, false), QRP_LOCAL_DREP, &status));
  EXPECT_EQ(static_cast<uint32_t>(JQX_RPCRequestHandleError), status) << "idle for 180 s";
  EXPECT_EQ(12, JQRPCSource::HeldBytes());
  ASSERT_EQ(0u, QYS_SendData(nullptr, Buffer(h3, 0, true), QRP_LOCAL_DREP, &status));
  EXPECT_EQ(0u, status) << "h3 received 1 s ago";
  EXPECT_EQ(0, WQ_Stop(1));
  EXPECT_EQ(0, WQ_Delete());
}

TEST_F(Manager, ExportQueuedPastTheStatusTimeOutIsRejected) {
  JQSetProxyClock(&FakeClock);
  fakeNow = 2000000;
  int runs = 0;
  for (time_t waited : {599, 600}) {
    rows_.clear();
    runs = 0;
    JQRPCSource* source = NewSource(&rows_);
    // The count goes to a local variable because the request has ended by the time it is checked.
    static_cast<CollectingExporter*>(source->getExporter())->runs_ = &runs;
    ASSERT_EQ(0, source->describeColumns(QYSCreateLevel::V610, TwoColumns()));
    std::vector<uint8_t> bytes = Rows(2);
    ASSERT_EQ(0, source->storeData(bytes.data(), 24, 2, true));
    // The queue time is set back instead of moving the clock forward: 599 seconds of waiting still
    // runs, 600 is rejected before the exporter is called.
    source->setQueueTime(fakeNow - waited);
    // runExportThread ends the request itself, as it does for one taken from the queue, so it
    // needs the queue's use here and the test calls no Done() of its own.
    ASSERT_EQ(source, source->UseJQRPCSourceHandle());  // the queue's use
    const uint32_t handle = source->getHandle();
    qtest::TraceCapture trace("ALL");
    runExportThread(source);
    const bool rejected =
        trace.Text().find("rejected for timeout reason in stage END_QUEUE") != std::string::npos;
    EXPECT_EQ(waited >= 600, rejected) << waited;
    EXPECT_EQ(waited >= 600 ? 0 : 1, runs) << waited;
    EXPECT_EQ(nullptr, JQRPCSource::UseJQRPCSourceHandle(handle)) << "done after the worker";
  }
  qtest::TraceCapture trace("ALL");
  runExportThread(nullptr);
  EXPECT_NE(std::string::npos, trace.Text().find("New thread input parm is NULL"));
}

}  // namespace

namespace {

// The proxy's settings read afresh, as a proxy started with them reads them.
void FreshSettings() {
  // The environment has to be set before this call, and nothing may keep a pointer to the old
  // settings across it.
  delete TheGlobalParms;
  TheGlobalParms = new JQGlobalParameters("qystest");
}

// In notification e-mail mode every request is a notification mail, whatever type it
// names; without a customer id its create fails with 78 and hands out nothing.
TEST_F(Manager, NotificationMailModeTakesEveryRequestAsType6) {
  ASSERT_EQ(0, initWorkQueue(&CountRun));
  ASSERT_EQ(0, WQ_Suspend());
  setenv("QYS_YOZEMAIL", "yes", 1);
  unsetenv("QYS_YOZCUSTOMERID");
  FreshSettings();
  ASSERT_TRUE(TheGlobalParms->isYOZEMailMode());
  uint32_t handle = 9, status = 0;
  // Type 7 is an invalid export type outside this mode. Here it fails for the missing customer id
  // like types 1 and 2, so the mode is applied before the type is judged.
  for (uint16_t type : {1, 2, 7}) {
    // The capture is opened and read once per type, which shows that each create prints the
    // message exactly once. The check in between does not stop the test, so the capture is closed
    // in every round.
    testing::internal::CaptureStdout();
    EXPECT_EQ(static_cast<uint32_t>(JQX_NoCustomerId),
              createExportRequest(nullptr, Create(type), &handle, &status))
        << type;
    EXPECT_EQ("YOZ Customer ID Not Set\n", testing::internal::GetCapturedStdout());
    EXPECT_EQ(0u, handle);
  }
  EXPECT_EQ(0, JQRPCSource::OpenRequests());
  setenv("QYS_YOZCUSTOMERID", "cust7", 1);
  setenv("QYS_SMTPSERVER", "127.0.0.1:25", 1);
  FreshSettings();
  for (uint16_t type : {2, 7}) {
    ASSERT_EQ(0u, createExportRequest(nullptr, Create(type), &handle, &status)) << type;
    JQRPCSource* source = JQRPCSource::UseJQRPCSourceHandle(handle);
    ASSERT_NE(nullptr, source);
    // The cast is checked at run time, so an exporter of another kind gives null and fails the
    // test. The use taken above keeps the exporter alive while its fields are read.
    auto* mail = dynamic_cast<JQYOZEMailExporter*>(source->getExporter());
    ASSERT_NE(nullptr, mail) << "type " << type << " became a notification mail";
    EXPECT_EQ("cust7", mail->originator());
    EXPECT_EQ("127.0.0.1:25", mail->server());
    EXPECT_EQ(QYS_OPT_REMOTE_NOTIFICATION, source->getParameters()->getOptions());
    source->DropHandle();
    EXPECT_EQ(0u, QYS_DestroyExportRequest(nullptr, handle, {}, &status));
  }
  // The fixture's TearDown does not cover these three variables, so they are cleared here, and the
  // settings are then built again so that later tests do not stay in mail mode.
  unsetenv("QYS_YOZEMAIL");
  unsetenv("QYS_YOZCUSTOMERID");
  unsetenv("QYS_SMTPSERVER");
  FreshSettings();
  EXPECT_EQ(0, WQ_Stop(1));
  EXPECT_EQ(0, WQ_Delete());
}

}  // namespace
