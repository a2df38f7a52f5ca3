// A database's two files from random bytes, opened read-only and read every way: each
// index walked with its records read by igetrec and ireadrec, the data file walked
// physically, and everything printed by qbsisshk (to /dev/null). Errors, never a crash,
// a hang or an overrun.
//
// Input: a u32 (little-endian) length n, n bytes of the data file, then the index file;
// with no index bytes the index file of the database made at start is used. That database
// is PAY (NAME,S  AGE,I  CODE,C8) with the indexes CODE,U, NAME3 (NAME,S:3) and AGE and
// three records: ("ANN", 30, "C0000001"), ("BOB", 40, "C0000002"), ("CY", 50, "C0000003").
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "files/file_system.h"
#include "qbsfiles/qbsis.h"
#include "testing/memory_file_system.h"

namespace {

std::vector<uint8_t> Record(const char* name, uint32_t age, const char* code) {
  std::vector<uint8_t> bytes(name, name + std::strlen(name) + 1);
  for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(age >> (8 * i)));
  bytes.insert(bytes.end(), code, code + 8);
  return bytes;
}

void ReadEveryWay(isam_db* db, isam_index* index) {
  std::vector<uint8_t> buffer(128);
  // One pointer per field of the header read, and the null after them.
  std::vector<const void*> fields(static_cast<size_t>(qbsisgfc(db)) + 1);
  int data_length = 0;
  int length = 0;
  int steps = 0;
  for (int step = qbsisfhd(db, index); step == 1 && steps < 10000;
       step = qbsisfnx(db, index), ++steps) {
    qbsisgrl(db, index, &length);
    qbsisgrc(db, index, fields.data(), buffer.data(), static_cast<int>(buffer.size()));
    ireadrec(db, index, buffer.data(), static_cast<int>(buffer.size()), &data_length);
  }
  for (int step = qbsisftl(db, index); step == 1 && steps < 20000;
       step = qbsisfpv(db, index), ++steps) {
  }
  qbsisshk(db, index, ";");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static qbsfiles::testing::MemoryFileSystem* fs = [] {
    std::freopen("/dev/null", "w", stdout);
    auto* made = new qbsfiles::testing::MemoryFileSystem;
    qbsfiles::InstallFileSystem(made);
    qbsisini(8, 8192);
    const char* fields[] = {"NAME,S", "AGE,I", "CODE,C8", nullptr};
    isam_db* db = qbsiscrt("FUZZ", 512, fields);
    const char* code[] = {"CODE,C8", nullptr};
    const char* name[] = {"NAME,S:3", nullptr};
    const char* age[] = {"AGE,I", nullptr};
    qbsismki(db, "CODE,U", code);
    qbsismki(db, "NAME3", name);
    qbsismki(db, "AGE", age);
    for (auto record : {Record("ANN", 30, "C0000001"), Record("BOB", 40, "C0000002"),
                        Record("CY", 50, "C0000003")})
      qbsisad2(db, nullptr, nullptr, 0, record.data(), static_cast<int>(record.size()));
    qbsisclo(db);
    qbsisxit();
    qbsisini(8, 8192);
    return made;
  }();
  static const std::vector<uint8_t> made_index = *fs->Contents("FUZZ.IDX");
  if (size < 4) return 0;
  size_t data_size =
      data[0] | (data[1] << 8) | (data[2] << 16) | (static_cast<size_t>(data[3]) << 24);
  if (data_size > size - 4) data_size = size - 4;
  fs->SetContents("FUZZ.DB", std::vector<uint8_t>(data + 4, data + 4 + data_size));
  const uint8_t* index = data + 4 + data_size;
  const size_t index_size = size - 4 - data_size;
  fs->SetContents("FUZZ.IDX",
                  index_size == 0 ? made_index : std::vector<uint8_t>(index, index + index_size));
  isam_db* db = qbsisopn("FUZZ", 0);
  if (db != nullptr) {
    for (const char* name : {"Physical Index", "CODE", "NAME3", "AGE"}) {
      isam_index* handle = qbsisih(db, name);
      if (handle != nullptr) ReadEveryWay(db, handle);
    }
    qbsisclo(db);
  }
  // Every database object goes, so that the next input is opened afresh.
  qbsisxit();
  qbsisini(8, 8192);
  return 0;
}
