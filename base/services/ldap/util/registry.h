// Registry values of the LDAP client and the current user's client defaults.
#pragma once

#include <cstdint>
#include <string>

#include "qreg/registry.h"

namespace qbscore {

// The value type "any" for ldap_reg_read.
inline constexpr int32_t kRegAnyType = -1;

int ldap_reg_write(QREG_HKEY root, const char* key, const char* name, const void* data, uint32_t type,
                   uint32_t length);
// 0 with a new buffer (the caller frees it); 18 other type, 32 missing or unreadable, 90 memory.
int ldap_reg_read(QREG_HKEY root, const char* key, const char* name, int32_t expected, void** data, uint32_t* type,
                  uint32_t* size);
int ldap_reg_delete(QREG_HKEY root, const char* key, const char* name);

// A text value under the local machine's root: 0, 176 no key, 177 key not opened,
// 178 value not read, 90 memory.
int ldap_reg_machine_text(const char* key, const char* name, std::string* text);

// Per-user defaults; none given deletes the value.
int ldap_set_default_user_dn(const char* dn);
int ldap_get_default_user_dn(char** dn);
int ldap_set_enetwork_domain(const char* domain);
int ldap_get_enetwork_domain(char** domain);
// The password is kept scrambled with `text`; both return 89 without it.
int ldap_set_default_user_password(const char* password, const char* text);
int ldap_get_default_user_password(const char* text, char** password);

}  // namespace qbscore
