// Index files with keys: hand-written golden blocks (shared key bytes, the first split, a
// join back to one level, the level-by-level dump), the edge cases of searching,
// inserting, deleting and modifying as tables, and trees damaged by hand.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "btree/tree.h"
#include "kf_test.h"
#include "qfn/bytes.h"

namespace {

using kftest::Context;
using kftest::Error;
using kftest::FileBytes;
using kftest::Fixture;

class Btree : public kftest::IndexFileTest {
 protected:
  cb_tree* Make(const std::string& name, int block_size, qbscb_compare_t compare = nullptr) {
    cb_tree* tree = qbscbcrt(Path(name).c_str(), compare, block_size);
    EXPECT_NE(tree, nullptr);
    return tree;
  }
  static int Insert(cb_tree* tree, const std::string& key, int32_t item, bool duplicates = true) {
    return qbscbins(tree, key.data(), static_cast<int>(key.size()), item, duplicates);
  }
  static int Delete(cb_tree* tree, const std::string& key, int32_t item) {
    return qbscbdel(tree, key.data(), static_cast<int>(key.size()), item);
  }
  static int Find(cb_tree* tree, const std::string& key, int32_t* item) {
    return qbscbfnd(tree, key.data(), static_cast<int>(key.size()), item);
  }
  static std::string Key(cb_tree* tree) {
    char buffer[8192];
    int length = 0;
    if (qbscbkln(tree, &length) != 1 || qbscbkey(tree, buffer, sizeof buffer) != 1) return "?";
    return std::string(buffer, static_cast<size_t>(length));
  }
  // Every pair from head to tail.
  static std::vector<std::pair<std::string, int32_t>> Walk(cb_tree* tree) {
    std::vector<std::pair<std::string, int32_t>> pairs;
    int32_t item = 0;
    for (int r = qbscbhd(tree, &item); r == 1; r = qbscbnxt(tree, &item))
      pairs.emplace_back(Key(tree), item);
    return pairs;
  }
  // The six-key tree of first_split.hex, with the third key given.
  cb_tree* SixKeys(const std::string& name, const std::string& third = "CCCC") {
    cb_tree* tree = Make(name, 100);
    const std::string keys[] = {"AAAA", "BBBB", third, "DDDD", "EEEE", "FFFF"};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(Insert(tree, keys[i], i + 1), 1);
    return tree;
  }
};

TEST_F(Btree, GoldenLeafWithSharedKeyBytes) {
  cb_tree* tree = Make("shared.idx", 68);
  ASSERT_EQ(Insert(tree, "AB", 1), 1);
  ASSERT_EQ(Insert(tree, "AB", 2), 1);
  ASSERT_EQ(Insert(tree, "C", 3), 1);
  ASSERT_EQ(qbscbclo(tree), 1);
  EXPECT_EQ(FileBytes(Path("shared.idx")), Fixture("btree/leaf_shared.hex"));
}

TEST_F(Btree, GoldenFirstSplitAndJoinBack) {
  cb_tree* tree = SixKeys("split.idx");
  EXPECT_EQ(qbscbdep(tree), 2);
  ASSERT_EQ(qbscbclo(tree), 1);
  EXPECT_EQ(FileBytes(Path("split.idx")), Fixture("btree/first_split.hex"));

  tree = qbscbopn(Path("split.idx").c_str(), QBSCB_READ_WRITE, nullptr);
  ASSERT_NE(tree, nullptr);
  for (auto [key, item] : {std::pair<const char*, int>{"FFFF", 6}, {"EEEE", 5}, {"CCCC", 3}})
    ASSERT_EQ(Delete(tree, key, item), 1) << key;
  EXPECT_EQ(qbscbdep(tree), 2);  // no join yet: the halves are too big together
  ASSERT_EQ(Delete(tree, "BBBB", 2), 1);
  EXPECT_EQ(qbscbdep(tree), 1);
  ASSERT_EQ(qbscbclo(tree), 1);
  EXPECT_EQ(FileBytes(Path("split.idx")), Fixture("btree/join_back.hex"));

  // The unused blocks are taken again before the file grows.
  tree = qbscbopn(Path("split.idx").c_str(), QBSCB_READ_WRITE, nullptr);
  for (const char* key : {"BBBB", "CCCC", "EEEE", "FFFF"}) ASSERT_EQ(Insert(tree, key, 9), 1);
  EXPECT_EQ(tree->ctl->highblock, 3u);
  EXPECT_EQ(qbscbver(tree), 1);
  ASSERT_EQ(qbscbclo(tree), 1);
}

TEST_F(Btree, GoldenLevelByLevelDump) {
  cb_tree* tree = SixKeys("dump.idx", std::string("CC\x80"
                                                  "C"));
  ASSERT_EQ(qbscbfls(tree), 1);  // the record's parity word is the one last written
  char* text = nullptr;
  size_t size = 0;
  FILE* out = open_memstream(&text, &size);
  qbscbdmp(tree, 0, out);
  std::fclose(out);
  std::string dump(text, size);
  std::free(text);
  std::ifstream expected_file(std::string(std::getenv("QUENDAL_SOURCE_DIR")) +
                              "/keyedfiles/tests/fixtures/btree/dump_two_levels.txt");
  std::stringstream expected;
  expected << expected_file.rdbuf();
  size_t levels = dump.find("\nDumping blocks at level 1");
  ASSERT_NE(levels, std::string::npos) << dump;
  EXPECT_EQ(dump.substr(levels), expected.str());
  // The head: addresses in hex with at least four digits, the control record's words.
  EXPECT_EQ(dump.rfind("Dumping tree at ", 0), 0u);
  EXPECT_NE(dump.find("\tpos_stat = BOI, curblock = -1, curindex = -1\n"), std::string::npos);
  EXPECT_NE(dump.find("\tmrk_stat = ERROR, mrkblock = -1, mrkindex = -1\n\n"), std::string::npos);
  EXPECT_NE(dump.find("disk\troot = 3, highblock = 3, lowleaf = 1, highleaf = 2\n"),
            std::string::npos);
  EXPECT_NE(dump.find("\tfreechain = 0, blksize = 100, vparity = 0065\n"), std::string::npos);
  EXPECT_NE(dump.find(", nopen = 1, bfile = "), std::string::npos);
  EXPECT_NE(dump.find(", fname = " + Path("dump.idx") + "\n"), std::string::npos);

  // Every block in block order.
  out = open_memstream(&text, &size);
  qbscbdmp(tree, 1, out);
  std::fclose(out);
  dump.assign(text, size);
  std::free(text);
  size_t one = dump.find("Dumping leaf node 1"), two = dump.find("Dumping leaf node 2"),
         three = dump.find("Dumping interior node 3");
  EXPECT_TRUE(one < two && two < three) << dump;
  EXPECT_EQ(dump.find("Dumping blocks at level"), std::string::npos);
  ASSERT_EQ(qbscbclo(tree), 1);
}

TEST_F(Btree, SearchAndCursorEdgeCases) {
  cb_tree* tree = Make("search.idx", 512);
  int32_t item = 0;
  EXPECT_EQ(qbscbtai(tree, &item), QBSCB_BOI);
  EXPECT_EQ(qbscbhd(tree, &item), QBSCB_EOI);
  EXPECT_EQ(qbscbnxt(tree, &item), QBSCB_EOI);
  EXPECT_EQ(Find(tree, "K", &item), QBSCB_EOI);
  EXPECT_EQ(qbscbfmk(tree, &item), -1);
  EXPECT_EQ(Error(), QBSCB_NO_MARK);
  EXPECT_EQ(Context(), 50);

  for (auto [key, value] : {std::pair<const char*, int>{"B", 1}, {"D", 9}, {"D", 7}, {"F", -4}})
    ASSERT_EQ(Insert(tree, key, value), 1);
  struct Case {
    const char* key;
    int result;
    int32_t item;
  };
  for (Case c : {Case{"D", QBSCB_FOUND, 7}, Case{"C", QBSCB_NOT_FOUND_NEXT, 7},
                 Case{"A", QBSCB_NOT_FOUND_NEXT, 1}, Case{"G", QBSCB_EOI, 0},
                 // (F, -4) is below (F, 0): a key stored only with negative items is not found.
                 Case{"F", QBSCB_EOI, 0}}) {
    item = 0;
    EXPECT_EQ(Find(tree, c.key, &item), c.result) << c.key;
    if (c.result != QBSCB_EOI) {
      EXPECT_EQ(item, c.item) << c.key;
    }
  }
  EXPECT_EQ(qbscbcur(tree, &item), QBSCB_EOI);
  EXPECT_EQ(qbscbnxt(tree, &item), QBSCB_EOI);
  EXPECT_EQ(qbscbprv(tree, &item), 1);
  EXPECT_EQ(item, -4);
  item = 8;
  EXPECT_EQ(qbscbfit(tree, "D", 1, &item), QBSCB_NOT_FOUND_NEXT);
  EXPECT_EQ(item, 9);
  item = 9;
  EXPECT_EQ(qbscbfit(tree, "D", 1, &item), QBSCB_FOUND);
  EXPECT_EQ(qbscbmrk(tree), 1);
  EXPECT_EQ(qbscbhd(tree, &item), 1);
  EXPECT_EQ(qbscbprv(tree, &item), QBSCB_BOI);
  EXPECT_EQ(qbscbprv(tree, &item), QBSCB_BOI);
  EXPECT_EQ(qbscbcur(tree, &item), QBSCB_BOI);
  EXPECT_EQ(qbscbfmk(tree, &item), 1);
  EXPECT_EQ(item, 9);

  // cbkey: a buffer as long as the key gets no terminating zero; a longer one does.
  char buffer[4] = {'x', 'x', 'x', 'x'};
  EXPECT_EQ(qbscbkey(tree, buffer, 1), 1);
  EXPECT_EQ(std::string(buffer, 4), "Dxxx");
  EXPECT_EQ(qbscbkey(tree, buffer, 3), 1);
  EXPECT_EQ(std::string(buffer, 4), std::string("D\0xx", 4));
  int length = 0;
  EXPECT_EQ(qbscbkln(tree, &length), 1);
  EXPECT_EQ(length, 1);
  ASSERT_EQ(qbscbclo(tree), 1);
}

TEST_F(Btree, InsertEdgeCases) {
  cb_tree* tree = Make("insert.idx", 512);
  ASSERT_EQ(Insert(tree, "K", 5, false), 1);
  EXPECT_EQ(Insert(tree, "K", 5, false), -1);
  EXPECT_EQ(Error(), QBSCB_DUPLICATE_PAIR);
  EXPECT_EQ(Context(), 21);
  EXPECT_EQ(Insert(tree, "K", 5, true), -1);
  EXPECT_EQ(Error(), QBSCB_DUPLICATE_PAIR);
  for (int32_t item : {3, 7}) {
    EXPECT_EQ(Insert(tree, "K", item, false), -1) << item;
    EXPECT_EQ(Error(), QBSCB_DUPLICATE_KEY);
    EXPECT_EQ(Context(), 21);
  }
  for (int32_t item : {3, 7}) EXPECT_EQ(Insert(tree, "K", item, true), 1);
  // Three pairs of K share one copy of its bytes.
  ASSERT_EQ(qbsfiles::btree::B_lock_tree(tree), 1);
  uint8_t* leaf = qbsfiles::get_blk(tree->ctl->bfile, tree->ctl->root);
  qbsfiles::btree::Node node(leaf, 512);
  EXPECT_EQ(node.key_cnt(), 3);
  EXPECT_TRUE(node.shares(0, 1) && node.shares(1, 2));
  EXPECT_EQ(node.heap_end(), 511u);
  qbsfiles::rlse_blk(tree->ctl->bfile, leaf);
  qbsfiles::btree::B_unlock_tree(tree);

  // The longest key a 512-byte file takes is 476 bytes.
  *qbscbecd() = 0;
  EXPECT_EQ(Insert(tree, std::string(476, 'L'), 1), 1);
  *qbscbecd() = 0;
  EXPECT_EQ(Insert(tree, std::string(477, 'L'), 1), -1);
  EXPECT_EQ(Error(), 0);  // refused without an error number
  EXPECT_EQ(qbscbver(tree), 1);
  ASSERT_EQ(qbscbclo(tree), 1);

  // A read-only handle changes nothing.
  tree = qbscbopn(Path("insert.idx").c_str(), QBSCB_READ_ONLY, nullptr);
  ASSERT_NE(tree, nullptr);
  std::vector<uint8_t> before = FileBytes(Path("insert.idx"));
  EXPECT_EQ(Insert(tree, "N", 1), -1);
  EXPECT_EQ(Error(), QBSCB_PUT_BLOCK);
  EXPECT_EQ(Context(), 10);
  EXPECT_EQ(Delete(tree, "K", 5), -1);
  EXPECT_EQ(Error(), QBSCB_PUT_BLOCK);
  EXPECT_EQ(qbscbmod(tree, "K", 1, 5, "M", 1, 5, 1), -1);
  EXPECT_EQ(Error(), QBSCB_PUT_BLOCK);
  EXPECT_EQ(Context(), 10);
  ASSERT_EQ(qbscbclo(tree), 1);
  EXPECT_EQ(FileBytes(Path("insert.idx")), before);
}

TEST_F(Btree, AFullLeafShiftsIntoItsRightSiblingInsteadOfSplitting) {
  cb_tree* tree = SixKeys("shift.idx");
  // The left leaf (AAAA, BBBB, CCCC) takes two more; the right one has room for two.
  ASSERT_EQ(Insert(tree, "BBBC", 7), 1);
  ASSERT_EQ(Insert(tree, "BBBD", 8), 1);
  const uint32_t highblock = tree->ctl->highblock;
  int32_t item = 0;
  ASSERT_EQ(Find(tree, "CCCC", &item), QBSCB_FOUND);  // a cursor on CCCC goes along
  ASSERT_EQ(Insert(tree, "BBBE", 9), 1);
  EXPECT_EQ(tree->ctl->highblock, highblock);  // no new block: a shift, not a split
  EXPECT_EQ(qbscbdep(tree), 2);
  EXPECT_EQ(Key(tree), "CCCC");
  EXPECT_EQ(tree->curblock, 2);
  EXPECT_EQ(qbscbver(tree), 1);
  ASSERT_EQ(qbscbclo(tree), 1);
}

// A load in key order: every node but the last of its level is full (the next pair would
// not fit in it), as many levels as the tree grows, and the tree verifies.
TEST_F(Btree, ALoadInKeyOrderFillsEveryNodeButTheLastOfItsLevel) {
  constexpr uint32_t kBlock = 512;
  constexpr uint32_t kKeyLength = 18;
  cb_tree* tree = Make("ordered.idx", kBlock);
  char key[kKeyLength + 1];
  for (int i = 0; i < 3000; ++i) {
    std::snprintf(key, sizeof key, "ordered key %06d", i);
    ASSERT_EQ(Insert(tree, key, i), 1) << i;
  }
  EXPECT_EQ(qbscbver(tree), 1);
  EXPECT_GE(qbscbdep(tree), 3);
  ASSERT_EQ(qbscbclo(tree), 1);
  const std::vector<uint8_t> bytes = FileBytes(Path("ordered.idx"));
  auto word = [&](uint32_t block, size_t at) {
    return qfn::LoadLE32(bytes.data() + size_t{block} * kBlock + at);
  };
  int levels = 0;
  for (uint32_t first = word(0, 4); first != 0; ++levels) {
    const bool leaf = static_cast<int32_t>(word(first, 0)) == -1;
    const uint32_t entry = leaf ? 12 : 16;
    int nodes = 1;
    for (uint32_t block = first; word(block, 8) != 0; block = word(block, 8), ++nodes) {
      const int64_t free = int64_t{word(block, 16)} - 20 - int64_t{word(block, 12)} * entry;
      EXPECT_LT(free, entry + kKeyLength) << "level " << levels << ", block " << block;
    }
    if (leaf) {
      EXPECT_GT(nodes, 100);
    }
    first = leaf ? 0 : word(first, 0);
  }
  EXPECT_GE(levels, 3);
}

TEST_F(Btree, DeleteAndModifyEdgeCases) {
  cb_tree* tree = Make("delete.idx", 512);
  int32_t item = 0;
  EXPECT_EQ(Delete(tree, "A", 1), -1);
  EXPECT_EQ(Error(), QBSCB_EMPTY_TREE);
  EXPECT_EQ(Context(), 25);
  ASSERT_EQ(Insert(tree, "A", 1), 1);
  EXPECT_EQ(Delete(tree, "A", 2), -1);
  EXPECT_EQ(Error(), QBSCB_NOT_FOUND);
  EXPECT_EQ(Context(), 27);
  ASSERT_EQ(Delete(tree, "A", 1), 1);
  EXPECT_EQ(qbscbhd(tree, &item), QBSCB_EOI);
  EXPECT_EQ(qbscbdep(tree), 0);

  for (auto [key, value] : {std::pair<const char*, int>{"A", 1}, {"B", 2}, {"C", 3}})
    ASSERT_EQ(Insert(tree, key, value), 1);
  ASSERT_EQ(Find(tree, "B", &item), QBSCB_FOUND);
  ASSERT_EQ(Delete(tree, "B", 2), 1);
  EXPECT_EQ(qbscbcur(tree, &item), 1);  // the cursor moved on to the next pair
  EXPECT_EQ(item, 3);
  ASSERT_EQ(Delete(tree, "C", 3), 1);  // the last pair of the last leaf
  EXPECT_EQ(qbscbcur(tree, &item), QBSCB_EOI);

  // Onto an existing pair: refused, the old pair stays.
  ASSERT_EQ(Insert(tree, "C", 3), 1);
  EXPECT_EQ(qbscbmod(tree, "A", 1, 1, "C", 1, 3, 1), -1);
  EXPECT_EQ(Error(), QBSCB_DUPLICATE_PAIR);
  EXPECT_EQ(Context(), 21);
  EXPECT_EQ(Walk(tree), (std::vector<std::pair<std::string, int32_t>>{{"A", 1}, {"C", 3}}));
  EXPECT_EQ(qbscbmod(tree, "A", 1, 1, "C", 1, 4, 0), -1);  // another item of C, unique
  EXPECT_EQ(Error(), QBSCB_DUPLICATE_KEY);
  EXPECT_EQ(qbscbmod(tree, "Z", 1, 1, "Y", 1, 1, 1), -1);  // no old pair
  // Only the item changes: in place, in the same leaf.
  const uint32_t root = tree->ctl->root;
  EXPECT_EQ(qbscbmod(tree, "A", 1, 1, "A", 1, 6, 1), 1);
  EXPECT_EQ(tree->ctl->root, root);
  EXPECT_EQ(Walk(tree), (std::vector<std::pair<std::string, int32_t>>{{"A", 6}, {"C", 3}}));
  // The same pair: nothing changes, a cursor on it moves on.
  ASSERT_EQ(Find(tree, "A", &item), QBSCB_FOUND);
  EXPECT_EQ(qbscbmod(tree, "A", 1, 6, "A", 1, 6, 1), 1);
  EXPECT_EQ(Key(tree), "C");
  ASSERT_EQ(qbscbclo(tree), 1);
}

int CaseBlind(const void* a, int la, const void* b, int lb) {
  int n = la < lb ? la : lb;
  int order =
      strncasecmp(static_cast<const char*>(a), static_cast<const char*>(b), static_cast<size_t>(n));
  if (order != 0) return order < 0 ? -1 : 1;
  return la == lb ? 0 : (la < lb ? -1 : 1);
}

// Under a compare routine that finds "Smith" equal to "SMITH", each pair keeps its own
// spelling: bytes are shared only between byte-equal keys.
TEST_F(Btree, KeysEqualByTheRoutineKeepTheirOwnBytes) {
  cb_tree* tree = Make("case.idx", 512, CaseBlind);
  ASSERT_EQ(Insert(tree, "Smith", 1), 1);
  ASSERT_EQ(Insert(tree, "Smith", 3), 1);
  ASSERT_EQ(Insert(tree, "SMITH", 2), 1);  // between the two that share
  ASSERT_EQ(Insert(tree, "smith", 4), 1);
  EXPECT_EQ(Walk(tree), (std::vector<std::pair<std::string, int32_t>>{
                            {"Smith", 1}, {"SMITH", 2}, {"Smith", 3}, {"smith", 4}}));
  EXPECT_EQ(Insert(tree, "SMITH", 9, false), -1);
  EXPECT_EQ(Error(), QBSCB_DUPLICATE_KEY);
  ASSERT_EQ(Delete(tree, "SMITH", 2), 1);
  EXPECT_EQ(Walk(tree), (std::vector<std::pair<std::string, int32_t>>{
                            {"Smith", 1}, {"Smith", 3}, {"smith", 4}}));
  EXPECT_EQ(qbscbver(tree), 1);
  ASSERT_EQ(qbscbclo(tree), 1);
}

// Trees damaged by editing the golden file of the first split.
TEST_F(Btree, DamagedTreesFailVerificationAndWalks) {
  struct Case {
    const char* what;
    size_t offset;  // where the bytes go
    std::vector<uint8_t> bytes;
    bool walk_fails;
  };
  auto word = [](uint32_t v) {
    return std::vector<uint8_t>{uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
  };
  const size_t leaf1 = 100, leaf2 = 200;
  const Case cases[] = {
      // Leaf 2's entry 1 a copy of entry 0: two equal pairs side by side.
      {"two equal pairs", leaf2 + 32, {0x58, 0, 0, 0, 4, 0, 0, 0, 4, 0, 0, 0}, false},
      // Leaf 1's entry 0 names CCCC: CCCC, BBBB, CCCC.
      {"entries out of order", leaf1 + 20, word(0x60), false},
      {"a zeroed child", leaf2, std::vector<uint8_t>(100, 0), true},
      {"a right link above highblock", leaf1 + 8, word(9), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> bytes = Fixture("btree/first_split.hex");
    std::copy(c.bytes.begin(), c.bytes.end(), bytes.begin() + static_cast<long>(c.offset));
    const std::string name = Path("damaged.idx");
    const std::string dump = Path("damaged.dmp");
    std::filesystem::remove(dump);
    kftest::WriteBytes(name, bytes);
    cb_tree* tree = qbscbopn(name.c_str(), QBSCB_READ_ONLY, nullptr);
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(qbscbver(tree), -1);
    EXPECT_TRUE(std::filesystem::exists(dump));
    int32_t item = 0;
    int result = qbscbhd(tree, &item);
    for (int steps = 0; result == 1 && steps < 100; ++steps) result = qbscbnxt(tree, &item);
    if (c.walk_fails) {
      EXPECT_EQ(result, -1);
      EXPECT_EQ(Error(), QBSCB_CORRUPT);
      int first = Find(tree, "AAAA", &item);
      int second = Find(tree, "EEEE", &item);
      EXPECT_TRUE(first == -1 || second == -1);
      EXPECT_EQ(Error(), QBSCB_CORRUPT);
    } else {
      EXPECT_EQ(result, QBSCB_EOI);
    }
    ASSERT_EQ(qbscbclo(tree), 1);
  }
}

}  // namespace
