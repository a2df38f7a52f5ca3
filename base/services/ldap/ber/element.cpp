// BER elements and counted strings: allocation, growth, copies and dumps.
#include <cstdlib>
#include <cstddef>
#include <cstring>
#include <utility>
#include <vector>

#include "ber/ber_internal.h"
#include "client/debug.h"

namespace qbscore {

namespace {

struct InlineBlock {
  BerElement element;
  char buffer[kInlineBufferSize];
  int32_t stack[kInlineMaxDepth + 1];
};

bool is_inline(const BerElement* ber) { return (ber->ber_flags & LBER_INLINE) != 0; }

char* inline_buffer(BerElement* ber) { return reinterpret_cast<InlineBlock*>(ber)->buffer; }

}  // namespace

BerElement* ber_alloc_t(uint8_t options) {
  auto* ber = static_cast<BerElement*>(calloc(1, sizeof(BerElement)));
  if (ber == nullptr) return nullptr;
  ber->ber_elem_tag = LBER_DEFAULT;
  ber->ber_flags = options;
  return ber;
}

BerElement* ber_alloc_plain() { return ber_alloc_t(0); }
BerElement* ber_alloc_der() { return ber_alloc_t(LBER_USE_DER); }

BerElement* ber_alloc_inline() {
  auto* block = static_cast<InlineBlock*>(calloc(1, sizeof(InlineBlock)));
  if (block == nullptr) return nullptr;
  BerElement* ber = &block->element;
  ber->ber_base = ber->ber_cursor = block->buffer;
  ber->ber_limit = block->buffer + kInlineBufferSize;
  ber->ber_open = block->stack;
  ber->ber_flags = LBER_INLINE;
  ber->ber_elem_tag = LBER_DEFAULT;
  return ber;
}

void ber_free_inline(BerElement* ber) {
  if (ber == nullptr) return;
  if (is_inline(ber)) {
    if (ber->ber_base != inline_buffer(ber)) free(ber->ber_base);
    free(ber);
    return;
  }
  free(ber->ber_base);
  free(ber);
}

void ber_free(BerElement* ber, int freebuf) {
  if (ber == nullptr) return;
  if (is_inline(ber)) {
    // The inline kind is one allocation; only a moved buffer is separate.
    if (freebuf && ber->ber_base != inline_buffer(ber)) free(ber->ber_base);
    free(ber);
    return;
  }
  // Open sequence records still hanging off an abandoned encoding.
  auto* sos = static_cast<BerSos*>(ber->ber_open);
  while (sos) {
    BerSos* next = sos->next;
    free(sos);
    sos = next;
  }
  if (freebuf && ber->ber_base) free(ber->ber_base);
  free(ber);
}

BerElement* ber_copy_element(const BerElement* ber) {
  auto* copy = static_cast<BerElement*>(malloc(sizeof(BerElement)));
  if (copy == nullptr) return nullptr;
  *copy = *ber;
  copy->ber_flags &= static_cast<uint8_t>(~LBER_INLINE);
  copy->ber_open = nullptr;
  return copy;
}

void ber_clear_element(BerElement* ber, uint8_t options) {
  memset(ber, 0, sizeof *ber);
  ber->ber_elem_tag = LBER_DEFAULT;
  ber->ber_flags = options;
}

void ber_reset_cursor(BerElement* ber, int was_writing) {
  if (was_writing) {
    ber->ber_limit = ber->ber_cursor;
    ber->ber_cursor = ber->ber_base;
  } else {
    ber->ber_cursor = ber->ber_limit;
  }
  ber->ber_xfer = nullptr;
}

BerElement* ber_init(const berval* bv) {
  if (bv == nullptr) return nullptr;
  BerElement* ber = ber_alloc_t(0);
  if (ber == nullptr) return nullptr;
  if (bv->bv_len > 0 && ber_append_bytes(ber, bv->bv_val, bv->bv_len, 1) != static_cast<int>(bv->bv_len)) {
    ber_free(ber, 1);
    return nullptr;
  }
  ber_reset_cursor(ber, 1);
  return ber;
}

int ber_flatten(const BerElement* ber, berval** bvp) {
  if (bvp == nullptr) return -1;
  *bvp = nullptr;
  auto* bv = static_cast<berval*>(malloc(sizeof(berval)));
  if (bv == nullptr) return -1;
  if (ber == nullptr) {
    bv->bv_len = 0;
    bv->bv_val = nullptr;
  } else {
    ber_len_t len = static_cast<ber_len_t>(ber->ber_cursor - ber->ber_base);
    bv->bv_val = static_cast<char*>(malloc(len + 1));
    if (bv->bv_val == nullptr) {
      free(bv);
      return -1;
    }
    if (len) memcpy(bv->bv_val, ber->ber_base, len);
    bv->bv_val[len] = '\0';
    bv->bv_len = len;
  }
  *bvp = bv;
  return 0;
}

void ber_bvfree(berval* bv) {
  if (bv == nullptr) return;
  free(bv->bv_val);
  free(bv);
}

void ber_bvecfree(berval** bv) {
  if (bv == nullptr) return;
  for (berval** p = bv; *p; ++p) ber_bvfree(*p);
  free(bv);
}

berval* ber_bvdup(const berval* bv) {
  if (bv == nullptr) return nullptr;
  auto* copy = static_cast<berval*>(malloc(sizeof(berval)));
  if (copy == nullptr) return nullptr;
  copy->bv_val = static_cast<char*>(malloc(bv->bv_len + 1));
  if (copy->bv_val == nullptr) {
    free(copy);
    return nullptr;
  }
  if (bv->bv_len) memcpy(copy->bv_val, bv->bv_val, bv->bv_len);
  copy->bv_val[bv->bv_len] = '\0';
  copy->bv_len = bv->bv_len;
  return copy;
}

berval* ber_new_berval() { return static_cast<berval*>(malloc(sizeof(berval))); }

ber_len_t ber_take_bytes(BerElement* ber, char* dest, ber_len_t count) {
  ber_len_t left = ber->ber_limit > ber->ber_cursor ? static_cast<ber_len_t>(ber->ber_limit - ber->ber_cursor) : 0;
  ber_len_t n = count < left ? count : left;
  if (n) memcpy(dest, ber->ber_cursor, n);
  ber->ber_cursor += n;
  return n;
}

// Growth in whole 1024-byte units, keeping every pointer at its offset.
int ber_grow(BerElement* ber, ber_len_t count) {
  if (is_inline(ber)) return ber_grow_fast(ber, count);
  long held_bytes = ber->ber_base ? (ber->ber_limit - ber->ber_base + 1) : 0;
  long held_units = held_bytes / 1024;
  long need_units = count < 1024 ? 1 : (static_cast<long>(count) + 1023) / 1024;
  long new_size = (held_units + need_units) * 1024;
  // Offsets are taken before the buffer may move.
  char* old = ber->ber_base;
  ptrdiff_t cursor_at = old ? ber->ber_cursor - old : 0;
  std::vector<std::pair<ptrdiff_t, ptrdiff_t>> open_at;
  for (auto* sos = static_cast<BerSos*>(ber->ber_open); sos; sos = sos->next) open_at.emplace_back(sos->first - old, sos->ptr - old);
  char* grown = static_cast<char*>(realloc(old, static_cast<size_t>(new_size) + 1));
  if (grown == nullptr) return -1;
  ber->ber_cursor = grown + cursor_at;
  size_t i = 0;
  for (auto* sos = static_cast<BerSos*>(ber->ber_open); sos; sos = sos->next, ++i) {
    sos->first = grown + open_at[i].first;
    sos->ptr = grown + open_at[i].second;
  }
  ber->ber_base = grown;
  ber->ber_limit = grown + new_size;
  return 0;
}

// Growth of the fast encoder: at least doubles; offsets, not pointers, are kept.
int ber_grow_fast(BerElement* ber, ber_len_t count) {
  size_t used = static_cast<size_t>(ber->ber_cursor - ber->ber_base);
  size_t extra = count > used ? count : used;
  char* fresh = static_cast<char*>(malloc(used + extra));
  if (fresh == nullptr) return -1;
  if (used) memcpy(fresh, ber->ber_base, used);
  if (!(is_inline(ber) && ber->ber_base == inline_buffer(ber))) free(ber->ber_base);
  ber->ber_base = fresh;
  ber->ber_cursor = fresh + used;
  ber->ber_limit = fresh + used + extra;
  return 0;
}

int ber_append_bytes(BerElement* ber, const char* src, ber_len_t count, int outside_sequences) {
  auto* sos = static_cast<BerSos*>(ber->ber_open);
  if (!outside_sequences && sos != nullptr && !is_inline(ber)) {
    if (sos->ptr + count > ber->ber_limit && ber_grow(ber, count) != 0) return -1;
    sos = static_cast<BerSos*>(ber->ber_open);
    if (count) memcpy(sos->ptr, src, count);
    sos->ptr += count;
    sos->clen += count;
    return static_cast<int>(count);
  }
  if (ber->ber_base == nullptr || ber->ber_cursor + count > ber->ber_limit) {
    if (ber_grow(ber, count) != 0) return -1;
  }
  if (count) memcpy(ber->ber_cursor, src, count);
  ber->ber_cursor += count;
  return static_cast<int>(count);
}

int ber_pass_element(BerElement* ber) {
  ber_len_t len = 0;
  if (ber_skip_tag(ber, &len) == LBER_ERROR) return -1;
  ber_len_t left = static_cast<ber_len_t>(ber->ber_limit - ber->ber_cursor);
  ber->ber_cursor += len < left ? len : left;
  return 0;
}

void ber_dump(const BerElement* ber, int direction) {
  ldap_debug_printf(LDBG_BER, "ber_dump: buf=%p ptr=%p end=%p\n", static_cast<void*>(ber->ber_base),
                    static_cast<void*>(ber->ber_cursor), static_cast<void*>(ber->ber_limit));
  if (!ldap_debug_on(LDBG_BER)) return;
  if (direction == 1) {
    ldap_debug_printf(LDBG_BER, "          current len=%ld, contents:\n", static_cast<long>(ber->ber_limit - ber->ber_cursor));
    std::string shown = ldap_masked_packet(ber->ber_cursor, ber->ber_limit - ber->ber_cursor);
    ldap_hex_dump(shown.data(), static_cast<long>(shown.size()), nullptr);
  } else {
    ldap_debug_printf(LDBG_BER, "          current len=%ld, contents:\n", static_cast<long>(ber->ber_cursor - ber->ber_base));
    std::string shown = ldap_masked_packet(ber->ber_base, ber->ber_cursor - ber->ber_base);
    ldap_hex_dump(shown.data(), static_cast<long>(shown.size()), nullptr);
  }
}

void ber_sos_dump(const void* first) {
  ldap_debug_printf(LDBG_BER, "*** sos dump ***\n");
  for (auto* sos = static_cast<const BerSos*>(first); sos; sos = sos->next) {
    ldap_debug_printf(LDBG_BER, "ber_sos_dump: clen=%ld first=%p ptr=%p\n", static_cast<long>(sos->clen),
                      static_cast<void*>(sos->first), static_cast<void*>(sos->ptr));
    ldap_debug_printf(LDBG_BER, "              current len=%ld contents:\n", static_cast<long>(sos->ptr - sos->first));
    if (ldap_debug_on(LDBG_BER)) {
      std::string shown = ldap_masked_packet(sos->first, sos->ptr - sos->first);
      ldap_hex_dump(shown.data(), static_cast<long>(shown.size()), nullptr);
    }
  }
  ldap_debug_printf(LDBG_BER, "*** end dump ***\n");
}

const char* ber_bytes_start(const BerElement* ber) { return ber->ber_base; }
const char* ber_bytes_cursor(const BerElement* ber) { return ber->ber_cursor; }
const char* ber_bytes_limit(const BerElement* ber) { return ber->ber_limit; }
void ber_set_string_refs(BerElement* ber, int32_t* utf8_ref, int32_t* version_ref) {
  ber->ber_utf8_ref = utf8_ref;
  ber->ber_version_ref = version_ref;
}

}  // namespace qbscore
