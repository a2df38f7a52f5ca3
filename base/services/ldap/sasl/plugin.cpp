// Registered client plug-ins and the plug-in route of named SASL mechanisms.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <strings.h>
#include <utility>
#include <vector>

#include "client/client_internal.h"
#include "client/env.h"
#include "sasl/plugin.h"

namespace qbscore {

// Keeps the registered SASL plug-ins and runs binds for named mechanisms through them. Values
// travel to and from plug-in routines in a parameter block, whose pointers it does not own. A bind
// looks for the mechanism in the registry; if it is missing, its configuration line is registered,
// which loads the library and runs an init routine that must leave its bind routine under
// identifier 301. The registry is shared by all threads and used under the SASL mutex, but the
// bind routine runs on a copied entry after the mutex is released.
struct PBlock {
  std::vector<std::pair<int, void*>> entries;
};

PBlock* conn_pblock_new() { return new (std::nothrow) PBlock(); }

// An identifier already present is overwritten, so each occurs once and the first match in
// conn_pblock_get is the current one.
int conn_pblock_set(PBlock* block, int id, void* value) {
  for (auto& e : block->entries) {
    if (e.first == id) {
      e.second = value;
      return 0;
    }
  }
  block->entries.emplace_back(id, value);
  return 0;
}

// An unknown identifier returns 1 and leaves *value alone, while a stored null returns 0; callers
// therefore preset null and test both.
int conn_pblock_get(PBlock* block, int id, void** value) {
  for (auto& e : block->entries) {
    if (e.first == id) {
      *value = e.second;
      return 0;
    }
  }
  return 1;
}

void conn_pblock_free(PBlock* block) { delete block; }

namespace {

// init_routine is kept because a GSSAPI bind runs it again on the connection's own block.
struct Registered {
  std::string type, subtype, path, init, args;
  PluginRoutine bind = nullptr;
  PluginRoutine init_routine = nullptr;
};

std::vector<Registered>& registered() {
  static auto* list = new std::vector<Registered>();
  return *list;
}

// Loaded plug-in libraries stay for the life of the process; the last one is searched.
std::vector<LibraryHolder*>& loaded_libraries() {
  static auto* list = new std::vector<LibraryHolder*>();
  return *list;
}
LibraryHolder* g_last_library = nullptr;

// Call with the SASL mutex held. The pointer leads into a vector that a later registration may
// move, so copy the entry before unlocking.
const Registered* find_registered(const std::string& type, const std::string& subtype) {
  for (const Registered& r : registered()) {
    if (r.type == type && r.subtype == subtype) return &r;
  }
  return nullptr;
}

}  // namespace

// The ".dll" name of a plug-in maps to the ".so" beside it; only absolute paths load.
int ldap_load_plugin(const char* path) {
  ldap_debug_printf(LDBG_TRACE, "ldap_load_plugin(): %s\n", path ? path : "NULL");
  if (path == nullptr) return 193;
  std::string p(path);
  size_t slash = p.rfind('/');
  size_t dot = p.rfind('.');
  // A dot counts only after the last slash: "/opt/m.dll" becomes "/opt/m.so", while "/opt/p.d/m"
  // keeps its directory and becomes "/opt/p.d/m.so".
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) p.resize(dot);
  p += ".so";
  LibraryHolder* lib = ldap_load_library(p.c_str());
  if (lib == nullptr) return 193;
  loaded_libraries().push_back(lib);
  g_last_library = lib;
  return 0;
}

// fields holds type, subtype, path, init routine name and arguments; the first two are required,
// and the last two may be null.
int ldap_register_plugin(const char* const fields[5], int force) {
  if (fields[0] && fields[1] && fields[2])
    ldap_debug_printf(LDBG_TRACE, "ldap_register_plugin()\ntype=%s  subtype=%s  path=%s\n", fields[0], fields[1], fields[2]);
  if (fields[0] == nullptr || fields[1] == nullptr) return LDAP_PARAM_ERROR;
  // This takes the same mutex itself, so it has to run before the lock below. Its result is not
  // needed, as the plug-in is described by fields.
  ldap_read_conf_file();
  if (ldap_create_mutexes() != 0) return LDAP_MUTEX_ERROR;
  ldap_mutex_lock(ldap_sasl_mutex());
  // Unlocks on every return below, including the early error ones.
  struct Release {
    ~Release() { ldap_mutex_unlock(ldap_sasl_mutex()); }
  } release;
  bool load = force || find_registered(fields[0], fields[1]) == nullptr;
  PBlock* block = conn_pblock_new();
  if (block == nullptr) return LDAP_NO_MEMORY;
  std::unique_ptr<PBlock, void (*)(PBlock*)> guard(block, conn_pblock_free);
  conn_pblock_set(block, 101, const_cast<char*>(fields[0]));
  if (load) {
    int rc = ldap_load_plugin(fields[2]);
    if (rc != 0) return rc;
  }
  const char* init_name = fields[3] && *fields[3] ? fields[3] : "ldap_plugin_init";
  auto init = reinterpret_cast<PluginRoutine>(ldap_get_symbol(g_last_library, init_name));
  if (init == nullptr) return 194;
  if (init(block) != 0) return 195;
  if (!load) return 0;
  void* bind = nullptr;
  // The init routine has to have stored a bind routine; without one there is nothing to register.
  if (conn_pblock_get(block, 301, &bind) != 0 || bind == nullptr) return 1;
  // A forced load of a known pair also gets here; the existing entry stays, so no pair is listed
  // twice.
  if (find_registered(fields[0], fields[1]) == nullptr) {
    Registered r{fields[0], fields[1], fields[2] ? fields[2] : "", fields[3] ? fields[3] : "", fields[4] ? fields[4] : "",
                 reinterpret_cast<PluginRoutine>(bind), init};
    registered().push_back(std::move(r));
  }
  return 0;
}

// Does nothing when the plug-in stored no close routine. The block itself is not freed here.
void ldap_plugin_close_block(PBlock* block) {
  if (block == nullptr) return;
  void* close = nullptr;
  if (conn_pblock_get(block, 302, &close) != 0 || close == nullptr) return;
  reinterpret_cast<PluginRoutine>(close)(block);
}

namespace {

// The list itself never holds more than this many plug-ins for a copy.
constexpr size_t kMaxPluginCopies = 64;

char* copy_text(const std::string& text) { return strdup(text.c_str()); }

// Copes with a half-filled record, since calloc left the missing texts null and free ignores null.
void free_info(LDAPPluginInfo* info) {
  if (info == nullptr) return;
  free(info->type);
  free(info->subtype);
  free(info->path);
  free(info->init);
  free(info->args);
  free(info);
}

}  // namespace

// An empty registry succeeds with *out null. After LDAP_NO_MEMORY *out may hold a partial list,
// which the caller still passes to ldap_plugin_list_free.
int ldap_plugin_list_copy(LDAPPluginInfo*** out) {
  if (out == nullptr) return LDAP_PARAM_ERROR;
  *out = nullptr;
  if (ldap_create_mutexes() != 0) return LDAP_MUTEX_ERROR;
  if (ldap_mutex_lock(ldap_sasl_mutex()) != 0) return LDAP_MUTEX_ERROR;
  struct Release {
    ~Release() { ldap_mutex_unlock(ldap_sasl_mutex()); }
  } release;
  const std::vector<Registered>& list = registered();
  if (list.empty()) return 0;
  // The largest list that is copied has 63 entries.
  if (list.size() >= kMaxPluginCopies) return LDAP_PARAM_ERROR;
  // The extra zeroed slot ends the array, also when filling stops midway; ldap_plugin_list_free
  // walks up to that null.
  auto** array = static_cast<LDAPPluginInfo**>(calloc(list.size() + 1, sizeof(LDAPPluginInfo*)));
  if (array == nullptr) return LDAP_NO_MEMORY;
  *out = array;
  for (size_t i = 0; i < list.size(); ++i) {
    auto* info = static_cast<LDAPPluginInfo*>(calloc(1, sizeof(LDAPPluginInfo)));
    if (info == nullptr) return LDAP_NO_MEMORY;
    array[i] = info;
    const Registered& r = list[i];
    info->type = copy_text(r.type);
    info->subtype = copy_text(r.subtype);
    info->path = copy_text(r.path);
    info->init = copy_text(r.init);
    info->args = copy_text(r.args);
    if (!info->type || !info->subtype || !info->path || !info->init || !info->args) return LDAP_NO_MEMORY;
  }
  return 0;
}

int ldap_plugin_list_free(LDAPPluginInfo*** list) {
  if (list == nullptr) return LDAP_PARAM_ERROR;
  if (ldap_create_mutexes() != 0) return LDAP_MUTEX_ERROR;
  if (ldap_mutex_lock(ldap_sasl_mutex()) != 0) return LDAP_MUTEX_ERROR;
  if (*list != nullptr) {
    for (LDAPPluginInfo** p = *list; *p != nullptr; ++p) free_info(*p);
    free(*list);
    *list = nullptr;
  }
  ldap_mutex_unlock(ldap_sasl_mutex());
  return 0;
}

int ldap_sasl_bind_s_call_plugin(LDAP* ld, const char* dn, const char* mechanism, const berval* cred,
                                 LDAPControl** serverctrls, LDAPControl** clientctrls, berval** servercredp) {
  ldap_debug_printf(LDBG_TRACE, "ldap_sasl_bind_s_call_plugin \n");
  int rc = ldap_read_conf_file();
  Registered plugin;
  {
    ldap_mutex_lock(ldap_sasl_mutex());
    const Registered* r = find_registered("sasl", mechanism);
    bool have = r != nullptr;
    if (have) plugin = *r;
    ldap_mutex_unlock(ldap_sasl_mutex());
    if (!have) {
      // A missing configuration file matters only now: a mechanism registered earlier works
      // without it.
      if (rc == 192) {
        ld->ld_errno = 192;
        return 192;
      }
      const ConfLine* line = ldap_conf_find("plugin", "sasl", mechanism);
      if (line == nullptr) {
        ld->ld_errno = LDAP_UNAVAILABLE_CRITICAL_EXTENSION;
        return LDAP_UNAVAILABLE_CRITICAL_EXTENSION;
      }
      // The leading "plugin" column is dropped, so the line's subtype "sasl" becomes the
      // registered type and its identifier the subtype, which is what find_registered is asked
      // for.
      const char* fields[5] = {line->subtype.c_str(), line->id.c_str(), line->path.c_str(),
                               line->init.empty() ? nullptr : line->init.c_str(), line->args.empty() ? nullptr : line->args.c_str()};
      rc = ldap_register_plugin(fields, 0);
      if (rc != 0) {
        ld->ld_errno = rc;
        return rc;
      }
      // Registration returns only a status, so the new entry is looked up and copied under the
      // lock again.
      ldap_mutex_lock(ldap_sasl_mutex());
      r = find_registered("sasl", mechanism);
      if (r) plugin = *r;
      ldap_mutex_unlock(ldap_sasl_mutex());
      if (r == nullptr) {
        ld->ld_errno = LDAP_UNAVAILABLE_CRITICAL_EXTENSION;
        return LDAP_UNAVAILABLE_CRITICAL_EXTENSION;
      }
    }
  }
  int argc = 0;
  char** argv = nullptr;
  if (split_tokens(plugin.args.c_str(), 64, &argc, &argv) == LDAP_NO_MEMORY) return LDAP_NO_MEMORY;
  PBlock* block = conn_pblock_new();
  if (block == nullptr) {
    free_tokens(argv);
    return LDAP_NO_MEMORY;
  }
  // The block stays with the connection (or waits for the first one).
  if (ld->ld_connected && ld->ld_defconn) {
    // The earlier block is freed first, so there is one per connection. From here on ld owns the
    // new block, and the error path below frees only argv.
    conn_pblock_free(static_cast<PBlock*>(ld->ld_defconn->lc_pblock));
    ld->ld_defconn->lc_pblock = block;
    ld->ld_pendingpblock = nullptr;
  } else {
    conn_pblock_free(static_cast<PBlock*>(ld->ld_pendingpblock));
    ld->ld_pendingpblock = block;
  }
  bool gssapi = strcasecmp(mechanism, "GSSAPI") == 0;
  if (gssapi && plugin.init_routine && plugin.init_routine(block) != 0) {
    free_tokens(argv);
    ld->ld_errno = 195;
    return 195;
  }
  conn_pblock_set(block, 106, ld);
  conn_pblock_set(block, 101, const_cast<char*>("sasl"));
  // Small integers travel inside the pointer value itself, not as an address.
  conn_pblock_set(block, 103, reinterpret_cast<void*>(static_cast<intptr_t>(argc)));
  conn_pblock_set(block, 102, argv);
  if (!gssapi) conn_pblock_set(block, 201, const_cast<char*>(dn ? dn : ""));
  conn_pblock_set(block, 204, const_cast<char*>(mechanism));
  conn_pblock_set(block, 202, const_cast<berval*>(cred));
  conn_pblock_set(block, 206, serverctrls);
  conn_pblock_set(block, 205, clientctrls);
  const char* host = ld->ld_defhost;
  // For GSSAPI the host of the connected server takes the place of the configured default.
  if (gssapi && ld->ld_connected && ld->ld_defconn && ld->ld_defconn->lc_server) host = ld->ld_defconn->lc_server->srv_host;
  conn_pblock_set(block, 107, const_cast<char*>(host));
  if (gssapi) {
    conn_pblock_set(block, 208, reinterpret_cast<void*>(static_cast<intptr_t>(ld->ld_pluginlevel)));
    // The address is passed, so the plug-in can write a status that is examined after the bind.
    conn_pblock_set(block, 310, &ld->ld_pluginstatus);
  }
  rc = plugin.bind(block);
  if (gssapi && rc != 0 && ld->ld_pluginstatus != 0 && ld->ld_pluginstatus != 1) {
    void* ext = nullptr;
    if (conn_pblock_get(block, 210, &ext) == 0) ld->extError = static_cast<int32_t>(reinterpret_cast<intptr_t>(ext));
  }
  // The block outlives this call, but argv is freed just below and cred belongs to the caller, so
  // neither pointer may stay in it.
  conn_pblock_set(block, 102, nullptr);
  conn_pblock_set(block, 202, nullptr);
  free_tokens(argv);
  (void)servercredp;
  ld->ld_errno = rc;
  return rc;
}

}  // namespace qbscore
