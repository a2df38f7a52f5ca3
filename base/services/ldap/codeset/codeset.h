// Code-page translation entry points of the LDAP client.
#pragma once

#include <cstdint>

namespace qbscore {

struct Codeset;

// Directions: 0 local to UTF-8, 1 UTF-8 to local, 2 local to UCS-2, 3 UCS-2 to local.
int ldap_xlate_local_to_utf8(const char* in, uint32_t* inlen, char* out, uint32_t* outleft);
int ldap_xlate_utf8_to_local(const char* in, uint32_t* inlen, char* out, uint32_t* outleft);
int ldap_xlate_local_to_unicode(const char* in, uint32_t* inlen, char* out, uint32_t* outleft);
int ldap_xlate_unicode_to_local(const char* in, uint32_t* inlen, char* out, uint32_t* outleft);

// The translation core: the output pointer is back at its entry value on return.
int ldap_xlate_convert(const char** in, uint32_t* inlen, char** out, uint32_t* outleft, const char* target,
                       int direction);

char* ldap_get_iconv_compliant_codepage(const char* name);
char* ldap_get_os_codeset_name();
int convert_UniCodetoUTF8(const unsigned char* in, uint32_t len, int width, unsigned char** out, uint32_t* outlen);
int convert_UTF8toUniCode(const unsigned char* in, uint32_t len, unsigned char** out, uint32_t* outlen, int* width);

// Converter handles: one side is UTF-8 or big-endian UCS-2 units, the other a codeset.
struct IconvHandle {
  char* source;
  char* target;
  Codeset* codeset;  // none: the process codeset converts
  int kind;          // an IconvKind
  bool path_mode;    // the "@path=yes" modifier was given
};
enum IconvKind { kToUtf8, kFromUtf8, kToUcs2, kFromUcs2 };

IconvHandle* iconv_open(const char* target, const char* source);
// 0, or -1 with errno: E2BIG when the output is full (the rest of the input stays),
// EINVAL when the input ends inside a character (that character stays).
int iconv(IconvHandle* h, const char** in, uint32_t* inleft, char** out, uint32_t* outleft);
int iconv_close(IconvHandle* h);

// Converter slots and the routines around them.
enum XlateSlot { kSlotLocalToUtf8, kSlotUtf8ToLocal, kSlotLocalToUcs2, kSlotUcs2ToLocal };
int xlate_open_slot(int slot, const char* target, int towards_target, int reopen_direction);
int xlate_slot_open_handle(int slot, const char* target, const char* source);
IconvHandle* xlate_slot(int slot);
int xlate_run_chunked(IconvHandle* h, const char** in, uint32_t* inlen, char** out, uint32_t* outleft);
int ldap_xlate_codepage(IconvHandle* h, const char** in, uint32_t* inlen, char** out, uint32_t* outleft);
int utf8_transform_then_translate(IconvHandle* h, const char** in, uint32_t* inlen, char** out, uint32_t* outleft);

inline constexpr uint32_t kXlateChunk = 2000;

}  // namespace qbscore
