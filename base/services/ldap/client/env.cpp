#include "client/env.h"

#include <dlfcn.h>
#include <locale.h>
#include <strings.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "client/client_internal.h"
#include "client/ldap_settings.h"
#include "qfn/regular_file.h"
#include "util/registry.h"

namespace qbscore {

namespace {

struct Overlay {
  std::mutex lock;
  std::map<std::string, std::unique_ptr<std::string>> values;
  std::vector<std::unique_ptr<std::string>> retired;  // earlier values stay valid for readers
};

Overlay& overlay() {
  static Overlay* o = new Overlay();
  return *o;
}

struct CodeState {
  std::mutex lock;
  std::string locale;
  bool locale_set = false;
  std::string codepage;
  bool codepage_set = false;
  bool reopen[4] = {false, false, false, false};
};

CodeState& codes() {
  static CodeState* c = new CodeState();
  return *c;
}

constexpr size_t kMaxCodesetName = 32;

struct Charset {
  const char* name;
  const char* codepage;
};
constexpr Charset kCharsets[] = {
    {"ISO-8859-1", "ISO88591"}, {"ISO-8859-2", "ISO88592"}, {"ISO-8859-5", "ISO88595"}, {"ISO-8859-6", "ISO88596"},
    {"ISO-8859-7", "ISO88597"}, {"ISO-8859-8", "ISO88598"}, {"ISO-8859-9", "ISO88599"}, {"ISO-8859-15", "ISO885915"},
    {"IBM437", "437"},          {"IBM850", "850"},          {"IBM852", "852"},          {"IBM857", "857"},
    {"IBM862", "862"},          {"IBM864", "864"},          {"IBM866", "866"},          {"IBM869", "869"},
    {"TIS-620", "TIS620"},      {"windows-1250", "1250"},   {"windows-1251", "1251"},   {"windows-1253", "1253"},
    {"windows-1254", "1254"},   {"windows-1255", "1255"},   {"windows-1256", "1256"},   {"EUC-JP", "EUCJP"},
    {"EUC-KR", "EUCKR"},        {"EUC-CN", "EUCCN"},        {"EUC-TW", "EUCTW"},        {"Shift-JIS", "SJIS"},
    {"GBK", "GBK"},             {"Big5", "BIG5"},           {"KSC", "949"},             {"GB18030", "GB18030"},
    {"windows-1252", "1252"}};

std::string upper_slashes(const char* s) {
  std::string out;
  for (; *s; ++s) out += *s == '\\' ? '/' : static_cast<char>(toupper(static_cast<unsigned char>(*s)));
  return out;
}

}  // namespace

const char* ldap_getenv(const char* name) {
  if (name == nullptr) return nullptr;
  {
    Overlay& o = overlay();
    std::lock_guard<std::mutex> guard(o.lock);
    auto it = o.values.find(name);
    if (it != o.values.end()) return it->second->c_str();
  }
  return ::getenv(name);
}

int ldap_chkenv(const char* name) {
  bool set = name && *name && ldap_getenv(name) != nullptr;
  ldap_debug_printf(LDBG_TRACE, "ldap_chkenv: environment variable %s %s\n", name ? name : "NULL", set ? "is set" : "is NOT set");
  return set ? 1 : 0;
}

int ldap_putenv(const char* assignment) {
  if (assignment == nullptr || *assignment == '\0' || strchr(assignment, '=') == nullptr) {
    ldap_debug_printf(LDBG_ERROR, "Error - ldap_putenv: invalid input\n");
    return 0;
  }
  ldap_debug_printf(LDBG_TRACE, "ldap_putenv: %s\n", assignment);
  const char* eq = strchr(assignment, '=');
  std::string name(assignment, static_cast<size_t>(eq - assignment));
  Overlay& o = overlay();
  std::lock_guard<std::mutex> guard(o.lock);
  auto& slot = o.values[name];
  if (slot) o.retired.push_back(std::move(slot));
  slot = std::make_unique<std::string>(eq + 1);
  return 0;
}

int env_list_contains(char separator, const char* list, const char* element) {
  if (list == nullptr || element == nullptr || *element == '\0') return 0;
  std::string l = upper_slashes(list), e = upper_slashes(element);
  for (size_t at = l.find(e); at != std::string::npos; at = l.find(e, at + 1)) {
    size_t end = at + e.size();
    if (end < l.size() && l[end] != separator && l[end] != ' ') return 0;
    if (at == 0 || l[at - 1] == separator) return 1;
  }
  return 0;
}

int ldap_change_env_var(int mode, const char* name, char separator, const char* value) {
  if (name == nullptr || value == nullptr) return LDAP_PARAM_ERROR;
  const char* old = ldap_getenv(name);
  if (env_list_contains(separator, old, value)) return 0;
  std::string text = std::string(name) + "=";
  if (old == nullptr || *old == '\0') {
    text += value;
  } else if (mode == 1) {
    text += std::string(old) + separator + value;
  } else {
    text += std::string(value) + separator + old;
  }
  ldap_debug_printf(LDBG_TRACE, "ldap_change_env_var: env=%s\n", text.c_str());
  ldap_putenv(text.c_str());
  return 0;
}

// The locale is checked and remembered; the process's C locale stays as it is.
int ldap_set_locale(const char* name) {
  const char* wanted = name ? name : "";
  ldap_debug_printf(LDBG_TRACE, "ldap_set_locale: locale=[%s]\n", wanted);
  locale_t loc = newlocale(LC_ALL_MASK, wanted, static_cast<locale_t>(0));
  if (loc == static_cast<locale_t>(0)) {
    ldap_debug_printf(LDBG_ERROR, "Error - ldap_set_locale: setlocale returned NULL, errno=%d\n", errno);
    return LDAP_LOCAL_ERROR;
  }
  freelocale(loc);
  {
    CodeState& c = codes();
    std::lock_guard<std::mutex> guard(c.lock);
    c.locale = *wanted ? wanted : "C";
    c.locale_set = true;
    if (*wanted && c.codepage_set) {
      c.codepage.clear();
      c.codepage_set = false;
    }
  }
  return ldap_set_iconv_codepage(nullptr);
}

// LDAP_CODEPAGE wins; then a name given here; then the system's code set (UTF-8).
int ldap_set_iconv_codepage(const char* name) {
  if (name) {
    ldap_debug_printf(LDBG_TRACE, "ldap_set_iconv_codepage: codepage=%s\n", name);
  } else {
    ldap_debug_printf(LDBG_TRACE, "ldap_set_iconv_codepage: codepage=NULL\n");
  }
  // Code-set names are at most 32 characters; longer ones are refused.
  if (name && strlen(name) > kMaxCodesetName) return LDAP_PARAM_ERROR;
  CodeState& c = codes();
  std::lock_guard<std::mutex> guard(c.lock);
  const char* env = ReadLdapSetting(settings::kCodepage);
  if (env && strlen(env) > kMaxCodesetName) env = nullptr;
  if (env) ldap_debug_printf(LDBG_TRACE, "ldap_set_iconv_local_codepage: using codepage=%s\n", env);
  if (env && *env) {
    c.codepage = env;
    c.codepage_set = true;
  } else if (name && *name) {
    c.codepage = name;
    c.codepage_set = true;
  } else if (!c.codepage_set) {
    c.codepage = "UTF-8";
    c.codepage_set = true;
  }
  for (bool& f : c.reopen) f = true;
  return 0;
}

int ldap_set_iconv_local_charset(const char* charset) {
  ldap_debug_printf(LDBG_TRACE, "ldap_set_iconv_local_charset: charset=%s\n", charset ? charset : "NULL");
  if (charset == nullptr) return LDAP_PARAM_ERROR;
  for (const Charset& cs : kCharsets) {
    if (strcmp(cs.name, charset) == 0) return ldap_set_iconv_codepage(cs.codepage);
  }
  return LDAP_PARAM_ERROR;
}

char* ldap_get_iconv_local_codepage() {
  CodeState& c = codes();
  std::lock_guard<std::mutex> guard(c.lock);
  return c.codepage_set ? ldap_strdup(c.codepage.c_str()) : nullptr;
}

int ldap_codepage_is_set() {
  std::lock_guard<std::mutex> guard(codes().lock);
  return codes().codepage_set ? 1 : 0;
}

int ldap_locale_is_set() {
  std::lock_guard<std::mutex> guard(codes().lock);
  return codes().locale_set ? 1 : 0;
}

char* ldap_get_ctype_locale() {
  std::lock_guard<std::mutex> guard(codes().lock);
  if (codes().locale_set) return ldap_strdup(codes().locale.c_str());
  const char* current = setlocale(LC_CTYPE, nullptr);  // a query only
  return current ? ldap_strdup(current) : nullptr;
}

bool ldap_take_reopen_flag(int direction) {
  if (direction < 0 || direction > 3) return false;
  std::lock_guard<std::mutex> guard(codes().lock);
  bool raised = codes().reopen[direction];
  codes().reopen[direction] = false;
  return raised;
}

int ldap_mblen(const char* text) {
  if (text == nullptr || *text == '\0') return 0;
  auto lead = static_cast<unsigned char>(*text);
  if (lead >= 0xC0 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 1;
}

int ldap_handle_not_utf8(LDAP* ld) { return ld && ld->ld_utf8 == 0 ? 1 : 0; }

char* path_replace_last(const char* path, char separator, const char* name) {
  if (path == nullptr || name == nullptr) return nullptr;
  std::string p(path);
  if (separator == 0) return ldap_strdup((p + name).c_str());
  size_t cut = p.rfind(separator);
  if (cut != std::string::npos) p.resize(cut);
  return ldap_strdup((p + separator + name).c_str());
}

char* path_last_part(const char* path, char separator) {
  if (path == nullptr) return nullptr;
  const char* last = strrchr(path, separator);
  return last ? ldap_strdup(last + 1) : nullptr;
}

char* path_join(const char* base, const char* const* parts, const char* last) {
  if (base == nullptr) return nullptr;
  std::string out(base);
  for (const char* const* p = parts; p && *p; ++p) out += std::string("/") + *p;
  if (last) out += std::string("/") + last;
  return ldap_strdup(out.c_str());
}

int file_exists(const char* path) {
  if (path == nullptr) return 0;
  FILE* f = qfn::OpenRegularStream(path);
  if (f == nullptr) return 0;
  fclose(f);
  return 1;
}

int split_tokens(const char* text, int maximum, int* count, char*** tokens) {
  *count = 0;
  *tokens = nullptr;
  if (text == nullptr) return 1;
  std::vector<std::string> words;
  std::string cur;
  for (const char* p = text;; ++p) {
    if (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\0') {
      if (!cur.empty() && static_cast<int>(words.size()) < maximum) words.push_back(cur);
      cur.clear();
      if (*p == '\0') break;
    } else {
      cur += *p;
    }
  }
  auto** out = static_cast<char**>(calloc(words.size() + 1, sizeof(char*)));
  if (out == nullptr) return LDAP_NO_MEMORY;
  for (size_t i = 0; i < words.size(); ++i) {
    if ((out[i] = ldap_strdup(words[i].c_str())) == nullptr) {
      free_tokens(out);
      return LDAP_NO_MEMORY;
    }
  }
  *tokens = out;
  *count = static_cast<int>(words.size());
  return 0;
}

void free_tokens(char** tokens) {
  for (char** p = tokens; p && *p; ++p) free(*p);
  free(tokens);
}

struct LibraryHolder {
  void* handle;
};

// Only absolute paths are loaded: a library is never looked up relative to the working directory.
LibraryHolder* ldap_load_library(const char* path) {
  if (path == nullptr || path[0] != '/' || strlen(path) >= PATH_MAX) {
    ldap_debug_printf(LDBG_ERROR, "LoadLibrary(%s) failed at %d in %s\n", path ? path : "NULL", __LINE__, __FILE__);
    return nullptr;
  }
  void* h = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (h == nullptr) {
    ldap_debug_printf(LDBG_ERROR, "LoadLibrary(%s) failed at %d in %s\n", path, __LINE__, __FILE__);
    return nullptr;
  }
  auto* holder = new (std::nothrow) LibraryHolder{h};
  if (holder == nullptr) dlclose(h);
  return holder;
}

int ldap_unload_library(LibraryHolder* holder) {
  if (holder == nullptr) return LDAP_OTHER;
  int rc = dlclose(holder->handle) == 0 ? 0 : LDAP_OTHER;
  delete holder;
  return rc;
}

void* ldap_get_symbol(LibraryHolder* holder, const char* name) {
  return holder && name ? dlsym(holder->handle, name) : nullptr;
}

int ldap_home(std::string* home) {
  if (const char* alt = ReadLdapSetting(settings::kAlternateHome); alt && *alt) {
    ldap_debug_printf(LDBG_TRACE, "regGetLdapHome: Using HELMORALDAP_ALTHOME=%s\n", alt);
    *home = alt;
    return 0;
  }
  int rc = ldap_reg_machine_text("SOFTWARE\\Helmora\\Direxo\\6.0", "LDAPHome", home);
  if (rc == 0) return 0;
  ldap_debug_printf(LDBG_ERROR, "Error - regGetLdapHome: Problem occured accessing the registry rc=%d\n", rc);
  // Without a registry entry the install directory's "ldap" serves.
  if (const char* q = ReadLdapSetting(settings::kInstallDirectory); q && *q) {
    *home = std::string(q) + "/ldap";
    return 0;
  }
  return rc;
}

}  // namespace qbscore
