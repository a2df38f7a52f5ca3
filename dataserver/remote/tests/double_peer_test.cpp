// The client calls end to end against the data-server double, its own process on the RPC
// runtime answering from an SQLite file: rows and columns as sqlite3 has them, and each
// misbehaviour the double can be told: silence gives 155 with the abend text, a count
// above the caller's capacity and a short reply 167, a nonzero return value its
// converted code. JQDSIP_DestroyPath frees the binding in every outcome.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "qfn/bytes.h"
#include "qfn/pfm1.h"
#include "qlbcore/qlbds.h"
#include "qlbcore/request.h"
#include "qlbcore/sqlda.h"
#include "qlbreq/jqdsip.h"
#include "qrp/status.h"
#include "qtest/child_process.h"
#include "qtest/test_directory.h"
#include "qtest/trace_capture.h"
#include "remote_objects.h"
#include "rowset.h"

namespace {

// The id under which SetUp stores the statement over table t.
constexpr uint32_t kRowset = 3;

// How the double speaks: its -sender word, and whether it sends big-endian or EBCDIC.
struct SenderMode {
  // The word also becomes the suffix of the test names, so it may hold only letters, digits and
  // underscores.
  const char* word;
  bool bigEndian;
  bool ebcdic;
};
// GoogleTest finds this by argument-dependent lookup; without it a failing parameter would be
// printed as raw bytes.
void PrintTo(const SenderMode& m, std::ostream* os) { *os << m.word; }

// Each test has its own database file and its own double, so a mode set with Tell cannot carry
// over into the next test. The whole set runs once for each sender in the list at the end.
class DataServerDouble : public testing::TestWithParam<SenderMode> {
 protected:
  // An ASSERT here leaves only SetUp. GoogleTest then skips the test body but still runs TearDown,
  // which is why that one looks at double_ before using it.
  void SetUp() override {
    const std::string directory = qtest::FreshDirectory("dataserver-peer");
    ASSERT_FALSE(directory.empty());
    db_ = directory + "/rows.db";
    const std::string& db = db_;
    sqlite3* handle = nullptr;
    ASSERT_EQ(SQLITE_OK, sqlite3_open(db.c_str(), &handle));
    // Ordered by n, table t gives alpha, beta and the null name, with numbers of one, two and
    // three digits so that the lengths differ. The accented letters are UTF-8 in hex escapes. Such
    // an escape runs on through every hex digit after it, so a new word whose next letter is a to
    // f needs its string split there.
    const char* script =
        "CREATE TABLE rowsets(id INTEGER, statement TEXT);"
        "CREATE TABLE t(name TEXT, n INTEGER);"
        "INSERT INTO t VALUES('alpha', 1), ('beta', 22), (NULL, 333);"
        "INSERT INTO rowsets VALUES(3, 'SELECT name, n FROM t ORDER BY n');"
        "CREATE TABLE words(word TEXT);"
        "INSERT INTO words VALUES('caf\xC3\xA9'), ('na\xC3\xAFve'), ('\xC3\x9Cr\xC3\xBCn');"
        "INSERT INTO rowsets VALUES(5, 'SELECT word FROM words ORDER BY rowid');";
    ASSERT_EQ(SQLITE_OK, sqlite3_exec(handle, script, nullptr, nullptr, nullptr));
    sqlite3_close(handle);
    // The build number 7 comes back from JQDSIP_CreatePath and is checked there.
    double_ = std::make_unique<qtest::ChildProcess>(std::vector<std::string>{
        QLB_DATASERVER_DOUBLE, "-db", db, "-sender", GetParam().word, "-build", "7"});
    const std::string ready = double_->WaitFor("READY port=", 20);
    ASSERT_FALSE(ready.empty()) << "the double did not start";
    // The double picks its port itself and tells it in this line, so nothing can be bound before
    // the line has been read.
    port_ = static_cast<uint32_t>(std::stoul(ready.substr(std::strlen("READY port="))));
  }
  void TearDown() override {
    if (double_) double_->Send("quit");
  }
  // Makes a new binding at each call, which the test gives up with JQDSIP_DestroyPath. The checks
  // are EXPECT because ASSERT cannot be used in a function that returns a value.
  handle_t Bind() {
    uint8_t address[104];
    uint32_t length = sizeof address;
    status__t st = 0;
    socket__from_name(2, "127.0.0.1", 9, port_, address, &length, &st);
    EXPECT_EQ(0u, st);
    handle_t h = rpc__bind(&uuid__nil, address, length, &st);
    EXPECT_EQ(0u, st);
    return h;
  }
  void Tell(const std::string& command) {
    // The double confirms a command by repeating it after OK. Waiting for that line makes sure
    // that the new behaviour holds before the next call goes out; without the wait the call could
    // overtake the command.
    double_->Send(command);
    ASSERT_FALSE(double_->WaitFor("OK " + command, 10).empty()) << command;
  }
  // The binding is gone: freeing it again fails.
  static bool Freed(handle_t h) {
    // This is a probe with an effect: a binding that was still there is freed by it, so the handle
    // is of no use afterwards, whichever answer comes.
    status__t st = 0;
    rpc__free_handle(h, &st);
    return st != 0;
  }
  // The rows as the sqlite3 program prints them, one "value|value" line each.
  std::vector<std::string> Printed(const std::string& nullValue = "-") {
    // The expected rows come from the sqlite3 program reading the same file with the statement of
    // rowset 3, and so owe nothing to the double or the client.
    const std::optional<std::string> out =
        qtest::RunProgram({"sqlite3", "-separator", "|", "-nullvalue", nullValue, db_,
                           "SELECT name, n FROM t ORDER BY n"},
                          "", 10);
    EXPECT_TRUE(out.has_value()) << "sqlite3 did not run";
    std::vector<std::string> lines;
    size_t at = 0;
    // A line counts only when its newline is there. If the program did not run, the loop is not
    // entered and the list stays empty.
    for (size_t end; out && (end = out->find('\n', at)) != std::string::npos; at = end + 1)
      lines.push_back(out->substr(at, end - at));
    return lines;
  }
  std::unique_ptr<qtest::ChildProcess> double_;
  std::string db_;
  uint32_t port_ = 0;
};

// Characters of code page 037 as iconv reads them.
std::string FromEbcdic(const std::string& bytes) {
  // Starts one iconv process for the bytes of one value. On failure the check is recorded and the
  // empty string goes on.
  const std::optional<std::string> text =
      qtest::RunProgram({"iconv", "-f", "CP037", "-t", "UTF-8"}, bytes, 10);
  EXPECT_TRUE(text.has_value()) << "iconv did not run";
  return text.value_or("");
}

// Length-prefixed rows as the sender wrote them, as strings: "value|value|..." per row,
// "-" for a null.
std::vector<std::string> Rows(const std::vector<uint8_t>& buffer, uint32_t columns,
                              const SenderMode& mode) {
  // The client passes the row area on as the sender wrote it, so its words have to be read in the
  // sender's byte order. They are signed, since a length may be negative.
  auto word = [&](size_t at) {
    return static_cast<int32_t>(mode.bigEndian ? qfn::LoadBE32(&buffer[at])
                                               : qfn::LoadLE32(&buffer[at]));
  };
  std::vector<std::string> rows;
  // The area starts with the row count. Each value is then a length word and that many bytes: for
  // "alpha" and "1" the first row takes 4 + 5 + 4 + 1 = 14 bytes and the second row starts at 18.
  const int32_t count = word(0);
  size_t at = 4;
  for (int32_t r = 0; r < count; ++r) {
    std::string row;
    for (uint32_t c = 0; c < columns; ++c) {
      const int32_t n = word(at);
      at += 4;
      // A length below 1 has no bytes behind it and is shown as "-", so an empty value looks the
      // same as a null here.
      std::string value(reinterpret_cast<const char*>(&buffer[at]),
                        static_cast<size_t>(n < 0 ? 0 : n));
      // The converted text may differ in length from the bytes received, so the step below goes by
      // n and not by the size of value.
      if (mode.ebcdic && !value.empty()) value = FromEbcdic(value);
      row += (c ? "|" : "") + (n < 1 ? std::string("-") : value);
      at += value.empty() ? 0 : static_cast<size_t>(n);
    }
    rows.push_back(row);
  }
  return rows;
}

TEST_P(DataServerDouble, ColumnsAndRowsAsSqliteHasThem) {
  handle_t h = Bind();
  uint32_t count = 0;
  ASSERT_EQ(0u, JQDSIP_GetColumnCount(h, kRowset, &count));
  EXPECT_EQ(2u, count);
  uint32_t information[5] = {}, size = 0;
  ASSERT_EQ(0u, JQDSIP_BeginRetrieval(h, kRowset, information, &size));
  EXPECT_EQ(2u, information[0]);
  EXPECT_EQ(1u, information[1]);
  // The size the server asks for; the area below is made just as large.
  EXPECT_EQ(8192u, size);
  // The last index goes both ways: 3 offers four descriptions, and 1 comes back for the two
  // columns.
  uint32_t last = 3;
  JQDS_ColumnDescription columns[4] = {};
  ASSERT_EQ(0u, JQDSIP_GetColumnList(h, kRowset, &last, columns));
  EXPECT_EQ(1u, last);
  EXPECT_STREQ("name", reinterpret_cast<const char*>(columns[0].bytes));
  EXPECT_STREQ("n", reinterpret_cast<const char*>(columns[1].bytes));
  EXPECT_EQ(0, std::memcmp(columns[0].id, "COLD", 4));  // characters in this host's set
  std::vector<uint8_t> area(8192);
  // The fields are a word that comes back unchanged, the last index in use (-1 for an empty area),
  // the last index there is room for, and the area itself.
  JQDS_DataBuffer buffer{77, -1, 8191, area.data()};
  // The three rows fit one buffer, and 510 comes together with them; it is not a failure, and the
  // area is to be read.
  EXPECT_EQ(510u, JQDSIP_SendBuffer(h, kRowset, &buffer));
  EXPECT_EQ(77u, buffer.word);
  // buffer.length is a last index, so the number of bytes is one more.
  area.resize(static_cast<size_t>(buffer.length) + 1);
  EXPECT_EQ((std::vector<std::string>{"alpha|1", "beta|22", "-|333"}), Rows(area, 2, GetParam()));
  EXPECT_EQ(100u, JQDSIP_GetColumnCount(h, 9, &count));  // no such rowset: the server says so
  EXPECT_EQ(0u, JQDSIP_DestroyPath(h, 1));
  EXPECT_TRUE(Freed(h));
}

TEST_P(DataServerDouble, TheNumberOperationsReachTheServer) {
  handle_t h = Bind();
  const uint32_t ids[1] = {kRowset};
  uint32_t out = 0;
  EXPECT_EQ(0u, JQDSIP_AccessRowsets(h, 5));
  EXPECT_EQ(0u, JQDSIP_ReleaseRowsets(h, 5));
  EXPECT_EQ(0u, JQDSIP_ResetCursor(h, kRowset));
  EXPECT_EQ(0u, JQDSIP_SkipRows(h, kRowset, 4));
  EXPECT_EQ(0u, JQDSIP_DestroyRequest(h, 5, 0, ids));
  EXPECT_EQ(0u, JQDSIP_TimerExpired(h, &out));
  std::vector<char> text(sizeof(JQDS_Text) + 4);
  auto* command = reinterpret_cast<JQDS_Text*>(text.data());
  command->length = 3;
  // Four bytes with the terminator, for which the allocation has room; length counts the three
  // characters.
  std::memcpy(command->text, "abc", 4);
  EXPECT_EQ(0u, JQDSIP_ExecuteCommand(h, command, 5, &out));
  // The numbers stand in the order of the calls above, because the double's lines are waited for
  // one after the other.
  for (int op : {9, 10, 15, 16, 7, 19, 18})
    EXPECT_FALSE(double_->WaitFor("CALL op=" + std::to_string(op), 5).empty()) << op;
  EXPECT_EQ(0u, JQDSIP_DestroyPath(h, 1));
}

TEST_P(DataServerDouble, MisbehavioursBecomeTheirStatuses) {
  qtest::TraceCapture capture("ERROR");
  handle_t h = Bind();
  uint32_t count = 0;
  // The same return value as in the scripted test, here seen as its converted number 155.
  Tell("return 0x1C010001");
  EXPECT_EQ(155u, JQDSIP_GetColumnCount(h, kRowset, &count));
  EXPECT_TRUE(capture.Has("DSR020 - JQDS_GetColumnCount abnormal RPC")) << capture.Text();
  Tell("short");
  EXPECT_EQ(167u, JQDSIP_GetColumnCount(h, kRowset, &count));
  EXPECT_TRUE(capture.Has("DSR021 - JQDS_GetColumnCount RPC abend")) << capture.Text();
  Tell("overcount");
  // Room for one description only, so a count beyond it has to be refused before anything is
  // stored outside columns.
  uint32_t last = 0;
  JQDS_ColumnDescription columns[1] = {};
  EXPECT_EQ(167u, JQDSIP_GetColumnList(h, kRowset, &last, columns));
  // The 0xEE pattern shows any write: the oversized reply must be refused before a single byte is
  // copied.
  std::vector<uint8_t> area(16, 0xEE);
  JQDS_DataBuffer buffer{1, -1, 15, area.data()};
  EXPECT_EQ(167u, JQDSIP_SendBuffer(h, kRowset, &buffer));
  EXPECT_EQ(std::vector<uint8_t>(16, 0xEE), area);  // the area is as it was
  Tell("silence");
  // Comes last because the call uses up the binding even though no answer arrives.
  EXPECT_EQ(155u, JQDSIP_DestroyPath(h, 1));
  EXPECT_TRUE(capture.Has("DSR006 - JQDS_DestroyPath RPC abend")) << capture.Text();
  EXPECT_TRUE(Freed(h));
  Tell("normal");
}

// Every operation, 0 to 21, through its client call or (1, 17, 20, 21) its stub.
TEST_P(DataServerDouble, EveryOperationIsAnswered) {
  handle_t h = Bind();
  uint32_t status = 0, out = 0;
  // Runs a stub under PFM1_Run, since stubs raise their failures. The result starts as all ones,
  // so a call that raised cannot be mistaken for one that returned 0.
  auto stub = [&](const std::function<uint32_t()>& call) {
    uint32_t result = ~0u;
    EXPECT_EQ(0u, PFM1_Run([&] { result = call(); }));
    return result;
  };
  ClientIdentity client{};
  // As in the other structures, -1 is the last index of an empty text; capacityIndex 31 below
  // offers 32 characters for the server's name.
  client.ownerLength = -1;
  JQDS_ServerInfo server{};
  server.capacityIndex = 31;
  server.length = -1;
  uint32_t pathId = 0;
  EXPECT_EQ(0u, JQDSIP_CreatePath(h, 1, 0, nullptr, nullptr, nullptr, nullptr, nullptr, &client,
                                  nullptr, nullptr, &server, &pathId));
  // The double's fixed path id. It is handed on to the later calls, as is the request id 0x52
  // below.
  EXPECT_EQ(0x51u, pathId);
  EXPECT_EQ(121u, server.version);
  EXPECT_EQ(7u, server.reserved3);  // the double's -build
  EXPECT_STREQ("QLBDOUBLE", server.name);
  EXPECT_EQ(0u, stub([&] {
              return JQDS_Op1(h, 1, 2, nullptr, nullptr, nullptr, nullptr, nullptr, &out, &status);
            }));

  // rowsetIndex goes in as 3, the last index of rowsetIds, and comes back as 0 because one id was
  // filled in.
  uint32_t requestId = 0, rowsetIndex = 3, rowsetIds[4] = {};
  uint32_t columnIndex1 = 0, columnIndex2 = 0, numberIndex = 0, numbers[1] = {};
  JQDS_ColumnEntry columns1[1] = {}, columns2[1] = {};
  JQDS_EventRecord event{};
  // The same text as the statement of rowset 3 in SetUp; the request answers with that id.
  const char statementText[] = "SELECT name, n FROM t ORDER BY n";
  std::vector<char> textBytes(sizeof(JQDS_Text) + sizeof statementText);
  auto* text = reinterpret_cast<JQDS_Text*>(textBytes.data());
  // sizeof counts the terminator, which is copied along but left out of length.
  text->length = static_cast<int32_t>(sizeof statementText) - 1;
  std::memcpy(text->text, statementText, sizeof statementText);
  const JQDS_Statement statement{text, 0, 0};
  // An empty list, with -1 as its last index.
  JQDS_AttributeList attributes{-1, 0, 0, {}};
  EXPECT_EQ(0u,
            JQDSIP_CreateRequest(h, pathId, nullptr, nullptr, nullptr, &requestId, &rowsetIndex,
                                 rowsetIds, 0, 0, &event, &statement, &attributes, &columnIndex1,
                                 columns1, &columnIndex2, columns2, &numberIndex, numbers, &out));
  EXPECT_EQ(0x52u, requestId);
  EXPECT_EQ(0u, rowsetIndex);
  EXPECT_EQ(kRowset, rowsetIds[0]);

  std::vector<uint8_t> area(16);
  // A last index of 0 means one byte in use, unlike the -1 of an empty buffer.
  JQDS_DataBuffer buffer{0, 0, 15, area.data()};
  std::vector<uint8_t> setBytes(sizeof(JQDS_ColumnSet));
  auto* columnSet = reinterpret_cast<JQDS_ColumnSet*>(setBytes.data());
  columnSet->capacityIndex = 0;
  columnSet->lastIndex = -1;
  EXPECT_EQ(0u, JQDSIP_ExecuteTransaction(h, pathId, 0, 0, &event, nullptr, &attributes, columnSet,
                                          &buffer, &out));
  // The buffer goes in and comes out, so it is set again and the next call does not start from
  // what the transaction left in it.
  buffer = {0, 0, 15, area.data()};
  EXPECT_EQ(0u, JQDSIP_SetAttributes(h, requestId, 4, &attributes, &buffer));
  EXPECT_EQ(0u, JQDSIP_GetAttributes(h, requestId, 4, &attributes, &buffer));
  EXPECT_EQ(0u, JQDSIP_TakeSample(h, requestId, 0, 0, &buffer));
  EXPECT_EQ(0u, JQDSIP_AccessRowsets(h, requestId));
  EXPECT_EQ(0u, JQDSIP_ReleaseRowsets(h, requestId));
  uint32_t information[5] = {}, size = 0, count = 0;
  EXPECT_EQ(0u, JQDSIP_BeginRetrieval(h, kRowset, information, &size));
  EXPECT_EQ(0u, JQDSIP_GetColumnCount(h, kRowset, &count));
  uint32_t last = 1;
  JQDS_ColumnDescription descriptions[2] = {};
  EXPECT_EQ(0u, JQDSIP_GetColumnList(h, kRowset, &last, descriptions));
  std::vector<uint8_t> rows(256);
  JQDS_DataBuffer rowBuffer{9, -1, 255, rows.data()};
  // All the rows fit 256 bytes, so the end of the rows comes with this first buffer.
  EXPECT_EQ(510u, JQDSIP_SendBuffer(h, kRowset, &rowBuffer));
  EXPECT_EQ(0u, JQDSIP_ResetCursor(h, kRowset));
  EXPECT_EQ(0u, JQDSIP_SkipRows(h, kRowset, 1));
  std::vector<char> varyingBytes(sizeof(JQDS_VaryingText) + 8);
  auto* varying = reinterpret_cast<JQDS_VaryingText*>(varyingBytes.data());
  varying->capacityIndex = 7;
  varying->lastIndex = -1;
  EXPECT_EQ(0u, stub([&] { return JQDS_Op17(h, varying, &status); }));
  std::vector<char> command(sizeof(JQDS_Text) + 4);
  auto* commandText = reinterpret_cast<JQDS_Text*>(command.data());
  commandText->length = 3;
  std::memcpy(commandText->text, "abc", 4);
  EXPECT_EQ(0u, JQDSIP_ExecuteCommand(h, commandText, 5, &out));
  EXPECT_EQ(0u, JQDSIP_TimerExpired(h, &out));
  EXPECT_EQ(0u, stub([&] { return JQDS_Op20(h, 1, 2, &status); }));
  JQDS_NotifyRecord record{};
  EXPECT_EQ(0u, stub([&] { return JQDS_NotifyRequestor(h, &record, 0); }));
  const uint32_t ids[1] = {kRowset};
  EXPECT_EQ(0u, JQDSIP_DestroyRequest(h, requestId, 0, ids));
  EXPECT_EQ(0u, JQDSIP_DestroyPath(h, pathId));
  // The double saw every operation; destroying the path was the last call.
  std::set<std::string> seen;
  // Takes the double's lines one by one. The whole line is compared, so "CALL op=20" does not end
  // the loop as "CALL op=2" does; if the last call never shows up, the empty string after 5
  // seconds ends it.
  for (std::string line; (line = double_->WaitFor("CALL op=", 5)) != "";) {
    seen.insert(line);
    if (line == "CALL op=2") break;
  }
  for (int op = 0; op < 22; ++op) EXPECT_EQ(1u, seen.count("CALL op=" + std::to_string(op))) << op;
}

// A remote cursor whose table forwards the rowset's slots 6, 7, 8 and 16 to the client
// calls on the double; the column list's descriptions become the rowset's descriptors.
struct ForwardingCursor {
  // Stands first so that a pointer to the cursor is a pointer to its common part as well. The
  // handlers below cast the same pointer back to reach the binding.
  RemoteObjectCommon common{};
  handle_t binding = nullptr;
  uint32_t rowsetId = 0;
};

ForwardingCursor& CursorOf(void* c) { return *static_cast<ForwardingCursor*>(c); }

// The handlers keep the client call's status as it is and only change its type, so the rowset sees
// codes such as 510 unaltered.
int32_t Begin(SQL1_HANDLE*, void* c, uint32_t* information, uint32_t* size) {
  return static_cast<int32_t>(
      JQDSIP_BeginRetrieval(CursorOf(c).binding, CursorOf(c).rowsetId, information, size));
}
int32_t Count(SQL1_HANDLE*, void* c, uint32_t* count) {
  return static_cast<int32_t>(
      JQDSIP_GetColumnCount(CursorOf(c).binding, CursorOf(c).rowsetId, count));
}
int32_t List(SQL1_HANDLE*, void* c, ColumnDescriptor* columns) {
  // Offers 16 descriptions by the last index 15 and gets back the last one filled. The loop copies
  // nothing after a failure and stops at 16 whatever last says; columns must have room for last +
  // 1 descriptors.
  uint32_t last = 15;
  JQDS_ColumnDescription descriptions[16] = {};
  const uint32_t status =
      JQDSIP_GetColumnList(CursorOf(c).binding, CursorOf(c).rowsetId, &last, descriptions);
  for (uint32_t i = 0; status == 0 && i <= last && i < 16; ++i) {
    columns[i].columnId = descriptions[i].field1;
    columns[i].sqlType = static_cast<int16_t>(descriptions[i].field5);
    columns[i].currentLength = static_cast<int32_t>(descriptions[i].field3);
    columns[i].rowOffset = static_cast<int16_t>(descriptions[i].field6);
    // Only the value 1 is translated, to the rowset's own mark for a varying column; other values
    // are taken over as they are.
    columns[i].columnFlags =
        descriptions[i].field4 == 1 ? VRS_COLUMN_VARYING : descriptions[i].field4;
    // The last byte of the name is not written and keeps what the caller had there.
    std::memcpy(columns[i].name, descriptions[i].bytes, sizeof columns[i].name - 1);
  }
  return static_cast<int32_t>(status);
}
int32_t Send(SQL1_HANDLE*, void* c, uint32_t tag, unsigned char* area, uint32_t* length) {
  // The rowset counts bytes while the client call works with last indexes: 8192 goes out as 8191,
  // and -1 for an empty area comes back as length 0.
  JQDS_DataBuffer buffer{tag, -1, static_cast<int32_t>(*length) - 1, area};
  const uint32_t status = JQDSIP_SendBuffer(CursorOf(c).binding, CursorOf(c).rowsetId, &buffer);
  *length = static_cast<uint32_t>(buffer.length + 1);
  return static_cast<int32_t>(status);
}

// The handlers have different parameter lists but the table has one entry type. The cast only
// stores the address; a slot has to be called with the handler's own list.
template <typename Handler>
SQL1_Entry Slot(Handler h) {
  return reinterpret_cast<SQL1_Entry>(h);
}

// A cursor of the double's rowset through the forwarding table, and a rowset of it.
struct ForwardedRowset {
  ForwardedRowset(handle_t binding, uint32_t rowsetId, uint32_t options) {
    // Slots are numbered from 1 and entries from 0, so slot 6 is entry 5.
    table.entries[kCursorBeginRetrieval - 1] = Slot(Begin);
    table.entries[kCursorColumnCount - 1] = Slot(Count);
    table.entries[kCursorColumnList - 1] = Slot(List);
    table.entries[kCursorSendBuffer - 1] = Slot(Send);
    std::memcpy(cursor.common.eyeCatcher, "RPCS", 4);
    cursor.common.aliasNumber = 1;
    // The cursor points to ops, ops to table, and the rowset is created over the cursor, all
    // inside this object. It must stay where it was made; a copy would still point into the old
    // one.
    cursor.common.ops = &ops;
    cursor.binding = binding;
    cursor.rowsetId = rowsetId;
    // EXPECT, because ASSERT cannot be used in a constructor. A failure therefore shows up again
    // in the callers, at VRS11_RowsetReady.
    EXPECT_EQ(
        0, VRS11_CreateRowset(nullptr, &options, SQL1_HANDLE{1, 336, nullptr}, &cursor, &handle));
    rowset = reinterpret_cast<Rowset*>(handle.object);
  }
  // The destructor's body runs before the members go, so the rowset ends while its cursor and
  // table are still there.
  ~ForwardedRowset() { VRS11_DestroyRowset(&handle, rowset); }
  // Declared below the constructor, yet all these members are initialized before its body runs, in
  // this order; ops takes the address of table.
  RemoteCursorTable table{kCursorTableSlots, {}};
  const RemoteOpsDescriptor ops{1, &table};
  ForwardingCursor cursor;
  SQL1_HANDLE handle{};
  Rowset* rowset = nullptr;
};

TEST_P(DataServerDouble, RowsReachAnSqldaThroughTheCursorsTable) {
  handle_t binding = Bind();
  // Only the prefixed layout lets a null be told from an empty value here. In the other two it
  // reads as blanks, which trimming turns into an empty string, so sqlite3 is told to print
  // nothing for it.
  struct Layout {
    const char* command;
    const char* printedNull;  // how sqlite3 is to print a null to match
  };
  for (const Layout& layout :
       {Layout{"layout prefixed", "-"}, Layout{"layout plain", ""}, Layout{"layout offsets", ""}}) {
    Tell(layout.command);
    // Made anew for each layout and destroyed at the end of the turn, while the binding serves all
    // three.
    ForwardedRowset f(binding, kRowset, 0);
    SQL1_HANDLE& handle = f.handle;
    Rowset* rowset = f.rowset;
    ASSERT_EQ(0, VRS11_RowsetReady(&handle, rowset)) << layout.command;
    ASSERT_EQ(2u, rowset->columnCount);
    // The storage starts as zeros and is sized for two columns; sqld tells the rowset how many
    // entries it may use.
    std::vector<unsigned char> bytes(SQL1_SqldaSize(2));
    auto* sqlda = reinterpret_cast<SQL1_Sqlda*>(bytes.data());
    sqlda->header.sqld = 2;
    // Plain variable rows are read by the SQLDA's places and lengths.
    for (int i = 0; i < 2; ++i) {
      sqlda->sqlvar[i].columnOffset = static_cast<uint16_t>(rowset->columns[i].rowOffset);
      sqlda->sqlvar[i].sqllen = static_cast<uint16_t>(rowset->columns[i].currentLength);
    }
    // A negative indicator is a null. Otherwise sqllen characters are taken and the trailing
    // blanks dropped; for a value of blanks only, nothing is found, and npos + 1 is 0, which gives
    // the empty string.
    auto value = [&](int i) {
      const SQL1_Sqlvar& var = sqlda->sqlvar[i];
      if (*var.sqlind < 0) return std::string("-");
      std::string text(reinterpret_cast<const char*>(var.sqldata), var.sqllen);
      return text.substr(0, text.find_last_not_of(' ') + 1);
    };
    std::vector<std::string> rows;
    int32_t status;
    while ((status = VRS11_GetRow(&handle, rowset, nullptr, sqlda)) == 0)
      rows.push_back(value(0) + "|" + value(1));
    // 514 is the end of the rows; any other status that stopped the loop is a failure.
    EXPECT_EQ(514, status) << layout.command;
    EXPECT_EQ(Printed(layout.printedNull), rows) << layout.command;
    // Without this, no rows on both sides would also compare as equal.
    EXPECT_EQ(3u, rows.size()) << layout.command;
  }
  EXPECT_EQ(0u, JQDSIP_DestroyPath(binding, 1));
}

// UTF-8 columns come in the request's code page as uconv gives it; a value that does not
// fit its varying column's room is cut with 59 and the next rows still come.
TEST_P(DataServerDouble, Utf8ColumnsInTheRequestsCodePage) {
  handle_t h = Bind();
  Tell("utf8");
  // sqlite3 ends each word with a newline. The words are converted in one run by uconv, and the
  // loop below builds its text with the same newlines, so the two strings can be compared whole.
  const std::optional<std::string> printed =
      qtest::RunProgram({"sqlite3", db_, "SELECT word FROM words ORDER BY rowid"}, "", 10);
  ASSERT_TRUE(printed.has_value()) << "sqlite3 did not run";
  struct CodePage {
    int32_t number;
    const char* converter;
  };
  for (const CodePage& page : {CodePage{1252, "windows-1252"}, CodePage{850, "ibm-850"}}) {
    const std::optional<std::string> expected =
        qtest::RunProgram({"uconv", "-f", "UTF-8", "-t", page.converter}, *printed, 10);
    ASSERT_TRUE(expected.has_value()) << "uconv did not run";
    SQL1_Request request{};
    // The request asks for conversion and names the target code page; both flags are set together
    // with it.
    request.nlsFlags = SQL1_NLS_HAS_VARIABLES;
    request.stateFlags = SQL1_REQ_NLS_CONVERSION;
    request.codePage = page.number;
    for (const char* layout : {"layout prefixed", "layout offsets"}) {
      Tell(layout);
      ForwardedRowset f(h, 5, 0x10001);
      ASSERT_EQ(0, VRS11_RowsetReady(&f.handle, f.rowset)) << layout;
      std::vector<unsigned char> bytes(SQL1_SqldaSize(1));
      auto* sqlda = reinterpret_cast<SQL1_Sqlda*>(bytes.data());
      sqlda->header.sqld = 1;
      unsigned char area[64];
      // Here the value goes to an area of the test's own, which is read back for sqllen bytes
      // after each row.
      sqlda->sqlvar[0].sqldata = area;
      std::string rows;
      std::vector<int32_t> statuses;
      int32_t status;
      // 59 still delivers a row, only cut short, so the loop goes on with it and keeps the status;
      // stopping there would lose the third word.
      while ((status = VRS11_GetRow(&f.handle, f.rowset, &request, sqlda)) == 0 || status == 59) {
        statuses.push_back(status);
        std::string text(reinterpret_cast<const char*>(area), sqlda->sqlvar[0].sqllen);
        rows += text.substr(0, text.find_last_not_of(' ') + 1) + "\n";
      }
      EXPECT_EQ(514, status) << layout;
      // In this layout all the words fit, so the converted text can be compared with uconv's.
      // Where a word is cut, only the statuses are compared.
      if (std::string(layout) == "layout prefixed") {
        EXPECT_EQ(*expected, rows) << page.converter;
        EXPECT_EQ((std::vector<int32_t>{0, 0, 0}), statuses);
      } else {
        // Varying columns have their declared length less the length word: "naïve" (six
        // bytes, five characters) has room for four.
        EXPECT_EQ((std::vector<int32_t>{0, 59, 0}), statuses) << page.converter;
      }
    }
  }
}

// Both big-endian senders are needed: "be" changes only the byte order, "ebcdic" the characters as
// well. The names made by the function have to differ from each other.
INSTANTIATE_TEST_SUITE_P(Senders, DataServerDouble,
                         testing::Values(SenderMode{"le", false, false},
                                         SenderMode{"be", true, false},
                                         SenderMode{"ebcdic", true, true}),
                         [](const testing::TestParamInfo<SenderMode>& info) {
                           return std::string(info.param.word);
                         });

}  // namespace
