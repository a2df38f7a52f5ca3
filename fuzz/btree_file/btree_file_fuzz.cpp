// Index files of random bytes opened read-only and walked every way a reader can: head,
// next, previous, find, depth, verify and both dumps. Any answer but a crash, a hang or an
// overrun is fine.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "files/file_system.h"
#include "qbsfiles/qbscb.h"
#include "testing/memory_file_system.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static qbsfiles::testing::MemoryFileSystem* fs = [] {
    auto* made = new qbsfiles::testing::MemoryFileSystem;
    qbsfiles::InstallFileSystem(made);
    qbscbini(8, 8192);
    return made;
  }();
  static FILE* nowhere = std::fopen("/dev/null", "w");
  fs->SetContents("fuzz.idx", std::vector<uint8_t>(data, data + size));
  cb_tree* tree = qbscbopn("fuzz.idx", QBSCB_READ_ONLY, nullptr);
  if (tree == nullptr) return 0;
  int32_t item = 0;
  int result = qbscbhd(tree, &item);
  for (int steps = 0; result == 1 && steps < 5000; ++steps) result = qbscbnxt(tree, &item);
  result = qbscbtai(tree, &item);
  for (int steps = 0; result == 1 && steps < 5000; ++steps) result = qbscbprv(tree, &item);
  const char* keys[] = {"", "A", "DDDD", "\xff\xff\xff\xff"};
  for (const char* key : keys) {
    int length = 0;
    while (key[length] != '\0') ++length;
    qbscbfnd(tree, key, length, &item);
    char buffer[64];
    qbscbkey(tree, buffer, sizeof buffer);
    qbscbkln(tree, &length);
  }
  qbscbdep(tree);
  qbscbver(tree);
  qbscbdmp(tree, 0, nowhere);
  qbscbdmp(tree, 1, nowhere);
  qbscbclo(tree);
  return 0;
}
