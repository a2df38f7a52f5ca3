// Finding and reading codeset table files; a short file is a link naming another.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "client/debug.h"
#include "client/ldap_settings.h"
#include "codeset/codeset_lib.h"
#include "qfn/regular_file.h"

namespace qbscore {

namespace {

constexpr size_t kMaxPath = 255;
// Table files are small; a larger file is refused rather than read whole.
constexpr long kMaxTableSize = 16L * 1024 * 1024;
constexpr int kMaxFilesPerSearch = 5;
constexpr int kMaxLinkText = 32;

std::string native(std::string path) {
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  return path;
}

// Reads a whole file; false when it cannot be opened, sized or read in full.
bool read_file(const std::string& path, uint8_t** data, uint32_t* size) {
  FILE* f = qfn::OpenRegularStream(path);
  if (f == nullptr) return false;
  bool ok = fseek(f, 0, SEEK_END) == 0;
  long len = ok ? ftell(f) : -1;
  ok = ok && len >= 0 && len <= kMaxTableSize && fseek(f, 0, SEEK_SET) == 0;
  uint8_t* buf = ok ? static_cast<uint8_t*>(malloc(static_cast<size_t>(len) + 1)) : nullptr;
  ok = buf != nullptr && fread(buf, 1, static_cast<size_t>(len), f) == static_cast<size_t>(len);
  fclose(f);
  if (!ok) {
    free(buf);
    return false;
  }
  *data = buf;
  *size = static_cast<uint32_t>(len);
  return true;
}

bool is_table(const uint8_t* data, uint32_t size) {
  return size >= kUcvMinSize && memcmp(data + 8, "ucv", 3) == 0;
}

// One directory: the name, then the names its link files give, up to the search's file budget.
uint8_t* read_table(const std::string& dir, std::string name, int* files_left, uint32_t* size) {
  while (*files_left > 0) {
    if (dir.size() + name.size() + 2 > kMaxPath) return nullptr;
    uint8_t* data = nullptr;
    uint32_t len = 0;
    if (!read_file(native(dir + name), &data, &len)) return nullptr;
    --*files_left;
    if (is_table(data, len)) {
      *size = len;
      return data;
    }
    char text[kMaxLinkText + 1] = {};
    utf8_to_codeset(nullptr, reinterpret_cast<const char*>(data), static_cast<int>(len), text, kMaxLinkText);
    free(data);
    std::string next;
    for (const char* p = text; *p; ++p) {
      auto c = static_cast<unsigned char>(*p);
      if (!iscntrl(c) && !isspace(c)) next += static_cast<char>(c);
    }
    if (next.empty() || dir.size() + next.size() > kMaxPath - 1) return nullptr;
    ldap_debug_printf(LDBG_XLATE, "codeset link %s%s -> %s\n", dir.c_str(), name.c_str(), next.c_str());
    name = next;
  }
  return nullptr;
}

}  // namespace

uint8_t* codeset_find_table(const char* name, uint32_t* size) {
  if (name == nullptr || *name == '\0') return nullptr;
  std::string dirs[4];
  int count = 0;
  const char* nlx = ReadLdapSetting(settings::kCodesetDirectory);
  if (nlx && *nlx) {
    size_t len = strlen(nlx);
    if (len + 10 < kMaxPath) dirs[count++] = std::string(nlx) + "\\codeset\\";
    if (len + 2 < kMaxPath) dirs[count++] = std::string(nlx) + "\\";
  }
  const char* bin = ReadLdapSetting(settings::kBinaryDirectory);
  if (bin && *bin && strlen(bin) + 21 < kMaxPath) dirs[count++] = std::string(bin) + "\\..\\generic\\codeset\\";
  dirs[count++] = "";
  int files_left = kMaxFilesPerSearch;
  for (int i = 0; i < count && files_left > 0; ++i) {
    if (uint8_t* table = read_table(dirs[i], name, &files_left, size)) return table;
  }
  return nullptr;
}

}  // namespace qbscore
