// Text forms of IPv4 and IPv6 addresses.
//
// These are the transport's own rules, not the C library's: IPv4 parts may be
// octal or hexadecimal, "*" is the wildcard, and IPv6 prints in upper case
// with only the first run of zero groups compressed.

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "qtr/qtrb.h"
#include "socket_trace.h"

QTRB_TRACE_UNIT();

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool is_decimal(char c) { return c >= '0' && c <= '9'; }

}  // namespace

int QTRI0_String2IP(const char* text, void* address) {
  uint32_t value = 0;
  if (std::strcmp(text, "*") != 0) {
    uint32_t parts[4] = {0, 0, 0, 0};
    int count = 0;  // parts finished before the current one
    const char* p = text;
    for (;;) {
      unsigned base = 10;
      if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        base = 16;
        p += 2;
      } else if (p[0] == '0') {
        base = 8;  // digits 8 and 9 still count at face value
      }
      uint32_t part = 0;
      for (;; ++p) {
        int digit = base == 16 ? hex_value(*p) : (is_decimal(*p) ? *p - '0' : -1);
        if (digit < 0) break;
        part = part * base + static_cast<uint32_t>(digit);
      }
      if (*p == '.') {
        if (part >= 256 || count >= 3) return 1;
        parts[count++] = part;
        ++p;
        continue;
      }
      if (*p != '\0' && !std::isspace(static_cast<unsigned char>(*p))) return 2;
      switch (count) {
        case 0:
          value = part;
          break;
        case 1:
          if (part > 0xFFFFFFu) return 3;
          value = parts[0] << 24 | part;
          break;
        case 2:
          if (part > 0xFFFFu) return 4;
          value = parts[0] << 24 | parts[1] << 16 | part;
          break;
        default:
          if (part >= 256) return 5;
          value = parts[0] << 24 | parts[1] << 16 | parts[2] << 8 | part;
          break;
      }
      break;
    }
  }
  if (address != nullptr) {
    auto* out = static_cast<unsigned char*>(address);
    out[0] = static_cast<unsigned char>(value >> 24);
    out[1] = static_cast<unsigned char>(value >> 16);
    out[2] = static_cast<unsigned char>(value >> 8);
    out[3] = static_cast<unsigned char>(value);
  }
  return 0;
}

int QTRI0_IP2String(const void* address, char* text, unsigned size) {
  const auto* a = static_cast<const unsigned char*>(address);
  char buffer[16];
  if (a[0] == 0 && a[1] == 0 && a[2] == 0 && a[3] == 0)
    std::strcpy(buffer, "*");
  else
    std::snprintf(buffer, sizeof buffer, "%d.%d.%d.%d", a[0], a[1], a[2], a[3]);
  size_t length = std::strlen(buffer);
  if (length >= size) return 1;
  std::memcpy(text, buffer, length + 1);
  return 0;
}

int QTR60_String2IP(const char* text, void* native) {
  auto* out = static_cast<unsigned char*>(native);
  std::memset(out, 0, QTRB_IPV6_NATIVE_LENGTH);
  const uint16_t family = QTRB_AF_INET6;
  std::memcpy(out, &family, 2);

  const char* p = text;
  char closing = '\0';
  if (*p == '(') {
    ++p;
    closing = ')';
  }

  uint16_t groups[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  int current = 0;
  int digits = 0;
  int colons = 0;
  int mark = -1;  // group where "::" stands, -1 when none
  for (; *p != '\0' && *p != closing; ++p) {
    int digit = hex_value(*p);
    if (digit >= 0) {
      if (digits == 4) break;
      groups[current] = static_cast<uint16_t>(groups[current] << 4 | digit);
      ++digits;
      continue;
    }
    if (*p != ':') break;
    if (++colons == 8) break;
    ++current;
    digits = 0;
    if (p[1] == ':') {
      if (mark >= 0) break;
      mark = current;
      ++p;
    }
  }

  uint32_t scope = 0;
  if (*p == '%' || *p == '_') {
    unsigned long number = 0;
    int used = 0;
    if (std::sscanf(p + 1, "%lu%n", &number, &used) != 1) return 1;
    scope = static_cast<uint32_t>(number);
    std::memcpy(out + 24, &scope, 4);
    p += 1 + used;
  }
  if (*p != closing) {
    QTRB_TRACE_DETAIL("bad delimiter: %c(0x%02X)\n", *p, static_cast<unsigned char>(*p));
    return 1;
  }

  uint16_t address[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  if (mark < 0) {
    std::memcpy(address, groups, sizeof groups);
  } else {
    for (int i = 0; i < mark; ++i) address[i] = groups[i];
    int tail = current - mark + 1;
    for (int i = 0; i < tail; ++i) address[8 - tail + i] = groups[mark + i];
  }
  for (int i = 0; i < 8; ++i) {
    out[8 + 2 * i] = static_cast<unsigned char>(address[i] >> 8);
    out[9 + 2 * i] = static_cast<unsigned char>(address[i]);
  }
  return 0;
}

int QTR60_IP2String(const void* native, char* text, unsigned size) {
  const auto* in = static_cast<const unsigned char*>(native);
  char buffer[64];
  size_t length = 0;
  int run = 0;  // zero groups waiting to be printed
  bool compressed = false;
  for (int i = 0; i < 8; ++i) {
    unsigned group = static_cast<unsigned>(in[8 + 2 * i] << 8 | in[9 + 2 * i]);
    if (group == 0 && i != 7 && !compressed) {
      ++run;
      continue;
    }
    if (run == 1) {
      length += std::snprintf(buffer + length, sizeof buffer - length, "%s0", i == 1 ? "" : ":");
    } else if (run > 1) {
      length += std::snprintf(buffer + length, sizeof buffer - length, ":");
      compressed = true;
    }
    run = 0;
    length +=
        std::snprintf(buffer + length, sizeof buffer - length, "%s%X", i == 0 ? "" : ":", group);
  }
  uint32_t scope;
  std::memcpy(&scope, in + 24, 4);
  if (scope != 0)
    length += std::snprintf(buffer + length, sizeof buffer - length, "%%%lu",
                            static_cast<unsigned long>(scope));
  if (length >= size) return 1;
  std::memcpy(text, buffer, length + 1);
  return 0;
}
