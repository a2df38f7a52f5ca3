// BER encoding: primitive writers, sequences and the ber_printf format language.
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "ber/ber_internal.h"
#include "client/debug.h"
#include "qfn/ber.h"
#include "qfn/bytes.h"

namespace qbscore {

namespace {

constexpr ber_tag_t kTagBoolean = 0x01, kTagInteger = 0x02, kTagBitString = 0x03, kTagOctets = 0x04,
                    kTagNull = 0x05, kTagEnumerated = 0x0A, kTagSequence = 0x30, kTagSet = 0x31;

ber_tag_t pick(ber_tag_t tag, ber_tag_t fallback) { return tag == LBER_DEFAULT ? fallback : tag; }

bool is_inline(const BerElement* ber) { return (ber->ber_flags & LBER_INLINE) != 0; }

void put_tag_bytes(char* out, ber_tag_t tag, int size) {
  for (int i = 0; i < size; ++i) out[i] = static_cast<char>((tag >> (8 * (size - 1 - i))) & 0xFF);
}

int write_integer(BerElement* ber, int32_t value, ber_tag_t tag) {
  int tsize = ber_encode_tag(ber, tag, 0);
  if (tsize < 0) return -1;
  uint8_t content[qfn::ber::kMaxInteger];
  int size = static_cast<int>(qfn::ber::WriteSigned(content, value));
  int lsize = ber_encode_length(ber, static_cast<ber_len_t>(size), 0);
  if (lsize < 0) return -1;
  if (ber_append_bytes(ber, reinterpret_cast<const char*>(content), static_cast<ber_len_t>(size),
                       0) != size)
    return -1;
  return tsize + lsize + size;
}

// Fast writers of the inline kind: one-byte tags, fixed four-byte lengths.
int quick_need(BerElement* ber, ber_len_t need) {
  if (ber->ber_cursor + need >= ber->ber_limit) return ber_grow_fast(ber, need);
  return 0;
}

// The long form with four length octets that the inline kind always takes.
void put_long_length(char* p, uint32_t length) {
  qfn::ber::WriteLength(reinterpret_cast<uint8_t*>(p), length, 4);
}

int32_t* inline_stack(BerElement* ber) { return static_cast<int32_t*>(ber->ber_open); }

}  // namespace

int ber_tag_size(ber_tag_t tag) {
  for (int i = 3; i >= 1; --i) {
    if ((tag >> (8 * i)) & 0xFF) return i + 1;
  }
  return 1;
}

int ber_encode_tag(BerElement* ber, ber_tag_t tag, int outside_sequences) {
  int size = ber_tag_size(tag);
  char bytes[4];
  put_tag_bytes(bytes, tag, size);
  return ber_append_bytes(ber, bytes, static_cast<ber_len_t>(size), outside_sequences) == size ? size : -1;
}

int ber_encode_length(BerElement* ber, ber_len_t len, int outside_sequences) {
  uint8_t bytes[qfn::ber::kMaxLength];
  int size = static_cast<int>(qfn::ber::WriteLength(bytes, len));
  return ber_append_bytes(ber, reinterpret_cast<const char*>(bytes), static_cast<ber_len_t>(size),
                          outside_sequences) == size
             ? size
             : -1;
}

int ber_encode_integer(BerElement* ber, int32_t value, ber_tag_t tag) { return write_integer(ber, value, pick(tag, kTagInteger)); }
int ber_encode_enumerated(BerElement* ber, int32_t value, ber_tag_t tag) {
  return write_integer(ber, value, pick(tag, kTagEnumerated));
}

int ber_encode_octets_raw(BerElement* ber, const char* bytes, ber_len_t len, ber_tag_t tag) {
  int tsize = ber_encode_tag(ber, pick(tag, kTagOctets), 0);
  if (tsize < 0) return -1;
  int lsize = ber_encode_length(ber, len, 0);
  if (lsize < 0) return -1;
  if (len > 0 && (bytes == nullptr || ber_append_bytes(ber, bytes, len, 0) != static_cast<int>(len))) return -1;
  return tsize + lsize + static_cast<int>(len);
}

int ber_encode_octets(BerElement* ber, const char* bytes, ber_len_t len, ber_tag_t tag) {
  int tsize = ber_encode_tag(ber, pick(tag, kTagOctets), 0);
  if (tsize < 0) return -1;
  char* converted = nullptr;
  ber_len_t clen = len;
  if (len > 0) {
    if (bytes == nullptr) return -1;
    converted = static_cast<char*>(calloc(len + 1, 1));
    if (converted == nullptr) return -1;
    memcpy(converted, bytes, len);
    if (ber->ber_version_ref && *ber->ber_version_ref >= 3) {
      if (xlate_local_to_utf8(&converted, &clen, 1) != 0) {
        free(converted);
        return -1;
      }
    }
  }
  int lsize = ber_encode_length(ber, clen, 0);
  int ok = lsize >= 0 && (clen == 0 || ber_append_bytes(ber, converted, clen, 0) == static_cast<int>(clen));
  free(converted);
  return ok ? tsize + lsize + static_cast<int>(clen) : -1;
}

int ber_encode_string(BerElement* ber, const char* text, ber_tag_t tag) {
  return ber_encode_octets(ber, text, text ? static_cast<ber_len_t>(strlen(text)) : 0, tag);
}
int ber_encode_string_raw(BerElement* ber, const char* text, ber_tag_t tag) {
  return ber_encode_octets_raw(ber, text, text ? static_cast<ber_len_t>(strlen(text)) : 0, tag);
}

int ber_encode_bitstring(BerElement* ber, const unsigned char* bytes, ber_len_t bits, ber_tag_t tag) {
  ber_len_t count = (bits + 7) / 8;
  unsigned char spare = static_cast<unsigned char>(count * 8 - bits);
  int tsize = ber_encode_tag(ber, pick(tag, kTagBitString), 0);
  if (tsize < 0) return -1;
  int lsize = ber_encode_length(ber, count + 1, 0);
  if (lsize < 0) return -1;
  char s = static_cast<char>(spare);
  if (ber_append_bytes(ber, &s, 1, 0) != 1) return -1;
  if (count && ber_append_bytes(ber, reinterpret_cast<const char*>(bytes), count, 0) != static_cast<int>(count)) return -1;
  return tsize + lsize + static_cast<int>(count) + 1;
}

int ber_encode_null(BerElement* ber, ber_tag_t tag) {
  int tsize = ber_encode_tag(ber, pick(tag, kTagNull), 0);
  if (tsize < 0) return -1;
  if (ber_encode_length(ber, 0, 0) != 1) return -1;
  return tsize + 1;
}

int ber_encode_boolean(BerElement* ber, int value, ber_tag_t tag) {
  int tsize = ber_encode_tag(ber, pick(tag, kTagBoolean), 0);
  if (tsize < 0) return -1;
  char bytes[2] = {1, static_cast<char>(value ? 0xFF : 0x00)};
  if (ber_append_bytes(ber, bytes, 2, 0) != 2) return -1;
  return tsize + 2;
}

static int open_constructed(BerElement* ber, ber_tag_t tag) {
  int tsize = ber_tag_size(tag);
  auto* open = static_cast<BerSos*>(ber->ber_open);
  if (ber->ber_base == nullptr || ber->ber_cursor + tsize + 5 > ber->ber_limit ||
      (open && open->ptr + tsize + 5 > ber->ber_limit)) {
    if (ber_grow(ber, 1) != 0 && ber->ber_base == nullptr) return -1;
    open = static_cast<BerSos*>(ber->ber_open);
  }
  auto* sos = static_cast<BerSos*>(calloc(1, sizeof(BerSos)));
  if (sos == nullptr) return -1;
  sos->owner = ber;
  sos->first = open ? open->ptr : ber->ber_cursor;
  sos->tag = tag;
  sos->ptr = sos->first + tsize + 5;
  sos->next = open;
  ber->ber_open = sos;
  return 0;
}

int ber_open_sequence(BerElement* ber, ber_tag_t tag) { return open_constructed(ber, pick(tag, kTagSequence)); }
int ber_open_set(BerElement* ber, ber_tag_t tag) { return open_constructed(ber, pick(tag, kTagSet)); }

int ber_close_sequence(BerElement* ber) {
  auto* sos = static_cast<BerSos*>(ber->ber_open);
  if (sos == nullptr) return -1;
  ber_len_t len = sos->clen;
  bool der = (ber->ber_flags & LBER_USE_DER) != 0;
  int tsize = ber_tag_size(sos->tag);
  char header[4 + qfn::ber::kMaxLength];
  put_tag_bytes(header, sos->tag, tsize);
  // DER takes the shortest length; otherwise the five octets reserved at the open stay.
  auto* lp = reinterpret_cast<uint8_t*>(header + tsize);
  int lsize =
      static_cast<int>(der ? qfn::ber::WriteLength(lp, len) : qfn::ber::WriteLength(lp, len, 4));
  memcpy(sos->first, header, static_cast<size_t>(tsize + lsize));
  if (lsize != 5) memmove(sos->first + tsize + lsize, sos->first + tsize + 5, len);
  ber_len_t total = static_cast<ber_len_t>(tsize + lsize) + len;
  BerSos* outer = sos->next;
  if (outer == nullptr) {
    ber->ber_cursor = sos->first + total;
  } else {
    outer->clen += total;
    outer->ptr += total;
  }
  ber->ber_open = outer;
  free(sos);
  return static_cast<int>(total);
}

int ber_close_set(BerElement* ber) { return ber_close_sequence(ber); }

// Fast writers.
static int ber_quick_integer(BerElement* ber, int32_t value, ber_tag_t tag, ber_tag_t deftag) {
  unsigned char t = static_cast<unsigned char>(pick(tag, deftag) & 0xFF);
  if (value >= 0 && value <= 127) {
    if (quick_need(ber, 3)) return -1;
    ber->ber_cursor[0] = static_cast<char>(t);
    ber->ber_cursor[1] = 1;
    ber->ber_cursor[2] = static_cast<char>(value);
    ber->ber_cursor += 3;
    return 0;
  }
  if (quick_need(ber, 6)) return -1;
  ber->ber_cursor[0] = static_cast<char>(t);
  ber->ber_cursor[1] = 4;
  qfn::StoreBE32(reinterpret_cast<uint8_t*>(ber->ber_cursor + 2), static_cast<uint32_t>(value));
  ber->ber_cursor += 6;
  return 0;
}

static int ber_quick_octets(BerElement* ber, const char* bytes, ber_len_t len, ber_tag_t tag) {
  unsigned char t = static_cast<unsigned char>(pick(tag, kTagOctets) & 0xFF);
  if (len < 128) {
    if (quick_need(ber, len + 2)) return -1;
    ber->ber_cursor[0] = static_cast<char>(t);
    ber->ber_cursor[1] = static_cast<char>(len);
    ber->ber_cursor += 2;
  } else {
    if (quick_need(ber, len + 6)) return -1;
    ber->ber_cursor[0] = static_cast<char>(t);
    put_long_length(ber->ber_cursor + 1, len);
    ber->ber_cursor += 6;
  }
  if (len) memcpy(ber->ber_cursor, bytes, len);
  ber->ber_cursor += len;
  return 0;
}

static int ber_quick_bitstring(BerElement* ber, const unsigned char* bytes, ber_len_t bits, ber_tag_t tag) {
  unsigned char t = static_cast<unsigned char>(pick(tag, kTagBitString) & 0xFF);
  ber_len_t count = (bits + 7) / 8;
  if (count > 126) {
    if (quick_need(ber, count + 7)) return -1;
    ber->ber_cursor[0] = static_cast<char>(t);
    put_long_length(ber->ber_cursor + 1, count + 1);
    ber->ber_cursor += 6;
  } else {
    if (quick_need(ber, count + 3)) return -1;
    ber->ber_cursor[0] = static_cast<char>(t);
    ber->ber_cursor[1] = static_cast<char>(count + 1);
    ber->ber_cursor += 2;
  }
  *ber->ber_cursor++ = static_cast<char>(count * 8 - bits);
  if (count) memcpy(ber->ber_cursor, bytes, count);
  ber->ber_cursor += count;
  return 0;
}

static int ber_quick_null(BerElement* ber, ber_tag_t tag) {
  if (quick_need(ber, 2)) return -1;
  ber->ber_cursor[0] = static_cast<char>(pick(tag, kTagNull) & 0xFF);
  ber->ber_cursor[1] = 0;
  ber->ber_cursor += 2;
  return 0;
}

static int ber_quick_boolean(BerElement* ber, int value, ber_tag_t tag) {
  if (quick_need(ber, 3)) return -1;
  ber->ber_cursor[0] = static_cast<char>(pick(tag, kTagBoolean) & 0xFF);
  ber->ber_cursor[1] = 1;
  ber->ber_cursor[2] = static_cast<char>(value ? 0xFF : 0x00);
  ber->ber_cursor += 3;
  return 0;
}

static int ber_quick_open(BerElement* ber, ber_tag_t tag, ber_tag_t deftag) {
  int32_t* stack = inline_stack(ber);
  if (stack[0] >= kInlineMaxDepth) return -1;
  if (quick_need(ber, 6)) return -1;
  ber->ber_cursor[0] = static_cast<char>(pick(tag, deftag) & 0xFF);
  ber->ber_cursor[1] = static_cast<char>(0x84);
  ber->ber_cursor += 2;
  stack[++stack[0]] = static_cast<int32_t>(ber->ber_cursor - ber->ber_base);
  ber->ber_cursor += 4;
  return 0;
}

static int ber_quick_close(BerElement* ber) {
  int32_t* stack = inline_stack(ber);
  if (stack[0] <= 0) return -1;
  int32_t off = stack[stack[0]--];
  char* lenpos = ber->ber_base + off;
  qfn::StoreBE32(reinterpret_cast<uint8_t*>(lenpos),
                 static_cast<uint32_t>(ber->ber_cursor - (lenpos + 4)));
  return 0;
}

namespace {

enum class Writers { Translating, Raw };

int vprintf_element(BerElement* ber, const char* fmt, va_list ap, Writers writers, bool allow_fast) {
  if (ber == nullptr || fmt == nullptr) return -1;
  bool fast = allow_fast && is_inline(ber);
  auto octets = (writers == Writers::Raw) ? ber_encode_octets_raw : ber_encode_octets;
  int rc = 0;
  for (const char* f = fmt; *f; ++f) {
    ber_tag_t tag = ber->ber_elem_tag;
    switch (*f) {
      case 'b': {
        int v = va_arg(ap, int);
        rc = fast ? ber_quick_boolean(ber, v, tag) : ber_encode_boolean(ber, v, tag);
        break;
      }
      case 'e': {
        int v = va_arg(ap, int);
        rc = fast ? ber_quick_integer(ber, v, tag, kTagEnumerated) : ber_encode_enumerated(ber, v, tag);
        break;
      }
      case 'i': {
        int v = va_arg(ap, int);
        rc = fast ? ber_quick_integer(ber, v, tag, kTagInteger) : ber_encode_integer(ber, v, tag);
        break;
      }
      case 'n':
        rc = fast ? ber_quick_null(ber, tag) : ber_encode_null(ber, tag);
        break;
      case 'o': {
        const char* p = va_arg(ap, const char*);
        ber_len_t len = va_arg(ap, ber_len_t);
        rc = fast ? ber_quick_octets(ber, p, len, tag) : octets(ber, p, len, tag);
        break;
      }
      case 's': {
        const char* p = va_arg(ap, const char*);
        ber_len_t len = p ? static_cast<ber_len_t>(strlen(p)) : 0;
        rc = fast ? ber_quick_octets(ber, p, len, tag) : octets(ber, p, len, tag);
        break;
      }
      case 'B': {
        const unsigned char* p = va_arg(ap, const unsigned char*);
        ber_len_t bits = va_arg(ap, ber_len_t);
        rc = fast ? ber_quick_bitstring(ber, p, bits, tag) : ber_encode_bitstring(ber, p, bits, tag);
        break;
      }
      case 't':
        ber->ber_elem_tag = va_arg(ap, ber_tag_t);
        ber->ber_tag_once = 1;
        continue;  // the tag applies to the next letter
      case 'v': {
        char** list = va_arg(ap, char**);
        for (char** p = list; p && *p && rc != -1; ++p) {
          ber_len_t len = static_cast<ber_len_t>(strlen(*p));
          rc = fast ? ber_quick_octets(ber, *p, len, tag) : octets(ber, *p, len, tag);
        }
        break;
      }
      case 'V': {
        berval** list = va_arg(ap, berval**);
        for (berval** p = list; p && *p && rc != -1; ++p) {
          rc = fast ? ber_quick_octets(ber, (*p)->bv_val, (*p)->bv_len, tag) : octets(ber, (*p)->bv_val, (*p)->bv_len, tag);
        }
        break;
      }
      case '{':
        rc = fast ? ber_quick_open(ber, tag, kTagSequence) : ber_open_sequence(ber, tag);
        break;
      case '[':
        rc = fast ? ber_quick_open(ber, tag, kTagSet) : ber_open_set(ber, tag);
        break;
      case '}':
      case ']':
        rc = fast ? ber_quick_close(ber) : ber_close_sequence(ber);
        break;
      default:
        ldap_debug_printf(LDBG_BER, "unknown fmt %c\n", *f);
        rc = -1;
        break;
    }
    // A tag set by 't' covers exactly one following letter.
    if (ber->ber_tag_once) {
      ber->ber_tag_once = 0;
    }
    ber->ber_elem_tag = LBER_DEFAULT;
    if (rc == -1) return -1;
  }
  return rc;
}

}  // namespace

int ber_printf(BerElement* ber, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  Writers w = (ber && ber->ber_utf8_ref && *ber->ber_utf8_ref) ? Writers::Raw : Writers::Translating;
  int rc = vprintf_element(ber, fmt, ap, w, ber && is_inline(ber));
  va_end(ap);
  return rc;
}

int ber_printf_w(BerElement* ber, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  int rc = vprintf_element(ber, fmt, ap, Writers::Raw, true);
  va_end(ap);
  return rc;
}

}  // namespace qbscore
