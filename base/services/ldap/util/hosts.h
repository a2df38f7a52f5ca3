// Host look-ups and path directories of the LDAP client.
#pragma once

#include <netdb.h>

#include "qbscore/ldap.h"

namespace qbscore {

struct LDAPConn;

// Results: 0 with one block (free it with free()) and its size, 89, 90, or the resolver's code.
int drx_gethostbyname(const char* name, hostent** out, int* size);
int drx_gethostbyaddr(const void* address, int length, int type, hostent** out, int* size);
char* host_connected_to(Sockbuf* sb);
int ldap_get_peer_host(LDAP* ld, LDAPConn* lc, char** out);
int make_parent_directories(const char* path);

}  // namespace qbscore
