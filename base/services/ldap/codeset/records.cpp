// Codeset records: the two built-in ones, records made from table files, clones,
// and the process and operating-system codesets.
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "client/debug.h"
#include "client/env.h"
#include "client/ldap_settings.h"
#include "codeset/codeset_lib.h"
#include "qfn/bytes.h"

namespace qbscore {

namespace {

// Holds the process and system codeset pointers under one lock, and makes, copies and frees the
// records they point to. InitLocked picks both codesets on first use; codeset_term puts the
// pointers back to the built-in OS record, so a later use chooses again. A record from
// codeset_open owns its table, a clone borrows the table of its source, and the two built-in
// records are static and are not freed. A null codeset given to codeset_clone, codeset_table or
// codeset_name means the current one.
constexpr size_t kCanonicalSize = 128;

Codeset make_builtin(uint16_t type, const char* name) {
  Codeset cs{};
  cs.type = type;
  // cs starts zeroed, so the last byte, which strncpy cannot reach here, ends even a name that
  // fills the field.
  strncpy(cs.name, name, sizeof cs.name - 1);
  return cs;
}

Codeset g_os = make_builtin(kCsOs, "OS");
Codeset g_utf8 = make_builtin(kCsUtf8, "UTF8");

// Neither pointer is ever null: both start at the OS record and fall back to it.
struct State {
  std::mutex lock;  // guards the fields below; held only by the functions of this file
  bool initialised = false;
  Codeset* current = &g_os;
  Codeset* os = &g_os;
};
State& state() {
  static auto* s = new State();
  return *s;
}

bool is_builtin(const Codeset* cs) { return cs == &g_os || cs == &g_utf8; }

}  // namespace

Codeset* codeset_builtin_os() { return &g_os; }
Codeset* codeset_builtin_utf8() { return &g_utf8; }

namespace {

// Chooses the process and system code sets; the caller holds s.lock.
void InitLocked(State& s) {
  if (s.initialised) return;
  // Set before the search, so a search that finds nothing is not repeated until codeset_term
  // clears the flag.
  s.initialised = true;
  const char* wanted = ReadLdapSetting(settings::kCodesetName);
  char name[kCanonicalSize];
  codeset_canonical_name(wanted && *wanted ? wanted : "OS", name, sizeof name);
  Codeset* process = codeset_open(name);
  // The order is the configured name, then DEFAULT, then the OS record that s.current already
  // holds.
  if (process == nullptr) process = codeset_open("DEFAULT");
  if (process) s.current = process;
  codeset_os_name(name, sizeof name);
  Codeset* os = codeset_open(name);
  if (os == nullptr) os = codeset_open("OSDEFAULT");
  if (os) s.os = os;
  ldap_debug_printf(LDBG_XLATE, "codeset_init: process codeset %s, system codeset %s\n", s.current->name, s.os->name);
}

// Frees a code set that no longer stands in the state.
void FreeCodeset(Codeset* cs) {
  if (cs == nullptr || is_builtin(cs)) return;
  if (cs->type == kCsIcu) icu_codeset_detach(cs);
  // A clone has shared set and leaves the table to the record it was copied from.
  if (!cs->shared) free(cs->table);
  free(cs);
}

}  // namespace

void codeset_init() {
  State& s = state();
  std::lock_guard<std::mutex> guard(s.lock);
  InitLocked(s);
}

void codeset_term() {
  State& s = state();
  std::lock_guard<std::mutex> guard(s.lock);
  if (!s.initialised) return;
  Codeset* current = s.current;
  Codeset* os = s.os;
  s.current = &g_os;
  s.os = &g_os;
  FreeCodeset(current);
  // Both pointers can name one record, which must be freed only once.
  if (os != current) FreeCodeset(os);
  codeset_forget_env_texts();
  s.initialised = false;
}

Codeset* codeset_open(const char* name) {
  if (name == nullptr) return nullptr;
  char canonical[kCanonicalSize];
  // A name with a slash of either kind is a path and is kept as written, cut to 127 characters;
  // other names are brought to canonical form.
  if (strchr(name, '/') == nullptr && strchr(name, '\\') == nullptr) {
    codeset_canonical_name(name, canonical, sizeof canonical);
  } else {
    strncpy(canonical, name, sizeof canonical - 1);
    canonical[sizeof canonical - 1] = '\0';
  }
  // UTF8 needs no table: callers get the one static record, which codeset_close ignores.
  if (strcmp(canonical, "UTF8") == 0) return &g_utf8;
  uint32_t size = 0;
  uint8_t* table = codeset_find_table(canonical, &size);
  if (table == nullptr) return nullptr;
  auto* cs = static_cast<Codeset*>(calloc(1, sizeof(Codeset)));
  if (cs == nullptr) {
    free(table);
    return nullptr;
  }
  cs->table = table;
  cs->size = size;
  // The header's name is at most 31 characters; an unterminated one is cut there.
  memcpy(cs->name, table + kUcvName, sizeof cs->name - 1);
  cs->name[sizeof cs->name - 1] = '\0';
  cs->type = qfn::LoadLE16(table + kUcvType);
  // The scheme field overrides the type field read just before, so this line must come second.
  if (qfn::LoadLE16(table + kUcvScheme) == kUcvSchemeEbcdicSingle) cs->type = kCsEbcdicSingle;
  cs->header_a = qfn::LoadLE16(table + kUcvHeaderA);
  cs->header_b = qfn::LoadLE16(table + kUcvHeaderB);
  memcpy(cs->header_block, table + kUcvHeaderBlock, sizeof cs->header_block);
  cs->reserved = 1;
  ldap_debug_printf(LDBG_XLATE, "codeset_open: %s type %u size %u\n", cs->name, cs->type, cs->size);
  return cs;
}

void codeset_close(Codeset* cs) {
  if (cs == nullptr || is_builtin(cs)) return;
  {
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    // The record leaves the state before it is freed, so codeset_get_current cannot hand it out
    // afterwards.
    if (s.current == cs) s.current = &g_os;
    if (s.os == cs) s.os = &g_os;
  }
  FreeCodeset(cs);
}

Codeset* codeset_clone(Codeset* cs) {
  if (cs == nullptr) cs = codeset_get_current();
  auto* copy = static_cast<Codeset*>(malloc(sizeof(Codeset)));
  if (copy == nullptr) return nullptr;
  *copy = *cs;
  // From here FreeCodeset spares the table, so the source record must outlive its clones.
  copy->shared = 1;
  copy->substitutions = 0;
  copy->out_state = 0;
  copy->in_state = 0;
  if (cs->type == kCsIcu) {
    // An ICU converter carries state of its own: the clone gets a fresh one.
    Codeset* fresh = codeset_open_icu(cs->name);
    if (fresh == nullptr) {
      free(copy);
      return nullptr;
    }
    copy->icu = fresh->icu;
    // The converter now belongs to the copy; only the emptied record is freed.
    fresh->icu = nullptr;
    free(fresh);
  }
  return copy;
}

const uint8_t* codeset_table(Codeset* cs, uint32_t* size) {
  if (cs == nullptr) cs = codeset_get_current();
  if (size) *size = cs->table ? cs->size : 0;
  return cs->table;
}

void codeset_set_current(Codeset* cs) {
  State& s = state();
  std::lock_guard<std::mutex> guard(s.lock);
  // Initialising first matters: otherwise the next use would run InitLocked and overwrite the
  // caller's choice.
  InitLocked(s);
  s.current = cs ? cs : &g_os;
}

Codeset* codeset_get_current() {
  State& s = state();
  std::lock_guard<std::mutex> guard(s.lock);
  InitLocked(s);
  return s.current;
}

const char* codeset_name(Codeset* cs) {
  if (cs == nullptr) cs = codeset_get_current();
  return cs->name;
}

}  // namespace qbscore
