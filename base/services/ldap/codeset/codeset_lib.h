// The codeset library under the client's code-page translation: named encodings
// described by table files, their canonical names and aliases, the process codeset,
// and the converters between a codeset and UCS-2 or UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qbscore {

// Encoding types of a codeset.
enum CodesetType : uint16_t {
  kCsSingleByte = 1,
  kCsDoubleByte = 2,
  kCsMultiByte = 3,
  kCsEbcdicMixed = 4,
  kCsUtf8 = 6,
  kCsEbcdicSingle = 8,
  kCsOs = 9,
  kCsGb18030 = 10,
  // A codeset without a table file that a converter of the ICU library serves.
  kCsIcu = 0x7F00,
};

struct Codeset {
  uint8_t* table;  // the table file image; none for the built-in records
  uint16_t type;
  char name[32];
  uint16_t substitutions;
  uint8_t shared;  // a clone: closing it leaves the table alone
  uint16_t reserved;
  uint16_t header_a;
  uint16_t header_b;
  uint8_t header_block[16];
  uint8_t out_state;  // 1: a double-byte run is open in text written into this codeset
  uint8_t in_state;   // 1: a double-byte run is open in text read from this codeset
  uint32_t size;
  void* icu;  // the ICU converter of a kCsIcu record
};

// Smallest table file, its magic and header offsets.
inline constexpr uint32_t kUcvMinSize = 1760;
inline constexpr uint32_t kUcvName = 16;
inline constexpr uint32_t kUcvGbRanges = 38;
inline constexpr uint32_t kUcvType = 48;
inline constexpr uint32_t kUcvScheme = 50;
inline constexpr uint32_t kUcvHeaderB = 56;
inline constexpr uint32_t kUcvLegitSub = 58;
inline constexpr uint32_t kUcvSubByte = 60;
inline constexpr uint32_t kUcvHeaderA = 62;
inline constexpr uint32_t kUcvHeaderBlock = 64;
inline constexpr uint32_t kUcvOutIndex = 224;
inline constexpr uint32_t kUcvIntoTable = 736;
inline constexpr uint32_t kUcvClasses = 1248;
inline constexpr uint16_t kUcvSchemeEbcdicSingle = 0x1100;

// Names and files.
void codeset_canonical_name(const char* name, char* out, size_t size);
void codeset_os_name(char* out, size_t size);
void codeset_windows_codepage(const char* upper_name, char* out, size_t size);
void codeset_alias_lookup(char* name, size_t size);
void codeset_set_nlspath(const char* text);
void codeset_prepend_nlspath(const char* text);
const char* codeset_get_nlspath();
void codeset_set_dir(const char* text);
const char* codeset_get_dir();
void codeset_forget_env_texts();
// Reads the table file of a name through the search directories (following link files).
uint8_t* codeset_find_table(const char* name, uint32_t* size);

// Records.
void codeset_init();
void codeset_term();
Codeset* codeset_open(const char* name);
void codeset_close(Codeset* cs);
Codeset* codeset_clone(Codeset* cs);
const uint8_t* codeset_table(Codeset* cs, uint32_t* size);
void codeset_set_current(Codeset* cs);
Codeset* codeset_get_current();
const char* codeset_name(Codeset* cs);
Codeset* codeset_builtin_os();
Codeset* codeset_builtin_utf8();

// Conversions with lengths; results count output units (bytes, or 16-bit units for UCS-2).
int codeset_to_utf8(Codeset* cs, const char* in, int inlen, char* out, int outsize);
int utf8_to_codeset(Codeset* cs, const char* in, int inlen, char* out, int outsize);
int codeset_to_ucs2(Codeset* cs, const char* in, int inlen, uint16_t* out, int outsize);
int ucs2_to_codeset(Codeset* cs, const uint16_t* in, int inlen, char* out, int outsize);
char* utf8_to_codeset_alloc(Codeset* cs, const char* in, int inlen, int* outlen);
char* codeset_to_utf8_alloc(Codeset* cs, const char* in, int inlen, int* outlen);

// Dispatchers: 0 input used up, 1 output full, 2 input ends inside a sequence.
// An input pointer of none resets the direction's shift state (closing an open run).
int cs_to_ucs2(Codeset* cs, const uint8_t** in, size_t* inleft, uint16_t** out, size_t* outleft);
int cs_from_ucs2(Codeset* cs, const uint16_t** in, size_t* inleft, uint8_t** out, size_t* outleft);
int cs_to_utf8(Codeset* cs, const uint8_t** in, size_t* inleft, uint8_t** out, size_t* outleft);
int cs_from_utf8(Codeset* cs, const uint8_t** in, size_t* inleft, uint8_t** out, size_t* outleft);

// A record served by an ICU converter, for a name that has no table file; none
// when ICU knows no converter of that name either.
Codeset* codeset_open_icu(const char* name);
void icu_codeset_detach(Codeset* cs);
// One character of the codeset into Unicode; 0 done, 2 cut off, 3 not decodable.
int icu_decode_one(Codeset* cs, const uint8_t* in, size_t inleft, uint32_t* value, size_t* used);
// One Unicode value into the codeset; 0 done, 1 no room, 3 unmappable.
int icu_encode_one(Codeset* cs, uint32_t value, uint8_t* out, size_t room, size_t* written);

// 16-bit unit strings.
size_t uni_strlen(const uint16_t* s);
size_t uni_strnlen(const uint16_t* s, size_t n);
uint16_t* uni_strcat(uint16_t* dst, const uint16_t* src);
uint16_t* uni_strchr(const uint16_t* s, uint16_t c);
uint16_t* uni_strcpy(uint16_t* dst, const uint16_t* src);
size_t uni_strcspn(const uint16_t* s, const uint16_t* reject);
uint16_t* uni_strncat(uint16_t* dst, const uint16_t* src, size_t n);
int uni_strncmp(const uint16_t* a, const uint16_t* b, size_t n);
uint16_t* uni_strncpy(uint16_t* dst, const uint16_t* src, size_t n);
uint16_t* uni_strpbrk(const uint16_t* s, const uint16_t* accept);
uint16_t* uni_strrchr(const uint16_t* s, uint16_t c);
size_t uni_strspn(const uint16_t* s, const uint16_t* accept);
uint16_t* uni_strtok(uint16_t* s, const uint16_t* delim, uint16_t** saved);
uint16_t* uni_strstr(const uint16_t* s, const uint16_t* needle);

}  // namespace qbscore
