// Fuzz entry of directory-server location: the replies of a name server and
// the server cache file, each through ldap_server_locate.
//
// Input: a mode byte. Bit 0 set: the rest is a server cache file, read with the
// cache as the only source. Bit 0 clear: the rest is a script of name-server
// replies, each a two-byte big-endian length and that many bytes: the reply's
// flags (two bytes), its answer, authority and additional counts (six bytes)
// and the records after the question. A loopback name server answers every
// question with the next reply of the script, under the question's id and with
// the question repeated (a reply for another question is only waited out), and
// with "no such name" once the script is used up.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "qbscore/ldap.h"

using namespace qbscore;

namespace {

using Bytes = std::vector<uint8_t>;

class NameServer {
 public:
  NameServer() {
    fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) abort();
    socklen_t length = sizeof sa;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&sa), &length);
    address_ = "127.0.0.1#" + std::to_string(ntohs(sa.sin_port));
    std::thread([this] { Run(); }).detach();
  }
  const std::string& address() const { return address_; }
  void Script(const uint8_t* data, size_t size) {
    std::lock_guard<std::mutex> hold(lock_);
    replies_.clear();
    next_ = 0;
    for (size_t at = 0; at + 2 <= size;) {
      size_t n = size_t(data[at]) << 8 | data[at + 1];
      at += 2;
      if (n > size - at) n = size - at;
      replies_.emplace_back(data + at, data + at + n);
      at += n;
    }
  }

 private:
  void Run() {
    for (;;) {
      Bytes query(512);
      sockaddr_in from{};
      socklen_t length = sizeof from;
      ssize_t n = recvfrom(fd_, query.data(), query.size(), 0, reinterpret_cast<sockaddr*>(&from), &length);
      if (n < 12) continue;
      query.resize(static_cast<size_t>(n));
      Bytes reply = Answer(query);
      sendto(fd_, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from), length);
    }
  }
  Bytes Answer(const Bytes& query) {
    Bytes script;
    {
      std::lock_guard<std::mutex> hold(lock_);
      if (next_ < replies_.size()) script = replies_[next_++];
    }
    Bytes reply(query.begin(), query.begin() + 2);  // the question's id
    if (script.size() < 8) {
      const uint8_t no_such_name[] = {0x81, 0x83, 0, 1, 0, 0, 0, 0, 0, 0};
      reply.insert(reply.end(), no_such_name, no_such_name + sizeof no_such_name);
      reply.insert(reply.end(), query.begin() + 12, query.end());
      return reply;
    }
    reply.push_back(script[0] | 0x80);  // a response
    reply.push_back(script[1]);
    reply.push_back(0);
    reply.push_back(1);
    reply.insert(reply.end(), script.begin() + 2, script.begin() + 8);
    reply.insert(reply.end(), query.begin() + 12, query.end());
    reply.insert(reply.end(), script.begin() + 8, script.end());
    if (reply.size() > 512) reply.resize(512);
    return reply;
  }
  int fd_ = -1;
  std::string address_;
  std::mutex lock_;
  std::vector<Bytes> replies_;
  size_t next_ = 0;
};

const char* const kDomains[] = {"example.com", nullptr};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static NameServer* server = new NameServer;
  static const std::string cache = [] {
    const char* dir = getenv("TMPDIR");
    return std::string(dir ? dir : "/tmp") + "/ldap_locate_fuzz." + std::to_string(getpid()) + ".cache";
  }();
  if (size < 1) return 0;
  const char* servers[] = {server->address().c_str(), nullptr};
  LDAPLocateRequest request{};
  request.dns_domains = kDomains;
  request.timeout = 1;
  if (data[0] & 1) {
    FILE* file = fopen(cache.c_str(), "wb");
    if (file == nullptr) abort();
    fwrite(data + 1, 1, size - 1, file);
    fclose(file);
    request.source = 1;
    request.cache_file = cache.c_str();
    if (data[0] & 2) request.suffix_filter = "o=x";
  } else {
    server->Script(data + 1, size - 1);
    request.source = 2;
    request.name_servers = servers;
    request.transport = 1;
    if (data[0] & 2) request.suffix_filter = "o=x";
  }
  LDAPServerEntry* list = nullptr;
  ldap_server_locate(&request, &list);
  for (LDAPServerEntry* e = list; e; e = e->next) {
    if (e->host == nullptr) abort();
  }
  ldap_server_free_list(list);
  if (data[0] & 1) unlink(cache.c_str());
  return 0;
}
