// qrp_peer: the runtime in a process of its own, for the two-process tests.
//   qrp_peer serve [port] [allow-shutdown]   serves the echo interface; prints "PORT <n>";
//                                            SIGTERM ends the listen as a service stop does
//   qrp_peer broadcast <bytes>               a broadcast echo call to 127.0.0.1 on the
//                                            well-known port; prints "OK <bytes>" or "FAIL <st>"
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "echo_interface.h"
#include "qfn/pfm1.h"
#include "qrp/qrp.h"

namespace {

// SIGTERM ends the listen, as the service stop of a serving program does.
void StopOnSigterm() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  std::thread([signals] {
    int which = 0;
    sigwait(&signals, &which);
    status__t st = 0;
    rpc__shutdown(&st);
  }).detach();
}

int Serve(uint32_t port, bool allow_shutdown) {
  StopOnSigterm();
  status__t st = 0;
  rpc__register(&echo::kSpec, echo::ServerEpv(), &st);
  uint8_t address[104];
  uint32_t length = sizeof address;
  if (port == 0) {
    rpc__use_family(2, address, &length, &st);
  } else {
    socket__from_name(2, "127.0.0.1", 9, port, address, &length, &st);
    if (st == 0) rpc__use_family_wk(2, nullptr, address, &length, &st);
  }
  if (st != 0) {
    printf("FAIL %08x\n", st);
    return 1;
  }
  if (allow_shutdown) rpc__allow_remote_shutdown(1, nullptr, &st);
  printf("PORT %u\n", socket__inq_port(address, length, &st));
  fflush(stdout);
  rpc__listen(8, &st);
  printf("DONE\n");
  fflush(stdout);
  return 0;
}

int Broadcast(size_t bytes) {
  status__t st = 0;
  uint8_t address[104];
  uint32_t length = sizeof address;
  socket__from_name(2, "127.0.0.1", 9, 0, address, &length, &st);
  handle_t h = rpc__bind(&uuid__nil, address, length, &st);
  if (h == nullptr) {
    printf("FAIL %08x\n", st);
    return 1;
  }
  std::vector<uint8_t> body = echo::Pattern(bytes), reply;
  status__t fault = echo::TryCall(h, 0, body, &reply, QRP_SAR_BROADCAST);
  if (fault != 0 || reply != body) {
    printf("FAIL %08x\n", fault);
    return 1;
  }
  // The handle is now bound to whoever answered: a plain call goes there.
  fault = echo::TryCall(h, 0, body, &reply);
  printf(fault == 0 && reply == body ? "OK %zu\n" : "FAIL %08x\n",
         fault == 0 ? bytes : static_cast<size_t>(fault));
  rpc__free_handle(h, &st);
  return fault == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  setvbuf(stdout, nullptr, _IOLBF, 0);
  std::string command = argc > 1 ? argv[1] : "";
  if (command == "serve") {
    uint32_t port = argc > 2 ? static_cast<uint32_t>(atoi(argv[2])) : 0;
    bool allow = argc > 3 && strcmp(argv[3], "allow-shutdown") == 0;
    return Serve(port, allow);
  }
  if (command == "broadcast") return Broadcast(argc > 2 ? static_cast<size_t>(atoi(argv[2])) : 16);
  fprintf(stderr, "usage: qrp_peer serve [port] [allow-shutdown] | broadcast <bytes>\n");
  return 2;
}
