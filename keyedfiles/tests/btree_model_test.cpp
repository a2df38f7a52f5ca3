// Random inserts, deletes, modifies and cursor moves through several handles on one index
// file, against a model: an ordered set of pairs and, per handle, the pair its cursor and
// its mark stand on. After every step each cursor and mark must stand where the model
// says; the tree verifies every few hundred steps; at the end the file is closed, opened
// again and walked equal to the model.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "btree/ops.h"
#include "kf_test.h"
#include "testing/memory_file_system.h"

namespace {

using Pair = std::pair<std::string, int32_t>;
using kftest::Error;

// A cursor or mark of the model: on a pair, before the first, after the last, or unset.
struct Place {
  int32_t state = QBSCB_BOI;
  Pair pair;
  // Two places off any pair are equal whatever their pair fields hold, so a leftover pair beside
  // QBSCB_EOI does no harm.
  bool operator==(const Place& other) const {
    return state == other.state && (state != QBSCB_OK || pair == other.pair);
  }
};

// At most 12 bytes of the key are printed, with its full length in front, because keys here run up
// to 8156 bytes.
std::string Describe(const Place& place) {
  if (place.state != QBSCB_OK) return "state " + std::to_string(place.state);
  return "(" + std::to_string(place.pair.first.size()) + " bytes " +
         place.pair.first.substr(0, 12) + ", " + std::to_string(place.pair.second) + ")";
}

struct Config {
  int block_size;
  bool duplicates;
  int steps;
};

class BtreeModel : public ::testing::TestWithParam<Config> {
 protected:
  // The memory file system goes in before the service starts and comes out after it ends, so
  // handles left open by a failed assertion are still closed against fs_.
  void SetUp() override {
    previous_ = qbsfiles::InstallFileSystem(&fs_);
    ASSERT_EQ(qbscbini(8, 8192), 1);
  }
  void TearDown() override {
    qbscbxit();
    qbsfiles::InstallFileSystem(previous_);
  }

  // Where the handle's cursor (or mark) stands, read from the tree.
  Place Actual(cb_tree* tree, bool mark) {
    using namespace qbsfiles::btree;
    Place place;
    int32_t state = mark ? tree->mrk_stat : tree->pos_stat;
    place.state = state;
    if (state != QBSCB_OK) return place;
    int32_t block = mark ? tree->mrkblock : tree->curblock;
    int32_t index = mark ? tree->mrkindex : tree->curindex;
    // A block that was got has to be released, or it would keep its buffer; the early return below
    // has none to give back.
    uint8_t* data = get_blk(tree->ctl->bfile, static_cast<uint32_t>(block));
    EXPECT_NE(data, nullptr);
    if (data == nullptr) return place;
    Node node(data, tree->ctl->blksize);
    if (!node.is_leaf() || index < 0 || index >= node.key_cnt()) {
      place.state = 99;  // a cursor off every entry
    } else {
      // The key bytes are copied into a string here, so the place stays usable once the block is
      // released.
      place.pair = {
          std::string(reinterpret_cast<const char*>(node.key(index)), node.key_length(index)),
          node.item(index)};
    }
    rlse_blk(tree->ctl->bfile, data);
    return place;
  }

  // The model's place after pair: the next pair, or after the last.
  Place After(const Pair& pair) const {
    // Pairs order by key, then by signed item: with ("a", 1) and ("a", 5) stored, the place after
    // ("a", 1) is ("a", 5). The pair itself need not be in the set.
    auto next = model_.upper_bound(pair);
    if (next == model_.end()) return {QBSCB_EOI, {}};
    return {QBSCB_OK, *next};
  }
  Place Before(const Pair& pair) const {
    auto at = model_.lower_bound(pair);
    // Nothing smaller exists when the bound is the first element; this also covers an empty set,
    // so std::prev never steps before the beginning.
    if (at == model_.begin()) return {QBSCB_BOI, {}};
    return {QBSCB_OK, *std::prev(at)};
  }

  // A pair removed from the model: cursors and marks on it move to the next pair.
  void RemoveFromModel(const Pair& pair) {
    // The successor is taken once, before any place changes. The argument must not refer into
    // cursors_ or marks_, since the loops overwrite those entries while still comparing against
    // it.
    Place next = After(pair);
    for (Place& place : cursors_) {
      if (place.state == QBSCB_OK && place.pair == pair) place = next;
    }
    for (Place& place : marks_) {
      if (place.state == QBSCB_OK && place.pair == pair) place = next;
    }
    model_.erase(pair);
  }

  bool KeyPresent(const std::string& key) const {
    // INT32_MIN makes the bound land on the key's first pair even when its item is negative, as
    // items down to -3 are.
    auto at = model_.lower_bound({key, INT32_MIN});
    return at != model_.end() && at->first == key;
  }

  // Looks at every handle, not just the one that acted, because a change through one handle can
  // move the cursors and marks of the others.
  void CheckPlaces(const std::vector<cb_tree*>& trees, int step) {
    for (size_t h = 0; h < trees.size(); ++h) {
      ASSERT_EQ(Actual(trees[h], false), cursors_[h])
          << "cursor of handle " << h << " at step " << step << ": expected "
          << Describe(cursors_[h]) << ", got " << Describe(Actual(trees[h], false));
      if (marks_[h].state != QBSCB_NO_MARK_SET) {
        ASSERT_EQ(Actual(trees[h], true), marks_[h])
            << "mark of handle " << h << " at step " << step << ": expected " << Describe(marks_[h])
            << ", got " << Describe(Actual(trees[h], true));
      }
    }
  }

  qbsfiles::testing::MemoryFileSystem fs_;
  qbsfiles::FileSystem* previous_ = nullptr;
  std::set<Pair> model_;
  // cursors_ and marks_ are indexed like the vector of trees: entry h belongs to handle h.
  std::vector<Place> cursors_;
  std::vector<Place> marks_;
};

TEST_P(BtreeModel, RandomChangesAndCursorsAgreeWithTheModel) {
  const Config config = GetParam();
  // The longest key drawn: 32 bytes for a block of 68, 476 for 512 and 8156 for 8192.
  const uint32_t max_key = static_cast<uint32_t>(config.block_size) - 36;
  // KF_MODEL_SEED and KF_MODEL_STEPS let a longer exploration run the same test.
  const char* seed_text = std::getenv("KF_MODEL_SEED");
  const char* steps_text = std::getenv("KF_MODEL_STEPS");
  const uint32_t seed = seed_text != nullptr ? static_cast<uint32_t>(std::atoi(seed_text)) : 0;
  const int steps = steps_text != nullptr ? std::atoi(steps_text) : config.steps;
  // Each configuration gets its own repeatable sequence: with seed 0, block size 68 starts from
  // 137 with duplicates and from 136 without.
  std::mt19937 random(static_cast<uint32_t>(config.block_size * 2 + config.duplicates) +
                      seed * 7919);
  cb_tree* made = qbscbcrt("model.idx", nullptr, config.block_size);
  ASSERT_NE(made, nullptr);
  std::vector<cb_tree*> trees = {made, qbscbopn("model.idx", QBSCB_READ_WRITE, nullptr),
                                 qbscbopn("model.idx", QBSCB_READ_WRITE, nullptr)};
  for (cb_tree* tree : trees) ASSERT_NE(tree, nullptr);
  cursors_.assign(trees.size(), Place{QBSCB_BOI, {}});
  marks_.assign(trees.size(), Place{QBSCB_NO_MARK_SET, {}});

  // A pool of keys, mostly short, some as long as a node takes, some sharing prefixes.
  std::vector<std::string> keys;
  for (int i = 0; i < 60; ++i) {
    uint32_t length = std::uniform_int_distribution<uint32_t>(1, std::min(max_key, 12u))(random);
    if (i % 7 == 0) length = std::uniform_int_distribution<uint32_t>(1, max_key)(random);
    if (i % 11 == 0) length = max_key;
    std::string key(length, 'a');
    // Just the letters a to e are used, so short keys often coincide or share prefixes; a drawn 7
    // becomes 'c'.
    for (char& c : key)
      c = static_cast<char>(std::uniform_int_distribution<int>(0, 255)(random) % 5 + 'a');
    // Extends the previous key by one byte to make a close neighbour. At i = 45 the previous key
    // already has max_key bytes, so the cut below turns the new one back into the same key and the
    // pool holds it twice.
    if (i % 9 == 0 && !keys.empty()) key = keys.back() + "x";
    if (key.size() > max_key) key.resize(max_key);
    keys.push_back(key);
  }
  auto random_key = [&] {
    return keys[std::uniform_int_distribution<size_t>(0, keys.size() - 1)(random)];
  };
  // The narrow range makes repeated pairs likely, and its negative items matter to qbscbfnd, which
  // looks from item 0 on.
  auto random_item = [&] { return std::uniform_int_distribution<int32_t>(-3, 40)(random); };
  // Two times in three this picks a stored pair, so that deletes and modifies mostly have
  // something to work on; otherwise the pair may or may not exist.
  auto random_pair = [&]() -> Pair {
    if (!model_.empty() && random() % 3 != 0) {
      auto it = model_.begin();
      std::advance(it, std::uniform_int_distribution<size_t>(0, model_.size() - 1)(random));
      return *it;
    }
    return {random_key(), random_item()};
  };

  for (int step = 0; step < steps; ++step) {
    const size_t h = std::uniform_int_distribution<size_t>(0, trees.size() - 1)(random);
    cb_tree* tree = trees[h];
    // Out of 100 draws about 40 insert, 25 delete, 10 modify, 9 find, 11 step, 2 set a mark and 3
    // go to one.
    const int op = std::uniform_int_distribution<int>(0, 99)(random);
    int32_t item = 0;
    if (op < 40) {
      Pair pair{random_key(), random_item()};
      int result = qbscbins(tree, pair.first.data(), static_cast<int>(pair.first.size()),
                            pair.second, config.duplicates);
      // The exact pair is tested before the key, so a stored pair gives QBSCB_DUPLICATE_PAIR even
      // when duplicate keys are refused. An insert changes no place in the model: cursors must
      // stay on their pairs while entries shift around them.
      if (model_.count(pair) != 0) {
        ASSERT_EQ(result, -1) << step;
        ASSERT_EQ(Error(), QBSCB_DUPLICATE_PAIR) << step;
      } else if (!config.duplicates && KeyPresent(pair.first)) {
        ASSERT_EQ(result, -1) << step;
        ASSERT_EQ(Error(), QBSCB_DUPLICATE_KEY) << step;
      } else {
        ASSERT_EQ(result, 1) << step << " error " << Error() << " context " << kftest::Context();
        model_.insert(pair);
      }
    } else if (op < 65) {
      Pair pair = random_pair();
      int result =
          qbscbdel(tree, pair.first.data(), static_cast<int>(pair.first.size()), pair.second);
      if (model_.count(pair) == 0) {
        ASSERT_EQ(result, -1) << step;
        ASSERT_EQ(Error(), model_.empty() ? QBSCB_EMPTY_TREE : QBSCB_NOT_FOUND) << step;
      } else {
        ASSERT_EQ(result, 1) << step << " error " << Error() << " context " << kftest::Context();
        RemoveFromModel(pair);
      }
    } else if (op < 75) {
      Pair from = random_pair();
      Pair to =
          random() % 2 == 0 ? Pair{from.first, random_item()} : Pair{random_key(), random_item()};
      int result = qbscbmod(tree, from.first.data(), static_cast<int>(from.first.size()),
                            from.second, to.first.data(), static_cast<int>(to.first.size()),
                            to.second, config.duplicates);
      // Modifying a pair into itself leaves the set alone, yet the acting handle's cursor moves on
      // if it stood on that pair; the other handles stay. For an absent pair, failure is required
      // when the handle's cursor is on a pair.
      if (from == to) {
        if (model_.count(from) == 0) {
          if (cursors_[h].state == QBSCB_OK) {
            ASSERT_EQ(result, -1) << step;
          }
        } else {
          ASSERT_EQ(result, 1) << step;
          if (cursors_[h].state == QBSCB_OK && cursors_[h].pair == from) cursors_[h] = After(from);
        }
      } else if (model_.count(to) != 0) {
        ASSERT_EQ(result, -1) << step;
        ASSERT_EQ(Error(), QBSCB_DUPLICATE_PAIR) << step;
      } else if (model_.empty()) {
        ASSERT_EQ(result, -1) << step;
      } else if (!config.duplicates && from.first != to.first && KeyPresent(to.first)) {
        ASSERT_EQ(result, -1) << step;
        ASSERT_EQ(Error(), QBSCB_DUPLICATE_KEY) << step;
      } else if (model_.count(from) == 0) {
        ASSERT_EQ(result, -1) << step;
      } else {
        ASSERT_EQ(result, 1) << step << " error " << Error() << " context " << kftest::Context();
        // The source goes before the target arrives. With ("a", 1) and ("a", 9) stored, changing
        // ("a", 1) to ("a", 5) sends a cursor on it to ("a", 9); inserting first would send it to
        // ("a", 5).
        RemoveFromModel(from);
        model_.insert(to);
      }
    } else if (op < 80) {
      Pair pair = random_pair();
      int result = qbscbfnd(tree, pair.first.data(), static_cast<int>(pair.first.size()), &item);
      // The search starts at item 0, so negative items of the key are passed over: with ("b", -2)
      // and ("c", 4) stored, finding "b" gives QBSCB_NOT_FOUND_NEXT and stands on ("c", 4).
      auto at = model_.lower_bound({pair.first, 0});
      if (at == model_.end()) {
        ASSERT_EQ(result, QBSCB_EOI) << step;
        cursors_[h] = {QBSCB_EOI, {}};
      } else {
        ASSERT_EQ(result, at->first == pair.first ? QBSCB_FOUND : QBSCB_NOT_FOUND_NEXT) << step;
        ASSERT_EQ(item, at->second) << step;
        cursors_[h] = {QBSCB_OK, *at};
      }
    } else if (op < 84) {
      Pair pair = random_pair();
      // The item goes both ways here: it carries the wanted item in and the item of the pair found
      // out.
      item = pair.second;
      int result = qbscbfit(tree, pair.first.data(), static_cast<int>(pair.first.size()), &item);
      auto at = model_.lower_bound(pair);
      if (at == model_.end()) {
        ASSERT_EQ(result, QBSCB_EOI) << step;
        cursors_[h] = {QBSCB_EOI, {}};
      } else {
        ASSERT_EQ(result, *at == pair ? QBSCB_FOUND : QBSCB_NOT_FOUND_NEXT) << step;
        ASSERT_EQ(item, at->second) << step;
        cursors_[h] = {QBSCB_OK, *at};
      }
    } else if (op < 90) {
      int result = qbscbnxt(tree, &item);
      Place& cursor = cursors_[h];
      // A cursor after the last pair has no branch because it stays there; from before the first
      // it enters at the smallest pair.
      if (cursor.state == QBSCB_OK) {
        cursor = After(cursor.pair);
      } else if (cursor.state == QBSCB_BOI) {
        cursor = model_.empty() ? Place{QBSCB_EOI, {}} : Place{QBSCB_OK, *model_.begin()};
      }
      ASSERT_EQ(result, cursor.state) << step;
      if (result == 1) {
        ASSERT_EQ(item, cursor.pair.second) << step;
      }
    } else if (op < 95) {
      int result = qbscbprv(tree, &item);
      Place& cursor = cursors_[h];
      if (cursor.state == QBSCB_OK) {
        cursor = Before(cursor.pair);
      } else if (cursor.state == QBSCB_EOI) {
        cursor = model_.empty() ? Place{QBSCB_BOI, {}} : Place{QBSCB_OK, *model_.rbegin()};
      }
      ASSERT_EQ(result, cursor.state) << step;
      if (result == 1) {
        ASSERT_EQ(item, cursor.pair.second) << step;
      }
    } else if (op < 97) {
      ASSERT_EQ(qbscbmrk(tree), 1);
      // The mark copies the state as well as the pair, so it can also stand before the first or
      // after the last pair.
      marks_[h] = cursors_[h];
    } else {
      int result = qbscbfmk(tree, &item);
      if (marks_[h].state == QBSCB_NO_MARK_SET) {
        ASSERT_EQ(result, -1);
        ASSERT_EQ(Error(), QBSCB_NO_MARK);
      } else {
        // The mark may have moved since it was set, as RemoveFromModel pushes it on when its pair
        // goes; the cursor takes the place it has now.
        cursors_[h] = marks_[h];
        ASSERT_EQ(result, cursors_[h].state) << step;
      }
    }
    CheckPlaces(trees, step);
    if (step % 250 == 249) {
      ASSERT_EQ(qbscbver(trees[0]), 1) << "step " << step << " op " << op;
    }
  }
  // A step count from KF_MODEL_STEPS need not end on a multiple of 250, so the last steps are
  // verified here.
  ASSERT_EQ(qbscbver(trees[0]), 1);
  for (cb_tree* tree : trees) ASSERT_EQ(qbscbclo(tree), 1);

  cb_tree* reopened = qbscbopn("model.idx", QBSCB_READ_ONLY, nullptr);
  ASSERT_NE(reopened, nullptr);
  // A file that was not closed properly still opens but sets QBSCB_CORRUPT, so the error number
  // has to be checked beside the handle.
  EXPECT_EQ(Error(), 0);
  std::vector<Pair> walked;
  int32_t item = 0;
  std::vector<char> key(static_cast<size_t>(config.block_size));
  for (int r = qbscbhd(reopened, &item); r == 1; r = qbscbnxt(reopened, &item)) {
    int length = 0;
    ASSERT_EQ(qbscbkln(reopened, &length), 1);
    ASSERT_EQ(qbscbkey(reopened, key.data(), static_cast<int>(key.size())), 1);
    walked.emplace_back(std::string(key.data(), static_cast<size_t>(length)), item);
  }
  // Comparing vectors checks the order of the walk and its items, and would show a pair met twice.
  EXPECT_EQ(walked, std::vector<Pair>(model_.begin(), model_.end()));
  EXPECT_EQ(qbscbver(reopened), 1);
  EXPECT_EQ(qbscbclo(reopened), 1);
}

// 68 is the smallest block size the index accepts, which fills nodes soonest, and 8192 is the size
// of the pool's buffers.
INSTANTIATE_TEST_SUITE_P(Blocks, BtreeModel,
                         ::testing::Values(Config{68, true, 3000}, Config{68, false, 3000},
                                           Config{512, true, 4000}, Config{512, false, 4000},
                                           Config{8192, true, 2000}, Config{8192, false, 2000}),
                         [](const ::testing::TestParamInfo<Config>& info) {
                           return std::to_string(info.param.block_size) +
                                  (info.param.duplicates ? "_Duplicates" : "_Unique");
                         });

}  // namespace
