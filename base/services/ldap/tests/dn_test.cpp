// Distinguished names: parsing, normalising, exploding and the user-friendly form.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "client/dn.h"
#include "qbscore/ldap.h"

namespace qbscore {
namespace {

std::vector<std::string> take(char** list) {
  std::vector<std::string> out;
  for (char** p = list; p && *p; ++p) out.emplace_back(*p);
  ldap_value_free(list);
  return out;
}

std::string take_text(char* s) {
  std::string out = s ? s : "<none>";
  free(s);
  return out;
}

struct NormalCase {
  const char* dn;
  const char* normalized;  // "<none>" when the DN is refused
};

TEST(DistinguishedNames, NormalisedTexts) {
  const NormalCase cases[] = {
      {"cn=John Smith, o=Acme", "cn=John Smith,o=Acme"},
      {"cn=a\\,b,o=x", "cn=a\\,b,o=x"},
      {"cn=\"a,b\";o=x", "cn=a\\,b,o=x"},
      {"cn=x+sn=y,o=z", "cn=x+sn=y,o=z"},
      {"OID.2.5.4.3=x", "OID.2.5.4.3=x"},
      {"2.5.4.3=x", "2.5.4.3=x"},
      {"cn=#04024869", "cn=Hi"},
      {"cn=\\ lead", "cn=\\ lead"},
      {"cn=trail  ", "cn=trail"},
      {"", ""},
      {"2.5.4.=x", "<none>"},
      {"c_n=x", "<none>"},
      {"cn=a\\q", "<none>"},
      {"cn=a\\4", "<none>"},
      {"cn=a=b", "<none>"},
      {"cn=\"abc\"x", "<none>"},
      {"cn=#0Z", "<none>"},
      {"cn=#0302", "<none>"},
      {"cn=,o=x", "<none>"},
      {"cn", "<none>"},
  };
  for (const auto& c : cases) EXPECT_EQ(take_text(ldap_normalize_dn(c.dn)), c.normalized) << c.dn;
}

TEST(DistinguishedNames, ParserReportsScannerCodes) {
  struct Case {
    const char* dn;
    int code;
  } cases[] = {{"c_n=x", 1}, {"2.5.4.=x", 7}, {"cn=a\\q", 2}, {"cn=a\\4z", 3}, {"cn=#0Z", 4}, {"cn=a>b", 6}, {"cn=\"a\"b", 9}, {"cn=", -1}};
  for (const auto& c : cases) {
    int err = 0;
    DNrecord* rec = dn_parse(c.dn, 98, &err);
    EXPECT_EQ(err, c.code) << c.dn;
    dn_free(rec);
  }
}

TEST(DistinguishedNames, ExplodeAndUserFriendlyForms) {
  EXPECT_EQ(take(ldap_explode_dn("cn=John Smith, o=Acme", 0)), (std::vector<std::string>{"cn=John Smith", "o=Acme"}));
  EXPECT_EQ(take(ldap_explode_dn("cn=John Smith, o=Acme", 1)), (std::vector<std::string>{"John Smith", "Acme"}));
  EXPECT_EQ(take(ldap_explode_dn("cn=x+sn=y,o=z", 0)), (std::vector<std::string>{"cn=x+sn=y", "o=z"}));
  EXPECT_EQ(take(ldap_explode_rdn("cn=x+sn=y", 1)), (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(take(ldap_explode_dns("a.b.c")), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(take(ldap_explode_dn("user@example.com", 0)), (std::vector<std::string>{"user", "example", "com"}));
  EXPECT_EQ(take_text(ldap_dn2ufn("cn=John Smith, o=Acme")), "John Smith,Acme");
  EXPECT_EQ(take_text(ldap_dn2ufn("host.example.com")), "host.example.com");
  EXPECT_EQ(take_text(ldap_dn2ufn("cn=a>b")), "<none>");
}

TEST(DistinguishedNames, ParentAndEquality) {
  int err = 0;
  DNrecord* one = dn_parse("a=1", 98, &err);
  EXPECT_EQ(dn_parent(one), nullptr);
  DNrecord* two = dn_parse("a=1,b=2", 98, &err);
  DNrecord* parent = dn_parent(two);
  ASSERT_NE(parent, nullptr);
  EXPECT_EQ(dn_normalized(parent), "b=2");
  dn_free(one);
  dn_free(two);
  dn_free(parent);

  EXPECT_TRUE(ldap_dn_equal("CN=Smith, O=Acme", "cn=smith,o=acme"));
  EXPECT_FALSE(ldap_dn_equal("cn=x+sn=y", "sn=y+cn=x"));
  DNrecord* a = dn_parse("cn=x+sn=y", 99, &err);
  DNrecord* b = dn_parse("sn=y+cn=x", 99, &err);
  EXPECT_TRUE(dn_equal(a, b));
  dn_free(a);
  dn_free(b);
}

}  // namespace
}  // namespace qbscore
