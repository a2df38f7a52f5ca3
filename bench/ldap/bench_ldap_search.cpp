// Searches per second through this client and through the system's OpenLDAP
// library, against the same private slapd in the same run; the ratio is printed.
//
// The suite's header comes first: the system header defines its names as macros.
// clang-format off
#include "qbscore/ldap.h"

#include <ldap.h>
// clang-format on

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "qbench/bench_run.h"
#include "qbench/peer_ratio.h"
#include "tests/slapd_fixture.h"

namespace {

// Runs the same subtree search for one user through two LDAP client libraries against one local
// slapd, and compares the time per search. main starts the server with the entries from seed() and
// publishes it through g_server before any benchmark runs. Each benchmark binds once outside its
// timed loop, then builds a filter, searches, counts the entries and frees the result in every
// iteration.
const std::string kSuffix = "dc=example,dc=com";
// Built from kSuffix, so it must stay below it: globals in one file are initialised in order of
// definition.
const std::string kAdmin = "cn=admin," + kSuffix;
const std::string kPeople = "ou=people," + kSuffix;
constexpr int kSubtree = 2;

// Points at a local of main, which outlives the benchmark runs.
qbscore::test::Slapd* g_server = nullptr;

// Builds LDIF, where a blank line separates entries and a parent must precede its children. The
// text before the loop ends in one newline and each user starts with another, which makes that
// blank line.
std::string seed() {
  std::string text = "dn: " + kSuffix + "\nobjectClass: dcObject\nobjectClass: organization\ndc: example\no: Example\n\n"
                     "dn: " + kPeople + "\nobjectClass: organizationalUnit\nou: people\n";
  for (int i = 0; i < 100; ++i) {
    text += "\ndn: uid=user" + std::to_string(i) + "," + kPeople + "\nobjectClass: inetOrgPerson\nuid: user" +
            std::to_string(i) + "\ncn: User " + std::to_string(i) + "\nsn: Number" + std::to_string(i) + "\nmail: user" +
            std::to_string(i) + "@example.com\n";
  }
  return text;
}

void BM_QbscoreSearch(benchmark::State& state) {
  qbscore::LDAP* ld = qbscore::ldap_init("127.0.0.1", g_server->port());
  if (ld == nullptr || qbscore::ldap_simple_bind_s(ld, kAdmin.c_str(), "secret") != 0) {
    state.SkipWithError("bind failed");
    return;
  }
  int i = 0;
  for (auto _ : state) {
    // The remainder keeps the number within the 100 seeded users: i = 99 asks for user99 and i =
    // 100 for user0 again.
    std::string filter = "(uid=user" + std::to_string(i++ % 100) + ")";
    qbscore::LDAPMessage* res = nullptr;
    int rc = qbscore::ldap_search_s(ld, kPeople.c_str(), kSubtree, filter.c_str(), nullptr, 0, &res);
    // Entries are counted only after a successful search, and each uid was seeded once, so exactly
    // one must match.
    const bool found = rc == 0 && qbscore::ldap_count_entries(ld, res) == 1;
    // Freed before the check, so leaving the loop on a failure does not leak the result.
    qbscore::ldap_msgfree(res);
    if (!qbench::Require(state, found, "search failed")) break;
  }
  state.SetItemsProcessed(state.iterations());
  qbscore::ldap_unbind(ld);
}

void BM_OpenLdapSearch(benchmark::State& state) {
  ::LDAP* ld = nullptr;
  std::string url = g_server->url();
  int version = LDAP_VERSION3;
  // 6 is the password's length without the terminating zero; the cast is needed because berval
  // holds a non-const pointer.
  berval cred{6, const_cast<char*>("secret")};
  // The steps run left to right and stop at the first failure, so the protocol version is set
  // before the bind uses it.
  if (ldap_initialize(&ld, url.c_str()) != LDAP_SUCCESS ||
      ldap_set_option(ld, LDAP_OPT_PROTOCOL_VERSION, &version) != LDAP_OPT_SUCCESS ||
      ldap_sasl_bind_s(ld, kAdmin.c_str(), LDAP_SASL_SIMPLE, &cred, nullptr, nullptr, nullptr) != LDAP_SUCCESS) {
    state.SkipWithError("bind failed");
    return;
  }
  int i = 0;
  for (auto _ : state) {
    std::string filter = "(uid=user" + std::to_string(i++ % 100) + ")";
    ::LDAPMessage* res = nullptr;
    int rc = ldap_search_ext_s(ld, kPeople.c_str(), LDAP_SCOPE_SUBTREE, filter.c_str(), nullptr, 0, nullptr, nullptr,
                               nullptr, 0, &res);
    const bool found = rc == LDAP_SUCCESS && ldap_count_entries(ld, res) == 1;
    ldap_msgfree(res);
    if (!qbench::Require(state, found, "search failed")) break;
  }
  state.SetItemsProcessed(state.iterations());
  ldap_unbind_ext_s(ld, nullptr, nullptr);
}

// Wall time is measured because a search is mostly waiting for slapd, which the client's CPU time
// would not show.
BENCHMARK(BM_QbscoreSearch)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_OpenLdapSearch)->MinTime(2.0)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  qbscore::test::Slapd server("bench", kSuffix, seed(), false);
  // Checked before g_server is set, so no benchmark runs without a server.
  if (!server.ok()) {
    fprintf(stderr, "slapd did not start\n");
    return 1;
  }
  g_server = &server;
  return qbench::RunWithRatios(argc, argv,
                               {{"time per search: this client / the OpenLDAP library",
                                 "BM_QbscoreSearch", "BM_OpenLdapSearch"}},
                               qbench::Placement::kUnpinnedAndPinned);
}
