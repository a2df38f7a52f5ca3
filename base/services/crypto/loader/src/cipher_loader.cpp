// The cipher service, loaded on demand (see cipher_loader.h).
#include "qbscore/cipher_loader.h"

#include <optional>
#include <string>
#include <type_traits>

#include "qbscore/cry.h"
#include "qfn/csv1.h"
#include "qfn/path.h"
#include "qfn/ras1.h"

namespace qbscore {
namespace {

// The base services library's file name in the product's library directory.
constexpr char kLibraryFile[] = "libQBSCORE.so";

// Binds one entry by name into routine; false when the library lacks it.
template <typename Routine>
bool Bind(CSV1_Handle handle, const char* name, Routine& routine) {
  void* address = nullptr;
  if (CSV1_Entry(handle, name, &address) != 0 || !address) return false;
  routine = reinterpret_cast<Routine>(address);
  return true;
}

std::optional<CipherLibrary> Load() {
  RAS1_DECLARE("CRYLOADER");
  std::string directory = qfn::LoadedLibraryDirectory();
  if (directory.empty()) {
    RAS1_TRACE(RAS1_ERROR, "The directory of the suite's libraries is not known\n");
    return std::nullopt;
  }
  std::string path = directory + "/" + kLibraryFile;
  CSV1_Handle handle = nullptr;
  if (CSV1_Load(&handle, path.c_str()) != 0) {
    RAS1_TRACE(RAS1_ERROR, "Unable to load the cipher service: %s\n", path.c_str());
    return std::nullopt;
  }
  CipherLibrary entries{};
  entries.module = handle;
  if (!Bind(handle, "CRY_Encrypt", entries.encrypt) ||
      !Bind(handle, "CRY_Encrypt2", entries.encrypt2) ||
      !Bind(handle, "CRY_Decrypt", entries.decrypt) ||
      !Bind(handle, "CRY_Decrypt2", entries.decrypt2) ||
      !Bind(handle, "CRY_Free", entries.release)) {
    RAS1_TRACE(RAS1_ERROR, "The cipher service lacks an entry: %s\n", path.c_str());
    CSV1_Unload(handle);
    return std::nullopt;
  }
  return entries;
}

// The entries' types are those of the header the library is built from.
static_assert(std::is_same_v<decltype(CipherLibrary::encrypt), decltype(&CRY_Encrypt)>);
static_assert(std::is_same_v<decltype(CipherLibrary::encrypt2), decltype(&CRY_Encrypt2)>);
static_assert(std::is_same_v<decltype(CipherLibrary::decrypt), decltype(&CRY_Decrypt)>);
static_assert(std::is_same_v<decltype(CipherLibrary::decrypt2), decltype(&CRY_Decrypt2)>);
static_assert(std::is_same_v<decltype(CipherLibrary::release), decltype(&CRY_Free)>);

}  // namespace

const CipherLibrary* Cipher() {
  static const std::optional<CipherLibrary> loaded = Load();
  return loaded ? &*loaded : nullptr;
}

}  // namespace qbscore
