// The names file of the UUID name tables: one UUID and its name per line.
#include <cstdio>
#include <cstring>

#include "internal.h"
#include "qfn/regular_file.h"
#include "symbol_table.h"

namespace qrp {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Splits "<uuid> <name>" in place; false unless both are there and nothing
// follows the name.
bool SplitLine(char* line, char** uuid_text, char** name) {
  char* p = line;
  while (IsBlank(*p)) ++p;
  if (*p == '\0' || *p == '#') return false;
  *uuid_text = p;
  while (*p && !IsBlank(*p)) ++p;
  if (*p == '\0') return false;
  *p++ = '\0';
  while (IsBlank(*p)) ++p;
  *name = p;
  while (*p && !IsBlank(*p)) ++p;
  char* end = p;
  while (IsBlank(*p)) ++p;
  if (*p != '\0' || end == *name) return false;
  *end = '\0';
  return true;
}

}  // namespace

uint32_t LoadUuidNames(const char* path, SymTable* to_name, SymTable* from_name) {
  RAS1_DECLARE("QRP");
  FILE* file = qfn::OpenRegularStream(path);
  if (file == nullptr) return 0;
  uint32_t added = 0, number = 0;
  char line[512];
  while (added < kUuidNamesMax && fgets(line, sizeof line, file)) {
    ++number;
    size_t length = strlen(line);
    if (length == sizeof line - 1 && line[length - 1] != '\n' && !feof(file)) {
      // Overlong: drop the rest of the line too.
      int c;
      while ((c = fgetc(file)) != EOF && c != '\n') {
      }
      RAS1_TRACE(RAS1_ERROR, "%s:%u: line too long\n", path, number);
      continue;
    }
    char* uuid_text = nullptr;
    char* name = nullptr;
    if (!SplitLine(line, &uuid_text, &name)) {
      char* p = line;
      while (IsBlank(*p)) ++p;
      if (*p != '\0' && *p != '#') RAS1_TRACE(RAS1_ERROR, "%s:%u: malformed\n", path, number);
      continue;
    }
    uuid__t uuid{};
    status__t st = 0;
    uint32_t name_length = static_cast<uint32_t>(strlen(name));
    if (strlen(uuid_text) != 36 || name_length > kUuidNameLength) st = 1;
    if (st == 0) uuid__decode(uuid_text, &uuid, &st);
    if (st != 0) {
      RAS1_TRACE(RAS1_ERROR, "%s:%u: malformed\n", path, number);
      continue;
    }
    SymKey by_uuid{&uuid, sizeof uuid};
    SymKey by_name{name, name_length};
    // A name or UUID already given keeps its first meaning.
    if (QRPM0_SymFetchData(to_name, &by_uuid) || QRPM0_SymFetchData(from_name, &by_name)) {
      RAS1_TRACE(RAS1_ERROR, "%s:%u: repeated\n", path, number);
      continue;
    }
    SymInsert(to_name, by_uuid, SymData{name, name_length});
    SymInsert(from_name, by_name, SymData{&uuid, sizeof uuid});
    ++added;
  }
  fclose(file);
  RAS1_TRACE(RAS1_STATE, "%u UUID names from %s\n", added, path);
  return added;
}

}  // namespace qrp
