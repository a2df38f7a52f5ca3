// The one-pass build of a trie cache from objects in ascending key order: each object is
// stored as a leaf (or a bare object node under a terminator), and branch nodes are made
// from the node stack once the keys that follow leave their common prefix.
#include <algorithm>
#include <bit>
#include <ctime>
#include <memory>
#include <string>

#include "qlbcore/cam1.h"
#include "trace.h"
#include "trie_storage.h"

namespace qlbcore::cam1 {

// Reads objects one ahead, because the depth at which a key parts from its neighbours is known
// only once the next key is in hand. CacheSequencedObjects stores each object below the longer of
// the prefixes it shares with the keys before and after it, and pushes the block's address on the
// node stack. When the shared prefix shrinks, CreateBranchNodes folds the deeper stack entries
// into branches, down to a chain head in the control page. The Build structure carries the state
// between these steps, which hold only for keys in strictly ascending byte order.
void DumpCache(const ControlPage* cache);

namespace {

// A stored block still waiting for its parent: level is the key position where the parent will
// split, character the index found there. Levels never fall from the bottom of the stack to the
// top, so siblings lie together.
struct StackEntry {
  uint16_t level;
  uint16_t character;  // index
  uint32_t ca;
};

struct Candidate {
  char key[kMaxKeyLength + 1];
  uint16_t keyLength = 0;
  const void* data = nullptr;
  uint16_t length = 0;
  uint8_t keyClass = 0;
};

// The two slots take turns as current and next key; path holds the characters above the deepest
// stack level, from which the branches take their residuals.
struct Build {
  ControlPage* cache;
  CAM1_FetchRoutine fetch;
  void* argument;
  Candidate slots[2];
  uint8_t staging[kStagingBuffer];
  char path[kMaxKeyLength + 1];
  StackEntry stack[kNodeStackEntries];
  size_t depth = 0;
  uint64_t objects = 0, bytes = 0;
};

// Marks what is not a key character; a letter whose other case is one is changed in
// place. True when the key may be cached.
bool ValidateKeyCharacters(const ControlPage* cache, char* key, size_t length) {
  std::string marker(length, ' ');
  const std::string original(key, length);
  int invalid = 0, changed = 0;
  for (size_t at = length; at-- > 0;) {
    const auto c = static_cast<unsigned char>(key[at]);
    // The zero byte stands for the end of a key inside the trie: never part of one.
    if (c != 0 && cache->characterToIndex[c] != kNoCharacter) continue;
    marker[at] = '|';
    unsigned char other = c;
    if (c >= 'a' && c <= 'z') other = static_cast<unsigned char>(c - 'a' + 'A');
    if (c >= 'A' && c <= 'Z') other = static_cast<unsigned char>(c - 'A' + 'a');
    if (other != c && cache->characterToIndex[other] != kNoCharacter) {
      key[at] = static_cast<char>(other);
      ++changed;
    } else {
      ++invalid;
    }
  }
  // One invalid character rejects the whole key, and the reported count then includes the changed
  // letters. With only capitals indexed, "aB#" reports 2 and the marker "| |".
  if (invalid > 0) {
    CAT_ERROR("Object with key \"%s\" not cached: has %d invalid characters", original.c_str(),
              invalid + changed);
    CAT_ERROR("                 %s", marker.c_str());
    return false;
  }
  if (changed > 0) {
    CAT_NOTICE(QBSTR_WARNING, "Key \"%s\" ", original.c_str());
    CAT_NOTICE(QBSTR_WARNING, "     %s", marker.c_str());
    CAT_NOTICE(QBSTR_WARNING, "The above key letters were case-changed before caching");
  }
  return true;
}

int CompareKeys(const Candidate& a, const Candidate& b) {
  const int order = std::memcmp(a.key, b.key, std::min(a.keyLength, b.keyLength));
  if (order != 0) return order;
  return a.keyLength < b.keyLength ? -1 : a.keyLength > b.keyLength ? 1 : 0;
}

// The next object that may be cached into out; previous (may be null) is the key it must
// follow. 0, 5 when there is none, another status when the fetch failed.
int32_t FetchValid(Build& build, Candidate* out, const Candidate* previous) {
  // A rejected object is logged and passed over, but has already overwritten out, so previous must
  // point to the other slot.
  for (;;) {
    const CAM1_ObjectDescriptor* object = build.fetch(build.argument);
    if (object == nullptr) return 8;
    if (object->status != 0) return object->status;
    const size_t keyLength = object->key ? object->keyLength : 0;
    if (keyLength == 0 || keyLength > kMaxKeyLength) {
      CAT_ERROR("Object with key of length %d not cached: keys have 1 to %d characters",
                static_cast<int>(keyLength), static_cast<int>(kMaxKeyLength));
      continue;
    }
    std::memcpy(out->key, object->key, keyLength);
    out->key[keyLength] = '\0';
    out->keyLength = static_cast<uint16_t>(keyLength);
    if (object->length > kStagingBuffer || (object->length > 0 && object->data == nullptr)) {
      CAT_ERROR("Object with key \"%s\" not cached: length %d exceeds the staging buffer of %d",
                out->key, static_cast<int>(object->length), static_cast<int>(kStagingBuffer));
      continue;
    }
    if (!ValidateKeyCharacters(build.cache, out->key, keyLength)) continue;
    // The order is checked after the case change: with only capitals indexed, "ab" following "AB"
    // is a duplicate and is skipped.
    if (previous != nullptr && CompareKeys(*previous, *out) >= 0) {
      CAT_ERROR("Object with key \"%s\" not cached: out of sequence after \"%s\"", out->key,
                previous->key);
      continue;
    }
    // Only the pointer is kept here; the caller copies the data to staging before it fetches
    // again.
    out->data = object->data;
    out->length = object->length;
    out->keyClass = object->keyClass;
    CAT_TRACE(RAS1_DETAIL, "Object key ... \"%s\" ", out->key);
    return 0;
  }
}

size_t CommonPrefix(const Candidate& a, const Candidate& b) {
  size_t n = 0;
  const size_t limit = std::min(a.keyLength, b.keyLength);
  while (n < limit && a.key[n] == b.key[n]) ++n;
  return n;
}

int32_t Push(Build& build, uint32_t level, uint32_t character, uint32_t ca) {
  if (build.depth >= kNodeStackEntries) {
    CAT_ERROR("Node stack storage exhausted");
    return 7;
  }
  build.stack[build.depth++] = {static_cast<uint16_t>(level), static_cast<uint16_t>(character), ca};
  return 0;
}

// Stores the staged object with the residual key[level..] (no header when it is empty).
int32_t CacheUniquePathObject(Build& build, const Candidate& object, uint32_t level, uint32_t* ca) {
  // Key "ABCD" at level 1 leaves 3 characters, a header of (3 + 6) / 4 = 2 fullwords; 10 data
  // bytes add (10 + 7) / 4 = 4, so the block takes 6.
  const uint32_t residual = object.keyLength - level;
  const uint32_t header = residual > 0 ? LeafHeaderFullwords(residual) : 0;
  const uint32_t size = header + ObjectFullwords(object.length);
  if (int32_t status = AcquireBlock(build.cache, size, ca)) return status;
  uint8_t* block = BlockAddress(build.cache, *ca);
  std::memset(block, 0, 4 * size);
  if (residual > 0) {
    block[0] = kLeafNode;
    block[1] = static_cast<uint8_t>(header);
    block[2] = static_cast<uint8_t>(residual);
    std::memcpy(block + 3, object.key + level, residual);
  }
  uint8_t* node = block + 4 * header;
  node[0] = kObjectNode;
  node[1] = object.keyClass;
  std::memcpy(node + 2, &object.length, 2);
  // The lookahead fetch has already run, so object.data may no longer hold this object; staging
  // does.
  std::memcpy(node + 4, build.staging, object.length);
  return 0;
}

// Makes the branches of every stack level above target.
int32_t CreateBranchNodes(Build& build, uint32_t target) {
  ControlPage* cache = build.cache;
  // The deepest level folds first. Its branch goes back on the stack at a lower level, where the
  // next pass can gather it with its siblings.
  while (build.depth > 0 && build.stack[build.depth - 1].level > target) {
    const uint32_t level = build.stack[build.depth - 1].level;
    StackEntry children[256];
    size_t count = 0;
    while (build.depth > 0 && build.stack[build.depth - 1].level == level && count < 256)
      children[count++] = build.stack[--build.depth];
    // Child addresses must follow the order of the vector bits, which is index order and need not
    // be the byte order the keys arrived in.
    std::sort(children, children + count,
              [](const StackEntry& a, const StackEntry& b) { return a.character < b.character; });
    const uint32_t below = build.depth > 0 ? build.stack[build.depth - 1].level : 0;
    // With levels 2 and 5 on the stack and target 1, the first branch covers path[2..5) and is
    // pushed at level 2; the second covers path[1..2) and is pushed at level 1, which ends the
    // loop.
    const uint32_t start = std::max(below, target);
    const uint32_t residual = level - start;
    uint32_t vector[kVectorWords] = {};
    for (size_t i = 0; i < count; ++i)
      vector[children[i].character / 32] |= 0x80000000u >> (children[i].character % 32);
    uint8_t type = 0;
    uint32_t words = 0;
    for (uint32_t w = 0; w < kVectorWords; ++w)
      if (vector[w] != 0) {
        // Six words use the bits 0x80 to 0x04, so a branch type lies between 0x04 and 0xFC and
        // cannot be taken for a leaf (0x00) or an object (0xFD).
        type |= static_cast<uint8_t>(0x80 >> w);
        ++words;
      }
    const uint32_t header = LeafHeaderFullwords(residual);
    const uint32_t total = header + words + static_cast<uint32_t>(count);
    // Six full vector words with 192 children take 198 fullwords, so even then the limit is passed
    // only when the header reaches 58, at a residual of 226 characters.
    if (total > 255) {
      // The node's size is one byte.
      CAT_ERROR("Branch node of %d fullwords exceeds the node size limit", static_cast<int>(total));
      return 1;
    }
    uint32_t ca = 0;
    if (int32_t status = AcquireBlock(cache, total, &ca)) return status;
    uint8_t* block = BlockAddress(cache, ca);
    std::memset(block, 0, 4 * total);
    block[0] = type;
    block[1] = static_cast<uint8_t>(total);
    block[2] = static_cast<uint8_t>(residual);
    std::memcpy(block + 3, build.path + start, residual);
    uint8_t* at = block + 4 * header;
    for (uint32_t w = 0; w < kVectorWords; ++w)
      if (vector[w] != 0) {
        StoreWord(at, vector[w]);
        at += 4;
      }
    for (size_t i = 0; i < count; ++i, at += 4) StoreWord(at, children[i].ca);
    const uint32_t character =
        cache->characterToIndex[static_cast<unsigned char>(build.path[start])];
    // Nothing is left to share a parent with, so the branch becomes the head of the chain for its
    // first character.
    if (target == 0 && build.depth == 0) {
      cache->keyChains[character] = ca;
      return 0;
    }
    if (int32_t status = Push(build, start, character, ca)) return status;
  }
  return 0;
}

int32_t CacheSequencedObjects(Build& build) {
  ControlPage* cache = build.cache;
  const std::clock_t began = std::clock();
  int current = 0;
  // A source without a single valid object ends here with status 5; after the first object, 5 is
  // the normal end and the build returns 0.
  if (int32_t status = FetchValid(build, &build.slots[current], nullptr)) return status;
  if (build.slots[current].length > 0)
    std::memcpy(build.staging, build.slots[current].data, build.slots[current].length);
  uint32_t previous = 0;
  for (;;) {
    Candidate& key = build.slots[current];
    Candidate& next = build.slots[1 - current];
    const int32_t fetched = FetchValid(build, &next, &key);
    if (fetched != 0 && fetched != 5) return fetched;
    const bool more = fetched == 0;
    const uint32_t common = more ? static_cast<uint32_t>(CommonPrefix(key, next)) : 0;
    const uint32_t level = std::max(previous, common);
    // Only a longer prefix needs copying; otherwise path already starts with the characters this
    // key shares with the one before.
    if (previous < level) std::memcpy(build.path, key.key, level);
    uint32_t ca = 0;
    if (int32_t status = CacheUniquePathObject(build, key, level, &ca)) return status;
    ++build.objects;
    build.bytes += key.length;
    // A key that ends at level, such as "AB" before "ABC", is filed under the index of the zero
    // byte, the terminator.
    const uint32_t character =
        level < key.keyLength ? cache->characterToIndex[static_cast<unsigned char>(key.key[level])]
                              : cache->characterToIndex[0];
    if (level == 0) {
      cache->keyChains[character] = ca;
    } else if (int32_t status = Push(build, level, character, ca)) {
      return status;
    }
    // The object must be pushed before this, as it is the last child of the level being closed.
    // For "AB", "AC", "B", the step after "AC" drops from 1 to 0 and makes one branch with
    // residual "A" and two children. At the end of input common is 0, which empties the stack.
    if (common < previous)
      if (int32_t status = CreateBranchNodes(build, common)) return status;
    if (!more) break;
    current = 1 - current;
    if (next.length > 0) std::memcpy(build.staging, next.data, next.length);
    previous = common;
  }
  const double ticks = static_cast<double>(std::clock() - began);
  CAT_TRACE(RAS1_TIMER, "CPU time used ................. %g", ticks);
  CAT_TRACE(RAS1_TIMER, "Average CPU time per object ... %g",
            ticks / (1000.0 * static_cast<double>(build.objects)));
  CAT_TRACE(RAS1_DETAIL, "Total objects cached ...... %d", static_cast<int>(build.objects));
  CAT_TRACE(RAS1_DETAIL, "Objects' aggregate size ... %d", static_cast<int>(build.bytes));
  if (CAT_TRACING(RAS1_DETAIL)) DumpCache(cache);
  return 0;
}

}  // namespace
}  // namespace qlbcore::cam1

using namespace qlbcore::cam1;

// Returns 2 for a bad control page, 1 for a null fetch routine, otherwise the status of the build.
extern "C" int32_t cam11cso(void* cachePage, CAM1_FetchRoutine fetch, void* argument) {
  static RAS1_EPB trace = {"CacheSequencedObjects", __FILE__, "QLB", 0, 0};
  qfn::TraceFlow flow(&trace, __LINE__);
  ControlPage* cache = AsControlPage(cachePage);
  if (cache == nullptr) {
    CAT_ERROR("Arg 1 is not addr of CAM1 control page");
    return flow.Exit(__LINE__, 2);
  }
  if (fetch == nullptr) return flow.Exit(__LINE__, 1);
  // The node stack and staging buffer alone exceed 20,000 bytes, so the state is kept on the heap.
  auto build = std::make_unique<Build>();
  build->cache = cache;
  build->fetch = fetch;
  build->argument = argument;
  return flow.Exit(__LINE__, CacheSequencedObjects(*build));
}
