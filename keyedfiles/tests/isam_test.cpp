// Databases: the field descriptors and what they derive, the key order of index files,
// the files a new database is made of, and its lifecycle (create, open, close, flush,
// destroy, rename, a new index file) with the start and end of the service.
#include "isam_test.h"

#include <sys/stat.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <thread>
#include <vector>

#include "isam/descriptors.h"
#include "isam/format.h"
#include "isam/key_order.h"
#include "isam/state.h"
#include "kf_messages.h"
#include "qbscore/qbstr.h"
#include "qfn/bytes.h"
#include "qtest/trace_capture.h"
#include "testing/memory_file_system.h"
#include "testing/process_end.h"

namespace {

using namespace qbsfiles::isam;
using kftest::IsamError;

// Each row feeds one descriptor to DeclareField and checks the four values it derives;
// DeriveLayout then adds such fields up into the shape of a record.
TEST(IsamDescriptors, TypeCodesLengthsAndRecordShape) {
  struct Case {
    const char* descriptor;
    uint8_t type;
    uint32_t length;
    // Bytes the field adds to the minimum record length. A string has length 0 but counts 1,
    // because its closing NUL is stored even when it is empty.
    uint32_t counted;
    bool variable;
  };
  // The rows pin the edge cases: type letters in either case, a length given to a fixed type
  // ignored (I:5 stays 4), B0 raised to 1 and B40000 cut to 32767. C or S with a length becomes
  // I_CHAR, without one a string. An unknown letter still yields a field: Q is a string that
  // counts 0, Q:0 a character field of 1.
  const Case cases[] = {
      {"X,I", I_INTEGER, 4, 4, false},        {"X,u", I_UNSIGNED, 4, 4, false},
      {"X,H", I_HALF, 2, 2, false},           {"X,L", I_LONG, 4, 4, false},
      {"X,F", I_FLOAT, 4, 4, false},          {"X,D", I_DOUBLE, 8, 8, false},
      {"NOTE,B", I_BINARY, 1, 1, false},      {"NOTE,B0", I_BINARY, 1, 1, false},
      {"NOTE,B:40", I_BINARY, 40, 40, false}, {"NOTE,B40000", I_BINARY, 32767, 32767, false},
      {"X,C", I_CSTRING, 0, 1, true},         {"X,C1", I_CHAR, 1, 1, false},
      {"X,C:1", I_CHAR, 1, 1, false},         {"X,S:12", I_CHAR, 12, 12, false},
      {"X,c8", I_CHAR, 8, 8, false},          {"X,I:5", I_INTEGER, 4, 4, false},
      {"X,S", I_STRING, 0, 1, true},          {"X", I_STRING, 0, 1, false},
      {"X,Q", I_STRING, 0, 0, false},         {"X,", I_STRING, 0, 0, false},
      {"X,Q:0", I_CHAR, 1, 1, false},         {"X,Sfoo,C8", I_STRING, 0, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.descriptor);
    FieldDeclaration field = DeclareField(c.descriptor);
    EXPECT_EQ(field.type, c.type);
    EXPECT_EQ(field.length, c.length);
    EXPECT_EQ(field.counted, c.counted);
    EXPECT_EQ(field.variable, c.variable);
  }

  // NAME counts 1, AGE 4 and CODE 8, which makes 13 data bytes; the minimum of 17 also holds the
  // 4-byte length word in front of each record.
  RecordLayout pay = DeriveLayout({"NAME,S", "AGE,I", "CODE,C8"});
  EXPECT_EQ(pay.types, (std::vector<uint8_t>{I_STRING, I_INTEGER, I_CHAR}));
  EXPECT_EQ(pay.minimum_record_length, 17u);
  EXPECT_FALSE(pay.fixed_length);
  // Without a string field the length cannot vary: 4 + 8 data bytes and the length word give 16,
  // and the layout is marked fixed.
  RecordLayout fixed = DeriveLayout({"AGE,I", "CODE,C8"});
  EXPECT_EQ(fixed.minimum_record_length, 16u);
  EXPECT_TRUE(fixed.fixed_length);
  // The minimum length stops at 32767.
  EXPECT_EQ(DeriveLayout({"A,B30000", "B,B30000"}).minimum_record_length, 32767u);
}

// SplitDescriptors must find exactly the announced number of NUL-ended names and use up every
// byte. HeaderWordsFit checks the two header words against the file size before the names are
// read.
TEST(IsamDescriptors, HeaderBlocksThatDoNotHoldTheirFieldsAreRefused) {
  auto names = [](const std::string& bytes) {
    return std::vector<char>(bytes.begin(), bytes.end());
  };
  // The explicit length 6 matters: built from the literal alone, the string would end at the first
  // NUL and hold just "A".
  EXPECT_TRUE(SplitDescriptors(names(std::string("A\0B,I\0", 6)), 2).has_value());
  EXPECT_FALSE(SplitDescriptors(names(std::string("A\0B,I", 5)), 2));     // no last NUL
  EXPECT_FALSE(SplitDescriptors(names(std::string("A\0B,I\0", 6)), 3));   // fewer fields
  EXPECT_FALSE(SplitDescriptors(names(std::string("A\0B\0C\0", 6)), 2));  // bytes left over
  // The names start after two 4-byte words, so 6 bytes of names need a file of at least 8 + 6 = 14
  // bytes.
  EXPECT_TRUE(HeaderWordsFit(6, 2, 14));
  EXPECT_FALSE(HeaderWordsFit(6, 2, 13));   // names past the end of the file
  EXPECT_FALSE(HeaderWordsFit(6, 0, 100));  // no field
  // A descriptor takes at least its NUL, so there can't be more fields than bytes of names.
  EXPECT_FALSE(HeaderWordsFit(1, 2, 100));  // two fields in one byte
  // Added in 32 bits, 0xFFFFFFFF + 8 would wrap to 7 and seem to fit in 100 bytes, so the check
  // must not overflow.
  EXPECT_FALSE(HeaderWordsFit(0xFFFFFFFFu, 1, 100));
}

// The key order is part of the file format: this table pins it.
TEST(IsamKeyOrder, GoldenOrderOfEveryClass) {
  // A bare object filled by hand: I_keycmp needs only the field types, the lengths and the key
  // fields of each index, no files and no registration.
  isam_db db;
  db.field_count = 6;
  db.types = {I_STRING, I_INTEGER, I_CSTRING, I_DOUBLE, I_UNSIGNED, I_CHAR};
  db.lengths = {0, 4, 0, 8, 4, 3};
  // The number given here is the first byte of every key of that index; the fields are positions
  // in db.types. The database owns the index objects.
  auto index = [&](int number, std::vector<int> fields) {
    auto made = std::make_unique<isam_index>();
    made->number = number;
    made->key_fields = std::move(fields);
    db.own_indexes.push_front(std::move(made));
  };
  index(3, {0, 1});  // a string, then an integer
  index(4, {2});     // a string compared bytewise
  index(5, {3});     // a double
  index(6, {4, 5});  // unsigned, then three characters
  // I_keycmp receives nothing but key bytes, so it finds the types of the key fields through the
  // current database. It must be set before the first comparison.
  SetCurrentDb(&db);

  using Key = std::vector<uint8_t>;
  // Builds a class byte and a string. The NUL is left off for character fields, which have a fixed
  // length, and for keys cut short on purpose.
  auto text = [](uint8_t cls, const std::string& s, bool nul = true) {
    Key k{cls};
    k.insert(k.end(), s.begin(), s.end());
    if (nul) k.push_back(0);
    return k;
  };
  // Appends a little-endian word to any key, so calls nest to build keys of several fields. Signed
  // and unsigned values are stored alike; the class decides how they compare.
  auto word = [](Key k, uint32_t v) {
    uint8_t b[4];
    qfn::StoreLE32(b, v);
    k.insert(k.end(), b, b + 4);
    return k;
  };
  auto real = [](double v) {
    Key k{5};
    uint8_t b[8];
    qfn::StoreLE64(b, std::bit_cast<uint64_t>(v));
    k.insert(k.end(), b, b + 8);
    return k;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* what;
    Key a;
    Key b;
    int order;
  };
  // Class 0 holds index descriptions, 0xFE holes by offset, 0xFF holes by size, and other numbers
  // the keys of an index. Many rows would fail under a plain byte comparison: 0x80000000 is stored
  // as 00 00 00 80 and 1 as 01 00 00 00, so bytes put the first lower, which is right for signed
  // offsets and wrong for unsigned sizes.
  const Case cases[] = {
      {"classes by their first byte", text(0, "ZZ"), text(3, "A"), -1},
      {"the class byte alone is below its class", Key{3}, text(3, ""), -1},
      {"two class bytes alone are equal", Key{0xFE}, Key{0xFE}, 0},
      {"descriptions by name, case-blind", text(0, "AB"), text(0, "ab"), 0},
      {"descriptions stop at the name's NUL", text(0, "AB"), word(text(0, "AB"), 7), 0},
      {"a shorter name first", text(0, "AB"), text(0, "ABC"), -1},
      {"Physical Index after an index named P", text(0, "P"), text(0, "Physical Index"), -1},
      {"strings case-blind", word(text(3, "smith"), 1), word(text(3, "SMITH"), 1), 0},
      {"then the integer, signed", word(text(3, "SMITH"), 0xFFFFFFFFu), word(text(3, "SMITH"), 1),
       -1},
      {"a partial key below its full keys", text(3, "SMITH"), word(text(3, "SMITH"), 0x80000000u),
       -1},
      {"a partial key above lower strings", text(3, "SMITH"), word(text(3, "SMIT"), 5), 1},
      {"all key fields equal, whatever follows", word(word(text(3, "A"), 1), 9),
       word(text(3, "A"), 1), 0},
      {"a bytewise string keeps its case", text(4, "a"), text(4, "B"), 1},
      {"doubles", real(-1.5), real(2.0), -1},
      {"-0.0 equals 0.0", real(-0.0), real(0.0), 0},
      {"NaN above every number", real(nan), real(std::numeric_limits<double>::infinity()), 1},
      {"NaNs are equal", real(nan), real(-nan), 0},
      {"unsigned", word(Key{6}, 0xFFFFFFFFu), word(Key{6}, 1), 1},
      {"characters over their length",
       text(6,
            std::string("\x01\0\0\0"
                        "abc",
                        7),
            false),
       text(6,
            std::string("\x01\0\0\0"
                        "abd",
                        7),
            false),
       -1},
      {"offset holes signed", word(Key{0xFE}, 0x80000000u), word(Key{0xFE}, 1), -1},
      {"size holes unsigned", word(Key{0xFF}, 0x80000000u), word(Key{0xFF}, 1), 1},
      {"equal size holes", word(Key{0xFF}, 100), word(Key{0xFF}, 100), 0},
      {"an index of no object compares bytewise", text(9, "b"), text(9, "a"), 1},
      {"a short hole key", Key{0xFF, 1}, word(Key{0xFF}, 0), 1},
      {"a string without its NUL ends with the key", text(3, "AB", false), text(3, "AB"), 0},
      {"a truncated integer", Key{3, 'A', 0, 1}, word(text(3, "A"), 1), -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The result must be exactly -1, 0 or 1, not just any value of the right sign.
    EXPECT_EQ(I_keycmp(c.a.data(), static_cast<int>(c.a.size()), c.b.data(),
                       static_cast<int>(c.b.size())),
              c.order);
    // The swapped call must give the opposite sign. A tree searched with an order that depends on
    // the side of an argument would miss keys it holds.
    EXPECT_EQ(I_keycmp(c.b.data(), static_cast<int>(c.b.size()), c.a.data(),
                       static_cast<int>(c.a.size())),
              -c.order);
  }
  // The database is a local of this test; the current pointer must not outlive it.
  SetCurrentDb(nullptr);
}

TEST(IsamService, ErrorTextsAndCalls) {
  EXPECT_STREQ(qbsismsg(0), "No Isam error");
  EXPECT_STREQ(qbsismsg(12), "Isam index file possibly corrupted");
  EXPECT_STREQ(qbsismsg(25), "key number >= key count");
  EXPECT_STREQ(qbsismsg(26), "Unknown isam error number");
  EXPECT_STREQ(qbsismsg(-1), "Unknown isam error number");
  // Before the first start there is no database to find.
  int bogus = 0;
  // The address is that of an int, far smaller than an isam_db, so the call has to refuse it by
  // looking the address up and not by reading through it.
  EXPECT_EQ(qbsisclo(reinterpret_cast<isam_db*>(&bogus)), -1);
  EXPECT_EQ(IsamError(), 1);
  EXPECT_EQ(qbsisdbh("PAY"), nullptr);
  EXPECT_EQ(IsamError(), 1);
  EXPECT_EQ(qbsisfls(reinterpret_cast<isam_db*>(&bogus)), -1);
  qtest::TraceCapture trace;
  *qbsiseno() = 7;
  // Prints the text of the error number that qbsiseno points to, which was set to 7 by hand just
  // above.
  qbsisprt();
  EXPECT_TRUE(trace.Has("Error reading or writing file")) << trace.Text();
}

// Tests that end the service, to close its files or empty the registry, start it again with
// qbsisini(16, 8192) before they return, so that later steps find it running.
class IsamLifecycle : public kftest::IsamTest {};

TEST_F(IsamLifecycle, GoldenFilesOfANewDatabase) {
  std::string pay = MakePay();
  EXPECT_EQ(kftest::FileBytes(pay + ".DB"), kftest::Fixture("isam/pay_new.db.hex"));
  // Without this end the index file could still have blocks in the buffer pool, and the comparison
  // with the fixture would read an incomplete file.
  ASSERT_EQ(qbsisxit(), 1);  // the index file is closed with the service
  EXPECT_EQ(kftest::FileBytes(pay + ".IDX"), kftest::Fixture("isam/pay_new.idx.hex"));
  // Owner-only files.
  struct stat st;
  ASSERT_EQ(stat((pay + ".DB").c_str(), &st), 0);
  // The mask drops the file type bits that st_mode also carries.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(qbsisini(16, 8192), 1);

  // Read back: the names, types and lengths of the header.
  isam_db* db = qbsisopn((pay + ".OLD").c_str(), 0);  // PAY.OLD names the same files
  ASSERT_NE(db, nullptr) << qbsismsg(IsamError());
  EXPECT_EQ(db->field_count, 3u);
  EXPECT_STREQ(db->descriptors[2], "CODE,C8");
  // The descriptor list ends with a null pointer, like the field lists passed to qbsiscrt.
  EXPECT_EQ(db->descriptors[3], nullptr);
  EXPECT_EQ(db->types, (std::vector<uint8_t>{I_STRING, I_INTEGER, I_CHAR}));
  EXPECT_EQ(db->lengths[2], 8u);
  EXPECT_EQ(db->minimum_record_length, 17u);
  EXPECT_FALSE(db->fixed_length);
  // Two header words of 4 bytes, then "NAME,S", "AGE,I" and "CODE,C8" with their NULs: 8 + 7 + 6 +
  // 8 = 29.
  EXPECT_EQ(db->data_start, 29u);
  ASSERT_EQ(db->index_count, 1);
  EXPECT_EQ(db->own_indexes.front()->name, "Physical Index");
  // The physical index lists every field of the record, by position.
  EXPECT_EQ(db->own_indexes.front()->key_fields, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(qbsisclo(db), 1);
}

TEST_F(IsamLifecycle, CreateRefusesWhatExistsAndBadFieldLists) {
  std::string pay = MakePay();
  // Opened and closed earlier in the process: still registered.
  qtest::TraceCapture trace;
  // Here the registry refuses the name; in the loop below OTHER is not registered, so the refusal
  // has to come from the files on disk.
  EXPECT_EQ(qbsiscrt(pay.c_str(), 512, kftest::kPayFields), nullptr);
  EXPECT_EQ(IsamError(), 3);
  EXPECT_TRUE(trace.Has("Database " + pay + " already exists")) << trace.Text();

  // Files on disk that no object of this process knows are not overwritten either.
  for (const char* extension : {".DB", ".IDX"}) {
    SCOPED_TRACE(extension);
    std::string other = Path(std::string("OTHER") + extension);
    kftest::WriteBytes(other, {1, 2, 3});
    EXPECT_EQ(qbsiscrt(Path("OTHER").c_str(), 512, kftest::kPayFields), nullptr);
    EXPECT_EQ(IsamError(), 3);
    EXPECT_EQ(kftest::FileBytes(other), (std::vector<uint8_t>{1, 2, 3}));
    // Removed so that the next round tests its extension alone; a leftover OTHER.DB would cause
    // the refusal meant for OTHER.IDX.
    std::remove(other.c_str());
  }

  // No field, or only empty ones: error 18 and no data file.
  const char* none[] = {nullptr};
  const char* empty[] = {"", "", nullptr};
  for (const char* const* fields :
       {static_cast<const char* const*>(none), static_cast<const char* const*>(empty)}) {
    EXPECT_EQ(qbsiscrt(Path("EMPTY").c_str(), 512, fields), nullptr);
    EXPECT_EQ(IsamError(), 18);
    EXPECT_FALSE(qbsfiles::CurrentFileSystem().Exists(Path("EMPTY.DB")));
  }
  // A name of 261 characters cannot be built (error 16); one of 260 can.
  EXPECT_EQ(qbsiscrt(std::string(261, 'n').c_str(), 512, kftest::kPayFields), nullptr);
  EXPECT_EQ(IsamError(), 16);
  // A block size above the pool's buffers: error 20, no file left.
  EXPECT_EQ(qbsiscrt(Path("BIG").c_str(), 16384, kftest::kPayFields), nullptr);
  EXPECT_EQ(IsamError(), 20);
  // Neither file may remain, or a second try with a valid block size would be refused with error
  // 3.
  EXPECT_FALSE(qbsfiles::CurrentFileSystem().Exists(Path("BIG.DB")));
  EXPECT_FALSE(qbsfiles::CurrentFileSystem().Exists(Path("BIG.IDX")));
}

TEST_F(IsamLifecycle, OpensCountAndModesStayFixed) {
  std::string pay = MakePay();
  isam_db* first = qbsisopn(pay.c_str(), 0);
  ASSERT_NE(first, nullptr);
  // A second open of a registered name hands back the same object and raises its count, so each
  // open needs its own qbsisclo.
  EXPECT_EQ(qbsisopn(pay.c_str(), 0), first);
  EXPECT_EQ(first->open_count, 2);
  // Read-only, then read/write: refused, the count stays.
  EXPECT_EQ(qbsisopn(pay.c_str(), 2), nullptr);
  EXPECT_EQ(IsamError(), 16);
  EXPECT_EQ(first->open_count, 2);
  EXPECT_EQ(qbsisclo(first), 1);  // only counts
  EXPECT_NE(first->data_file, nullptr);
  EXPECT_EQ(qbsisclo(first), 1);  // closes both files
  EXPECT_EQ(first->data_file, nullptr);
  EXPECT_EQ(first->descriptions, nullptr);
  EXPECT_EQ(first->open_count, 0);
  // Closed already: error 1, the count stays at 0.
  EXPECT_EQ(qbsisclo(first), -1);
  EXPECT_EQ(IsamError(), 1);
  EXPECT_EQ(first->open_count, 0);
  // The closed object is the one found and opened again, now read/write.
  EXPECT_EQ(qbsisdbh(pay.c_str()), first);
  // The mode is fixed only while the database is open. After the last close the same object can be
  // opened in another mode, though read/write was refused above.
  EXPECT_EQ(qbsisopn(pay.c_str(), 2), first);
  EXPECT_EQ(first->mode, kModeReadWrite);
  // Names compare exactly: another spelling is another database.
  EXPECT_EQ(qbsisdbh((dir_ + "/pay").c_str()), nullptr);
  EXPECT_EQ(IsamError(), 1);
  // The spelling is not in the registry, so the open goes to the disk and reports error 10 for a
  // missing file. This needs a file system that tells PAY from pay.
  EXPECT_EQ(qbsisopn((dir_ + "/pay").c_str(), 0), nullptr);
  EXPECT_EQ(IsamError(), 10);
  EXPECT_EQ(qbsisclo(first), 1);
}

TEST_F(IsamLifecycle, AMissingIndexFileAllowsReadingOnly) {
  std::string pay = MakePay();
  // Ending the service closes the index file and forgets the object, so the opens below meet the
  // missing file afresh.
  ASSERT_EQ(qbsisxit(), 1);
  ASSERT_EQ(std::remove((pay + ".IDX").c_str()), 0);
  ASSERT_EQ(qbsisini(16, 8192), 1);
  EXPECT_EQ(qbsisopn(pay.c_str(), 2), nullptr);
  EXPECT_EQ(IsamError(), 12);
  isam_db* db = qbsisopn(pay.c_str(), 0);
  ASSERT_NE(db, nullptr);
  // The successful open clears the error 12 left by the refused one.
  EXPECT_EQ(IsamError(), 0);
  EXPECT_FALSE(db->has_index_file);
  ASSERT_EQ(db->index_count, 1);
  EXPECT_EQ(db->own_indexes.front()->name, "Physical Index");
  // With no index file to read descriptions from, the open still supplies the physical index, with
  // number 0, so the records can be walked.
  EXPECT_EQ(db->own_indexes.front()->number, 0);
  EXPECT_EQ(qbsisclo(db), 1);
}

TEST_F(IsamLifecycle, HeadersThatDoNotDescribeTheirFileAreRefused) {
  std::string pay = MakePay();
  ASSERT_EQ(qbsisxit(), 1);
  // A correct header of 29 bytes: the names length 21 at offset 0, the field count 3 at offset 4,
  // the names from offset 8.
  const std::vector<uint8_t> good = kftest::Fixture("isam/pay_new.db.hex");
  struct Case {
    const char* what;
    size_t offset;
    std::vector<uint8_t> bytes;
    size_t keep;  // bytes of the file kept (0: all)
  };
  // Each row spoils one thing. A names length of 0x16 = 22 needs 8 + 22 = 30 bytes, one more than
  // there are; offset 28 is the NUL of "CODE,C8"; 0x7FFFFFFF + 8 would overflow a signed 32-bit
  // sum.
  const Case cases[] = {
      {"names past the end of the file", 0, {0x16}, 0},
      {"no field", 4, {0}, 0},
      {"more fields than descriptors", 4, {4}, 0},
      {"fewer fields than descriptors", 4, {2}, 0},
      {"the last descriptor without its NUL", 28, {'X'}, 0},
      {"a header cut short", 0, {}, 6},
      {"a huge names length", 0, {0xFF, 0xFF, 0xFF, 0x7F}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> bytes = good;
    // Overwrites in place, so the size stays the same; the row that only cuts the file has no
    // bytes to copy.
    std::copy(c.bytes.begin(), c.bytes.end(), bytes.begin() + static_cast<long>(c.offset));
    if (c.keep != 0) bytes.resize(c.keep);
    kftest::WriteBytes(pay + ".DB", bytes);
    // Every round has its own start and end of the service, so that no object or open file of the
    // previous round answers for this one.
    ASSERT_EQ(qbsisini(16, 8192), 1);
    qtest::TraceCapture trace;
    EXPECT_EQ(qbsisopn(pay.c_str(), 0), nullptr);
    EXPECT_EQ(IsamError(), 7);
    EXPECT_TRUE(trace.Has("Unable to read database header")) << trace.Text();
    ASSERT_EQ(qbsisxit(), 1);
  }
  ASSERT_EQ(qbsisini(16, 8192), 1);
}

TEST_F(IsamLifecycle, DestroyAndRename) {
  std::string pay = MakePay();
  // Registered databases are in use.
  EXPECT_EQ(qbsisdst(pay.c_str()), -1);
  EXPECT_EQ(IsamError(), 3);
  EXPECT_EQ(qbsisren(pay.c_str(), Path("NEW").c_str()), -1);
  EXPECT_EQ(IsamError(), 3);
  // The end empties the registry, which is what makes the names free to rename and destroy.
  // MakePay registers OTHER again, hence the second end and start below.
  ASSERT_EQ(qbsisxit(), 1);
  ASSERT_EQ(qbsisini(16, 8192), 1);
  std::string other = MakePay("OTHER");
  ASSERT_EQ(qbsisxit(), 1);
  ASSERT_EQ(qbsisini(16, 8192), 1);
  // Kept to show that the refused rename leaves the target's bytes alone.
  const std::vector<uint8_t> other_db = kftest::FileBytes(other + ".DB");

  // Onto an existing database: refused, both untouched.
  EXPECT_EQ(qbsisren(pay.c_str(), other.c_str()), -1);
  EXPECT_EQ(IsamError(), 15);
  EXPECT_EQ(kftest::FileBytes(other + ".DB"), other_db);
  EXPECT_TRUE(qbsfiles::CurrentFileSystem().Exists(pay + ".DB"));
  // Only the index file's new name is taken: the data file gets its old name back.
  kftest::WriteBytes(Path("HALF.IDX"), {9});
  // The data file can move but the index file cannot. Left halfway, the pair would be split over
  // two names, so the first rename has to be undone.
  EXPECT_EQ(qbsisren(pay.c_str(), Path("HALF").c_str()), -1);
  EXPECT_EQ(IsamError(), 15);
  EXPECT_TRUE(qbsfiles::CurrentFileSystem().Exists(pay + ".DB"));
  EXPECT_FALSE(qbsfiles::CurrentFileSystem().Exists(Path("HALF.DB")));
  EXPECT_EQ(kftest::FileBytes(Path("HALF.IDX")), std::vector<uint8_t>{9});

  ASSERT_EQ(qbsisren(pay.c_str(), Path("MOVED").c_str()), 1);
  EXPECT_FALSE(qbsfiles::CurrentFileSystem().Exists(pay + ".IDX"));
  // Opening read/write also proves that the index file moved along, since without one this mode is
  // refused with error 12.
  isam_db* moved = qbsisopn(Path("MOVED").c_str(), 2);
  ASSERT_NE(moved, nullptr);
  EXPECT_EQ(qbsisclo(moved), 1);

  EXPECT_EQ(qbsisdst(other.c_str()), 1);
  EXPECT_FALSE(qbsfiles::CurrentFileSystem().Exists(other + ".DB"));
  EXPECT_FALSE(qbsfiles::CurrentFileSystem().Exists(other + ".IDX"));
  // Nothing left to remove: both tried, error 10.
  EXPECT_EQ(qbsisdst(other.c_str()), -1);
  EXPECT_EQ(IsamError(), 10);
}

TEST_F(IsamLifecycle, ANewIndexFile) {
  std::string pay = MakePay();
  isam_db* db = qbsisopn(pay.c_str(), 2);
  ASSERT_NE(db, nullptr);
  // The old file is closed first; without leave to overwrite it stays, and the database
  // has no index objects.
  EXPECT_EQ(qbsisnew(db, 1024, 0), -1);
  EXPECT_EQ(IsamError(), 21);
  EXPECT_EQ(db->index_count, 0);
  EXPECT_FALSE(db->has_index_file);
  // The block size is read from the file itself: 512 shows the old file is still there, 1024 below
  // that the new one took its place.
  EXPECT_EQ(qbscbbls((pay + ".IDX").c_str()), 512);
  ASSERT_EQ(qbsisnew(db, 1024, 1), 1);
  EXPECT_EQ(db->index_count, 1);
  EXPECT_EQ(qbscbbls((pay + ".IDX").c_str()), 1024);
  // No file of the working name may be left beside the finished index file.
  EXPECT_FALSE(qbsfiles::CurrentFileSystem().Exists(pay + ".IDX.NEW"));
  EXPECT_EQ(qbsisclo(db), 1);
  // A closed database has no files to give a new index file to.
  EXPECT_EQ(qbsisnew(db, 512, 1), -1);
  EXPECT_EQ(IsamError(), 1);
}

TEST_F(IsamLifecycle, TwoThreadsOpeningOneNameMakeOneObject) {
  std::string pay = MakePay();
  // Whether the two opens overlap depends on timing, so the race is tried twenty times.
  for (int round = 0; round < 20; ++round) {
    ASSERT_EQ(qbsisxit(), 1);  // empties the registry
    ASSERT_EQ(qbsisini(16, 8192), 1);
    // Each thread writes its own element and both are joined before the reads, so the array needs
    // no lock.
    isam_db* opened[2] = {nullptr, nullptr};
    std::thread a([&] { opened[0] = qbsisopn(pay.c_str(), 0); });
    std::thread b([&] { opened[1] = qbsisopn(pay.c_str(), 0); });
    a.join();
    b.join();
    ASSERT_NE(opened[0], nullptr);
    ASSERT_EQ(opened[0], opened[1]);
    // Both opens must be counted. A lost race would show as two objects or a count of 1. The
    // database stays open here; the next round's qbsisxit closes it.
    EXPECT_EQ(opened[0]->open_count, 2);
  }
}

TEST_F(IsamLifecycle, ObjectsAreValidatedBeforeTheirLockIsTaken) {
  std::string pay = MakePay();
  isam_db* db = qbsisopn(pay.c_str(), 2);
  ASSERT_NE(db, nullptr);
  qbsfiles::SharedLock* lock = nullptr;
  // A properly constructed object that was never registered: being an isam_db is not enough to be
  // accepted.
  isam_db stranger;
  {
    qtest::TraceCapture trace;
    EXPECT_EQ(check_db(&stranger, &lock), 0);
    EXPECT_EQ(IsamError(), 1);
    EXPECT_EQ(lock, nullptr);
    EXPECT_TRUE(trace.Has("Invalid DB object detected")) << trace.Text();
  }
  // Valid: the lock is held until given back (a second taker would wait).
  ASSERT_EQ(check_db(db, &lock), 1);
  EXPECT_EQ(lock, &db->lock);
  // A failed try_lock shows that check_db returned with the lock held; the caller has to give it
  // back with unlock.
  EXPECT_FALSE(db->lock.try_lock());
  unlock(lock);

  isam_index* own = db->own_indexes.front().get();
  isam_index foreign;
  struct Case {
    const char* what;
    isam_index* index;
    IndexKind kind;
    int valid;
  };
  const Case cases[] = {
      {"an own index as either", own, IndexKind::kEither, 1},
      {"an own index is no user cursor", own, IndexKind::kUserCursors, 0},
      {"an object of no list", &foreign, IndexKind::kEither, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(valid_index(db, c.index, c.kind), c.valid);
    if (c.valid == 0) EXPECT_EQ(IsamError(), 2);
    // valid_index checks and lets go, so the lock can be taken here. It is released at once, or
    // lock_index below would wait on it.
    EXPECT_TRUE(db->lock.try_lock()) << "valid_index keeps no lock";
    db->lock.unlock();
    // Same check as valid_index, but on success the lock stays with the caller, so the index
    // cannot change between check and use.
    EXPECT_EQ(lock_index(db, c.index, c.kind, &lock), c.valid);
    EXPECT_EQ(db->lock.try_lock(), c.valid == 0) << "lock_index keeps the lock only when valid";
    // The pointer still holds the value of the previous round, so lock_index must set it to null
    // itself when it refuses.
    EXPECT_EQ(lock != nullptr, c.valid == 1) << "a lock given back is not handed out";
    // One unlock serves both outcomes: a valid index leaves the lock taken by lock_index, an
    // invalid one the lock just taken by try_lock.
    db->lock.unlock();
  }
  // The database is checked before the index: the error is 1, not 2.
  EXPECT_EQ(valid_index(&stranger, own, IndexKind::kEither), 0);
  EXPECT_EQ(IsamError(), 1);
  // lock_dbname finds the registered object by its exact name and counts the use.
  isam_db* named = lock_dbname(pay.c_str(), &lock);
  ASSERT_EQ(named, db);
  EXPECT_EQ(db->open_count, 2);
  // Takes back the use counted by lock_dbname while its lock is still held, so that the qbsisclo
  // at the end is the last close.
  --db->open_count;
  unlock(lock);
  EXPECT_EQ(lock_dbname((dir_ + "/pAY").c_str(), &lock), nullptr);
  EXPECT_EQ(IsamError(), 1);
  EXPECT_EQ(qbsisclo(db), 1);
}

TEST_F(IsamLifecycle, StartsAndEndsCount) {
  std::string pay = MakePay();
  isam_db* db = qbsisopn(pay.c_str(), 2);
  ASSERT_NE(db, nullptr);
  // A second start with larger sizes changes nothing.
  ASSERT_EQ(qbsisini(64, 32768), 1);
  EXPECT_EQ(qbscbbus(), 8192);
  EXPECT_EQ(qbsisxit(), 1);
  EXPECT_EQ(qbsisdbh(pay.c_str()), db);
  EXPECT_NE(db->data_file, nullptr);
  // The last end closes every database and empties the registry.
  EXPECT_EQ(qbsisxit(), 1);
  EXPECT_EQ(qbsisdbh(pay.c_str()), nullptr);
  // After the last end db is no more than an address; qbsisclo has to miss it in the registry
  // before reading anything through it.
  EXPECT_EQ(qbsisclo(db), -1);
  EXPECT_EQ(IsamError(), 1);
  EXPECT_EQ(qbsisxit(), 1);  // nothing started: nothing to end
  ASSERT_EQ(qbsisini(16, 8192), 1);
}

// Faults of the disk, through the in-memory file system.
class IsamFaults : public ::testing::Test {
 protected:
  // Every test gets its own empty file system, installed before any database call, so faults and
  // files do not carry over.
  void SetUp() override { qbsfiles::InstallFileSystem(&fs_); }
  void TearDown() override {
    // The service ends first, so its files are closed through fs_ while it is still installed;
    // only then is the default put back.
    qbsisxit();
    qbsfiles::InstallFileSystem(nullptr);
  }
  qbsfiles::testing::MemoryFileSystem fs_;
};

TEST_F(IsamFaults, AFailedDataSyncFailsEveryFlushUntilReopened) {
  const std::string base = ::testing::TempDir() + "/QBSMSG_isam_flush";
  kftest::WriteMessageBase(base);
  setenv("QBS_QBSMSGBASE", base.c_str(), 1);
  qbstrcmd("ENABLE ERRLOG WARNING");
  // No qbsisini precedes this; creating a database starts the service by itself, which makes the
  // call below the second start.
  isam_db* db = qbsiscrt("PAY", 512, kftest::kPayFields);
  ASSERT_NE(db, nullptr);
  ASSERT_EQ(qbsisini(8, 8192), 1);  // a second start: the end below only counts
  // One PAY record of 14 bytes: "A" with its NUL, the integer 1 in little-endian order, and the 8
  // characters of the code.
  std::vector<uint8_t> record = {'A', 0, 1, 0, 0, 0, 'C', '0', '0', '0', '0', '0', '0', '1'};
  ASSERT_EQ(qbsisad2(db, nullptr, nullptr, 0, record.data(), static_cast<int>(record.size())), 1);
  fs_.FailSync(1, "PAY.DB");
  kftest::MessageCapture messages;
  qtest::TraceCapture trace;
  EXPECT_EQ(qbsisfls(db), -1);
  EXPECT_EQ(IsamError(), 7);
  EXPECT_TRUE(messages.Has("QBS0101 Data file PAY.DB could not be written to disk"))
      << ::testing::PrintToString(messages.Messages());
  EXPECT_TRUE(trace.Has("Database flush failed"));
  // The disk works again, but the failure must stick: a later sync could succeed without the lost
  // pages ever being written.
  fs_.Heal();
  EXPECT_EQ(qbsisfls(db), -1);
  EXPECT_EQ(IsamError(), 7);  // the kernel may have dropped the pages: still failing
  // The close fails with it; the last end reports the close that failed.
  EXPECT_EQ(qbsisxit(), 1);
  // The final end returns -1 though the disk is healed; reopening afterwards is what clears the
  // failure.
  EXPECT_EQ(qbsisxit(), -1);
  EXPECT_EQ(IsamError(), 7);
  ASSERT_EQ(qbsisini(8, 8192), 1);
  db = qbsisopn("PAY", 2);
  ASSERT_NE(db, nullptr);
  // The count before the flush tells a flush that had nothing to do from one that reached the
  // disk.
  const int syncs = fs_.syncs();
  EXPECT_EQ(qbsisfls(db), 1);
  EXPECT_EQ(IsamError(), 0);
  EXPECT_EQ(fs_.syncs(), syncs);  // nothing written since the open: nothing to sync
  ASSERT_EQ(qbsisad2(db, nullptr, nullptr, 0, record.data(), static_cast<int>(record.size())), 1);
  EXPECT_EQ(qbsisfls(db), 1);
  EXPECT_GT(fs_.syncs(), syncs);
}

TEST_F(IsamFaults, ACreateThatCannotWriteLeavesNoFile) {
  ASSERT_EQ(qbsisini(8, 8192), 1);
  // The create must fail in all three rounds, so it makes at least three writes to PAY.DB; each is
  // made to fail in turn, and the half-made files must go.
  for (int nth = 1; nth <= 3; ++nth) {
    SCOPED_TRACE(nth);
    fs_.FailWrite(nth, "PAY.DB");
    EXPECT_EQ(qbsiscrt("PAY", 512, kftest::kPayFields), nullptr);
    EXPECT_EQ(IsamError(), 7);
    EXPECT_FALSE(fs_.Exists("PAY.DB"));
    EXPECT_FALSE(fs_.Exists("PAY.IDX"));
    fs_.Heal();
  }
  // A fault in the index file is reported as 9 instead of 7, and the data file has to be removed
  // with it.
  fs_.FailWrite(1, "PAY.IDX");
  EXPECT_EQ(qbsiscrt("PAY", 512, kftest::kPayFields), nullptr);
  EXPECT_EQ(IsamError(), 9);
  EXPECT_FALSE(fs_.Exists("PAY.DB"));
  EXPECT_FALSE(fs_.Exists("PAY.IDX"));
}

TEST_F(IsamFaults, ACreatedDatabaseSurvivesAPowerLoss) {
  // From here a new file's name survives a power loss only if its directory was synced as well as
  // the file.
  fs_.SetNamesNeedDirectorySync(true);
  isam_db* db = qbsiscrt("PAY", 512, kftest::kPayFields);
  ASSERT_NE(db, nullptr);
  // There is no flush or close before this, so the create itself must have synced all that is
  // checked below.
  fs_.PowerLoss();
  EXPECT_EQ(fs_.Contents("PAY.DB"), kftest::Fixture("isam/pay_new.db.hex"));
  ASSERT_TRUE(fs_.Contents("PAY.IDX").has_value());
}

TEST_F(IsamFaults, AFlushWritesTheHoleListsOfADatabaseWithoutIndexes) {
  isam_db* db = qbsiscrt("PAY", 512, kftest::kPayFields);
  ASSERT_NE(db, nullptr);
  std::vector<uint8_t> record = {'A', 0, 1, 0, 0, 0, 'C', '0', '0', '0', '0', '0', '0', '1'};
  for (int i = 0; i < 3; ++i)
    ASSERT_EQ(qbsisad2(db, nullptr, nullptr, 0, record.data(), static_cast<int>(record.size())), 1);
  isam_index* physical = qbsisih(db, "Physical Index");
  // With no key index, the physical walk is the way to the second record: head, then one step.
  ASSERT_EQ(qbsisfhd(db, physical), 1);
  ASSERT_EQ(qbsisfnx(db, physical), 1);
  ASSERT_EQ(qbsisdel(db, physical), 1);
  // The hole left by the delete is recorded in the index file, so the flush must write that file
  // even though no key index was made.
  ASSERT_EQ(qbsisfls(db), 1);
  ASSERT_EQ(IsamError(), 0);
  fs_.PowerLoss();
  qbsfiles::testing::EndIndexFileProcess();
  // The next process finds the hole in the index file.
  ASSERT_EQ(qbscbini(8, 8192), 1);
  // Opened with the tree calls alone and no current database; hole keys can still be ordered,
  // since their class byte says how they compare.
  cb_tree* tree = qbscbopn("PAY.IDX", QBSCB_READ_ONLY, I_keycmp);
  ASSERT_NE(tree, nullptr);
  // The class byte 0xFF for holes by size, then the length 14 in little-endian order.
  uint8_t key[5] = {0xFF, 14, 0, 0, 0};
  int32_t item = 0;
  EXPECT_EQ(qbscbfnd(tree, key, 5, &item), QBSCB_FOUND);
  // The item is the hole's offset: records start at 29, and the first slot takes 4 + 14 = 18
  // bytes, so the second is at 47.
  EXPECT_EQ(item, 29 + 18);
  EXPECT_EQ(qbscbclo(tree), 1);
  qbscbxit();
}

}  // namespace
