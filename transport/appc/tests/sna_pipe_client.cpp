// A pipe client in its own process: opens the number of circuits in the second argument
// (default 1) to the address in the first, all at once, one thread each; each sends a
// message naming it and reads the echo. Prints "answered <n>" with the circuits echoed in
// time, then keeps the circuits open until its standard input ends.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "qtr/qtr.h"

namespace {

// Seconds a circuit may take from its call to its echo.
constexpr int kAnswerSeconds = 60;

bool CallAndEcho(const std::vector<uint8_t>& address, uint32_t number, QTR1_ccb_t** circuit) {
  if (QTR1_Call(circuit, address.data(), static_cast<uint32_t>(address.size()), 0) != QTR1_STC_OK)
    return false;
  const std::string message = "circuit " + std::to_string(number);
  if (QTR1_Send(*circuit, message.data(), static_cast<uint32_t>(message.size())) != QTR1_STC_OK)
    return false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kAnswerSeconds);
  char buffer[256];
  for (;;) {
    uint32_t length = sizeof buffer;
    const QTR1_stc_t status = QTR1_ReceiveOn(*circuit, buffer, &length);
    if (status == QTR1_STC_OK) return std::string(buffer, length) == message;
    if (status != QTR1_STC_NOTREADY || std::chrono::steady_clock::now() >= deadline) return false;
    QTR1_Wait(*circuit, 1, 1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const uint32_t count = argc > 2 ? static_cast<uint32_t>(atoi(argv[2])) : 1;
  std::vector<uint8_t> address(128);
  uint32_t length = static_cast<uint32_t>(address.size());
  if (QTR1_StringToAddress(0, argv[1], static_cast<uint32_t>(strlen(argv[1])), 0, address.data(),
                           &length) != QTR1_STC_OK) {
    printf("failed address\n");
    return 1;
  }
  address.resize(length);
  std::vector<QTR1_ccb_t*> circuits(count, nullptr);
  std::atomic<uint32_t> answered{0};
  std::vector<std::thread> threads;
  for (uint32_t i = 0; i < count; ++i)
    threads.emplace_back([&, i] {
      if (CallAndEcho(address, i, &circuits[i])) ++answered;
    });
  for (std::thread& thread : threads) thread.join();
  printf("answered %u\n", answered.load());
  fflush(stdout);
  char line[64];
  while (fgets(line, sizeof line, stdin) != nullptr) {
  }
  for (QTR1_ccb_t* circuit : circuits)
    if (circuit != nullptr) QTR1_Drop(circuit);
  return 0;
}
