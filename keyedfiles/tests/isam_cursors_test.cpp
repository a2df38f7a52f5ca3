// Cursors over a database's indexes, a replace that an index refuses, copies and their
// layout changes, printing, and damaged files found at open and rebuilt by a copy.
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "isam/records.h"
#include "isam/state.h"
#include "isam/utilities.h"
#include "isam_pay.h"
#include "kf_messages.h"
#include "qbscore/qbstr.h"
#include "qtest/trace_capture.h"

namespace {

using namespace kftest;
using namespace qbsfiles::isam;

std::vector<uint8_t> Int(int32_t value) {
  std::vector<uint8_t> bytes(4);
  qfn::StoreLE32(bytes.data(), static_cast<uint32_t>(value));
  return bytes;
}

class IsamCursors : public IsamRecords {
 protected:
  // PAY with an index on NAME then AGE, and four records.
  isam_db* Names() {
    isam_db* db = qbsiscrt(Path("PAY").c_str(), 512, kPayFields);
    const char* fields[] = {"NAME,S", "AGE,I", nullptr};
    EXPECT_EQ(qbsismki(db, "NA", fields), 1);
    for (const Pay& pay : {Pay{"SMITH", 30, "C0000001"}, Pay{"smith", 20, "C0000002"},
                           Pay{"ADAMS", 40, "C0000003"}, Pay{"ZED", 10, "C0000004"}})
      EXPECT_EQ(Add(db, pay), 1);
    return db;
  }
  Pay Current(isam_db* db, isam_index* index) {
    std::vector<uint8_t> buffer(256);
    const void* fields[4] = {};
    EXPECT_EQ(qbsisgrc(db, index, fields, buffer.data(), 256), 1);
    return fields[0] != nullptr ? Read(fields) : Pay{};
  }
};

TEST_F(IsamCursors, PositionsPartialKeysAndMatches) {
  isam_db* db = Names();
  ASSERT_NE(db, nullptr);
  isam_index* cursor = qbsisiop(db, "NA");
  ASSERT_NE(cursor, nullptr);
  EXPECT_EQ(cursor->state, QBSIS_BEFORE_FIRST);
  EXPECT_EQ(qbsisfnx(db, cursor), 1);  // a new cursor's next is the first entry
  EXPECT_EQ(Current(db, cursor).code, "C0000003");

  // A partial key (the name alone) stops on the first entry with that name: "found" is
  // never said of it.
  const std::string smith = "Smith";
  const void* partial[] = {smith.c_str(), nullptr};
  EXPECT_EQ(qbsisfky(db, cursor, partial), QBSIS_NOT_FOUND);
  EXPECT_EQ(cursor->state, QBSIS_ON_RECORD);
  EXPECT_EQ(Current(db, cursor).code, "C0000002");  // smith 20 before SMITH 30
  std::vector<uint8_t> thirty = Int(30);
  const void* full[] = {smith.c_str(), thirty.data(), nullptr};
  EXPECT_EQ(qbsisfky(db, cursor, full), QBSIS_FOUND);
  EXPECT_EQ(Current(db, cursor).code, "C0000001");
  EXPECT_EQ(qbsismk(db, cursor, partial), 1);
  const std::string adams = "ADAMS";
  const void* other[] = {adams.c_str(), nullptr};
  EXPECT_EQ(qbsismk(db, cursor, other), 0);
  // An empty leading string matches anything: the age decides.
  const std::string empty;
  std::vector<uint8_t> twenty = Int(20);
  const void* by_age[] = {empty.c_str(), thirty.data(), nullptr};
  const void* wrong_age[] = {empty.c_str(), twenty.data(), nullptr};
  const void* prefix[] = {"SM", nullptr};
  EXPECT_EQ(qbsispm(db, cursor, by_age), 1);
  EXPECT_EQ(qbsispm(db, cursor, wrong_age), 0);
  EXPECT_EQ(qbsispm(db, cursor, prefix), 1);
  // The exact record among equal keys.
  Values record({"SMITH", 30, "C0000001"});
  EXPECT_EQ(qbsisfrc(db, cursor, record.get()), QBSIS_FOUND);
  Values absent({"SMITH", 30, "C0000009"});
  EXPECT_EQ(qbsisfrc(db, cursor, absent.get()), QBSIS_NOT_FOUND);

  // Above every key of the last index: EOI.
  const void* above[] = {"ZZZ", nullptr};
  {
    qtest::TraceCapture trace;
    EXPECT_EQ(qbsisfky(db, cursor, above), QBSIS_NOT_FOUND);
    EXPECT_EQ(cursor->state, QBSIS_AFTER_LAST);
    EXPECT_TRUE(trace.Has("position set to EOI")) << trace.Text();
  }
  EXPECT_EQ(qbsisfnx(db, cursor), QBSIS_AFTER_LAST);
  EXPECT_EQ(qbsisfpv(db, cursor), 1);  // from EOI: the last entry
  EXPECT_EQ(Current(db, cursor).code, "C0000004");
  EXPECT_EQ(qbsismrk(db, cursor), 1);
  EXPECT_EQ(qbsisfhd(db, cursor), 1);
  EXPECT_EQ(qbsisfpv(db, cursor), QBSIS_BEFORE_FIRST);
  EXPECT_EQ(qbsisfpv(db, cursor), QBSIS_BEFORE_FIRST);
  EXPECT_EQ(qbsisfmk(db, cursor), 1);
  EXPECT_EQ(Current(db, cursor).code, "C0000004");
  EXPECT_EQ(qbsisftl(db, cursor), 1);
  // The physical index has no key order.
  isam_index* physical = qbsisih(db, "Physical Index");
  EXPECT_EQ(qbsisftl(db, physical), -1);
  EXPECT_EQ(*qbsiseno(), 6);
  // A short buffer: the record cut, and no field pointer into it.
  std::vector<uint8_t> small(8);
  const void* fields[4] = {small.data(), small.data(), small.data(), small.data()};
  EXPECT_EQ(qbsisgrc(db, cursor, fields, small.data(), 8), 1);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(small.data())), "ZED");
  for (const void* field : fields) EXPECT_EQ(field, nullptr);
  EXPECT_EQ(qbsisicl(db, cursor), 1);
  EXPECT_EQ(qbsisicl(db, cursor), -1);
  EXPECT_EQ(*qbsiseno(), 2);
  EXPECT_EQ(qbsisicl(db, qbsisih(db, "NA")), -1);  // an own index is no user cursor
  EXPECT_EQ(qbsisclo(db), 1);
}

TEST_F(IsamCursors, AnIndexWithoutEntriesBeforeHoles) {
  isam_db* db = qbsiscrt(Path("E").c_str(), 512, kPayFields);
  const char* age[] = {"AGE,I", nullptr};
  ASSERT_EQ(qbsismki(db, "AGE", age), 1);
  ASSERT_EQ(Add(db, {"ONE", 1, "C0000001"}), 1);
  isam_index* index = qbsisih(db, "AGE");
  ASSERT_EQ(qbsisfhd(db, index), 1);
  ASSERT_EQ(qbsisdel(db, index), 1);  // the hole keys follow the index's (none left)
  EXPECT_EQ(index->state, QBSIS_AFTER_LAST);
  EXPECT_EQ(qbsisdel(db, index), -1);
  EXPECT_EQ(*qbsiseno(), 4);
  EXPECT_EQ(qbsisftl(db, index), QBSIS_BEFORE_FIRST);
  EXPECT_EQ(qbsisfhd(db, index), QBSIS_AFTER_LAST);
  EXPECT_EQ(qbsisclo(db), 1);
}

TEST_F(IsamCursors, ADeleteMovesTheOtherCursorsOff) {
  isam_db* db = Names();
  isam_index* first = qbsisiop(db, "NA");
  isam_index* second = qbsisiop(db, "NA");
  const void* smith[] = {"SMITH", nullptr};
  ASSERT_EQ(qbsisfky(db, first, smith), QBSIS_NOT_FOUND);
  ASSERT_EQ(qbsisfky(db, second, smith), QBSIS_NOT_FOUND);
  ASSERT_EQ(Current(db, first).code, "C0000002");
  ASSERT_EQ(qbsisdel(db, first), 1);
  // The deleting cursor stands on the record that followed; the other was moved there.
  EXPECT_EQ(first->state, QBSIS_ON_RECORD);
  EXPECT_EQ(Current(db, first).code, "C0000001");
  EXPECT_EQ(second->state, QBSIS_MOVED_OFF);
  {
    qtest::TraceCapture trace;
    std::vector<uint8_t> buffer(256);
    const void* fields[4] = {};
    EXPECT_EQ(qbsisgrc(db, second, fields, buffer.data(), 256), QBSIS_MOVED_OFF);
    EXPECT_TRUE(trace.Has("Cursor position moved by concurrent update")) << trace.Text();
    EXPECT_EQ(qbsisdel(db, second), -1);
    EXPECT_EQ(*qbsiseno(), 4);
    EXPECT_TRUE(trace.Has("Current record pointer changed by a concurrent update"));
  }
  // Its next step passes over the entry it was moved to.
  EXPECT_EQ(qbsisfnx(db, second), 1);
  EXPECT_EQ(Current(db, second).code, "C0000004");
  EXPECT_EQ(qbsisclo(db), 1);
}

TEST_F(IsamCursors, AReplaceAnIndexRefusesLeavesEveryIndexOnACopyOfTheOldRecord) {
  isam_db* db = qbsiscrt(Path("PAY").c_str(), 512, kPayFields);
  // In list order (newest first) the unique index is the third of four.
  const char* age[] = {"AGE,I", nullptr};
  const char* code[] = {"CODE,C8", nullptr};
  const char* three[] = {"NAME,S:3", nullptr};
  const char* name[] = {"NAME,S", nullptr};
  ASSERT_EQ(qbsismki(db, "AGE", age), 1);
  ASSERT_EQ(qbsismki(db, "CODE,U", code), 1);
  ASSERT_EQ(qbsismki(db, "NAME3", three), 1);
  ASSERT_EQ(qbsismki(db, "NAME", name), 1);
  ASSERT_EQ(Add(db, {"ANN", 30, "C0000001"}), 1);
  ASSERT_EQ(Add(db, {"BOB", 40, "C0000002"}), 1);
  isam_index* by_code = qbsisih(db, "CODE");
  ASSERT_EQ(FindCode(db, by_code, "C0000001"), QBSIS_FOUND);
  // Longer, so it moves; its code is taken.
  EXPECT_EQ(qbsismod(db, by_code, Values({"ANNABELLE-MARIE", 31, "C0000002"}).get()), -1);
  EXPECT_EQ(*qbsiseno(), 9);
  EXPECT_EQ(*qbscbecd(), QBSCB_DUPLICATE_KEY);
  for (const char* index : {"AGE", "CODE", "NAME3", "NAME", "Physical Index"}) {
    SCOPED_TRACE(index);
    std::vector<Pay> walked = Walk(db, qbsisih(db, index));
    ASSERT_EQ(walked.size(), 2u);
    for (const Pay& pay : walked) EXPECT_TRUE(pay.name == "ANN" || pay.name == "BOB") << pay.name;
  }
  SetCurrentDb(db);
  qbsfiles::SharedLock* lock = nullptr;
  ASSERT_EQ(check_db(db, &lock), 1);
  EXPECT_TRUE(CrossCheck(db));  // every key names the copy, every hole is listed
  unlock(lock);
  EXPECT_EQ(qbsisclo(db), 1);
}

std::string Printed(const std::function<void()>& print) {
  testing::internal::CaptureStdout();
  print();
  std::fflush(stdout);
  return testing::internal::GetCapturedStdout();
}

TEST_F(IsamCursors, CopiesAndPrints) {
  std::string source = Path("SRC");
  isam_db* db = qbsiscrt(source.c_str(), 512, kPayFields);
  const char* code[] = {"CODE,C8", nullptr};
  const char* age[] = {"AGE,I", nullptr};
  ASSERT_EQ(qbsismki(db, "CODE,U", code), 1);
  ASSERT_EQ(qbsismki(db, "AGE", age), 1);
  ASSERT_EQ(Add(db, {"ANN", 30, "C0000001"}), 1);
  ASSERT_EQ(Add(db, {"BOB", 40, "C0000002"}), 1);
  ASSERT_EQ(Add(db, {"CY", 50, "C0000003"}), 1);
  SetCurrentDb(db);
  Values ann({"ANN", 30, "C0000001"});
  EXPECT_EQ(Printed([&] { qbsisshr(ann.get(), "FieldNames"); }),
            "NAME,S:ANN\nAGE,I:30\nCODE,C8:C0000001\n\n");
  EXPECT_EQ(Printed([&] { qbsisshr(ann.get(), ","); }), "ANN,30,C0000001,\n");
  EXPECT_EQ(Printed([&] { qbsisshf(db, nullptr); }), "NAME,S\nAGE,I\nCODE,C8\n\n");
  EXPECT_EQ(Printed([&] { qbsisshi(db, " "); }), "AGE CODE,U Physical Index \n");
  EXPECT_EQ(Printed([&] { qbsisshd(db, nullptr, "|"); }), "NAME,S|AGE,I|CODE,C8|\n");
  EXPECT_EQ(Printed([&] { EXPECT_EQ(qbsisshk(db, qbsisih(db, "AGE"), ";"), QBSIS_AFTER_LAST); }),
            "ANN;30;C0000001;\nBOB;40;C0000002;\nCY;50;C0000003;\n");
  EXPECT_EQ(qbsisclo(db), 1);

  // A key of a character field and an integer.
  const char* id_fields[] = {"ID,C3", "N,I", nullptr};
  isam_db* ids = qbsiscrt(Path("IDS").c_str(), 512, id_fields);
  const char* both[] = {"ID,C3", "N,I", nullptr};
  ASSERT_EQ(qbsismki(ids, "BOTH", both), 1);
  isam_index* index = qbsisih(ids, "BOTH");
  std::vector<uint8_t> key = {static_cast<uint8_t>(index->number), 'A', 'B', 'C', 7, 0, 0, 0};
  EXPECT_EQ(Printed([&] { qbsisshw(ids, index, key.data(), ";"); }), "ABCBINARY:3;7;\n");
  EXPECT_EQ(qbsisclo(ids), 1);

  // A copy into a new database, then into it again with one more source record: the
  // indexes and records it has are passed over.
  std::string copy = Path("COPY");
  ASSERT_EQ(qbsiscpy(source.c_str(), copy.c_str(), nullptr, 0), 1) << qbsismsg(*qbsiseno());
  db = qbsisopn(source.c_str(), 2);
  ASSERT_EQ(Add(db, {"DI", 60, "C0000004"}), 1);
  ASSERT_EQ(qbsisclo(db), 1);
  ASSERT_EQ(qbsiscpd(source.c_str(), copy.c_str(), "CODE", 0, 0), 1) << qbsismsg(*qbsiseno());
  db = qbsisopn(copy.c_str(), 0);
  EXPECT_EQ(Codes(Walk(db, qbsisih(db, "CODE"))), "001 002 003 004 ");
  EXPECT_EQ(qbsisclo(db), 1);
  EXPECT_EQ(qbsisver(copy.c_str()), 1);
  EXPECT_EQ(qbsiscpy(source.c_str(), (source + ".OLD").c_str(), nullptr, 0), -1);
  EXPECT_EQ(*qbsiseno(), 19);

  // Into a fixed-length layout with two more fields: blanks and zeros.
  std::string fixed = Path("FIXED");
  const char* wide[] = {"NAME,C6", "AGE,I", "CODE,C8", "NOTE,C4", "COUNT,I", nullptr};
  isam_db* target = qbsiscrt(fixed.c_str(), 512, wide);
  ASSERT_NE(target, nullptr);
  EXPECT_TRUE(target->fixed_length);
  ASSERT_EQ(qbsisclo(target), 1);
  ASSERT_EQ(qbsiscpd(source.c_str(), fixed.c_str(), nullptr, 0, 0), 1) << qbsismsg(*qbsiseno());
  target = qbsisopn(fixed.c_str(), 0);
  isam_index* physical = qbsisih(target, "Physical Index");
  std::vector<uint8_t> buffer(64);
  const void* fields[6] = {};
  ASSERT_EQ(qbsisfhd(target, physical), 1);
  ASSERT_EQ(qbsisgrc(target, physical, fields, buffer.data(), 64), 1);
  EXPECT_EQ(std::string(static_cast<const char*>(fields[0]), 6), "ANN   ");
  EXPECT_EQ(qfn::LoadLE32(static_cast<const uint8_t*>(fields[1])), 30u);
  EXPECT_EQ(std::string(static_cast<const char*>(fields[3]), 4), "    ");
  EXPECT_EQ(qfn::LoadLE32(static_cast<const uint8_t*>(fields[4])), 0u);
  int count = 1;
  while (qbsisfnx(target, physical) == 1) ++count;
  EXPECT_EQ(count, 4);
  EXPECT_EQ(qbsisclo(target), 1);
  // A name longer than the target's field stops the copy.
  db = qbsisopn(source.c_str(), 2);
  ASSERT_EQ(Add(db, {"ELIZABETH", 70, "C0000005"}), 1);
  ASSERT_EQ(qbsisclo(db), 1);
  EXPECT_EQ(qbsiscpd(source.c_str(), fixed.c_str(), nullptr, 0, 0), -1);
  EXPECT_EQ(*qbsiseno(), 23);
}

class IsamDamage : public IsamRecords {
 protected:
  void SetUp() override {
    IsamRecords::SetUp();
    const std::string base = dir_ + "/QBSMSG";
    WriteMessageBase(base);
    setenv("QBS_QBSMSGBASE", base.c_str(), 1);
    qbstrcmd("ENABLE ERRLOG WARNING");
  }
  // PAY with its indexes and n records, every third deleted; closed.
  std::vector<Pay> MakeClosedPay(int n) {
    isam_db* db = OpenPay();
    std::vector<Pay> kept;
    std::vector<Pay> all;
    for (int i = 0; i < n; ++i) {
      all.push_back({"N" + std::to_string(i * 7919 % 1000), i, "C" + std::to_string(1000000 + i)});
      EXPECT_EQ(Add(db, all.back()), 1);
    }
    for (int i = 0; i < n; ++i) {
      const Pay& pay = all[static_cast<size_t>(i)];
      if (i % 3 == 1) {
        EXPECT_EQ(FindCode(db, qbsisih(db, "CODE"), pay.code), QBSIS_FOUND);
        EXPECT_EQ(qbsisdel(db, qbsisih(db, "CODE")), 1);
      } else {
        kept.push_back(pay);
      }
    }
    EXPECT_EQ(qbsisclo(db), 1);
    EXPECT_EQ(qbsisxit(), 1);
    EXPECT_EQ(qbsisini(16, 8192), 1);
    return kept;
  }
  void MarkOpen() {
    std::vector<uint8_t> bytes = FileBytes(Path("PAY.IDX"));
    qfn::StoreLE32(bytes.data() + 32, 0xFFFFFFFFu);
    WriteBytes(Path("PAY.IDX"), bytes);
  }
};

TEST_F(IsamDamage, ADamagedIndexFileIsRebuiltFromTheRecords) {
  std::vector<Pay> kept = MakeClosedPay(300);
  // A crash in the middle of a change: the mark left set and the last node torn.
  std::vector<uint8_t> bytes = FileBytes(Path("PAY.IDX"));
  const size_t blocks = bytes.size() / 512;
  ASSERT_GT(blocks, 4u);
  qfn::StoreLE32(bytes.data() + (blocks - 1) * 512 + 12, 1000);
  qfn::StoreLE32(bytes.data() + 32, 0xFFFFFFFFu);
  WriteBytes(Path("PAY.IDX"), bytes);
  // Read-only, the file is found damaged and left as it is; the copy through the
  // physical index still rebuilds it by hand.
  EXPECT_EQ(qbsisver(Path("PAY").c_str()), -1);
  EXPECT_EQ(access(Path("PAY.dmp").c_str(), F_OK), 0);
  EXPECT_EQ(qbsiscpy(Path("PAY").c_str(), Path("NEW").c_str(), nullptr, 0), 1)
      << qbsismsg(*qbsiseno());
  EXPECT_EQ(qbsisver(Path("NEW").c_str()), 1);
  // The first open for writing rebuilds it from the records, as the copy did.
  isam_db* rebuilt = nullptr;
  {
    MessageCapture messages;
    qtest::TraceCapture trace;
    rebuilt = qbsisopn(Path("PAY").c_str(), 2);
    ASSERT_NE(rebuilt, nullptr) << qbsismsg(*qbsiseno());
    EXPECT_TRUE(messages.Has("QBS0003")) << ::testing::PrintToString(messages.Messages());
    EXPECT_TRUE(messages.Has("QBS0004")) << ::testing::PrintToString(messages.Messages());
    EXPECT_TRUE(trace.Has("rebuilt from the records")) << trace.Text();
  }
  std::vector<Pay> walked = Walk(rebuilt, qbsisih(rebuilt, "CODE"));
  ASSERT_EQ(walked.size(), kept.size());
  for (size_t i = 0; i < kept.size(); ++i) {
    EXPECT_EQ(walked[i].code, kept[i].code);
    EXPECT_EQ(walked[i].name, kept[i].name);
    EXPECT_EQ(walked[i].age, kept[i].age);
  }
  // The holes are listed again: a new record takes one instead of growing the file.
  const size_t size = FileBytes(Path("PAY.DB")).size();
  EXPECT_EQ(Add(rebuilt, {"N1", 1, "C2000000"}), 1);
  EXPECT_EQ(FileBytes(Path("PAY.DB")).size(), size);
  EXPECT_EQ(qbsisclo(rebuilt), 1);
  EXPECT_EQ(qbsisver(Path("PAY").c_str()), 1);
}

TEST_F(IsamDamage, AfterACrashTheIndexFileMustAgreeWithTheRecords) {
  MakeClosedPay(30);
  const int32_t start = 8 + 7 + 6 + 8;
  // A sound file left marked: verified, with the records, and opened.
  MarkOpen();
  {
    MessageCapture messages;
    isam_db* db = qbsisopn(Path("PAY").c_str(), 2);
    ASSERT_NE(db, nullptr);
    EXPECT_TRUE(messages.Has("QBS0002")) << ::testing::PrintToString(messages.Messages());
    EXPECT_FALSE(messages.Has("QBS0004")) << ::testing::PrintToString(messages.Messages());
    EXPECT_EQ(qbsisclo(db), 1);
    ASSERT_EQ(qbsisxit(), 1);
    ASSERT_EQ(qbsisini(16, 8192), 1);
  }
  // The first hole written back as a live record (its keys never reached the disk): a
  // hole key over a live record, and a record without keys.
  std::vector<uint8_t> data = FileBytes(Path("PAY.DB"));
  size_t at = start;
  while (at + 4 <= data.size() && static_cast<int32_t>(qfn::LoadLE32(data.data() + at)) > 0)
    at += 4 + qfn::LoadLE32(data.data() + at);
  ASSERT_LT(at + 4, data.size());
  const uint32_t hole_word = qfn::LoadLE32(data.data() + at);
  qfn::StoreLE32(data.data() + at, static_cast<uint32_t>(-static_cast<int32_t>(hole_word)));
  WriteBytes(Path("PAY.DB"), data);
  MarkOpen();
  // Read-only it disagrees; an open for writing rebuilds the index file from the records,
  // the revived one among them.
  EXPECT_EQ(qbsisver(Path("PAY").c_str()), -1);
  {
    MessageCapture messages;
    isam_db* db = qbsisopn(Path("PAY").c_str(), 2);
    ASSERT_NE(db, nullptr) << qbsismsg(*qbsiseno());
    EXPECT_TRUE(messages.Has("QBS0003")) << ::testing::PrintToString(messages.Messages());
    EXPECT_TRUE(messages.Has("QBS0004")) << ::testing::PrintToString(messages.Messages());
    EXPECT_EQ(Walk(db, qbsisih(db, "CODE")).size(), 21u);
    EXPECT_EQ(qbsisclo(db), 1);
  }
  EXPECT_EQ(qbsisver(Path("PAY").c_str()), 1);

  // Records that do not verify (a length word running far past the end of the file in the
  // middle of it) cannot be rebuilt from: an open for writing is refused as before, and a
  // read-only one goes on.
  ASSERT_EQ(qbsisxit(), 1);
  ASSERT_EQ(qbsisini(16, 8192), 1);
  data = FileBytes(Path("PAY.DB"));
  qfn::StoreLE32(data.data() + start, 0x7FFFFFF0u);
  WriteBytes(Path("PAY.DB"), data);
  MarkOpen();
  {
    MessageCapture messages;
    qtest::TraceCapture trace;
    EXPECT_EQ(qbsisopn(Path("PAY").c_str(), 2), nullptr);
    EXPECT_EQ(*qbsiseno(), 12);
    EXPECT_TRUE(messages.Has("QBS0003")) << ::testing::PrintToString(messages.Messages());
    EXPECT_FALSE(messages.Has("QBS0004")) << ::testing::PrintToString(messages.Messages());
    EXPECT_TRUE(trace.Has("cannot be rebuilt")) << trace.Text();
  }
  EXPECT_EQ(qbsisver(Path("PAY").c_str()), -1);
  isam_db* reader = qbsisopn(Path("PAY").c_str(), 0);
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(qbsisclo(reader), 1);
}

// A writer killed while it appended a record leaves the record cut short at the end of
// the data file: the repair cuts it, traced, and rebuilds the index file from the rest.
TEST_F(IsamDamage, ATornRecordAtTheEndOfTheDataFileIsCut) {
  std::vector<Pay> kept = MakeClosedPay(30);
  std::vector<uint8_t> data = FileBytes(Path("PAY.DB"));
  const size_t whole = data.size();
  // A record of 20 bytes of which 6 reached the file.
  const uint8_t torn[] = {20, 0, 0, 0, 'N', '9', 0, 1, 0, 0};
  data.insert(data.end(), torn, torn + sizeof torn);
  WriteBytes(Path("PAY.DB"), data);
  MarkOpen();
  qtest::TraceCapture trace;
  isam_db* db = qbsisopn(Path("PAY").c_str(), 2);
  ASSERT_NE(db, nullptr) << qbsismsg(*qbsiseno());
  EXPECT_TRUE(trace.Has("a torn record at offset " + std::to_string(whole) + " cut"))
      << trace.Text();
  EXPECT_EQ(FileBytes(Path("PAY.DB")).size(), whole);
  EXPECT_EQ(Walk(db, qbsisih(db, "CODE")).size(), kept.size());
  EXPECT_EQ(qbsisclo(db), 1);
  EXPECT_EQ(qbsisver(Path("PAY").c_str()), 1);
}

}  // namespace

namespace {

using namespace kftest;

TEST_F(IsamCursors, CursorsAwayFromAChangeStayWhereTheyAre) {
  isam_db* db = Names();
  isam_index* physical = qbsisih(db, "Physical Index");
  ASSERT_EQ(qbsisfhd(db, physical), 1);  // on SMITH 30, the first slot
  isam_index* names = qbsisiop(db, "NA");
  const void* zed[] = {"ZED", nullptr};
  ASSERT_EQ(qbsisfky(db, names, zed), QBSIS_NOT_FOUND);
  ASSERT_EQ(qbsisdel(db, names), 1);  // another record, through another index
  EXPECT_EQ(physical->state, QBSIS_ON_RECORD);
  EXPECT_EQ(Current(db, physical).code, "C0000001");
  // A cursor that replaces its record in place stays on it.
  const void* adams[] = {"ADAMS", nullptr};
  ASSERT_EQ(qbsisfky(db, names, adams), QBSIS_NOT_FOUND);
  ASSERT_EQ(qbsismod(db, names, Values({"ADAMS", 41, "C0000003"}).get()), 1);
  EXPECT_EQ(names->state, QBSIS_ON_RECORD);
  Pay now = Current(db, names);
  EXPECT_EQ(now.code, "C0000003");
  EXPECT_EQ(now.age, 41);
  EXPECT_EQ(qbsisclo(db), 1);
}

}  // namespace
