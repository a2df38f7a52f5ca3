// The client against a private slapd on loopback.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "qbscore/ldap.h"
#include "qtest/child_process.h"
#include "qtest/peer_on_free_port.h"
#include "qtest/test_directory.h"
#include "tests/fake_server.h"
#include "tests/slapd_fixture.h"

namespace qbscore {
namespace {

using test::Slapd;

// Runs the LDAP client against slapd processes started for each test and loaded from LDIF
// templates, with a scripted server where slapd cannot give the wanted reply. The fixtures start
// the servers in SetUp; a test then opens a handle, binds, searches and checks entries, controls
// or error codes. Handle and Msg release what the C API hands out, while strings, values and
// controls are freed by hand. The TLS tests share client state that is set up once per process.
// The last test captures a search from the loopback interface and has tshark decode it.
const std::string kSuffix = "dc=example,dc=com";
const std::string kRemoteSuffix = "dc=remote,dc=com";
// Built from kSuffix, so it must stay below it: constants in one file are initialised in the order
// they are written.
const std::string kAdmin = "cn=admin," + kSuffix;
const std::string kService = "cn=validator,ou=service," + kSuffix;
const std::string kPeople = "ou=people," + kSuffix;

// The template gets the suffix and the referral URL, then 25 more users, all with the common name
// Bulk User that the paging and sorting tests search for.
std::string main_ldif(const std::string& referral) {
  std::string text = test::fill(test::read_file(test::peer_script_dir() + "/main.ldif.in"), "SUFFIX", kSuffix);
  text = test::fill(text, "REFERRAL", referral);
  // Users for paging and sorting, written in an order unlike their surnames.
  for (int i = 0; i < 25; ++i) {
    // 7 and 25 share no factor, so the 25 values are all different: user1 gets Sur07, user4 gets
    // 28 % 25, Sur03.
    int n = (i * 7) % 25;
    char sn[16];
    // Two digits with a leading zero make the order as text the same as the order as numbers.
    snprintf(sn, sizeof sn, "Sur%02d", n);
    // The leading newline leaves the blank line that LDIF needs between two records.
    text += "\ndn: uid=user" + std::to_string(i) + "," + kPeople + "\nobjectClass: inetOrgPerson\nuid: user" +
            std::to_string(i) + "\ncn: Bulk User\nsn: " + sn + "\n";
  }
  return text;
}

struct HandleDeleter {
  void operator()(LDAP* ld) const { ldap_unbind(ld); }
};
using Handle = std::unique_ptr<LDAP, HandleDeleter>;
struct MsgDeleter {
  void operator()(LDAPMessage* m) const { ldap_msgfree(m); }
};
using Msg = std::unique_ptr<LDAPMessage, MsgDeleter>;

bool have_slapd() {
  // /usr/sbin is tried by name as well, because it is often not on the PATH of an ordinary user.
  return system("command -v slapd >/dev/null 2>&1 || test -x /usr/sbin/slapd") == 0 &&
         system("command -v ldapadd >/dev/null 2>&1") == 0;
}

// Missing tools fail the test instead of skipping it. GTEST_FAIL returns from the function it
// stands in, so the macro fits only functions returning void; a fatal failure in SetUp also keeps
// the test body from running.
#define REQUIRE_SLAPD() \
  if (!have_slapd()) GTEST_FAIL() << "slapd and ldap-utils are not installed"

// Each test gets its own freshly loaded slapd, so nothing a test does to the server reaches the
// next one.
class PeerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_SLAPD();
    // The referral leads to port 1 on loopback, which is not the port of this server; the tests
    // that need a live target use ReferralTest.
    server_ = std::make_unique<Slapd>("main", kSuffix, main_ldif("ldap://127.0.0.1:1/" + kRemoteSuffix), false);
    ASSERT_TRUE(server_->ok()) << "slapd did not start in " << server_->dir();
  }
  Handle open_bound(const std::string& dn = kAdmin, const std::string& pw = "secret") {
    Handle ld(ldap_init("127.0.0.1", server_->port()));
    // EXPECT instead of ASSERT, since ASSERT cannot be used in a function that returns a value.
    // After a failure the caller still gets the handle.
    EXPECT_NE(ld, nullptr);
    EXPECT_EQ(ldap_simple_bind_s(ld.get(), dn.c_str(), pw.c_str()), LDAP_SUCCESS);
    return ld;
  }
  std::unique_ptr<Slapd> server_;
};

// The logon validation as the base services run it: service bind, one-entry
// search, then a bind as the entry found with the user's password.
int validate_logon(const std::string& host, int port, const std::string& filter, const std::string& password,
                   std::string* dn_out) {
  LDAPVersion version{};
  ldap_get_version_info(&version);
  int three = 3;
  // Set on the null handle, this changes the default for handles made later, so it has to come
  // before both ldap_init calls below.
  ldap_set_option(nullptr, LDAP_OPT_PROTOCOL_VERSION, &three);
  LDAP* ld = ldap_init(host.c_str(), port);
  if (ld == nullptr) return -1;
  int rc = ldap_simple_bind_s(ld, kService.c_str(), "service-pass");
  if (rc != LDAP_SUCCESS) {
    ldap_unbind(ld);
    return rc;
  }
  LDAPMessage* res = nullptr;
  rc = ldap_search_s(ld, kPeople.c_str(), LDAP_SCOPE_SUBTREE, filter.c_str(), nullptr, 0, &res);
  int count = rc == LDAP_SUCCESS ? ldap_count_entries(ld, res) : 0;
  // The DN is a separate allocation, so it stays usable after the message and the handle are gone;
  // it is asked for only when there is exactly one entry.
  char* dn = count == 1 ? ldap_get_dn(ld, ldap_first_entry(ld, res)) : nullptr;
  ldap_msgfree(res);
  ldap_unbind(ld);
  if (rc != LDAP_SUCCESS) return rc;
  // Lifted above the LDAP codes to keep them apart: no match gives 1000, two matches give 1002,
  // and no password is tried in either case.
  if (count != 1) return 1000 + count;  // not exactly one user
  *dn_out = dn;
  // The password check uses a new connection, because a bind on the service connection would have
  // changed its identity.
  LDAP* user = ldap_init(host.c_str(), port);
  rc = ldap_simple_bind_s(user, dn, password.c_str());
  // Freed only now, after the copy into dn_out and the bind have both read it.
  ldap_memfree(dn);
  ldap_unbind(user);
  return rc;
}

TEST_F(PeerTest, LogonValidationSequence) {
  // The last two rows never reach the user bind: nobody matches no entry and Twin matches two, so
  // their passwords have no effect on the result.
  struct Case {
    const char* filter;
    const char* password;
    int expect;
  } cases[] = {{"(uid=jdoe)", "right-pass", LDAP_SUCCESS},
               {"(uid=jdoe)", "wrong-pass", LDAP_INVALID_CREDENTIALS},
               {"(uid=nobody)", "x", 1000},
               {"(cn=Twin)", "twin-pass", 1002}};
  for (const auto& c : cases) {
    std::string dn;
    EXPECT_EQ(validate_logon("127.0.0.1", server_->port(), c.filter, c.password, &dn), c.expect) << c.filter << " " << c.password;
    if (c.expect == LDAP_SUCCESS) {
      EXPECT_EQ(dn, "uid=jdoe," + kPeople);
    }
  }
  EXPECT_STREQ(ldap_err2string(LDAP_INVALID_CREDENTIALS), "Invalid credentials");
}

TEST_F(PeerTest, SearchReadsEntriesAndValues) {
  Handle ld = open_bound();
  LDAPMessage* raw = nullptr;
  char* attrs[] = {const_cast<char*>("cn"), const_cast<char*>("mail"), nullptr};
  ASSERT_EQ(ldap_search_s(ld.get(), kSuffix.c_str(), LDAP_SCOPE_SUBTREE, "(&(objectClass=person)(uid=jdoe))", attrs, 0, &raw),
            LDAP_SUCCESS);
  Msg res(raw);
  ASSERT_EQ(ldap_count_entries(ld.get(), res.get()), 1);
  LDAPMessage* e = ldap_first_entry(ld.get(), res.get());
  EXPECT_EQ(ldap_next_entry(ld.get(), e), nullptr);
  // Asked for as cn above and read as CN here: attribute names are compared without regard to
  // case.
  char** cn = ldap_get_values(ld.get(), e, "CN");
  ASSERT_EQ(ldap_count_values(cn), 1);
  EXPECT_STREQ(cn[0], "John Doe");
  ldap_value_free(cn);
  berval** mail = ldap_get_values_len(ld.get(), e, "mail");
  ASSERT_EQ(ldap_count_values_len(mail), 1);
  // A berval carries its length and need not end in a zero byte, so the string is built from both.
  EXPECT_EQ(std::string(mail[0]->bv_val, mail[0]->bv_len), "jdoe@example.com");
  ldap_value_free_len(mail);
  // An attribute that the entry does not hold gives null, not an empty array, and leaves
  // LDAP_DECODING_ERROR as the last result.
  EXPECT_EQ(ldap_get_values(ld.get(), e, "telephoneNumber"), nullptr);
  EXPECT_EQ(ldap_last_result(ld.get()), LDAP_DECODING_ERROR);

  LDAPMessage* none = nullptr;
  EXPECT_EQ(ldap_search_s(ld.get(), ("ou=missing," + kSuffix).c_str(), LDAP_SCOPE_BASE, "(objectClass=*)", nullptr, 0, &none),
            LDAP_NO_SUCH_OBJECT);
  char* matched = nullptr;
  ldap_last_result_texts(ld.get(), &matched, nullptr);
  // The server names the deepest entry that exists on the way to the missing one: for
  // ou=missing,dc=example,dc=com that is dc=example,dc=com.
  EXPECT_STREQ(matched, kSuffix.c_str());
  free(matched);
  ldap_msgfree(none);
  // zz is not a pair of hex digits, so the filter cannot be encoded and the call fails with a
  // filter error instead of a server result.
  EXPECT_EQ(ldap_search_s(ld.get(), kSuffix.c_str(), LDAP_SCOPE_SUBTREE, "(cn=a\\zz)", nullptr, 0, &none), LDAP_FILTER_ERROR);
}

TEST_F(PeerTest, OpenDefaultsToVersionTwoAndBinds) {
  Handle ld(ldap_open("127.0.0.1", server_->port()));
  ASSERT_NE(ld, nullptr);
  int v = 0;
  ldap_get_option(ld.get(), LDAP_OPT_PROTOCOL_VERSION, &v);
  // A handle from ldap_open starts with version 2; the bind and search below show that the server
  // takes it.
  EXPECT_EQ(v, 2);
  EXPECT_EQ(ldap_simple_bind_s(ld.get(), kAdmin.c_str(), "secret"), LDAP_SUCCESS);
  // The same handle is bound again with a wrong password; the search after it still has to find
  // the two twin entries.
  EXPECT_EQ(ldap_simple_bind_s(ld.get(), kAdmin.c_str(), "nope"), LDAP_INVALID_CREDENTIALS);
  LDAPMessage* raw = nullptr;
  EXPECT_EQ(ldap_search_s(ld.get(), kPeople.c_str(), LDAP_SCOPE_ONELEVEL, "(uid=twin*)", nullptr, 0, &raw), LDAP_SUCCESS);
  Msg res(raw);
  EXPECT_EQ(ldap_count_entries(ld.get(), res.get()), 2);
}

TEST_F(PeerTest, PagedSearchWalksAllPages) {
  Handle ld = open_bound();
  berval* cookie = nullptr;
  std::vector<int> pages;
  // Three rounds are enough for 25 entries; the limit keeps a server that goes on sending cookies
  // from holding the test for ever.
  for (int round = 0; round < 10; ++round) {
    LDAPControl* page = nullptr;
    ASSERT_EQ(ldap_create_page_control(ld.get(), 10, cookie, 'T', &page), 0);
    // The control already holds the encoded cookie, so the old one can go. It is set to null
    // because the parse below stores a new one there.
    ber_bvfree(cookie);
    cookie = nullptr;
    LDAPControl* ctrls[] = {page, nullptr};
    LDAPMessage* raw = nullptr;
    ASSERT_EQ(ldap_search_ext_s(ld.get(), kPeople.c_str(), LDAP_SCOPE_ONELEVEL, "(cn=Bulk User)", nullptr, 0, ctrls, nullptr,
                                nullptr, 0, &raw),
              LDAP_SUCCESS);
    ldap_control_free(page);
    Msg res(raw);
    pages.push_back(ldap_count_entries(ld.get(), res.get()));
    LDAPControl** returned = nullptr;
    int err = -1;
    // The last argument 0 leaves the message alone; Msg still owns it.
    ASSERT_EQ(ldap_parse_result(ld.get(), res.get(), &err, nullptr, nullptr, nullptr, &returned, 0), 0);
    unsigned int estimate = 0;
    ASSERT_EQ(ldap_parse_page_control(ld.get(), returned, &estimate, &cookie), 0);
    ldap_controls_free(returned);
    // An empty cookie marks the last page. It may still be an allocated berval of length 0, which
    // the call after the loop frees.
    if (cookie == nullptr || cookie->bv_len == 0) break;
  }
  ber_bvfree(cookie);
  EXPECT_EQ(pages, (std::vector<int>{10, 10, 5}));
}

TEST_F(PeerTest, SortedSearchReturnsReverseOrder) {
  Handle ld = open_bound();
  LDAPsortkey** keys = nullptr;
  // The minus asks for descending order, and the part after the colon names the matching rule,
  // here case-insensitive ordering.
  ASSERT_EQ(ldap_create_sort_keylist(&keys, "-sn:2.5.13.3"), 0);
  LDAPControl* sort = nullptr;
  ASSERT_EQ(ldap_create_sort_control(ld.get(), keys, 'T', &sort), 0);
  // The keys have been encoded into the control by now and are no longer needed.
  ldap_free_sort_keylist(keys);
  LDAPControl* ctrls[] = {sort, nullptr};
  LDAPMessage* raw = nullptr;
  char* attrs[] = {const_cast<char*>("sn"), nullptr};
  ASSERT_EQ(ldap_search_ext_s(ld.get(), kPeople.c_str(), LDAP_SCOPE_ONELEVEL, "(cn=Bulk User)", attrs, 0, ctrls, nullptr,
                              nullptr, 0, &raw),
            LDAP_SUCCESS);
  ldap_control_free(sort);
  Msg res(raw);
  std::vector<std::string> order;
  for (LDAPMessage* e = ldap_first_entry(ld.get(), res.get()); e; e = ldap_next_entry(ld.get(), e)) {
    char** sn = ldap_get_values(ld.get(), e, "sn");
    order.emplace_back(sn ? sn[0] : "?");
    ldap_value_free(sn);
  }
  ASSERT_EQ(order.size(), 25u);
  EXPECT_EQ(order.front(), "Sur24");
  EXPECT_EQ(order.back(), "Sur00");
  // Read from the back, a descending list has to be ascending.
  EXPECT_TRUE(std::is_sorted(order.rbegin(), order.rend()));
  LDAPControl** returned = nullptr;
  ASSERT_EQ(ldap_parse_result(ld.get(), res.get(), nullptr, nullptr, nullptr, nullptr, &returned, 0), 0);
  // Starts at a value other than success, so that a 0 below proves the parse wrote it.
  unsigned long sort_result = 99;
  char* attr = nullptr;
  EXPECT_EQ(ldap_parse_sort_control(ld.get(), returned, &sort_result, &attr), 0);
  EXPECT_EQ(sort_result, 0u);
  free(attr);
  ldap_controls_free(returned);
}

TEST_F(PeerTest, MessagesOneAtATimeAndAbandon) {
  Handle ld = open_bound();
  int id = ldap_search(ld.get(), kPeople.c_str(), LDAP_SCOPE_ONELEVEL, "(cn=Bulk User)", nullptr, 0);
  ASSERT_GT(id, 0);
  int entries = 0;
  for (;;) {
    LDAPMessage* m = nullptr;
    // With 0 as the third argument each call hands over one message: 25 entries, then the final
    // result that ends the loop.
    int tag = ldap_result(ld.get(), id, 0, nullptr, &m);
    ASSERT_GT(tag, 0);
    EXPECT_EQ(ldap_msgid(m), id);
    // Freed before the tag is looked at, which works because the tag is a separate copy.
    ldap_msgfree(m);
    if (tag == LDAP_RES_SEARCH_RESULT) break;
    EXPECT_EQ(tag, LDAP_RES_SEARCH_ENTRY);
    ++entries;
  }
  EXPECT_EQ(entries, 25);

  int doomed = ldap_search(ld.get(), kSuffix.c_str(), LDAP_SCOPE_SUBTREE, "(objectClass=*)", nullptr, 0);
  ASSERT_GT(doomed, 0);
  EXPECT_EQ(ldap_abandon(ld.get(), doomed), 0);
  struct timeval tv{1, 0};
  LDAPMessage* late = nullptr;
  // Any replies already on their way for the abandoned id must be dropped, so the wait of one
  // second ends with 0, no message and LDAP_TIMEOUT.
  EXPECT_EQ(ldap_result(ld.get(), doomed, 1, &tv, &late), 0);
  EXPECT_EQ(late, nullptr);
  EXPECT_EQ(ldap_last_result(ld.get()), LDAP_TIMEOUT);
  // The handle goes on working after the abandon.
  LDAPMessage* raw = nullptr;
  ASSERT_EQ(ldap_search_s(ld.get(), kPeople.c_str(), LDAP_SCOPE_ONELEVEL, "(uid=jdoe)", nullptr, 0, &raw), LDAP_SUCCESS);
  Msg res(raw);
  EXPECT_EQ(ldap_count_entries(ld.get(), res.get()), 1);
}

TEST_F(PeerTest, WhoAmIExtendedOperation) {
  Handle ld = open_bound();
  char* oid = nullptr;
  berval* data = nullptr;
  ASSERT_EQ(ldap_extended_operation_s(ld.get(), "1.3.6.1.4.1.4203.1.11.3", nullptr, nullptr, nullptr, &oid, &data), 0);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(std::string(data->bv_val, data->bv_len), "dn:" + kAdmin);
  ber_bvfree(data);
  free(oid);
}

TEST_F(PeerTest, ThreadsShareOneHandle) {
  Handle ld = open_bound();
  std::atomic<int> good{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // t is captured by value, because the loop changes it while the threads are already running;
    // the rest is shared and outlives them through the joins.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 20; ++i) {
        // Runs over the 25 bulk users and wraps round: thread 1 with i = 5 gives 25 % 25, user0.
        // Each filter matches exactly one entry, so a lost reply shows in the count.
        std::string filter = "(uid=user" + std::to_string((t * 20 + i) % 25) + ")";
        LDAPMessage* raw = nullptr;
        if (ldap_search_s(ld.get(), kPeople.c_str(), LDAP_SCOPE_ONELEVEL, filter.c_str(), nullptr, 0, &raw) == LDAP_SUCCESS &&
            ldap_count_entries(ld.get(), raw) == 1) {
          ++good;
        }
        ldap_msgfree(raw);
      }
    });
  }
  for (auto& th : threads) th.join();
  // Four threads with 20 searches each; read after the joins, so no addition is missed.
  EXPECT_EQ(good.load(), 80);
}

// Two servers, where an entry of the main one refers to the remote one. The remote server has to
// start first, as its port goes into the URL that the main LDIF is built with.
class ReferralTest : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_SLAPD();
    std::string remote = test::fill(test::read_file(test::peer_script_dir() + "/remote.ldif.in"), "SUFFIX", kRemoteSuffix);
    remote_ = std::make_unique<Slapd>("remote", kRemoteSuffix, remote, false);
    ASSERT_TRUE(remote_->ok());
    std::string ref = "ldap://127.0.0.1:" + std::to_string(remote_->port()) + "/" + kRemoteSuffix;
    main_ = std::make_unique<Slapd>("main", kSuffix, main_ldif(ref), false);
    ASSERT_TRUE(main_->ok());
  }
  std::unique_ptr<Slapd> remote_, main_;
};

TEST_F(ReferralTest, SearchFollowsReferenceToSecondServer) {
  Handle ld(ldap_init("127.0.0.1", main_->port()));
  ASSERT_EQ(ldap_simple_bind_s(ld.get(), kAdmin.c_str(), "secret"), LDAP_SUCCESS);
  LDAPMessage* raw = nullptr;
  ASSERT_EQ(ldap_search_s(ld.get(), kSuffix.c_str(), LDAP_SCOPE_SUBTREE, "(uid=faraway)", nullptr, 0, &raw), LDAP_SUCCESS);
  Msg res(raw);
  ASSERT_EQ(ldap_count_entries(ld.get(), res.get()), 1);
  char* dn = ldap_get_dn(ld.get(), ldap_first_entry(ld.get(), res.get()));
  // The DN lies under the remote suffix, so the entry can only have come from the second server.
  EXPECT_STREQ(dn, ("uid=faraway," + kRemoteSuffix).c_str());
  ldap_memfree(dn);

  // With chasing off, the reference itself comes back.
  int off = 0;
  // This option takes its value in the pointer itself and not the address of an int: 0 becomes a
  // null pointer, which means off.
  ldap_set_option(ld.get(), LDAP_OPT_REFERRALS, reinterpret_cast<void*>(static_cast<intptr_t>(off)));
  LDAPMessage* raw2 = nullptr;
  ASSERT_EQ(ldap_search_s(ld.get(), kSuffix.c_str(), LDAP_SCOPE_SUBTREE, "(uid=faraway)", nullptr, 0, &raw2), LDAP_SUCCESS);
  Msg res2(raw2);
  EXPECT_EQ(ldap_count_entries(ld.get(), res2.get()), 0);
  ASSERT_EQ(ldap_count_references(ld.get(), res2.get()), 1);
  char** urls = nullptr;
  ASSERT_EQ(ldap_parse_reference_np(ld.get(), ldap_first_reference(ld.get(), res2.get()), &urls, nullptr, 0), 0);
  ASSERT_NE(urls, nullptr);
  // The port is enough to tell that the URL is the one SetUp wrote into the main server.
  EXPECT_NE(std::string(urls[0]).find(std::to_string(remote_->port())), std::string::npos);
  ldap_value_free(urls);
}

// slapd never refers a bind, so a scripted first server does it here; the URL
// names the second slapd, where these credentials are good: a bind that was
// chased would succeed.
TEST_F(ReferralTest, BindReferralToSecondServerIsHandedBack) {
  std::string url = "ldap://127.0.0.1:" + std::to_string(remote_->port()) + "/";
  // The script runs on the server's thread and refers to url, which is therefore declared before
  // the server and outlives it.
  test::FakeServer referrer([&](int fd) {
    auto req = test::read_message(fd);
    // 0x60 is the tag of a bind request; an empty read or another operation gets no answer.
    if (test::operation_tag(req) != 0x60) return;
    // Tag A3 is the referral list around one octet string. Lengths are single bytes, which holds
    // below 128: a URL of 23 bytes gives A3 19 04 17 and then the text.
    std::vector<uint8_t> ref = {0xA3, static_cast<uint8_t>(url.size() + 2), 0x04, static_cast<uint8_t>(url.size())};
    ref.insert(ref.end(), url.begin(), url.end());
    // Result code 10, referral, as an enumerated value, followed by an empty matched DN and an
    // empty message.
    std::vector<uint8_t> op = {0x0A, 0x01, 0x0A, 0x04, 0x00, 0x04, 0x00};
    op.insert(op.end(), ref.begin(), ref.end());
    // The outer length covers three bytes of message id and two of the 0x61 bind response header,
    // hence the 5. With a URL of 23 bytes op has 34 bytes and the length is 39. The id must fit
    // one byte, as on a new connection.
    std::vector<uint8_t> msg = {0x30, static_cast<uint8_t>(op.size() + 5), 0x02, 0x01,
                                static_cast<uint8_t>(test::message_id(req)), 0x61, static_cast<uint8_t>(op.size())};
    msg.insert(msg.end(), op.begin(), op.end());
    test::send_bytes(fd, msg);
    // Keeps the script going until the client sends something more or closes, for 500 ms at most,
    // so that it has time to read the reply.
    test::read_message(fd, 500);
  });
  Handle ld(ldap_init("127.0.0.1", referrer.port()));
  std::string dn = "uid=faraway," + kRemoteSuffix;
  EXPECT_EQ(ldap_simple_bind_s(ld.get(), dn.c_str(), "far-pass"), LDAP_REFERRAL);
  // The counter-check: the same credentials succeed on the second server directly, so
  // LDAP_REFERRAL above was not caused by a bad password.
  Handle direct(ldap_init("127.0.0.1", remote_->port()));
  EXPECT_EQ(ldap_simple_bind_s(direct.get(), dn.c_str(), "far-pass"), LDAP_SUCCESS);
}

TEST_F(ReferralTest, HopLimitStopsChasing) {
  Handle ld(ldap_init("127.0.0.1", main_->port()));
  int zero = 0;
  ASSERT_EQ(ldap_set_option(ld.get(), LDAP_OPT_REFHOPLIMIT, &zero), 0);
  LDAPMessage* raw = nullptr;
  // The return code is left open on purpose of the check below: what counts is that no entry from
  // the remote server arrives.
  ldap_search_s(ld.get(), kSuffix.c_str(), LDAP_SCOPE_SUBTREE, "(uid=faraway)", nullptr, 0, &raw);
  Msg res(raw);
  EXPECT_EQ(ldap_count_entries(ld.get(), res.get()), 0);
}

class TlsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_SLAPD();
    server_ = std::make_unique<Slapd>("tls", kSuffix, main_ldif("ldap://127.0.0.1:1/" + kRemoteSuffix), true);
    ASSERT_TRUE(server_->ok());
  }
  std::unique_ptr<Slapd> server_;
};

TEST_F(TlsTest, LdapsWithTestCa) {
  // Starts at a value that is not 0, so the check after the call proves it was written.
  int reason = -5;
  ASSERT_EQ(ldap_ssl_client_init((server_->cert_dir() + "/ca.pem").c_str(), nullptr, 0, &reason), 0) << reason;
  EXPECT_EQ(reason, 0);
  // The TLS setup belongs to the process and is refused a second time. Other tests here expect 0
  // from their first call, so each of them relies on running in a process where no init has
  // succeeded before.
  EXPECT_EQ(ldap_ssl_client_init((server_->cert_dir() + "/ca.pem").c_str(), nullptr, 0, &reason), LDAP_SSL_ALREADY_INITIALIZED);
  Handle ld(ldap_ssl_init("127.0.0.1", server_->tls_port(), nullptr));
  ASSERT_NE(ld, nullptr);
  ASSERT_EQ(ldap_simple_bind_s(ld.get(), kAdmin.c_str(), "secret"), LDAP_SUCCESS);
  LDAPMessage* raw = nullptr;
  ASSERT_EQ(ldap_search_s(ld.get(), kPeople.c_str(), LDAP_SCOPE_ONELEVEL, "(cn=Bulk User)", nullptr, 0, &raw), LDAP_SUCCESS);
  Msg res(raw);
  EXPECT_EQ(ldap_count_entries(ld.get(), res.get()), 25);
  int connected = 0;
  ldap_get_option(ld.get(), LDAP_OPT_SSL_CONNECTED, &connected);
  EXPECT_EQ(connected, 1);
  char* keyring = nullptr;
  ASSERT_EQ(ldap_get_option(ld.get(), 65, &keyring), 0);
  // Option 65 gives back the path passed to the client init, as a string that the caller frees.
  EXPECT_STREQ(keyring, (server_->cert_dir() + "/ca.pem").c_str());
  free(keyring);
}

TEST_F(TlsTest, WrongCaIsRefused) {
  int reason = 0;
  // The init itself succeeds, because the file is a readable CA; the mismatch shows only in the
  // handshake, which the bind starts.
  ASSERT_EQ(ldap_ssl_client_init((server_->cert_dir() + "/other-ca.pem").c_str(), nullptr, 0, &reason), 0);
  Handle ld(ldap_ssl_init("127.0.0.1", server_->tls_port(), nullptr));
  ASSERT_NE(ld, nullptr);
  EXPECT_EQ(ldap_simple_bind_s(ld.get(), kAdmin.c_str(), "secret"), LDAP_SSL_HANDSHAKE_FAILED);
  EXPECT_NE(ldap_last_ext_error(ld.get()), 0);
}

TEST_F(TlsTest, WrongHostNameIsRefused) {
  int reason = 0;
  ASSERT_EQ(ldap_ssl_client_init((server_->cert_dir() + "/ca.pem").c_str(), nullptr, 0, &reason), 0);
  Handle ld(ldap_ssl_init("localhost", server_->tls_port(), nullptr));
  ASSERT_NE(ld, nullptr);
  EXPECT_EQ(ldap_simple_bind_s(ld.get(), kAdmin.c_str(), "secret"), LDAP_SSL_HANDSHAKE_FAILED);
}

// An openssl test server limited to one protocol version: the client refuses
// anything below TLS 1.2 during the handshake.
TEST(TlsSetup, OldProtocolVersionsAreRefused) {
  if (system("command -v openssl >/dev/null 2>&1") != 0) GTEST_FAIL() << "needs openssl";
  std::string dir = qtest::FreshDirectory("tlsver");
  ASSERT_EQ(system(("sh '" + test::peer_script_dir() + "/gen_certs.sh' '" + dir + "'").c_str()), 0);
  int reason = 0;
  ASSERT_EQ(ldap_ssl_client_init((dir + "/ca.pem").c_str(), nullptr, 0, &reason), 0);
  struct Case {
    const char* version;
    bool handshake_ok;
  } cases[] = {{"-tls1_2", true}, {"-tls1_1", false}, {"-tls1", false}};
  for (const auto& c : cases) {
    // Used once it listens itself: a port another process took before its bind ends it,
    // while the other process would answer a probe just as well. Another port is tried.
    int port = 0;
    std::unique_ptr<qtest::ChildProcess> server =
        qtest::StartOnFreePorts(1, SOCK_STREAM, [&](const std::vector<uint16_t>& ports) {
          port = ports[0];
          // Security level 0 lets the server offer TLS 1.0 and 1.1 where OpenSSL's defaults would
          // not, so a failed handshake is due to the client.
          auto started = std::make_unique<qtest::ChildProcess>(std::vector<std::string>{
              "openssl", "s_server", "-accept", "127.0.0.1:" + std::to_string(port), "-cert",
              dir + "/server.pem", "-key", dir + "/server.key", c.version, "-cipher",
              "DEFAULT:@SECLEVEL=0", "-quiet"});
          if (!qtest::WaitUntilHolds(*started, SOCK_STREAM, ports[0], 20)) started.reset();
          return started;
        });
    ASSERT_NE(server, nullptr) << "openssl s_server did not listen";
    Handle ld(ldap_ssl_init("127.0.0.1", port, nullptr));
    ASSERT_NE(ld, nullptr);
    // s_server speaks no LDAP and never answers the bind, so in the accepted case the wait has to
    // end by itself after two seconds.
    struct timeval tv{2, 0};
    int id = ldap_simple_bind(ld.get(), "cn=x", "y");
    // The handshake takes place inside the bind call: a negative id means nothing was sent and the
    // last result holds the cause. With a valid id, rc stays 0 whatever the wait below brings.
    int rc = id < 0 ? ldap_last_result(ld.get()) : 0;
    if (id >= 0) {
      LDAPMessage* res = nullptr;
      ldap_result(ld.get(), id, 1, &tv, &res);
      ldap_msgfree(res);
    }
    EXPECT_EQ(rc != LDAP_SSL_HANDSHAKE_FAILED, c.handshake_ok) << c.version << " rc=" << rc;
  }
}

TEST(TlsSetup, SslHandleNeedsClientInitAndKeyring) {
  // Must come first: it shows that no TLS handle is given out before the client init.
  EXPECT_EQ(ldap_ssl_init("127.0.0.1", 636, nullptr), nullptr);
  int reason = 0;
  EXPECT_EQ(ldap_ssl_client_init("/nonexistent/keys.pem", nullptr, 0, &reason), LDAP_SSL_INITIALIZE_FAILED);
  EXPECT_EQ(reason, 202);
  // The same missing file gives a parameter error here, so the number is checked ahead of the key
  // file.
  EXPECT_EQ(ldap_ssl_client_init("/nonexistent/keys.pem", nullptr, 86401, &reason), LDAP_PARAM_ERROR);
}

TEST_F(PeerTest, CapturedSearchDecodesAsLdap) {
  if (geteuid() != 0 || system("command -v tshark >/dev/null 2>&1") != 0)
    GTEST_FAIL() << "needs root and tshark";
  std::string dir = qtest::FreshDirectory("capture");
  std::string pcap = dir + "/search.pcap";
  std::string port = std::to_string(server_->port());
  // tshark runs in the background and its process id goes to a file, because system returns at
  // once and a 0 from it tells nothing about the capture.
  std::string start = "tshark -i lo -f 'tcp port " + port + "' -w '" + pcap + "' -q >'" + dir + "/tshark.log' 2>&1 & echo $! > '" +
                      dir + "/tshark.pid'";
  ASSERT_EQ(system(start.c_str()), 0);
  // Wait until the capture runs.
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  bool capturing = false;
  while (!capturing && std::chrono::steady_clock::now() < until) {
    capturing = test::read_file(dir + "/tshark.log").find("Capture started") != std::string::npos;
    if (!capturing) usleep(100000);
  }
  // tshark goes on until it is stopped below, also when the capture never started.
  std::string stop = "pid=$(cat '" + dir + "/tshark.pid'); kill -INT $pid; "
                     "for i in $(seq 300); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done";
  // Stopped before the ASSERT, which would leave the test and the capture running behind it.
  if (!capturing) (void)system(stop.c_str());
  ASSERT_TRUE(capturing) << test::read_file(dir + "/tshark.log");
  sleep(2);
  {
    // The inner block closes the handle, so the whole conversation is over before the capture is
    // stopped.
    Handle ld = open_bound();
    char* attrs[] = {const_cast<char*>("cn"), nullptr};
    LDAPMessage* raw = nullptr;
    ASSERT_EQ(ldap_search_s(ld.get(), kPeople.c_str(), LDAP_SCOPE_SUBTREE, "(&(uid=jdoe)(cn=J*))", attrs, 0, &raw), 0);
    ldap_msgfree(raw);
  }
  sleep(2);
  // The capture file is complete once tshark has ended.
  (void)system(stop.c_str());
  // The server's port is not the LDAP one, so tshark is told how to decode it; operation 3 is the
  // search request.
  std::string decode = "tshark -r '" + pcap + "' -d tcp.port==" + port + ",ldap -Y 'ldap.protocolOp == 3' -V > '" + dir +
                       "/decoded.txt' 2>/dev/null";
  ASSERT_EQ(system(decode.c_str()), 0);
  std::string decoded = test::read_file(dir + "/decoded.txt");
  // Each text is a field as tshark prints it: the and-filter is split into an equality on uid and
  // a substring whose initial part is J.
  for (const std::string& line : {"baseObject: " + kPeople, std::string("scope: wholeSubtree (2)"),
                                  std::string("Filter: (&(uid=jdoe)(cn=J*))"), std::string("attributeDesc: uid"),
                                  std::string("assertionValue: jdoe"), std::string("initial: J"),
                                  std::string("AttributeDescription: cn")}) {
    EXPECT_NE(decoded.find(line), std::string::npos) << line << "\n" << decoded;
  }
}

}  // namespace
}  // namespace qbscore
