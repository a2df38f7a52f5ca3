// Canonical codeset names, the aliases file and the environment texts of the codeset library.
#include <langinfo.h>
#include <locale.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "client/debug.h"
#include "client/env.h"
#include "client/ldap_settings.h"
#include "codeset/codeset_lib.h"
#include "qfn/fixed_field.h"
#include "qfn/regular_file.h"

namespace qbscore {

namespace {

// Paths of the library stay below this many characters.
constexpr size_t kMaxPath = 255;
// The line buffer adds two bytes to this, for the newline and the terminator.
constexpr size_t kMaxAliasLine = 127;

std::string upper(const char* s) {
  std::string out;
  // The cast keeps bytes above 0x7F from reaching toupper as negative values, for which its
  // behaviour is undefined.
  for (; *s; ++s) out += static_cast<char>(toupper(static_cast<unsigned char>(*s)));
  return out;
}

// The native separator replaces the backslash the file names are written with.
std::string native(std::string path) {
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  return path;
}

// Holds the "NAME=value" texts last given to ldap_putenv; the lock guards both strings.
struct EnvTexts {
  std::mutex lock;
  std::string nlspath, dir;
};
EnvTexts& env_texts() {
  // Allocated once and not destroyed, so the texts and their lock remain usable while the process
  // exits.
  static auto* t = new EnvTexts();
  return *t;
}

}  // namespace

// Linux has no code-page numbers: the code set of the user's locale is given its
// Windows number where it has a well-known one, else the answer is empty.
void codeset_windows_codepage(const char* upper_name, char* out, size_t size) {
  // Emptied first, so each early return below leaves an empty answer.
  qfn::CopyToField(out, size, "");
  if (upper_name == nullptr) return;
  // Builds the locale the environment asks for without changing the one the process runs with.
  locale_t loc = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
  // The text belongs to the locale object, so it is copied before freelocale.
  std::string set = loc ? nl_langinfo_l(CODESET, loc) : "";
  if (loc) freelocale(loc);
  std::string u = upper(set.c_str());
  std::string digits;
  if (u == "UTF-8") {
    digits = "65001";
  } else if (u == "ISO-8859-1") {
    digits = "28591";
  } else if (u == "ANSI_X3.4-1968") {
    digits = "20127";
  } else if (u.rfind("CP", 0) == 0) {
    // "CP1252" gives "1252"; if anything but digits follows the prefix, the check below leaves the
    // answer empty.
    digits = u.substr(2);
  }
  for (char c : digits) {
    if (!isdigit(static_cast<unsigned char>(c))) return;
  }
  qfn::CopyToField(out, size, digits);
}

void codeset_canonical_name(const char* name, char* out, size_t size) {
  if (size == 0) return;
  std::string u = upper(name ? name : "");
  // All three names get the number of the user's locale. When it has none, the name becomes empty,
  // matches no alias and stays empty.
  if (u == "DOS" || u == "WIN" || u == "OS") {
    char number[32];
    codeset_windows_codepage(u.c_str(), number, sizeof number);
    u = upper(number);
  }
  // Removed before the punctuation is, so a hyphen after the prefix is dropped by the loop below.
  if (u.rfind("HELMORA", 0) == 0) u.erase(0, 7);
  std::string kept;
  // "iso-8859-1" ends up as "ISO88591", so spellings that differ only in case or punctuation share
  // one name.
  for (char c : u) {
    if (isalnum(static_cast<unsigned char>(c))) kept += c;
  }
  qfn::CopyToField(out, size, kept);
  codeset_alias_lookup(out, size);
}

void codeset_os_name(char* out, size_t size) { codeset_canonical_name("OS", out, size); }

// Replaces the name in place if the aliases file lists it; with no file or no match it stays as it
// is. The first file that opens is the only one read, even when it lacks the name.
void codeset_alias_lookup(char* name, size_t size) {
  if (name == nullptr || size == 0) return;
  std::string candidates[3];
  int count = 0;
  const char* dir = ReadLdapSetting(settings::kCodesetDirectory);
  if (dir && *dir) {
    size_t len = strlen(dir);
    // 17 is the 16 characters appended plus a terminator. A directory of 238 characters is too
    // long for this candidate but still qualifies for the shorter one below.
    if (len + 17 < kMaxPath) candidates[count++] = native(std::string(dir) + "\\codeset\\aliases");
    if (len + 9 < kMaxPath) candidates[count++] = native(std::string(dir) + "\\aliases");
  }
  // The last choice is relative to the working directory.
  candidates[count++] = "aliases";
  FILE* f = nullptr;
  for (int i = 0; i < count && f == nullptr; ++i) f = qfn::OpenRegularStream(candidates[i]);
  if (f == nullptr) return;
  char line[kMaxAliasLine + 2];
  while (fgets(line, sizeof line, f) != nullptr) {
    size_t len = strlen(line);
    // A line without a newline is over-long unless the file ended with it, hence the feof test.
    bool whole = len > 0 && line[len - 1] == '\n';
    if (!whole && !feof(f)) {
      // An over-long line is no alias line; skip its rest.
      int c;
      while ((c = fgetc(f)) != EOF && c != '\n') {
      }
      continue;
    }
    // Tested before blanks are skipped, so the mark counts only in the first column.
    if (line[0] == '#') continue;
    const char* p = line;
    while (*p == ' ' || *p == '\t') ++p;
    const char* alias = p;
    while (*p && !isspace(static_cast<unsigned char>(*p))) ++p;
    // In "LATIN1 ISO88591 text" the first two words are taken and the rest is ignored.
    std::string first(alias, static_cast<size_t>(p - alias));
    while (*p == ' ' || *p == '\t') ++p;
    const char* target = p;
    while (*p && !isspace(static_cast<unsigned char>(*p))) ++p;
    std::string second(target, static_cast<size_t>(p - target));
    // The target must be followed by white space or a line end.
    if (first.empty() || second.empty() || *p == '\0') continue;
    // The comparison is exact, and codeset_canonical_name passes upper-case letters and digits
    // only, so aliases must be written that way to match. The first match wins and its target is
    // not looked up again.
    if (first == name) {
      qfn::CopyToField(name, size, second);
      break;
    }
  }
  fclose(f);
}

void codeset_set_nlspath(const char* text) {
  std::lock_guard<std::mutex> guard(env_texts().lock);
  env_texts().nlspath = std::string("NLSPATH=") + (text ? text : "");
  // Called with the lock held, so two threads cannot mix up the stored text and the setting.
  ldap_putenv(env_texts().nlspath.c_str());
}

void codeset_prepend_nlspath(const char* text) {
  const char* old = ReadLdapSetting(settings::kMessagePath);
  // "/a" before "/b" gives "/a;/b". With no earlier value the separator still follows, giving
  // "/a;".
  std::string value = std::string(text ? text : "") + ";" + (old ? old : "");
  std::lock_guard<std::mutex> guard(env_texts().lock);
  env_texts().nlspath = "NLSPATH=" + value;
  ldap_putenv(env_texts().nlspath.c_str());
}

const char* codeset_get_nlspath() {
  const char* v = ReadLdapSetting(settings::kMessagePath);
  // Callers get an empty text, not null, when the setting is absent.
  return v ? v : "";
}

void codeset_set_dir(const char* text) {
  std::lock_guard<std::mutex> guard(env_texts().lock);
  env_texts().dir = std::string("NLXDIR=") + (text ? text : "");
  ldap_putenv(env_texts().dir.c_str());
}

const char* codeset_get_dir() {
  const char* v = ReadLdapSetting(settings::kCodesetDirectory);
  return v ? v : "";
}

// Empties the stored texts only; no ldap_putenv call goes with it.
void codeset_forget_env_texts() {
  std::lock_guard<std::mutex> guard(env_texts().lock);
  env_texts().nlspath.clear();
  env_texts().dir.clear();
}

}  // namespace qbscore
