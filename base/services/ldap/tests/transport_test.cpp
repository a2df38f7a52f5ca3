// Transport behaviour against scripted peers: fragmented reads, the size cap,
// time-outs and referrals of binds.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "ber/ber_internal.h"
#include "client/client_internal.h"
#include "qbscore/ldap.h"
#include "tests/ber_helpers.h"
#include "tests/fake_server.h"
#include "util/hosts.h"

namespace qbscore {
namespace {

using test::hex;

// Exercises the BER reader and writer over a local socket pair, and the whole client against
// in-process servers that write scripted octets. Reader tests wrap one end of a pair in a Sockbuf,
// push raw bytes into the other end and check the tag, length and first integer that come back.
// The pair is declared before its Sockbuf, so the Sockbuf is freed before the descriptors are
// closed. Client tests give a FakeServer a handler that reads a request and answers under the
// message id found in it, because the client matches responses to requests by that id. The
// remaining tests cover host look-ups and directory creation.
struct SocketPair {
  int client = -1, server = -1;
  SocketPair() {
    int fds[2];
    socketpair(AF_UNIX, SOCK_STREAM, 0, fds);
    client = fds[0];
    server = fds[1];
  }
  ~SocketPair() {
    close(client);
    if (server >= 0) close(server);
  }
};

// Lets a unique_ptr release the Sockbuf through its own free function, also when a failed ASSERT
// leaves the test early.
struct SockbufDeleter {
  void operator()(Sockbuf* sb) const { ber_sockbuf_free(sb); }
};

TEST(BerTransport, MessageSplitAcrossSegmentsArrivesWhole) {
  // split is the size of the first send and len the expected content length. A split of 1 cuts
  // after the tag, 3 cuts inside the content, and 4 cuts inside the long-form length 84 00 00 00
  // 05.
  struct Case {
    const char* bytes;
    size_t split;
    ber_len_t len;
  } cases[] = {{"30 05 02 01 01 42 00", 3, 5}, {"30 05 02 01 01 42 00", 1, 5}, {"30 84 00 00 00 05 02 01 01 42 00", 4, 5}};
  for (const auto& c : cases) {
    SocketPair pair;
    std::unique_ptr<Sockbuf, SockbufDeleter> sb(ber_sockbuf_alloc());
    ber_sockbuf_set_socket(sb.get(), pair.client);
    auto data = hex(c.bytes);
    // The read below blocks until the message is complete, so the sends need a thread of their
    // own. The pause makes it likely that the reader meets the first part alone.
    std::thread writer([&] {
      send(pair.server, data.data(), c.split, 0);
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      send(pair.server, data.data() + c.split, data.size() - c.split, 0);
    });
    BerElement ber;
    ber_clear_element(&ber, 0);
    ber_len_t len = 0;
    EXPECT_EQ(ber_get_next(sb.get(), &len, &ber), 0x30u) << c.bytes;
    EXPECT_EQ(len, c.len);
    int32_t id = 0;
    // Decoding the integer shows that the element is positioned at the start of the content, not
    // at the outer tag.
    EXPECT_EQ(ber_decode_integer(&ber, &id), 0x02u);
    EXPECT_EQ(id, 1);
    // The thread uses data and pair by reference, so it must end before this round's locals go
    // away.
    writer.join();
    free(ber.ber_base);
  }
}

TEST(BerTransport, LongLengthAndOversizeMessages) {
  SocketPair pair;
  std::unique_ptr<Sockbuf, SockbufDeleter> sb(ber_sockbuf_alloc());
  ber_sockbuf_set_socket(sb.get(), pair.client);
  // 84 announces four length octets, here 00 00 01 00 = 256, so the message is a 6-octet header
  // plus 256 octets of content.
  std::vector<uint8_t> big = hex("30 84 00 00 01 00");
  big.resize(6 + 256, 'a');
  // A message announcing more than the 16 MiB cap is refused before any allocation.
  std::vector<uint8_t> huge = hex("30 84 02 00 00 00");
  ASSERT_EQ(send(pair.server, big.data(), big.size(), 0), static_cast<ssize_t>(big.size()));
  // Both messages are queued before the first read. The reader must take exactly 262 octets for
  // the first one, or the second would not start at its tag.
  ASSERT_EQ(send(pair.server, huge.data(), huge.size(), 0), static_cast<ssize_t>(huge.size()));
  BerElement ber;
  ber_clear_element(&ber, 0);
  ber_len_t len = 0;
  ASSERT_EQ(ber_get_next(sb.get(), &len, &ber), 0x30u);
  EXPECT_EQ(len, 256u);
  free(ber.ber_base);
  // The buffer was just freed, so the element is reset before it is used again. A null ber_base
  // after the refused message then shows that no buffer was attached.
  ber_clear_element(&ber, 0);
  EXPECT_EQ(ber_get_next(sb.get(), &len, &ber), LBER_ERROR);
  EXPECT_EQ(ber.ber_base, nullptr);
}

TEST(BerTransport, PeerClosingMidMessageFails) {
  SocketPair pair;
  std::unique_ptr<Sockbuf, SockbufDeleter> sb(ber_sockbuf_alloc());
  ber_sockbuf_set_socket(sb.get(), pair.client);
  // The header promises five octets of content but only two follow, so the stream ends with three
  // missing.
  auto part = hex("30 05 02 01");
  send(pair.server, part.data(), part.size(), 0);
  close(pair.server);
  // Marks the descriptor as closed, so that the destructor does not close the same number twice.
  pair.server = -1;
  BerElement ber;
  ber_clear_element(&ber, 0);
  ber_len_t len;
  EXPECT_EQ(ber_get_next(sb.get(), &len, &ber), LBER_ERROR);
  // free accepts null, so this holds whether or not a buffer was allocated before the failure.
  free(ber.ber_base);
}

TEST(BerTransport, NonBlockingReadResumesWhereItStopped) {
  SocketPair pair;
  std::unique_ptr<Sockbuf, SockbufDeleter> sb(ber_sockbuf_alloc());
  ber_sockbuf_set_socket(sb.get(), pair.client);
  BerElement ber;
  ber_clear_element(&ber, 0);
  // The same element and counter go into each call, because together they carry the state of a
  // half-read message from one call to the next.
  long progress = 0;
  EXPECT_EQ(fber_get_next_nb(sb.get(), &ber, &progress), 11u);  // nothing yet
  auto data = hex("30 05 02 01 07 42 00");
  send(pair.server, data.data(), 1, 0);  // the tag octet alone
  EXPECT_EQ(fber_get_next_nb(sb.get(), &ber, &progress), 11u);
  // Brings the length octet and two of the five content octets, so three are still missing when
  // progress reads 3.
  send(pair.server, data.data() + 1, 3, 0);
  EXPECT_EQ(fber_get_next_nb(sb.get(), &ber, &progress), 11u);
  EXPECT_EQ(progress, 3);
  send(pair.server, data.data() + 4, 3, 0);
  ASSERT_EQ(fber_get_next_nb(sb.get(), &ber, &progress), 0x30u);
  // The counter is back at zero once the message is complete, ready for the next one.
  EXPECT_EQ(progress, 0);
  int32_t id = 0;
  EXPECT_EQ(ber_decode_integer(&ber, &id), 0x02u);
  EXPECT_EQ(id, 7);
  free(ber.ber_base);

  // Flushing in pieces: the writer picks up where the full socket stopped it.
  std::unique_ptr<BerElement, test::BerDeleter> out(ber_alloc_der());
  std::string big(1 << 20, 'x');
  ASSERT_NE(ber_printf(out.get(), "o", big.data(), static_cast<ber_len_t>(big.size())), -1);
  std::unique_ptr<Sockbuf, SockbufDeleter> wsb(ber_sockbuf_alloc());
  ber_sockbuf_set_socket(wsb.get(), pair.server);
  size_t drained = 0;
  int rc;
  // -11 reports a full socket. Reader and writer share this thread, so each round must drain up to
  // 64 KiB from the other end, or the flush could never go on.
  while ((rc = ber_flush_nb(wsb.get(), out.get())) == -11) {
    std::vector<char> buf(65536);
    ssize_t n = recv(pair.client, buf.data(), buf.size(), 0);
    ASSERT_GT(n, 0);
    drained += static_cast<size_t>(n);
  }
  EXPECT_EQ(rc, 0);
  std::vector<char> buf(65536);
  ssize_t n;
  // The last flush leaves octets in the socket. The count is tested before recv, since the sending
  // end stays open and one read too many would block.
  while (drained < big.size() + 5 && (n = recv(pair.client, buf.data(), buf.size(), 0)) > 0)
    drained += static_cast<size_t>(n);
  // The five extra octets are the header: one tag, one octet 83, and three length octets for
  // 1048576.
  EXPECT_EQ(drained, big.size() + 5);
}

// BindResponse: resultCode 10 with a referral URL, as a server writes it.
std::vector<uint8_t> bind_referral(int msgid, int port) {
  std::string url = "ldap://127.0.0.1:" + std::to_string(port) + "/";
  // Built from the inside out with one-octet lengths, which works while each length stays below
  // 128. A five-digit port gives a 23-octet URL, so the string header is 04 17 and the wrapper
  // around it A3 19.
  std::vector<uint8_t> ref = {0xA3, static_cast<uint8_t>(url.size() + 2), 0x04, static_cast<uint8_t>(url.size())};
  ref.insert(ref.end(), url.begin(), url.end());
  // The enumerated result code 10, then an empty matched DN and an empty diagnostic text, which
  // must come before the referral.
  std::vector<uint8_t> op = {0x0A, 0x01, 0x0A, 0x04, 0x00, 0x04, 0x00};
  op.insert(op.end(), ref.begin(), ref.end());
  std::vector<uint8_t> msg = {0x02, 0x01, static_cast<uint8_t>(msgid), 0x61, static_cast<uint8_t>(op.size())};
  msg.insert(msg.end(), op.begin(), op.end());
  std::vector<uint8_t> out = {0x30, static_cast<uint8_t>(msg.size())};
  out.insert(out.end(), msg.begin(), msg.end());
  return out;
}

// The client must report the referral to the caller without following it. The second server exists
// only to count connections and is declared first, because the handler of the other one needs its
// port.
TEST(ClientAgainstScriptedPeer, BindReferralIsHandedBack) {
  test::FakeServer other([](int fd) { test::read_message(fd, 500); });
  test::FakeServer first([&](int fd) {
    auto req = test::read_message(fd);
    if (test::operation_tag(req) == 0x60) test::send_bytes(fd, bind_referral(test::message_id(req), other.port()));
    // Waits for further input instead of returning right after the reply, so the handler does not
    // end while the client is still reading.
    test::read_message(fd, 1000);
  });
  LDAP* ld = ldap_init("127.0.0.1", first.port());
  ASSERT_NE(ld, nullptr);
  EXPECT_EQ(ldap_simple_bind_s(ld, "uid=x,dc=remote", "secret"), LDAP_REFERRAL);
  ldap_unbind(ld);
  EXPECT_EQ(other.connections(), 0);
}

TEST(ClientAgainstScriptedPeer, SearchTimeoutAbandonsTheRequest) {
  // Written by the server's handler while the test thread reads them, hence atomic. The start
  // values differ, so the final comparison cannot succeed when neither message arrived.
  std::atomic<int> abandoned_id{-1};
  std::atomic<int> search_id{-2};
  test::FakeServer silent([&](int fd) {
    for (;;) {
      auto req = test::read_message(fd, 3000);
      if (req.empty()) return;
      if (test::operation_tag(req) == 0x63) search_id = test::message_id(req);
      if (test::operation_tag(req) == 0x50) {
        // AbandonRequest: [APPLICATION 16] INTEGER, the abandoned id.
        size_t p = 2 + 3;
        // Skips the 2-octet outer header and the 3-octet message id, then the tag and length of
        // the request. In 30 06 02 01 02 50 01 01 the abandoned id is req[7] = 1. This relies on
        // one-octet lengths and ids.
        abandoned_id = req[p + 2];
      }
    }
  });
  LDAP* ld = ldap_init("127.0.0.1", silent.port());
  ASSERT_NE(ld, nullptr);
  struct timeval tv{1, 0};
  LDAPMessage* res = nullptr;
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(ldap_search_st(ld, "o=x", LDAP_SCOPE_BASE, "(objectClass=*)", nullptr, 0, &tv, &res), LDAP_TIMEOUT);
  // The limit is one second; the wider bound leaves room for a slow machine and still catches a
  // call that ignores the limit.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
  EXPECT_EQ(res, nullptr);
  ldap_unbind(ld);
  // The search can return before the server has read the abandon message, so this polls for up to
  // 50 x 20 ms = 1 second.
  for (int i = 0; i < 50 && abandoned_id < 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(abandoned_id.load(), search_id.load());
}

TEST(ClientAgainstScriptedPeer, StrayAndOversizeResponsesAreHandled) {
  test::FakeServer peer([](int fd) {
    auto req = test::read_message(fd);
    int id = test::message_id(req);
    // A response for an id nobody asked for is dropped; then the real one, sent a byte at a time.
    test::send_bytes(fd, hex("300C 020163 6107 0A0100 0400 0400"));
    // Writes the id as two hex digits, so 1 becomes 01. The outer length 0C is 3 octets for the id
    // plus 9 for the response, and 31 hex is result code 49, invalid credentials.
    auto reply = hex("300C 0201" + std::string(id < 16 ? "0" : "") + [&] {
      char b[4];
      snprintf(b, sizeof b, "%X", id);
      return std::string(b);
    }() + " 6107 0A0131 0400 0400");
    for (uint8_t byte : reply) {
      // MSG_NOSIGNAL turns a connection closed by the client into an error return; otherwise
      // SIGPIPE could end the whole test process.
      send(fd, &byte, 1, MSG_NOSIGNAL);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    test::read_message(fd, 500);
  });
  LDAP* ld = ldap_init("127.0.0.1", peer.port());
  EXPECT_EQ(ldap_simple_bind_s(ld, "cn=x", "y"), LDAP_INVALID_CREDENTIALS);
  ldap_unbind(ld);

  test::FakeServer flood([](int fd) {
    test::read_message(fd);
    // Announces 7F000000 hex octets of content, far above the cap, and sends three. The client
    // must give up on the connection instead of waiting for the rest.
    test::send_bytes(fd, hex("30 84 7F 00 00 00 02 01 01"));
    test::read_message(fd, 500);
  });
  LDAP* ld2 = ldap_init("127.0.0.1", flood.port());
  EXPECT_EQ(ldap_simple_bind_s(ld2, "cn=x", "y"), LDAP_SERVER_DOWN);
  ldap_unbind(ld2);
}

// SearchResultEntry {dn, no attributes} and SearchResultDone {code, "", ""}, written out by hand.
std::vector<uint8_t> entry_msg(int id, const std::string& dn) {
  std::vector<uint8_t> op = {0x04, static_cast<uint8_t>(dn.size())};
  op.insert(op.end(), dn.begin(), dn.end());
  op.push_back(0x30);
  op.push_back(0x00);
  // The added 5 covers the 3-octet message id and the 2-octet header of the entry. For cn=a the
  // operation has 8 octets and the outer length is 13.
  std::vector<uint8_t> m = {0x30, static_cast<uint8_t>(op.size() + 5), 0x02, 0x01, static_cast<uint8_t>(id), 0x64,
                            static_cast<uint8_t>(op.size())};
  m.insert(m.end(), op.begin(), op.end());
  return m;
}

// 0C counts 3 octets of message id and 9 of response. Id and code take one octet each, so both
// must stay below 128 to read as positive.
std::vector<uint8_t> done_msg(int id, int code) {
  return {0x30, 0x0C, 0x02, 0x01, static_cast<uint8_t>(id), 0x65, 0x07, 0x0A, 0x01, static_cast<uint8_t>(code), 0x04, 0x00, 0x04, 0x00};
}

TEST(ClientAgainstScriptedPeer, ResultCollectionHandsOutChains) {
  test::FakeServer peer([](int fd) {
    int searches = 0;
    for (;;) {
      auto req = test::read_message(fd, 3000);
      if (req.empty()) return;
      // Anything but a search, such as the abandon or the unbind, gets no answer and does not
      // advance the script.
      if (test::operation_tag(req) != 0x63) continue;
      int id = test::message_id(req);
      // The whole answer goes out in one send, so the client may receive several messages at once
      // and has to keep those not yet asked for.
      std::vector<uint8_t> burst;
      auto add = [&](const std::vector<uint8_t>& m) { burst.insert(burst.end(), m.begin(), m.end()); };
      // The cases follow the order of the three searches below, so a search added or moved there
      // changes which script it gets.
      switch (++searches) {
        case 1: add(entry_msg(id, "cn=a")); add(entry_msg(id, "cn=b")); add(done_msg(id, 0)); break;
        case 2: add(entry_msg(id, "cn=c")); add(done_msg(id, 32)); break;
        default: add(entry_msg(id, "cn=d")); add(done_msg(id, 0)); break;
      }
      test::send_bytes(fd, burst);
    }
  });
  LDAP* ld = ldap_init("127.0.0.1", peer.port());
  ASSERT_NE(ld, nullptr);

  // One message at a time.
  int first = ldap_search(ld, "o=x", LDAP_SCOPE_SUBTREE, "(cn=*)", nullptr, 0);
  ASSERT_GT(first, 0);
  std::vector<int> tags;
  for (int i = 0; i < 3; ++i) {
    LDAPMessage* m = nullptr;
    // With 0 as the third argument each call hands out one message, which the caller frees. The
    // null timeout sets no limit on the wait.
    tags.push_back(ldap_result(ld, first, 0, nullptr, &m));
    EXPECT_EQ(ldap_count_messages(ld, m), 1);
    if (tags.back() == LDAP_RES_SEARCH_ENTRY) {
      int code = -1;
      // An entry carries no result code, so parsing it alone returns 1.
      EXPECT_EQ(ldap_parse_result(ld, m, &code, nullptr, nullptr, nullptr, nullptr, 0), 1);
    }
    ldap_msgfree(m);
  }
  EXPECT_EQ(tags, (std::vector<int>{0x64, 0x64, 0x65}));

  // The whole chain at once, entries first and the result last.
  int second = ldap_search(ld, "o=x", LDAP_SCOPE_SUBTREE, "(cn=*)", nullptr, 0);
  LDAPMessage* chain = nullptr;
  ASSERT_EQ(ldap_result(ld, second, 1, nullptr, &chain), LDAP_RES_SEARCH_RESULT);
  // The call returned the type of the final result, yet the chain it hands out begins with the
  // entry.
  EXPECT_EQ(ldap_msgtype(chain), LDAP_RES_SEARCH_ENTRY);
  EXPECT_EQ(ldap_count_messages(ld, chain), 2);
  EXPECT_EQ(ldap_count_entries(ld, chain), 1);
  int code = -1;
  char* matched = nullptr;
  EXPECT_EQ(ldap_parse_result(ld, chain, &code, &matched, nullptr, nullptr, nullptr, 0), 0);
  EXPECT_EQ(code, 32);
  EXPECT_STREQ(matched, "");
  free(matched);
  // The last argument 1 also frees the chain; the parse above passed 0 to keep it for this call.
  EXPECT_EQ(ldap_result2error(ld, chain, 1), 32);

  // Responses for an abandoned request are dropped.
  int third = ldap_search(ld, "o=x", LDAP_SCOPE_SUBTREE, "(cn=*)", nullptr, 0);
  ASSERT_EQ(ldap_abandon(ld, third), 0);
  struct timeval tv{1, 0};
  LDAPMessage* late = nullptr;
  // The server still answers the abandoned search. Asking for any response and getting 0 after a
  // second shows that the answer was not kept.
  EXPECT_EQ(ldap_result(ld, LDAP_RES_ANY, 1, &tv, &late), 0);
  EXPECT_EQ(ldap_last_result(ld), LDAP_TIMEOUT);
  EXPECT_EQ(ldap_msgdelete(ld, third), -1);
  ldap_unbind(ld);
}

TEST(ClientAgainstScriptedPeer, UnreachableServerGivesServerDown) {
  // Borrows a port from a server that has already gone out of scope, so that no listener is
  // expected there.
  int port;
  {
    test::FakeServer gone([](int) {});
    port = gone.port();
  }
  LDAP* ld = ldap_init("127.0.0.1", port);
  EXPECT_EQ(ldap_simple_bind_s(ld, nullptr, nullptr), LDAP_SERVER_DOWN);
  ldap_unbind(ld);
  // Here the connection is attempted while opening, so the failure shows as a null handle and not
  // as a result code of the bind.
  EXPECT_EQ(ldap_open("127.0.0.1", port), nullptr);
}

TEST(HostLookups, EntryCopiesKeepZeroBytes) {
  hostent* h = nullptr;
  int size = 0;
  ASSERT_EQ(drx_gethostbyname("127.0.0.1", &h, &size), 0);
  ASSERT_NE(h, nullptr);
  EXPECT_GT(size, static_cast<int>(sizeof(hostent)));
  EXPECT_EQ(h->h_length, 4);
  // Compared by length because the address contains zero bytes, where a string comparison would
  // stop after 7F.
  EXPECT_EQ(memcmp(h->h_addr_list[0], "\x7F\x00\x00\x01", 4), 0);
  EXPECT_EQ(h->h_addr_list[1], nullptr);
  free(h);
  EXPECT_EQ(drx_gethostbyname("127.0.0.1", nullptr, &size), LDAP_PARAM_ERROR);
}

TEST(HostLookups, PeerHostOfTheDefaultConnection) {
  test::FakeServer peer([](int fd) { test::read_message(fd, 1000); });
  LDAP* ld = ldap_init("127.0.0.1", peer.port());
  char* name = nullptr;
  // The call reads and may change the handle's connection state, so it runs under the handle's
  // lock. The null connection selects the default one, which is opened on demand.
  ASSERT_EQ(handle_lock(ld), 0);
  int rc = ldap_get_peer_host(ld, nullptr, &name);
  handle_unlock(ld);
  EXPECT_EQ(rc, 0);
  EXPECT_STREQ(name, "localhost");
  free(name);
  ldap_unbind(ld);
}

TEST(HostLookups, ParentDirectoriesAreMade) {
  const char* root = getenv("QUENDAL_TEST_ROOT");
  // The process id keeps runs that share a root directory apart.
  std::string base = std::string(root ? root : "/tmp") + "/dirs-" + std::to_string(getpid());
  std::string file = base + "/one/two/file.conf";
  EXPECT_EQ(make_parent_directories(file.c_str()), 0);
  EXPECT_EQ(access((base + "/one/two").c_str(), F_OK), 0);
  // A second call must succeed although the directories now exist.
  EXPECT_EQ(make_parent_directories(file.c_str()), 0);
  EXPECT_EQ(make_parent_directories("file.conf"), 0);
}

}  // namespace
}  // namespace qbscore
