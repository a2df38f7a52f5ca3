// Debug output of the LDAP client: one process-wide mask selects categories.
#pragma once

#include <cstdarg>
#include <cstdint>

namespace qbscore {

// Level words: upper half 0xC801 plus the category number.
constexpr uint32_t ldap_debug_level(int category) { return (0xC801u + category) << 16; }
inline constexpr uint32_t LDBG_TRACE = ldap_debug_level(0);
inline constexpr uint32_t LDBG_WRITE = ldap_debug_level(3);
inline constexpr uint32_t LDBG_XLATE = ldap_debug_level(4);
inline constexpr uint32_t LDBG_BER = ldap_debug_level(5);
inline constexpr uint32_t LDBG_DN = ldap_debug_level(12);
inline constexpr uint32_t LDBG_PARSEREF = ldap_debug_level(15);
inline constexpr uint32_t LDBG_ERROR = ldap_debug_level(16);
inline constexpr uint32_t LDBG_HANDLE = ldap_debug_level(17);
inline constexpr uint32_t LDBG_ANY = ldap_debug_level(18);

void ldap_debug_init();
bool ldap_debug_on(uint32_t level);
void ldap_debug_printf(uint32_t level, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void ldap_debug_vprintf(uint32_t level, const char* fmt, va_list ap);
uint32_t ldap_debug_mask();
void ldap_set_debug_mask(uint32_t mask);
void ldap_set_debug_mask_from(const int* value);
int ldap_debug_from_env();
int ldap_set_debug_mask_text(const char* text);
int ldap_set_debug_file(const char* name);
const char* ldap_debug_file_name();
void ldap_close_debug_file();
void ldap_hex_dump(const void* addr, long length, const char* title);
void ldap_debug_timestamp(char* buf15);

// Process-wide client mutexes.
int ldap_create_mutexes();
struct ClientMutex;
ClientMutex* ldap_connect_mutex();
ClientMutex* ldap_ssl_mutex();
ClientMutex* ldap_sasl_mutex();
int ldap_mutex_lock(ClientMutex* m);
int ldap_mutex_unlock(ClientMutex* m);

// Environment lookup of the client (every read is traced).
const char* ldap_getenv(const char* name);

}  // namespace qbscore
