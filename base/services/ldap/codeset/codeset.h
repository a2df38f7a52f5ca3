// Code-page translation entry points of the LDAP client.
#pragma once

#include <cstdint>

namespace qbscore {

// Directions: 0 local to UTF-8, 1 UTF-8 to local, 2 local to UCS-2, 3 UCS-2 to local.
int ldap_xlate_local_to_utf8(const char* in, uint32_t* inlen, char* out, uint32_t* outleft);
int ldap_xlate_utf8_to_local(const char* in, uint32_t* inlen, char* out, uint32_t* outleft);
int ldap_xlate_local_to_unicode(const char* in, uint32_t* inlen, char* out, uint32_t* outleft);
int ldap_xlate_unicode_to_local(const char* in, uint32_t* inlen, char* out, uint32_t* outleft);

char* ldap_get_iconv_compliant_codepage(const char* name);
int convert_UniCodetoUTF8(const unsigned char* in, uint32_t len, int width, unsigned char** out, uint32_t* outlen);
int convert_UTF8toUniCode(const unsigned char* in, uint32_t len, unsigned char** out, uint32_t* outlen, int* width);

}  // namespace qbscore
