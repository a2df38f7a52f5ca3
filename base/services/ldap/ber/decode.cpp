// BER decoding: tags, lengths, primitive readers, quick in-place readers and ber_scanf.
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "ber/ber_internal.h"
#include "client/debug.h"
#include "qfn/ber.h"

namespace qbscore {

namespace {

bool translating(const BerElement* ber) { return ber->ber_version_ref && *ber->ber_version_ref >= 3; }

ber_len_t bytes_left(const BerElement* ber) {
  return ber->ber_limit > ber->ber_cursor ? static_cast<ber_len_t>(ber->ber_limit - ber->ber_cursor) : 0;
}

const uint8_t* cursor_octets(const BerElement* ber) {
  return reinterpret_cast<const uint8_t*>(ber->ber_cursor);
}

// The length octets at p (size bytes there): the shared reader's definite forms, and the
// octet 0x80 alone, which reads as length 0 here. The octets used, 0 when malformed.
size_t read_length(const uint8_t* p, size_t size, ber_len_t* len) {
  if (size > 0 && p[0] == 0x80) {
    *len = 0;
    return 1;
  }
  return qfn::ber::ReadLength(p, size, len, 4);
}

// The identifier (at most maxTagOctets) and length at the cursor; the cursor moves past
// them only when both were read.
ber_tag_t read_header(BerElement* ber, ber_len_t* len, size_t maxTagOctets) {
  const uint8_t* p = cursor_octets(ber);
  size_t left = bytes_left(ber);
  ber_tag_t tag = 0;
  size_t tagSize = qfn::ber::ReadTag(p, left, &tag, maxTagOctets);
  if (tagSize == 0) return LBER_ERROR;
  ber_len_t value = 0;
  size_t lengthSize = read_length(p + tagSize, left - tagSize, &value);
  if (lengthSize == 0) return LBER_ERROR;
  ber->ber_cursor += tagSize + lengthSize;
  if (len) *len = value;
  return tag;
}

// INTEGER contents of at most four octets, sign-extended.
int32_t integer_contents(const char* content, ber_len_t len) {
  int64_t value = 0;
  qfn::ber::ReadSigned(reinterpret_cast<const uint8_t*>(content), len, &value);
  return static_cast<int32_t>(value);
}

}  // namespace

ber_tag_t ber_decode_tag(BerElement* ber) {
  ber_tag_t tag = 0;
  size_t size = qfn::ber::ReadTag(cursor_octets(ber), bytes_left(ber), &tag, 4);
  if (size == 0) return LBER_ERROR;
  ber->ber_cursor += size;
  return tag;
}

ber_tag_t ber_skip_tag(BerElement* ber, ber_len_t* len) { return read_header(ber, len, 4); }

ber_tag_t ber_peek_tag(BerElement* ber, ber_len_t* len) {
  char* saved = ber->ber_cursor;
  ber_tag_t tag = ber_skip_tag(ber, len);
  ber->ber_cursor = saved;
  return tag;
}

ber_tag_t ber_decode_integer(BerElement* ber, int32_t* value) {
  ber_len_t len;
  ber_tag_t tag = ber_skip_tag(ber, &len);
  if (tag == LBER_ERROR || len > 4 || len > bytes_left(ber)) return LBER_ERROR;
  if (value) *value = integer_contents(ber->ber_cursor, len);
  ber->ber_cursor += len;
  return tag;
}

ber_tag_t ber_decode_boolean(BerElement* ber, int32_t* value) { return ber_decode_integer(ber, value); }

ber_tag_t ber_decode_null(BerElement* ber) {
  ber_len_t len;
  ber_tag_t tag = ber_skip_tag(ber, &len);
  if (tag == LBER_ERROR || len != 0) return LBER_ERROR;
  return tag;
}

ber_tag_t ber_decode_string_into(BerElement* ber, char* buf, ber_len_t* capacity, int translate) {
  ber_len_t len;
  ber_tag_t tag = ber_skip_tag(ber, &len);
  if (tag == LBER_ERROR || buf == nullptr || capacity == nullptr || len >= *capacity) return LBER_ERROR;
  if (len > bytes_left(ber) || ber_take_bytes(ber, buf, len) != len) return LBER_ERROR;
  buf[len] = '\0';
  if (translate && len > 0 && translating(ber)) {
    char* text = static_cast<char*>(malloc(len + 1));
    if (text == nullptr) return LBER_ERROR;
    memcpy(text, buf, len + 1);
    ber_len_t tlen = len + 1;
    if (xlate_utf8_to_local(&text, &tlen, 1) != 0) {
      free(text);
      return LBER_ERROR;
    }
    // The translated text carries its zero byte; its length without it.
    ber_len_t textlen = static_cast<ber_len_t>(strnlen(text, tlen));
    if (textlen + 1 > *capacity) {
      free(text);
      return LBER_ERROR;
    }
    memcpy(buf, text, textlen);
    buf[textlen] = '\0';
    free(text);
    len = textlen;
  }
  *capacity = len;
  return tag;
}

static ber_tag_t read_counted(BerElement* ber, char** out, ber_len_t* outlen, int translate) {
  *out = nullptr;
  ber_len_t len;
  ber_tag_t tag = ber_skip_tag(ber, &len);
  if (tag == LBER_ERROR || len == 0xFFFFFFFFu || len > bytes_left(ber)) return LBER_ERROR;
  char* text = static_cast<char*>(malloc(len + 1));
  if (text == nullptr) return LBER_ERROR;
  if (ber_take_bytes(ber, text, len) != len) {
    free(text);
    return LBER_ERROR;
  }
  text[len] = '\0';
  if (translate && len > 0 && translating(ber)) {
    ber_len_t tlen = len + 1;
    if (xlate_utf8_to_local(&text, &tlen, 1) != 0) {
      free(text);
      return LBER_ERROR;
    }
    len = static_cast<ber_len_t>(strnlen(text, tlen));
  }
  *out = text;
  if (outlen) *outlen = len;
  return tag;
}

ber_tag_t ber_decode_string(BerElement* ber, char** text, int translate) {
  if (text == nullptr) return LBER_ERROR;
  return read_counted(ber, text, nullptr, translate);
}

ber_tag_t ber_decode_berval(BerElement* ber, berval** bvp, int translate) {
  if (bvp == nullptr) return LBER_ERROR;
  auto* bv = static_cast<berval*>(malloc(sizeof(berval)));
  *bvp = bv;
  if (bv == nullptr) return LBER_ERROR;
  char* bytes;
  ber_len_t len = 0;
  ber_tag_t tag = read_counted(ber, &bytes, &len, translate);
  if (tag == LBER_ERROR) {
    free(bv);
    *bvp = nullptr;
    return LBER_ERROR;
  }
  bv->bv_val = bytes;
  bv->bv_len = len;
  return tag;
}

// A bit string carries at least its spare-bits octet; a zero-length one is refused.
ber_tag_t ber_decode_bitstring(BerElement* ber, unsigned char** bytes, ber_len_t* bits) {
  if (bytes == nullptr || bits == nullptr) return LBER_ERROR;
  *bytes = nullptr;
  ber_len_t len;
  ber_tag_t tag = ber_skip_tag(ber, &len);
  if (tag == LBER_ERROR || len == 0 || len > bytes_left(ber)) return LBER_ERROR;
  unsigned char spare;
  if (ber_take_bytes(ber, reinterpret_cast<char*>(&spare), 1) != 1 || spare > 7) return LBER_ERROR;
  ber_len_t count = len - 1;
  auto* block = static_cast<unsigned char*>(malloc(count ? count : 1));
  if (block == nullptr) return LBER_ERROR;
  if (count && ber_take_bytes(ber, reinterpret_cast<char*>(block), count) != count) {
    free(block);
    return LBER_ERROR;
  }
  if (count == 0 && spare != 0) {
    free(block);
    return LBER_ERROR;
  }
  *bytes = block;
  *bits = count * 8 - spare;
  return tag;
}

ber_tag_t ber_first_element(BerElement* ber, ber_len_t* len, char** end) {
  ber_len_t outer;
  if (ber_skip_tag(ber, &outer) == LBER_ERROR) return LBER_ERROR;
  if (outer > bytes_left(ber)) return LBER_ERROR;
  *end = ber->ber_cursor + outer;
  if (outer == 0) return LBER_ERROR;
  return ber_peek_tag(ber, len);
}

ber_tag_t ber_next_element(BerElement* ber, ber_len_t* len, const char* end) {
  if (ber->ber_cursor >= end) return LBER_ERROR;
  return ber_peek_tag(ber, len);
}

// Quick readers work straight on the buffer; one-octet tags only.
ber_tag_t ber_quick_skip_tag(BerElement* ber, ber_len_t* len) { return read_header(ber, len, 1); }

ber_tag_t ber_quick_peek_tag(BerElement* ber, ber_len_t* len) {
  char* saved = ber->ber_cursor;
  ber_tag_t tag = ber_quick_skip_tag(ber, len);
  ber->ber_cursor = saved;
  return tag;
}

ber_tag_t ber_quick_first_element(BerElement* ber, ber_len_t* len, char** end) {
  ber_len_t outer;
  if (ber_quick_skip_tag(ber, &outer) == LBER_ERROR || outer > bytes_left(ber)) return LBER_ERROR;
  *end = ber->ber_cursor + outer;
  return ber_quick_peek_tag(ber, len);
}

ber_tag_t ber_quick_integer_value(BerElement* ber, int32_t* value) {
  ber_len_t len;
  char* saved = ber->ber_cursor;
  ber_tag_t tag = ber_quick_skip_tag(ber, &len);
  if (tag == LBER_ERROR || len > 4 || len >= 0x7FFFFFF0u || len > bytes_left(ber)) {
    ber->ber_cursor = saved;
    return LBER_ERROR;
  }
  if (value) *value = integer_contents(ber->ber_cursor, len);
  ber->ber_cursor += len;
  return tag;
}

ber_tag_t ber_quick_string(BerElement* ber, char** text, ber_len_t* lenp) {
  ber_len_t len;
  char* saved = ber->ber_cursor;
  ber_tag_t tag = ber_quick_skip_tag(ber, &len);
  if (tag == LBER_ERROR || len >= 0x7FFFFFF0u || len > bytes_left(ber)) {
    ber->ber_cursor = saved;
    return LBER_ERROR;
  }
  char* copy = static_cast<char*>(malloc(len + 1));
  if (copy == nullptr) return LBER_ERROR;
  memcpy(copy, ber->ber_cursor, len);
  copy[len] = '\0';
  ber->ber_cursor += len;
  *text = copy;
  if (lenp) *lenp = len;
  return tag;
}

ber_tag_t ber_string_in_place(BerElement* ber, char** text, ber_len_t* lenp) {
  ber_len_t len;
  char* saved = ber->ber_cursor;
  ber_tag_t tag = ber_quick_skip_tag(ber, &len);
  if (tag == LBER_ERROR || len >= 0x7FFFFFF0u || len > bytes_left(ber) || ber->ber_cursor + len < ber->ber_cursor) {
    ber->ber_cursor = saved;
    return LBER_ERROR;
  }
  *text = ber->ber_cursor;
  if (lenp) *lenp = len;
  ber->ber_cursor += len;
  if (ber->ber_pending_nul) *ber->ber_pending_nul = '\0';
  ber->ber_pending_nul = ber->ber_cursor;
  return tag;
}

void ber_terminate_in_place(BerElement* ber) {
  if (ber && ber->ber_pending_nul) {
    *ber->ber_pending_nul = '\0';
    ber->ber_pending_nul = nullptr;
  }
}

int ber_strings_in_place(BerElement* ber, char*** array) {
  *array = nullptr;
  ber_len_t len;
  char* end;
  if (ber_quick_first_element(ber, &len, &end) == LBER_ERROR) return 0;
  size_t slots = 16, n = 0;
  char** out = static_cast<char**>(calloc(slots, sizeof(char*)));
  if (out == nullptr) return -1;
  while (ber->ber_cursor < end && ber_quick_peek_tag(ber, &len) != LBER_ERROR) {
    if (n + 1 >= slots) {
      size_t grown = slots < 1024 ? slots * 2 : slots + 1024;
      char** bigger = static_cast<char**>(realloc(out, grown * sizeof(char*)));
      if (bigger == nullptr) {
        free(out);
        return -1;
      }
      out = bigger;
      slots = grown;
    }
    if (ber_string_in_place(ber, &out[n], nullptr) == LBER_ERROR) {
      free(out);
      return -1;
    }
    ++n;
  }
  out[n] = nullptr;
  *array = out;
  return 0;
}

namespace {

template <typename T>
ber_tag_t read_list(BerElement* ber, T*** out, bool translate, ber_tag_t previous,
                    ber_tag_t (*reader)(BerElement*, T**, int)) {
  *out = nullptr;
  ber_len_t len;
  char* end;
  // An empty SEQUENCE OF or SET OF gives no array; one that is missing or cut short
  // is an error, not an empty list.
  char* start = ber->ber_cursor;
  ber_len_t outer = 0;
  if (ber_skip_tag(ber, &outer) == LBER_ERROR || outer > bytes_left(ber)) return LBER_ERROR;
  ber->ber_cursor = start;
  if (ber_first_element(ber, &len, &end) == LBER_ERROR) return previous;
  size_t slots = 0, n = 0;
  T** array = nullptr;
  ber_tag_t rc = previous;
  for (ber_tag_t tag = 0; tag != LBER_ERROR; tag = ber_next_element(ber, &len, end)) {
    if (n + 1 >= slots) {
      size_t grown = slots == 0 ? 2 : slots < 1024 ? slots * 2 : slots + 1024;
      T** bigger = static_cast<T**>(realloc(array, grown * sizeof(T*)));
      if (bigger == nullptr) {
        for (size_t i = 0; i < n; ++i) free(array[i]);
        free(array);
        return LBER_ERROR;
      }
      array = bigger;
      slots = grown;
    }
    array[n] = nullptr;
    rc = reader(ber, &array[n], translate ? 1 : 0);
    if (rc == LBER_ERROR) break;
    ++n;
  }
  if (array) array[n] = nullptr;
  *out = array;
  return rc;
}

ber_tag_t vscanf_element(BerElement* ber, const char* fmt, va_list ap, bool raw, const char* name) {
  if (ber == nullptr || fmt == nullptr) return LBER_ERROR;
  if (ldap_debug_on(LDBG_BER)) {
    if (ber->ber_cursor == ber->ber_base) {
      ldap_debug_printf(LDBG_BER, "%s fmt (%s) ber:\n", name, fmt);
      ber_dump(ber, 1);
    } else {
      ldap_debug_printf(LDBG_BER, "%s fmt (%s) offset=%ld length=%ld\n", name, fmt,
                        static_cast<long>(ber->ber_cursor - ber->ber_base), static_cast<long>(ber->ber_limit - ber->ber_base));
    }
  }
  bool utf8 = ber->ber_utf8_ref && *ber->ber_utf8_ref;
  int translate = (raw || utf8) ? 0 : 1;
  ber_tag_t rc = 0;
  for (const char* f = fmt; *f && rc != LBER_ERROR; ++f) {
    ber_len_t len;
    switch (*f) {
      case 'a': rc = ber_decode_string(ber, va_arg(ap, char**), translate); break;
      case 's': {
        char* buf = va_arg(ap, char*);
        ber_len_t* cap = va_arg(ap, ber_len_t*);
        rc = ber_decode_string_into(ber, buf, cap, translate);
        break;
      }
      case 'O': rc = ber_decode_berval(ber, va_arg(ap, berval**), translate); break;
      case 'o': {
        berval* bv = va_arg(ap, berval*);
        bv->bv_val = nullptr;
        rc = ber_peek_tag(ber, &bv->bv_len);
        if (rc != LBER_ERROR) rc = ber_decode_string(ber, &bv->bv_val, translate);
        break;
      }
      case 'B': {
        unsigned char** bytes = va_arg(ap, unsigned char**);
        ber_len_t* bits = va_arg(ap, ber_len_t*);
        rc = ber_decode_bitstring(ber, bytes, bits);
        break;
      }
      case 'b': rc = ber_decode_boolean(ber, va_arg(ap, int32_t*)); break;
      case 'e':
      case 'i': rc = ber_decode_integer(ber, va_arg(ap, int32_t*)); break;
      case 'l': {
        ber_len_t* out = va_arg(ap, ber_len_t*);
        rc = ber_peek_tag(ber, out);
        break;
      }
      case 'n': rc = ber_decode_null(ber); break;
      case 't': {
        ber_tag_t* out = va_arg(ap, ber_tag_t*);
        rc = ber_peek_tag(ber, &len);
        *out = rc;
        break;
      }
      case 'T': {
        ber_tag_t* out = va_arg(ap, ber_tag_t*);
        rc = ber_skip_tag(ber, &len);
        *out = rc;
        break;
      }
      case 'v': rc = read_list<char>(ber, va_arg(ap, char***), translate, rc, ber_decode_string); break;
      case 'V': rc = read_list<berval>(ber, va_arg(ap, berval***), translate, rc, ber_decode_berval); break;
      case 'x':
        rc = ber_skip_tag(ber, &len);
        if (rc != LBER_ERROR) ber->ber_cursor += len < bytes_left(ber) ? len : bytes_left(ber);
        break;
      case '{':
      case '[':
        if (f[1] != 'v' && f[1] != 'V') rc = ber_skip_tag(ber, &len);
        break;
      case '}':
      case ']': break;
      default:
        ldap_debug_printf(LDBG_BER, "unknown fmt %c\n", *f);
        rc = LBER_ERROR;
        break;
    }
  }
  return rc;
}

}  // namespace

ber_tag_t ber_scanf(BerElement* ber, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  ber_tag_t rc = vscanf_element(ber, fmt, ap, false, "ber_scanf");
  va_end(ap);
  return rc;
}

ber_tag_t ber_scanf_w(BerElement* ber, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  ber_tag_t rc = vscanf_element(ber, fmt, ap, true, "ber_scanf_w");
  va_end(ap);
  return rc;
}

}  // namespace qbscore
