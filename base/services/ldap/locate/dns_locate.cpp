// Locating directory servers through the server cache file and DNS records.
//
// The DNS client is our own over plain sockets. Replies are taken only from
// the name server asked, only for the question asked (with a random query
// id), compression pointers are followed a bounded number of times, and a TCP
// reply is read to its announced length.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "client/client_internal.h"
#include "client/env.h"
#include "client/ldap_settings.h"
#include "qfn/owner_only_file.h"
#include "qfn/regular_file.h"
#include "util/hosts.h"

namespace qbscore {

namespace {

constexpr int kFound = 0;
// These codes continue above the ones in ldap.h and can reach the caller of ldap_server_locate, so
// their values are part of its interface.
constexpr int kNoServers = 133;
// Has two uses: inside domain_walk it triggers the retry over TCP, and as a final return it tells
// the caller that the list may be incomplete.
constexpr int kTruncated = 134;
constexpr int kBadData = 135;
constexpr int kNoSystemSettings = 136;
constexpr int kCacheError = 137;
// Internal: the name server answered with an error code. ldap_server_locate turns it into
// kNoServers, or into success if servers were found elsewhere.
constexpr int kDnsErrorResponse = -1;
constexpr int kMaxPointerHops = 16;
// DNS record type numbers. The first query asks for kTypeAny so that one reply can carry SRV, TXT
// and CNAME records; ask_name_server then chooses among them.
constexpr uint16_t kTypeCname = 5, kTypeTxt = 16, kTypeSrv = 33, kTypeAny = 255;

// One server while the search runs. A port of 0 means not known yet: the host's texts may fill it
// in, and 389 is used otherwise.
struct Entry {
  std::string host, suffix, service, domain, vendor, info;
  int port = 0, replica = 0, sec_flag = 0, priority = 0, weight = 0;
};

struct NameServer {
  std::string address;
  int port = 53;
};

// State of one ldap_server_locate call, passed through all the steps. The socket, the current
// domain and the last query id change as domain_walk proceeds; cache is loaded once, and result is
// rebuilt for each name server.
struct Context {
  int transport = 0;
  int timeout = 10;
  int source = 0;
  std::vector<std::string> domains;
  std::vector<NameServer> servers;
  std::string suffix_filter;
  bool has_filter = false;
  // Socket to the current name server, or -1 when none is open. It is kept across domains and
  // closed before moving to another server.
  int fd = -1;
  bool stream = false;
  sockaddr_storage server_addr{};
  socklen_t server_len = 0;
  std::string service_part, protocol_part, domain;
  // Id of the latest query. read_reply drops replies with another id, so a query has to be
  // answered or given up before the next one is sent.
  uint16_t last_id = 0;
  std::mt19937 rng{std::random_device{}()};
  int truncated = 0;
  std::vector<Entry> cache;
  std::vector<Entry> result;
  // Tell whether this name server was queried at all and whether it yielded a server that passed
  // the filter; domain_walk needs both to decide if the next one is worth asking.
  bool dns_asked = false, dns_found = false;
};

std::string lower(std::string s) {
  // tolower is undefined for negative values, so bytes above 127 have to pass through unsigned
  // char.
  for (char& c : s) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string trim(const std::string& s) {
  size_t b = s.find_first_not_of(' ');
  size_t e = s.find_last_not_of(' ');
  return b == std::string::npos ? "" : s.substr(b, e - b + 1);
}

// Breaks a name into trimmed, lower-case components: "o=X, c=US" gives "o=x" and "c=us". An empty
// text gives one empty component, not an empty list.
std::vector<std::string> split_commas(const std::string& s) {
  std::vector<std::string> parts;
  size_t p = 0;
  for (;;) {
    size_t c = s.find(',', p);
    parts.push_back(lower(trim(s.substr(p, c == std::string::npos ? std::string::npos : c - p))));
    if (c == std::string::npos) break;
    p = c + 1;
  }
  return parts;
}

// The server's suffix matches when every component of the filter equals its last components.
bool suffix_matches(const Context& ctx, const std::string& suffix) {
  // The flag keeps "no filter given" apart from a filter that is an empty string.
  if (!ctx.has_filter) return true;
  if (suffix.empty()) return false;
  auto f = split_commas(ctx.suffix_filter);
  auto s = split_commas(suffix);
  // Besides ruling out a match, this keeps the index s.size() - 1 - i below from running under
  // zero.
  if (f.size() > s.size()) return false;
  // Compares from the right: filter "c=US" against suffix "o=x, c=US" matches at i = 0 and is
  // done, while filter "o=y, c=US" passes i = 0 and fails at i = 1.
  for (size_t i = 0; i < f.size(); ++i) {
    if (f[f.size() - 1 - i] != s[s.size() - 1 - i]) return false;
  }
  return true;
}

// Keeps the list sorted with the lowest priority number first. Equal priorities keep their order
// of arrival: inserting 10 into 10, 20 places it second.
void insert_by_priority(std::vector<Entry>& list, const Entry& e) {
  auto it = list.begin();
  while (it != list.end() && it->priority <= e.priority) ++it;
  list.insert(it, e);
}

// Within each run of equal priority, servers are drawn by weight.
void order_by_weight(Context& ctx, std::vector<Entry>& list) {
  std::vector<Entry> out;
  size_t i = 0;
  while (i < list.size()) {
    // Finds the run [i, j) of one priority and its total weight. The list must already be sorted
    // by priority, or one priority would be split into several runs.
    size_t j = i;
    int total = 0;
    while (j < list.size() && list[j].priority == list[i].priority) total += list[j++].weight;
    std::vector<Entry> run(list.begin() + static_cast<long>(i), list.begin() + static_cast<long>(j));
    // With one server or a total of 0 there is nothing to draw, and the division by the remaining
    // weight must not see a zero.
    if (run.size() > 1 && total > 0) {
      std::uniform_real_distribution<double> draw(0.0, 1.0);
      int left = total;
      // Draws without replacement. With weights 3 and 1, r = 0.5 falls under 3/4 and takes the
      // first; then left is 1 and the second is certain. If rounding leaves sum just below r, no
      // server is taken and the loop draws again.
      while (left > 0) {
        double r = draw(ctx.rng), sum = 0;
        for (size_t k = 0; k < run.size(); ++k) {
          // Weightless servers can't win a draw, not even with r = 0. They stay in run and are
          // appended after the drawn ones.
          if (run[k].weight == 0) continue;
          sum += static_cast<double>(run[k].weight) / left;
          if (r <= sum) {
            ldap_debug_printf(LDBG_TRACE, "ldapdns: loadBalance select: %d %f %d/%d %s\n", run[k].priority, r, run[k].weight,
                              left, run[k].host.c_str());
            left -= run[k].weight;
            out.push_back(run[k]);
            run.erase(run.begin() + static_cast<long>(k));
            break;
          }
        }
      }
      for (const Entry& e : run) out.push_back(e);
    } else {
      out.insert(out.end(), run.begin(), run.end());
    }
    i = j;
  }
  list.swap(out);
}

// Quoted text: backslash before a double quote or a backslash stands for it.
bool read_quoted(const std::string& line, size_t& pos, std::string* out) {
  while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t')) ++pos;
  if (pos >= line.size() || line[pos] != '"') return false;
  ++pos;
  out->clear();
  while (pos < line.size() && line[pos] != '"') {
    // Steps over the backslash so that the next line adds the character behind it. A backslash
    // before any other character is kept as text. This reverses quote().
    if (line[pos] == '\\' && pos + 1 < line.size() && (line[pos + 1] == '"' || line[pos + 1] == '\\')) ++pos;
    *out += line[pos++];
  }
  // The line ended before the closing quote, so the text is incomplete and the caller rejects the
  // line.
  if (pos >= line.size()) return false;
  ++pos;
  return true;
}

// A cache file holds a few server records.
constexpr size_t kMaxCacheFileBytes = 1u << 20;

// Parses into a local list and swaps it in at the end, so a bad line anywhere rejects the file and
// leaves the caller's entries as they were.
int read_cache_file(const std::string& path, std::vector<Entry>* entries) {
  if (path.size() >= PATH_MAX) return kCacheError;
  // Only a regular file: a FIFO or a device at the path would hold the reader.
  std::string text;
  if (qfn::ReadRegularFile(path, kMaxCacheFileBytes, &text) != 0) {
    ldap_debug_printf(LDBG_ERROR, "ldapdns: Error opening configuration file %s: rc = %d\n", path.c_str(), errno);
    return kCacheError;
  }
  std::istringstream in(text);
  bool have_expiry = false;
  std::vector<Entry> read;
  for (std::string line; std::getline(in, line);) {
    // Longer lines are cut. If the cut falls inside a quoted text, the closing quote is gone and
    // the file is rejected.
    if (line.size() > 1023) line.resize(1023);
    size_t first = line.find_first_not_of(" \t\r");
    if (first == std::string::npos || line[first] == '#') continue;
    std::istringstream words(line);
    // The first line that is neither blank nor a comment must be the expiry time; server lines
    // follow it.
    if (!have_expiry) {
      std::string t;
      words >> t;
      for (char c : t) {
        if (!isdigit(static_cast<unsigned char>(c))) {
          ldap_debug_printf(LDBG_ERROR, "ldapdns: invalid line in configuration file: %s", line.c_str());
          return kCacheError;
        }
      }
      unsigned long expiry = strtoul(t.c_str(), nullptr, 10);
      // 0 stands for no expiry. Otherwise the number is an absolute time in seconds, not a
      // duration, and the file still counts in the very second it names.
      if (expiry != 0 && static_cast<time_t>(expiry) < time(nullptr)) {
        ldap_debug_printf(LDBG_ERROR, "ldapdns: configuration file has expired\n");
        return kCacheError;
      }
      have_expiry = true;
      continue;
    }
    Entry e;
    // Stands when the line ends before the port column; a port in the file replaces it.
    e.port = 389;
    if (!(words >> e.service >> e.domain >> e.host)) {
      ldap_debug_printf(LDBG_ERROR, "ldapdns: invalid line in configuration file: %s", line.c_str());
      return kCacheError;
    }
    // The column order of the file. ldap_server_cache_save writes the same order, so a change here
    // has to be made there too.
    int* numbers[] = {&e.priority, &e.weight, &e.port, &e.replica, &e.sec_flag};
    for (int* n : numbers) {
      // The numbers are optional. The position is remembered because a word starting with a quote
      // already belongs to the texts and must be read again as one; clear() drops an end-of-input
      // state so that the seek works.
      std::streampos at = words.tellg();
      std::string w;
      if (!(words >> w)) break;
      if (w[0] == '"') {
        words.clear();
        words.seekg(at);
        break;
      }
      for (char c : w) {
        if (!isdigit(static_cast<unsigned char>(c))) {
          ldap_debug_printf(LDBG_ERROR, "ldapdns: invalid line in configuration file: %s", line.c_str());
          return kCacheError;
        }
      }
      *n = atoi(w.c_str());
    }
    std::string rest;
    std::getline(words, rest);
    size_t pos = 0;
    std::string* texts[] = {&e.suffix, &e.vendor, &e.info};
    // Trailing texts may be missing, and the rest of the line is probed for that first. Counting
    // \r as blank lets files with CRLF line ends through.
    for (std::string* t : texts) {
      size_t probe = rest.find_first_not_of(" \t\r", pos);
      if (probe == std::string::npos) break;
      if (!read_quoted(rest, pos, t)) {
        ldap_debug_printf(LDBG_ERROR, "ldapdns: invalid line in configuration file: %s", line.c_str());
        return kCacheError;
      }
    }
    read.push_back(e);
  }
  entries->swap(read);
  return 0;
}

// Used for reading and for saving, so both sides agree on the place when the caller names no file.
std::string default_cache_path() {
  const char* home = ReadLdapSetting(settings::kInstallDirectory);
  return home && *home ? std::string(home) + "/etc/ldap_server_info.conf" : "/etc/ldap_server_info.conf";
}

int read_system_settings(Context& ctx, bool want_servers) {
  std::ifstream in("/etc/resolv.conf");
  if (!in) return kNoSystemSettings;
  std::vector<std::string> search, domain;
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string key;
    words >> key;
    std::string w;
    if (key == "search") {
      while (words >> w) search.push_back(w);
    } else if (key == "domain") {
      while (words >> w) domain.push_back(w);
    } else if (key == "nameserver" && want_servers && (words >> w)) {
      ctx.servers.push_back({w, 53});
    }
  }
  // "search" wins over "domain" wherever the two stand in the file.
  ctx.domains = search.empty() ? domain : search;
  if (ctx.domains.empty()) {
    ldap_debug_printf(LDBG_ERROR, "ldapdns: domain information missing from registry\n");
    return kNoSystemSettings;
  }
  // Missing name servers matter only if the caller asked for them; it may have its own list and
  // need just the domains.
  if (want_servers && ctx.servers.empty()) {
    ldap_debug_printf(LDBG_ERROR, "ldapdns: NameServer information missing from registry\n");
    return kNoSystemSettings;
  }
  return 0;
}

// May be called with no socket open, and resetting fd keeps a second call from closing a
// descriptor that has been reused.
void close_socket(Context& ctx) {
  if (ctx.fd >= 0) close(ctx.fd);
  ctx.fd = -1;
}

// True means that something happened on the socket, which includes errors and hang-ups, so callers
// still have to check the next call's result. A signal restarts the wait with the full time.
bool wait_for(int fd, short events, int timeout_s) {
  pollfd p{fd, events, 0};
  int rc;
  do {
    rc = poll(&p, 1, timeout_s > 0 ? timeout_s * 1000 : -1);
  } while (rc < 0 && errno == EINTR);
  return rc > 0;
}

// Opens a socket to one name server. ctx.fd and ctx.stream are set at the very end, so after a
// failure the context has no half-open socket; the caller must have closed the previous one.
int connect_server(Context& ctx, const NameServer& ns, bool stream) {
  ldap_debug_printf(LDBG_TRACE, "ldapdns: connecting to %s using %s\n", ns.address.c_str(), stream ? "TCP" : "UDP");
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = stream ? SOCK_STREAM : SOCK_DGRAM;
  // Name servers have to be given as numeric addresses. Looking up a host name here would itself
  // need DNS.
  hints.ai_flags = AI_NUMERICHOST;
  addrinfo* list = nullptr;
  std::string port = std::to_string(ns.port);
  if (getaddrinfo(ns.address.c_str(), port.c_str(), &hints, &list) != 0 || list == nullptr) {
    ldap_debug_printf(LDBG_ERROR, "ldapdns: can't open socket: rc = %d\n", errno);
    return LDAP_LOCAL_ERROR;
  }
  addrinfo* ai = list;
  while (ai && ai->ai_family != AF_INET && ai->ai_family != AF_INET6) ai = ai->ai_next;
  if (ai == nullptr) {
    freeaddrinfo(list);
    ldap_debug_printf(LDBG_ERROR, "ldapdns: no PF_INET or PF_INET6 addr configured\n");
    return LDAP_LOCAL_ERROR;
  }
  int fd = socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    freeaddrinfo(list);
    ldap_debug_printf(LDBG_ERROR, "ldapdns: can't open socket: rc = %d\n", errno);
    return LDAP_LOCAL_ERROR;
  }
  // Copied because freeaddrinfo releases the list before connect uses the address.
  memcpy(&ctx.server_addr, ai->ai_addr, ai->ai_addrlen);
  ctx.server_len = ai->ai_addrlen;
  freeaddrinfo(list);
  // A connected datagram socket takes replies from that server only.
  if (stream && ctx.timeout > 0) {
    // A blocking connect would wait as long as the system likes. In non-blocking mode it returns
    // EINPROGRESS and wait_for applies the caller's timeout.
    int fl = fcntl(fd, F_GETFL);
    fcntl(fd, F_SETFL, fl | O_NONBLOCK);
  }
  int rc = connect(fd, reinterpret_cast<sockaddr*>(&ctx.server_addr), ctx.server_len);
  if (rc != 0 && errno == EINPROGRESS) {
    if (!wait_for(fd, POLLOUT, ctx.timeout)) {
      close(fd);
      ldap_debug_printf(LDBG_ERROR, "ldapdns: connection has time out\n");
      return LDAP_CONNECT_ERROR;
    }
    // A writable socket means that the attempt is over, not that it worked; SO_ERROR holds the
    // outcome. It is copied to errno for the message below.
    int err = 0;
    socklen_t len = sizeof err;
    getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
    rc = err == 0 ? 0 : -1;
    errno = err;
  }
  if (rc != 0) {
    close(fd);
    ldap_debug_printf(LDBG_ERROR, "ldapdns: can't connect to server: rc = %d\n", errno);
    return LDAP_CONNECT_ERROR;
  }
  if (stream && ctx.timeout > 0) {
    // Back to blocking mode: read_exact and send rely on it, with wait_for in front of the reads
    // for the time limit.
    int fl = fcntl(fd, F_GETFL);
    fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
  }
  ctx.fd = fd;
  ctx.stream = stream;
  return 0;
}

std::vector<uint8_t> build_query(uint16_t id, const std::string& name, uint16_t type) {
  // The 12-byte header: the id with its high byte first, flags 0x0100 (recursion desired), one
  // question, and no other records.
  std::vector<uint8_t> q = {static_cast<uint8_t>(id >> 8), static_cast<uint8_t>(id), 0x01, 0x00, 0, 1, 0, 0, 0, 0, 0, 0};
  size_t p = 0;
  while (p <= name.size()) {
    size_t dot = name.find('.', p);
    std::string label = name.substr(p, dot == std::string::npos ? std::string::npos : dot - p);
    // Skips empty labels, as a trailing dot leaves one. Writing them would put a zero length byte
    // in the name, which means end of name.
    if (!label.empty()) {
      // A label's length byte can't exceed 63, because the two bits above that mark a compression
      // pointer. "_ldap._tcp" becomes 5 "_ldap" 4 "_tcp".
      q.push_back(static_cast<uint8_t>(label.size() > 63 ? 63 : label.size()));
      q.insert(q.end(), label.begin(), label.begin() + static_cast<long>(label.size() > 63 ? 63 : label.size()));
    }
    if (dot == std::string::npos) break;
    p = dot + 1;
  }
  // The zero byte ends the name; the type and then class 1 (Internet) follow, both with the high
  // byte first.
  q.push_back(0);
  q.push_back(static_cast<uint8_t>(type >> 8));
  q.push_back(static_cast<uint8_t>(type));
  q.push_back(0);
  q.push_back(1);
  return q;
}

// TCP may deliver a message in pieces, so this reads until n bytes are in. The time limit applies
// to each piece, and a connection closed early counts as failure.
bool read_exact(int fd, uint8_t* buf, size_t n, int timeout_s) {
  size_t got = 0;
  while (got < n) {
    if (!wait_for(fd, POLLIN, timeout_s)) return false;
    ssize_t r = recv(fd, buf + got, n - got, 0);
    if (r <= 0) return false;
    got += static_cast<size_t>(r);
  }
  return true;
}

int receive(Context& ctx, std::vector<uint8_t>* msg) {
  if (ctx.stream) {
    // Over TCP a DNS message is preceded by its length in two bytes: 01 2C announces 300. A length
    // of 0 reads nothing here, and read_reply rejects the message as too short.
    uint8_t len[2];
    if (!read_exact(ctx.fd, len, 2, ctx.timeout)) {
      ldap_debug_printf(LDBG_ERROR, "ldapdns: error receiving response: rc = %d\n", errno);
      return LDAP_CONNECT_ERROR;
    }
    msg->assign(static_cast<size_t>(len[0] << 8 | len[1]), 0);
    if (!read_exact(ctx.fd, msg->data(), msg->size(), ctx.timeout)) {
      ldap_debug_printf(LDBG_ERROR, "ldapdns: error receiving response: rc = %d\n", errno);
      return LDAP_CONNECT_ERROR;
    }
    return 0;
  }
  if (ctx.timeout > 0 && !wait_for(ctx.fd, POLLIN, ctx.timeout)) {
    ldap_debug_printf(LDBG_ERROR, "ldapdns: connection has timed out\n");
    return LDAP_CONNECT_ERROR;
  }
  // 512 bytes is the DNS limit for a UDP reply when the query announces no larger size, and
  // build_query announces none. Longer answers come back with the truncation flag.
  msg->assign(512, 0);
  sockaddr_storage from{};
  socklen_t fromlen = sizeof from;
  ssize_t n = recvfrom(ctx.fd, msg->data(), msg->size(), 0, reinterpret_cast<sockaddr*>(&from), &fromlen);
  if (n < 0) {
    ldap_debug_printf(LDBG_ERROR, "ldapdns: error receiving response: rc = %d\n", errno);
    return LDAP_CONNECT_ERROR;
  }
  msg->resize(static_cast<size_t>(n));
  return 0;
}

int send_query(Context& ctx, const std::string& name, uint16_t type) {
  if (type != kTypeAny && type != kTypeTxt) return kBadData;
  // A fresh random id for each query makes it hard for a stray or forged reply to match.
  ctx.last_id = static_cast<uint16_t>(ctx.rng());
  std::vector<uint8_t> q = build_query(ctx.last_id, name, type);
  std::vector<uint8_t> out;
  if (ctx.stream) {
    // The length prefix goes into the same buffer as the query, so both leave in one send.
    out.push_back(static_cast<uint8_t>(q.size() >> 8));
    out.push_back(static_cast<uint8_t>(q.size()));
  }
  out.insert(out.end(), q.begin(), q.end());
  // MSG_NOSIGNAL turns a connection closed by the peer into an error return; without it SIGPIPE
  // could end the process.
  ssize_t sent = send(ctx.fd, out.data(), out.size(), MSG_NOSIGNAL);
  if (sent != static_cast<ssize_t>(out.size())) {
    ldap_debug_printf(LDBG_ERROR, "ldapdns: unable to send query: rc = %d\n", errno);
    return LDAP_CONNECT_ERROR;
  }
  ctx.dns_asked = true;
  return 0;
}

// Reads a possibly compressed name at pos; pos moves past it in place.
bool read_name(const std::vector<uint8_t>& m, size_t& pos, std::string* out) {
  out->clear();
  // p walks the bytes of the name, while pos moves just to the end of its part in place. After the
  // first pointer pos stays fixed, so the caller goes on right behind that pointer.
  size_t p = pos;
  bool jumped = false;
  int hops = 0;
  for (;;) {
    if (p >= m.size()) return false;
    uint8_t len = m[p];
    if (len == 0) {
      if (!jumped) pos = p + 1;
      return true;
    }
    if (len >= 64) {
      if (p + 1 >= m.size() || ++hops > kMaxPointerHops) return false;
      // The low 6 bits and the next byte form an offset from the start of the message: C0 0C gives
      // 12, the first byte after the header, where the question's name begins.
      size_t target = static_cast<size_t>((len & 0x3F) << 8 | m[p + 1]);
      if (!jumped) pos = p + 2;
      jumped = true;
      if (target >= p) return false;  // pointers only go backwards
      p = target;
      continue;
    }
    // The label must lie wholly inside the message before any of it is copied.
    if (p + 1 + len > m.size()) return false;
    if (!out->empty()) *out += '.';
    out->append(reinterpret_cast<const char*>(&m[p + 1]), len);
    p += 1 + len;
  }
}

bool read16(const std::vector<uint8_t>& m, size_t& pos, uint16_t* v) {
  // On failure pos stays put and *v is not set, so callers must check the return unless the size
  // is already known to suffice.
  if (pos + 2 > m.size()) return false;
  *v = static_cast<uint16_t>(m[pos] << 8 | m[pos + 1]);
  pos += 2;
  return true;
}

// A record as offsets into the message, not as a copy. Names in record data can point back to
// earlier parts of the message, so the whole message has to be kept while answers are in use.
struct Answer {
  uint16_t type;
  size_t data, len;
};

// Reads one reply for the question asked; other ids and other questions are skipped.
int read_reply(Context& ctx, const std::string& qname, uint16_t qtype, std::vector<uint8_t>* msg, std::vector<Answer>* answers) {
  // Wrong packets, such as a late reply to an earlier query on the same socket, use up one of 8
  // tries, so a stream of them can't hold the caller here for ever.
  for (int attempt = 0; attempt < 8; ++attempt) {
    int rc = receive(ctx, msg);
    if (rc != 0) return rc;
    const std::vector<uint8_t>& m = *msg;
    if (m.size() < 12) return kBadData;
    uint16_t id = static_cast<uint16_t>(m[0] << 8 | m[1]);
    uint16_t flags = static_cast<uint16_t>(m[2] << 8 | m[3]);
    // Bit 0x8000 marks a response. Without it the packet is a query and can't be an answer.
    if (id != ctx.last_id || !(flags & 0x8000)) {
      ldap_debug_printf(LDBG_TRACE, "ldapdns: Oops, wrong packet\n");
      continue;
    }
    size_t pos = 4;
    uint16_t qd, an, ns, ar;
    // These four reads can't fail, as the message has at least 12 bytes. Of the counts, qd and an
    // are used; the sections after the answers aren't read.
    read16(m, pos, &qd);
    read16(m, pos, &an);
    read16(m, pos, &ns);
    read16(m, pos, &ar);
    if (qd != 1) {
      ldap_debug_printf(LDBG_TRACE, "ldapdns: Oops, wrong packet\n");
      continue;
    }
    std::string name;
    uint16_t type, cls;
    if (!read_name(m, pos, &name) || !read16(m, pos, &type) || !read16(m, pos, &cls)) return kBadData;
    // DNS names compare without regard to case. The echoed question must agree in name, type and
    // class before anything else in the reply is believed, the error code included.
    if (strcasecmp(name.c_str(), qname.c_str()) != 0 || type != qtype || cls != 1) {
      ldap_debug_printf(LDBG_TRACE, "ldapdns: Oops, wrong packet\n");
      continue;
    }
    // The low four bits are the response code; 0 is success and 3, for instance, means that the
    // name doesn't exist.
    if (flags & 0x000F) {
      ldap_debug_printf(LDBG_TRACE, "ldapdns: DNS response code = %d\n", flags & 0x000F);
      return kDnsErrorResponse;
    }
    if (flags & 0x0200) {
      ldap_debug_printf(LDBG_TRACE, "ldapdns: message has been truncated\n");
      // With UDP-then-TCP the cut reply is dropped and domain_walk asks again over TCP. Otherwise
      // the records that did arrive are used and the count makes the final return 134.
      if (ctx.transport == 0 && !ctx.stream) return kTruncated;
      ++ctx.truncated;
    }
    answers->clear();
    for (uint16_t i = 0; i < an; ++i) {
      std::string owner;
      uint16_t atype, rdlen;
      if (!read_name(m, pos, &owner) || !read16(m, pos, &atype) || pos + 6 > m.size()) return kBadData;
      // Skips the class (2 bytes) and the time to live (4 bytes); the check above made sure they
      // are there.
      pos += 6;
      if (!read16(m, pos, &rdlen) || pos + rdlen > m.size()) return kBadData;
      answers->push_back({atype, pos, rdlen});
      pos += rdlen;
    }
    return 0;
  }
  return kBadData;
}

std::vector<std::string> txt_strings(const std::vector<uint8_t>& m, const Answer& a) {
  std::vector<std::string> out;
  size_t p = a.data, end = a.data + a.len;
  while (p < end) {
    // TXT data is a row of strings, each behind a length byte. One that would run past the record
    // ends the loop, and the strings before it are kept.
    size_t n = m[p];
    if (p + 1 + n > end) break;
    out.emplace_back(reinterpret_cast<const char*>(&m[p + 1]), n);
    p += 1 + n;
  }
  return out;
}

// Guards the atoi calls: an empty text, a sign or a blank is refused, so atoi can't quietly return
// 0 for something that is no number.
bool all_digits(const std::string& s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (!isdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

// Host-information texts: "service:<url>", "ldaptype:", "ldapvendor:", "ldapinfo:".
int apply_host_info(Entry& e, const std::vector<std::string>& texts) {
  for (const std::string& t : texts) {
    size_t colon = t.find(':');
    if (colon == std::string::npos) continue;
    std::string key = t.substr(0, colon);
    size_t v = t.find_first_not_of(" \t", colon + 1);
    std::string value = v == std::string::npos ? "" : t.substr(v);
    if (key == "service") {
      std::string rest;
      int port, sec;
      if (strncasecmp(value.c_str(), "ldaps://", 8) == 0) {
        rest = value.substr(8);
        port = 636;
        sec = 2;
      } else if (strncasecmp(value.c_str(), "ldap://", 7) == 0) {
        rest = value.substr(7);
        port = 389;
        sec = 1;
      } else {
        ldap_debug_printf(LDBG_ERROR, "ldapdns: Invalid URL line: %s\n", value.c_str());
        return LDAP_URL_ERR_NOTLDAP;
      }
      size_t slash = rest.find('/');
      std::string hostport = rest.substr(0, slash);
      // Takes the text between the slash and the question mark. For "h:3389/o=x?cn" slash is 6 and
      // the mark is at 10, so 10 - 6 - 1 = 3 characters: "o=x". Without a mark the count is huge
      // and substr stops at the end.
      std::string dn = slash == std::string::npos ? "" : rest.substr(slash + 1, rest.find('?', slash + 1) - slash - 1);
      size_t c = hostport.find(':');
      std::string host = hostport.substr(0, c);
      if (c != std::string::npos) {
        std::string p = hostport.substr(c + 1);
        // A bad port is signalled by clearing host, which the next test rejects together with a
        // missing host or DN. At most five digits also keeps atoi in range.
        if (!all_digits(p) || p.size() > 5) host.clear();
        else port = atoi(p.c_str());
      }
      if (host.empty() || slash == std::string::npos || dn.empty()) {
        ldap_debug_printf(LDBG_ERROR, "ldapdns: Invalid URL line: %s\n", value.c_str());
        return LDAP_URL_ERR_NOTLDAP;
      }
      e.host = host;
      e.suffix = dn;
      e.sec_flag = sec;
      // A port from an SRV or TXT record wins over the URL's. The host, by contrast, is replaced
      // by the one in the URL.
      if (e.port == 0) e.port = port;
    } else if (key == "ldaptype") {
      if (strcasecmp(value.c_str(), "master") == 0) e.replica = 1;
      if (strcasecmp(value.c_str(), "replica") == 0) e.replica = 2;
    } else if (key == "ldapvendor" && !value.empty()) {
      e.vendor = value;
    } else if (key == "ldapinfo" && !value.empty()) {
      e.info = value;
    }
  }
  return 0;
}

// Finds the servers of one domain in two rounds: one query for the service name, then one for the
// texts of each host found. Returns 0 even if the suffix filter removes every server;
// ctx.dns_found tells the difference.
int ask_name_server(Context& ctx, const std::string& qname) {
  int rc = send_query(ctx, qname, kTypeAny);
  if (rc != 0) return rc;
  std::vector<uint8_t> msg;
  std::vector<Answer> answers;
  rc = read_reply(ctx, qname, kTypeAny, &msg, &answers);
  if (rc != 0) return rc;
  std::vector<Entry> found;
  // Goes by type in order of preference and stops at the first type that yields a server, so TXT
  // records count only without SRV records, and CNAME records only without both.
  for (uint16_t want : {kTypeSrv, kTypeTxt, kTypeCname}) {
    for (const Answer& a : answers) {
      if (a.type != want) continue;
      Entry e;
      e.service = ctx.service_part;
      e.domain = ctx.domain;
      if (want == kTypeSrv) {
        size_t p = a.data;
        uint16_t prio, weight, port;
        if (!read16(msg, p, &prio) || !read16(msg, p, &weight) || !read16(msg, p, &port) || !read_name(msg, p, &e.host))
          return kBadData;
        e.priority = prio;
        e.weight = weight;
        e.port = port;
        ldap_debug_printf(LDBG_TRACE, "ldapdns: SRV record found: %d %d %d %s\n", prio, weight, port, e.host.c_str());
      } else if (want == kTypeTxt) {
        std::vector<std::string> words = txt_strings(msg, a);
        // The four fields may come as separate strings or as one, such as "0 5 389 host", which is
        // split at blanks.
        if (words.size() == 1) {
          std::istringstream in(words[0]);
          words.clear();
          for (std::string w; in >> w;) words.push_back(w);
        }
        // TXT records can hold anything, so one that doesn't fit this form is passed over and
        // doesn't fail the lookup.
        if (words.size() < 4 || !all_digits(words[0]) || !all_digits(words[1]) || !all_digits(words[2])) continue;
        e.priority = atoi(words[0].c_str());
        e.weight = atoi(words[1].c_str());
        e.port = atoi(words[2].c_str());
        e.host = words[3];
        // A trailing dot marks a complete name and is dropped. Otherwise the name is relative:
        // "srv1" in domain "example" becomes "srv1.example".
        if (!e.host.empty() && e.host.back() == '.') e.host.pop_back();
        else e.host += "." + ctx.domain;
        ldap_debug_printf(LDBG_TRACE, "ldapdns: TXT record found: %d %d %d %s\n", e.priority, e.weight, e.port, e.host.c_str());
      } else {
        size_t p = a.data;
        if (!read_name(msg, p, &e.host)) return kBadData;
        ldap_debug_printf(LDBG_TRACE, "ldapdns: CNAME record found: %d %d %d %s\n", 0, 0, 0, e.host.c_str());
      }
      insert_by_priority(found, e);
    }
    if (!found.empty()) break;
  }
  if (found.empty()) {
    ldap_debug_printf(LDBG_TRACE, "ldapdns: no LDAP servers found\n");
    return kNoServers;
  }
  std::vector<Entry> kept;
  for (Entry& e : found) {
    ldap_debug_printf(LDBG_TRACE, "ldapdns: requesting host information for %s\n", e.host.c_str());
    rc = send_query(ctx, e.host, kTypeTxt);
    if (rc != 0) return rc;
    std::vector<uint8_t> info;
    std::vector<Answer> texts;
    rc = read_reply(ctx, e.host, kTypeTxt, &info, &texts);
    if (rc == 0) {
      for (const Answer& a : texts) {
        // An unusable service text ends the reading of texts for this host, but the server itself
        // stays in the running with what is known so far.
        if (a.type == kTypeTxt && apply_host_info(e, txt_strings(info, a)) != 0) break;
      }
    } else if (rc != kDnsErrorResponse) {
      // Leaves before anything is added to ctx.result, so domain_walk can repeat the whole lookup
      // over TCP without duplicates. An error response, in contrast, is accepted: a host need not
      // have texts.
      return rc;
    }
    // Has to come after the texts, since a URL may still supply the port.
    if (e.port == 0) e.port = 389;
    if (!suffix_matches(ctx, e.suffix)) {
      ldap_debug_printf(LDBG_TRACE, "ldapdns: non-matching suffix, removing %s from list\n", e.host.c_str());
      continue;
    }
    kept.push_back(e);
  }
  order_by_weight(ctx, kept);
  // Appended behind the servers of earlier domains, so the order by priority holds within a domain
  // and not across the list.
  ctx.result.insert(ctx.result.end(), kept.begin(), kept.end());
  ctx.dns_found = ctx.dns_found || !kept.empty();
  return 0;
}

int take_cache_entries(Context& ctx) {
  std::vector<Entry> found;
  for (const Entry& e : ctx.cache) {
    // The cached service must equal the full service part, domain suffix included: an entry for
    // "ldap" doesn't serve a search for "ldap.sales".
    if (strcasecmp(e.service.c_str(), ctx.service_part.c_str()) == 0 && strcasecmp(e.domain.c_str(), ctx.domain.c_str()) == 0 &&
        suffix_matches(ctx, e.suffix)) {
      ldap_debug_printf(LDBG_TRACE, "ldapdns: CONF record found: %d %d %d %s\n", e.priority, e.weight, e.port, e.host.c_str());
      insert_by_priority(found, e);
    }
  }
  if (found.empty()) {
    ldap_debug_printf(LDBG_TRACE, "ldapdns: no LDAP servers found in configuration file\n");
    return kNoServers;
  }
  order_by_weight(ctx, found);
  ctx.result.insert(ctx.result.end(), found.begin(), found.end());
  return 0;
}

// Goes through all domains with one name server before trying the next. For each domain the cache
// is asked first, then DNS, as the source setting allows.
int domain_walk(Context& ctx) {
  int last = 0;
  for (const NameServer& ns : ctx.servers) {
    // Each name server starts from nothing; servers kept from a walk that broke off would show up
    // twice.
    ctx.result.clear();
    ctx.truncated = 0;
    ctx.dns_asked = ctx.dns_found = false;
    bool found_any = false;
    bool next_server = false;
    for (const std::string& domain : ctx.domains) {
      ctx.domain = domain;
      std::string qname = ctx.service_part + "." + ctx.protocol_part + "." + domain;
      ldap_debug_printf(LDBG_TRACE, "ldapdns: Querying for %s\n", qname.c_str());
      if (ctx.source != 2) {
        if (take_cache_entries(ctx) == 0) {
          found_any = true;
          continue;
        }
        // With the cache as the sole source no socket is opened, and the placeholder name server
        // is not contacted.
        if (ctx.source == 1) continue;
      }
      bool stream = ctx.transport == 2;
      // The socket is shared by the domains of one name server. After a fallback to TCP,
      // ctx.stream is true and no longer fits, so the next domain starts with UDP again.
      if (ctx.fd < 0 || ctx.stream != stream) {
        close_socket(ctx);
        last = connect_server(ctx, ns, stream);
      } else {
        last = 0;
      }
      if (last == 0) last = ask_name_server(ctx, qname);
      // Fallback for UDP-then-TCP, taken when UDP got no answer or a cut one. The truncation count
      // is reset since the reply it refers to is discarded.
      if (ctx.transport == 0 && (last == LDAP_CONNECT_ERROR || last == kTruncated)) {
        close_socket(ctx);
        ctx.truncated = 0;
        last = connect_server(ctx, ns, true);
        if (last == 0) last = ask_name_server(ctx, qname);
      }
      // Local failures would not improve with another name server, so the walk ends here.
      if (last == LDAP_NO_MEMORY || last == LDAP_LOCAL_ERROR) return last;
      if (last == LDAP_CONNECT_ERROR) {
        next_server = true;
        break;
      }
      if (last == 0) found_any = true;
    }
    close_socket(ctx);
    if (next_server) continue;
    // Done if DNS wasn't needed, or was asked and yielded a server. If DNS yielded nothing, the
    // next name server gets a chance even when the cache had some entries.
    if (found_any && (!ctx.dns_asked || ctx.dns_found)) return 0;
  }
  // The last name server's results are still in ctx.result, so a code such as kNoServers may come
  // with cached servers, which ldap_server_locate accepts.
  return last;
}

char* dup(const std::string& s) { return s.empty() ? nullptr : ldap_strdup(s.c_str()); }

LDAPServerEntry* to_list(const std::vector<Entry>& entries) {
  LDAPServerEntry* head = nullptr;
  LDAPServerEntry* tail = nullptr;
  for (const Entry& e : entries) {
    // Zeroed memory leaves the links null, so a list is properly ended at every moment and can be
    // freed halfway if an allocation fails.
    auto* n = static_cast<LDAPServerEntry*>(calloc(1, sizeof(LDAPServerEntry)));
    if (n == nullptr) {
      ldap_server_free_list(head);
      return nullptr;
    }
    // Uses ldap_strdup and not dup, so an empty host becomes an empty string here, not null.
    n->host = ldap_strdup(e.host.c_str());
    n->port = static_cast<uint16_t>(e.port);
    n->suffix = dup(e.suffix);
    n->service = dup(e.service);
    n->domain = dup(e.domain);
    n->replica = e.replica;
    n->sec_flag = e.sec_flag;
    n->priority = static_cast<uint16_t>(e.priority);
    n->weight = static_cast<uint16_t>(e.weight);
    n->vendor = dup(e.vendor);
    n->info = dup(e.info);
    n->prev = tail;
    if (tail) tail->next = n; else head = n;
    tail = n;
  }
  return head;
}

// A null list and an empty one both give an empty vector, which the caller takes as not specified.
std::vector<std::string> text_list(const char* const* list) {
  std::vector<std::string> out;
  for (const char* const* p = list; p && *p; ++p) out.emplace_back(*p);
  return out;
}

// Writes a text in the form read_quoted takes back: a"b becomes "a\"b". A null pointer gives an
// empty pair of quotes.
std::string quote(const char* s) {
  std::string out = "\"";
  for (const char* p = s; p && *p; ++p) {
    if (*p == '"' || *p == '\\') out += '\\';
    out += *p;
  }
  return out + "\"";
}

}  // namespace

void ldap_server_free_list(LDAPServerEntry* list) {
  ldap_debug_printf(LDBG_TRACE, "ldap_server_free_list(%p)\n", static_cast<void*>(list));
  while (list) {
    // The link must be read before the node is freed. Pass the head: the walk goes forward only,
    // and null is fine.
    LDAPServerEntry* next = list->next;
    free(list->host);
    free(list->suffix);
    free(list->service);
    free(list->domain);
    free(list->vendor);
    free(list->info);
    free(list);
    list = next;
  }
}

int ldap_server_locate(const LDAPLocateRequest* request, LDAPServerEntry** list) {
  static const LDAPLocateRequest kDefault{0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 10, nullptr, nullptr, nullptr};
  ldap_debug_init();
  if (request == nullptr) {
    ldap_debug_printf(LDBG_TRACE, "ldap_server_locate(NULL, x)\n");
    request = &kDefault;
  } else {
    ldap_debug_printf(LDBG_TRACE, "ldap_server_locate({%d, %s, x, %s, %s, %s, ...}, x)\n", request->source,
                      request->cache_file ? request->cache_file : "NULL", request->service_key ? request->service_key : "NULL",
                      request->protocol_key ? request->protocol_key : "NULL",
                      request->enetwork_domain ? request->enetwork_domain : "NULL");
  }
  if (list == nullptr) return LDAP_PARAM_ERROR;
  *list = nullptr;
  // On the heap: a context carries its random engine (some 5 KiB), and two of them would
  // not fit the frame a service thread's stack allows.
  auto owned = std::make_unique<Context>();
  Context& ctx = *owned;
  ctx.source = request->source;
  ctx.transport = request->transport;
  ctx.timeout = request->timeout;
  if (request->suffix_filter) {
    ctx.suffix_filter = request->suffix_filter;
    ctx.has_filter = true;
  }
  int rc = 0;
  if (ctx.source != 2) {
    // With DNS allowed, an absent, expired or malformed cache file is no error: the cache stays
    // empty and DNS is asked. With the cache alone, the reason is returned below.
    int crc = read_cache_file(request->cache_file ? request->cache_file : default_cache_path(), &ctx.cache);
    if (crc == LDAP_NO_MEMORY) return crc;
    if (ctx.source == 1 && ctx.cache.empty()) {
      ldap_debug_printf(LDBG_ERROR, "ldapdns: no LDAP servers found in configuration file\n");
      return crc != 0 ? crc : kNoServers;
    }
  }
  ctx.domains = text_list(request->dns_domains);
  if (ctx.source == 1) {
    // Lets the loop over name servers in domain_walk run exactly once.
    ctx.servers.push_back({"dummyServer", 53});
  } else {
    for (const std::string& s : text_list(request->name_servers)) {
      size_t hash = s.find('#');
      // Without "#" the whole text is the address and the port is 53; "#5353" at the end gives
      // port 5353.
      ctx.servers.push_back({s.substr(0, hash), hash == std::string::npos ? 53 : atoi(s.c_str() + hash + 1)});
    }
  }
  if (ctx.domains.empty() || (ctx.servers.empty() && ctx.source != 1)) {
    auto system = std::make_unique<Context>();
    Context& sys = *system;
    // Name servers are requested only if the caller gave none, and a list the caller did give is
    // not replaced below.
    rc = read_system_settings(sys, ctx.servers.empty() && ctx.source != 1);
    if (rc != 0) {
      ldap_debug_printf(LDBG_ERROR, "ldapdns: could not resolve system domain name(s) or name server list\n");
      return rc;
    }
    if (ctx.domains.empty()) ctx.domains = sys.domains;
    if (ctx.servers.empty()) ctx.servers = sys.servers;
  }
  std::string directory_domain = request->enetwork_domain ? request->enetwork_domain : "";
  struct Labels {
    const char* service;
    const char* protocol;
  };
  std::vector<Labels> tries;
  const char* sk = request->service_key;
  const char* pk = request->protocol_key;
  // DNS names are in use with and without underscores, so a key left out means two tries, plain
  // first. With both keys given there is a single try.
  if (!sk && !pk) tries = {{"ldap", "tcp"}, {"_ldap", "_tcp"}};
  else if (!sk) tries = {{"ldap", pk}, {"_ldap", pk}};
  else if (!pk) tries = {{sk, "tcp"}, {sk, "_tcp"}};
  else tries = {{sk, pk}};
  for (const Labels& l : tries) {
    // Service "ldap" with directory domain "sales" gives "ldap.sales", and in DNS domain "example"
    // the query name becomes "ldap.sales.tcp.example".
    ctx.service_part = directory_domain.empty() ? l.service : std::string(l.service) + "." + directory_domain;
    ctx.protocol_part = l.protocol;
    rc = domain_walk(ctx);
    // A walk can succeed without a server, for instance when the filter removed them all, so the
    // next naming is tried then too.
    if (rc == 0 && !ctx.result.empty()) break;
  }
  close_socket(ctx);
  if (rc == 0 || rc == kDnsErrorResponse || rc == kNoServers) {
    // Also reached with rc 0, as when a cache-only search has no entry for the requested service
    // and domain.
    if (ctx.result.empty()) return kNoServers;
    *list = to_list(ctx.result);
    if (*list == nullptr) return LDAP_NO_MEMORY;
    rc = ctx.truncated ? kTruncated : 0;
  }
  ldap_debug_printf(LDBG_TRACE, "ldap_server_locate: *server_info_listpp = %p\n", static_cast<void*>(*list));
  return rc;
}

int ldap_server_cache_save(const char* path, unsigned long ttl, const LDAPServerEntry* list) {
  ldap_debug_printf(LDBG_TRACE, "ldap_server_cache_save(%s, %lu, %p)\n", path ? path : "NULL", ttl, static_cast<const void*>(list));
  std::string file = path ? path : default_cache_path();
  // A failure here is only logged; whether the file can be opened decides the outcome.
  if (int mrc = make_parent_directories(file.c_str()); mrc != 0)
    ldap_debug_printf(LDBG_ERROR, "ldapdns: Error creating configuration file path %s: rc = %d\n", file.c_str(), mrc);
  FILE* f = qfn::OpenOwnerOnly(file.c_str(), "w");
  if (f == nullptr) return LDAP_LOCAL_ERROR;
  // Turns the duration into the absolute time that read_cache_file compares with the clock: a ttl
  // of 3600 expires one hour from now.
  unsigned long expiry = ttl ? static_cast<unsigned long>(time(nullptr)) + ttl : 0;
  fprintf(f,
          "# LDAP configuration file.\n# The following line hold the files expiration time, which is\n# a UNIX time_t value "
          "(time in seconds since January 1, 1970\n# UTC). A value of 0 indicates that the file will not expire.\n%lu\n",
          expiry);
  fprintf(f,
          "# Each of the following lines in this file represents a known\n# LDAP server. The lines have the following "
          "format:\n#\tservice domain host priority weight port replica sec_flag \"suffix\" \"vendor\" \"info\"\n");
  fprintf(f, "# where:\n#\tservice = service_key[.enetwork_domain]\n");
  fprintf(f, "# Only service, domain and host are required\n");
  for (const LDAPServerEntry* e = list; e; e = e->next) {
    // The reader splits at blanks, so a missing service or domain is written as "-"; an empty
    // column would shift the host and the numbers to the left.
    fprintf(f, "%s %s %s %d %d %d %d %d", e->service ? e->service : "-", e->domain ? e->domain : "-", e->host, e->priority,
            e->weight, e->port, e->replica, e->sec_flag);
    // Texts are told apart by position. Unknown ones are written as empty quotes so that info
    // stays the third.
    fprintf(f, " %s %s %s\n", quote(e->suffix).c_str(), quote(e->vendor).c_str(), quote(e->info).c_str());
  }
  fclose(f);
  return 0;
}

}  // namespace qbscore
