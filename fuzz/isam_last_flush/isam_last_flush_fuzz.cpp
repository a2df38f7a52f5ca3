// A database left open by a writer of another boot, opened for writing: the data file is
// brought back to what the index file's last flush describes (or, when that cannot be,
// verified and rebuilt), then every record is read. Errors or a refused open, never a
// crash, a hang, an overrun or a write outside the database's two files.
//
// Input: a u32 (little-endian) offset, a u16 count and that many bytes, written into the
// data file of the database made at start at that offset (past its end they lengthen it);
// then the index file's bytes (none: the made one's). Block 0 of the index file gets the
// open mark and a writer's boot that is not the running one before the open. The made
// database FUZZ has the fields KEY,C8 and DATA,C12 (24-byte slots from offset 24), the
// unique index KEY and six records of which the second and the fifth were deleted.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "files/file_system.h"
#include "qbsfiles/qbsis.h"
#include "qfn/bytes.h"
#include "testing/memory_file_system.h"

namespace {

std::vector<uint8_t> Record(int n) {
  char text[21];
  std::snprintf(text, sizeof text, "K%07dDATA%08d", n, n * 7);
  return std::vector<uint8_t>(text, text + 20);
}

void ReadEveryRecord(isam_db* db) {
  isam_index* index = qbsisih(db, "KEY");
  if (index == nullptr) return;
  std::vector<uint8_t> buffer(64);
  int length = 0;
  int steps = 0;
  for (int step = qbsisfhd(db, index); step == 1 && steps < 10000;
       step = qbsisfnx(db, index), ++steps)
    ireadrec(db, index, buffer.data(), static_cast<int>(buffer.size()), &length);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static qbsfiles::testing::MemoryFileSystem* fs = [] {
    std::freopen("/dev/null", "w", stdout);
    auto* made = new qbsfiles::testing::MemoryFileSystem;
    qbsfiles::InstallFileSystem(made);
    qbsisini(8, 8192);
    const char* fields[] = {"KEY,C8", "DATA,C12", nullptr};
    isam_db* db = qbsiscrt("FUZZ", 512, fields);
    const char* key[] = {"KEY,C8", nullptr};
    qbsismki(db, "KEY,U", key);
    isam_index* index = qbsisih(db, "KEY");
    for (int n = 0; n < 6; ++n) {
      const std::vector<uint8_t> record = Record(n);
      qbsisad2(db, index, record.data(), 8, record.data(), static_cast<int>(record.size()));
    }
    for (int n : {1, 4}) {
      const std::vector<uint8_t> record = Record(n);
      const void* parts[] = {record.data(), nullptr};
      if (qbsisfky(db, index, parts) == 2) qbsisdel(db, index);
    }
    qbsisclo(db);
    qbsisxit();
    qbsisini(8, 8192);
    return made;
  }();
  static const std::vector<uint8_t> made_data = *fs->Contents("FUZZ.DB");
  static const std::vector<uint8_t> made_index = *fs->Contents("FUZZ.IDX");
  if (size < 6) return 0;
  const uint32_t offset = qfn::LoadLE32(data) % (1u << 16);
  size_t count = qfn::LoadLE16(data + 4);
  if (count > size - 6) count = size - 6;
  std::vector<uint8_t> data_file = made_data;
  if (data_file.size() < offset + count) data_file.resize(offset + count, 0);
  std::memcpy(data_file.data() + offset, data + 6, count);
  std::vector<uint8_t> index_file(data + 6 + count, data + size);
  if (index_file.empty()) index_file = made_index;
  if (index_file.size() >= 44) {
    qfn::StoreLE32(index_file.data() + 32, 0xFFFFFFFFu);
    qfn::StoreLE32(index_file.data() + 40, fs->BootTag() + 1);
  }
  fs->SetContents("FUZZ.DB", data_file);
  fs->SetContents("FUZZ.IDX", index_file);
  fs->Remove("FUZZ.IDX.jnl");
  fs->Remove("FUZZ.IDX.NEW");
  if (isam_db* db = qbsisopn("FUZZ", 2)) {
    ReadEveryRecord(db);
    qbsisclo(db);
  }
  // Every database object goes, so that the next input is opened afresh.
  qbsisxit();
  qbsisini(8, 8192);
  return 0;
}
