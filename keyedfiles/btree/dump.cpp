// Dumps of an index file: the handle, the control record and the nodes, in every block's
// order or level by level with the unused chain.
#include <cinttypes>
#include <cstdio>

#include "btree/ops.h"
#include "btree/verify.h"

namespace qbsfiles::btree {

namespace {

// Prints a handle, its control record and its nodes as text. qbscbdmp checks the handle and keeps
// the caller's status; DumpTree then prints the handle and walks the blocks, either by number or
// level by level from the root and then along the unused chain. The walks hold one block at a
// time: it is got, printed by DumpNode and released before the next. DumpNodeHex works on raw
// bytes alone and takes no part in these walks.
uintptr_t Address(const void* pointer) { return reinterpret_cast<uintptr_t>(pointer); }

const char* StateText(int32_t state) {
  switch (state) {
    case QBSCB_OK:
      return "OK";
    case QBSCB_BOI:
      return "BOI";
    case QBSCB_EOI:
      return "EOI";
    default:
      return "ERROR";
  }
}

// Keys are counted bytes, not C strings, so a zero byte does not end one. Bytes outside 32 to 126
// come out in hex: 41 00 42 prints as A\x00B.
void PrintKey(FILE* out, const uint8_t* key, uint32_t length) {
  for (uint32_t i = 0; i < length; ++i) {
    if (key[i] >= 32 && key[i] <= 126) {
      std::fputc(key[i], out);
    } else {
      std::fprintf(out, "\\x%02x", key[i]);
    }
  }
}

// Reads through tree and ctl at once, so the handle must have been checked before.
void DumpHandle(cb_tree* tree, FILE* out) {
  cb_ctl* ctl = tree->ctl;
  std::fprintf(out, "Dumping tree at %04" PRIxPTR "\n", Address(tree));
  std::fprintf(out, "\tnext = %04" PRIxPTR ", ctl = %04" PRIxPTR ", keycmp = %04" PRIxPTR "\n",
               Address(tree->next), Address(ctl), reinterpret_cast<uintptr_t>(tree->keycmp));
  std::fprintf(out, "\tpos_stat = %s, curblock = %d, curindex = %d\n", StateText(tree->pos_stat),
               tree->curblock, tree->curindex);
  std::fprintf(out, "\tmrk_stat = %s, mrkblock = %d, mrkindex = %d\n\n", StateText(tree->mrk_stat),
               tree->mrkblock, tree->mrkindex);
  std::fprintf(out, "Dumping control record at %04" PRIxPTR "\n", Address(ctl));
  // These values come from the record in memory, so a root changed since the last flush already
  // shows here.
  std::fprintf(out, "disk\troot = %ld, highblock = %ld, lowleaf = %ld, highleaf = %ld\n",
               static_cast<long>(ctl->root), static_cast<long>(ctl->highblock),
               static_cast<long>(ctl->lowleaf), static_cast<long>(ctl->highleaf));
  std::fprintf(out, "\tfreechain = %ld, blksize = %d, vparity = %04x\n",
               static_cast<long>(ctl->freechain), static_cast<int>(ctl->blksize), ctl->vparity);
  std::fprintf(out,
               "memory\tnext = %04" PRIxPTR ", nopen = %d, bfile = %04" PRIxPTR ", fname = %s\n",
               Address(ctl->next), ctl->nopen, Address(ctl->bfile), ctl->fname.c_str());
  Bfile* bfile = ctl->bfile;
  // A record without an open file still prints: descriptor -1, pool 0 and block size 0.
  std::fprintf(out,
               "bfile\tnext = %04" PRIxPTR ", fd = %d, pool = %04" PRIxPTR ", blksize = %d\n\n",
               static_cast<uintptr_t>(0),
               bfile != nullptr && bfile->fd != nullptr ? bfile->fd->file->Descriptor() : -1,
               Address(bfile != nullptr ? bfile->pool : nullptr),
               bfile != nullptr ? static_cast<int>(bfile->blksize) : 0);
}

}  // namespace

void DumpNode(FILE* out, uint32_t block, Node node) {
  // In an unused node left is the link to the next unused block, so the node is not read as
  // entries.
  if (node.is_unused()) {
    std::fprintf(out, "\nDumping unused node %ld\n", static_cast<long>(block));
    std::fprintf(out, "next unused node = %ld\n", static_cast<long>(node.left()));
    return;
  }
  const bool leaf = node.is_leaf();
  std::fprintf(out, leaf ? "\nDumping leaf node %ld\n" : "\nDumping interior node %ld\n",
               static_cast<long>(block));
  // key_cnt is printed as stored: an interior node that has no child yet shows -1.
  std::fprintf(out, "left = %ld, right = %ld, key_cnt = %d, heap_end = %d, free space = %d\n",
               static_cast<long>(node.left()), static_cast<long>(node.right()), node.key_cnt(),
               static_cast<int>(node.heap_end()), static_cast<int>(node.free_space()));
  if (!leaf) std::fprintf(out, "low_path = %ld\n", static_cast<long>(node.low_path()));
  for (int32_t i = 0; i < node.entries(); ++i) {
    std::fprintf(out, "%2.2d, ", i);
    std::fprintf(out, "offset = %4.4d, ", static_cast<int>(node.key_offset(i)));
    std::fprintf(out, "len = %3.3d, ", static_cast<int>(node.key_length(i)));
    // Going through uint32_t keeps a negative item at eight digits where long has 64 bits: -1
    // prints as ffffffff.
    std::fprintf(out, "item = %08lx, ",
                 static_cast<unsigned long>(static_cast<uint32_t>(node.item(i))));
    // A leaf entry ends after its item; reading a child there would take the next entry's key
    // offset.
    if (!leaf) std::fprintf(out, "child = %4ld, ", static_cast<long>(node.child(i)));
    std::fputs("key = ", out);
    PrintKey(out, node.key(i), node.key_length(i));
    std::fputc('\n', out);
  }
}

void DumpNodeHex(FILE* out, uint32_t block, const uint8_t* data, uint32_t size) {
  std::fprintf(out, "\nDumping node %ld\n", static_cast<long>(block));
  for (uint32_t line = 0; line < size; line += 16) {
    std::fprintf(out, "%04x  ", line);
    for (uint32_t i = 0; i < 16; ++i) {
      if (line + i < size) {
        std::fprintf(out, " %02x", data[line + i]);
      } else {
        // Blanks as wide as one printed byte keep the text column in line. With size 68 the last
        // line starts at 0040 and has 4 bytes and 12 blanks.
        std::fputs("   ", out);
      }
      if (i == 7) std::fputs("  ", out);
    }
    std::fputs("   ", out);
    for (uint32_t i = 0; i < 16 && line + i < size; ++i) {
      uint8_t c = data[line + i];
      std::fputc(c >= 32 && c <= 126 ? c : '.', out);
    }
    std::fputc('\n', out);
  }
}

void DumpTree(cb_tree* tree, int mode, FILE* out) {
  cb_ctl* ctl = tree->ctl;
  DumpHandle(tree, out);
  // Dumps one block; false (after saying so) when it cannot be read.
  auto dump_block = [&](uint32_t block, int32_t* low_path, uint32_t* right) {
    // Use::kAny lets unused nodes through, which the walk by number must show too.
    uint8_t* data = GetTreeNode(tree, block, kCxNone, Use::kAny);
    if (data == nullptr) {
      std::fprintf(out, "Unable to dump block %ld\n", static_cast<long>(block));
      return false;
    }
    Node node = NodeOf(tree, data);
    DumpNode(out, block, node);
    // Both links are copied out before the release, after which the node's bytes must not be read.
    if (low_path != nullptr) *low_path = node.low_path();
    // An unused node ends its level.
    if (right != nullptr) *right = node.is_unused() ? 0 : node.right();
    rlse_blk(ctl->bfile, data);
    return true;
  };
  if (mode == 1) {
    // Block 0 is the control block, so nodes start at 1. The first unreadable block ends the dump.
    for (uint32_t block = 1; block <= ctl->highblock; ++block) {
      if (!dump_block(block, nullptr, nullptr)) return;
    }
    return;
  }
  uint32_t first = ctl->root;
  for (int level = 1; first != 0 && level <= kMaxDepth; ++level) {
    std::fprintf(out, "\nDumping blocks at level %d\n", level);
    int32_t next_level = kLeafLowPath;
    uint32_t block = first;
    // The step bound ends a level whose right links form a loop: with highblock 5, at most 6
    // blocks are printed.
    for (uint32_t steps = 0; block != 0 && steps <= ctl->highblock; ++steps) {
      int32_t low_path = 0;
      uint32_t right = 0;
      if (!dump_block(block, &low_path, &right)) return;
      // The leftmost node's low path leads to the leftmost node one level down. With root 5 and
      // low path 2, level 2 starts at block 2; if that is a leaf, its -1 ends the descent.
      if (block == first) next_level = low_path;
      block = right;
    }
    first = next_level > 0 ? static_cast<uint32_t>(next_level) : 0;
  }
  if (ctl->freechain == 0) return;
  std::fputs("Dumping unused block chain\n", out);
  uint32_t block = ctl->freechain;
  for (uint32_t steps = 0; block != 0 && steps <= ctl->highblock; ++steps) {
    uint8_t* data = GetTreeNode(tree, block, kCxNone, Use::kAny);
    if (data == nullptr) {
      std::fprintf(out, "Unable to dump block %ld\n", static_cast<long>(block));
      return;
    }
    Node node = NodeOf(tree, data);
    // The left link of a node in use names its sibling, so following it would leave the chain.
    if (!node.is_unused()) {
      rlse_blk(ctl->bfile, data);
      std::fprintf(out, "%d is not an unused block\n", static_cast<int>(block));
      return;
    }
    DumpNode(out, block, node);
    block = node.left();
    rlse_blk(ctl->bfile, data);
  }
}

}  // namespace qbsfiles::btree

extern "C" void qbscbdmp(cb_tree* tree, int mode, FILE* out) {
  using namespace qbsfiles::btree;
  // The handle check and the block reads can set the status; restoring it hides a failed dump from
  // the caller except for the printed text.
  const StatusBlock kept = Status();
  if (out != nullptr && B_is_tree_valid(tree)) DumpTree(tree, mode, out);
  Status() = kept;
}
