// Pages of a trie cache: creation and reset, destruction, classes, and the block
// allocator that carves nodes from data pages.
#include <bit>
#include <cstring>

#include "qfn/bss1.h"
#include "qlbcore/cam1.h"
#include "trace.h"
#include "trie_storage.h"

namespace qlbcore::cam1 {
namespace {

// cam11cc registers this name first in each new or reset cache, so number 0 is taken and callers'
// classes start at 1.
constexpr char kClassZeroName[] = "CAM1 Key Class Name";

// 0 and a zeroed page of size bytes with its eye-catcher, or the memory service's status.
int32_t NewPage(size_t size, const char* eyeCatcher, uint8_t** page, int32_t* reason) {
  // The caller's pointer is written only on success, so a slot stays as it was when no memory is
  // had. The zeroing matters: null slots, empty free chains and zero counts are all read from
  // fresh pages.
  void* address = nullptr;
  const int32_t status = BSS1_GetAnyMem(size, &address, reason);
  if (status != 0) return status;
  std::memset(address, 0, size);
  std::memcpy(address, eyeCatcher, 4);
  *page = static_cast<uint8_t*>(address);
  return 0;
}

void FreePage(void* page, size_t size) {
  int32_t reason = 0;
  BSS1_FreeMem(page, size, &reason);
}

// Weights each character by its position, modulo 2^32, so order counts: AB gives (65 + 132) * 255
// = 50235 and BA gives (66 + 130) * 255 = 49980. The cache stores this value and not the name, so
// the formula must stay the same for as long as a cache lives.
uint32_t ClassHash(const char* name) {
  uint32_t hash = 0;
  for (uint32_t k = 0; name[k] != '\0'; ++k)
    hash += static_cast<uint32_t>(static_cast<unsigned char>(name[k])) * (k + 1) * 255u;
  return hash;
}

IndexPage* IndexPageAt(ControlPage* cache, uint32_t index) {
  return reinterpret_cast<IndexPage*>(cache->indexPages[index]);
}

// Page 0 is given to the chain heads, which is why a CA on page 0 can stand for "none" elsewhere.
FreeChainPage* FreeChains(ControlPage* cache) {
  return reinterpret_cast<FreeChainPage*>(IndexPageAt(cache, 0)->pages[0]);
}

// Opens the next data page (and index page when one is full), reusing pages a reset left.
int32_t AcquireFreePage(ControlPage* cache) {
  // Pages are numbered from 0, so pageCount is also the number of the page about to be opened.
  if (cache->pageCount >= kMaxPages) {
    // The next page number would not fit the CA's 16 bits.
    CAT_ERROR("Cache growth exceeds design limit");
    return 7;
  }
  int32_t reason = 0;
  // A multiple means that the index pages in use have no slot left for this number.
  if (cache->pageCount % kPagesPerIndexPage == 0) {
    if (cache->indexPageCount > kMaxIndexPages - 1) {
      CAT_ERROR("Cache growth exceeds design limit");
      return 7;
    }
    // A reference, so that NewPage stores a new page straight into its slot. A page left by a
    // reset is known by its eye-catcher and keeps its own slots, through which the old data pages
    // are found again.
    uint8_t*& slot = cache->indexPages[cache->indexPageCount];
    if (slot == nullptr || std::memcmp(slot, "CAMI", 4) != 0) {
      if (int32_t status = NewPage(sizeof(IndexPage), "CAMI", &slot, &reason)) {
        CAT_ERROR("BSS1_GetAnyMem for CAM1 index page failed");
        CAT_ERROR("with status %d and reason %d", status, reason);
        return status;
      }
    }
    ++cache->indexPageCount;
  }
  IndexPage* index = IndexPageAt(cache, cache->pageCount / kPagesPerIndexPage);
  uint8_t*& page = index->pages[cache->pageCount % kPagesPerIndexPage];
  if (page == nullptr || std::memcmp(page, "CAMD", 4) != 0) {
    if (int32_t status = NewPage(kPageSize, "CAMD", &page, &reason)) {
      CAT_ERROR("BSS1_GetAnyMem for CAM1 data page failed");
      CAT_ERROR("with status %d and reason %d", status, reason);
      return status;
    }
  } else {
    // A page kept through a reset still holds old nodes and is cleared before it is carved again.
    std::memset(page, 0, kPageSize);
    std::memcpy(page, "CAMD", 4);
  }
  // Blocks start at offset 4, behind the eye-catcher. The page number is taken before the count
  // goes up.
  cache->freeBlock = MakeCA(cache->pageCount, 4);
  cache->freeFullwords = kPageFullwords;
  ++cache->pageCount;
  return 0;
}

}  // namespace

uint8_t* BlockAddress(ControlPage* cache, uint32_t ca) {
  uint8_t* page = PageAddress(cache, PageOf(ca));
  return page && OffsetOf(ca) < kPageSize ? page + OffsetOf(ca) : nullptr;
}

// Tries the free chain of exactly this size, then the rest of the current page, then a new page.
// Larger chained blocks are not split. The block is not cleared, and a reused one still has its
// old bytes, so the caller must fill it completely.
int32_t AcquireBlock(ControlPage* cache, uint32_t fullwords, uint32_t* ca) {
  if (fullwords > kPageFullwords || fullwords == 0) {
    CAT_ERROR("Storage request exceeds page size");
    return 1;
  }
  FreeChainPage* chains = FreeChains(cache);
  if (fullwords < kPageFullwords && chains->heads[fullwords] != 0) {
    *ca = chains->heads[fullwords];
    // The first word of a free block holds the CA of the next one of its size, or 0 at the end,
    // and that becomes the new head.
    chains->heads[fullwords] = LoadWord(BlockAddress(cache, *ca));
    return 0;
  }
  if (cache->freeFullwords < fullwords) {
    // What is left of the page serves smaller blocks later; tiny rests are dropped.
    if (cache->freeFullwords > 2) ReleaseBlock(cache, cache->freeFullwords, cache->freeBlock);
    if (int32_t status = AcquireFreePage(cache)) return status;
  }
  *ca = cache->freeBlock;
  // Three fullwords taken at offset 4 move the free block to offset 16. When the page is used up
  // exactly, the offset lies behind its end, but freeFullwords is then 0 and the next request
  // opens a page before using it.
  cache->freeBlock = MakeCA(PageOf(*ca), OffsetOf(*ca) + 4 * fullwords);
  cache->freeFullwords -= fullwords;
  return 0;
}

// The block records no size, so fullwords must be the size it was acquired with. Its first word is
// overwritten by the chain link, so nothing in the trie may still refer to it.
int32_t ReleaseBlock(ControlPage* cache, uint32_t fullwords, uint32_t ca) {
  if (fullwords > kPageFullwords) {
    CAT_ERROR("Released storage size exceeds page size");
    return 1;
  }
  // The chains have heads for blocks of up to 1022 fullwords; a whole page is not chained.
  if (fullwords == 0 || fullwords == kPageFullwords) return 0;
  FreeChainPage* chains = FreeChains(cache);
  // The link is stored before the head changes; the other way round the rest of the chain would be
  // lost.
  StoreWord(BlockAddress(cache, ca), chains->heads[fullwords]);
  chains->heads[fullwords] = ca;
  return 0;
}

// Checks a node against its page and fills the view with pointers into that page, so the view is
// good only while the page is neither freed nor cleared. A result of 0 does not mean a known type:
// callers have to test the type themselves.
int ReadNode(const ControlPage* cache, uint32_t ca, NodeView* node) {
  const uint8_t* page = PageAddress(cache, PageOf(ca));
  const uint32_t offset = OffsetOf(ca);
  // Page 0 has chain heads instead of nodes, offsets below 4 are the eye-catcher, and blocks start
  // on fullwords.
  if (page == nullptr || PageOf(ca) == 0 || offset < 4 || offset % 4 != 0 || offset >= kPageSize)
    return 8;
  const uint8_t* base = page + offset;
  const size_t room = kPageSize - offset;
  *node = NodeView{};
  node->base = base;
  node->type = base[0];
  // Serves bare objects and those inside leaves. The layout is type, class, two bytes of length,
  // then the data; the four header bytes are checked before the length is read from them.
  auto readObject = [&](const uint8_t* object, size_t left, uint32_t objectCA) {
    if (left < 4 || object[0] != kObjectNode) return 8;
    node->objectClass = object[1];
    node->objectLength = LoadHalf(object + 2);
    if (4u + node->objectLength > left) return 8;
    node->objectData = object + 4;
    node->objectCA = objectCA;
    return 0;
  };
  if (node->type == kObjectNode) return readObject(base, room, ca);
  if (node->type > kHighestBranchType) return 0;  // the caller reports the unknown type
  node->residualLength = base[2];
  node->residual = base + 3;
  const uint32_t header = LeafHeaderFullwords(node->residualLength);
  // Every leaf and branch the build makes consumes at least one character.
  if (node->residualLength == 0 || 4u * header > room) return 8;
  if (node->type == kLeafNode) {
    // A leaf's second byte counts its header only, while a branch's counts the whole node.
    if (base[1] != header) return 8;
    // The object inside gets a CA of its own: for a leaf at offset 100 with a header of 2
    // fullwords it is offset 108.
    return readObject(base + 4 * header, room - 4 * header,
                      MakeCA(PageOf(ca), offset + 4 * header));
  }
  if ((node->type & 0x03) != 0) return 8;  // only six vector words exist
  node->vectorWords = static_cast<uint32_t>(std::popcount(static_cast<unsigned>(node->type)));
  node->vector = base + 4 * header;
  // The vector has to lie within the page before its bits are counted below.
  if (4u * (header + node->vectorWords) > room) return 8;
  for (uint32_t w = 0; w < node->vectorWords; ++w)
    node->children += static_cast<uint32_t>(std::popcount(LoadWord(node->vector + 4 * w)));
  // A header of 2, two vector words and five children make 9, which must be the second byte. As
  // that is a single byte, a readable branch has at most 255 fullwords.
  const uint32_t total = header + node->vectorWords + node->children;
  if (node->children == 0 || base[1] != total || 4u * total > room) return 8;
  node->childAddresses = node->vector + 4 * node->vectorWords;
  return 0;
}

}  // namespace qlbcore::cam1

using namespace qlbcore::cam1;

// Gives each name its class number, adding the names not yet known. It is not all or nothing:
// names before and after a failing one are still registered. A name already known gets its
// existing number and keeps its old attribute, and the call then answers 10.
extern "C" int32_t cam11rkc(void* cachePage, uint32_t count, const char* const* names,
                            uint16_t attribute, uint8_t* numbers) {
  static RAS1_EPB trace = {"RegisterKeyClass", __FILE__, "QLB", 0, 0};
  qfn::TraceFlow flow(&trace, __LINE__);
  ControlPage* cache = AsControlPage(cachePage);
  if (cache == nullptr) {
    CAT_ERROR("Arg 1 is not addr of CAM1 control page");
    return flow.Exit(__LINE__, 2);
  }
  if (count > 256) {
    CAT_ERROR("Limit of 256 key classes exceeded");
    return flow.Exit(__LINE__, 1);
  }
  if (names == nullptr || numbers == nullptr) return flow.Exit(__LINE__, 1);
  int32_t status = 0;
  bool alreadyDefined = false;
  for (uint32_t i = 0; i < count; ++i) {
    // A null name counts as the empty one, whose hash is 0.
    const uint32_t hash = ClassHash(names[i] ? names[i] : "");
    bool found = false;
    for (uint32_t c = 0; c < cache->classCount; ++c) {
      if (cache->classHashes[c] == hash) {
        numbers[i] = static_cast<uint8_t>(c);
        alreadyDefined = found = true;
        break;
      }
    }
    if (!found) {
      // Numbers are stored in one byte, so 255 is the last. Beyond it numbers[i] is left
      // unwritten, while later names that are already known can still be resolved.
      if (cache->classCount >= 256) {
        CAT_ERROR("Limit of 256 key classes exceeded");
        status = 7;
      } else {
        const uint32_t number = cache->classCount++;
        cache->classAttributes[number] = attribute;
        cache->classHashes[number] = hash;
        numbers[i] = static_cast<uint8_t>(number);
        CAT_TRACE(RAS1_DETAIL, "Key Class %d registered for \"%s\" ", static_cast<int>(number),
                  names[i] ? names[i] : "");
      }
    }
    // Reports the duplicate once, and lets 7 win: a 7 set earlier is kept, and a later one
    // replaces the 10.
    if (alreadyDefined && status == 0) {
      CAT_ERROR("At least one key class was already defined");
      status = 10;
    }
  }
  return flow.Exit(__LINE__, status);
}

// Creates a cache, or empties the one *cachePointer already leads to, so the pointer must be
// initialised before the call. Reads 256 bytes of keyCharacters; a character's position becomes
// its index. For a new cache *cachePointer is set only when all the first pages exist.
extern "C" int32_t cam11cc(void** cachePointer, const uint8_t* keyCharacters) {
  static RAS1_EPB trace = {"CreateCache", __FILE__, "QLB", 0, 0};
  qfn::TraceFlow flow(&trace, __LINE__);
  if (cachePointer == nullptr || keyCharacters == nullptr) return flow.Exit(__LINE__, 1);
  // The maps first, so that a refused character set changes nothing.
  uint8_t toIndex[256], toCharacter[256];
  std::memset(toIndex, kNoCharacter, sizeof toIndex);
  std::memset(toCharacter, kNoCharacter, sizeof toCharacter);
  uint32_t distinct = 0;
  bool terminator = false;
  for (uint32_t j = 0; j < 256; ++j) {
    const uint8_t value = keyCharacters[j];
    // Only zero may repeat, so a shorter set is filled up with zeros.
    if (toIndex[value] != kNoCharacter) {
      if (value != 0) {
        CAT_ERROR("Key character set contains duplicates");
        return flow.Exit(__LINE__, 1);
      }
      continue;
    }
    if (value == 0 && terminator) continue;
    // Path vectors have six words: an index of 192 or more has no bit in them.
    if (++distinct > kMaxKeyCharacters || j >= kMaxKeyCharacters) {
      CAT_ERROR("Limit of 192 key characters exceeded");
      return flow.Exit(__LINE__, 1);
    }
    toIndex[value] = static_cast<uint8_t>(j);
    terminator = terminator || value == 0;
  }
  CAT_TRACE(RAS1_DETAIL, "Mapped character count ... %d", static_cast<int>(distinct));
  // The inverse map. Indexes without a character keep kNoCharacter, which the round trip in
  // TraversePathBranches detects.
  for (uint32_t value = 0; value < 256; ++value)
    if (toIndex[value] != kNoCharacter) toCharacter[toIndex[value]] = static_cast<uint8_t>(value);

  ControlPage* cache = AsControlPage(*cachePointer);
  const bool reused = cache != nullptr;
  int32_t reason = 0;
  uint8_t* made[3] = {};
  if (reused) {
    // Only the counts go to 0. The pages stay in their slots, and AcquireFreePage takes them up
    // again as the cache grows.
    cache->classCount = cache->pageCount = cache->indexPageCount = 0;
    std::memset(cache->classAttributes, 0, sizeof cache->classAttributes);
    std::memset(cache->classHashes, 0, sizeof cache->classHashes);
    std::memset(cache->keyChains, 0, sizeof cache->keyChains);
  } else {
    uint8_t* page = nullptr;
    if (int32_t status = NewPage(sizeof(ControlPage), "CAMC", &page, &reason)) {
      CAT_ERROR("BSS1_GetAnyMem for CAM1 control page failed");
      CAT_ERROR("with status %d and reason %d", status, reason);
      return flow.Exit(__LINE__, status);
    }
    cache = reinterpret_cast<ControlPage*>(page);
  }
  std::memcpy(cache->characterToIndex, toIndex, 256);
  std::memcpy(cache->indexToCharacter, toCharacter, 256);
  uint8_t numbers[1];
  const char* classZero = kClassZeroName;
  // Needs the eye-catcher and a class count of 0, both in place by now, so that this name gets
  // number 0.
  cam11rkc(cache, 1, &classZero, 1, numbers);

  if (!reused) {
    auto fail = [&](int32_t status, const char* what) {
      if (what) {
        CAT_ERROR("%s", what);
        CAT_ERROR("with status %d and reason %d", status, reason);
      }
      for (uint8_t* page : made) FreePage(page, kPageSize);
      FreePage(cache, sizeof(ControlPage));
      return flow.Exit(__LINE__, status);
    };
    uint8_t* index = nullptr;
    if (int32_t status = NewPage(sizeof(IndexPage), "CAMI", &index, &reason))
      return fail(status, "BSS1_GetAnyMem for CAM1 index page failed");
    cache->indexPages[0] = index;
    auto* indexPage = reinterpret_cast<IndexPage*>(index);
    if (int32_t status = NewPage(kPageSize, "CAMF", &indexPage->pages[0], &reason)) {
      FreePage(index, sizeof(IndexPage));
      return fail(status, "BSS1_GetAnyMem for CAM1 free chains page failed");
    }
    if (int32_t status = NewPage(kPageSize, "CAMD", &indexPage->pages[1], &reason)) {
      FreePage(indexPage->pages[0], kPageSize);
      FreePage(index, sizeof(IndexPage));
      return fail(status, nullptr);
    }
    *cachePointer = cache;
  } else {
    // Pages 0 and 1 are there in any cache this function finished. Clearing page 0 also empties
    // the free chains, whose blocks belonged to the old contents; later pages are cleared when
    // they are opened again.
    auto* indexPage = reinterpret_cast<IndexPage*>(cache->indexPages[0]);
    std::memset(indexPage->pages[0], 0, kPageSize);
    std::memcpy(indexPage->pages[0], "CAMF", 4);
    std::memset(indexPage->pages[1], 0, kPageSize);
    std::memcpy(indexPage->pages[1], "CAMD", 4);
  }
  // Page 0 with the free chains and page 1 as the first data page.
  cache->pageCount = 2;
  cache->indexPageCount = 1;
  cache->freeBlock = MakeCA(1, 4);
  cache->freeFullwords = kPageFullwords;
  return flow.Exit(__LINE__, 0);
}

extern "C" int32_t cam11dc(void* cachePage) {
  static RAS1_EPB trace = {"DestroyCache", __FILE__, "QLB", 0, 0};
  qfn::TraceFlow flow(&trace, __LINE__);
  ControlPage* cache = AsControlPage(cachePage);
  if (cache == nullptr) {
    CAT_ERROR("Parm is not addr of CAM1 control page");
    return flow.Exit(__LINE__, 2);
  }
  // Every page a slot holds is freed, also those a reset left beyond the pages in use.
  for (uint32_t i = kMaxIndexPages; i-- > 0;) {
    auto* index = reinterpret_cast<IndexPage*>(cache->indexPages[i]);
    if (index == nullptr) continue;
    for (uint32_t slot = kPagesPerIndexPage; slot-- > 0;) {
      if (index->pages[slot] == nullptr) continue;
      FreePage(index->pages[slot], kPageSize);
      index->pages[slot] = nullptr;
      // Pages beyond those in use were never counted. The descending order matters: with a count
      // of 2, slot 1 lowers it to 1 and slot 0 to 0, whereas ascending, slot 0 would lower it to 1
      // and slot 1 would no longer be below it.
      if (i * kPagesPerIndexPage + slot < cache->pageCount) --cache->pageCount;
    }
    FreePage(index, sizeof(IndexPage));
    cache->indexPages[i] = nullptr;
    if (i < cache->indexPageCount) --cache->indexPageCount;
  }
  // A remainder means that a page was counted which no slot held. It is only reported, and the
  // control page is still freed.
  if (cache->pageCount != 0)
    CAT_ERROR("Erroneous page count of ... %d", static_cast<int>(cache->pageCount));
  if (cache->indexPageCount != 0)
    CAT_ERROR("Erroneous index page count of ... %d", static_cast<int>(cache->indexPageCount));
  // Cleared before the storage goes back, so the bytes left behind no longer bear the mark of a
  // control page.
  std::memset(cache->eyeCatcher, 0, 4);
  FreePage(cache, sizeof(ControlPage));
  return flow.Exit(__LINE__, 0);
}

extern "C" int32_t cam11co(void* cachePage) {
  static RAS1_EPB trace = {"CacheObject", __FILE__, "QLB", 0, 0};
  qfn::TraceFlow flow(&trace, __LINE__);
  if (AsControlPage(cachePage) == nullptr) {
    CAT_ERROR("Arg 1 is not addr of CAM1 control page");
    return flow.Exit(__LINE__, 2);
  }
  CAT_ERROR("CAM1_CacheObject not currently supported ...");
  return flow.Exit(__LINE__, 8);
}

extern "C" int32_t cam11uo(void* cachePage) {
  static RAS1_EPB trace = {"UncacheObject", __FILE__, "QLB", 0, 0};
  qfn::TraceFlow flow(&trace, __LINE__);
  if (AsControlPage(cachePage) == nullptr) {
    CAT_ERROR("Arg 1 is not addr of CAM1 control page");
    return flow.Exit(__LINE__, 2);
  }
  CAT_ERROR("CAM1_UncacheObject not currently supported ...");
  return flow.Exit(__LINE__, 8);
}
