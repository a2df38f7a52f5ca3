// Encoding of string search filters into their BER form.
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "client/client_internal.h"

namespace qbscore {

namespace {

bool is_hex(char c) { return isxdigit(static_cast<unsigned char>(c)) != 0; }
int hex_value(char c) { return isdigit(static_cast<unsigned char>(c)) ? c - '0' : (tolower(static_cast<unsigned char>(c)) - 'a' + 10); }

// Index of the ")" matching the "(" before position start, or npos.
size_t matching_paren(const std::string& s, size_t start) {
  int depth = 1;
  bool escaped = false;
  for (size_t i = start; i < s.size(); ++i) {
    if (escaped) {
      escaped = false;
      continue;
    }
    char c = s[i];
    if (c == '\\') {
      escaped = true;
    } else if (c == '(') {
      ++depth;
    } else if (c == ')') {
      if (--depth == 0) return i;
    }
  }
  return std::string::npos;
}

// Leading blanks and unescaped trailing blanks go.
std::string trim_value(const std::string& v) {
  size_t b = v.find_first_not_of(' ');
  if (b == std::string::npos) return "";
  size_t e = v.size();
  while (e > b && v[e - 1] == ' ' && !(e >= 2 && v[e - 2] == '\\')) --e;
  return v.substr(b, e - b);
}

int compress_hex(std::string& text) {
  ldap_debug_printf(LDBG_TRACE, "into compress_hex \"%s\"\n", text.c_str());
  if (text.find('\\') == std::string::npos) return 0;
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      out += text[i];
      continue;
    }
    if (i + 2 >= text.size() || !is_hex(text[i + 1]) || !is_hex(text[i + 2])) return -1;
    if (text[i + 1] == '0' && text[i + 2] == '0') {
      out += "\\00";
    } else {
      out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
    }
    i += 2;
  }
  text = out;
  ldap_debug_printf(LDBG_TRACE, "Compressed put_filter \"%s\"\n", text.c_str());
  return 0;
}

int put_substring_filter(BerElement* ber, const std::string& type, const std::string& value) {
  ldap_debug_printf(LDBG_TRACE, "put_substring_filter \"%s=%s\"\n", type.c_str(), value.c_str());
  if (ber_printf(ber, "t{s{", 0xA4, type.c_str()) == -1) return -1;
  std::string rest = value;
  bool first = true;
  for (;;) {
    size_t star = rest.find('*');
    std::string piece = rest.substr(0, star);
    ber_tag_t tag = star == std::string::npos ? 0x82 : first ? 0x80 : 0x81;
    if (!piece.empty()) {
      if (compress_hex(piece) != 0) return -1;
      if (ber_printf(ber, "to", tag, piece.data(), static_cast<ber_len_t>(piece.size())) == -1) return -1;
    }
    if (star == std::string::npos) break;
    rest = rest.substr(star + 1);
    first = false;
  }
  return ber_printf(ber, "}}") == -1 ? -1 : 0;
}

int put_extensible_filter(BerElement* ber, const std::string& left, const std::string& value) {
  ldap_debug_printf(LDBG_TRACE, "put_extensible_filter \"%s=%s\"\n", left.c_str(), value.c_str());
  size_t colon = left.find(':');
  if (colon == std::string::npos) return -1;
  std::string type = left.substr(0, colon);
  std::string after = left.substr(colon + 1);
  if (!after.empty() && after[0] == ':') return -1;
  bool dnattrs = false;
  std::string rule = after;
  if (after.compare(0, 3, "dn:") == 0) {
    dnattrs = true;
    rule = after.substr(3);
  }
  if (!rule.empty() && rule[0] == ':') return -1;
  if (type.empty() && rule.empty()) return -1;
  if (ber_printf(ber, "t{", 0xA9) == -1) return -1;
  if (!rule.empty() && ber_printf(ber, "ts", 0x81, rule.c_str()) == -1) return -1;
  if (!type.empty() && ber_printf(ber, "ts", 0x82, type.c_str()) == -1) return -1;
  if (ber_printf(ber, "to", 0x83, value.data(), static_cast<ber_len_t>(value.size())) == -1) return -1;
  return ber_printf(ber, "tb}", 0x84, dnattrs ? 1 : 0) == -1 ? -1 : 0;
}

int put_simple_filter(BerElement* ber, const std::string& text) {
  ldap_debug_printf(LDBG_TRACE, "put_simple_filter \"%s\"\n", text.c_str());
  size_t eq = text.find('=');
  if (eq == std::string::npos || eq == 0) return -1;
  std::string type = text.substr(0, eq);
  std::string value = trim_value(text.substr(eq + 1));
  char op = type.back();
  ber_tag_t tag;
  switch (op) {
    case '<': tag = 0xA6; type.pop_back(); break;
    case '>': tag = 0xA5; type.pop_back(); break;
    case '~': tag = 0xA8; type.pop_back(); break;
    case ':': type.pop_back(); return put_extensible_filter(ber, type, value);
    default:
      if (value == "*") {
        return ber_printf(ber, "ts", 0x87, type.c_str()) == -1 ? -1 : 0;
      }
      if (value.find('*') != std::string::npos) return put_substring_filter(ber, type, value);
      tag = 0xA3;
      break;
  }
  if (type.empty()) return -1;
  if (compress_hex(value) != 0) return -1;
  return ber_printf(ber, "t{so}", tag, type.c_str(), value.data(), static_cast<ber_len_t>(value.size())) == -1 ? -1 : 0;
}

int put_filter_text(BerElement* ber, const std::string& text);

int put_filter_list(BerElement* ber, const std::string& text) {
  ldap_debug_printf(LDBG_TRACE, "put_filter_list \"%s\"\n", text.c_str());
  size_t i = 0;
  int terms = 0;
  while (i < text.size()) {
    if (isspace(static_cast<unsigned char>(text[i]))) {
      ++i;
      continue;
    }
    if (text[i] != '(') return -1;
    size_t close = matching_paren(text, i + 1);
    if (close == std::string::npos) return -1;
    if (put_filter_text(ber, text.substr(i, close - i + 1)) != 0) return -1;
    ++terms;
    i = close + 1;
  }
  return terms > 0 ? 0 : -1;
}

int put_filter_text(BerElement* ber, const std::string& s) {
  int depth = 0;
  size_t i = 0;
  while (i < s.size()) {
    char c = s[i];
    if (c == ' ') {
      ++i;
      continue;
    }
    if (c == '(') {
      ++i;
      while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\r' || s[i] == '\n')) ++i;
      ++depth;
      if (i >= s.size()) return -1;
      size_t close = matching_paren(s, i);
      if (close == std::string::npos) return -1;
      char op = s[i];
      if (op == '&' || op == '|' || op == '!') {
        ldap_debug_printf(LDBG_TRACE, op == '&' ? "put_filter: AND\n" : op == '|' ? "put_filter: OR\n" : "put_filter: NOT\n");
        ber_tag_t tag = op == '&' ? 0xA0 : op == '|' ? 0xA1 : 0xA2;
        if (ber_printf(ber, "t{", tag) == -1) return -1;
        if (put_filter_list(ber, s.substr(i + 1, close - i - 1)) != 0) return -1;
        if (ber_printf(ber, "}") == -1) return -1;
      } else {
        ldap_debug_printf(LDBG_TRACE, "put_filter: simple\n");
        if (put_simple_filter(ber, s.substr(i, close - i)) != 0) return -1;
      }
      --depth;
      i = close + 1;
      continue;
    }
    if (c == ')') {
      ldap_debug_printf(LDBG_TRACE, "put_filter: end\n");
      if (--depth < 0) return -1;
      ++i;
      continue;
    }
    ldap_debug_printf(LDBG_TRACE, "put_filter: default\n");
    return put_simple_filter(ber, trim_value(s.substr(i)));
  }
  return depth > 0 ? -1 : 0;
}

}  // namespace

int put_filter(BerElement* ber, const char* filter, int translated) {
  if (filter == nullptr) return -1;
  std::string text(filter);
  bool utf8 = ber->ber_utf8_ref == nullptr || *ber->ber_utf8_ref != 0;
  if (!utf8 && !translated) {
    char* copy = ldap_strdup(filter);
    ber_len_t len = static_cast<ber_len_t>(text.size());
    if (copy == nullptr || xlate_local_to_utf8(&copy, &len, 1) != 0) {
      free(copy);
      return -1;
    }
    text.assign(copy, len);
    free(copy);
    size_t op = text.find_first_of("=<>");
    std::string head = text.substr(0, op);
    for (size_t p; (p = head.find("\xE2\x80\xBE")) != std::string::npos;) head.replace(p, 3, "~");
    text = head + (op == std::string::npos ? "" : text.substr(op));
  }
  // The value bytes are written unchanged: the filter text is already in wire form.
  int32_t* saved = ber->ber_utf8_ref;
  int32_t one = 1;
  ber->ber_utf8_ref = &one;
  int rc = put_filter_text(ber, text);
  ber->ber_utf8_ref = saved;
  return rc;
}

}  // namespace qbscore
