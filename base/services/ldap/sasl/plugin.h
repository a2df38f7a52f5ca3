// Client plug-ins for SASL mechanisms and the client configuration file.
#pragma once

#include <string>
#include <vector>

#include "qbscore/ldap.h"

namespace qbscore {

// Parameter block handed to plug-in routines: (identifier, value) pairs.
struct PBlock;
PBlock* conn_pblock_new();
int conn_pblock_set(PBlock* block, int id, void* value);
int conn_pblock_get(PBlock* block, int id, void** value);
void conn_pblock_free(PBlock* block);

using PluginRoutine = int (*)(PBlock* block);

// One line of the configuration file.
struct ConfLine {
  std::string type, subtype, id, path, init, args;
};

int ldap_read_conf_file();
int ldap_conf_is_read();
const ConfLine* ldap_conf_find(const char* type, const char* subtype, const char* id);
char* ldap_locate_conf_file();
int ldap_process_conf_text(const std::string& text, std::vector<ConfLine>* lines);

int ldap_register_plugin(const char* const fields[5], int force);
int ldap_load_plugin(const char* path);
// Lets the plug-in of a connection's parameter block end its work there (identifier 302).
void ldap_plugin_close_block(PBlock* block);

// Copies of the registered plug-ins' texts, for callers outside the client.
struct LDAPPluginInfo {
  char* type;
  char* subtype;
  char* path;
  char* init;
  char* args;
};
int ldap_plugin_list_copy(LDAPPluginInfo*** out);
int ldap_plugin_list_free(LDAPPluginInfo*** list);

int ldap_sasl_bind_s_call_plugin(LDAP* ld, const char* dn, const char* mechanism, const berval* cred,
                                 LDAPControl** serverctrls, LDAPControl** clientctrls, berval** servercredp);

}  // namespace qbscore
