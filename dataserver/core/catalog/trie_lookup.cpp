// Lookups in a built trie cache: one key of one class, every key under a prefix filtered
// by classes, and the object at an address a prefix lookup gave. Every node is read
// through ReadNode, so a damaged node answers 8 and is never read past its page.
#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <string>

#include "qlbcore/cam1.h"
#include "trace.h"
#include "trie_layout.h"

namespace qlbcore::cam1 {
namespace {

// The CA of the child under character index c, or 0 when the branch has none.
uint32_t ChildOf(const NodeView& branch, uint32_t c) {
  // The high bits of the type byte tell which vector words are stored, and absent words take no
  // room. With c = 70 the word is 2, tested as 0x20 in the type, and the bit in it is 6. If the
  // type is 0xA0, words 0 and 2 are stored, so word 2 stands in slot 1.
  const uint32_t word = c / 32;
  // An index past the last vector word, such as that of an unmapped character, ends here before
  // any shift or load uses it.
  if (word >= kVectorWords || (branch.type & (0x80 >> word)) == 0) return 0;
  // The present words before this one, then the bits before c in it.
  uint32_t slot = 0, position = 0;
  for (uint32_t w = 0; w < word; ++w)
    if (branch.type & (0x80 >> w)) ++slot;
  // Child addresses lie in index order without gaps, so the address wanted comes after one address
  // for each bit set before c.
  for (uint32_t w = 0; w < slot; ++w)
    position += static_cast<uint32_t>(std::popcount(LoadWord(branch.vector + 4 * w)));
  const uint32_t bits = LoadWord(branch.vector + 4 * slot);
  const uint32_t mask = 0x80000000u >> (c % 32);
  if ((bits & mask) == 0) return 0;
  // Keeps only the bits left of the mask. With bits 0xE0000000 and bit 2 asked for, 0xC0000000
  // remains, two children come before, and the third address is read.
  position += static_cast<uint32_t>(std::popcount(bits & ~(mask | (mask - 1))));
  return LoadWord(branch.childAddresses + 4 * position);
}

// Maps a key character to its index. A zero byte inside a key never maps, because the index of
// value 0 is reserved for the end of a key; a key holding one is therefore not found.
uint32_t IndexOf(const ControlPage* cache, char c) {
  return c == '\0' ? kNoCharacter : cache->characterToIndex[static_cast<unsigned char>(c)];
}

// The object node of key under class: 0 and its view, 5 not cached, 8 damaged.
int32_t DetermineKeyUse(const ControlPage* cache, const char* key, size_t length, uint8_t keyClass,
                        NodeView* object) {
  // Must come before key[0] is read.
  if (length == 0) return 5;
  uint32_t c = IndexOf(cache, key[0]);
  // There is one chain for each first character. Page 0 holds no nodes, so a chain on it means
  // that no key starts with this character.
  if (c == kNoCharacter || PageOf(cache->keyChains[c]) == 0) return 5;
  const uint32_t terminator = cache->characterToIndex[0];
  uint32_t ca = cache->keyChains[c];
  // Stays 0 although the first character chose the chain: a node's residual repeats the character
  // that led to it. For the same reason the step to a child below does not advance it.
  size_t at = 0;
  for (;;) {
    NodeView node;
    if (ReadNode(cache, ca, &node) != 0) return 8;
    if (node.type > kHighestBranchType) {
      CAT_ERROR("Cache structural error: object node instead of branch node");
      return 8;
    }
    // The length test comes first so that memcmp stays within the key. ReadNode refuses empty
    // residuals, so each round consumes at least one character and the loop ends even if damaged
    // addresses form a circle.
    if (length - at < node.residualLength ||
        std::memcmp(key + at, node.residual, node.residualLength) != 0)
      return 5;
    at += node.residualLength;
    // A leaf carries its object in itself and has no children, so the key must end exactly with
    // its residual.
    if (node.type == kLeafNode) {
      if (at != length || node.objectClass != keyClass) return 5;
      *object = node;
      return 0;
    }
    // A key that ends where longer ones go on is found through the terminator. With AB and ABC
    // below a branch AB, AB is the terminator's child and ABC the child under C.
    c = at == length ? terminator : IndexOf(cache, key[at]);
    if (c == kNoCharacter) return 5;
    const uint32_t child = ChildOf(node, c);
    if (child == 0) return 5;
    if (c == terminator) {
      // The terminator's child has no path text left to compare, so it has to be a bare object
      // node; a branch or leaf here is damage, not a miss.
      NodeView target;
      if (ReadNode(cache, child, &target) != 0) return 8;
      if (target.type != kObjectNode) {
        CAT_ERROR("Object expected, but type '%.2x' node encountered", target.type);
        return 8;
      }
      if (target.objectClass != keyClass) return 5;
      *object = target;
      return 0;
    }
    ca = child;
  }
}

// On entry *length is the room in buffer, on return the object's full length. When the room is too
// small the buffer is filled as far as it goes and 10 is returned, so the caller learns the size
// needed for another try.
int32_t CopyObject(const NodeView& object, void* buffer, uint16_t* length) {
  if (*length < object.objectLength) {
    CAT_ERROR("Caller's buffer is too small");
    std::memcpy(buffer, object.objectData, *length);
    *length = object.objectLength;
    return 10;
  }
  if (object.objectLength > 0) std::memcpy(buffer, object.objectData, object.objectLength);
  *length = object.objectLength;
  return 0;
}

// State shared by the whole recursion of one prefix lookup. Finished keys lie one after the other
// in area, each ended by a zero; the key being built occupies keyLength bytes from keyStart. The
// wanted table has an entry for each value of a class byte, so it is indexed without a range test.
struct Retrieval {
  const ControlPage* cache;
  bool wanted[256];
  uint32_t capacity;
  uint32_t found = 0;
  uint32_t* addresses;
  uint16_t* offsets;
  uint8_t* area;
  size_t areaCapacity;
  size_t keyStart = 0;  // start of the key text being written
  size_t keyLength = 0;
  uint64_t visits = 0, visitLimit;
};

// Adds path text to the key being built, or returns 10 and leaves the state as it was.
int32_t Append(Retrieval& r, const uint8_t* text, size_t length) {
  if (r.keyStart + r.keyLength + length > r.areaCapacity) return 10;
  std::memcpy(r.area + r.keyStart + r.keyLength, text, length);
  r.keyLength += length;
  return 0;
}

// Ends the current key and stores its object. An unwanted class returns 0 without moving keyStart,
// so the next key overwrites its text. A key ABC at offset 8 is stored with offset 8 and moves
// keyStart to 12; that movement tells TraversePathBranches that the path text must be copied.
int32_t Record(Retrieval& r, const NodeView& object) {
  if (!r.wanted[object.objectClass]) return 0;
  if (r.found >= r.capacity || r.keyStart + r.keyLength + 1 > r.areaCapacity) return 10;
  r.area[r.keyStart + r.keyLength] = 0;
  // For a leaf this is the address of the object inside it, not of the leaf, so cam11rfo can read
  // it as an object node.
  r.addresses[r.found] = object.objectCA;
  // The test above keeps keyStart below areaCapacity, which is at most 65536, so the value fits 16
  // bits.
  r.offsets[r.found] = static_cast<uint16_t>(r.keyStart);
  ++r.found;
  r.keyStart += r.keyLength + 1;
  r.keyLength = 0;
  return 0;
}

// Every object of the subtree at ca, the key text so far standing at keyStart.
int32_t TraversePathBranches(Retrieval& r, uint32_t ca) {
  if (++r.visits > r.visitLimit) return 8;  // a damaged trie that loops
  NodeView node;
  if (ReadNode(r.cache, ca, &node) != 0) return 8;
  // Reached through a terminator: the branches above have already written the whole key.
  if (node.type == kObjectNode) return Record(r, node);
  if (node.type > kObjectNode) {
    CAT_ERROR("Unsupported node type x'%02x' encountered", node.type);
    return 8;
  }
  if (node.type > kHighestBranchType) return 8;
  if (node.type == kLeafNode) {
    // Tested before Append so that the text of an unwanted key cannot use up the area and cause a
    // 10.
    if (!r.wanted[node.objectClass]) return 0;
    if (int32_t status = Append(r, node.residual, node.residualLength)) return status;
    return Record(r, node);
  }
  // Each branch adds at least one character, so this limit also bounds the depth of the recursion.
  if (r.keyLength + node.residualLength > kMaxKeyLength) return 8;
  if (int32_t status = Append(r, node.residual, node.residualLength)) return status;
  // Children in ascending character value, the terminator (value 0) first.
  uint32_t byValue[256];
  bool present[256] = {};
  // Bits are in index order, and an index is a position in the caller's character set, so the
  // children are sorted by value through a table first.
  for (uint32_t c = 0; c < kVectorWords * 32; ++c) {
    if (ChildOf(node, c) == 0) continue;
    const uint8_t value = r.cache->indexToCharacter[c];
    // An index that no character maps to fails this round trip. Only that child is left out; its
    // siblings are still visited.
    if (r.cache->characterToIndex[value] != c) {
      std::string path(reinterpret_cast<const char*>(r.area + r.keyStart), r.keyLength);
      CAT_ERROR("Node at path \"%s\" has branch for invalid character", path.c_str());
      continue;
    }
    present[value] = true;
    byValue[value] = ChildOf(node, c);
  }
  // Children lengthen keyLength and Record sets it to 0, so this node's own length is kept to
  // restore it before each child.
  const size_t mineLength = r.keyLength;
  size_t from = r.keyStart;
  for (uint32_t value = 0; value < 256; ++value) {
    if (!present[value]) continue;
    // With path AB at 0, recording ABC moves keyStart to 4, and AB is copied there for the next
    // child. If nothing was recorded, the text still stands in place and only the length is reset.
    if (r.keyStart != from) {
      // A key was ended meanwhile: the next key text begins with this subtree's path.
      if (r.keyStart + mineLength > r.areaCapacity) return 10;
      std::memmove(r.area + r.keyStart, r.area + from, mineLength);
      from = r.keyStart;
    }
    r.keyLength = mineLength;
    if (int32_t status = TraversePathBranches(r, byValue[value])) return status;
  }
  return 0;
}

// Walks down while the prefix is longer than the paths met, writing those paths to the area, then
// hands over the subtree where the prefix ends. The prefix must not be empty, since its first
// character is read at once.
int32_t GenericKeyRetrieval(Retrieval& r, const char* prefix, size_t length) {
  const ControlPage* cache = r.cache;
  uint32_t c = IndexOf(cache, prefix[0]);
  if (c == kNoCharacter || PageOf(cache->keyChains[c]) == 0) return 5;
  uint32_t ca = cache->keyChains[c];
  size_t at = 0;
  for (;;) {
    NodeView node;
    if (ReadNode(cache, ca, &node) != 0) return 8;
    if (node.type > kHighestBranchType) {
      CAT_ERROR("Node type x'%02x' encountered; branch node expected", node.type);
      return 8;
    }
    const size_t rest = length - at;
    if (rest <= node.residualLength) {
      // The prefix ends inside (or at the end of) this node's path: its subtree qualifies.
      if (std::memcmp(node.residual, prefix + at, rest) != 0) return 5;
      // This node's residual has not been appended yet; the traversal does that itself.
      return TraversePathBranches(r, ca);
    }
    if (std::memcmp(node.residual, prefix + at, node.residualLength) != 0) return 5;
    // The prefix goes on beyond a leaf, and nothing lies below one.
    if (node.type == kLeafNode) return 5;
    if (int32_t status = Append(r, node.residual, node.residualLength)) return status;
    at += node.residualLength;
    // Within the prefix, because rest was greater than the residual length.
    c = IndexOf(cache, prefix[at]);
    if (c == kNoCharacter || c == cache->characterToIndex[0]) return 5;
    ca = ChildOf(node, c);
    if (ca == 0) return 5;
  }
}

}  // namespace
}  // namespace qlbcore::cam1

using namespace qlbcore::cam1;

// Copies the object of one exact key and class. Returns 2 for a bad cache, 1 for a null argument,
// 5 when not cached, 8 for damage and 10 when the buffer is too small; *length is changed only
// once the object has been found.
extern "C" int32_t cam11ro(void* cachePage, const char* key, uint16_t keyLength, uint8_t keyClass,
                           void* buffer, uint16_t* length) {
  static RAS1_EPB trace = {"RetrieveObject", __FILE__, "QLB", 0, 0};
  qfn::TraceFlow flow(&trace, __LINE__);
  const ControlPage* cache = AsControlPage(cachePage);
  if (cache == nullptr) {
    CAT_ERROR("Arg 1 is not addr of CAM1 control page");
    return flow.Exit(__LINE__, 2);
  }
  if (key == nullptr || buffer == nullptr || length == nullptr) return flow.Exit(__LINE__, 1);
  NodeView object;
  const int32_t status = DetermineKeyUse(cache, key, keyLength, keyClass, &object);
  if (status != 0) return flow.Exit(__LINE__, status);
  return flow.Exit(__LINE__, CopyObject(object, buffer, length));
}

// Collects the objects below a prefix in ascending key order. On entry *count is the room in
// addresses and keyOffsets, on return the number filled. After a 10 the entries counted are
// complete and can be used. A refused argument leaves *count unchanged.
extern "C" int32_t cam11fo(void* cachePage, const char* prefix, uint16_t prefixLength,
                           uint8_t selector, const CAM1_ClassList* classList, uint32_t* count,
                           uint32_t* addresses, uint16_t* keyOffsets, void* keyArea) {
  static RAS1_EPB trace = {"FindObjects", __FILE__, "QLB", 0, 0};
  qfn::TraceFlow flow(&trace, __LINE__);
  const ControlPage* cache = AsControlPage(cachePage);
  if (cache == nullptr) {
    CAT_ERROR("Arg 1 is not addr of CAM1 control page");
    return flow.Exit(__LINE__, 2);
  }
  auto retrieval = std::make_unique<Retrieval>();
  Retrieval& r = *retrieval;
  r.cache = cache;
  std::memset(r.wanted, 0, sizeof r.wanted);
  // The selector is a class number unless it equals one of the two special values, so a class with
  // such a number can be singled out only through a list.
  if (selector == CAM1_EVERY_CLASS) {
    std::memset(r.wanted, 1, sizeof r.wanted);
  } else if (selector == CAM1_CLASS_LIST) {
    if (classList != nullptr && classList->count > 256) {
      CAT_ERROR("Limit of 256 key classes exceeded");
      return flow.Exit(__LINE__, 1);
    }
    if (classList == nullptr || classList->count == 0) {
      CAT_ERROR("No key classes were specified");
      return flow.Exit(__LINE__, 1);
    }
    for (uint32_t i = 0; i < classList->count; ++i) r.wanted[classList->classes[i]] = true;
  } else {
    r.wanted[selector] = true;
  }
  if (prefix == nullptr || prefixLength < 1 || prefixLength > kMaxKeyLength) {
    CAT_ERROR("No key or invlaid key length specified");
    return flow.Exit(__LINE__, 1);
  }
  if (count == nullptr || *count < 1 || addresses == nullptr || keyOffsets == nullptr) {
    CAT_ERROR("Object capacity invalid or not specified");
    return flow.Exit(__LINE__, 1);
  }
  if (keyArea == nullptr) {
    CAT_ERROR("No storage for retrieved keys was specified");
    return flow.Exit(__LINE__, 1);
  }
  // The caller passes the area's size in its first word. Keys are written from offset 0 and
  // overwrite it, so it is read before the search and must be set again for another call.
  const uint32_t areaCapacity = LoadWord(static_cast<const uint8_t*>(keyArea));
  if (areaCapacity < 8) {
    CAT_ERROR("Capacity for retrieved keys is insufficient");
    return flow.Exit(__LINE__, 1);
  }
  r.capacity = *count;
  r.addresses = addresses;
  r.offsets = keyOffsets;
  r.area = static_cast<uint8_t*>(keyArea);
  // Offsets are 16-bit: keys beyond 65535 bytes could not be named.
  r.areaCapacity = std::min<uint32_t>(areaCapacity, 0x10000);
  // A node takes at least one fullword, so an intact trie cannot have more nodes than its pages
  // have fullwords; going beyond that means nodes are reached repeatedly.
  r.visitLimit = static_cast<uint64_t>(cache->pageCount) * kPageFullwords + 1;
  int32_t status = GenericKeyRetrieval(r, prefix, prefixLength);
  *count = r.found;
  // The prefix exists but has no object of a wanted class; the caller gets the same answer as for
  // an unknown prefix.
  if (status == 0 && r.found == 0) status = 5;
  if (status == 10) CAT_ERROR("Retrieved data exceeds caller's storage");
  return flow.Exit(__LINE__, status);
}

// Takes an address that cam11fo stored. One outside the pages in use gives 1, while one that does
// not lead to a readable object node gives 8.
extern "C" int32_t cam11rfo(void* cachePage, uint32_t address, void* buffer, uint16_t* length,
                            uint8_t* keyClass) {
  static RAS1_EPB trace = {"RetrieveFoundObject", __FILE__, "QLB", 0, 0};
  qfn::TraceFlow flow(&trace, __LINE__);
  const ControlPage* cache = AsControlPage(cachePage);
  if (cache == nullptr) {
    CAT_ERROR("Arg 1 is not addr of CAM1 control page");
    return flow.Exit(__LINE__, 2);
  }
  if (PageOf(address) >= cache->pageCount || address >= 0x0FFD0000u || PageOf(address) == 0) {
    CAT_ERROR("Arg 2 is not a valid cache address");
    return flow.Exit(__LINE__, 1);
  }
  if (buffer == nullptr || length == nullptr) return flow.Exit(__LINE__, 1);
  NodeView object;
  if (ReadNode(cache, address, &object) != 0 || object.type != kObjectNode)
    return flow.Exit(__LINE__, 8);
  const int32_t status = CopyObject(object, buffer, length);
  // Set after a 10 as well, so the class is known even when the data did not fit.
  if (keyClass) *keyClass = object.objectClass;
  return flow.Exit(__LINE__, status);
}
