// A peer for the broker tests, in one of three roles:
//   broker          runs both brokers and serves them
//   server          registers itself (again on SIGUSR1) and serves
//   client          looks the server up at the global broker, checks that
//                   it answers, and exits
// Each role prints one line per event on standard output.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <thread>

#include "qfn/pfm1.h"
#include "qrp/lb.h"

namespace {

const uuid__t kServerObject = {0x5EB0E001, 1, 0, 0x0D, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77}};
const uuid__t kServerInterface = {
    0x5EB0E002, 2, 0, 0x0D, {0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11}};

std::atomic<int> g_register_requests{0};

__attribute__((format(printf, 1, 2))) void Say(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  vprintf(format, arguments);
  va_end(arguments);
  printf("\n");
  fflush(stdout);
}

void Listen() {
  status__t st = 0;
  rpc__listen(8, &st);
}

int Broker() {
  uint32_t count = 4, lengths[4];
  uint8_t addresses[4][104];
  status__t st =
      QRPL1_CreateBrokers(QRPL_LOCAL_BROKER | QRPL_GLOBAL_BROKER, &count, lengths, addresses);
  if (st != 0) {
    Say("FAILED %08lx", static_cast<unsigned long>(st));
    return 1;
  }
  status__t ignored = 0;
  Say("READY %lu",
      static_cast<unsigned long>(socket__inq_port(addresses[0], lengths[0], &ignored)));
  Listen();
  return 0;
}

// Registers until it works (a restarted broker may need a few tries).
void Register(const uint8_t* address, uint32_t length) {
  status__t st = 0;
  for (int attempt = 0; attempt < 20; ++attempt) {
    lb__register(&kServerObject, nullptr, &kServerInterface, 0, "broker peer", address, length,
                 nullptr, &st);
    if (st == 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
  Say("REGISTERED %08lx", static_cast<unsigned long>(st));
}

int Server() {
  signal(SIGUSR1, [](int) { ++g_register_requests; });
  uint8_t address[104];
  uint32_t length = sizeof address;
  status__t st = 0;
  rpc__use_family(2, address, &length, &st);
  if (st != 0) {
    Say("FAILED %08lx", static_cast<unsigned long>(st));
    return 1;
  }
  status__t ignored = 0;
  Say("LISTENING %lu", static_cast<unsigned long>(socket__inq_port(address, length, &ignored)));
  std::thread listener(Listen);
  Register(address, length);
  int done = 0;
  for (;;) {
    if (g_register_requests.load() != done) {
      done = g_register_requests.load();
      Register(address, length);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

int Client() {
  lb__entry_t found[4];
  uint32_t handle = 0, count = 0;
  status__t st = 0;
  lb__lookup_interface(&kServerInterface, &handle, 4, &count, found, &st);
  if (st != 0 || count == 0) {
    Say("NOTFOUND %08lx", static_cast<unsigned long>(st));
    return 0;
  }
  status__t ignored = 0;
  Say("FOUND %lu %lu", static_cast<unsigned long>(count),
      static_cast<unsigned long>(socket__inq_port(found[0].saddr, found[0].saddr_len, &ignored)));
  handle_t h = rpc__bind(&uuid__nil, found[0].saddr, found[0].saddr_len, &st);
  status__t answer = st;
  if (h) {
    status__t fault = PFM1_Run([&] { rrpc__are_you_there(h, &answer); });
    if (fault != 0) answer = fault;
    rpc__free_handle(h, &ignored);
  }
  Say("ALIVE %08lx", static_cast<unsigned long>(answer));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  lb__use_short_timeouts(1);
  if (strcmp(argv[1], "broker") == 0) return Broker();
  if (strcmp(argv[1], "server") == 0) return Server();
  if (strcmp(argv[1], "client") == 0) return Client();
  return 2;
}
