// The keyed-file service and its back end: names, records, the hold protocol, the tables'
// refusals, numbering, the diagnosis tables, and a differential run against SQLite.
#include "service_test.h"

#include <sqlite3.h>

#include <atomic>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <thread>

#include "qbsmem/gmm1.h"
#include "qtest/trace_capture.h"
#include "service/backend.h"
#include "service/objects.h"

namespace {

using namespace kftest;
using qbsfiles::service::DiagnoseError;
using qbsfiles::service::ParseFileName;

// The service is ended here as well as by the base class's own steps, so a test stopped by a
// failed assertion, with files or cursors still open, does not hand its service to the next one.
// The order matters: first the service, then what the base class set up underneath it.
class KeyedFiles : public IsamTest {
 protected:
  void SetUp() override {
    IsamTest::SetUp();
    // A fatal assertion inside MakeCatalog returns from MakeCatalog alone. The wrapper turns it
    // into a return from SetUp too, and GoogleTest then leaves out the test body, so no test runs
    // against a catalog that is half made.
    ASSERT_NO_FATAL_FAILURE(MakeCatalog(Path("CAT")));
  }
  void TearDown() override {
    qbskytrm();
    IsamTest::TearDown();
  }
};

// Needs no fixture: the parser is given a pointer and a length and is called here without a
// database or a running service.
TEST(KeyedFileNames, DatabaseAndIndexParts) {
  struct Case {
    std::string name;
    bool parsed;
    std::string database;
    std::string index;
  };
  // The limits are 256 bytes for the database part and 80 for the index part, each tried at the
  // limit and one past it. A missing or empty index part gives PrimaryIndex, a blank ends the
  // name, and an empty database part is refused because there is no default for it.
  const Case cases[] = {
      {"CAT", true, "CAT", "PrimaryIndex"},
      {"CAT:BYNAME extra text", true, "CAT", "BYNAME"},
      {"CAT:", true, "CAT", "PrimaryIndex"},
      {":BYNAME", false, "", ""},
      {std::string(256, 'd') + ":" + std::string(80, 'i'), true, std::string(256, 'd'),
       std::string(80, 'i')},
      {std::string(257, 'd'), false, "", ""},
      {"CAT:" + std::string(81, 'i'), false, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name.substr(0, 20));
    std::string database, index;
    EXPECT_EQ(ParseFileName(c.name.data(), static_cast<int32_t>(c.name.size()), &database, &index),
              c.parsed);
    // The two output strings are compared for accepted names alone; what a refused name leaves in
    // them is not part of what is checked.
    if (c.parsed) {
      EXPECT_EQ(database, c.database);
      EXPECT_EQ(index, c.index);
    }
  }
  qtest::TraceCapture trace;
  std::string database, index;
  // 337 is the longest name that can be right: 256 for the database, 1 for the colon, 80 for the
  // index. At that length the total passes, so the refusal comes from the database part being over
  // 256 bytes and the length message must be absent. At 338 the total itself is refused and the
  // message must be there.
  const std::string longest(337, 'x');
  EXPECT_FALSE(ParseFileName(longest.data(), 337, &database, &index));  // 337 bytes: no colon
  EXPECT_FALSE(trace.Has("exceeds max"));
  const std::string too_long(338, 'x');
  EXPECT_FALSE(ParseFileName(too_long.data(), 338, &database, &index));
  EXPECT_TRUE(trace.Has("Filename length 338 exceeds max (337)")) << trace.Text();
}

// The two error numbers are written straight into the places the libraries report them in, so each
// pair can be tried without bringing about the real failure.
TEST(KeyedFileDiagnosis, DatabaseAndTreeErrorsMapToStatusAndReason) {
  struct Case {
    int database;
    int tree;
    int32_t status;
    int32_t reason;
  };
  // The rows give a tree error only beside database error 9, where it decides the answer: 9 with
  // 21 gives 5 and 28, the same as database error 10, while 9 with 17 gives 4 and 27. Numbers with
  // no meaning of their own, such as -1, or 9 with tree error 23, end at the general answer 8 and
  // 26.
  const Case cases[] = {
      {0, 0, 0, 26},  {1, 0, 1, 26},  {3, 0, 3, 19},  {4, 0, 5, 27},   {5, 0, 7, 41},
      {7, 0, 8, 20},  {8, 0, 5, 26},  {10, 0, 5, 28}, {11, 0, 1, 39},  {12, 0, 2, 26},
      {17, 0, 4, 26}, {20, 0, 1, 27}, {21, 0, 4, 26}, {22, 0, 10, 26}, {23, 0, 8, 26},
      {25, 0, 8, 26}, {-1, 0, 8, 26}, {9, 1, 8, 20},  {9, 3, 7, 41},   {9, 5, 7, 41},
      {9, 12, 8, 20}, {9, 17, 4, 27}, {9, 18, 4, 27}, {9, 19, 8, 13},  {9, 20, 8, 20},
      {9, 21, 5, 28}, {9, 22, 5, 27}, {9, 0, 8, 26},  {9, 23, 8, 26},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.database << "/" << c.tree);
    *qbsiseno() = c.database;
    *qbscbecd() = c.tree;
    // Starts at -1, which no row expects, so a reason left unwritten shows as a mismatch.
    int32_t reason = -1;
    EXPECT_EQ(DiagnoseError("Test", &reason), c.status);
    EXPECT_EQ(reason, c.reason);
  }
  qtest::TraceCapture trace;
  *qbsiseno() = 24;
  // 24 is not among the rows above. What is checked is the trace text, which must carry both the
  // error number and the name of the operation the caller passed in.
  int32_t reason = 0;
  DiagnoseError("ReadSequential", &reason);
  EXPECT_TRUE(trace.Has("isam_errno 24 encountered performing ReadSequential")) << trace.Text();
}

TEST_F(KeyedFiles, OpenAndNumbering) {
  // Starting the service twice is allowed: the second call answers 0 as the first did, so callers
  // need not know whether it is already running.
  EXPECT_EQ(qbskyini(), 0);
  EXPECT_EQ(qbskyini(), 0);
  Keyed a, b;
  ASSERT_EQ(a.Open(Path("CAT"), 1), 0);
  ASSERT_EQ(b.Open(Path("CAT"), 1), 0);
  // The same file opened twice gives two objects with numbers of their own, taken from one running
  // counter. The number is what later tells a live handle from a stale one.
  EXPECT_EQ(b.handle.number, a.handle.number + 1);
  // The expected offset is 0, so the variables start at -1: a query that answers 0 but writes
  // nothing would otherwise pass.
  int32_t offset = -1, length = -1, max = -1;
  EXPECT_EQ(a.table()->basic->QueryKeyAttributes(a.word(), a.handle.object, &offset, &length), 0);
  EXPECT_EQ(offset, 0);
  EXPECT_EQ(length, kKeyLength);
  EXPECT_EQ(a.table()->basic->QueryMaxRecLen(a.word(), a.handle.object, &max), 0);
  EXPECT_EQ(max, kRecordLength);
  struct Case {
    int32_t usage;
    int32_t length_delta;
    int32_t status;
    int32_t reason;
  };
  // Usages 4 and -1 lie just outside the accepted range and give reason 3. In the third case just
  // the sign of length_delta counts: -1000 makes the name length passed -1, which gives reason 2
  // although the usage is good.
  for (const Case& c : {Case{4, 0, 1, 3}, Case{-1, 0, 1, 3}, Case{1, -1000, 1, 2}}) {
    Keyed bad;
    int32_t reason = 0;
    std::string name = Path("CAT");
    EXPECT_EQ(qbskyof(name.data(), c.length_delta < 0 ? -1 : static_cast<int32_t>(name.size()),
                      c.usage, &bad.handle, &reason),
              c.status);
    EXPECT_EQ(reason, c.reason);
  }
  Keyed missing;
  int32_t reason = 0;
  // The status and reason are those the diagnosis table gives for database error 10, so the
  // failure of the database's open comes through to the caller translated and not as a raw error
  // number.
  EXPECT_EQ(missing.Open(Path("NONE"), 1, &reason), 5);
  EXPECT_EQ(reason, 28);
  // A string field cannot be laid out at a fixed place.
  std::string pay = MakePay();
  EXPECT_EQ(missing.Open(pay, 0, &reason), 1);
  // An index of more than 16 key parts is refused.
  std::vector<std::string> names;
  for (int i = 0; i < 17; ++i) names.push_back("F" + std::to_string(i) + ",C1");
  // The pointers are taken in a second loop, once names has its final size. Taken while names was
  // still growing, they could be left dangling, since a vector that reallocates moves its strings
  // and short strings keep their bytes inside the object.
  std::vector<const char*> fields;
  for (const std::string& n : names) fields.push_back(n.c_str());
  fields.push_back(nullptr);
  // The same 17 one-byte fields serve as the record and as the key, so the key has one part more
  // than the service takes. The database itself accepts it, which makes the later refusal the
  // service's own.
  isam_db* wide = qbsiscrt(Path("WIDE").c_str(), 8192, fields.data());
  ASSERT_NE(wide, nullptr);
  ASSERT_EQ(qbsismki(wide, "PrimaryIndex", fields.data()), 1);
  ASSERT_EQ(qbsisclo(wide), 1);
  EXPECT_EQ(missing.Open(Path("WIDE"), 0, &reason), 1);
  // Numbers skip 0 and -1, the number of a closed object.
  uint16_t counter = 0xFFFD;
  // Worked through: 0xFFFD goes to 0xFFFE, which is given out. The next step would be 0xFFFF,
  // which is -1 as a signed number, then 0; both are passed over and 1 is given out.
  EXPECT_EQ(qbsfiles::service::NextNumber(&counter), static_cast<int16_t>(0xFFFE));
  EXPECT_EQ(qbsfiles::service::NextNumber(&counter), 1);
  // A stale handle answers 2 through the table the caller kept; its object is gone.
  const KEY1_Table* table = a.table();
  // The table pointer was taken before this close because a.table() goes through the file's
  // object, which no longer exists afterwards. The second close must be refused from the handle's
  // word and address alone, without relying on the object's contents.
  EXPECT_EQ(a.Close(), 0);
  int32_t closed_reason = 0;
  EXPECT_EQ(table->basic->CloseFile(a.word(), a.handle.object, &closed_reason), 2);
  EXPECT_EQ(b.Close(), 0);
}

// A store whose pages come from the C heap until it is told to refuse, saved as the
// process's storage handle while it lives (the previous handle is saved back at the end).
class RefusingStore {
 public:
  // The previous handle is read before it is forgotten, so the destructor can put it back;
  // had_previous_ records whether there was one at all. The store keeps this object's address as
  // the context of its page calls, so the object must stay where it is for as long as the store
  // lives.
  RefusingStore() {
    int32_t reason = 0;
    had_previous_ = GMM1_GetStorageHandle(&previous_, &reason) == GMM1_STATUS_DONE;
    GMM1_ForgetStorageHandle(&reason);
    EXPECT_EQ(
        GMM1_DefineStore(this, &GetPages, &FreePages, "KEYTEST", 0, 128 * 1024, &store_, &reason),
        GMM1_STATUS_DONE);
    EXPECT_EQ(GMM1_SaveStorageHandle(store_, &reason), GMM1_STATUS_DONE);
  }
  // The order is fixed: the service lets go of its objects while their store still exists, then
  // the handle is forgotten, then the store is destroyed, and last the earlier handle is saved
  // again. Destroying the store first would leave the service with objects in freed pages.
  ~RefusingStore() {
    qbskytrm();  // the service's objects live in this store
    int32_t reason = 0;
    GMM1_ForgetStorageHandle(&reason);
    GMM1_DestroySpace(store_);
    if (had_previous_) GMM1_SaveStorageHandle(previous_, &reason);
  }
  GMM1_Handle store() const { return store_; }
  // While true, requests for new pages fail. Pages handed out before stay valid, so cells still
  // free in them can be used up; the tests below depend on that difference.
  bool refuse = false;

 private:
  // A static member, so that its address fits the store's plain function pointer; the object comes
  // back through the context. Answers 0 with a page address, or 1 when told to refuse or when the
  // heap has none.
  static int32_t GetPages(void* context, uint32_t size, void** address) {
    if (static_cast<RefusingStore*>(context)->refuse) return 1;
    *address = std::aligned_alloc(4096, size);
    return *address != nullptr ? 0 : 1;
  }
  // Memory from aligned_alloc is given back with plain free, which needs neither the size nor the
  // context.
  static int32_t FreePages(void*, uint32_t, void* address) {
    std::free(address);
    return 0;
  }
  GMM1_Handle store_{};
  GMM1_Handle previous_{};
  bool had_previous_ = false;
};

TEST_F(KeyedFiles, ObjectsComeFromTheStorageAreas) {
  // Ends the service the fixture started, while the earlier storage handle is still in place. A
  // service left running would keep its areas in the old store, and nothing below would be drawn
  // from the refusing one.
  qbskytrm();
  RefusingStore pages;
  // No page for the areas: the service is not made and an open answers 8, reason 52.
  pages.refuse = true;
  EXPECT_EQ(qbskyini(), GMM1_STATUS_NO_STORAGE);
  Keyed unserved;
  int32_t reason = 0;
  EXPECT_EQ(unserved.Open(Path("CAT"), 1, &reason), KEY1_INTERNAL);
  EXPECT_EQ(reason, 52);

  pages.refuse = false;
  // Measured after the failed start and before the successful one, so the comparison at the end of
  // the test covers everything the service takes from the store, from its start to its end.
  uint32_t before = 0;
  ASSERT_EQ(GMM1_QueryAllocated(pages.store(), &before), GMM1_STATUS_DONE);
  ASSERT_EQ(qbskyini(), 0);
  Keyed browsed;
  ASSERT_EQ(browsed.Open(Path("CAT"), 1), 0);
  // This cursor is started while pages are still given, so the cursor area has storage before the
  // refusals begin. The cells left over beside it are what the cursor loop further down uses up.
  KEY1_Handle first{};
  ASSERT_EQ(browsed.table()->basic->StartBrowse(browsed.word(), browsed.handle.object, nullptr, 0,
                                                &first),
            0);
  pages.refuse = true;
  {
    // Files take cells until the file area cannot grow: the storage manager's status and
    // the area's reason.
    std::vector<Keyed> files;
    int32_t status = 0;
    qtest::TraceCapture trace;
    // The bound of 64 is a way out, not an expectation: if the area never filled, the loop would
    // end with status 0 and the check after it would fail instead of the test running on.
    while (status == 0 && files.size() < 64) {
      Keyed file;
      reason = 0;
      status = file.Open(Path("CAT"), 1, &reason);
      if (status == 0) files.push_back(file);
    }
    EXPECT_EQ(status, GMM1_STATUS_NO_STORAGE);
    EXPECT_EQ(reason, GMM1_REASON_FAILED);
    EXPECT_TRUE(trace.Has("File Control Block allocation failed, status = 7 reason = 26"))
        << trace.Text();
    // The files are closed through the copies kept in the vector, while pages are still refused:
    // giving a cell back needs no new storage.
    for (Keyed& file : files) EXPECT_EQ(file.Close(), 0);
  }
  {
    // Cursors the same way; ending one gives its cell back for the next.
    std::vector<KEY1_Handle> cursors{first};
    int32_t status = 0;
    while (status == 0 && cursors.size() < 1000) {
      KEY1_Handle cursor{};
      status = browsed.table()->basic->StartBrowse(browsed.word(), browsed.handle.object, nullptr,
                                                   0, &cursor);
      if (status == 0) cursors.push_back(cursor);
    }
    EXPECT_EQ(status, GMM1_STATUS_NO_STORAGE);
    // More than the first cursor must have fitted, which shows that cells are cut from a page
    // already held and that one cursor does not cost a page of its own.
    EXPECT_GT(cursors.size(), 1u);
    // Pages are still refused and the area has just reported itself full, so the start that
    // follows can succeed only by taking over the cell this cursor gives back.
    KEY1_Handle last = cursors.back();
    EXPECT_EQ(last.object->table->basic->EndBrowse(KEY1_Word(last), last.object, &reason), 0);
    KEY1_Handle again{};
    EXPECT_EQ(browsed.table()->basic->StartBrowse(browsed.word(), browsed.handle.object, nullptr, 0,
                                                  &again),
              0);
  }
  // Closing the file ends its cursors; the end of the service destroys both areas.
  EXPECT_EQ(browsed.Close(), 0);
  EXPECT_EQ(qbskytrm(), 0);
  uint32_t after = 0;
  ASSERT_EQ(GMM1_QueryAllocated(pages.store(), &after), GMM1_STATUS_DONE);
  // Equal amounts mean that the failed opens and starts above left nothing behind either, and not
  // just that the successful ones were cleaned up.
  EXPECT_EQ(after, before);
}

TEST_F(KeyedFiles, RecordsArePaddedAndChecked) {
  Keyed file;
  ASSERT_EQ(file.Open(Path("CAT"), 1), 0);
  std::string record = Record('T', "SHORT", "data");
  // Ten bytes short of the full length. The record is taken, and what comes back is the full
  // length with blanks in the last ten places, so a reader sees records of one fixed length.
  record.resize(kRecordLength - 10);
  EXPECT_EQ(file.Add(record), 0);
  std::string back;
  ASSERT_EQ(file.Read(record.substr(0, kKeyLength), &back), 0);
  EXPECT_EQ(back, record + std::string(10, ' '));
  // One byte over is refused and not cut. The read after it confirms that no shortened form of the
  // record was stored.
  EXPECT_EQ(file.Add(Record('T', "LONG", "x") + "!"), 1);
  EXPECT_EQ(file.Read(Record('T', "LONG", "").substr(0, kKeyLength), &back), 5);
  EXPECT_EQ(file.Add(record), 4);  // a duplicate key
  EXPECT_EQ(file.Reason(), 27);
  // A key longer than the index's is refused.
  const std::string long_key(kKeyLength + 1, 'T');
  EXPECT_EQ(file.table()->basic->AddRecord(file.word(), file.handle.object, long_key.data(),
                                           kKeyLength + 1, record.data(), kRecordLength),
            1);
  // A prefix finds the first record that begins with it.
  ASSERT_EQ(file.Read("TSH", &back), 0);
  EXPECT_EQ(back.substr(0, 6), "TSHORT");
  EXPECT_EQ(file.Read("TSX", &back), 5);
  EXPECT_EQ(file.Reason(), 26);
  // A short buffer takes what fits; the length reported is the record's.
  char small[10];
  int32_t length = 0;
  // The reported length stays at the full record although 10 bytes were copied, so a caller can
  // tell that its buffer was too short. A read for update behaves differently: there the length is
  // cut to the buffer.
  EXPECT_EQ(
      file.table()->basic->ReadByKey(file.word(), file.handle.object, "TSH", 3, small, 10, &length),
      0);
  EXPECT_EQ(length, kRecordLength);
  EXPECT_EQ(std::string(small, 6), "TSHORT");
  EXPECT_EQ(file.Close(), 0);
}

// The back end lays a record out from the lengths its character and binary fields carry in
// their names. A length the database does not give the field too, or a record or key the
// database cannot keep, refuses the open: such a layout puts fields and keys where the
// records do not have them.
TEST_F(KeyedFiles, FieldLengthsTheRecordsCannotTakeAreRefusedAtOpen) {
  // One record layout with its primary key, and what the open must answer for it. The status
  // decides which of the last two members is used.
  struct Case {
    const char* label;
    std::vector<const char*> fields;
    std::vector<const char*> key;
    int32_t status;
    const char* trace;      // of a refusal
    int32_t record_length;  // of an open file
  };
  // With the 8-byte key in front, a field of 32755 bytes makes a record of 32763, the longest one;
  // 32756 makes 32764 and is refused. Both strings are named variables because the cases keep
  // pointers into them.
  const std::string large = "D,C" + std::to_string(32763 - 8);
  const std::string past = "D,C" + std::to_string(32763 - 8 + 1);
  // Two different checks are told apart by their trace text. A field length must be plain digits,
  // above zero and within a field's limit; then the running total must stay within 32763, which 8
  // + 16384 + 16384 = 32776 does not. The key case has a good record of 8 + 20 = 28 bytes, but its
  // key repeats the 20-byte field, and 40 bytes from offset 8 would run to 48.
  const Case cases[] = {
      {"no digits", {"K,C8", "N,Babc"}, {"K,C8"}, 1, "invalid length in field N,Babc", 0},
      {"no digits at all", {"K,C8", "N,B"}, {"K,C8"}, 1, "invalid length in field N,B", 0},
      {"negative", {"K,C8", "N,B-1"}, {"K,C8"}, 1, "invalid length in field N,B-1", 0},
      {"signed", {"K,C8", "N,B+5"}, {"K,C8"}, 1, "invalid length in field N,B+5", 0},
      {"blank first", {"K,C8", "N,B 5"}, {"K,C8"}, 1, "invalid length in field N,B 5", 0},
      {"colon first", {"K,C8", "N,C:10"}, {"K,C8"}, 1, "invalid length in field N,C:10", 0},
      {"zero", {"K,C8", "N,B0"}, {"K,C8"}, 1, "invalid length in field N,B0", 0},
      {"longer than a field", {"K,C8", "N,B32768"}, {"K,C8"}, 1, "invalid length", 0},
      {"int32 and more", {"K,C8", "N,B2147483647", "T,I"}, {"K,C8"}, 1, "invalid length", 0},
      {"past int32", {"K,C8", "N,B99999999999"}, {"K,C8"}, 1, "invalid length", 0},
      {"fields past the record",
       {"K,C8", "A,C16384", "B,C16384"},
       {"K,C8"},
       1,
       "exceeds max (32763) at field B,C16384",
       0},
      {"one byte past the record", {"K,C8", past.c_str()}, {"K,C8"}, 1, "exceeds max (32763)", 0},
      {"key past the record",
       {"K,C8", "D,C20"},
       {"D,C20", "D,C20"},
       1,
       "key of index PrimaryIndex, 40 bytes at offset 8, is not inside the 28-byte records",
       0},
      {"leading zeros and text after", {"K,C8", "N,C008 note"}, {"K,C8"}, 0, nullptr, 16},
      {"the longest record", {"K,C8", large.c_str()}, {"K,C8"}, 0, nullptr, 32763},
  };
  int made = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string name = Path("F" + std::to_string(++made));
    // The lists are copied because the database wants a null pointer at their end and the cases
    // themselves are constant.
    std::vector<const char*> fields = c.fields;
    fields.push_back(nullptr);
    std::vector<const char*> key = c.key;
    key.push_back(nullptr);
    isam_db* db = qbsiscrt(name.c_str(), 8192, fields.data());
    // The file must come into being even for the layouts that are refused later: the database
    // accepts these field lists, and it is the service's open that has to turn them down.
    ASSERT_NE(db, nullptr) << qbsismsg(IsamError());
    ASSERT_EQ(qbsismki(db, "PrimaryIndex", key.data()), 1) << qbsismsg(IsamError());
    ASSERT_EQ(qbsisclo(db), 1);

    // Capturing starts after the file is made, so the text searched below comes from the open.
    qtest::TraceCapture trace("ERROR");
    Keyed file;
    int32_t reason = 0;
    const int32_t status = file.Open(name, 1, &reason);
    EXPECT_EQ(status, c.status) << trace.Text();
    if (c.status != 0) {
      EXPECT_EQ(reason, 26);
      EXPECT_TRUE(trace.Has(c.trace)) << trace.Text();
      // An open that wrongly succeeded has been reported by now; the file is still closed so that
      // it does not stay open through the remaining cases.
      if (status == 0) {
        EXPECT_EQ(file.Close(), 0);
      }
      continue;
    }
    // The wrong status is already recorded, and without an open file there is no table to call
    // through.
    if (status != 0) continue;
    int32_t max = 0, offset = -1, length = 0;
    EXPECT_EQ(file.table()->basic->QueryMaxRecLen(file.word(), file.handle.object, &max), 0);
    EXPECT_EQ(max, c.record_length);
    EXPECT_EQ(
        file.table()->basic->QueryKeyAttributes(file.word(), file.handle.object, &offset, &length),
        0);
    EXPECT_EQ(offset, 0);
    EXPECT_EQ(length, 8);
    // The database takes the record at that length and gives it back whole.
    std::string record(static_cast<size_t>(max), 'r');
    // Eight bytes replace eight, so the length stays at the maximum. The key is at offset 0, which
    // is why the record's own address is passed as the key in the add below.
    record.replace(0, 8, "KEY00001");
    ASSERT_EQ(file.table()->basic->AddRecord(file.word(), file.handle.object, record.data(), 8,
                                             record.data(), max),
              0)
        << trace.Text();
    // One byte more than the longest record, and that larger size is passed to the read: a record
    // returned too long would then show in the length instead of being hidden by the buffer's end.
    std::vector<char> back(static_cast<size_t>(max) + 1);
    int32_t got = 0;
    ASSERT_EQ(file.table()->basic->ReadByKey(file.word(), file.handle.object, "KEY00001", 8,
                                             back.data(), max + 1, &got),
              0);
    EXPECT_EQ(std::string(back.data(), static_cast<size_t>(got)), record);
    EXPECT_EQ(file.Close(), 0);
  }
}

TEST_F(KeyedFiles, HoldsCursorsAndRefusedSlots) {
  Keyed file;
  ASSERT_EQ(file.Open(Path("CAT"), 1), 0);
  for (const char* name : {"A", "B", "C", "D"}) ASSERT_EQ(file.Add(Record('T', name, name)), 0);
  const KEY1_UpdateGroup* update = file.table()->update;
  char buffer[kRecordLength];
  int32_t length = 0;
  KEY1_Handle held{};
  // A missing key: 5, no handle.
  EXPECT_EQ(update->ReadByKeyForUpdate(file.word(), file.handle.object, "TZ", 2, buffer,
                                       kRecordLength, &length, &held),
            5);
  EXPECT_EQ(held.object, nullptr);
  // Read for update with a short buffer: the length is cut to it.
  ASSERT_EQ(update->ReadByKeyForUpdate(file.word(), file.handle.object, "TB", 2, buffer, 10,
                                       &length, &held),
            0);
  // The caller gets the number of bytes it really has, 10, and not the record's length as from a
  // plain read by key.
  EXPECT_EQ(length, 10);
  ASSERT_NE(held.object, nullptr);
  const uint32_t held_word = KEY1_Word(held);
  std::string changed = Record('T', "B", "changed");
  // A release does not use up the handle: the update after it through the same handle still
  // answers 0. It is the update that ends the hold, which is why the third call is the one
  // refused.
  EXPECT_EQ(held.object->table->update->ReleaseHeldRecord(held_word, held.object), 0);
  EXPECT_EQ(held.object->table->update->UpdateHeldRecord(held_word, held.object, changed.data(),
                                                         kRecordLength),
            0);
  // The second update through the same handle: the free held table refuses it.
  EXPECT_EQ(held.object->table->update->UpdateHeldRecord(held_word, held.object, changed.data(),
                                                         kRecordLength),
            2);
  std::string back;
  ASSERT_EQ(file.Read(changed.substr(0, kKeyLength), &back), 0);
  EXPECT_EQ(back, changed);
  // A delete keeps the held table: the handle still offers an update.
  ASSERT_EQ(update->ReadByKeyForUpdate(file.word(), file.handle.object, "TC", 2, buffer,
                                       kRecordLength, &length, &held),
            0);
  EXPECT_EQ(held.object->table->update->DeleteHeldRecord(KEY1_Word(held), held.object), 0);
  // The handle is compared by its table's address because a free object is given a different
  // table, one whose slots refuse. Finding the held table here shows that a delete, unlike an
  // update, has not made that change.
  EXPECT_EQ(held.object->table, &qbsfiles::service::kHeldTable);
  EXPECT_EQ(file.Read(Record('T', "C", "").substr(0, kKeyLength), &back), 5);
  // Update and delete by key.
  EXPECT_EQ(
      update->UpdateByKey(file.word(), file.handle.object, "TZ", 2, changed.data(), kRecordLength),
      5);
  std::string d2 = Record('T', "D", "by key");
  // The key exists, so the length, one byte over, is the one thing wrong with this call and the 1
  // cannot come from a missing record.
  EXPECT_EQ(update->UpdateByKey(file.word(), file.handle.object, d2.data(), kKeyLength, d2.data(),
                                kRecordLength + 1),
            1);
  EXPECT_EQ(update->UpdateByKey(file.word(), file.handle.object, d2.data(), kKeyLength, d2.data(),
                                kRecordLength),
            0);
  ASSERT_EQ(file.Read(d2.substr(0, kKeyLength), &back), 0);
  EXPECT_EQ(back, d2);
  EXPECT_EQ(update->DeleteByKey(file.word(), file.handle.object, d2.data(), kKeyLength), 0);
  EXPECT_EQ(file.Read(d2.substr(0, kKeyLength), &back), 5);

  // Cursors: a browse cursor reads in key order; slots it does not offer answer 2.
  KEY1_Handle browse{};
  ASSERT_EQ(file.table()->basic->StartBrowse(file.word(), file.handle.object, nullptr, 0, &browse),
            0);
  // Kept for the calls at the end of the test: once the file is closed the cursor's object must
  // not be read, and the table pointer can no longer be fetched through it.
  const KEY1_Table* cursor_table = browse.object->table;
  KEY1_Handle ignored{};
  EXPECT_EQ(cursor_table->update->ReadNextForUpdate(KEY1_Word(browse), browse.object, 0, buffer,
                                                    kRecordLength, &length, &ignored),
            2);
  EXPECT_EQ(cursor_table->basic->ReadByKey(KEY1_Word(browse), browse.object, "T", 1, buffer,
                                           kRecordLength, &length),
            2);
  std::string names;
  // Byte 0 of a record is its type and byte 1 the first letter of its name, so the string collects
  // the names in the order read. C and D were deleted above, which leaves A and B.
  while (cursor_table->basic->ReadNext(KEY1_Word(browse), browse.object, 0, buffer, kRecordLength,
                                       &length) == 0)
    names += buffer[1];
  EXPECT_EQ(names, "AB");
  int32_t reason = 0;
  EXPECT_EQ(cursor_table->basic->QueryReason(KEY1_Word(browse), browse.object, &reason), 0);
  EXPECT_EQ(reason, 14);
  // Backward from the end.
  ASSERT_EQ(
      cursor_table->basic->RepositionCursor(KEY1_Word(browse), browse.object, KEY1_LAST_ENTRY, 0),
      0);
  names.clear();
  // The last record itself is the first one read backward from the end position; a cursor that
  // stepped before reading would give just A.
  while (cursor_table->basic->ReadNext(KEY1_Word(browse), browse.object, 1, buffer, kRecordLength,
                                       &length) == 0)
    names += buffer[1];
  EXPECT_EQ(names, "BA");
  // Start-key checks.
  {
    qtest::TraceCapture trace;
    // A null key is right only together with length 0, which starts at the first record. Null with
    // length 5, a key with length 0, and a key longer than the index's are the three mixtures that
    // are refused.
    EXPECT_EQ(
        file.table()->basic->StartBrowse(file.word(), file.handle.object, nullptr, 5, &ignored), 1);
    EXPECT_TRUE(trace.Has("Key address 0 is invalid")) << trace.Text();
    EXPECT_EQ(file.table()->basic->StartBrowse(file.word(), file.handle.object, "T", 0, &ignored),
              1);
    EXPECT_TRUE(trace.Has("Key length 0 is invalid")) << trace.Text();
    EXPECT_EQ(file.table()->basic->StartBrowse(file.word(), file.handle.object, buffer,
                                               kKeyLength + 1, &ignored),
              1);
  }
  // Checks before any lock: a changed number answers 2 and changes nothing.
  EXPECT_EQ(cursor_table->basic->ReadNext(KEY1_Word(browse) + 1, browse.object, 0, buffer,
                                          kRecordLength, &length),
            2);
  // Asynchronous checks.
  EXPECT_EQ(file.table()->mode->CheckAsynch(file.word(), file.handle.object), 6);
  EXPECT_EQ(file.Reason(), 25);
  EXPECT_EQ(file.table()->mode->SetAccessMode(file.word(), file.handle.object, 2), 1);
  EXPECT_EQ(file.Reason(), 2);
  ASSERT_EQ(file.table()->mode->SetAccessMode(file.word(), file.handle.object, 1), 0);
  EXPECT_EQ(file.Read("TZZ", &back), 5);
  EXPECT_EQ(file.table()->mode->CheckAsynch(file.word(), file.handle.object), 5);
  ASSERT_EQ(file.Read("TA", &back), 0);
  EXPECT_EQ(file.table()->mode->CheckAsynch(file.word(), file.handle.object), 0);
  // Closing the file ends its cursor: the cursor's handle is stale.
  EXPECT_EQ(file.Close(), 0);
  EXPECT_EQ(cursor_table->basic->ReadNext(KEY1_Word(browse), browse.object, 0, buffer,
                                          kRecordLength, &length),
            2);
  EXPECT_EQ(cursor_table->basic->EndBrowse(KEY1_Word(browse), browse.object, &reason), 2);
}

// One random sequence on the keyed file and on a SQLite table of the same rows.
TEST_F(KeyedFiles, DifferentialAgainstSqlite) {
  sqlite3* sql = nullptr;
  // The result is kept and tested two statements later because SQLite usually hands out a
  // connection even when the open fails, and that one has to be closed too. The owner must
  // therefore exist before an assertion can leave the test.
  const int opened = sqlite3_open(Path("peer.sqlite").c_str(), &sql);
  // Closed on every way out, a stop at a failure included.
  const std::unique_ptr<sqlite3, int (*)(sqlite3*)> peer(sql, sqlite3_close);
  ASSERT_EQ(opened, SQLITE_OK);
  // SQLite compares blobs byte by byte, which is the order the keyed file is expected to keep, so
  // the peer can serve as a model for browses as well as for single keys.
  ASSERT_EQ(sqlite3_exec(sql, "CREATE TABLE t (k BLOB PRIMARY KEY, r BLOB) WITHOUT ROWID", nullptr,
                         nullptr, nullptr),
            SQLITE_OK);
  // A statement the peer fails (a full disk, an I/O error) is a failure of its own: the
  // comparisons after it would blame the keyed file for rows the peer never stored.
  auto run = [&](const char* text, const std::string& a, const std::string& b = "") {
    // Runs one statement to its end and returns the first column of its rows; changes return no
    // rows. The first value is bound to parameter 1 and the second, when it is not empty, to
    // parameter 2, so statements that name them in another order write ?1 and ?2.
    sqlite3_stmt* statement = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(sql, text, -1, &statement, nullptr), SQLITE_OK)
        << text << ": " << sqlite3_errmsg(sql);
    sqlite3_bind_blob(statement, 1, a.data(), static_cast<int>(a.size()), SQLITE_TRANSIENT);
    if (!b.empty())
      sqlite3_bind_blob(statement, 2, b.data(), static_cast<int>(b.size()), SQLITE_TRANSIENT);
    std::vector<std::string> rows;
    int step = 0;
    while ((step = sqlite3_step(statement)) == SQLITE_ROW)
      rows.emplace_back(static_cast<const char*>(sqlite3_column_blob(statement, 0)),
                        static_cast<size_t>(sqlite3_column_bytes(statement, 0)));
    EXPECT_EQ(step, SQLITE_DONE) << text << ": " << sqlite3_errmsg(sql);
    sqlite3_finalize(statement);
    return rows;
  };
  Keyed file;
  ASSERT_EQ(file.Open(Path("CAT"), 1), 0);
  // A fixed seed makes the same build repeat the same steps, so the step number in a failure
  // message can be reached again.
  std::mt19937 random(34);
  std::vector<std::string> names;
  // Three types and at most 300 names give at most 900 keys for 3000 steps. Keys therefore come up
  // again and again, and adds, updates and deletes meet records that exist as well as ones that do
  // not.
  for (int i = 0; i < 300; ++i) names.push_back("TABLE" + std::to_string(random() % 100000));
  auto key_of = [&] {
    return Record(static_cast<char>('A' + random() % 3), names[random() % names.size()], "")
        .substr(0, kKeyLength);
  };
  char buffer[kRecordLength];
  int32_t length = 0;
  for (int step = 0; step < 3000; ++step) {
    // A failed expectation inside run does not leave the loop by itself. Stopping here keeps the
    // first difference as the one reported, before the two sides drift further apart.
    ASSERT_FALSE(HasFailure()) << "stopped before step " << step;
    const std::string key = key_of();
    const unsigned op = random() % 8;
    SCOPED_TRACE(::testing::Message() << "step " << step << " op " << op);
    // The peer is asked before the step changes anything: whether this key has a row decides the
    // status the keyed file must answer.
    std::vector<std::string> has = run("SELECT r FROM t WHERE k = ?", key);
    if (op <= 2) {
      // The tail comes from a record with a blank type and name, cut off after its key, so the key
      // bytes are exactly those drawn. The letter before the step number shows which kind of step
      // wrote the record: v for an add, u for an update by key, h for an update of a held record.
      std::string record = key + Record(' ', "", "v" + std::to_string(step)).substr(kKeyLength);
      int32_t status = file.Add(record);
      if (has.empty()) {
        ASSERT_EQ(status, 0);
        run("INSERT INTO t VALUES (?, ?)", key, record);
      } else {
        ASSERT_EQ(status, 4);
      }
    } else if (op == 3) {
      std::string back;
      const std::string prefix = key.substr(0, 1 + random() % 20);
      int32_t status = file.Read(prefix, &back);
      std::vector<std::string> first =
          run("SELECT r FROM t WHERE k >= ? ORDER BY k LIMIT 1", prefix);
      // The first key not below the prefix is the only candidate for a match, since keys that
      // share a prefix stand together in order. The record begins with its key, so the comparison
      // can be made on the row itself.
      const bool peer_has = !first.empty() && first[0].compare(0, prefix.size(), prefix) == 0;
      ASSERT_EQ(status, peer_has ? 0 : 5);
      if (peer_has) ASSERT_EQ(back, first[0]);
    } else if (op == 4) {
      // A browse of up to 20 records from the key, forward or backward.
      const bool forward = random() % 2 == 0;
      KEY1_Handle cursor{};
      ASSERT_EQ(file.table()->basic->StartBrowse(file.word(), file.handle.object, key.data(),
                                                 kKeyLength, &cursor),
                0);
      std::vector<std::string> expected =
          forward ? run("SELECT r FROM t WHERE k >= ? ORDER BY k LIMIT 20", key)
                  : run("SELECT r FROM t WHERE k <= ? ORDER BY k DESC LIMIT 20", key);
      std::vector<std::string> seen;
      const KEY1_BasicGroup* basic = cursor.object->table->basic;
      if (!forward) {
        // Positioned on the first entry not below the key: backward reads start there.
        std::vector<std::string> at = run("SELECT r FROM t WHERE k >= ? ORDER BY k LIMIT 1", key);
        // With keys B and D and a start at C, the cursor stands on D while the peer's backward
        // list begins with B, so one read drops D. When the start key exists, both begin with it.
        // When no key is at or above it, the cursor is past the end and its first backward read
        // gives the last record, as the peer's list does.
        if (!at.empty() && at[0].compare(0, kKeyLength, key) != 0) {
          ASSERT_EQ(
              basic->ReadNext(KEY1_Word(cursor), cursor.object, 1, buffer, kRecordLength, &length),
              0);
        }
      }
      while (seen.size() < 20 && basic->ReadNext(KEY1_Word(cursor), cursor.object, forward ? 0 : 1,
                                                 buffer, kRecordLength, &length) == 0)
        seen.emplace_back(buffer, kRecordLength);
      ASSERT_EQ(seen, expected);
      int32_t reason = 0;
      ASSERT_EQ(basic->EndBrowse(KEY1_Word(cursor), cursor.object, &reason), 0);
    } else if (op == 5) {
      std::string record = key + Record(' ', "", "u" + std::to_string(step)).substr(kKeyLength);
      int32_t status = file.table()->update->UpdateByKey(
          file.word(), file.handle.object, key.data(), kKeyLength, record.data(), kRecordLength);
      ASSERT_EQ(status, has.empty() ? 5 : 0);
      // The peer is changed just where the keyed file was expected to change, so a refused update
      // must leave both sides as they were; later steps on the same key would show otherwise.
      if (!has.empty()) run("UPDATE t SET r = ?2 WHERE k = ?1", key, record);
    } else if (op == 6) {
      int32_t status = file.table()->update->DeleteByKey(file.word(), file.handle.object,
                                                         key.data(), kKeyLength);
      ASSERT_EQ(status, has.empty() ? 5 : 0);
      run("DELETE FROM t WHERE k = ?", key);
    } else {
      // A hold: update, delete or release.
      KEY1_Handle held{};
      // The hold is finished through the held handle and not by key, with a third of the holds
      // each going to an update, a delete and a release. After a release the peer is left alone,
      // so a record altered by it would be found by a later step.
      int32_t status = file.table()->update->ReadByKeyForUpdate(file.word(), file.handle.object,
                                                                key.data(), kKeyLength, buffer,
                                                                kRecordLength, &length, &held);
      ASSERT_EQ(status, has.empty() ? 5 : 0);
      if (status != 0) continue;
      ASSERT_EQ(std::string(buffer, kRecordLength), has[0]);
      const unsigned what = random() % 3;
      if (what == 0) {
        std::string record = key + Record(' ', "", "h" + std::to_string(step)).substr(kKeyLength);
        ASSERT_EQ(held.object->table->update->UpdateHeldRecord(KEY1_Word(held), held.object,
                                                               record.data(), kRecordLength),
                  0);
        run("UPDATE t SET r = ?2 WHERE k = ?1", key, record);
      } else if (what == 1) {
        ASSERT_EQ(held.object->table->update->DeleteHeldRecord(KEY1_Word(held), held.object), 0);
        run("DELETE FROM t WHERE k = ?", key);
      } else {
        ASSERT_EQ(held.object->table->update->ReleaseHeldRecord(KEY1_Word(held), held.object), 0);
      }
    }
  }
  // A browse reading on after another cursor deleted the record it had just read gets the
  // record that followed it.
  KEY1_Handle browse{}, other{};
  // Both cursors start at the first record, and the reads below confirm that they stand on the
  // same one before it is deleted. The random steps must have left at least two records, which the
  // check that next is not empty makes sure of.
  ASSERT_EQ(file.table()->basic->StartBrowse(file.word(), file.handle.object, nullptr, 0, &browse),
            0);
  ASSERT_EQ(file.table()->update->StartUpdate(file.word(), file.handle.object, nullptr, 0, &other),
            0);
  const KEY1_BasicGroup* basic = browse.object->table->basic;
  ASSERT_EQ(basic->ReadNext(KEY1_Word(browse), browse.object, 0, buffer, kRecordLength, &length),
            0);
  const std::string first(buffer, kRecordLength);
  KEY1_Handle held{};
  ASSERT_EQ(other.object->table->update->ReadNextForUpdate(KEY1_Word(other), other.object, 0,
                                                           buffer, kRecordLength, &length, &held),
            0);
  ASSERT_EQ(std::string(buffer, kRecordLength), first);
  ASSERT_EQ(held.object->table->update->DeleteHeldRecord(KEY1_Word(held), held.object), 0);
  // The follower is taken from the peer with a strict comparison, so it is the record after the
  // deleted one. A browse that lost its place would return to the start or skip a record and
  // differ from it.
  std::vector<std::string> next =
      run("SELECT r FROM t WHERE k > ? ORDER BY k LIMIT 1", first.substr(0, kKeyLength));
  run("DELETE FROM t WHERE k = ?", first.substr(0, kKeyLength));
  ASSERT_EQ(basic->ReadNext(KEY1_Word(browse), browse.object, 0, buffer, kRecordLength, &length),
            0);
  ASSERT_FALSE(next.empty());
  EXPECT_EQ(std::string(buffer, kRecordLength), next[0]);
  EXPECT_EQ(file.Close(), 0);
}

// Eight threads browsing one file with cursors of their own while two others change it:
// every call answers, every browse reads keys in order, and the locks never wait on each
// other in a circle.
TEST_F(KeyedFiles, EightBrowsersAndTwoWriters) {
  Keyed file;
  ASSERT_EQ(file.Open(Path("CAT"), 3), 0);  // no flush after each change
  for (int i = 0; i < 200; ++i)
    ASSERT_EQ(file.Add(Record('T', "N" + std::to_string(1000 + i), "x")), 0);
  std::mutex failed_lock;
  std::vector<std::string> failed;
  // The threads only collect messages, under a lock of the list's own; the list is checked after
  // they have been joined, when no other thread touches it.
  auto fail = [&](const std::string& what) {
    std::lock_guard<std::mutex> hold(failed_lock);
    failed.push_back(what);
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      char buffer[kRecordLength];
      int32_t length = 0;
      for (int round = 0; round < 20; ++round) {
        KEY1_Handle cursor{};
        if (file.table()->basic->StartBrowse(file.word(), file.handle.object, nullptr, 0,
                                             &cursor) != 0) {
          fail("start");
          continue;
        }
        std::string last;
        int32_t status = 0;
        while ((status = cursor.object->table->basic->ReadNext(
                    KEY1_Word(cursor), cursor.object, 0, buffer, kRecordLength, &length)) == 0) {
          std::string key(buffer, kKeyLength);
          // Equal keys count as a failure too, so a record read twice is caught, not just a step
          // backward. The empty string last starts with is below any key.
          if (key <= last) fail("order " + last.substr(0, 12) + " then " + key.substr(0, 12));
          last = key;
        }
        // 5 is the normal end of the file; another status means the browse was broken off by the
        // changes beside it.
        if (status != 5)
          fail("end " + std::to_string(status) + " isam " + std::to_string(*qbsiseno()) + " tree " +
               std::to_string(*qbscbecd()) + " context " + std::to_string(*qbscbccd()));
        int32_t reason = 0;
        if (cursor.object->table->basic->EndBrowse(KEY1_Word(cursor), cursor.object, &reason) != 0)
          fail("end browse");
      }
      (void)t;
    });
  }
  for (int w = 0; w < 2; ++w) {
    threads.emplace_back([&, w] {
      for (int i = 0; i < 150; ++i) {
        // The writer's number is part of the name, so the two never touch each other's keys and
        // every add is expected to succeed. W sorts after N, so these records appear and vanish
        // behind the 200 fixed ones, where a browse arrives last.
        std::string record = Record('T', "W" + std::to_string(w) + "-" + std::to_string(i), "y");
        if (int32_t status = file.Add(record); status != 0) fail("add " + std::to_string(status));
        if (file.table()->update->UpdateByKey(file.word(), file.handle.object, record.data(),
                                              kKeyLength, record.data(), kRecordLength) != 0)
          fail("update");
        // Every second record is deleted again, so the index shrinks as well as grows under the
        // browsers: each writer leaves 75 of its 150.
        if (i % 2 == 0 && file.table()->update->DeleteByKey(file.word(), file.handle.object,
                                                            record.data(), kKeyLength) != 0)
          fail("delete");
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_TRUE(failed.empty()) << ::testing::PrintToString(failed);
  // The file was opened without a flush after each change, so the changes are flushed here in one
  // call; the close and the check of the file on disk come after it.
  EXPECT_EQ(file.table()->basic->FlushFile(file.word(), file.handle.object), 0);
  EXPECT_EQ(file.Close(), 0);
  EXPECT_EQ(qbsisver(Path("CAT").c_str()), 1);
}

// Browsers on the very records a writer replaces, deletes and adds again: each browse
// moved off a changed record reads on from the record that followed, in key order, and
// every record it reads is one the writer wrote whole.
TEST_F(KeyedFiles, BrowsersOnTheRecordsAWriterChangesReadInOrder) {
  Keyed file;
  ASSERT_EQ(file.Open(Path("CAT"), 3), 0);
  constexpr int kRecords = 12;
  // Two digits throughout, from N10 to N21, so the order of the names as text is the order of the
  // numbers. With just twelve records the browsers are often on the one being changed.
  auto name = [](int k) { return "N" + std::to_string(10 + k); };
  for (int k = 0; k < kRecords; ++k) ASSERT_EQ(file.Add(Record('T', name(k), "v0")), 0);
  std::atomic<bool> writing{true};
  std::mutex failed_lock;
  std::vector<std::string> failed;
  auto fail = [&](const std::string& what) {
    std::lock_guard<std::mutex> hold(failed_lock);
    failed.push_back(what);
  };
  std::vector<std::thread> browsers;
  for (int t = 0; t < 4; ++t) {
    browsers.emplace_back([&] {
      char buffer[kRecordLength];
      int32_t length = 0;
      while (writing.load()) {
        KEY1_Handle cursor{};
        if (file.table()->basic->StartBrowse(file.word(), file.handle.object, nullptr, 0,
                                             &cursor) != 0) {
          fail("start");
          return;
        }
        std::string last;
        int32_t status = 0;
        while ((status = cursor.object->table->basic->ReadNext(
                    KEY1_Word(cursor), cursor.object, 0, buffer, kRecordLength, &length)) == 0) {
          const std::string record(buffer, static_cast<size_t>(length));
          const std::string key = record.substr(0, kKeyLength);
          if (key <= last) fail("order " + last.substr(0, 4) + " then " + key.substr(0, 4));
          // The data follows the key directly and the writer begins it with v in all versions.
          // Another byte at that place means the record was read while partly written or from the
          // wrong position.
          if (record.compare(kKeyLength, 1, "v") != 0) fail("record " + record.substr(0, 64));
          last = key;
        }
        if (status != 5) fail("end " + std::to_string(status));
        int32_t reason = 0;
        cursor.object->table->basic->EndBrowse(KEY1_Word(cursor), cursor.object, &reason);
      }
    });
  }
  for (int round = 1; round <= 60; ++round) {
    for (int k = 0; k < kRecords; ++k) {
      const std::string record = Record('T', name(k), "v" + std::to_string(round));
      // Every third round removes each record and adds it again, 20 of the 60 rounds; the others
      // replace it in place of its old version. The add is tried only after the delete succeeded.
      if (round % 3 == 0) {
        if (file.table()->update->DeleteByKey(file.word(), file.handle.object, record.data(),
                                              kKeyLength) != 0 ||
            file.Add(record) != 0)
          fail("delete and add " + name(k));
      } else if (file.table()->update->UpdateByKey(file.word(), file.handle.object, record.data(),
                                                   kKeyLength, record.data(), kRecordLength) != 0) {
        fail("replace " + name(k));
      }
    }
  }
  // Must come before the joins: the browsers start new browses until they see it.
  writing.store(false);
  for (std::thread& browser : browsers) browser.join();
  EXPECT_TRUE(failed.empty()) << ::testing::PrintToString(failed);
  EXPECT_EQ(file.Close(), 0);
  EXPECT_EQ(qbsisver(Path("CAT").c_str()), 1);
}

// Reads by key of one file run beside its changes through the same handle: a record no
// change touches is always found whole, one being changed is found as one of the versions
// written or not at all, and the close waits for the reads under way.
TEST_F(KeyedFiles, ReadsByKeyOfOneFileRunBesideItsChanges) {
  Keyed file;
  ASSERT_EQ(file.Open(Path("CAT"), 3), 0);
  constexpr int kStill = 100;
  constexpr int kChanging = 20;
  auto still = [](int k) { return Record('S', "S" + std::to_string(1000 + k), "still"); };
  auto changing = [](int k, int version) {
    return Record('W', "W" + std::to_string(1000 + k), "version " + std::to_string(version));
  };
  for (int k = 0; k < kStill; ++k) ASSERT_EQ(file.Add(still(k)), 0);
  for (int k = 0; k < kChanging; ++k) ASSERT_EQ(file.Add(changing(k, 0)), 0);
  std::atomic<bool> closing{false};
  std::mutex failed_lock;
  std::vector<std::string> failed;
  auto fail = [&](const std::string& what) {
    std::lock_guard<std::mutex> hold(failed_lock);
    failed.push_back(what);
  };
  // The readers reach the file through its table as it was opened: the object itself may
  // be gone once closed, its handle is only passed on.
  const KEY1_Table* table = file.table();
  // Answers the status as it is and fills back for a found record alone, so on 2 or 5 the caller
  // still has its earlier contents.
  auto read = [&](const std::string& key, std::string* back) {
    char buffer[kRecordLength];
    int32_t length = 0;
    const int32_t status = table->basic->ReadByKey(file.word(), file.handle.object, key.data(),
                                                   kKeyLength, buffer, kRecordLength, &length);
    if (status == 0) back->assign(buffer, static_cast<size_t>(length));
    return status;
  };
  std::vector<std::thread> readers;
  for (int t = 0; t < 6; ++t) {
    readers.emplace_back([&, t] {
      // Each reader has a generator of its own, seeded with its number, because a shared one would
      // be a data race.
      std::mt19937 random(static_cast<unsigned>(t));
      // Until the close: then every read answers 2.
      for (;;) {
        std::string back;
        const std::string record = still(static_cast<int>(random() % kStill));
        const int32_t status = read(record.substr(0, kKeyLength), &back);
        // The main thread sets closing before it calls the close, so a reader that is refused can
        // rely on the flag. A 2 seen while the flag is still false means that an open file was
        // refused.
        if (status == 2) {
          if (!closing.load()) fail("refused while open");
          return;
        }
        if (status != 0 || back != record) fail("still " + record.substr(0, 8));
        const std::string other = changing(static_cast<int>(random() % kChanging), 0);
        const int32_t other_status = read(other.substr(0, kKeyLength), &back);
        // The close may fall between the two reads. The loop then goes round once more, and the
        // first read, now refused as well, checks the flag and ends the thread.
        if (other_status == 2) continue;
        // The comparison covers the key and the 8 bytes of "version " and leaves out the number
        // after them, because any version written so far is a right answer. 5 is right as well,
        // since the read may fall between a delete and the add that follows it.
        if (other_status == 0 ? back.compare(0, kKeyLength + 8, other, 0, kKeyLength + 8) != 0
                              : other_status != 5)
          fail("changing " + other.substr(0, 8) + " status " + std::to_string(other_status));
      }
    });
  }
  for (int version = 1; version <= 30; ++version) {
    for (int k = 0; k < kChanging; ++k) {
      const std::string record = changing(k, version);
      // Versions 4, 8 and so on up to 28 are written by a delete and an add, which is when a
      // reader may find no record; the other versions are replacements.
      if (version % 4 == 0) {
        if (file.table()->update->DeleteByKey(file.word(), file.handle.object, record.data(),
                                              kKeyLength) != 0 ||
            file.Add(record) != 0)
          fail("delete and add");
      } else if (file.table()->update->UpdateByKey(file.word(), file.handle.object, record.data(),
                                                   kKeyLength, record.data(), kRecordLength) != 0) {
        fail("replace");
      }
    }
  }
  closing.store(true);
  // The readers are still running here on purpose. Joining them first would never end, since it is
  // the refusal after the close that stops them.
  EXPECT_EQ(file.Close(), 0);
  for (std::thread& reader : readers) reader.join();
  EXPECT_TRUE(failed.empty()) << ::testing::PrintToString(failed);
  EXPECT_EQ(qbsisver(Path("CAT").c_str()), 1);
}

// A read by key leaves the file's position where a read for update left it: the update of
// the held record changes that record, not the one read since.
TEST_F(KeyedFiles, AReadByKeyLeavesTheHeldRecordOfTheFileInPlace) {
  Keyed file;
  ASSERT_EQ(file.Open(Path("CAT"), 1), 0);
  for (const char* name : {"A", "B"}) ASSERT_EQ(file.Add(Record('T', name, name)), 0);
  char buffer[kRecordLength];
  int32_t length = 0;
  KEY1_Handle held{};
  ASSERT_EQ(file.table()->update->ReadByKeyForUpdate(file.word(), file.handle.object, "TA", 2,
                                                     buffer, kRecordLength, &length, &held),
            0);
  std::string back;
  // This read goes through the same file handle as the hold. If it moved the file's position, the
  // update below would be applied while the file stood on B.
  ASSERT_EQ(file.Read(Record('T', "B", "").substr(0, kKeyLength), &back), 0);
  const std::string changed = Record('T', "A", "changed");
  EXPECT_EQ(held.object->table->update->UpdateHeldRecord(KEY1_Word(held), held.object,
                                                         changed.data(), kRecordLength),
            0);
  ASSERT_EQ(file.Read(Record('T', "A", "").substr(0, kKeyLength), &back), 0);
  EXPECT_EQ(back, changed);
  // Reading A back is not enough: B is read as well, to show that the changed bytes did not land
  // on the record read in between.
  ASSERT_EQ(file.Read(Record('T', "B", "").substr(0, kKeyLength), &back), 0);
  EXPECT_EQ(back, Record('T', "B", "B"));
  EXPECT_EQ(file.Close(), 0);
  EXPECT_EQ(qbsisver(Path("CAT").c_str()), 1);
}

}  // namespace
