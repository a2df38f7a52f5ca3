// Verification: every level of the tree is walked along its right links; pairs must rise
// strictly from left to right across a level, and every node must be the child its parent
// names, in order. A tree that is not sound gets a level-by-level dump beside its file.
//
// Beyond the pair order, what a crash between two flushes leaves fails too: an unused or
// zeroed node met along a level or through a child entry, a block number above highblock,
// a level chain that loops, children a parent names that the level does not reach, and a
// leaf chain that does not run from lowleaf to highleaf.
#include "btree/verify.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "btree/ops.h"
#include "files/trace.h"

namespace qbsfiles::btree {

namespace {

struct LevelState {
  bool has_previous = false;
  std::vector<uint8_t> previous_key;  // room for the longest key a node holds
  int32_t previous_item = 0;
  bool has_parent = false;
  uint32_t parent = 0;
  int32_t parent_position = -1;
};

// Advances the parent cursor past the child just checked: false when the parent that
// should name block does not.
bool CheckParent(cb_tree* tree, LevelState& state, uint32_t block) {
  uint8_t* data = GetTreeNode(tree, state.parent, kCxNone);
  if (data == nullptr) return false;
  Node parent = NodeOf(tree, data);
  bool named = !parent.is_leaf() && state.parent_position < parent.entries() &&
               parent.child_at(state.parent_position) == block;
  if (named) {
    if (state.parent_position + 1 < parent.entries()) {
      ++state.parent_position;
    } else {
      state.parent = parent.right();
      state.parent_position = -1;
    }
  }
  rlse_blk(HeldFile{tree->ctl->bfile}, data);
  return named;
}

bool VerifyEntries(cb_tree* tree, LevelState& state, uint32_t block, Node node) {
  const bool leaf = node.is_leaf();
  for (int32_t i = 0; i < node.entries(); ++i) {
    if (state.has_previous && !state.previous_key.empty() &&
        B_key_item_cmp(tree, state.previous_key.data(),
                       static_cast<uint32_t>(state.previous_key.size()), state.previous_item,
                       node.key(i), node.key_length(i), node.item(i)) >= 0) {
      KF_ERROR(leaf ? "Invalid leaf node %d. Offset %d" : "Invalid internal node %d. Offset %d",
               static_cast<int>(block), static_cast<int>(node.key_offset(i)));
      return false;
    }
    state.previous_key.assign(node.key(i), node.key(i) + node.key_length(i));
    state.previous_item = node.item(i);
    state.has_previous = true;
  }
  if (state.has_parent && !CheckParent(tree, state, block)) {
    KF_ERROR(leaf ? "Invalid leaf node %d. No parent" : "Invalid internal node %d. No parent",
             static_cast<int>(block));
    return false;
  }
  return true;
}

bool VerifyTree(cb_tree* tree) {
  cb_ctl* ctl = tree->ctl;
  if (ctl->root == 0) return ctl->lowleaf == 0 && ctl->highleaf == 0;
  uint32_t first = ctl->root;
  uint32_t parent_first = 0;
  uint32_t levels = 0;
  while (first != 0) {
    if (++levels > static_cast<uint32_t>(kMaxDepth)) return false;
    uint8_t* data = GetTreeNode(tree, first, kCxNone, Use::kAny);
    if (data == nullptr) {
      KF_ERROR("Unable to access block %d", static_cast<int>(first));
      return false;
    }
    Node node = NodeOf(tree, data);
    const bool unused = node.is_unused();
    const bool leaf_level = node.is_leaf();
    const int32_t low_path = node.low_path();
    rlse_blk(ctl->bfile, data);
    if (unused) {
      KF_ERROR("Block %d is an unused node within the tree", static_cast<int>(first));
      return false;
    }
    if (leaf_level && first != ctl->lowleaf) {
      KF_ERROR("Leaf chain of %s does not start at lowleaf %d", ctl->fname.c_str(),
               static_cast<int>(ctl->lowleaf));
      return false;
    }
    LevelState state;
    state.has_parent = parent_first != 0;
    state.parent = parent_first;
    uint32_t block = first;
    uint32_t last = 0;
    for (uint32_t steps = 0; block != 0; ++steps) {
      if (steps > ctl->highblock || block > ctl->highblock) {
        KF_ERROR("Level chain of %s runs through block %d", ctl->fname.c_str(),
                 static_cast<int>(block));
        return false;
      }
      data = GetTreeNode(tree, block, kCxNone, Use::kAny);
      if (data == nullptr) {
        KF_ERROR("Unable to acceess block %d", static_cast<int>(block));
        return false;
      }
      node = NodeOf(tree, data);
      bool sound = true;
      if (node.is_unused() || node.is_leaf() != leaf_level) {
        KF_ERROR("Block %d is not a node of its level", static_cast<int>(block));
        sound = false;
      } else {
        sound = VerifyEntries(tree, state, block, node);
      }
      uint32_t right = node.right();
      rlse_blk(ctl->bfile, data);
      if (!sound) return false;
      last = block;
      block = right;
    }
    // Every child the level above names must have been met.
    if (state.has_parent && state.parent != 0) {
      KF_ERROR("Block %d names children its level does not reach", static_cast<int>(state.parent));
      return false;
    }
    if (leaf_level) {
      if (last != ctl->highleaf) {
        KF_ERROR("Leaf chain of %s does not end at highleaf %d", ctl->fname.c_str(),
                 static_cast<int>(ctl->highleaf));
        return false;
      }
      break;
    }
    parent_first = first;
    first = static_cast<uint32_t>(low_path);
  }
  if (levels != ctl->depth) {
    KF_ERROR("Tree of %s has %d levels, its depth says %d", ctl->fname.c_str(),
             static_cast<int>(levels), static_cast<int>(ctl->depth));
    return false;
  }
  return true;
}

// The level-by-level dump into <name without extension>.dmp, through the store's file
// system like every other file of the store.
void WriteDump(cb_tree* tree) {
  char* text = nullptr;
  size_t size = 0;
  FILE* out = open_memstream(&text, &size);
  if (out == nullptr) return;
  DumpTree(tree, 0, out);
  std::fclose(out);
  const std::string name = WithExtension(tree->ctl->fname, ".dmp");
  cb_file* file = creat(name.c_str(), kPermitReadWrite);
  if (file != nullptr) {
    if (write(file, text, static_cast<uint32_t>(size)) != static_cast<int>(size)) {
      KF_ERROR("Unable to write the dump %s", name.c_str());
    }
    close(file);
  }
  std::free(text);
}

}  // namespace

}  // namespace qbsfiles::btree

using namespace qbsfiles::btree;

extern "C" int qbscbver(cb_tree* tree) {
  // Verification changes neither the file nor the thread's numbers.
  const StatusBlock kept = Status();
  if (!B_is_tree_valid(tree)) {
    Status() = kept;
    return -1;
  }
  bool sound = VerifyTree(tree);
  if (!sound) WriteDump(tree);
  Status() = kept;
  return sound ? 1 : -1;
}
