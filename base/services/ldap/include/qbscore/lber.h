// BER elements, encoding and decoding of the LDAP client.
//
// The names follow the published C LDAP API, so they live in namespace
// qbscore to stay apart from the system's own LDAP libraries.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qbscore {

using ber_tag_t = uint32_t;
using ber_len_t = uint32_t;
// Tags are unsigned, so a failed call shows as a return equal to LBER_ERROR, not as a negative
// number. LBER_DEFAULT has the same bits; which one is meant depends on whether the value is
// returned or passed in.
inline constexpr ber_tag_t LBER_ERROR = 0xFFFFFFFFu;
inline constexpr ber_tag_t LBER_DEFAULT = 0xFFFFFFFFu;

// Option bits of an element.
inline constexpr uint8_t LBER_USE_DER = 0x01;
// Top bit of the option byte, clear of LBER_USE_DER, so both fit in one uint8_t: 0x80 | 0x01 =
// 0x81. Test options with a mask, not by comparing the whole byte.
inline constexpr uint8_t LBER_INLINE = 0x80;

// A counted run of bytes. The bytes may include zeros and need no terminator, so take the size
// from bv_len, not from strlen.
struct berval {
  // 32 bits wide: a size_t must be checked before it is stored here, since on a 64-bit platform
  // 4294967297 would be cut to 1.
  ber_len_t bv_len;
  char* bv_val;
};

// Incomplete types: callers can hold pointers but can't create, copy or measure the objects, so
// the layouts can change without touching code that includes this header.
struct BerElement;
struct Sockbuf;

// Elements and buffers.
BerElement* ber_alloc_t(uint8_t options);
BerElement* ber_alloc_plain();
BerElement* ber_alloc_der();
BerElement* ber_alloc_inline();
void ber_free_inline(BerElement* ber);
void ber_free(BerElement* ber, int freebuf);
BerElement* ber_copy_element(const BerElement* ber);
void ber_clear_element(BerElement* ber, uint8_t options);
void ber_reset_cursor(BerElement* ber, int was_writing);
BerElement* ber_init(const berval* bv);
int ber_flatten(const BerElement* ber, berval** bvp);
void ber_bvfree(berval* bv);
void ber_bvecfree(berval** bv);
berval* ber_bvdup(const berval* bv);
berval* ber_new_berval();
ber_len_t ber_take_bytes(BerElement* ber, char* dest, ber_len_t count);
int ber_append_bytes(BerElement* ber, const char* src, ber_len_t count, int outside_sequences);
int ber_pass_element(BerElement* ber);
void ber_dump(const BerElement* ber, int direction);
void ber_sos_dump(const void* sos);

// Views used by tests and by callers that need the raw bytes.
const char* ber_bytes_start(const BerElement* ber);
const char* ber_bytes_cursor(const BerElement* ber);
const char* ber_bytes_limit(const BerElement* ber);
void ber_set_string_refs(BerElement* ber, int32_t* utf8_ref, int32_t* version_ref);

// Encoding.
int ber_encode_tag(BerElement* ber, ber_tag_t tag, int outside_sequences);
int ber_encode_length(BerElement* ber, ber_len_t len, int outside_sequences);
// BER integers are two's complement, so the sign bit counts: 127 fits in the one byte 7F, while
// 128 takes 00 80 because 80 alone reads as -128.
int ber_encode_integer(BerElement* ber, int32_t value, ber_tag_t tag);
int ber_encode_enumerated(BerElement* ber, int32_t value, ber_tag_t tag);
int ber_encode_octets(BerElement* ber, const char* bytes, ber_len_t len, ber_tag_t tag);
int ber_encode_octets_raw(BerElement* ber, const char* bytes, ber_len_t len, ber_tag_t tag);
int ber_encode_string(BerElement* ber, const char* text, ber_tag_t tag);
int ber_encode_string_raw(BerElement* ber, const char* text, ber_tag_t tag);
// The length is in bits, unlike the byte counts of the octet calls: 10 bits occupy 2 bytes, with 6
// bits of the second one unused.
int ber_encode_bitstring(BerElement* ber, const unsigned char* bytes, ber_len_t bits, ber_tag_t tag);
int ber_encode_null(BerElement* ber, ber_tag_t tag);
int ber_encode_boolean(BerElement* ber, int value, ber_tag_t tag);
int ber_open_sequence(BerElement* ber, ber_tag_t tag);
int ber_open_set(BerElement* ber, ber_tag_t tag);
int ber_close_sequence(BerElement* ber);
int ber_close_set(BerElement* ber);
int ber_printf(BerElement* ber, const char* fmt, ...);
int ber_printf_w(BerElement* ber, const char* fmt, ...);

// Decoding.
ber_tag_t ber_decode_tag(BerElement* ber);
ber_tag_t ber_skip_tag(BerElement* ber, ber_len_t* len);
ber_tag_t ber_peek_tag(BerElement* ber, ber_len_t* len);
ber_tag_t ber_decode_integer(BerElement* ber, int32_t* value);
ber_tag_t ber_decode_boolean(BerElement* ber, int32_t* value);
ber_tag_t ber_decode_null(BerElement* ber);
ber_tag_t ber_decode_string_into(BerElement* ber, char* buf, ber_len_t* capacity, int translate);
ber_tag_t ber_decode_string(BerElement* ber, char** text, int translate);
ber_tag_t ber_decode_berval(BerElement* ber, berval** bv, int translate);
ber_tag_t ber_decode_bitstring(BerElement* ber, unsigned char** bytes, ber_len_t* bits);
// Starts a walk over a constructed element. The pointer stored in end is the limit to hand to
// ber_next_element on later steps, so keep it unchanged for the whole loop.
ber_tag_t ber_first_element(BerElement* ber, ber_len_t* len, char** end);
ber_tag_t ber_next_element(BerElement* ber, ber_len_t* len, const char* end);
ber_tag_t ber_quick_skip_tag(BerElement* ber, ber_len_t* len);
ber_tag_t ber_quick_peek_tag(BerElement* ber, ber_len_t* len);
ber_tag_t ber_quick_first_element(BerElement* ber, ber_len_t* len, char** end);
ber_tag_t ber_quick_integer_value(BerElement* ber, int32_t* value);
ber_tag_t ber_quick_string(BerElement* ber, char** text, ber_len_t* len);
ber_tag_t ber_string_in_place(BerElement* ber, char** text, ber_len_t* len);
void ber_terminate_in_place(BerElement* ber);
int ber_strings_in_place(BerElement* ber, char*** array);
ber_tag_t ber_scanf(BerElement* ber, const char* fmt, ...);
ber_tag_t ber_scanf_w(BerElement* ber, const char* fmt, ...);

// Transport.
Sockbuf* ber_sockbuf_alloc();
void ber_sockbuf_free(Sockbuf* sb);
void ber_sockbuf_set_socket(Sockbuf* sb, int fd);
int ber_sockbuf_socket(const Sockbuf* sb);
ber_tag_t ber_get_next(Sockbuf* sb, ber_len_t* len, BerElement* ber);
int ber_flush(Sockbuf* sb, BerElement* ber, int freeit);
ber_tag_t fber_get_next(Sockbuf* sb, BerElement* ber);
ber_tag_t fber_get_next_nb(Sockbuf* sb, BerElement* ber, long* progress);
int ber_flush_nb(Sockbuf* sb, BerElement* ber);

}  // namespace qbscore
