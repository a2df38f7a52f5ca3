// Controls against the byte layouts of their RFCs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "ber/ber_internal.h"
#include "qbscore/ldap.h"
#include "tests/ber_helpers.h"

namespace qbscore {
namespace {

using test::bytes_of;
using test::hex;
using BerPtr = std::unique_ptr<BerElement, test::BerDeleter>;

// Copies by length, so zero bytes inside the value are compared too; a control without a value
// gives an empty vector.
std::vector<uint8_t> value_of(const LDAPControl* c) {
  const auto* p = reinterpret_cast<const uint8_t*>(c->ldctl_value.bv_val);
  return std::vector<uint8_t>(p, p + c->ldctl_value.bv_len);
}

// ldap_init prepares the handle without connecting, so these tests need no server. The destructor
// releases it even when an assertion leaves the test early.
struct LdapHandle {
  LDAP* ld = ldap_init("127.0.0.1", 389);
  ~LdapHandle() { ldap_unbind(ld); }
};

TEST(Controls, ListWrittenIntoRequest) {
  // A null value pointer means that no value element is written at all, while the second control
  // gets 04 02 01 02.
  LDAPControl plain{const_cast<char*>("1.2.3"), {0, nullptr}, 0};
  LDAPControl valued{const_cast<char*>("1.4"), {2, const_cast<char*>("\x01\x02")}, 1};
  LDAPControl* one[] = {&plain, nullptr};
  BerPtr a(ber_alloc_der());
  ASSERT_EQ(put_ctrls_into_ber(a.get(), one), 0);
  // The inner length 0A is seven bytes of OID element and three of boolean. The false criticality
  // is written out as 01 01 00 and not left to its default.
  EXPECT_EQ(bytes_of(a.get()), hex("A00C 300A 0405 312E322E33 010100"));
  LDAPControl* two[] = {&plain, &valued, nullptr};
  BerPtr b(ber_alloc_der());
  ASSERT_EQ(put_ctrls_into_ber(b.get(), two), 0);
  // 1A is 26: twelve bytes for the first control with its header and fourteen for the second.
  EXPECT_EQ(bytes_of(b.get()), hex("A01A 300A 0405312E322E33 010100 300C 0403312E34 0101FF 04020102"));
  LDAPControl* empty[] = {nullptr};
  BerPtr c(ber_alloc_der());
  // An empty list adds nothing to the request, not even an empty A0 element.
  ASSERT_EQ(put_ctrls_into_ber(c.get(), empty), 0);
  EXPECT_TRUE(bytes_of(c.get()).empty());
}

TEST(Controls, ReadFromResponses) {
  // A count of -1 stands for input without a controls element, where the call succeeds and the
  // list is null. The second case leaves criticality out, which is allowed.
  struct Case {
    const char* bytes;
    int rc;
    int count;
  } cases[] = {
      {"A01A 300A 0405312E322E33 010100 300C 0403312E34 0101FF 04020102", 0, 2},
      {"A009 3007 0405312E322E33", 0, 1},
      {"A00E 300C 0403312E34 04020102 0101FF", 84, 0},  // value before criticality
      {"A00D 300B 0403312E34 0101FF 0101FF", 84, 0},    // criticality twice
      {"A009 3007 0403312E34 0500", 84, 0},             // unexpected element
      {"0400", 0, -1},                                   // no controls at all
  };
  for (const auto& c : cases) {
    BerPtr r(test::reader(hex(c.bytes)));
    // The pointer starts as a value that is not null, so finding null afterwards proves that the
    // function set it, on failure too. Nothing needs freeing then.
    LDAPControl** list = reinterpret_cast<LDAPControl**>(0x1);
    EXPECT_EQ(get_ctrls_from_ber(r.get(), &list), c.rc) << c.bytes;
    if (c.count < 0 || c.rc != 0) {
      EXPECT_EQ(list, nullptr) << c.bytes;
      continue;
    }
    int n = 0;
    while (list[n]) ++n;
    EXPECT_EQ(n, c.count) << c.bytes;
    ldap_controls_free(list);
  }
}

TEST(Controls, CopiesAndCriticalChecks) {
  LDAPControl valued{const_cast<char*>("1.4"), {2, const_cast<char*>("\x01\x02")}, 1};
  LDAPControl* list[] = {&valued, nullptr};
  LDAPControl** copy = nullptr;
  ASSERT_EQ(ldap_copy_controls(&copy, list), 0);
  ASSERT_NE(copy[0], nullptr);
  // Different pointers show a deep copy, which can be freed although the source list lives on the
  // stack.
  EXPECT_NE(copy[0]->ldctl_value.bv_val, valued.ldctl_value.bv_val);
  // Index 2 lies after the two counted bytes: the copy adds a zero there that bv_len does not
  // include.
  EXPECT_EQ(copy[0]->ldctl_value.bv_val[2], '\0');
  EXPECT_EQ(copy[1], nullptr);
  ldap_controls_free(copy);
  LDAPControl* empty[] = {nullptr};
  // An empty list is copied to a list with just its end marker, which still has to be freed; a
  // null list gives null.
  ASSERT_EQ(ldap_copy_controls(&copy, empty), 0);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy[0], nullptr);
  ldap_controls_free(copy);
  ASSERT_EQ(ldap_copy_controls(&copy, nullptr), 0);
  EXPECT_EQ(copy, nullptr);

  LDAPControl* proxied = nullptr;
  // The critical argument must be set here: the same call with 1 in place of 0 succeeds.
  EXPECT_EQ(make_proxied_authz_control(nullptr, "dn:cn=x", 0, &proxied), LDAP_PARAM_ERROR);
  ASSERT_EQ(make_proxied_authz_control(nullptr, "dn:cn=x", 1, &proxied), 0);
  EXPECT_STREQ(proxied->ldctl_oid, "2.16.840.1.113730.3.4.18");
  // Seven is the length of dn:cn=x, so the value is the bare text without a BER header.
  EXPECT_EQ(proxied->ldctl_value.bv_len, 7u);
  ldap_control_free(proxied);
}

TEST(Controls, VersionTwoHandlesRefuseControls) {
  LdapHandle h;
  int two = 2;
  ldap_set_option(h.ld, LDAP_OPT_PROTOCOL_VERSION, &two);
  LDAPControl plain{const_cast<char*>("1.2.3"), {0, nullptr}, 0};
  LDAPControl* list[] = {&plain, nullptr};
  // Storing the controls works on a version 2 handle; the refusal comes when a search would have
  // to send them.
  ASSERT_EQ(ldap_set_option(h.ld, LDAP_OPT_SERVER_CONTROLS, list), 0);
  int id = 0;
  EXPECT_EQ(ldap_search_ext(h.ld, "o=x", 0, "(a=b)", nullptr, 0, nullptr, nullptr, nullptr, 0, &id), LDAP_PARAM_ERROR);
  LDAPControl critical{const_cast<char*>("1.2.3"), {0, nullptr}, 1};
  LDAPControl* crit[] = {&critical, nullptr};
  int three = 3;
  // Version 3 must be back before the next search, or it would be refused for the stored server
  // controls and say nothing about the critical client control.
  ldap_set_option(h.ld, LDAP_OPT_PROTOCOL_VERSION, &three);
  EXPECT_EQ(ldap_search_ext(h.ld, "o=x", 0, "(a=b)", nullptr, 0, nullptr, crit, nullptr, 0, &id), LDAP_PARAM_ERROR);
  // The scope 3 is the only argument left to object to.
  EXPECT_EQ(ldap_search_ext(h.ld, "o=x", 3, "(a=b)", nullptr, 0, nullptr, nullptr, nullptr, 0, &id), LDAP_PARAM_ERROR);
  // As an option, the same critical client control gets a different code than it did as a search
  // argument.
  EXPECT_EQ(ldap_set_option(h.ld, LDAP_OPT_CLIENT_CONTROLS, crit), LDAP_UNAVAILABLE_CRITICAL_EXTENSION);
}

TEST(SearchControls, PagedResultsLayout) {
  LdapHandle h;
  // 200 is C8, whose top bit would make it negative, so a zero byte goes in front. 100000 needs
  // the three bytes 01 86 A0. The largest unsigned size is written as the signed value -1, a
  // single FF. A missing cookie becomes the empty string 04 00.
  struct Case {
    unsigned size;
    const char* cookie;
    const char* value;
  } cases[] = {{100, nullptr, "3005 020164 0400"},
               {200, nullptr, "3006 020200C8 0400"},
               {0xFFFFFFFFu, nullptr, "3005 0201FF 0400"},
               {100000, "ab", "3009 0203 0186A0 0402 6162"}};
  for (const auto& c : cases) {
    LDAPControl* ctrl = nullptr;
    berval cookie{c.cookie ? static_cast<ber_len_t>(strlen(c.cookie)) : 0, const_cast<char*>(c.cookie)};
    // The letter T asks for a critical control; the sort control below gets F and is not critical.
    ASSERT_EQ(ldap_create_page_control(h.ld, c.size, c.cookie ? &cookie : nullptr, 'T', &ctrl), 0);
    EXPECT_STREQ(ctrl->ldctl_oid, LDAP_CONTROL_PAGEDRESULTS);
    EXPECT_EQ(ctrl->ldctl_iscritical, 1);
    EXPECT_EQ(value_of(ctrl), hex(c.value)) << c.size;
    ldap_control_free(ctrl);
  }
}

TEST(SearchControls, PagedResultsResponses) {
  LdapHandle h;
  // The control points into this vector and copies nothing, so the vector must live until parsing
  // is done.
  auto v1 = hex("3009 020200C8 04036B6579");
  LDAPControl resp{const_cast<char*>(LDAP_CONTROL_PAGEDRESULTS), {static_cast<ber_len_t>(v1.size()), reinterpret_cast<char*>(v1.data())}, 0};
  LDAPControl* list[] = {&resp, nullptr};
  unsigned int estimate = 0;
  berval* cookie = nullptr;
  ASSERT_EQ(ldap_parse_page_control(h.ld, list, &estimate, &cookie), 0);
  EXPECT_EQ(estimate, 200u);
  ASSERT_NE(cookie, nullptr);
  EXPECT_EQ(std::string(cookie->bv_val, cookie->bv_len), "key");
  // The cookie is allocated for the caller, who releases it with ber_bvfree.
  ber_bvfree(cookie);
  auto v2 = hex("3003 020105");
  resp.ldctl_value = {static_cast<ber_len_t>(v2.size()), reinterpret_cast<char*>(v2.data())};
  // A response without a cookie succeeds and leaves the caller's pointer alone, which the marker
  // value makes visible. Callers should set it to null beforehand if they test it later.
  cookie = reinterpret_cast<berval*>(0x1);
  EXPECT_EQ(ldap_parse_page_control(h.ld, list, &estimate, &cookie), 0);
  EXPECT_EQ(cookie, reinterpret_cast<berval*>(0x1));
  // The value begins with a string where the integer estimate is expected.
  auto bad = hex("3005 0403 414243");
  resp.ldctl_value = {static_cast<ber_len_t>(bad.size()), reinterpret_cast<char*>(bad.data())};
  EXPECT_EQ(ldap_parse_page_control(h.ld, list, &estimate, &cookie), LDAP_DECODING_ERROR);
  LDAPControl other{const_cast<char*>("1.2.3"), {0, nullptr}, 0};
  LDAPControl* none[] = {&other, nullptr};
  EXPECT_EQ(ldap_parse_page_control(h.ld, none, &estimate, &cookie), LDAP_CONTROL_NOT_FOUND);
  unsigned long result = 0;
  char* attr = nullptr;
  EXPECT_EQ(ldap_parse_sort_control(h.ld, none, &result, &attr), LDAP_CONTROL_NOT_FOUND);
}

TEST(SearchControls, SortKeysAndRequestLayout) {
  LdapHandle h;
  LDAPsortkey** keys = nullptr;
  // Blanks alone contain no key, and the list pointer stays null, so there is nothing to free.
  EXPECT_EQ(ldap_create_sort_keylist(&keys, "   "), LDAP_PARAM_ERROR);
  EXPECT_EQ(keys, nullptr);
  // Blanks separate keys, a leading minus asks for reverse order, and a colon introduces the
  // matching rule.
  ASSERT_EQ(ldap_create_sort_keylist(&keys, "-cn sn:2.5.13.3"), 0);
  EXPECT_STREQ(keys[0]->attributeType, "cn");
  EXPECT_EQ(keys[0]->orderingRule, nullptr);
  EXPECT_EQ(keys[0]->reverseOrder, 1);
  EXPECT_STREQ(keys[1]->orderingRule, "2.5.13.3");
  EXPECT_EQ(keys[1]->reverseOrder, 0);
  LDAPControl* ctrl = nullptr;
  ASSERT_EQ(ldap_create_sort_control(h.ld, keys, 'F', &ctrl), 0);
  // The keys are freed before the value is checked, which is possible because the control holds
  // its own encoding.
  ldap_free_sort_keylist(keys);
  EXPECT_STREQ(ctrl->ldctl_oid, LDAP_CONTROL_SORTREQUEST);
  EXPECT_EQ(ctrl->ldctl_iscritical, 0);
  // The first key carries 81 01 FF for reverse order and no rule. The second has its rule under
  // tag 80, and its normal order is left out.
  EXPECT_EQ(value_of(ctrl), hex("3019 3007 0402636E 8101FF 300E 0402736E 8008322E352E31332E33"));
  ldap_control_free(ctrl);

  auto resp = hex("3007 0A0110 8002636E");
  auto named = hex("3007 0A0110 0402636E");
  LDAPControl r{const_cast<char*>(LDAP_CONTROL_SORTRESPONSE), {static_cast<ber_len_t>(named.size()), reinterpret_cast<char*>(named.data())}, 0};
  LDAPControl* list[] = {&r, nullptr};
  unsigned long result = 0;
  char* attr = nullptr;
  ASSERT_EQ(ldap_parse_sort_control(h.ld, list, &result, &attr), 0);
  // The enumerated byte 10 is hexadecimal, so the result is 16.
  EXPECT_EQ(result, 16u);
  EXPECT_STREQ(attr, "cn");
  free(attr);
  r.ldctl_value = {static_cast<ber_len_t>(resp.size()), reinterpret_cast<char*>(resp.data())};
  EXPECT_EQ(ldap_parse_sort_control(h.ld, list, &result, &attr), LDAP_DECODING_ERROR);
}

TEST(SearchControls, PersistentSearchAndEntryChange) {
  LdapHandle h;
  LDAPControl* ctrl = nullptr;
  EXPECT_EQ(ldap_create_persistentsearch_control(h.ld, 3, 0, 1, 'T', &ctrl), LDAP_PARAM_ERROR);
  // This differs from the accepted call below in one argument alone, the 2 in place of 1.
  EXPECT_EQ(ldap_create_persistentsearch_control(h.ld, 15, 2, 1, 'T', &ctrl), LDAP_PARAM_ERROR);
  ASSERT_EQ(ldap_create_persistentsearch_control(h.ld, 15, 1, 1, 'T', &ctrl), 0);
  EXPECT_EQ(value_of(ctrl), hex("3009 02010F 020101 020101"));
  ldap_control_free(ctrl);

  // The three elements are the change type 8, the previous name o=x and the change number 7. The
  // separate has flag tells the caller that a number was present.
  auto v = hex("300B 0A0108 0403 6F3D78 020107");
  LDAPControl ec{const_cast<char*>(LDAP_CONTROL_ENTRYCHANGE), {static_cast<ber_len_t>(v.size()), reinterpret_cast<char*>(v.data())}, 0};
  LDAPControl* list[] = {&ec, nullptr};
  int type = 0, has = 0;
  char* prev = nullptr;
  long num = 0;
  ASSERT_EQ(ldap_parse_entrychange_control(h.ld, list, &type, &prev, &has, &num), 0);
  EXPECT_EQ(type, 8);
  EXPECT_STREQ(prev, "o=x");
  EXPECT_EQ(has, 1);
  EXPECT_EQ(num, 7);
  free(prev);
  LDAPControl other{const_cast<char*>("1.2.3"), {0, nullptr}, 0};
  // The entry change control is present but second, and the answer is still not found: its place
  // in the list matters to this function.
  LDAPControl* wrong[] = {&other, &ec, nullptr};
  EXPECT_EQ(ldap_parse_entrychange_control(h.ld, wrong, &type, &prev, &has, &num), LDAP_CONTROL_NOT_FOUND);
}

TEST(ControlBuilders, ServerControlsAndRequestValues) {
  char* list[] = {const_cast<char*>("a"), const_cast<char*>("b"), nullptr};
  LDAPControl* group = ldap_create_group_control_from_list(list, 1);
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(group->ldctl_iscritical, 1);
  // The second argument is written as the enumerated 01, followed by the names in a sequence of
  // their own. The value 2 is refused with null.
  EXPECT_EQ(value_of(group), hex("300B 0A0101 3006 040161 040162"));
  ldap_control_free(group);
  EXPECT_EQ(ldap_create_group_control_from_list(list, 2), nullptr);

  LDAPControl* audit = ldap_create_chaining_audit_control(list, "t", 0);
  ASSERT_NE(audit, nullptr);
  // Here the names come first and the single text t follows as a third string, outside their
  // sequence.
  EXPECT_EQ(value_of(audit), hex("300B 3006 040161 040162 040174"));
  ldap_control_free(audit);
  EXPECT_EQ(ldap_create_chaining_audit_control(nullptr, "t", 0), nullptr);

  berval* eval = ldap_create_group_eval_request("cn=x", nullptr);
  // Without a list the inner sequence is left out altogether; the name, in contrast, is required.
  ASSERT_NE(eval, nullptr);
  EXPECT_EQ(std::vector<uint8_t>(eval->bv_val, eval->bv_val + eval->bv_len), hex("3006 0404636E3D78"));
  ber_bvfree(eval);
  EXPECT_EQ(ldap_create_group_eval_request(nullptr, list), nullptr);
  berval* status = ldap_create_account_status_request("cn=x");
  ASSERT_NE(status, nullptr);
  // Two header bytes, two for the string header and four letters make 8.
  EXPECT_EQ(status->bv_len, 8u);
  ber_bvfree(status);
  berval* empty = make_empty_request_value();
  // No content still means an allocated berval of length zero, which the caller must free.
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->bv_len, 0u);
  ber_bvfree(empty);

  char* text = nullptr;
  LDAPControl** ctrls = nullptr;
  // A plain name gets the prefix dn: and a new list, ended by null, is made from the null pointer.
  // Both the text and the list belong to the caller.
  ASSERT_EQ(add_proxied_authz_control(&text, "cn=boss", &ctrls), 0);
  EXPECT_STREQ(text, "dn:cn=boss");
  ASSERT_NE(ctrls, nullptr);
  EXPECT_EQ(ctrls[0]->ldctl_iscritical, 0);
  EXPECT_EQ(ctrls[1], nullptr);
  free(text);
  ldap_controls_free(ctrls);
  // The prefix is recognised in capitals too, and the text is then kept as it was given.
  ASSERT_EQ(proxied_authz_identity(&text, "DN:cn=x"), 0);
  EXPECT_STREQ(text, "DN:cn=x");
  free(text);
}

TEST(ControlBuilders, PasswordPolicyResponse) {
  // Tags depend on their level: 81 inside A0 counts grace logins, while 81 directly in the
  // sequence is the error. The wire's error 1 is reported as 4, so returned codes must not be
  // compared with encoded ones. The last value announces three bytes and has two, which gives -1.
  struct Case {
    const char* value;
    int warning, number, error, rc;
  } cases[] = {{"3005 A003 800105", 1, 5, 0, 0},  // seconds before expiration
               {"3005 A003 810102", 2, 2, 0, 0},  // grace logins
               {"3003 810101", 0, 0, 4, 0},       // account locked
               {"3003 A001", 0, 0, 0, -1}};
  for (const auto& c : cases) {
    auto v = hex(c.value);
    LDAPControl ctrl{const_cast<char*>("1.3.6.1.4.1.42.2.27.8.5.1"), {static_cast<ber_len_t>(v.size()), reinterpret_cast<char*>(v.data())}, 0};
    LDAPControl* list[] = {&ctrl, nullptr};
    // Starting from -1 shows that a successful call writes all three results, including zeros for
    // those absent from the response.
    int w = -1, n = -1, e = -1;
    EXPECT_EQ(ldap_parse_pwdpolicy_response(list, &w, &n, &e), c.rc) << c.value;
    if (c.rc == 0) {
      EXPECT_EQ(w, c.warning) << c.value;
      EXPECT_EQ(n, c.number) << c.value;
      EXPECT_EQ(e, c.error) << c.value;
    }
  }
}

}  // namespace
}  // namespace qbscore
