// The "ip" and "ip6" address-family vectors.
//
// Native forms are the socket addresses; the IPv4 common form is the same
// 16 bytes, the IPv6 common form is {port, address, scope id, 2 zero bytes}.

#include <sys/socket.h>

#include <atomic>
#include <cstring>

#include "ip_address.h"
#include "qtr/qtrb.h"
#include "socket_trace.h"

QTRB_TRACE_UNIT();

namespace {

constexpr uint32_t V4_LENGTH = 16;
constexpr uint32_t V6_LENGTH = 28;
constexpr uint32_t V6_COMMON_LENGTH = 24;

unsigned char* bytes(const QTR1_ad_t* ad) { return static_cast<unsigned char*>(ad->bytes); }

void put_family(unsigned char* native, uint16_t family) { std::memcpy(native, &family, 2); }

uint16_t word_at(const unsigned char* p) {
  uint16_t word;
  std::memcpy(&word, p, 2);
  return word;
}

QTR1_stc_t not_equal() {
  if (QTRB_TRACED(0x01 | 0x10)) return QTRB_CODE(QTR1_STC_NOTEQUAL, 0);
  return QTR1_STC_NOTEQUAL;
}

// ---- shared by both families ----

QTR1_stc_t inq_endpoint(const QTR1_ad_t* native, uint32_t* endpoint) {
  *endpoint = qtrb::port_of(native->bytes);
  return 0;
}

// ---- IPv4 ----

QTR1_stc_t v4_to_native(QTR1_ad_t* out, const QTR1_ad_t* in) {
  unsigned char* to = bytes(out);
  const unsigned char* from = bytes(in);
  std::memmove(to + 2, from + 2, 6);
  put_family(to, AF_INET);
  std::memset(to + 8, 0, 8);
  out->length = V4_LENGTH;
  return 0;
}

QTR1_stc_t v4_set_endpoint(QTR1_ad_t* native, uint32_t endpoint) {
  native->length = V4_LENGTH;
  unsigned char* p = bytes(native);
  if (qtrb::family_of(p) != AF_INET) {
    std::memset(p, 0, V4_LENGTH);
    put_family(p, AF_INET);
  }
  qtrb::set_port(p, static_cast<uint16_t>(endpoint));
  return 0;
}

QTR1_stc_t v4_from_name(const QTR1_avt_t*, const char* text, uint32_t length, QTR1_ad_t* out) {
  if (length >= 255) return QTRB_CODE(QTR1_STC_BUFTOOLARGE, 0);
  char copy[256];
  std::memcpy(copy, text, length);
  copy[length] = '\0';
  unsigned char* p = bytes(out);
  std::memset(p, 0, V4_LENGTH);
  put_family(p, AF_INET);
  out->length = V4_LENGTH;
  if (QTRI0_String2IP(copy, p + 4) != 0) return QTRB_CODE(QTR1_STC_BADRAWNAME, 0);
  return 0;
}

QTR1_stc_t v4_to_name(const QTR1_ad_t* native, char* text, uint32_t* size) {
  if (QTRI0_IP2String(bytes(native) + 4, text, *size) != 0)
    return QTRB_CODE(QTR1_STC_BUFTOOSMALL, 0);
  *size = static_cast<uint32_t>(std::strlen(text));
  return 0;
}

QTR1_stc_t v4_copy(QTR1_ad_t* out, const QTR1_ad_t* in, uint32_t selection) {
  unsigned char* to = bytes(out);
  const unsigned char* from = bytes(in);
  out->length = in->length;
  std::memcpy(to, from, 2);
  if (selection & 2) std::memcpy(to + 4, from + 4, 4);
  if (selection & 1) std::memcpy(to + 2, from + 2, 2);
  std::memcpy(to + 8, from + 8, 8);
  return 0;
}

uint32_t host_order(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
         static_cast<uint32_t>(p[2]) << 8 | p[3];
}

QTR1_stc_t v4_compare(const QTR1_ad_t* a, const QTR1_ad_t* b, uint32_t selection) {
  const unsigned char* x = bytes(a);
  const unsigned char* y = bytes(b);
  if ((selection & 1) && std::memcmp(x + 2, y + 2, 2) != 0) return not_equal();
  uint32_t ha = host_order(x + 4);
  uint32_t hb = host_order(y + 4);
  if (selection & 4) {
    static constexpr uint32_t MASKS[4] = {0xFF000000u, 0xFFFF0000u, 0xFFFFFF00u, 0xFFFFFFFFu};
    uint32_t mask = MASKS[ha >> 30];
    if ((ha & mask) != (hb & mask)) return not_equal();
    if ((selection & 2) && x[4] == 0) return 0;  // a virtual address matches its network
  }
  if ((selection & 2) && ha != hb) return not_equal();
  return 0;
}

std::atomic<uint32_t> virtual_counter{0};

uint32_t v4_options(QTR1_ad_t* native, uint32_t option, void* argument) {
  unsigned char* p = bytes(native);
  switch (option) {
    case QTR1_AVT_OPTION_ISVIRTUAL:
      return p[4] == 0 ? 1 : 0;
    case QTR1_AVT_OPTION_MAKEVIRTUAL: {
      uint32_t c = (virtual_counter.fetch_add(1, std::memory_order_relaxed) + 1) & 0xFFFFFF;
      native->length = V4_LENGTH;
      std::memset(p, 0, V4_LENGTH);
      put_family(p, AF_INET);
      p[5] = static_cast<unsigned char>(c >> 16);
      p[6] = static_cast<unsigned char>(c >> 8);
      p[7] = static_cast<unsigned char>(c);
      return 0;
    }
    case QTR1_AVT_OPTION_NORMALIZE:
      put_family(p, AF_INET);
      std::memset(p + 8, 0, 8);
      return 1;
    case QTR1_AVT_OPTION_HASH: {
      uint16_t hash = static_cast<uint16_t>(word_at(p + 2) ^ word_at(p + 4) ^ word_at(p + 6));
      std::memcpy(argument, &hash, 2);
      return 0;
    }
    case QTR1_AVT_OPTION_ISWILDCARD:
      return p[4] == 0 && p[5] == 0 && p[6] == 0 && p[7] == 0 ? 1 : 0;
    default:
      return 0;
  }
}

// ---- IPv6 ----

QTR1_stc_t v6_to_native(QTR1_ad_t* out, const QTR1_ad_t* in) {
  unsigned char common[V6_COMMON_LENGTH];
  std::memcpy(common, bytes(in), V6_COMMON_LENGTH);
  unsigned char* to = bytes(out);
  std::memset(to, 0, V6_LENGTH);
  put_family(to, AF_INET6);
  std::memcpy(to + 2, common, 2);        // port
  std::memcpy(to + 8, common + 2, 16);   // address
  std::memcpy(to + 24, common + 18, 4);  // scope id
  out->length = V6_LENGTH;
  return 0;
}

QTR1_stc_t v6_to_common(QTR1_ad_t* out, const QTR1_ad_t* in) {
  unsigned char native[V6_LENGTH];
  std::memcpy(native, bytes(in), V6_LENGTH);
  unsigned char* to = bytes(out);
  std::memcpy(to, native + 2, 2);
  std::memcpy(to + 2, native + 8, 16);
  std::memcpy(to + 18, native + 24, 4);
  to[22] = to[23] = 0;
  out->length = V6_COMMON_LENGTH;
  return 0;
}

QTR1_stc_t v6_set_endpoint(QTR1_ad_t* native, uint32_t endpoint) {
  native->length = V6_LENGTH;
  unsigned char* p = bytes(native);
  if (qtrb::family_of(p) != AF_INET6) {
    std::memset(p, 0, V6_LENGTH);
    put_family(p, AF_INET6);
  }
  qtrb::set_port(p, static_cast<uint16_t>(endpoint));
  return 0;
}

QTR1_stc_t v6_from_name(const QTR1_avt_t*, const char* text, uint32_t length, QTR1_ad_t* out) {
  if (length >= 255) return QTRB_CODE(QTR1_STC_BUFTOOLARGE, 0);
  char copy[256];
  std::memcpy(copy, text, length);
  copy[length] = '\0';
  out->length = V6_LENGTH;
  if (QTR60_String2IP(copy, out->bytes) != 0) return QTRB_CODE(QTR1_STC_BADRAWNAME, 0);
  return 0;
}

QTR1_stc_t v6_to_name(const QTR1_ad_t* native, char* text, uint32_t* size) {
  if (QTR60_IP2String(native->bytes, text, *size) != 0) return QTRB_CODE(QTR1_STC_BUFTOOSMALL, 0);
  *size = static_cast<uint32_t>(std::strlen(text));
  return 0;
}

QTR1_stc_t v6_copy(QTR1_ad_t* out, const QTR1_ad_t* in, uint32_t selection) {
  unsigned char* to = bytes(out);
  const unsigned char* from = bytes(in);
  out->length = in->length;
  std::memcpy(to, from, 2);
  if (selection & 2) std::memcpy(to + 8, from + 8, 20);
  if (selection & 1) std::memcpy(to + 2, from + 2, 2);
  return 0;
}

QTR1_stc_t v6_compare(const QTR1_ad_t* a, const QTR1_ad_t* b, uint32_t selection) {
  const unsigned char* x = bytes(a);
  const unsigned char* y = bytes(b);
  if ((selection & 1) && std::memcmp(x + 2, y + 2, 2) != 0) return not_equal();
  if ((selection & 2) && std::memcmp(x + 24, y + 24, 4) != 0) return not_equal();
  if ((selection & 6) && std::memcmp(x + 8, y + 8, 16) != 0) return not_equal();
  return 0;
}

uint32_t v6_options(QTR1_ad_t* native, uint32_t option, void* argument) {
  unsigned char* p = bytes(native);
  switch (option) {
    case QTR1_AVT_OPTION_NORMALIZE:
      put_family(p, AF_INET6);
      return 1;
    case QTR1_AVT_OPTION_HASH: {
      uint16_t hash = word_at(p + 2);
      for (int i = 0; i < 8; ++i) hash = static_cast<uint16_t>(hash ^ word_at(p + 8 + 2 * i));
      std::memcpy(argument, &hash, 2);
      return 0;
    }
    case QTR1_AVT_OPTION_ISWILDCARD: {
      static constexpr unsigned char ZERO[16] = {};
      return std::memcmp(p + 8, ZERO, 16) == 0 ? 1 : 0;
    }
    default:
      return 0;
  }
}

constexpr QTR1_avt_t IPV4_FAMILY = {
    V4_LENGTH,    V4_LENGTH,  V4_LENGTH, v4_to_native, v4_to_native, inq_endpoint, v4_set_endpoint,
    v4_from_name, v4_to_name, v4_copy,   v4_compare,   v4_options,   nullptr,
};

constexpr QTR1_avt_t IPV6_FAMILY = {
    V6_COMMON_LENGTH, V6_COMMON_LENGTH, V6_LENGTH,    v6_to_native, v6_to_common,
    inq_endpoint,     v6_set_endpoint,  v6_from_name, v6_to_name,   v6_copy,
    v6_compare,       v6_options,       nullptr,
};

}  // namespace

extern "C" const QTR1_avt_t* QTRI0_AddressFamily(void) { return &IPV4_FAMILY; }
extern "C" const QTR1_avt_t* QTR60_AddressFamily(void) { return &IPV6_FAMILY; }
