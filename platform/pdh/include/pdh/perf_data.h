// This machine's performance data in the published 32-bit little-endian layout of
// performance data blocks: a data block, then per object its type header, its counter
// definitions and either one counter block or, per instance, an instance definition with
// its UTF-16LE name and a counter block. Title pointers are 4-byte zeros; 64-bit fields
// sit on 8-byte boundaries. Readers and writers go field by field through these offsets.
#pragma once

#include <cstdint>

namespace qpdh::perf {

// Data block.
constexpr uint32_t kBlockSignature = 0;  // WCHAR[4] "PERF"
constexpr uint32_t kBlockLittleEndian = 8;
constexpr uint32_t kBlockVersion = 12;
constexpr uint32_t kBlockRevision = 16;
constexpr uint32_t kBlockTotalByteLength = 20;
constexpr uint32_t kBlockHeaderLength = 24;
constexpr uint32_t kBlockNumObjectTypes = 28;
constexpr uint32_t kBlockDefaultObject = 32;
constexpr uint32_t kBlockSystemTime = 36;  // eight 16-bit fields, year first
constexpr uint32_t kBlockPerfTime = 56;
constexpr uint32_t kBlockPerfFreq = 64;
constexpr uint32_t kBlockPerfTime100nSec = 72;
constexpr uint32_t kBlockSystemNameLength = 80;
constexpr uint32_t kBlockSystemNameOffset = 84;
constexpr uint32_t kBlockSize = 88;

// Object type.
constexpr uint32_t kObjectTotalByteLength = 0;
constexpr uint32_t kObjectDefinitionLength = 4;
constexpr uint32_t kObjectHeaderLength = 8;
constexpr uint32_t kObjectNameTitleIndex = 12;
constexpr uint32_t kObjectHelpTitleIndex = 20;
constexpr uint32_t kObjectDetailLevel = 28;
constexpr uint32_t kObjectNumCounters = 32;
constexpr uint32_t kObjectDefaultCounter = 36;
constexpr uint32_t kObjectNumInstances = 40;
constexpr uint32_t kObjectCodePage = 44;
constexpr uint32_t kObjectPerfTime = 48;
constexpr uint32_t kObjectPerfFreq = 56;
constexpr uint32_t kObjectSize = 64;

// Counter definition.
constexpr uint32_t kCounterByteLength = 0;
constexpr uint32_t kCounterNameTitleIndex = 4;
constexpr uint32_t kCounterHelpTitleIndex = 12;
constexpr uint32_t kCounterDefaultScale = 20;
constexpr uint32_t kCounterDetailLevel = 24;
constexpr uint32_t kCounterType = 28;
constexpr uint32_t kCounterSize = 32;
constexpr uint32_t kCounterOffset = 36;
constexpr uint32_t kCounterDefinitionSize = 40;

// Instance definition.
constexpr uint32_t kInstanceByteLength = 0;
constexpr uint32_t kInstanceParentObjectTitleIndex = 4;
constexpr uint32_t kInstanceParentObjectInstance = 8;
constexpr uint32_t kInstanceUniqueId = 12;
constexpr uint32_t kInstanceNameOffset = 16;
constexpr uint32_t kInstanceNameLength = 20;
constexpr uint32_t kInstanceSize = 24;

// Counter block.
constexpr uint32_t kCounterBlockByteLength = 0;
constexpr uint32_t kCounterBlockSize = 4;

constexpr int32_t kNoInstances = -1;     // NumInstances of an object without instances
constexpr int64_t kPerfFreq = 10000000;  // PerfTime counts 100-ns units

// Counter types the stand-in gives its counter kinds, and the bases that follow them.
constexpr uint32_t kRawCount = 0x00010000;
constexpr uint32_t kLargeRawCount = 0x00010100;
constexpr uint32_t kBulkCount = 0x10410500;
constexpr uint32_t kRawFraction = 0x20020400;
constexpr uint32_t kPrecision100nsTimer = 0x20570500;
constexpr uint32_t kRawBase = 0x40030403;
constexpr uint32_t kLargeRawBase = 0x40030500;

}  // namespace qpdh::perf

namespace qpdh {

// The performance data named by item ("Global", "Costly", or decimal object indexes
// separated by single spaces, optionally followed by " Costly") as one block, read now.
// No object is costly; an index this machine does not have is left out. Without buffer,
// or with a short one: kErrorMoreData (pdh.h) and the size needed in *bytes.
uint32_t RegQueryPerformanceData(const char* item, uint8_t* buffer, uint32_t* bytes);

// The highest index of Counter009(): the "Last Counter" value of the perflib key.
uint32_t LastCounterIndex();

}  // namespace qpdh
