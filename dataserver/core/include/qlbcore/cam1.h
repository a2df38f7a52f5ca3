/* The trie cache: a read-mostly set of objects (byte strings of up to 4100 bytes) keyed by
 * texts over a small alphabet, each tagged with a key class, built in one pass from objects
 * in ascending key order and answering exact and prefix lookups. Storage comes in 4096-byte
 * pages; nodes are carved from them in fullwords and never move.
 *
 * A cache address (CA) names a node: page number in the low 16 bits, byte offset in the
 * page in the high 16 bits; page 0 means none.
 *
 * No lock is kept: one thread builds, readers may share a built cache, and callers keep
 * building, resetting and destruction apart from reading. */
#pragma once

#include <cstdint>

extern "C" {

/* What the caller's fetch routine hands back for each object during a build. */
struct CAM1_ObjectDescriptor {
  const void* data;
  const char* key;
  int32_t status; /* 0 an object, 5 no more objects, other a failure that ends the build */
  uint16_t length;
  uint16_t keyLength;
  uint8_t keyClass;
};
typedef const CAM1_ObjectDescriptor* (*CAM1_FetchRoutine)(void* argument);

/* The classes a prefix lookup with selector CAM1_CLASS_LIST wants. */
struct CAM1_ClassList {
  uint32_t count;
  uint8_t classes[256];
};
constexpr uint8_t CAM1_EVERY_CLASS = 0;
constexpr uint8_t CAM1_CLASS_LIST = 255;

/* Creates a cache (*cache null) or resets the control page *cache addresses for a new
 * build; keyCharacters gives each character its index by position, the first zero byte
 * the terminator's. */
int32_t cam11cc(void** cache, const uint8_t* keyCharacters);
int32_t cam11dc(void* cache);
/* Registers count class names (at most 256); numbers gets one byte per name. 10 when one
 * was registered already (its number is given). */
int32_t cam11rkc(void* cache, uint32_t count, const char* const* names, uint16_t attribute,
                 uint8_t* numbers);
int32_t cam11cso(void* cache, CAM1_FetchRoutine fetch, void* argument);
/* Objects cannot be added or removed one by one: always 8 (2 for a bad cache). */
int32_t cam11co(void* cache);
int32_t cam11uo(void* cache);
/* The object of one key and class into buffer; length: in capacity, out object length.
 * 10 when the buffer is smaller (its capacity is copied). */
int32_t cam11ro(void* cache, const char* key, uint16_t keyLength, uint8_t keyClass, void* buffer,
                uint16_t* length);
/* The objects whose keys begin with prefix, filtered by classes, in ascending key order:
 * count (in capacity, out found) CAs and key offsets; keyArea's first 32-bit word gives its
 * capacity in bytes and it receives the zero-terminated keys. 10 when more qualify than fit. */
int32_t cam11fo(void* cache, const char* prefix, uint16_t prefixLength, uint8_t selector,
                const CAM1_ClassList* classList, uint32_t* count, uint32_t* addresses,
                uint16_t* keyOffsets, void* keyArea);
/* The object at a CA cam11fo gave. */
int32_t cam11rfo(void* cache, uint32_t address, void* buffer, uint16_t* length, uint8_t* keyClass);

} /* extern "C" */
