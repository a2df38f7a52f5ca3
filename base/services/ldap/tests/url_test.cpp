// LDAP URLs parsed from a table.
#include <gtest/gtest.h>

#include <string>

#include "qbscore/ldap.h"

namespace qbscore {
namespace {

// Runs LDAP URLs through the parser and compares the fields of each result with a table row. The
// public parser fills in defaults for absent parts, while the internal one leaves markers that the
// second test pins down. The last test covers recognition by scheme alone. Each successful parse
// hands out a description that the test must free.
struct UrlCase {
  const char* url;
  int rc;
  const char* scheme;
  const char* host;
  int port;
  const char* dn;
  const char* attrs;  // comma-joined
  int scope;
  const char* filter;
};

// A null list gives the empty string, so rows without attributes need no special case.
std::string joined(char** list) {
  std::string out;
  for (char** p = list; p && *p; ++p) out += (out.empty() ? "" : ",") + std::string(*p);
  return out;
}

// Makes an absent field comparable as text and keeps it distinct from an empty one.
std::string or_none(const char* s) { return s ? s : "<none>"; }

TEST(LdapUrls, ParseWithDefaults) {
  const UrlCase cases[] = {
      {"ldap://host.example.com/o=acme?cn,mail?sub?(cn=J%20Smith)", 0, "ldap", "host.example.com", 389, "o=acme",
       "cn,mail", 2, "(cn=J Smith)"},
      {"LDAPS://h", 0, "LDAPS", "h", 636, "<none>", "", 0, "(objectClass=*)"},
      {"<URL:ldap://h:1389/>", 0, "ldap", "h", 1389, "<none>", "", 0, "(objectClass=*)"},
      {"ldap://[::1]:636/o=x", 0, "ldap", "::1", 636, "o=x", "", 0, "(objectClass=*)"},
      {"ldap:///o=acme", 0, "ldap", "<none>", 389, "o=acme", "", 0, "(objectClass=*)"},
      {"ldap://h/o=x??", 0, "ldap", "h", 389, "o=x", "", 0, "(objectClass=*)"},
      {"ldap://h/o=x??one?(a=b?c)", 0, "ldap", "h", 389, "o=x", "", 1, "(a=b?c)"},
      {"ldap://h/o=x??subtree", 98, nullptr, nullptr, 0, nullptr, nullptr, 0, nullptr},
      {"ldap://h:12a/", 21, nullptr, nullptr, 0, nullptr, nullptr, 0, nullptr},
      {"ldap://h:999999/", 21, nullptr, nullptr, 0, nullptr, nullptr, 0, nullptr},
      {"http://h/", 96, nullptr, nullptr, 0, nullptr, nullptr, 0, nullptr},
  };
  for (const auto& c : cases) {
    LDAPURLDesc* d = nullptr;
    ASSERT_EQ(ldap_url_parse(c.url, &d), c.rc) << c.url;
    // Failing rows fill only url and rc. The parser must leave the pointer null, and the jump
    // avoids reading fields through it.
    if (c.rc != 0) {
      EXPECT_EQ(d, nullptr);
      continue;
    }
    EXPECT_STREQ(d->lud_scheme, c.scheme) << c.url;
    EXPECT_EQ(or_none(d->lud_host), c.host) << c.url;
    EXPECT_EQ(d->lud_port, c.port) << c.url;
    EXPECT_EQ(or_none(d->lud_dn), c.dn) << c.url;
    EXPECT_EQ(joined(d->lud_attrs), c.attrs) << c.url;
    EXPECT_EQ(d->lud_scope, c.scope) << c.url;
    EXPECT_EQ(or_none(d->lud_filter), c.filter) << c.url;
    ldap_free_urldesc(d);
  }
}

TEST(LdapUrls, InternalFormKeepsUnsetMarkers) {
  LDAPURLDesc* d = nullptr;
  ASSERT_EQ(ldap_url_parse_internal("ldaps://h/o=x", &d), 0);
  // The marker tells the schemes apart: -2 for ldaps and -1 for ldap, where the public parser
  // reports 636 and 389.
  EXPECT_EQ(d->lud_port, -2);
  EXPECT_EQ(d->lud_scope, -1);
  EXPECT_EQ(d->lud_filter, nullptr);
  ldap_free_urldesc(d);
  ASSERT_EQ(ldap_url_parse_internal("ldap://h", &d), 0);
  EXPECT_EQ(d->lud_port, -1);
  ldap_free_urldesc(d);
}

TEST(LdapUrls, Recognition) {
  EXPECT_EQ(ldap_is_ldap_url("ldap://x"), 1);
  EXPECT_EQ(ldap_is_ldap_url("<URL:LDAPS://x>"), 1);
  EXPECT_EQ(ldap_is_ldap_url("ldapx://x"), 0);
  EXPECT_EQ(ldap_is_ldap_url(nullptr), 0);
}

}  // namespace
}  // namespace qbscore
