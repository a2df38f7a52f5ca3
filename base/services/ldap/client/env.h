// Environment, locale, code-page and path routines of the LDAP client.
//
// The client never changes the process environment: variables it "sets" live
// in a private overlay that its own lookups read first.
#pragma once

#include <string>

namespace qbscore {

int ldap_chkenv(const char* name);
int ldap_putenv(const char* assignment);
int ldap_change_env_var(int mode, const char* name, char separator, const char* value);
int env_list_contains(char separator, const char* list, const char* element);

int ldap_set_locale(const char* name);
int ldap_set_iconv_codepage(const char* name);
int ldap_set_iconv_local_charset(const char* charset);
char* ldap_get_iconv_local_codepage();
int ldap_codepage_is_set();
int ldap_locale_is_set();
char* ldap_get_ctype_locale();
int ldap_mblen(const char* text);
// Raises the four reopen flags; the translation layer takes them.
bool ldap_take_reopen_flag(int direction);

char* path_replace_last(const char* path, char separator, const char* name);
char* path_last_part(const char* path, char separator);
char* path_join(const char* base, const char* const* parts, const char* last);
int file_exists(const char* path);
int split_tokens(const char* text, int maximum, int* count, char*** tokens);
void free_tokens(char** tokens);

struct LibraryHolder;
LibraryHolder* ldap_load_library(const char* path);
int ldap_unload_library(LibraryHolder* holder);
void* ldap_get_symbol(LibraryHolder* holder, const char* name);

// The client's home: "HELMORALDAP_ALTHOME", else the registry's "LDAPHome", else the
// install directory's "ldap".
int ldap_home(std::string* home);

}  // namespace qbscore
