#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "affblk.h"

namespace {

std::string zeros(std::size_t n) { return std::string(n, '0'); }

struct Block {
  explicit Block(const std::string& id, const std::string& stamp = "") {
    affblk_init(&b);
    affblk_set(b.id, sizeof b.id, id.c_str());
    affblk_set(b.timestamp, sizeof b.timestamp, stamp.c_str());
  }
  ~Block() { list_clear(&b.children); }
  affblk_t b;
};

std::vector<const affblk_t*> listed(const affidx_node_t* node) {
  std::vector<const affblk_t*> out;
  for (list_node_t* n = node->blocks.first; n; n = n->next) out.push_back(static_cast<const affblk_t*>(n->data));
  return out;
}

TEST(QbsAffinityBlocks, AttachRefusesLoopsAndDetachClearsParent) {
  Block group("&Group"), sub("&Sub"), leaf("W" + zeros(31));
  ASSERT_EQ(affblk_attach(&group.b, &sub.b), 0);
  ASSERT_EQ(affblk_attach(&sub.b, &leaf.b), 0);
  EXPECT_EQ(leaf.b.parent, &sub.b);

  // Under itself, or under its own descendant: refused, nothing changes.
  EXPECT_EQ(affblk_attach(&group.b, &group.b), 0);
  EXPECT_EQ(affblk_attach(&leaf.b, &group.b), 0);
  EXPECT_EQ(group.b.parent, nullptr);
  EXPECT_EQ(group.b.children.count, 1u);
  EXPECT_EQ(leaf.b.children.count, 0u);

  EXPECT_EQ(affblk_detach(&sub.b, &leaf.b), 0);
  EXPECT_EQ(leaf.b.parent, nullptr);
  EXPECT_EQ(sub.b.children.count, 0u);
  // A child that is not listed still loses a parent pointer to this parent.
  leaf.b.parent = &group.b;
  affblk_detach(&group.b, &leaf.b);
  EXPECT_EQ(leaf.b.parent, nullptr);
  EXPECT_EQ(group.b.children.count, 1u);
}

TEST(QbsAffinityBlocks, UnionTreeTakesBitLeavesOnly) {
  Block group("&Group"), sub("&Sub"), w("W" + zeros(31)), g("G" + zeros(31)), sym("%Leaf");
  affblk_attach(&group.b, &w.b);
  affblk_attach(&group.b, &sub.b);
  affblk_attach(&sub.b, &g.b);
  affblk_attach(&group.b, &sym.b);
  affblk_union_tree(&group.b);
  EXPECT_EQ(std::string(group.b.mask), "m" + zeros(31));
  affblk_union_tree(&w.b);  // no children: unchanged
  EXPECT_STREQ(w.b.mask, "");

  Block symbols_only("&Symbols"), s1("%A"), s2("%B");
  affblk_attach(&symbols_only.b, &s1.b);
  affblk_attach(&symbols_only.b, &s2.b);
  affblk_union_tree(&symbols_only.b);
  EXPECT_EQ(std::string(symbols_only.b.mask), zeros(32));
}

TEST(QbsAffinityBlocks, CopyKeepsDestinationChildren) {
  Block source("&S"), destination("&D"), child("%C");
  affblk_set(source.b.text, sizeof source.b.text, "Source text");
  affblk_attach(&destination.b, &child.b);
  affblk_copy(&destination.b, &source.b);
  EXPECT_STREQ(destination.b.id, "&S");
  EXPECT_STREQ(destination.b.text, "Source text");
  EXPECT_EQ(destination.b.children.count, 1u);
  EXPECT_EQ(source.b.children.count, 0u);
}

class QbsIndexTest : public ::testing::Test {
 protected:
  void SetUp() override { affidx_init(&index); }
  void TearDown() override { affidx_destroy(&index); }
  affidx_t index;
};

TEST_F(QbsIndexTest, TimestampOrderPutsNewestFirstAndKeepsTies) {
  index.order = affblk_compare_timestamp;
  Block old_one("%A", "2020010100000000"), newer("%B", "2024010100000000"), tie("%C", "2024010100000000");
  ASSERT_EQ(affidx_add(&index, "Display", &old_one.b), 0);
  ASSERT_EQ(affidx_add(&index, "Display", &newer.b), 0);
  ASSERT_EQ(affidx_add(&index, "Display", &tie.b), 0);
  affidx_node_t* node = affidx_find(&index, "Display");
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(listed(node), (std::vector<const affblk_t*>{&newer.b, &tie.b, &old_one.b}));
}

TEST_F(QbsIndexTest, IdOrderIsAscending) {
  index.order = affblk_compare_id;
  Block b4("4" + zeros(31)), b1("1" + zeros(31)), b8("8" + zeros(31));
  affidx_add(&index, "QUX", &b4.b);
  affidx_add(&index, "QUX", &b1.b);
  affidx_add(&index, "QUX", &b8.b);
  EXPECT_EQ(listed(affidx_find(&index, "QUX")), (std::vector<const affblk_t*>{&b1.b, &b4.b, &b8.b}));
}

TEST_F(QbsIndexTest, RemovalByIdAndEmptiedNodes) {
  Block a("%A"), twin("%A"), b("%B");
  affidx_add(&index, "Key", &a.b);
  affidx_add(&index, "Key", &b.b);
  affidx_add(&index, "Key", &twin.b);
  EXPECT_EQ(affidx_remove(&index, "Key", &a.b), 0);  // both records with id %A go
  EXPECT_EQ(listed(affidx_find(&index, "Key")), (std::vector<const affblk_t*>{&b.b}));
  EXPECT_EQ(affidx_remove(&index, "Key", &a.b), 5);
  EXPECT_EQ(affidx_remove(&index, "Unknown", &a.b), 0);
  EXPECT_EQ(affidx_remove(&index, "Key", &b.b), 0);
  EXPECT_EQ(affidx_find(&index, "Key"), nullptr);  // node stays, but empty is not found
  EXPECT_EQ(index.dict.size, 1u);
}

TEST_F(QbsIndexTest, LongKeysAreKeptWhole) {
  const std::string base(43, 'T');
  const std::string first = base + "one";
  const std::string second = base + "two";
  Block a("%A"), b("%B");
  ASSERT_EQ(affidx_add(&index, first.c_str(), &a.b), 0);
  ASSERT_EQ(affidx_add(&index, second.c_str(), &b.b), 0);
  affidx_node_t* found = affidx_find(&index, first.c_str());
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(listed(found), (std::vector<const affblk_t*>{&a.b}));
  EXPECT_EQ(listed(affidx_find(&index, second.c_str())), (std::vector<const affblk_t*>{&b.b}));
  EXPECT_EQ(affidx_find(&index, base.c_str()), nullptr);
  EXPECT_EQ(index.dict.size, 2u);
}

}  // namespace
