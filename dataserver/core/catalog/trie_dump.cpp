// The dump of a trie cache written to the trace at the end of a build: the control page,
// the free chains, then every data page node by node.
#include <cstdio>
#include <string>

#include "trace.h"
#include "trie_layout.h"

namespace qlbcore::cam1 {
namespace {

// Walks the cache without changing it and writes what it finds as detail trace lines. DumpCache
// prints the control page and the heads of the free chains, then goes through the index pages and
// hands each data page to DumpDataPage. There ReadNode decodes one node at a time, a printer
// chosen by node type writes it, and NodeFullwords gives the distance to the next. The walk
// follows storage order, not key order, so a child usually appears before the branch that points
// to it.
std::string CAText(uint32_t ca) {
  char text[32];
  std::snprintf(text, sizeof text, "(%u,%u)", PageOf(ca), OffsetOf(ca));
  return text;
}

// Cuts the text at 64 characters; the length line printed beside it still shows the full count.
std::string Residual(const NodeView& node) {
  return std::string(reinterpret_cast<const char*>(node.residual),
                     node.residualLength < 65 ? node.residualLength : 64);
}

// Prints an object stored without a leaf header, as happens when its key ends exactly at a branch.
// The data is shown as text, at most 40 bytes and only up to the first zero byte.
void PON(const NodeView& node) {
  CAT_TRACE(RAS1_DETAIL, "Node Type .................  object (%d)", node.type);
  CAT_TRACE(RAS1_DETAIL, "Object key class ..........  %d\n", node.objectClass);
  CAT_TRACE(RAS1_DETAIL, "Object length .............  %d\n", node.objectLength);
  CAT_TRACE(RAS1_DETAIL, "Object data ............... \"%.*s ...\"",
            node.objectLength < 40 ? node.objectLength : 40,
            reinterpret_cast<const char*>(node.objectData));
}

// A leaf carries its object node directly behind the residual, so both are printed as one entry.
// Byte 1 of a leaf counts the header alone.
void PTL(const NodeView& node) {
  CAT_TRACE(RAS1_DETAIL, "Node Type .................  path tree leaf");
  CAT_TRACE(RAS1_DETAIL, "Residual path fullwords ...  %d", node.base[1]);
  CAT_TRACE(RAS1_DETAIL, "Residual path length ......  %d", node.base[2]);
  CAT_TRACE(RAS1_DETAIL, "Residual path ............. \"%s\"", Residual(node).c_str());
  CAT_TRACE(RAS1_DETAIL, "Object node type ..........  %d", kObjectNode);
  CAT_TRACE(RAS1_DETAIL, "Object key class ..........  %d", node.objectClass);
  CAT_TRACE(RAS1_DETAIL, "Object length .............  %d", node.objectLength);
  CAT_TRACE(RAS1_DETAIL, "Object data ............... \"%.*s ...\"",
            node.objectLength < 40 ? node.objectLength : 40,
            reinterpret_cast<const char*>(node.objectData));
}

void PTB(const NodeView& node) {
  CAT_TRACE(RAS1_DETAIL, "Node Type .................  path tree branch (%02x)", node.type);
  // Computed from the residual, because byte 1 of a branch holds the size of the whole node.
  CAT_TRACE(RAS1_DETAIL, "Residual path fullwords ...  %d",
            LeafHeaderFullwords(node.residualLength));
  CAT_TRACE(RAS1_DETAIL, "Residual path length ......  %d", node.base[2]);
  CAT_TRACE(RAS1_DETAIL, "Residual path ............. \"%s\"", Residual(node).c_str());
  for (uint32_t w = 0; w < node.vectorWords; ++w) {
    const uint8_t* word = node.vector + 4 * w;
    // Bytes appear in storage order: on a little-endian machine the bit for index 0, 0x80000000,
    // prints as 00000080.
    CAT_TRACE(RAS1_DETAIL, "Path Vector(%d) ............  %02x%02x%02x%02x                   \n",
              static_cast<int>(w), word[0], word[1], word[2], word[3]);
  }
  for (uint32_t i = 0; i < node.children; ++i)
    CAT_TRACE(RAS1_DETAIL, "Path CA(%d) ................  %s", static_cast<int>(i),
              CAText(LoadWord(node.childAddresses + 4 * i)).c_str());
}

// Fullwords a node occupies, 0 when it cannot be stepped over.
uint32_t NodeFullwords(const NodeView& node) {
  // Objects and leaves store no total size, so it is worked out: a leaf with residual 5 and 10
  // data bytes takes 2 + 4 = 6 fullwords, and the walk moves on 24 bytes.
  if (node.type == kObjectNode) return ObjectFullwords(node.objectLength);
  if (node.type == kLeafNode)
    return LeafHeaderFullwords(node.residualLength) + ObjectFullwords(node.objectLength);
  return node.base[1];
}

void DumpDataPage(const ControlPage* cache, uint32_t page) {
  // On the page that holds the free block, nodes end where that block begins; other pages are
  // walked to their full size. Offset 4 skips the eye-catcher.
  const uint32_t end = PageOf(cache->freeBlock) == page ? OffsetOf(cache->freeBlock) : kPageSize;
  for (uint32_t offset = 4; offset + 4 <= end;) {
    const uint32_t ca = MakeCA(page, offset);
    const uint8_t* raw = PageAddress(cache, page) + offset;
    // The build writes a leaf header only for a residual of at least one character, so a zero type
    // with a zero length cannot be a stored leaf.
    if (raw[0] == kLeafNode && raw[2] == 0) return;  // the unused end of the page
    CAT_TRACE(RAS1_DETAIL, "Cache address ............. (%d,%d)", static_cast<int>(page),
              static_cast<int>(offset));
    NodeView node;
    // Without a readable node there is no size to step by, so the rest of this page is given up;
    // the caller goes on with the next page.
    if (ReadNode(cache, ca, &node) != 0 || node.type > kObjectNode) {
      CAT_TRACE(RAS1_DETAIL, "Unsupported node type %.02x at offset %d",
                PageAddress(cache, page)[offset], static_cast<int>(offset));
      return;
    }
    if (node.type == kObjectNode)
      PON(node);
    else if (node.type == kLeafNode)
      PTL(node);
    else
      PTB(node);
    const uint32_t fullwords = NodeFullwords(node);
    // A zero step would repeat the same offset forever.
    if (fullwords == 0) return;
    offset += 4 * fullwords;
  }
}

}  // namespace

void DumpCache(const ControlPage* cache) {
  CAT_TRACE(RAS1_DETAIL, "CAM1 CONTROL PAGE:");
  CAT_TRACE(RAS1_DETAIL, "Page eyecatcher ........ \"%4.4s\"", cache->eyeCatcher);
  CAT_TRACE(RAS1_DETAIL, "Page count .............  %d", static_cast<int>(cache->pageCount));
  CAT_TRACE(RAS1_DETAIL, "Index page count .......  %d", static_cast<int>(cache->indexPageCount));
  CAT_TRACE(RAS1_DETAIL, "Free block fullwords ...  %d", static_cast<int>(cache->freeFullwords));
  CAT_TRACE(RAS1_DETAIL, "Free block CA ..........  %s", CAText(cache->freeBlock).c_str());
  // The subscript is a character index, not the character itself; chains that are zero are empty
  // and left out.
  for (int c = 0; c < 256; ++c)
    if (cache->keyChains[c] != 0)
      CAT_TRACE(RAS1_DETAIL, "Key Chain CA (%-2.2d) ......  %s", c,
                CAText(cache->keyChains[c]).c_str());
  for (uint32_t i = 0; i < cache->indexPageCount; ++i)
    CAT_TRACE(RAS1_DETAIL, "Index Page Addr (%d) ....  %8lx", static_cast<int>(i),
              static_cast<unsigned long>(reinterpret_cast<uintptr_t>(cache->indexPages[i])));
  const auto* chains = reinterpret_cast<const FreeChainPage*>(PageAddress(cache, 0));
  if (chains != nullptr) {
    CAT_TRACE(RAS1_DETAIL, "CAM1 FREE-BLOCK CHAINS PAGE:");
    CAT_TRACE(RAS1_DETAIL, "Page eyecatcher ......... \"%4.4s\"", chains->eyeCatcher);
    for (uint32_t n = 0; n < kPageFullwords; ++n)
      if (chains->heads[n] != 0)
        CAT_TRACE(RAS1_DETAIL, "Top of Free Chain (%d) ... %s", static_cast<int>(n),
                  CAText(chains->heads[n]).c_str());
  }
  CAT_TRACE(RAS1_DETAIL, "CAM1 INDEX and DATA PAGES:");
  for (uint32_t i = 0; i < cache->indexPageCount; ++i) {
    const auto* index = reinterpret_cast<const IndexPage*>(cache->indexPages[i]);
    CAT_TRACE(RAS1_DETAIL, "Index Page (%d)  (Address: %8lx):", static_cast<int>(i),
              static_cast<unsigned long>(reinterpret_cast<uintptr_t>(index)));
    CAT_TRACE(RAS1_DETAIL, "Page eyecatcher .................... \"%4.4s\"", index->eyeCatcher);
    for (uint32_t slot = 0; slot < kPagesPerIndexPage; ++slot) {
      const uint32_t page = i * kPagesPerIndexPage + slot;
      // Page 0 holds the free chains printed above. Numbering runs on across index pages, so slot
      // 0 of the second one is page 1020.
      if (page == 0) continue;
      if (page >= cache->pageCount) break;
      CAT_TRACE(RAS1_DETAIL, "Data Page (%d)  (Address: %8lx):", static_cast<int>(page),
                static_cast<unsigned long>(reinterpret_cast<uintptr_t>(index->pages[slot])));
      CAT_TRACE(RAS1_DETAIL, "Page eyecatcher ................... \"%4.4s\"",
                reinterpret_cast<const char*>(index->pages[slot]));
      DumpDataPage(cache, page);
    }
  }
}

}  // namespace qlbcore::cam1
