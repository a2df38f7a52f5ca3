// Distinguished names: parsing, normalised and user-friendly forms, exploding.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

#include "client/client_internal.h"
#include "client/dn.h"

namespace qbscore {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\n' || c == '\t'; }
bool is_hex(char c) { return isxdigit(static_cast<unsigned char>(c)) != 0; }
int hex_value(char c) { return isdigit(static_cast<unsigned char>(c)) ? c - '0' : tolower(static_cast<unsigned char>(c)) - 'a' + 10; }
bool is_special(char c) { return strchr("\\\"<>=,;+# ", c) != nullptr && c != '\0'; }

// Scans the attribute type from pos; on success pos is at the "=".
int scan_type(const std::string& s, size_t& pos, std::string& type) {
  ldap_debug_printf(LDBG_DN, "Looking for end of attribute type in %s, %p.\n", s.c_str() + pos, static_cast<const void*>(s.c_str() + pos));
  ldap_debug_printf(LDBG_DN, "Start in state B4TYPE.\n");
  enum { B4TYPE, INOIDDIGIT, INDIGITS, INIDENT, AFTERTYPE } state = B4TYPE;
  size_t start = pos, end = pos;
  for (; pos < s.size(); ++pos) {
    char c = s[pos];
    switch (state) {
      case B4TYPE:
        if (is_blank(c)) continue;
        start = pos;
        if (isdigit(static_cast<unsigned char>(c))) {
          state = INDIGITS;
        } else if (pos + 3 < s.size() && strncasecmp(s.c_str() + pos, "oid.", 4) == 0) {
          ldap_debug_printf(LDBG_DN, "\nRead in OID prefix.");
          pos += 3;
          state = INOIDDIGIT;
        } else if (isalpha(static_cast<unsigned char>(c))) {
          state = INIDENT;
        } else {
          return 1;
        }
        break;
      case INOIDDIGIT:
        if (!isdigit(static_cast<unsigned char>(c))) {
          ldap_debug_printf(LDBG_DN, "Found bad type spec, bad oid %c not digit.\n", c);
          return 7;
        }
        state = INDIGITS;
        break;
      case INDIGITS:
        if (c == '.') {
          state = INOIDDIGIT;
        } else if (c == '=') {
          type = s.substr(start, pos - start);
          return 0;
        } else if (!isdigit(static_cast<unsigned char>(c))) {
          end = pos;
          state = AFTERTYPE;
          --pos;
        }
        break;
      case INIDENT:
        if (c == '=') {
          type = s.substr(start, pos - start);
          return 0;
        }
        if (!isalnum(static_cast<unsigned char>(c)) && c != '-') {
          end = pos;
          state = AFTERTYPE;
          --pos;
        }
        break;
      case AFTERTYPE:
        if (is_blank(c)) continue;
        if (c == '=') {
          type = s.substr(start, end - start);
          return 0;
        }
        ldap_debug_printf(LDBG_DN, "Found bad type spec, bad char %c after type.\n", c);
        return 1;
    }
  }
  return 1;
}

// Scans and decodes one value starting at pos; pos ends at the separator (or end).
int scan_value(const std::string& s, size_t& pos, std::string& value) {
  ldap_debug_printf(LDBG_DN, "Looking for end of attribute in %s, %p.\n", s.c_str() + pos, static_cast<const void*>(s.c_str() + pos));
  ldap_debug_printf(LDBG_DN, "Start in state B4Value.\n");
  while (pos < s.size() && s[pos] == ' ') ++pos;
  if (pos >= s.size()) return -1;
  value.clear();
  char first = s[pos];
  if (first == '"') {
    ++pos;
    for (; pos < s.size() && s[pos] != '"'; ++pos) {
      if (s[pos] == '\\') {
        if (pos + 1 >= s.size()) return 2;
        if (is_hex(s[pos + 1]) && pos + 2 < s.size() && is_hex(s[pos + 2])) {
          value += static_cast<char>(hex_value(s[pos + 1]) * 16 + hex_value(s[pos + 2]));
          pos += 2;
        } else if (is_special(s[pos + 1])) {
          value += s[++pos];
        } else {
          return 2;
        }
      } else {
        value += s[pos];
      }
    }
    if (pos >= s.size()) return 9;
    ++pos;
    while (pos < s.size() && s[pos] == ' ') ++pos;
    if (pos < s.size() && s[pos] != ',' && s[pos] != ';' && s[pos] != '+') return 9;
    return 0;
  }
  if (first == '#') {
    size_t start = ++pos;
    while (pos < s.size() && s[pos] != ',' && s[pos] != ';' && s[pos] != '+' && s[pos] != ' ') {
      if (!is_hex(s[pos])) return 4;
      ++pos;
    }
    std::string hex = s.substr(start, pos - start);
    while (pos < s.size() && s[pos] == ' ') ++pos;
    if (hex.size() < 2 || hex.size() % 2 != 0 || hex.compare(0, 2, "04") != 0) return 1;
    size_t i = 2;
    if (i + 2 > hex.size()) return 1;
    int lenbyte = hex_value(hex[i]) * 16 + hex_value(hex[i + 1]);
    i += 2;
    if (lenbyte & 0x80) {
      int n = lenbyte & 0x7F;
      if (n > 4) return 1;
      i += static_cast<size_t>(n) * 2;
    }
    if (i > hex.size()) return 1;
    for (; i + 1 < hex.size(); i += 2) value += static_cast<char>(hex_value(hex[i]) * 16 + hex_value(hex[i + 1]));
    return 0;
  }
  if (strchr("><=,;+", first)) return 6;
  size_t last_significant = std::string::npos;  // length of value up to last escaped or non-blank char
  for (; pos < s.size(); ++pos) {
    char c = s[pos];
    if (c == ',' || c == ';' || c == '+') break;
    if (c == '"' || c == '>' || c == '<' || c == '=') return 6;
    if (c == '\\') {
      if (pos + 1 >= s.size()) return 2;
      char n = s[pos + 1];
      if (is_hex(n)) {
        if (pos + 2 >= s.size() || !is_hex(s[pos + 2])) return 3;
        value += static_cast<char>(hex_value(n) * 16 + hex_value(s[pos + 2]));
        pos += 2;
      } else if (is_special(n)) {
        value += n;
        ++pos;
      } else {
        return 2;
      }
      last_significant = value.size();
      continue;
    }
    value += c;
    if (c != ' ') last_significant = value.size();
  }
  value.resize(last_significant == std::string::npos ? 0 : last_significant);
  return 0;
}

std::string escape_value(const std::string& v) {
  std::string out;
  for (size_t i = 0; i < v.size(); ++i) {
    char c = v[i];
    if ((i == 0 && (c == ' ' || c == '#')) || strchr("\\\"<>=,;+", c) != nullptr || (i + 1 == v.size() && c == ' ' && i != 0)) {
      if (c != '\0') out += '\\';
    }
    out += c;
  }
  return out;
}

}  // namespace

DNrecord* dn_parse(const char* text, int mode, int* err) {
  *err = 0;
  auto* dn = new DNrecord();
  if (text == nullptr || *text == '\0') {
    ldap_debug_printf(LDBG_DN, "NULL DN value.\n");
    return dn;
  }
  std::string s(text);
  size_t pos = 0;
  while (pos < s.size() && *err == 0) {
    DNrdn rdn;
    for (;;) {
      std::string type, value;
      int rc = scan_type(s, pos, type);
      if (rc != 0) {
        ldap_debug_printf(LDBG_DN, "BAD RDN type, code=%d.\n", rc);
        *err = rc;
        break;
      }
      if (strcasecmp(type.c_str(), "helmora-kerberosname") == 0) type = "helmora-kn";
      ++pos;  // past "="
      rc = scan_value(s, pos, value);
      if (rc != 0) {
        ldap_debug_printf(LDBG_DN, "BAD RDN value, code=%d.\n", rc);
        *err = rc;
        break;
      }
      if (rdn.pairs.empty()) ldap_debug_printf(LDBG_DN, "New RDN element initializes RDN list.\n");
      ldap_debug_printf(LDBG_DN, "Adding RDN element with type=%s, value=%s.\n", type.c_str(), value.c_str());
      rdn.pairs.push_back({type, value});
      if (pos < s.size() && s[pos] == '+') {
        ++pos;
        continue;
      }
      break;
    }
    if (*err) break;
    if (mode == 99) {
      std::sort(rdn.pairs.begin(), rdn.pairs.end(), [](const DNpair& a, const DNpair& b) {
        int c = strcasecmp(a.type.c_str(), b.type.c_str());
        return c != 0 ? c < 0 : strcasecmp(a.value.c_str(), b.value.c_str()) < 0;
      });
    }
    dn->rdns.push_back(rdn);
    ldap_debug_printf(LDBG_DN, "Parsed DN element %d.\n", static_cast<int>(dn->rdns.size()));
    if (pos < s.size() && (s[pos] == ',' || s[pos] == ';')) {
      ldap_debug_printf(LDBG_DN, "End of DN component, found %c.\n", s[pos]);
      ++pos;
    }
  }
  if (*err) {
    ldap_debug_printf(LDBG_DN, "Bad DN %s.\n", text);
    dn->rdns.clear();
  }
  return dn;
}

std::string dn_rdn_text(const DNrdn& rdn, bool types, bool escape) {
  std::string out;
  for (size_t i = 0; i < rdn.pairs.size(); ++i) {
    if (i) out += '+';
    if (types) out += rdn.pairs[i].type + "=";
    out += escape ? escape_value(rdn.pairs[i].value) : rdn.pairs[i].value;
  }
  return out;
}

std::string dn_normalized(const DNrecord* dn) {
  std::string out;
  for (size_t i = 0; i < dn->rdns.size(); ++i) {
    if (i) out += ',';
    out += dn_rdn_text(dn->rdns[i], true, true);
  }
  return out;
}

DNrecord* dn_parent(const DNrecord* dn) {
  if (dn == nullptr || dn->rdns.size() < 2) return nullptr;
  auto* parent = new DNrecord();
  parent->status = -1;
  parent->rdns.assign(dn->rdns.begin() + 1, dn->rdns.end());
  return parent;
}

int dn_equal(const DNrecord* a, const DNrecord* b) {
  if (a->rdns.size() != b->rdns.size()) return 0;
  for (size_t i = 0; i < a->rdns.size(); ++i) {
    const auto& x = a->rdns[i].pairs;
    const auto& y = b->rdns[i].pairs;
    if (x.size() != y.size()) return 0;
    for (size_t j = 0; j < x.size(); ++j) {
      if (strcasecmp(x[j].type.c_str(), y[j].type.c_str()) != 0 || strcasecmp(x[j].value.c_str(), y[j].value.c_str()) != 0)
        return 0;
    }
  }
  return 1;
}

void dn_free(DNrecord* dn) { delete dn; }

namespace {

char** to_array(const std::vector<std::string>& parts) {
  auto** out = static_cast<char**>(calloc(parts.size() + 1, sizeof(char*)));
  if (out == nullptr) return nullptr;
  for (size_t i = 0; i < parts.size(); ++i) {
    out[i] = ldap_strdup(parts[i].c_str());
    if (out[i] == nullptr) {
      ldap_value_free(out);
      return nullptr;
    }
  }
  return out;
}

bool dns_style(const char* s) { return *s && strchr(s, '=') == nullptr && strchr(s, ',') == nullptr; }

}  // namespace

char* ldap_get_dn(LDAP* ld, LDAPMessage* entry) {
  if (ld == nullptr) return nullptr;
  ldap_debug_printf(LDBG_TRACE, "ldap_get_dn\n");
  if (entry == nullptr) {
    ld->ld_errno = LDAP_PARAM_ERROR;
    return nullptr;
  }
  BerElement* ber = ber_copy_element(entry->lm_ber);
  char* dn = nullptr;
  if (ber == nullptr || ber_scanf(ber, "{a", &dn) == LBER_ERROR) {
    free(dn);
    dn = nullptr;
    ld->ld_errno = LDAP_DECODING_ERROR;
  }
  ber_free(ber, 0);
  return dn;
}

char* ldap_dn2ufn(const char* dn) {
  ldap_debug_printf(LDBG_TRACE, "ldap_dn2ufn\n");
  if (dn == nullptr) return nullptr;
  if (dns_style(dn)) return ldap_strdup(dn);
  int err = 0;
  DNrecord* rec = dn_parse(dn, 98, &err);
  char* out = nullptr;
  if (err == 0 && !rec->rdns.empty()) {
    std::string text;
    for (size_t i = 0; i < rec->rdns.size(); ++i) {
      if (i) text += ',';
      text += dn_rdn_text(rec->rdns[i], false, true);
    }
    out = ldap_strdup(text.c_str());
  }
  dn_free(rec);
  return out;
}

char** ldap_explode_dns(const char* name) {
  if (name == nullptr) return nullptr;
  std::vector<std::string> parts;
  std::string cur;
  for (const char* p = name;; ++p) {
    if (*p == '.' || *p == '@' || *p == '\0') {
      if (!cur.empty()) parts.push_back(cur);
      cur.clear();
      if (*p == '\0') break;
    } else {
      cur += *p;
    }
  }
  return to_array(parts);
}

char** ldap_explode_dn(const char* dn, int notypes) {
  if (dn == nullptr) return nullptr;
  if (dns_style(dn)) return ldap_explode_dns(dn);
  int err = 0;
  DNrecord* rec = dn_parse(dn, 98, &err);
  char** out = nullptr;
  if (err == 0) {
    std::vector<std::string> parts;
    for (const auto& rdn : rec->rdns) parts.push_back(dn_rdn_text(rdn, !notypes, true));
    out = to_array(parts);
  }
  dn_free(rec);
  return out;
}

char** ldap_explode_rdn(const char* rdn, int notypes) {
  if (rdn == nullptr) return nullptr;
  int err = 0;
  DNrecord* rec = dn_parse(rdn, 98, &err);
  char** out = nullptr;
  if (err == 0 && !rec->rdns.empty()) {
    std::vector<std::string> parts;
    for (const auto& pair : rec->rdns[0].pairs) parts.push_back(notypes ? pair.value : pair.type + "=" + pair.value);
    out = to_array(parts);
  }
  dn_free(rec);
  return out;
}

char* ldap_normalize_dn(const char* dn) {
  int err = 0;
  DNrecord* rec = dn_parse(dn, 98, &err);
  char* out = err == 0 ? ldap_strdup(dn_normalized(rec).c_str()) : nullptr;
  dn_free(rec);
  return out;
}

int ldap_dn_equal(const char* a, const char* b) {
  int e1 = 0, e2 = 0;
  DNrecord* x = dn_parse(a, 98, &e1);
  DNrecord* y = dn_parse(b, 98, &e2);
  int eq = (e1 == 0 && e2 == 0) ? dn_equal(x, y) : 0;
  dn_free(x);
  dn_free(y);
  return eq;
}

}  // namespace qbscore
