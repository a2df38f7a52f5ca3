// Data files of random bytes opened read-only beside a sound index file: the header's
// two words and descriptors are read and checked before anything is derived from them,
// by the database and by the keyed-file open, which lays its records out from the same
// descriptors. An error or a sound open, never a crash, a hang or an overrun.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "files/file_system.h"
#include "qbsfiles/qbsis.h"
#include "qbsfiles/qbsky.h"
#include "testing/memory_file_system.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static qbsfiles::testing::MemoryFileSystem* fs = [] {
    auto* made = new qbsfiles::testing::MemoryFileSystem;
    qbsfiles::InstallFileSystem(made);
    qbsisini(8, 8192);
    const char* fields[] = {"NAME,S", "AGE,I", "CODE,C8", "NOTE,B:40", nullptr};
    isam_db* db = qbsiscrt("FUZZ", 512, fields);
    const char* key[] = {"AGE,I", nullptr};
    qbsismki(db, "PrimaryIndex", key);
    qbsisclo(db);
    return made;
  }();
  fs->SetContents("FUZZ.DB", std::vector<uint8_t>(data, data + size));
  isam_db* db = qbsisopn("FUZZ", 0);
  if (db != nullptr) qbsisclo(db);
  KEY1_Handle file{};
  int32_t reason = 0;
  if (qbskyof("FUZZ", 4, 0, &file, &reason) == 0)
    file.object->table->basic->CloseFile(KEY1_Word(file), file.object, &reason);
  return 0;
}
