// The layout of an index file, byte for byte. Every number is a 32-bit little-endian
// integer read and written through qfn/bytes.h, never by casting a struct.
//
// The file is a sequence of blocks of the file's block size (68 bytes at least, the
// pool's buffer size at most; 512 when none is given). Block n lies at byte n * block
// size. Block 0 is the control block; blocks 1 to highblock are nodes, in use or unused.
// The file never shrinks.
//
// Control block (block 0); the rest of the block is zero:
//
//   0        4        8          12        16         20          24       28        32       36
//   +--------+--------+----------+---------+----------+-----------+--------+---------+--------+
//   |blksize | root   |highblock |lowleaf  |highleaf  |freechain  | depth  | vparity |openmark|
//   +--------+--------+----------+---------+----------+-----------+--------+---------+--------+
//   vparity: low 16 bits the XOR of the 14 halfwords at 0..27, high 16 bits 0.
//   openmark: 0 closed properly, 0xFFFFFFFF open for writing (or not closed properly).
//
//   36          40           44
//   +-----------+------------+
//   |ownerword  |writerboot  |
//   +-----------+------------+
//   ownerword: a word the file's owner keeps with each flush (a database keeps the length
//              of its data file as the flush's keys describe it); 0 when none was kept.
//   writerboot: while the open mark is set, the boot tag (FileSystem::BootTag) of the
//               system the writer that set it ran on; 0 when closed properly or not known.
//               Files written before these two words existed hold zeros there; neither is
//               covered by the parity.
//
// Node block:
//
//   0         4       8       12        16         20
//   +---------+-------+-------+---------+----------+-- entries --> ... free ... <-- key bytes --+
//   |low_path |left   |right  |key_cnt  |heap_end  | e0 e1 ...                  key0 key1 ... |
//   +---------+-------+-------+---------+----------+---------------------------+--------------+
//                                                                         heap_end       block size
//   low_path: -1 a leaf; 0 an unused node (left is then the next unused block); else the
//             child holding the pairs below entry 0 (interior node).
//   key_cnt:  entries; an interior node with only its low path has 0, with no child -1.
//   Leaf entry (12 bytes):     key offset | key length | item
//   Interior entry (16 bytes): key offset | key length | item | child block
//   Key bytes fill the block from heap_end to its end in entry order without gaps;
//   neighbouring entries with byte-equal keys share one copy (same offset and length).
#pragma once

#include <cstddef>
#include <cstdint>

namespace qbsfiles::btree {

// Control block.
inline constexpr size_t kCtlBlksize = 0;
inline constexpr size_t kCtlRoot = 4;
inline constexpr size_t kCtlHighblock = 8;
inline constexpr size_t kCtlLowleaf = 12;
inline constexpr size_t kCtlHighleaf = 16;
inline constexpr size_t kCtlFreechain = 20;
inline constexpr size_t kCtlDepth = 24;
inline constexpr size_t kCtlParity = 28;
inline constexpr size_t kCtlOpenMark = 32;
inline constexpr size_t kControlSize = 36;  // the words the tree's shape is read from
inline constexpr size_t kCtlOwnerWord = 36;
inline constexpr size_t kCtlWriterBoot = 40;
inline constexpr size_t kControlImageSize = 44;  // everything of block 0 that is not zero
inline constexpr size_t kParityHalfwords = 14;  // the halfwords at offsets 0 to 27
inline constexpr uint32_t kOpenMarkSet = 0xFFFFFFFFu;
static_assert(kCtlOpenMark + 4 == kControlSize, "the control block holds nine words");
static_assert(kParityHalfwords * 2 == kCtlParity, "the parity covers the seven words before it");

// Node header.
inline constexpr size_t kNodeLowPath = 0;
inline constexpr size_t kNodeLeft = 4;
inline constexpr size_t kNodeRight = 8;
inline constexpr size_t kNodeKeyCnt = 12;
inline constexpr size_t kNodeHeapEnd = 16;
inline constexpr size_t kNodeHeaderSize = 20;
static_assert(kNodeHeapEnd + 4 == kNodeHeaderSize, "the node header holds five words");

// Entries.
inline constexpr size_t kEntryKeyOffset = 0;
inline constexpr size_t kEntryKeyLength = 4;
inline constexpr size_t kEntryItem = 8;
inline constexpr size_t kEntryChild = 12;
inline constexpr uint32_t kLeafEntrySize = 12;
inline constexpr uint32_t kInteriorEntrySize = 16;
static_assert(kEntryItem + 4 == kLeafEntrySize, "a leaf entry holds offset, length and item");
static_assert(kEntryChild + 4 == kInteriorEntrySize, "an interior entry adds its child");

// Special values of a node's low path and key count.
inline constexpr int32_t kLeafLowPath = -1;
inline constexpr int32_t kUnusedLowPath = 0;
inline constexpr int32_t kNoChildren = -1;  // key_cnt of an interior node without a child

// Sizes.
inline constexpr uint32_t kMinBlockSize = 68;
inline constexpr uint32_t kDefaultBlockSize = 512;
// The longest key a file of block size s takes is s - kKeyReserve bytes: a node must hold
// two entries with their keys (36 = 20 header + 16 entry).
inline constexpr uint32_t kKeyReserve = 36;
static_assert(kKeyReserve == kNodeHeaderSize + kInteriorEntrySize, "room for one interior entry");
static_assert(kMinBlockSize >= kControlSize + 32, "the smallest block holds the control block");
static_assert(kMinBlockSize >= kControlImageSize, "the smallest block holds the whole image");
// The deepest tree a search descends before it calls the tree corrupt.
inline constexpr int kMaxDepth = 1024;

}  // namespace qbsfiles::btree
