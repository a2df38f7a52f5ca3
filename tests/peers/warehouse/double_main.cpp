// qys_proxy_double: a stand-in for the warehouse proxy, for tests of the history client.
//
//   qys_proxy_double [-broker] [-name TEXT] [-level 610|101|100] [-nopost] [-twice]
//                    [-status N] [-from HOST] [-refuse OP] [-drop OP] [-sendstatus N]
//                    [-longinfo] [-be] [-ebcdic] [-norows] [-hold OP]
//
// It serves the export interface (operations 0-5) on loopback at the port of the setting
// QYS_PROXY_DOUBLE_PORT (0: chosen by the transport). With -broker it hosts the location
// brokers at the addresses of the runtime's broker settings and enters itself there under
// the export interface with the annotation -name (default "Quendal_Warehouse_Proxy").
// After the final buffer of an export it posts the export's status (-status, default 0)
// to the first address of the request's notification list: not at all with -nopost,
// twice with -twice, from a socket of HOST with -from. -refuse answers an operation with
// a fault every time, -drop the first time only; -sendstatus gives QYS_SendData's status;
// -longinfo answers the server-info string longer than it came; -be and -ebcdic make it a
// big-endian or EBCDIC sender: the answer bodies are written so, and a relay in front of
// the runtime (whose port READY then gives) sends the answers with headers that say so.
// -hold OP keeps the first call of OP waiting ("HELD op=OP") until the line "release"
// (at most 30 s).
//
// It prints "READY port=P [broker=B]", then one report per event (CREATE with its COLUMN
// lines, QUERY, DATA with its ROW lines, EXPORT, POST, DESTROY, FAULT, ERROR), and ends
// at the end of its standard input or on "quit" with "DONE".
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "proxy.h"
#include "qfn/bytes.h"
#include "qfn/pfm1.h"
#include "qfn/settings.h"
#include "qrp/lb.h"
#include "qrp/qrp.h"
#include "relay.h"

namespace {

using namespace proxy;

const qfn::IntSetting kPortSetting{"QYS_PROXY_DOUBLE_PORT", 0, 0, 65535,
                                   "loopback port the double serves on (0: any)"};

std::mutex g_print_lock;
void Print(const std::string& lines) {
  std::lock_guard<std::mutex> hold(g_print_lock);
  fputs(lines.c_str(), stdout);
  fflush(stdout);
}

std::string Hex32(uint32_t v) {
  char b[16];
  snprintf(b, sizeof b, "0x%08x", v);
  return b;
}

Proxy* g_proxy = nullptr;

template <uint32_t Op>
void Stub(handle_t h, uint8_t* request, uint32_t length, uint8_t* offered, uint32_t room,
          uint32_t drep, uint8_t** reply, uint32_t* reply_length, uint8_t* must_free,
          status__t* status) {
  uint16_t offset = h ? static_cast<QRP_handle_head_t*>(h)->data_offset : QRP_PACKET_HEADER;
  std::vector<uint8_t> body = g_proxy->Serve(Op, request + offset, length, drep);
  uint8_t* out = offered;
  if (body.size() > room) {
    out = rpc__alloc_pkt(static_cast<uint32_t>(body.size()));
    *must_free = 0xFF;
  }
  if (!body.empty()) memcpy(out + offset, body.data(), body.size());
  *reply = out;
  *reply_length = static_cast<uint32_t>(body.size());
  *status = 0;
}

using StubFn = void (*)();
const StubFn kStubs[6] = {reinterpret_cast<StubFn>(Stub<0>), reinterpret_cast<StubFn>(Stub<1>),
                          reinterpret_cast<StubFn>(Stub<2>), reinterpret_cast<StubFn>(Stub<3>),
                          reinterpret_cast<StubFn>(Stub<4>), reinterpret_cast<StubFn>(Stub<5>)};

// "family:host[port]" of the first entry of an address list.
bool ParseAddress(const std::string& list, uint8_t* address, uint32_t* length) {
  std::string entry = list.substr(0, list.find(';'));
  size_t colon = entry.find(':'), open = entry.find('['), close = entry.find(']');
  if (colon == std::string::npos || open == std::string::npos || close == std::string::npos ||
      open < colon)
    return false;
  status__t st = 0;
  uint32_t family = socket__family_from_name(entry.c_str(), static_cast<uint32_t>(colon), &st);
  if (st != 0) return false;
  std::string host = entry.substr(colon + 1, open - colon - 1);
  uint32_t port = static_cast<uint32_t>(strtoul(entry.c_str() + open + 1, nullptr, 10));
  socket__from_name(family, host.c_str(), static_cast<uint32_t>(host.size()), port, address, length, &st);
  return st == 0;
}

std::vector<uint8_t> PostBody(const Post& post) {
  Writer body(monitor::kLittleAscii);
  WritePostStatus(body, post.client_handle, post.status, "EXPORT COMPLETE");
  return body.bytes();
}

// The post through the runtime, as the proxy makes it.
uint32_t PostThroughRuntime(const uint8_t* address, uint32_t length, const Post& post) {
  return PFM1_Run([&] {
    status__t st = 0;
    handle_t h = rpc__bind(&uuid__nil, address, length, &st);
    if (st != 0 || h == nullptr) PFM1__Raise(st ? st : 0x1C010010);
    uint16_t offset = static_cast<QRP_handle_head_t*>(h)->data_offset;
    std::vector<uint8_t> body = PostBody(post);
    std::vector<uint8_t> request(offset + body.size());
    memcpy(request.data() + offset, body.data(), body.size());
    uint8_t buffer[1024];
    uint8_t* reply = nullptr;
    uint32_t reply_length = 0, drep = 0;
    uint8_t must_free = 0;
    uint32_t fault = PFM1_Run([&] {
      rpc__sar(h, 0, &kCallbackInterface, 0, request.data(), static_cast<uint32_t>(body.size()),
               buffer, sizeof buffer, &reply, &reply_length, &drep, &must_free, &st);
    });
    if (must_free && reply) rpc__free_pkt(reply);
    rpc__free_handle(h, &st);
    if (fault != 0) PFM1__Raise(fault);
  });
}

// The same post as one datagram from a socket of another host address: a request packet
// (80-byte header, little-endian ASCII, idempotent) written out by hand.
uint32_t PostFromHost(const uint8_t* address, uint32_t length, const Post& post) {
  status__t st = 0;
  uint32_t port = socket__inq_port(address, length, &st);
  int s = socket(AF_INET, SOCK_DGRAM, 0);
  if (s < 0) return 1;
  sockaddr_in from{};
  from.sin_family = AF_INET;
  inet_pton(AF_INET, post.from.c_str(), &from.sin_addr);
  if (bind(s, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0) {
    close(s);
    return 2;
  }
  std::vector<uint8_t> body = PostBody(post);
  std::vector<uint8_t> packet(80 + body.size(), 0);
  packet[0] = 4;     // version
  packet[1] = 0;     // request
  packet[2] = 0x20;  // idempotent
  packet[4] = 0x10;  // little-endian integers, ASCII
  auto put_uuid = [&](size_t at, const uuid__t& u) {
    qfn::StoreLE32(&packet[at], u.time_high);
    qfn::StoreLE16(&packet[at + 4], u.time_low);
    qfn::StoreLE16(&packet[at + 6], u.reserved);
    packet[at + 8] = u.family;
    memcpy(&packet[at + 9], u.host, 7);
  };
  put_uuid(24, kCallbackInterface.id);
  uuid__t activity{};
  getrandom(&activity, sizeof activity, 0);
  put_uuid(40, activity);
  qfn::StoreLE32(&packet[56], 0);           // the server's boot time: not known yet
  qfn::StoreLE32(&packet[60], 100);         // interface version
  qfn::StoreLE16(&packet[70], 0xFFFF);      // interface hint: none
  qfn::StoreLE16(&packet[72], 0xFFFF);      // activity hint: none
  qfn::StoreLE16(&packet[74], static_cast<uint16_t>(body.size()));
  memcpy(&packet[80], body.data(), body.size());
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
  sendto(s, packet.data(), packet.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  // The answer (a response or nothing) is only reported.
  timeval wait{2, 0};
  setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  uint8_t answer[2048];
  ssize_t n = recv(s, answer, sizeof answer, 0);
  close(s);
  std::string status = n >= 84 ? " status=" + Hex32(qfn::LoadLE32(answer + 80)) : "";
  Print(std::string("POSTANSWER type=") + (n >= 80 ? std::to_string(answer[1]) : "none") + status + "\n");
  return 0;
}

class Poster {
 public:
  void Add(const Post& post) {
    std::lock_guard<std::mutex> hold(mutex_);
    threads_.emplace_back([post] { Send(post); });
  }
  void Join() {
    std::lock_guard<std::mutex> hold(mutex_);
    for (std::thread& t : threads_) t.join();
    threads_.clear();
  }

 private:
  static void Send(const Post& post) {
    uint8_t address[104] = {};
    uint32_t length = sizeof address;
    if (!ParseAddress(post.notify, address, &length)) {
      Print("ERROR notification address \"" + post.notify + "\"\n");
      return;
    }
    uint32_t fault = post.from.empty() ? PostThroughRuntime(address, length, post)
                                       : PostFromHost(address, length, post);
    Print("POST client=" + Hex32(post.client_handle) + " status=" + std::to_string(post.status) +
          " to=\"" + post.notify + "\" from=\"" + post.from + "\" fault=" + Hex32(fault) + "\n");
  }
  std::mutex mutex_;
  std::list<std::thread> threads_;
};

struct Arguments {
  Options options;
  bool broker = false;
  std::string name = "Quendal_Warehouse_Proxy";
};

bool Parse(int argc, char** argv, Arguments* a) {
  for (int i = 1; i < argc; ++i) {
    std::string s = argv[i];
    auto next = [&](std::string* v) {
      if (i + 1 >= argc) return false;
      *v = argv[++i];
      return true;
    };
    std::string v;
    if (s == "-broker") a->broker = true;
    else if (s == "-name" && next(&v)) a->name = v;
    else if (s == "-level" && next(&v)) a->options.level = static_cast<uint16_t>(atoi(v.c_str()));
    else if (s == "-nopost") a->options.posts = 0;
    else if (s == "-twice") a->options.posts = 2;
    else if (s == "-status" && next(&v)) a->options.post_status = static_cast<uint32_t>(strtoul(v.c_str(), nullptr, 10));
    else if (s == "-from" && next(&v)) a->options.post_from = v;
    else if (s == "-refuse" && next(&v)) a->options.refuse_op = atoi(v.c_str());
    else if (s == "-drop" && next(&v)) a->options.drop_op = atoi(v.c_str());
    else if (s == "-sendstatus" && next(&v)) a->options.send_status = static_cast<uint32_t>(strtoul(v.c_str(), nullptr, 10));
    else if (s == "-longinfo") a->options.long_info = true;
    else if (s == "-be") a->options.answer_drep = monitor::kBigAscii;
    else if (s == "-ebcdic") a->options.answer_drep = monitor::kBigEbcdic;
    else if (s == "-norows") a->options.rows = false;
    else if (s == "-hold" && next(&v))
      a->options.hold_op = atoi(v.c_str());
    else return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Arguments args;
  if (!Parse(argc, argv, &args)) {
    fprintf(stderr,
            "usage: qys_proxy_double [-broker] [-name TEXT] [-level N] [-nopost] [-twice] "
            "[-status N] [-from HOST] [-refuse OP] [-drop OP] [-sendstatus N] [-longinfo] "
            "[-be] [-ebcdic] [-norows] [-hold OP]\n");
    return 2;
  }
  Poster poster;
  Proxy state(args.options, Print, [&poster](const Post& p) { poster.Add(p); });
  g_proxy = &state;

  status__t st = 0;
  rpc__register(&kExportInterface, kStubs, &st);
  uint32_t broker_count = 4, broker_lengths[4] = {};
  uint8_t broker_addresses[4][104] = {};
  if (st == 0 && args.broker)
    st = QRPL1_CreateBrokers(QRPL_LOCAL_BROKER | QRPL_GLOBAL_BROKER, &broker_count, broker_lengths,
                             broker_addresses);
  uint8_t address[104] = {};
  uint32_t length = sizeof address;
  if (st == 0) {
    uint32_t port = static_cast<uint32_t>(qfn::ReadSetting(kPortSetting));
    if (port == 0) {
      rpc__use_family(2, address, &length, &st);
    } else {
      socket__from_name(2, "127.0.0.1", 9, port, address, &length, &st);
      if (st == 0) rpc__use_family_wk(2, nullptr, address, &length, &st);
    }
  }
  if (st != 0) {
    Print("ERROR start-up status=" + Hex32(st) + "\n");
    return 1;
  }
  uint16_t runtime_port = static_cast<uint16_t>(socket__inq_port(address, length, &st));
  std::unique_ptr<Relay> relay;
  if (args.options.answer_drep != monitor::kLittleAscii) {
    relay = std::make_unique<Relay>(runtime_port, args.options.answer_drep);
    if (relay->port() == 0) {
      Print("ERROR relay\n");
      return 1;
    }
  }
  std::thread listener([] {
    status__t s = 0;
    rpc__listen(8, &s);
  });
  lb__entry_t entry{};
  bool entered = false;
  std::string ready = "READY port=" + std::to_string(relay ? relay->port() : runtime_port);
  if (args.broker) {
    lb__register(&uuid__nil, &uuid__nil, &kExportLookupId, 0, args.name.c_str(), address, length,
                 &entry, &st);
    entered = st == 0;
    if (!entered) Print("ERROR broker entry status=" + Hex32(st) + "\n");
    if (broker_count > 0)
      ready += " broker=" + std::to_string(socket__inq_port(broker_addresses[0], broker_lengths[0], &st));
  }
  Print(ready + "\n");

  std::string line;
  while (std::getline(std::cin, line)) {
    if (line == "quit") break;
    if (line == "release") state.Release();
  }
  if (entered) lb__unregister(&entry, &st);
  poster.Join();
  rpc__shutdown(&st);
  listener.join();
  Print("DONE\n");
  return 0;
}
