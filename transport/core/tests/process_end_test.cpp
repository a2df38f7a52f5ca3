// The process ends while its listener thread is still busy receiving, sending
// and accepting: the transport's end-of-process work must leave every socket
// that thread holds usable, so the process ends cleanly.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "qtr/qtr.h"

using namespace std::chrono_literals;

namespace {

uint16_t LoopbackCode(uint16_t protseq) {
  uint16_t codes[128];
  uint32_t count = 128;
  if (QTR1_EnumInterfaces(&count, codes) != QTR1_STC_OK) return protseq;
  for (uint32_t i = 0; i < count; ++i)
    if ((codes[i] & QTR1_PROTSEQ_MASK) == protseq) return codes[i];
  return protseq;
}

// Echoes everything it receives until the process ends; never returns.
[[noreturn]] void EchoForever(QTR1_server_t* server, std::atomic<uint32_t>* events_seen) {
  for (;;) {
    uint32_t count = 0;
    QTR1_event_t* events = nullptr;
    QTR1_ServerListen(server, 0, &count, &events, 1);
    for (uint32_t i = 0; i < count; ++i) {
      if (events[i].kind != QTR1_EVENT_RECEIVE) continue;
      auto* buffer = static_cast<QTR1_buffer_t*>(events[i].buffer);
      uint32_t sent = 0;
      QTR1_SendStream(events[i].circuit, buffer->data, buffer->length, &sent);
    }
    *events_seen += count;
  }
}

// Connects to 127.0.0.1:port and keeps writing and reading until the process ends.
[[noreturn]] void ChatterForever(uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to);
  char buffer[256] = "chatter";
  for (;;) {
    ::send(fd, buffer, 64, MSG_NOSIGNAL | MSG_DONTWAIT);
    ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
    std::this_thread::sleep_for(100us);
  }
}

void ExitWhileListening() {
  alarm(20);  // a process that cannot end fails the round rather than the whole run
  QTR1_server_t* server = nullptr;
  if (QTR1_ServerNew(&server, 1024, 0, 8, 0) != QTR1_STC_OK) std::_Exit(10);
  uint8_t address[128];
  uint32_t length = sizeof address;
  uint32_t port = 0;
  if (QTR1_ServerBind(server, LoopbackCode(0x0012), 0, nullptr, address, &length) != QTR1_STC_OK ||
      QTR1_ExtractEndpoint(address, length, &port) != QTR1_STC_OK)
    std::_Exit(11);
  length = sizeof address;
  if (QTR1_ServerBind(server, LoopbackCode(0x0002), 0, nullptr, address, &length) != QTR1_STC_OK)
    std::_Exit(12);
  static std::atomic<uint32_t> events_seen{0};
  std::thread(EchoForever, server, &events_seen).detach();
  for (int i = 0; i < 4; ++i) std::thread(ChatterForever, static_cast<uint16_t>(port)).detach();
  // A connection of the transport's own, as a client, carrying traffic too.
  char text[64];
  int size = snprintf(text, sizeof text, "ip.tcp:#127.0.0.1[%u]", port);
  uint8_t target[128];
  uint32_t target_length = sizeof target;
  QTR1_ccb_t* client = nullptr;
  if (QTR1_StringToAddress(0, text, static_cast<uint32_t>(size), 0, target, &target_length) != QTR1_STC_OK ||
      QTR1_Call(&client, target, target_length, 0) != QTR1_STC_OK)
    std::_Exit(13);
  auto deadline = std::chrono::steady_clock::now() + 5s;
  while (events_seen < 200 && std::chrono::steady_clock::now() < deadline) {
    uint32_t sent = 0;
    QTR1_SendStream(client, "client", 6, &sent);
    std::this_thread::sleep_for(1ms);
  }
  if (events_seen < 200) std::_Exit(14);
  std::exit(0);
}

TEST(ProcessEnd, EndsCleanlyWhileAListenerIsBusy) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Several rounds: the end of the process meets the listener at different points.
  for (int round = 0; round < 5; ++round)
    EXPECT_EXIT(ExitWhileListening(), testing::ExitedWithCode(0), "") << "round " << round;
}

}  // namespace
