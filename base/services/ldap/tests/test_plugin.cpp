// A SASL client plug-in for tests: it writes what it was given to the file
// named by its first argument and answers with the code in its second.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "sasl/plugin.h"

using qbscore::PBlock;

// How often the client handed a connection's block back to the plug-in.
extern "C" {
int test_plugin_closed_count = 0;
}

extern "C" int test_plugin_close(PBlock* block) {
  void* type = nullptr;
  if (qbscore::conn_pblock_get(block, 101, &type) == 0 && type && strcmp(static_cast<char*>(type), "sasl") == 0)
    ++test_plugin_closed_count;
  return 0;
}

// The block the bind routine sees stays with the connection; its close routine ends it.
extern "C" int test_plugin_bind(PBlock* block) {
  qbscore::conn_pblock_set(block, 302, reinterpret_cast<void*>(&test_plugin_close));
  void *argv = nullptr, *argc = nullptr, *mech = nullptr, *dn = nullptr, *cred = nullptr, *host = nullptr;
  qbscore::conn_pblock_get(block, 102, &argv);
  qbscore::conn_pblock_get(block, 103, &argc);
  qbscore::conn_pblock_get(block, 204, &mech);
  qbscore::conn_pblock_get(block, 201, &dn);
  qbscore::conn_pblock_get(block, 202, &cred);
  qbscore::conn_pblock_get(block, 107, &host);
  char** args = static_cast<char**>(argv);
  int n = static_cast<int>(reinterpret_cast<intptr_t>(argc));
  if (n < 2) return 80;
  FILE* f = fopen(args[0], "w");
  if (f == nullptr) return 80;
  auto* bv = static_cast<qbscore::berval*>(cred);
  fprintf(f, "mech=%s dn=%s cred=%.*s host=%s argc=%d", static_cast<char*>(mech), static_cast<char*>(dn),
          bv ? static_cast<int>(bv->bv_len) : 0, bv ? bv->bv_val : "", static_cast<char*>(host), n);
  for (int i = 2; i < n; ++i) fprintf(f, " %s", args[i]);
  fclose(f);
  return atoi(args[1]);
}

extern "C" int test_plugin_start(PBlock* block) {
  return qbscore::conn_pblock_set(block, 301, reinterpret_cast<void*>(&test_plugin_bind));
}
