// Fuzz entry of the profile-file reader and writer: the input is a profile file. Its
// sections and keys are read, one value is written and read back.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "qfn/profile.h"

namespace {

const std::string& Path() {
  static const std::string name = [] {
    const char* tmp = getenv("TMPDIR");
    return std::string(tmp ? tmp : "/tmp") + "/profile_files_fuzz." + std::to_string(getpid());
  }();
  return name;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& path = Path();
  FILE* file = fopen(path.c_str(), "wb");
  if (!file) return 0;
  fwrite(data, 1, size, file);
  fclose(file);
  for (const auto& section : qfn::GetProfileSectionNames(path)) {
    for (const auto& [key, value] : qfn::GetProfileSection(path, section)) {
      qfn::GetProfileString(path, section, key, "");
      qfn::GetProfileInt(path, section, key, 0);
    }
  }
  if (size <= qfn::kMaxProfileBytes && qfn::WriteProfileString(path, "Fuzz", "Key", "a=b") == 0 &&
      qfn::GetProfileString(path, "fuzz", "KEY", "") != "a=b")
    abort();
  unlink(path.c_str());
  return 0;
}
