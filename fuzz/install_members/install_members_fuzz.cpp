// Fuzz entry of the catalog update: the input is the text of one install member (lines as
// they stand) in a library of its own, applied to a fresh scratch catalog file. Whatever
// the member holds, the update answers a status.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "catalog_objects.h"
#include "qbsfiles/qbsis.h"
#include "qfn/bss1.h"

namespace {

// The scratch directory the catalog files and the library live in, made once.
const std::string& Scratch() {
  static const std::string directory = [] {
    const char* root = std::getenv("QUENDAL_TEST_ROOT");
    std::string base = root && *root ? root : std::filesystem::temp_directory_path().string();
    std::filesystem::create_directories(base);
    std::string pattern = base + "/install-members-XXXXXX";
    char* made = mkdtemp(pattern.data());
    if (made == nullptr) abort();
    std::filesystem::create_directories(std::string(made) + "/library");
    BSS1_PutEnv((std::string("QLB_FUZZ_INSTALL_LIBRARY=") + made + "/library").c_str());
    return std::string(made);
  }();
  return directory;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static int count = 0;
  const std::string& directory = Scratch();
  if (chdir(directory.c_str()) != 0) abort();
  // Databases are known by name in the process: every input gets a catalog of its own.
  const std::string name = "F" + std::to_string(++count);
  const char* fields[] = {"TYPE,C1", "KEY,C56", "DATA,C199", nullptr};
  isam_db* db = qbsiscrt(name.c_str(), 8192, fields);
  if (db == nullptr) abort();
  const char* key[] = {"KEY,C56", nullptr};
  if (qbsismki(db, "PrimaryIndex,U", key) != 1 || qbsisclo(db) != 1) abort();
  {
    std::ofstream member(directory + "/library/FUZZCAT", std::ios::binary | std::ios::trunc);
    member.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  qlbcore::catalog::CatalogAnchor anchor;
  std::strncpy(anchor.fileName, name.c_str(), sizeof anchor.fileName - 1);
  std::strncpy(anchor.libraryName, "QLB_FUZZ_INSTALL_LIBRARY", sizeof anchor.libraryName - 1);
  const int32_t status = qlbcore::catalog::UpdateCatalog(&anchor);
  if (status < 0) abort();
  std::filesystem::remove(directory + "/" + name + ".DB");
  std::filesystem::remove(directory + "/" + name + ".IDX");
  return 0;
}
