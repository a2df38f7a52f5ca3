// The storage of a trie cache: the control page, index pages, the free-chain page, data
// pages and the nodes inside them. Addresses of pages are pointers (natural 64-bit
// layout), so the control and index pages are larger than a data page; everything that
// a CA addresses is a 4096-byte page carved in fullwords.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace qlbcore::cam1 {

inline constexpr size_t kPageSize = 4096;
inline constexpr uint32_t kPageFullwords = 1023;  // after the eye-catcher
inline constexpr uint32_t kPagesPerIndexPage = 1020;
inline constexpr uint32_t kMaxIndexPages = 250;
// A CA holds the page number in 16 bits.
inline constexpr uint32_t kMaxPages = 0x10000;
inline constexpr uint32_t kMaxKeyCharacters = 192;
inline constexpr size_t kMaxKeyLength = 255;
inline constexpr size_t kNodeStackEntries = 2048;
inline constexpr size_t kStagingBuffer = 4100;
inline constexpr uint8_t kObjectNode = 0xFD;
inline constexpr uint8_t kLeafNode = 0x00;
inline constexpr uint8_t kHighestBranchType = 0xFC;
inline constexpr uint8_t kNoCharacter = 255;
inline constexpr uint32_t kVectorWords = 6;

struct ControlPage {
  char eyeCatcher[4];
  uint8_t characterToIndex[256];
  uint8_t indexToCharacter[256];
  uint16_t classAttributes[256];
  uint32_t classHashes[256];
  uint32_t classCount;
  uint32_t pageCount;
  uint32_t indexPageCount;
  uint32_t freeFullwords;
  uint32_t freeBlock;  // CA
  uint32_t keyChains[256];
  uint8_t* indexPages[kMaxIndexPages];
};

struct IndexPage {
  char eyeCatcher[4];
  uint8_t zero[12];
  uint8_t* pages[kPagesPerIndexPage];
};

struct FreeChainPage {
  char eyeCatcher[4];
  uint32_t heads[kPageFullwords];  // head n: blocks of n fullwords
};
static_assert(sizeof(FreeChainPage) == kPageSize);

inline uint32_t MakeCA(uint32_t page, uint32_t offset) { return (page & 0xFFFF) | offset << 16; }
inline uint32_t PageOf(uint32_t ca) { return ca & 0xFFFF; }
inline uint32_t OffsetOf(uint32_t ca) { return ca >> 16; }

inline uint32_t LoadWord(const uint8_t* at) {
  uint32_t word;
  std::memcpy(&word, at, 4);
  return word;
}
inline void StoreWord(uint8_t* at, uint32_t word) { std::memcpy(at, &word, 4); }
inline uint16_t LoadHalf(const uint8_t* at) {
  uint16_t half;
  std::memcpy(&half, at, 2);
  return half;
}

inline uint32_t LeafHeaderFullwords(uint32_t residual) { return (residual + 6) / 4; }
inline uint32_t ObjectFullwords(uint32_t length) { return (length + 7) / 4; }

// Is the first argument a control page?
inline ControlPage* AsControlPage(void* cache) {
  auto* page = static_cast<ControlPage*>(cache);
  return page != nullptr && std::memcmp(page->eyeCatcher, "CAMC", 4) == 0 ? page : nullptr;
}

// The address of a page in use, null for none.
inline uint8_t* PageAddress(const ControlPage* cache, uint32_t page) {
  if (page >= cache->pageCount) return nullptr;
  const uint32_t index = page / kPagesPerIndexPage;
  if (index >= cache->indexPageCount) return nullptr;
  const auto* indexPage = reinterpret_cast<const IndexPage*>(cache->indexPages[index]);
  return indexPage ? indexPage->pages[page % kPagesPerIndexPage] : nullptr;
}

// A node read back from a page, every count checked against the page that holds it.
struct NodeView {
  const uint8_t* base = nullptr;
  uint8_t type = 0;
  uint32_t residualLength = 0;
  const uint8_t* residual = nullptr;
  // Branches: the present vector words and the children.
  uint32_t vectorWords = 0;
  const uint8_t* vector = nullptr;
  uint32_t children = 0;
  const uint8_t* childAddresses = nullptr;
  // Objects and leaves: the object node.
  uint8_t objectClass = 0;
  uint16_t objectLength = 0;
  const uint8_t* objectData = nullptr;
  uint32_t objectCA = 0;
};

// 0 and the node at ca, or 8 for an address outside the pages in use or a damaged node.
int ReadNode(const ControlPage* cache, uint32_t ca, NodeView* node);

}  // namespace qlbcore::cam1
