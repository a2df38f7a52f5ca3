// Fuzz entry of the LDAP client's result reader: a search goes to a loopback
// peer whose whole answer is the input, and the client reads it through
// ldap_result into message chains, which are then taken apart with the readers
// an application uses (entries, values, references, results, controls).
//
// Referral chasing is off: a referral in the input must not make the client
// connect anywhere. The search is the handle's first request, so its message
// id is 1.
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <csignal>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "qbscore/lber.h"
#include "qbscore/ldap.h"

using namespace qbscore;

namespace {

int listener(int* port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || listen(fd, 16) != 0) abort();
  socklen_t length = sizeof sa;
  getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &length);
  *port = ntohs(sa.sin_port);
  return fd;
}

void take_apart(LDAP* ld, LDAPMessage* chain) {
  for (LDAPMessage* m = ldap_first_message(ld, chain); m; m = ldap_next_message(ld, m)) {
    switch (ldap_msgtype(m)) {
      case LDAP_RES_SEARCH_ENTRY: {
        ldap_memfree(ldap_get_dn(ld, m));
        char** values = ldap_get_values(ld, m, "cn");
        ldap_count_values(values);
        ldap_value_free(values);
        berval** raw = ldap_get_values_len(ld, m, "mail");
        ldap_count_values_len(raw);
        ldap_value_free_len(raw);
        LDAPControl** controls = nullptr;
        ldap_get_entry_controls_np(ld, m, &controls);
        ldap_controls_free(controls);
        break;
      }
      case LDAP_RES_SEARCH_REFERENCE: {
        char** referrals = nullptr;
        LDAPControl** controls = nullptr;
        ldap_parse_reference_np(ld, m, &referrals, &controls, 0);
        ldap_value_free(referrals);
        ldap_controls_free(controls);
        break;
      }
      default: {
        int code = 0;
        char* matched = nullptr;
        char* error = nullptr;
        char** referrals = nullptr;
        LDAPControl** controls = nullptr;
        ldap_parse_result(ld, m, &code, &matched, &error, &referrals, &controls, 0);
        ldap_memfree(matched);
        ldap_memfree(error);
        ldap_value_free(referrals);
        ldap_controls_free(controls);
        char* oid = nullptr;
        berval* data = nullptr;
        ldap_parse_extended_result(ld, m, &oid, &data, 0);
        ldap_memfree(oid);
        ber_bvfree(data);
        berval* creds = nullptr;
        ldap_parse_sasl_bind_result(ld, m, &creds, 0);
        ber_bvfree(creds);
      }
    }
  }
  ldap_count_entries(ld, chain);
  ldap_count_references(ld, chain);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static int port = 0;
  static const int server = listener(&port);
  static const bool once = [] {
    signal(SIGPIPE, SIG_IGN);  // writes to a reset peer fail instead of ending the run
    return true;
  }();
  (void)once;
  LDAP* ld = ldap_init("127.0.0.1", port);
  if (ld == nullptr) abort();
  const int version = 3, off = 0;
  ldap_set_option(ld, LDAP_OPT_PROTOCOL_VERSION, &version);
  ldap_set_option(ld, LDAP_OPT_REFERRALS, &off);
  int referrals = -1;
  ldap_get_option(ld, LDAP_OPT_REFERRALS, &referrals);
  if (referrals != 0) ldap_set_option(ld, LDAP_OPT_REFERRALS, nullptr);
  ldap_get_option(ld, LDAP_OPT_REFERRALS, &referrals);
  if (referrals != 0) abort();
  int msgid = ldap_search(ld, "o=x", LDAP_SCOPE_SUBTREE, "(cn=*)", nullptr, 0);
  if (msgid <= 0) {  // no connection: nothing was read
    ldap_unbind(ld);
    return 0;
  }
  int peer = accept(server, nullptr, nullptr);
  if (peer < 0) abort();
  for (size_t at = 0; at < size;) {
    ssize_t n = send(peer, data + at, size - at, MSG_NOSIGNAL);
    if (n <= 0) break;
    at += static_cast<size_t>(n);
  }
  // The peer ends its answer with a reset rather than a close, so that no connection
  // of the run waits in TIME_WAIT (a long run would use up the loopback ports). What
  // was sent stays readable before the reset.
  const linger reset{1, 0};
  setsockopt(peer, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
  close(peer);
  for (int round = 0; round < 16; ++round) {
    LDAPMessage* chain = nullptr;
    timeval wait{2, 0};
    int tag = ldap_result(ld, LDAP_RES_ANY, round & 1, &wait, &chain);
    if (chain) take_apart(ld, chain);
    ldap_msgfree(chain);
    if (tag <= 0) break;
  }
  ldap_unbind(ld);
  return 0;
}
