// The double's replies byte for byte, from an SQLite file the test writes: its codec in
// both byte orders, the rowset answers, and each misbehaviour.
#include "answers.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "body_codec.h"
#include "qtest/hex_fixture.h"
#include "qtest/test_directory.h"

namespace {

using dsdouble::Answer;
using dsdouble::Behaviour;
using dsdouble::BodyWriter;
using dsdouble::Misbehaviour;
using dsdouble::RowsetStore;
using qtest::ParseFixture;

TEST(DoubleCodec, FieldsAtTheirAlignmentInEitherByteOrder) {
  for (bool big : {false, true}) {
    BodyWriter out(dsdouble::Sender{big, false});
    out.U16(0x0102);
    out.U32(0x03040506);
    out.Bytes("a", 1);
    out.U16(0x0708);
    EXPECT_EQ(ParseFixture(big ? "01 02 00 00  03 04 05 06  \"a\" 00  07 08"
                               : "02 01 00 00  06 05 04 03  \"a\" 00  08 07"),
              out.bytes());
  }
}

class DoubleAnswers : public testing::Test {
 protected:
  void SetUp() override {
    const std::string directory = qtest::FreshDirectory("dataserver-double");
    ASSERT_FALSE(directory.empty());
    path_ = directory + "/rows.db";
    sqlite3* db = nullptr;
    ASSERT_EQ(SQLITE_OK, sqlite3_open(path_.c_str(), &db));
    const char* script =
        "CREATE TABLE rowsets(id INTEGER, statement TEXT);"
        "CREATE TABLE t(name TEXT, n INTEGER);"
        "INSERT INTO t VALUES('ab', 7), (NULL, 12);"
        "INSERT INTO rowsets VALUES(3, 'SELECT name, n FROM t ORDER BY n');";
    ASSERT_EQ(SQLITE_OK, sqlite3_exec(db, script, nullptr, nullptr, nullptr));
    sqlite3_close(db);
  }
  std::vector<uint8_t> Ask(uint32_t operation, const char* request, bool big = false,
                           bool ebcdic = false) {
    RowsetStore store(path_);
    EXPECT_TRUE(store.ok());
    const std::vector<uint8_t> body = ParseFixture(request);
    return Answer(operation, body.data(), body.size(), store, misbehaviour_,
                  dsdouble::Sender{big, ebcdic});
  }
  std::string path_;
  Misbehaviour misbehaviour_;
};

TEST_F(DoubleAnswers, NumbersInTheSendersByteOrder) {
  EXPECT_EQ(ParseFixture("00 00 00 00  00 00 00 00"), Ask(2, "07 00 00 00"));
  EXPECT_EQ(ParseFixture("02 00 00 00  00 00 00 00  00 00 00 00"), Ask(12, "03 00 00 00"));
  EXPECT_EQ(ParseFixture("00 00 00 02  00 00 00 00  00 00 00 00"), Ask(12, "03 00 00 00", true));
  EXPECT_EQ(ParseFixture("00 00 00 00  64 00 00 00  00 00 00 00"), Ask(12, "09 00 00 00"));
  // The column count first, then the more-rows indicator.
  EXPECT_EQ(ParseFixture("02 00 00 00  01 00 00 00  00 00 00 00  00 00 00 00  00 00 00 00"
                         "00 20 00 00  00 00 00 00  00 00 00 00"),
            Ask(11, "03 00 00 00"));
  EXPECT_EQ(ParseFixture("00 00 00 00"), Ask(21, "02 00"));
}

TEST_F(DoubleAnswers, RowsAsLengthPrefixedBuffersWithTheLastBufferStatus) {
  EXPECT_EQ(ParseFixture("19 00  00 00  05 00 00 00  18 00 00 00  FF 00 00 00  19 00"
                         "02 00 00 00  02 00 00 00 \"ab\"  01 00 00 00 \"7\""
                         "00 00 00 00  02 00 00 00 \"12\"  00  FE 01 00 00  00 00 00 00"),
            Ask(14, "03 00 00 00  00 01 00 00  05 00 00 00  FF FF FF FF  FF 00 00 00  00 00"));
}

TEST_F(DoubleAnswers, ABigEndianEbcdicSendersRowsAndDescriptions) {
  EXPECT_EQ(ParseFixture("00 19  00 00  00 00 00 05  00 00 00 18  00 00 00 FF  00 19"
                         "00 00 00 02  00 00 00 02  81 82  00 00 00 01  F7"
                         "00 00 00 00  00 00 00 02  F1 F2  00  00 00 01 FE  00 00 00 00"),
            Ask(14, "03 00 00 00  00 01 00 00  05 00 00 00  FF FF FF FF  FF 00 00 00  00 00", true,
                true));
  const std::vector<uint8_t> list = Ask(13, "03 00 00 00  01 00 00 00", true, true);
  EXPECT_EQ(ParseFixture("00 00 00 01  00 02  00 02  C3 D6 D3 C4  00 01  01 C4  \"name\""),
            std::vector<uint8_t>(list.begin(), list.begin() + 20));
}

TEST_F(DoubleAnswers, ColumnDescriptionsOfEightyEightBytes) {
  const std::vector<uint8_t> reply = Ask(13, "03 00 00 00  01 00 00 00");
  ASSERT_EQ(8u + 2 * 88 + 8, reply.size());
  EXPECT_EQ(ParseFixture("01 00 00 00  02 00  02 00  \"COLD\"  01 00  C4 01  \"name\""),
            std::vector<uint8_t>(reply.begin(), reply.begin() + 20));
  EXPECT_EQ(ParseFixture("02 00 00 00"),
            std::vector<uint8_t>(reply.begin() + 8 + 72, reply.begin() + 8 + 76));
}

// The wire examples from the requester's side, as the double reads and answers them.
TEST_F(DoubleAnswers, TheWireExamples) {
  struct Case {
    const char* name;
    uint32_t operation;
    const char* request;
    size_t replyBytes;
  };
  const Case cases[] = {
      {"DestroyPath", 2, "07 00 00 00", 8},
      {"SkipRows", 16, "03 00 00 00  0A 00 00 00", 8},
      {"TimerExpired", 19, "", 12},
      {"ExecuteCommand abc 5", 18,
       "04 00  00 00  03 00 00 00  04 00  \"abc\" 00  00 00  05 00 00 00", 12},
  };
  for (const Case& c : cases) EXPECT_EQ(c.replyBytes, Ask(c.operation, c.request).size()) << c.name;
}

// A server name of 31 characters goes with its NUL: a count of 32, the most a caller's
// block holds.
TEST(DoubleIdentity, ANameOfThirtyOneCharactersHasACountOfThirtyTwo) {
  RowsetStore store("/nonexistent");
  Misbehaviour misbehaviour;
  dsdouble::ServerIdentity identity;
  identity.name = std::string(40, 'N');
  const std::vector<uint8_t> reply =
      Answer(0, nullptr, 0, store, misbehaviour, dsdouble::Sender{true, false}, identity);
  // max, pad, six words (version, type, level, reserved1, init, build), capacity index,
  // length, count
  EXPECT_EQ(ParseFixture("00 20  00 00  00 00 00 79  00 00 00 00  00 00 00 00  00 00 00 00"
                         "00 00 00 00  00 00 00 01  00 00 00 1F  00 00 00 1F  00 20"),
            std::vector<uint8_t>(reply.begin(), reply.begin() + 38));
  EXPECT_EQ(38u + 32 + 2 + 4 + 8, reply.size());
}

// A client that makes and destroys a request per call (as the SOAP engine does for every
// posted statement) goes on past the limit of requests kept at a time; one that destroys
// none meets the limit, and a destroyed request's rowset is no longer known.
TEST_F(DoubleAnswers, ADestroyedRequestGivesBackItsRowsetsAndItsPlace) {
  RowsetStore store(path_);
  ASSERT_TRUE(store.ok());
  uint32_t last = 0;
  for (size_t call = 0; call < RowsetStore::kMadeRowsets + 10; ++call) {
    const uint32_t rowset = store.Make("SELECT n FROM t");
    const uint32_t request = store.MakeRequest({rowset});
    ASSERT_NE(0u, rowset) << call;
    ASSERT_NE(0u, request) << call;
    EXPECT_GT(request, last);  // never an id given before
    last = request;
    BodyWriter body(dsdouble::Sender{false, false});
    body.U32(request);
    body.U32(0);
    body.U32(rowset);
    EXPECT_EQ(ParseFixture("00 00 00 00  00 00 00 00"),
              Answer(7, body.bytes().data(), body.bytes().size(), store, misbehaviour_,
                     dsdouble::Sender{false, false}));
    std::vector<dsdouble::StoredColumn> columns;
    std::vector<dsdouble::StoredRow> rows;
    EXPECT_FALSE(store.Read(rowset, &columns, &rows)) << call;
  }
  std::vector<dsdouble::StoredColumn> columns;
  std::vector<dsdouble::StoredRow> rows;
  EXPECT_TRUE(store.Read(3, &columns, &rows));  // the file's rowset stays
  for (size_t kept = 0; kept < RowsetStore::kMadeRowsets; ++kept)
    ASSERT_NE(0u, store.MakeRequest({3})) << kept;
  EXPECT_EQ(0u, store.MakeRequest({3}));
}

// The operations of one request describe and send the rows of one run, as a server does
// with the result it opened: the run of its creation, which its first sample opens, and
// a new run for every later sample. A change of the file by another connection shows
// after the next sample (Read runs the query at once).
TEST_F(DoubleAnswers, ARequestsOperationsShareOneRunWhileTheFileIsUnchanged) {
  RowsetStore store(path_);
  ASSERT_TRUE(store.ok());
  auto value = [&](uint32_t rowset) {
    const auto rows = store.Rows(rowset);
    return rows->known && rows->rows.size() == 1 && rows->rows[0][0] ? *rows->rows[0][0]
                                                                     : std::string("?");
  };
  const uint32_t drawn = store.Make("SELECT random() AS r");
  const std::string created = value(drawn);
  EXPECT_EQ(created, value(drawn));  // column count and list, begin retrieval
  store.Bind(drawn, {});
  EXPECT_EQ(created, value(drawn));  // the first sample opens what was described
  store.Bind(drawn, {});
  const std::string resampled = value(drawn);
  EXPECT_NE(created, resampled);
  EXPECT_EQ(resampled, value(drawn));

  const uint32_t counted = store.Make("SELECT count(*) AS c FROM t");
  EXPECT_EQ("2", value(counted));
  sqlite3* other = nullptr;
  ASSERT_EQ(SQLITE_OK, sqlite3_open(path_.c_str(), &other));
  ASSERT_EQ(SQLITE_OK,
            sqlite3_exec(other, "INSERT INTO t VALUES('cd', 1)", nullptr, nullptr, nullptr));
  sqlite3_close(other);
  EXPECT_EQ("2", value(counted));
  std::vector<dsdouble::StoredColumn> columns;
  std::vector<dsdouble::StoredRow> rows;
  ASSERT_TRUE(store.Read(counted, &columns, &rows));
  EXPECT_EQ("3", rows.at(0).at(0).value_or("?"));
  store.Bind(counted, {});
  store.Bind(counted, {});
  EXPECT_EQ("3", value(counted));
}

TEST_F(DoubleAnswers, Misbehaviours) {
  misbehaviour_.behaviour = Behaviour::kShort;
  EXPECT_EQ(ParseFixture("02 00"), Ask(12, "03 00 00 00"));
  misbehaviour_.returnValue = 0x1C010001;
  misbehaviour_.behaviour = Behaviour::kReturn;
  EXPECT_EQ(ParseFixture("02 00 00 00  00 00 00 00  01 00 01 1C"), Ask(12, "03 00 00 00"));
  misbehaviour_.behaviour = Behaviour::kOverCount;
  const std::vector<uint8_t> list = Ask(13, "03 00 00 00  00 00 00 00");
  EXPECT_EQ(ParseFixture("01 00 00 00  02 00  02 00"),
            std::vector<uint8_t>(list.begin(), list.begin() + 8));
  const std::vector<uint8_t> rows =
      Ask(14, "03 00 00 00  08 00 00 00  05 00 00 00  FF FF FF FF  07 00 00 00  00 00");
  EXPECT_EQ(ParseFixture("09 00  00 00  05 00 00 00  08 00 00 00  07 00 00 00  09 00"),
            std::vector<uint8_t>(rows.begin(), rows.begin() + 18));
}

}  // namespace
