// Server location: the cache file and a scripted DNS server on loopback.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "qbscore/ldap.h"

namespace qbscore {
namespace {

using Bytes = std::vector<uint8_t>;

// Tests ldap_server_locate against a cache file and against a small DNS server run on a thread of
// the test. Helpers put DNS messages together byte by byte: encode_name and put16 feed srv and
// txt, whose records a handler returns in a Reply that build_reply turns into a message. FakeDns
// reads questions by UDP or TCP, logs them, asks the handler and sends the result. A DNS test
// makes the server first, points a request at its address, then checks the return code and the
// host order.
Bytes encode_name(const std::string& name) {
  Bytes out;
  size_t p = 0;
  // Labels are length-prefixed and closed by a zero byte: ab.c gives 02 61 62 01 63 00. A trailing
  // dot adds no label, since p then equals the size and the loop ends.
  while (p < name.size()) {
    size_t dot = name.find('.', p);
    std::string label = name.substr(p, dot == std::string::npos ? std::string::npos : dot - p);
    out.push_back(static_cast<uint8_t>(label.size()));
    out.insert(out.end(), label.begin(), label.end());
    if (dot == std::string::npos) break;
    p = dot + 1;
  }
  out.push_back(0);
  return out;
}

// Network byte order, high byte first: 389 is 0x0185 and goes out as 01 85. Bits above the low
// sixteen are dropped.
void put16(Bytes& b, int v) {
  b.push_back(static_cast<uint8_t>(v >> 8));
  b.push_back(static_cast<uint8_t>(v));
}

// Type and record data only; build_reply adds the owner name, class, TTL and length.
struct Record {
  uint16_t type;
  Bytes data;
};

Record srv(int prio, int weight, int port, const std::string& target) {
  Bytes d;
  put16(d, prio);
  put16(d, weight);
  put16(d, port);
  // The target is spelled out in full, without a compression pointer, so the record data does not
  // depend on its place in the message.
  Bytes n = encode_name(target);
  d.insert(d.end(), n.begin(), n.end());
  return {33, d};
}

// Every string gets its own length byte, so {"10", "50"} becomes 02 31 30 02 35 30 while "10 50"
// stays one string of five bytes. A string must fit that byte, 255 at most.
Record txt(const std::vector<std::string>& strings) {
  Bytes d;
  for (const auto& s : strings) {
    d.push_back(static_cast<uint8_t>(s.size()));
    d.insert(d.end(), s.begin(), s.end());
  }
  return {16, d};
}

// What a handler wants sent. Left at its defaults it makes a successful reply without answers.
struct Reply {
  std::vector<Record> answers;
  int rcode = 0;
  bool truncated = false;
  int id_offset = 0;            // answer with another id first
  std::string other_question;  // answer a different question first
  bool pointer_loop = false;
};

struct Query {
  uint16_t id;
  std::string name;
  uint16_t type;
};

// The id and question name come in apart from the query, so that a caller can send a reply that
// does not match what was asked.
Bytes build_reply(const Query& q, const Reply& r, uint16_t id, const std::string& qname) {
  Bytes b;
  put16(b, id);
  // 0x8180 marks a response with recursion desired and available; 0x0200 is the truncation bit and
  // the low four bits hold the rcode, so rcode 3 alone gives 0x8183.
  put16(b, 0x8180 | (r.truncated ? 0x0200 : 0) | r.rcode);
  put16(b, 1);
  // The looping record is written apart from the answers but has to be counted with them, or a
  // reader would stop before it.
  put16(b, static_cast<int>(r.answers.size()) + (r.pointer_loop ? 1 : 0));
  put16(b, 0);
  put16(b, 0);
  Bytes n = encode_name(qname);
  b.insert(b.end(), n.begin(), n.end());
  put16(b, q.type);
  put16(b, 1);
  if (r.pointer_loop) {
    size_t here = b.size();
    // A compression pointer is two set top bits and an offset from the start of the message. For
    // ldap.tcp.example.com the record starts at 12 + 22 + 4 = 38, so the bytes are C0 26.
    put16(b, 0xC000 | static_cast<int>(here));  // a pointer to itself
    put16(b, 33);
    put16(b, 1);
    put16(b, 0);
    put16(b, 60);
    put16(b, 0);
  }
  for (const Record& rec : r.answers) {
    // Points at offset 12, just past the six header words, where the question name starts; each
    // answer is therefore owned by the name in the question.
    put16(b, 0xC00C);
    put16(b, rec.type);
    put16(b, 1);
    put16(b, 0);
    put16(b, 60);
    put16(b, static_cast<int>(rec.data.size()));
    b.insert(b.end(), rec.data.begin(), rec.data.end());
  }
  return b;
}

bool parse_query(const Bytes& m, Query* q) {
  // The least a question can take: 12 header bytes, one root label, two for the type and two for
  // the class.
  if (m.size() < 17) return false;
  q->id = static_cast<uint16_t>(m[0] << 8 | m[1]);
  size_t p = 12;
  q->name.clear();
  while (p < m.size() && m[p]) {
    if (!q->name.empty()) q->name += '.';
    q->name.append(reinterpret_cast<const char*>(&m[p + 1]), m[p]);
    p += 1 + m[p];
  }
  // p stands on the closing zero byte, so the type is in the two bytes after it. A name that runs
  // to the end of the message is refused here.
  if (p + 3 > m.size()) return false;
  q->type = static_cast<uint16_t>(m[p + 1] << 8 | m[p + 2]);
  return true;
}

// Answers UDP and TCP questions on one loopback port through a handler.
class FakeDns {
 public:
  using Handler = std::function<Reply(const Query&, bool tcp)>;
  explicit FakeDns(Handler h) : handler_(std::move(h)) {
    // The UDP port the system picks may be taken for TCP by a test running beside
    // this one: pick again until both sockets have the same port.
    for (int attempt = 0; attempt < 50; ++attempt) {
      udp_ = socket(AF_INET, SOCK_DGRAM, 0);
      tcp_ = socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in sa{};
      sa.sin_family = AF_INET;
      sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      bind(udp_, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
      socklen_t len = sizeof sa;
      // The UDP socket was bound to port 0; this reads the port the system chose back into sa,
      // which the TCP bind below then reuses.
      getsockname(udp_, reinterpret_cast<sockaddr*>(&sa), &len);
      port_ = ntohs(sa.sin_port);
      int on = 1;
      setsockopt(tcp_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
      if (bind(tcp_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0 && listen(tcp_, 4) == 0) break;
      close(udp_);
      close(tcp_);
      udp_ = tcp_ = -1;
    }
    // Started last, when both sockets and the port are set, because run reads them without a lock.
    thread_ = std::thread([this] { run(); });
  }
  // run sees the flag after its poll of at most 50 ms, or once a client has closed the TCP
  // connection being served. The sockets are closed after the join, as the thread uses them until
  // then.
  ~FakeDns() {
    stop_ = true;
    thread_.join();
    close(udp_);
    close(tcp_);
  }
  std::string address() const { return "127.0.0.1#" + std::to_string(port_); }
  // Returns a copy made under the lock, since the server thread may still be adding. Entries are
  // in order of arrival and look like example.com/255, name and numeric type.
  std::vector<std::string> asked() {
    std::lock_guard<std::mutex> g(lock_);
    return asked_;
  }
  int tcp_queries() const { return tcp_count_; }

 private:
  void answer(const Query& q, bool tcp, const std::function<void(const Bytes&)>& send_reply) {
    {
      std::lock_guard<std::mutex> g(lock_);
      asked_.push_back(q.name + "/" + std::to_string(q.type));
    }
    // Counts questions, not connections: two questions on one connection add two.
    if (tcp) ++tcp_count_;
    Reply r = handler_(q, tcp);
    // The stray replies leave before the real one and carry no answers. A client that took one of
    // them would end without the expected host.
    if (r.id_offset) send_reply(build_reply(q, Reply{}, static_cast<uint16_t>(q.id + r.id_offset), q.name));
    if (!r.other_question.empty()) send_reply(build_reply(q, Reply{}, q.id, r.other_question));
    send_reply(build_reply(q, r, q.id, q.name));
  }
  void run() {
    while (!stop_) {
      pollfd p[2] = {{udp_, POLLIN, 0}, {tcp_, POLLIN, 0}};
      // On a timeout or an error the loop goes round to look at stop_ again.
      if (poll(p, 2, 50) <= 0) continue;
      if (p[0].revents & POLLIN) {
        Bytes m(512);
        sockaddr_in from{};
        socklen_t fl = sizeof from;
        ssize_t n = recvfrom(udp_, m.data(), m.size(), 0, reinterpret_cast<sockaddr*>(&from), &fl);
        Query q;
        m.resize(n > 0 ? static_cast<size_t>(n) : 0);
        if (parse_query(m, &q)) {
          answer(q, false, [&](const Bytes& b) {
            sendto(udp_, b.data(), b.size(), 0, reinterpret_cast<sockaddr*>(&from), fl);
          });
        }
      }
      if (p[1].revents & POLLIN) {
        int c = accept(tcp_, nullptr, nullptr);
        // One connection may carry several questions. The loop ends when the client closes or
        // sends something short or unreadable; until then UDP questions wait, as one thread serves
        // both sockets.
        for (;;) {
          uint8_t len[2];
          // Over TCP each message follows a two-byte length; MSG_WAITALL keeps a split arrival
          // from being taken for a short one.
          if (recv(c, len, 2, MSG_WAITALL) != 2) break;
          Bytes m(static_cast<size_t>(len[0] << 8 | len[1]));
          if (recv(c, m.data(), m.size(), MSG_WAITALL) != static_cast<ssize_t>(m.size())) break;
          Query q;
          if (!parse_query(m, &q)) break;
          answer(q, true, [&](const Bytes& b) {
            uint8_t l[2] = {static_cast<uint8_t>(b.size() >> 8), static_cast<uint8_t>(b.size())};
            send(c, l, 2, MSG_NOSIGNAL);
            // The reply arrives in two pieces: the client reads to the announced length.
            send(c, b.data(), b.size() / 2, MSG_NOSIGNAL);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            send(c, b.data() + b.size() / 2, b.size() - b.size() / 2, MSG_NOSIGNAL);
          });
        }
        close(c);
      }
    }
  }
  Handler handler_;
  int udp_, tcp_, port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> tcp_count_{0};
  // Guards asked_, which the server thread writes and the test reads.
  std::mutex lock_;
  std::vector<std::string> asked_;
  std::thread thread_;
};

// Frees the located list at the end of the scope, also when an ASSERT leaves the test early.
struct ListOwner {
  LDAPServerEntry* list = nullptr;
  ~ListOwner() { ldap_server_free_list(list); }
  std::vector<std::string> hosts() const {
    std::vector<std::string> out;
    for (auto* e = list; e; e = e->next) out.emplace_back(e->host);
    return out;
  }
};

LDAPLocateRequest dns_request(const std::string& server, const char* const* domains, int transport = 0) {
  // The request holds bare pointers, so the strings must outlive this call. The next call on the
  // same thread overwrites them, which leaves one usable request per thread at a time.
  static thread_local const char* servers[2];
  static thread_local std::string keep;
  keep = server;
  servers[0] = keep.c_str();
  servers[1] = nullptr;
  LDAPLocateRequest r{};
  r.source = 2;
  r.name_servers = servers;
  r.dns_domains = domains;
  r.transport = transport;
  r.timeout = 2;
  return r;
}

const char* const kExample[] = {"example.com", nullptr};

TEST(ServerLocation, SrvRecordsOrderedByPriorityAndWeight) {
  FakeDns dns([](const Query& q, bool) {
    Reply r;
    if (q.type == 255 && q.name == "ldap.tcp.example.com") {
      // Listed in an order unlike the expected one: priority 5 has to come first, and within
      // priority 10 weight 50 goes before weight 0.
      r.answers = {srv(10, 0, 389, "zero.example.com"), srv(10, 50, 389, "fifty.example.com"), srv(5, 0, 1389, "first.example.com")};
    } else if (q.type == 16 && q.name == "fifty.example.com") {
      r.answers = {txt({"service:ldaps://fifty.example.com:1636/o=x", "ldaptype:Master", "ldapvendor:Acme"})};
    } else {
      r.rcode = 3;
    }
    return r;
  });
  LDAPLocateRequest req = dns_request(dns.address(), kExample);
  ListOwner out;
  ASSERT_EQ(ldap_server_locate(&req, &out.list), 0);
  EXPECT_EQ(out.hosts(), (std::vector<std::string>{"first.example.com", "fifty.example.com", "zero.example.com"}));
  LDAPServerEntry* fifty = out.list->next;
  EXPECT_EQ(fifty->sec_flag, 2);
  EXPECT_EQ(fifty->port, 389);  // the SRV port stands; the URL's port fills only a missing one
  EXPECT_STREQ(fifty->suffix, "o=x");
  EXPECT_EQ(fifty->replica, 1);
  EXPECT_STREQ(fifty->vendor, "Acme");
  EXPECT_STREQ(fifty->service, "ldap");
  EXPECT_STREQ(fifty->domain, "example.com");
}

TEST(ServerLocation, NamesAskedAndSuffixFilter) {
  FakeDns dns([](const Query& q, bool) {
    Reply r;
    if (q.type == 255 && q.name == "_ldap._tcp.example.com") {
      // Both layouts of the same four fields: one string split by blanks, and four strings. The
      // bare ldap1 is completed with the domain, while the trailing dot marks ldap2.example.org as
      // complete.
      r.answers = {txt({"10 50 0 ldap1"}), txt({"10", "50", "389", "ldap2.example.org."})};
    } else if (q.type == 16 && q.name == "ldap1.example.com") {
      r.answers = {txt({"service:ldap://ldap1.example.com/o=X"})};
    } else if (q.type == 16) {
      r.answers = {txt({"service:ldap://ldap2.example.org/c=de"})};
    } else {
      r.rcode = 3;
    }
    return r;
  });
  LDAPLocateRequest req = dns_request(dns.address(), kExample);
  // Differs in case from the o=X in the URL and must still match; ldap2 drops out because its
  // suffix is c=de.
  req.suffix_filter = "O=X";
  ListOwner out;
  ASSERT_EQ(ldap_server_locate(&req, &out.list), 0);
  EXPECT_EQ(out.hosts(), (std::vector<std::string>{"ldap1.example.com"}));
  // The record gave port 0, which comes back as the default 389.
  EXPECT_EQ(out.list->port, 389);
  auto asked = dns.asked();
  ASSERT_GE(asked.size(), 2u);
  // The first name got rcode 3, which makes the client go on to the underscored one.
  EXPECT_EQ(asked[0], "ldap.tcp.example.com/255");
  EXPECT_EQ(asked[1], "_ldap._tcp.example.com/255");
}

TEST(ServerLocation, TruncatedRepliesAndTransports) {
  auto handler = [](const Query& q, bool tcp) {
    Reply r;
    if (q.type == 255) {
      // The host name tells which transport the answer came by, so the tests below can see whether
      // the client asked again over TCP.
      r.answers = {srv(1, 0, 389, tcp ? "full.example.com" : "partial.example.com")};
      r.truncated = !tcp;
    } else {
      r.rcode = 3;
    }
    return r;
  };
  {
    FakeDns dns(handler);
    LDAPLocateRequest req = dns_request(dns.address(), kExample, 0);
    ListOwner out;
    ASSERT_EQ(ldap_server_locate(&req, &out.list), 0);
    EXPECT_EQ(out.hosts(), (std::vector<std::string>{"full.example.com"}));
    EXPECT_GE(dns.tcp_queries(), 1);
  }
  {
    FakeDns dns(handler);
    LDAPLocateRequest req = dns_request(dns.address(), kExample, 1);
    ListOwner out;
    // With transport 1 the client stays on UDP: it reports 134 and still hands back the partial
    // list, which has to be freed although the code is not 0.
    ASSERT_EQ(ldap_server_locate(&req, &out.list), 134);
    EXPECT_EQ(out.hosts(), (std::vector<std::string>{"partial.example.com"}));
    EXPECT_EQ(dns.tcp_queries(), 0);
  }
}

TEST(ServerLocation, ForeignRepliesAreIgnoredAndLoopsRefused) {
  struct Case {
    Reply reply;
    int rc;
  };
  Reply wrong_id, other_question, loop;
  wrong_id.answers = other_question.answers = {srv(1, 0, 389, "good.example.com")};
  wrong_id.id_offset = 1;
  other_question.other_question = "evil.example.net";
  loop.pointer_loop = true;
  const Case cases[] = {{wrong_id, 0}, {other_question, 0}, {loop, 135}};
  for (const auto& c : cases) {
    Reply reply = c.reply;
    FakeDns dns([reply](const Query& q, bool) {
      // The odd reply is given to the type 255 question alone; the later TXT question gets rcode
      // 3, and the host stands without extra data.
      if (q.type == 255) return reply;
      Reply none;
      none.rcode = 3;
      return none;
    });
    LDAPLocateRequest req = dns_request(dns.address(), kExample, 1);
    ListOwner out;
    EXPECT_EQ(ldap_server_locate(&req, &out.list), c.rc);
    if (c.rc == 0) {
      EXPECT_EQ(out.hosts(), (std::vector<std::string>{"good.example.com"}));
    }
  }
}

TEST(ServerLocation, CacheFileOnlyAndRoundTrip) {
  const char* root = getenv("QUENDAL_TEST_ROOT");
  std::string dir = std::string(root ? root : "/tmp") + "/locate-" + std::to_string(getpid());
  // Neither directory is made here, so the save has to create them itself.
  std::string path = dir + "/sub/ldap_server_info.conf";
  // The tail of the list is built first, because a points to it.
  LDAPServerEntry b{const_cast<char*>("b.example.com"), 1389, const_cast<char*>("o=\"q\""), const_cast<char*>("ldap"),
                    const_cast<char*>("example.com"), 2, 1, 5, 0, nullptr, const_cast<char*>("info text"), nullptr, nullptr};
  LDAPServerEntry a{const_cast<char*>("a.example.com"), 389, nullptr, const_cast<char*>("ldap"),
                    const_cast<char*>("example.com"), 0, 0, 1, 0, nullptr, nullptr, nullptr, &b};
  ASSERT_EQ(ldap_server_cache_save(path.c_str(), 3600, &a), 0);
  struct stat made {};
  ASSERT_EQ(stat(path.c_str(), &made), 0);
  EXPECT_EQ(made.st_mode & 0777, 0600u) << "the server cache is the owner's only";
  LDAPLocateRequest req{};
  req.source = 1;
  req.cache_file = path.c_str();
  req.dns_domains = kExample;
  ListOwner out;
  ASSERT_EQ(ldap_server_locate(&req, &out.list), 0);
  EXPECT_EQ(out.hosts(), (std::vector<std::string>{"a.example.com", "b.example.com"}));
  LDAPServerEntry* got = out.list->next;
  EXPECT_EQ(got->port, 1389);
  // Quotes inside a value have to survive the way through the file.
  EXPECT_STREQ(got->suffix, "o=\"q\"");
  EXPECT_STREQ(got->info, "info text");
  // A null field comes back as null, not as an empty string.
  EXPECT_EQ(got->vendor, nullptr);
  EXPECT_EQ(got->replica, 2);

  const char* const other[] = {"example.org", nullptr};
  req.dns_domains = other;
  ListOwner none;
  EXPECT_EQ(ldap_server_locate(&req, &none.list), 133);

  // The temporary stream is destroyed at the end of the statement, so the file is rewritten and
  // closed before the next locate reads it.
  std::ofstream(path) << "# comment\n1\nldap example.com x.example.com\n";
  req.dns_domains = kExample;
  EXPECT_EQ(ldap_server_locate(&req, &none.list), 137);
  std::ofstream(path) << "0\n";
  EXPECT_EQ(ldap_server_locate(&req, &none.list), 133);
  // The 3x at the end is not a whole number, and the file is refused with 137 instead of being
  // read as 3.
  std::ofstream(path) << "0\nldap example.com x.example.com 1 2 3x\n";
  EXPECT_EQ(ldap_server_locate(&req, &none.list), 137);
  std::string missing = dir + "/missing.conf";
  req.cache_file = missing.c_str();
  EXPECT_EQ(ldap_server_locate(&req, &none.list), 137);
}

}  // namespace
}  // namespace qbscore
