// LDAP URLs: recognising, parsing and freeing URL descriptions.
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

#include "client/client_internal.h"

namespace qbscore {

namespace {

// Skips "<", "URL:" and the scheme; returns the scheme length (4 or 5) or 0.
size_t skip_prefix(const char* url, const char** rest, bool* enclosed, std::string* scheme) {
  const char* p = url;
  *enclosed = false;
  if (*p == '<') {
    *enclosed = true;
    ++p;
  }
  if (strlen(p) >= 4 && strncasecmp(p, "URL:", 4) == 0) p += 4;
  size_t n = 0;
  if (strncasecmp(p, "ldap://", 7) == 0) {
    n = 4;
  } else if (strncasecmp(p, "ldaps://", 8) == 0) {
    n = 5;
  } else {
    return 0;
  }
  if (scheme) scheme->assign(p, n);
  *rest = p + n + 3;
  return n;
}

int digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 0x57;
}

std::string unescape(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size()) {
      out += static_cast<char>(digit_value(s[i + 1]) * 16 + digit_value(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

bool all_digits(const std::string& s) {
  for (char c : s) {
    if (!isdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

}  // namespace

int ldap_is_ldap_url(const char* url) {
  if (url == nullptr) return 0;
  const char* rest;
  bool enclosed;
  return skip_prefix(url, &rest, &enclosed, nullptr) ? 1 : 0;
}

void ldap_free_urldesc(LDAPURLDesc* desc) {
  if (desc == nullptr) return;
  free(desc->lud_scheme);
  free(desc->lud_string);
  if (desc->lud_attrs) {
    for (char** a = desc->lud_attrs; *a; ++a) free(*a);
    free(desc->lud_attrs);
  }
  free(desc->lud_filter);
  free(desc->lud_dn);
  free(desc->lud_host);
  free(desc);
}

int ldap_url_parse_internal(const char* url, LDAPURLDesc** out) {
  ldap_debug_printf(LDBG_TRACE, "ldap_url_parse_internal(%s)\n", url ? url : "(null)");
  *out = nullptr;
  if (url == nullptr) return LDAP_URL_ERR_NOTLDAP;
  auto* desc = static_cast<LDAPURLDesc*>(calloc(1, sizeof(LDAPURLDesc)));
  if (desc == nullptr) {
    ldap_debug_printf(LDBG_ERROR, "ldap_url_parse_internal: No memory for LDAPURLDesc\n");
    return LDAP_URL_ERR_MEM;
  }
  const char* rest = nullptr;
  bool enclosed = false;
  std::string scheme;
  size_t slen = skip_prefix(url, &rest, &enclosed, &scheme);
  if (slen == 0) {
    free(desc);
    ldap_debug_printf(LDBG_ERROR, "ldap_url_parse_internal: Not an LDAP URL\n");
    return LDAP_URL_ERR_NOTLDAP;
  }
  bool ssl = slen == 5;
  auto fail = [&](int code) {
    ldap_free_urldesc(desc);
    return code;
  };
  desc->lud_scheme = ldap_strdup(scheme.c_str());
  if (desc->lud_scheme == nullptr) return fail(LDAP_URL_ERR_MEM);
  std::string copy(rest);
  if (enclosed && !copy.empty() && copy.back() == '>') copy.pop_back();
  desc->lud_scope = -1;
  size_t slash = copy.find('/');
  std::string hostpart = copy.substr(0, slash);
  std::string host;
  std::string port;
  bool has_port = false;
  size_t bracket = hostpart.find(']');
  if (bracket != std::string::npos) {
    host = hostpart.substr(0, bracket);
    if (!host.empty() && host[0] == '[') host.erase(0, 1);
    if (bracket + 1 < hostpart.size() && hostpart[bracket + 1] == ':') {
      has_port = true;
      port = hostpart.substr(bracket + 2);
    }
  } else {
    size_t colon = hostpart.find(':');
    host = hostpart.substr(0, colon);
    if (colon != std::string::npos) {
      has_port = true;
      port = hostpart.substr(colon + 1);
    }
  }
  if (has_port) {
    if (!all_digits(port) || port.size() > 5) return fail(21);
    desc->lud_port = port.empty() ? 0 : atoi(port.c_str());
  } else {
    desc->lud_port = ssl ? -2 : -1;
  }
  if (!host.empty()) {
    if (host.find(':') == std::string::npos) host = unescape(host);
    desc->lud_host = ldap_strdup(host.c_str());
    if (desc->lud_host == nullptr) {
      ldap_debug_printf(LDBG_ERROR, "ldap_url_parse_internal: strdup for lud_host failed\n");
      return fail(LDAP_URL_ERR_MEM);
    }
  }
  if (slash != std::string::npos) {
    std::string tail = copy.substr(slash + 1);
    std::vector<std::string> parts;
    size_t pos = 0;
    for (int i = 0; i < 3; ++i) {
      size_t q = tail.find('?', pos);
      if (q == std::string::npos) {
        parts.push_back(tail.substr(pos));
        pos = std::string::npos;
        break;
      }
      parts.push_back(tail.substr(pos, q - pos));
      pos = q + 1;
    }
    std::string filter = pos != std::string::npos && parts.size() == 3 ? tail.substr(pos) : "";
    std::string dn = parts.size() > 0 ? parts[0] : "";
    std::string attrs = parts.size() > 1 ? parts[1] : "";
    std::string scope = parts.size() > 2 ? parts[2] : "";
    if (!scope.empty()) {
      if (strcasecmp(scope.c_str(), "one") == 0) {
        desc->lud_scope = 1;
      } else if (strcasecmp(scope.c_str(), "base") == 0) {
        desc->lud_scope = 0;
      } else if (strcasecmp(scope.c_str(), "sub") == 0) {
        desc->lud_scope = 2;
      } else {
        ldap_debug_printf(LDBG_ERROR, "ldap_url_parse_internal: bad scope=%s\n", scope.c_str());
        return fail(LDAP_URL_ERR_BADSCOPE);
      }
    }
    if (!dn.empty()) {
      desc->lud_dn = ldap_strdup(unescape(dn).c_str());
      if (desc->lud_dn == nullptr) {
        ldap_debug_printf(LDBG_ERROR, "ldap_url_parse_internal: strdup for lud_dn failed\n");
        return fail(LDAP_URL_ERR_MEM);
      }
    }
    if (!attrs.empty()) {
      std::vector<std::string> list;
      size_t p = 0;
      for (;;) {
        size_t c = attrs.find(',', p);
        list.push_back(unescape(attrs.substr(p, c == std::string::npos ? std::string::npos : c - p)));
        if (c == std::string::npos) break;
        p = c + 1;
      }
      desc->lud_attrs = static_cast<char**>(calloc(list.size() + 1, sizeof(char*)));
      if (desc->lud_attrs == nullptr) {
        ldap_debug_printf(LDBG_ERROR, "ldap_url_parse_internal: No memory for attrs array\n");
        return fail(LDAP_URL_ERR_MEM);
      }
      for (size_t i = 0; i < list.size(); ++i) {
        desc->lud_attrs[i] = ldap_strdup(list[i].c_str());
        if (desc->lud_attrs[i] == nullptr) {
          ldap_debug_printf(LDBG_ERROR, "ldap_url_parse_internal: No memory for lud_attrs[%d]\n", static_cast<int>(i));
          return fail(LDAP_URL_ERR_MEM);
        }
      }
    }
    if (!filter.empty()) {
      desc->lud_filter = ldap_strdup(unescape(filter).c_str());
      if (desc->lud_filter == nullptr) {
        ldap_debug_printf(LDBG_ERROR, "ldap_url_parse_internal: strdup for lud_filter failed\n");
        return fail(LDAP_URL_ERR_MEM);
      }
    }
  }
  *out = desc;
  ldap_debug_printf(LDBG_TRACE, "ldap_url_parse_internal: return(SUCCESS)\n");
  return 0;
}

int ldap_url_parse(const char* url, LDAPURLDesc** out) {
  ldap_debug_printf(LDBG_TRACE, "ldap_url_parse(%s)\n", url ? url : "(null)");
  int rc = ldap_url_parse_internal(url, out);
  if (rc != 0) return rc;
  LDAPURLDesc* d = *out;
  if (d->lud_port == -1) d->lud_port = LDAP_PORT;
  if (d->lud_port == -2) d->lud_port = LDAPS_PORT;
  if (d->lud_scope == -1) d->lud_scope = 0;
  if (d->lud_filter == nullptr && (d->lud_filter = ldap_strdup("(objectClass=*)")) == nullptr) {
    ldap_debug_printf(LDBG_ERROR, "ldap_url_parse: strdup for default filter failed\n");
    ldap_free_urldesc(d);
    *out = nullptr;
    return LDAP_URL_ERR_MEM;
  }
  return 0;
}

}  // namespace qbscore
