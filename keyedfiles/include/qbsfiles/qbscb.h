// Index files: B+ trees of key/item pairs over a block cache that all index files of the
// process share. Calls answer 1 (or a handle, a count) on success and -1 (or null) on
// failure; the reason is kept per thread in three numbers (function, context, error),
// read through qbscbfcd, qbscbccd and qbscbecd and named by qbscbfcn, qbscbcon, qbscberr.
#pragma once

#include <cstdint>
#include <cstdio>

extern "C" {

// An open index file; opaque to callers.
struct cb_tree;

// Compares two keys: exactly -1, 0 or 1.
typedef int (*qbscb_compare_t)(const void* key1, int length1, const void* key2, int length2);

// Error numbers (qbscberr).
enum {
  QBSCB_NO_ERROR = 0,
  QBSCB_CANNOT_CREATE = 1,
  QBSCB_CANNOT_OPEN = 2,
  QBSCB_NO_POOL = 3,
  QBSCB_POOL_ERROR = 4,
  QBSCB_NO_MEMORY = 5,
  QBSCB_GET_BLOCK = 6,
  QBSCB_EMPTY_BLOCK = 7,
  QBSCB_PUT_BLOCK = 8,
  QBSCB_RELEASE_BLOCK = 9,
  QBSCB_FLUSH = 10,
  QBSCB_CLOSE_FILE = 11,
  QBSCB_PARITY = 12,
  QBSCB_BLOCK_SIZE = 13,
  QBSCB_BAD_CONTROL = 14,
  QBSCB_BAD_TREE = 15,
  QBSCB_BAD_CURSOR = 16,
  QBSCB_DUPLICATE_KEY = 17,
  QBSCB_DUPLICATE_PAIR = 18,
  QBSCB_EMPTY_TREE = 19,
  QBSCB_CORRUPT = 20,
  QBSCB_NOT_FOUND = 21,
  QBSCB_NO_MARK = 22,
};

// Cursor and mark states.
enum {
  QBSCB_OK = 1,
  QBSCB_NO_MARK_SET = -1,
  QBSCB_BOI = -2,  // before the first entry
  QBSCB_EOI = -3,  // after the last entry
};

// Results of the finds.
enum {
  QBSCB_FOUND = 2,
  QBSCB_NOT_FOUND_NEXT = 3,  // the cursor rests on the next greater pair
};

// Flags of qbscbopn.
enum { QBSCB_READ_ONLY = 0x0, QBSCB_READ_WRITE = 0x2 };

// ---- Service, pool and status numbers --------------------------------------------------

// Starts the service (the first call makes the shared pool: count 0 -> 5, below 4 -> 4;
// size 0 -> 8192, below 36 -> 512). 1, or -1.
int qbscbini(int count, int size);
// Closes every handle and frees the pool at the call matching the first qbscbini.
int qbscbxit(void);
int qbscbbus(void);
int qbscbbcn(void);
int qbscbadb(int count);
int qbscbrmb(int count);
int32_t* qbscbccd(void);
int32_t* qbscbfcd(void);
int32_t* qbscbecd(void);
const char* qbscbcon(int context);
const char* qbscbfcn(int function);
const char* qbscberr(int error);
// Prints the calling thread's three numbers to standard output.
void qbscbprt(void);

// ---- Files ----------------------------------------------------------------------------

cb_tree* qbscbopn(const char* name, int flags, qbscb_compare_t compare);
cb_tree* qbscbcrt(const char* name, qbscb_compare_t compare, int block_size);
int qbscbclo(cb_tree* tree);
int qbscbfls(cb_tree* tree);
int qbscbdep(cb_tree* tree);
// The block size of the file (open or not), or -1.
int qbscbbls(const char* name);
// The default key order: bytes as unsigned values, the shorter key first on a tie.
int qbscbkcm(const void* key1, int length1, const void* key2, int length2);

// ---- Search and cursor ----------------------------------------------------------------

int qbscbfnd(cb_tree* tree, const void* key, int length, int32_t* item);
int qbscbfit(cb_tree* tree, const void* key, int length, int32_t* item);
int qbscbhd(cb_tree* tree, int32_t* item);
int qbscbtai(cb_tree* tree, int32_t* item);
int qbscbnxt(cb_tree* tree, int32_t* item);
int qbscbprv(cb_tree* tree, int32_t* item);
int qbscbcur(cb_tree* tree, int32_t* item);
int qbscbkey(cb_tree* tree, void* buffer, int size);
int qbscbkln(cb_tree* tree, int* length);
int qbscbmrk(cb_tree* tree);
int qbscbfmk(cb_tree* tree, int32_t* item);

// ---- Changes --------------------------------------------------------------------------

int qbscbins(cb_tree* tree, const void* key, int length, int32_t item, int duplicates);
int qbscbdel(cb_tree* tree, const void* key, int length, int32_t item);
int qbscbmod(cb_tree* tree, const void* old_key, int old_length, int32_t old_item,
             const void* new_key, int new_length, int32_t new_item, int duplicates);

// ---- Verification and dumps -----------------------------------------------------------

// 1 when the tree is sound; -1 otherwise, with a level-by-level dump in <name>.dmp.
int qbscbver(cb_tree* tree);
// mode 1: every block in block order; other modes: level by level, then the unused chain.
void qbscbdmp(cb_tree* tree, int mode, FILE* out);

}  // extern "C"
