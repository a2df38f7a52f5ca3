#include "btree/status.h"

#include <cstdio>
#include <iterator>

namespace qbsfiles::btree {

namespace {

// Every entry point sets it: the library's own, found without a call for the thread's
// block of its module.
thread_local constinit StatusBlock thread_status [[gnu::tls_model("initial-exec")]];

constexpr const char* kErrorTexts[] = {
    "no error",
    "cannot create a btree file",
    "cannot open a btree file",
    "no buffer pool",
    "buffer pool error",
    "out of memory",
    "error getting disk block",
    "error getting empty block",
    "error putting disk block",
    "error releasing disk block",
    "error flushing blocks to disk",
    "error closing LRU buffered file",
    "control record parity error",
    "btree block size error",
    "invalid control record pointer",
    "invalid tree pointer",
    "invalid block or index cursor",
    "duplicate key not allowed",
    "duplicate key/item pair",
    "tree has no index entries",
    "node in tree is corrupted",
    "key not found",
    "no mark in index",
};

constexpr const char* kFunctionTexts[] = {
    "no function set", "cbinit",   "cbexit",     "cbclose",  "cbcreate",  "cbflush",
    "cbopen",          "cbhead",   "cbtail",     "cbnext",   "cbprev",    "cbcurr",
    "cbkey",           "cbkeylen", "cbinsert",   "cbdelete", "cbmodify",  "cbfind",
    "cbfinditem",      "cbmark",   "cbfindmark", "cbbufcnt", "cbbufsize", "cbaddbufs",
    "cbrmbufs",        "cbdepth",  "cbblksize",
};

constexpr const char* kContextTexts[] = {
    "no context set",
    "creating new btree file",
    "opening btree file for read/write",
    "releasing all resources",
    "allocating buffer pool",
    "releasing buffer pool",
    "allocating control record",
    "reading control record",
    "writing control record",
    "making new control record",
    "validating arguments",
    "allocating a new tree",
    "releasing tree structure space",
    "getting item from leaf",
    "positioning to last leaf",
    "positioning to current leaf",
    "positioning to next key",
    "positioning to previous key",
    "physically closing file",
    "getting current key",
    "finding leaf containing key",
    "inserting key into node",
    "making first node in a tree",
    "getting unused or new empty block",
    "getting low path value",
    "deleting from empty tree",
    "deleting from unused block",
    "deleting key from node",
    "shifting keys to right sibling",
    "shifting keys to left sibling",
    "locating sub-tree containing key",
    "locating leaf at end of low path",
    "fixing right sibling pointer",
    "fixing left sibling pointer",
    "moving keys to right sibling",
    "moving keys to left sibling",
    "moving low path key to the right",
    "moving low path key to the left",
    "making new root node",
    "getting block number of right sibling",
    "getting block number of left sibling",
    "get key count from node",
    "re-syncronizing parent and child nodes",
    "swapping key in parent for new key",
    "checking for same parent",
    "checking node space",
    "removing unused keys in parent",
    "joining two nodes",
    "removing root node",
    "flushing btree to disk",
    "positioning to mark in index",
};

static_assert(std::size(kErrorTexts) == QBSCB_NO_MARK + 1, "one text per error number");
static_assert(std::size(kFunctionTexts) == kFnBlkSize + 1, "one text per function number");
static_assert(std::size(kContextTexts) == kCxMark + 1, "one text per context number");

template <size_t N>
const char* TextOf(const char* const (&texts)[N], int number, const char* unknown) {
  return number >= 0 && static_cast<size_t>(number) < N ? texts[number] : unknown;
}

}  // namespace

StatusBlock& Status() { return thread_status; }

}  // namespace qbsfiles::btree

using namespace qbsfiles::btree;

extern "C" {

int32_t* qbscbccd(void) { return &Status().context; }
int32_t* qbscbfcd(void) { return &Status().function; }
int32_t* qbscbecd(void) { return &Status().error; }

const char* qbscberr(int error) { return TextOf(kErrorTexts, error, "Unknown cbt error number"); }

const char* qbscbfcn(int function) {
  return TextOf(kFunctionTexts, function, "Unknown cbt function number");
}

const char* qbscbcon(int context) {
  return TextOf(kContextTexts, context, "Unknown cbt context number");
}

void qbscbprt(void) {
  StatusBlock& status = Status();
  std::printf("context: %s, function: %s\n%s\n", qbscbcon(status.context),
              qbscbfcn(status.function), qbscberr(status.error));
}

}  // extern "C"
