// Fuzz entry of the LDAP client's codeset table files: a table is opened by name
// from the table directory and texts are converted through it in both
// directions, to and from UTF-8 and UCS-2.
//
// Input: the table's length (two bytes, little-endian), the table file, then a
// text that goes through the conversions.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "codeset/codeset_lib.h"

using namespace qbscore;

namespace {

const std::string& directory() {
  static const std::string dir = [] {
    const char* tmp = getenv("TMPDIR");
    std::string d = std::string(tmp ? tmp : "/tmp") + "/codeset_tables_fuzz." + std::to_string(getpid());
    mkdir(d.c_str(), 0755);
    mkdir((d + "/codeset").c_str(), 0755);
    setenv("NLXDIR", d.c_str(), 1);
    return d;
  }();
  return dir;
}

// Output room checked beyond what a conversion was given.
constexpr int kRoom = 256;
constexpr int kGuard = 16;

bool guard_intact(const uint8_t* guard) {
  for (int i = 0; i < kGuard; ++i)
    if (guard[i] != 0xA5) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& dir = directory();
  if (size < 2) return 0;
  size_t table = size_t(data[0]) | size_t(data[1]) << 8;
  data += 2;
  size -= 2;
  if (table > size) table = size;
  const std::string path = dir + "/codeset/FUZZ";
  FILE* file = fopen(path.c_str(), "wb");
  if (file == nullptr) abort();
  if (table) fwrite(data, 1, table, file);
  fclose(file);
  const char* text = reinterpret_cast<const char*>(data + table);
  const int length = static_cast<int>(size - table);

  Codeset* cs = codeset_open("FUZZ");
  if (cs != nullptr) {
    uint8_t out[kRoom + kGuard];
    memset(out, 0xA5, sizeof out);
    int n = codeset_to_utf8(cs, text, length, reinterpret_cast<char*>(out), kRoom);
    if (n > kRoom || !guard_intact(out + kRoom)) abort();
    memset(out, 0xA5, sizeof out);
    n = utf8_to_codeset(cs, text, length, reinterpret_cast<char*>(out), kRoom);
    if (n > kRoom || !guard_intact(out + kRoom)) abort();
    uint16_t wide[kRoom / 2 + kGuard / 2];
    memset(wide, 0xA5, sizeof wide);
    n = codeset_to_ucs2(cs, text, length, wide, kRoom / 2);
    if (n > kRoom / 2 || !guard_intact(reinterpret_cast<uint8_t*>(wide + kRoom / 2))) abort();
    std::vector<uint16_t> units(static_cast<size_t>(length) / 2);
    if (!units.empty()) memcpy(units.data(), text, units.size() * 2);
    memset(out, 0xA5, sizeof out);
    n = ucs2_to_codeset(cs, units.data(), static_cast<int>(units.size()), reinterpret_cast<char*>(out), kRoom);
    if (n > kRoom || !guard_intact(out + kRoom)) abort();
    int allocated = 0;
    free(codeset_to_utf8_alloc(cs, text, length, &allocated));
    free(utf8_to_codeset_alloc(cs, text, length, &allocated));
    codeset_close(cs);
  }
  unlink(path.c_str());
  return 0;
}
