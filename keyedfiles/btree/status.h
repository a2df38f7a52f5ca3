// The three numbers the index-file service keeps per thread: which entry point ran (the
// function number), what it was doing (the context number) and what went wrong (the
// error number). Their texts are in status.cpp.
#pragma once

#include <cstdint>

#include "qbsfiles/qbscb.h"

namespace qbsfiles::btree {

enum Function : int32_t {
  kFnNone = 0,
  kFnInit = 1,
  kFnExit = 2,
  kFnClose = 3,
  kFnCreate = 4,
  kFnFlush = 5,
  kFnOpen = 6,
  kFnHead = 7,
  kFnTail = 8,
  kFnNext = 9,
  kFnPrev = 10,
  kFnCurr = 11,
  kFnKey = 12,
  kFnKeyLen = 13,
  kFnInsert = 14,
  kFnDelete = 15,
  kFnModify = 16,
  kFnFind = 17,
  kFnFindItem = 18,
  kFnMark = 19,
  kFnFindMark = 20,
  kFnBufCnt = 21,
  kFnBufSize = 22,
  kFnAddBufs = 23,
  kFnRmBufs = 24,
  kFnDepth = 25,
  kFnBlkSize = 26,
};

enum Context : int32_t {
  kCxNone = 0,
  kCxCreateFile = 1,
  kCxOpenFile = 2,
  kCxReleaseAll = 3,
  kCxAllocPool = 4,
  kCxReleasePool = 5,
  kCxAllocControl = 6,
  kCxReadControl = 7,
  kCxWriteControl = 8,
  kCxMakeControl = 9,
  kCxValidate = 10,
  kCxAllocTree = 11,
  kCxReleaseTree = 12,
  kCxGetItem = 13,
  kCxLastLeaf = 14,
  kCxCurrentLeaf = 15,
  kCxNextKey = 16,
  kCxPrevKey = 17,
  kCxCloseFile = 18,
  kCxCurrentKey = 19,
  kCxFindLeaf = 20,
  kCxInsertKey = 21,
  kCxFirstNode = 22,
  kCxNewBlock = 23,
  kCxLowPath = 24,
  kCxDeleteEmpty = 25,
  kCxDeleteUnused = 26,
  kCxDeleteKey = 27,
  kCxShiftRight = 28,
  kCxShiftLeft = 29,
  kCxLocateSubtree = 30,
  kCxLowLeaf = 31,
  kCxFixRight = 32,
  kCxFixLeft = 33,
  kCxMoveRight = 34,
  kCxMoveLeft = 35,
  kCxMoveLowPathRight = 36,
  kCxMoveLowPathLeft = 37,
  kCxNewRoot = 38,
  kCxGetRight = 39,
  kCxGetLeft = 40,
  kCxGetKeyCnt = 41,
  kCxResync = 42,
  kCxSwapKey = 43,
  kCxSameParent = 44,
  kCxNodeSpace = 45,
  kCxRemoveUnused = 46,
  kCxJoin = 47,
  kCxRemoveRoot = 48,
  kCxFlush = 49,
  kCxMark = 50,
};

struct StatusBlock {
  int32_t context = 0;
  int32_t function = 0;
  int32_t error = 0;
};

// The calling thread's numbers.
StatusBlock& Status();

inline void SetFunction(Function function) { Status().function = function; }
inline void SetContext(Context context) { Status().context = context; }
inline void Fail(int32_t error, Context context) {
  Status().error = error;
  Status().context = context;
}
// Error and context back to 0, as the entry points that start afresh do.
inline void ClearStatus() {
  Status().error = 0;
  Status().context = 0;
}

}  // namespace qbsfiles::btree
