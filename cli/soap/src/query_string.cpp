#include "qsoap/query_string.h"

#include <cstring>

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

void WSQL_urlDecode(char* text) {
  if (text == nullptr) return;
  char* out = text;
  for (const char* in = text; *in != '\0'; ++in) {
    if (*in == '+') {
      *out++ = ' ';
    } else if (*in == '%' && HexValue(in[1]) >= 0 && HexValue(in[2]) >= 0) {
      *out++ = static_cast<char>(HexValue(in[1]) * 16 + HexValue(in[2]));
      in += 2;
    } else {
      *out++ = *in;
    }
  }
  *out = '\0';
}

int WSQL_splitQuery(char* query, WSQL_QueryParameter* pairs, int capacity) {
  if (query == nullptr || pairs == nullptr) return 0;
  int count = 0;
  char* at = query;
  while (*at != '\0' && count < capacity) {
    char* end = std::strchr(at, '&');
    if (end != nullptr) *end = '\0';
    char* equals = std::strchr(at, '=');
    char* value = at + std::strlen(at);  // the empty text at the pair's end
    if (equals != nullptr) {
      *equals = '\0';
      value = equals + 1;
    }
    WSQL_urlDecode(at);
    WSQL_urlDecode(value);
    pairs[count++] = {at, value};
    if (end == nullptr) break;
    at = end + 1;
  }
  return count;
}
