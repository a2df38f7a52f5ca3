// Index files of random bytes through the calls that read block 0 first: the block size
// (qbscbbls) and a read-only open (qbscbopn). Any answer but a crash, a hang or an
// overrun is fine.
#include <cstddef>
#include <cstdint>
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
  fs->SetContents("fuzz.idx", std::vector<uint8_t>(data, data + size));
  qbscbbls("fuzz.idx");
  cb_tree* tree = qbscbopn("fuzz.idx", QBSCB_READ_ONLY, nullptr);
  if (tree != nullptr) {
    qbscbdep(tree);
    qbscbclo(tree);
  }
  return 0;
}
