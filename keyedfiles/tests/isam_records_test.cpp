// Records, free space, indexes and cursors of a database: hand-written golden bytes, the
// edge cases of adds, deletes and replaces, keys and cursors, copies and printing, and a
// damaged index file rebuilt through the physical index.
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "isam/format.h"
#include "isam/key_order.h"
#include "isam/records.h"
#include "isam/state.h"
#include "isam_pay.h"
#include "qbscore/qbstr.h"
#include "qfn/bytes.h"
#include "qtest/hex_fixture.h"
#include "qtest/trace_capture.h"

namespace {

using kftest::IsamError;
using namespace qbsfiles::isam;
using namespace kftest;

TEST_F(IsamRecords, GoldenSlotsAndHoles) {
  const char* fields[] = {"NAME,S", "AGE,I", nullptr};
  std::string path = Path("G");
  isam_db* db = qbsiscrt(path.c_str(), 512, fields);
  ASSERT_NE(db, nullptr);
  auto record = [](const std::string& name, int32_t age) {
    std::vector<uint8_t> bytes(name.begin(), name.end());
    bytes.push_back(0);
    uint8_t word[4];
    qfn::StoreLE32(word, static_cast<uint32_t>(age));
    bytes.insert(bytes.end(), word, word + 4);
    return bytes;
  };
  for (auto [name, age] :
       {std::pair<const char*, int>{"ANN", 30}, {"BOBBYBOBBYBOB", 40}, {"CY", 50}}) {
    std::vector<uint8_t> bytes = record(name, age);
    ASSERT_EQ(qbsisad2(db, nullptr, nullptr, 0, bytes.data(), static_cast<int>(bytes.size())), 1);
  }
  isam_index* physical = qbsisih(db, "Physical Index");
  ASSERT_NE(physical, nullptr);
  ASSERT_EQ(qbsisfhd(db, physical), 1);
  ASSERT_EQ(qbsisfnx(db, physical), 1);
  ASSERT_EQ(qbsisdel(db, physical), 1);
  std::vector<uint8_t> di = record("DI", 60);
  ASSERT_EQ(qbsisad2(db, nullptr, nullptr, 0, di.data(), static_cast<int>(di.size())), 1);
  ASSERT_EQ(qbsisclo(db), 1);
  EXPECT_EQ(kftest::FileBytes(path + ".DB"), kftest::Fixture("isam/holes.db.hex"));

  // The pairs of the index file, read with the tree calls alone.
  std::ifstream in(std::string(std::getenv("QUENDAL_SOURCE_DIR")) +
                   "/keyedfiles/tests/fixtures/isam/holes.idx.pairs");
  std::vector<std::pair<std::vector<uint8_t>, int32_t>> expected;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    size_t bar = line.find('|');
    std::vector<uint8_t> item = qtest::ParseFixture(line.substr(bar + 1));
    expected.emplace_back(qtest::ParseFixture(line.substr(0, bar)),
                          static_cast<int32_t>(qfn::LoadLE32(item.data())));
  }
  cb_tree* tree = qbscbopn((path + ".IDX").c_str(), QBSCB_READ_ONLY, I_keycmp);
  ASSERT_NE(tree, nullptr);
  std::vector<std::pair<std::vector<uint8_t>, int32_t>> pairs;
  int32_t item = 0;
  for (int step = qbscbhd(tree, &item); step == 1; step = qbscbnxt(tree, &item)) {
    int length = 0;
    ASSERT_EQ(qbscbkln(tree, &length), 1);
    std::vector<uint8_t> key(static_cast<size_t>(length));
    ASSERT_EQ(qbscbkey(tree, key.data(), length), 1);
    pairs.emplace_back(key, item);
  }
  EXPECT_EQ(pairs, expected);
  EXPECT_EQ(qbscbclo(tree), 1);
}

TEST_F(IsamRecords, AddsDeletesAndReplacesUseTheFreeSpace) {
  const char* fields[] = {"NOTE,B:16", nullptr};  // fixed-length, 16 data bytes
  isam_db* fixed = qbsiscrt(Path("F").c_str(), 512, fields);
  ASSERT_NE(fixed, nullptr);
  std::vector<uint8_t> sixteen(16, 'x');
  // Lengths one byte short and one byte long.
  EXPECT_EQ(qbsisad2(fixed, nullptr, nullptr, 0, sixteen.data(), 15), -1);
  EXPECT_EQ(IsamError(), 7);
  EXPECT_EQ(qbsisad2(fixed, nullptr, nullptr, 0, sixteen.data(), 17), -1);
  EXPECT_EQ(IsamError(), 7);
  EXPECT_EQ(qbsisad2(fixed, nullptr, nullptr, 0, sixteen.data(), 16), 1);
  EXPECT_EQ(qbsisclo(fixed), 1);

  isam_db* db = OpenPay();
  ASSERT_NE(db, nullptr);
  isam_index* physical = qbsisih(db, "Physical Index");
  isam_index* code = qbsisih(db, "CODE");  // finds CODE,U
  ASSERT_NE(code, nullptr);
  const int32_t start = static_cast<int32_t>(db->data_start);
  std::vector<uint8_t> short_record = Pay{"A", 1, "C0000000"}.Bytes();
  EXPECT_EQ(qbsisad2(db, nullptr, nullptr, 0, short_record.data(), 12), -1);  // minimum 13
  EXPECT_EQ(IsamError(), 7);

  // Five records of 20 data bytes: names of 7 letters.
  for (int i = 0; i < 5; ++i)
    ASSERT_EQ(Add(db, {"NAME" + std::string(3, static_cast<char>('a' + i)), i,
                       "C000000" + std::to_string(i)}),
              1);
  auto slot = [&](int i) { return start + i * 24; };
  auto word = [&](int32_t address) {
    int32_t length = 0;
    EXPECT_EQ(I_reclen(db, address, &length), 1);
    return length;
  };
  // Deleting the second, the fourth, then the third: one hole of 3 * 20 + 8 bytes.
  for (int i : {1, 3, 2}) {
    ASSERT_EQ(FindCode(db, code, "C000000" + std::to_string(i)), 2);
    ASSERT_EQ(qbsisdel(db, code), 1);
  }
  EXPECT_EQ(word(slot(1)), -68);
  EXPECT_EQ(Walk(db, physical).size(), 2u);
  {
    // The physical cursor on the hole: its negative length, and no bytes of it.
    ASSERT_EQ(qbsisfhd(db, physical), 1);
    ASSERT_EQ(qbsisfnx(db, physical), 1);
    int length = 0;
    EXPECT_EQ(qbsisgrl(db, physical, &length), 1);
    EXPECT_EQ(length, -68);
    std::vector<uint8_t> buffer(100);
    const void* out[4] = {};
    EXPECT_EQ(qbsisgrc(db, physical, out, buffer.data(), 100), -1);
    EXPECT_EQ(IsamError(), 4);
    int data_length = 0;
    EXPECT_EQ(ireadrec(db, physical, buffer.data(), 100, &data_length), -1);
    EXPECT_EQ(IsamError(), 4);
    qbstrcmd("ENABLE ERRLOG WARNING");
    qtest::TraceCapture trace;
    FetchedRecord fetched;
    SetCurrentDb(db);
    EXPECT_FALSE(I_fetchrec(db, slot(1), &fetched));
    EXPECT_EQ(IsamError(), 4);
    EXPECT_TRUE(
        trace.Has("Record at " + std::to_string(slot(1)) + " in " + db->data_name + " is deleted!"))
        << trace.Text();
  }
  // A record of exactly the hole's size takes it whole; the file does not grow.
  const int64_t size = qbsfiles::file_size(db->data_file.get());
  ASSERT_EQ(Add(db, {std::string(55, 'w'), 9, "C0000009"}), 1);  // 56 + 4 + 8 = 68
  EXPECT_EQ(word(slot(1)), 68);
  EXPECT_EQ(qbsfiles::file_size(db->data_file.get()), size);

  // A hole of exactly the record plus the minimum length is split: the rest is a hole of
  // the minimum length less 4.
  ASSERT_EQ(FindCode(db, code, "C0000009"), 2);
  ASSERT_EQ(qbsisdel(db, code), 1);                              // the 68-byte hole again
  ASSERT_EQ(Add(db, {std::string(38, 'v'), 8, "C0000008"}), 1);  // 51 + 17 = 68
  EXPECT_EQ(word(slot(1)), 51);
  EXPECT_EQ(word(slot(1) + 55), -13);
  // A 20-byte record replaced by 18 bytes keeps its slot of 20; by 13 bytes it gets a
  // slot of 13 and a hole of 3 after it.
  ASSERT_EQ(FindCode(db, code, "C0000000"), 2);
  ASSERT_EQ(qbsismod(db, code, Values({"NAMEa", 0, "C0000000"}).get()), 1);  // 6+4+8 = 18
  EXPECT_EQ(word(slot(0)), 20);
  ASSERT_EQ(FindCode(db, code, "C0000000"), 2);
  ASSERT_EQ(qbsismod(db, code, Values({"", 0, "C0000000"}).get()), 1);  // 1+4+8 = 13
  EXPECT_EQ(word(slot(0)), 13);
  EXPECT_EQ(word(slot(0) + 17), -3);
  // A longer replacement moves the record to the end; its old slot joins the hole before
  // it: 13 + 20 + 4 bytes.
  ASSERT_EQ(FindCode(db, code, "C0000004"), 2);
  ASSERT_EQ(qbsismod(db, code, Values({std::string(100, 'z'), 4, "C0000004"}).get()), 1);
  EXPECT_EQ(word(slot(1) + 55), -37);
  ASSERT_EQ(FindCode(db, code, "C0000004"), 2);
  std::vector<Pay> all = Walk(db, physical);
  EXPECT_EQ(Codes(all), "000 008 004 ");

  // iaddrec2 of a key the unique index holds: nothing written, error 9, tree error 18 in
  // context 21.
  const int64_t before = qbsfiles::file_size(db->data_file.get());
  std::vector<uint8_t> dup = Pay{"DUP", 1, "C0000000"}.Bytes();
  EXPECT_EQ(qbsisad2(db, code, "C0000000", 8, dup.data(), static_cast<int>(dup.size())), -1);
  EXPECT_EQ(IsamError(), 9);
  EXPECT_EQ(*qbscbecd(), 18);
  EXPECT_EQ(*qbscbccd(), 21);
  EXPECT_EQ(qbsfiles::file_size(db->data_file.get()), before);
  EXPECT_EQ(Walk(db, physical).size(), 3u);
  // The same key through qbsisadd: refused by the index, and the slot freed again.
  EXPECT_EQ(Add(db, {"DUP", 1, "C0000000"}), -1);
  EXPECT_EQ(IsamError(), 9);
  EXPECT_EQ(Walk(db, physical).size(), 3u);
  EXPECT_EQ(qbsisclo(db), 1);

  // Read-only: changes are refused before anything moves.
  isam_db* reader = qbsisopn(Path("PAY").c_str(), 0);
  ASSERT_NE(reader, nullptr);
  const std::vector<uint8_t> bytes = kftest::FileBytes(Path("PAY.DB"));
  isam_index* rcode = qbsisih(reader, "CODE");
  EXPECT_EQ(Add(reader, {"RO", 1, "C0000077"}), -1);
  EXPECT_EQ(IsamError(), 7);
  ASSERT_EQ(FindCode(reader, rcode, "C0000000"), 2);
  EXPECT_EQ(qbsisdel(reader, rcode), -1);
  EXPECT_EQ(IsamError(), 7);
  EXPECT_EQ(qbsismod(reader, rcode, Values({"RO", 1, "C0000000"}).get()), -1);
  EXPECT_EQ(IsamError(), 7);
  EXPECT_EQ(kftest::FileBytes(Path("PAY.DB")), bytes);
  EXPECT_EQ(qbsisclo(reader), 1);
}

TEST_F(IsamRecords, KeysSegmentsAndIndexNames) {
  isam_db* db = OpenPay();
  ASSERT_NE(db, nullptr);
  const char* segment[] = {"NAME,S:2,3", nullptr};
  ASSERT_EQ(qbsismki(db, "ABC", segment), 1);
  isam_index* seg = FindOwnIndex(db, "ABC");
  ASSERT_NE(seg, nullptr);
  struct Case {
    const char* name;
    std::vector<uint8_t> key;
  };
  const uint8_t n = static_cast<uint8_t>(seg->number);
  const Case cases[] = {
      {"ABCDEF", {n, 'C', 'D', 'E', 0}},
      {"AB", {n, 0}},
      {"ABCD", {n, 'C', 'D', 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bytes = Pay{c.name, 1, "C0000000"}.Bytes();
    const uint8_t* values[] = {bytes.data(), bytes.data() + std::strlen(c.name) + 1, nullptr,
                               nullptr};
    std::vector<uint8_t> key(64);
    int length = I_reckey(seg, values, key.data(), key.size());
    ASSERT_GT(length, 0);
    key.resize(static_cast<size_t>(length));
    EXPECT_EQ(key, c.key);
  }
  isam_index* three = FindOwnIndex(db, "NAME3");
  std::vector<uint8_t> ab = Pay{"AB", 1, "C0000000"}.Bytes();
  const uint8_t* values[] = {ab.data(), nullptr};
  std::vector<uint8_t> key(64);
  ASSERT_EQ(I_reckey(three, values, key.data(), key.size()), 4);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(key.data()) + 1), "AB");
  // A key too long for the room: error 11.
  EXPECT_EQ(I_reckey(three, values, key.data(), 2), -1);
  EXPECT_EQ(IsamError(), 11);

  // The key fields as igetdesc gives them back.
  const char* const* desc = qbsisgde(db, seg);
  ASSERT_NE(desc, nullptr);
  EXPECT_STREQ(desc[0], "NAME,S:2,3");
  EXPECT_EQ(desc[1], nullptr);
  EXPECT_STREQ(qbsisgde(db, three)[0], "NAME,S:3");
  EXPECT_EQ(igetdesc_count(db, three), 1);
  EXPECT_EQ(igetdesc_fldnbr(db, three, 0), 0);
  EXPECT_EQ(igetdesc_fldnbr(db, three, 1), -1);
  EXPECT_EQ(IsamError(), 25);
  EXPECT_EQ(qbsisgft(db, 3), -1);
  EXPECT_EQ(IsamError(), 24);
  EXPECT_EQ(qbsisgft(db, 2), QBSIS_CHAR);
  EXPECT_EQ(qbsisgfc(db), 3);

  // Names: ihandle finds AB,U for AB but never ABC; iopen_index opens the first
  // description that begins with the name.
  const char* code[] = {"CODE,C8", nullptr};
  EXPECT_EQ(qbsismki(db, "abc", code), -1);
  EXPECT_EQ(IsamError(), 17);
  EXPECT_EQ(qbsismki(db, "X", std::vector<const char*>{"NOPE", nullptr}.data()), -1);
  EXPECT_EQ(IsamError(), 18);
  EXPECT_EQ(qbsisih(db, "AB"), nullptr);
  EXPECT_EQ(IsamError(), 8);
  isam_index* cursor = qbsisiop(db, "AB");
  ASSERT_NE(cursor, nullptr);
  EXPECT_EQ(cursor->name, "ABC");
  EXPECT_EQ(qbsisicl(db, cursor), 1);
  ASSERT_EQ(qbsismki(db, "AB,U", code), 1);
  isam_index* unique = qbsisih(db, "AB");
  ASSERT_NE(unique, nullptr);
  EXPECT_EQ(unique->name, "AB,U");
  EXPECT_NE(unique->unique_count, 0);
  const char* const* names = qbsisgin(db);
  std::vector<std::string> listed;
  for (size_t i = 0; names[i] != nullptr; ++i) listed.push_back(names[i]);
  EXPECT_EQ(listed,
            (std::vector<std::string>{"AB,U", "ABC", "AGE", "NAME3", "CODE,U", "Physical Index"}));
  EXPECT_EQ(qbsisclo(db), 1);
}

}  // namespace

namespace {

using namespace kftest;

TEST_F(IsamRecords, AnIndexMadeOverHolesHoldsEveryRecord) {
  isam_db* db = qbsiscrt(Path("PAY").c_str(), 512, kPayFields);
  const char* code[] = {"CODE,C8", nullptr};
  ASSERT_EQ(qbsismki(db, "CODE,U", code), 1);
  for (int i = 0; i < 9; ++i)
    ASSERT_EQ(Add(db, {"N" + std::to_string(i), i, "C000000" + std::to_string(i)}), 1);
  for (const char* gone : {"C0000002", "C0000005"}) {
    ASSERT_EQ(FindCode(db, qbsisih(db, "CODE"), gone), QBSIS_FOUND);
    ASSERT_EQ(qbsisdel(db, qbsisih(db, "CODE")), 1);
  }
  std::vector<uint32_t> progress;
  static std::vector<uint32_t>* seen = nullptr;
  seen = &progress;
  qbsisprg([](uint32_t count) { seen->push_back(count); });
  const char* age[] = {"AGE,I", nullptr};
  EXPECT_EQ(qbsismki(db, "AGE", age), 1);  // the holes are passed over
  qbsisprg(nullptr);
  EXPECT_EQ(progress.size(), 9u);  // every slot seen, holes included
  EXPECT_EQ(Codes(Walk(db, qbsisih(db, "AGE"))), "000 001 003 004 006 007 008 ");
  // A unique index over equal keys: refused at the second, holding the first.
  const char* name[] = {"NAME,S:1", nullptr};
  EXPECT_EQ(qbsismki(db, "INITIAL,U", name), -1);
  EXPECT_EQ(*qbsiseno(), 9);
  EXPECT_EQ(Codes(Walk(db, qbsisih(db, "INITIAL"))), "000 ");
  EXPECT_EQ(qbsisrmi(db, "INITIAL"), 1);
  EXPECT_EQ(qbsisih(db, "INITIAL"), nullptr);
  EXPECT_EQ(qbsisrmi(db, "Physical Index"), -1);
  EXPECT_EQ(*qbsiseno(), 6);
  EXPECT_EQ(qbsisclo(db), 1);
  EXPECT_EQ(qbsisver(Path("PAY").c_str()), 1);
}

}  // namespace
