// Small helpers around the transport's server interface for pipe tests.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "qtr/qtr.h"

namespace pipe_test {

inline std::vector<uint8_t> address_of(const std::string& text) {
  std::vector<uint8_t> address(128);
  uint32_t length = static_cast<uint32_t>(address.size());
  EXPECT_EQ(QTR1_StringToAddress(0, text.data(), static_cast<uint32_t>(text.size()), 0, address.data(),
                                 &length),
            QTR1_STC_OK)
      << text;
  address.resize(length);
  return address;
}

// The next message of a called circuit, waiting a second at a time, at most `seconds`
// times; the status of the last receive.
inline QTR1_stc_t receive_on(QTR1_ccb_t* circuit, std::string* message, int seconds = 10) {
  char buffer[4096];
  uint32_t length = sizeof buffer;
  QTR1_stc_t status = QTR1_ReceiveOn(circuit, buffer, &length);
  for (int i = 0; i < seconds && status == QTR1_STC_NOTREADY; ++i) {
    QTR1_Wait(circuit, 1, 1);
    length = sizeof buffer;
    status = QTR1_ReceiveOn(circuit, buffer, &length);
  }
  if (status == QTR1_STC_OK) message->assign(buffer, length);
  return status;
}

// A server with one binding on the pipe transport.
class PipeServer {
 public:
  explicit PipeServer(uint32_t endpoint, uint16_t protseq = 0x22) {
    EXPECT_EQ(QTR1_ServerNew(&server_, 8192, 0, 0, 0), QTR1_STC_OK);
    uint8_t bound[128];
    uint32_t length = sizeof bound;
    status_ = QTR1_ServerBind(server_, protseq, endpoint, nullptr, bound, &length);
    if (status_ == QTR1_STC_OK) QTR1_ExtractEndpoint(bound, length, &endpoint_);
  }
  ~PipeServer() { QTR1_ServerDelete(server_); }
  PipeServer(const PipeServer&) = delete;
  PipeServer& operator=(const PipeServer&) = delete;

  QTR1_stc_t status() const { return status_; }
  uint32_t endpoint() const { return endpoint_; }
  QTR1_server_t* server() const { return server_; }

  // The next received message and its circuit, within `seconds`. A listen
  // ends only when events come or the server is cancelled.
  bool receive(std::string* message, QTR1_ccb_t** circuit = nullptr, uint32_t seconds = 10) {
    std::atomic<bool> done{false};
    std::thread watchdog([&] {
      for (uint32_t i = 0; i < seconds * 10 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
      if (!done) QTR1_ServerCancel(server_);
    });
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (pending_.empty() && std::chrono::steady_clock::now() < deadline) {
      uint32_t count = 0;
      QTR1_event_t* events = nullptr;
      if (QTR1_ServerListen(server_, 0, &count, &events, 1) != QTR1_STC_OK) continue;
      for (uint32_t i = 0; i < count; ++i) {
        if (events[i].kind != QTR1_EVENT_RECEIVE) continue;
        auto* buffer = static_cast<QTR1_buffer_t*>(events[i].buffer);
        QTR1_Use(events[i].circuit);
        pending_.push_back({std::string(reinterpret_cast<char*>(buffer->data), buffer->length),
                            events[i].circuit});
      }
    }
    done = true;
    watchdog.join();
    if (pending_.empty()) return false;
    *message = pending_.front().message;
    if (circuit) *circuit = pending_.front().circuit;
    else QTR1_Drop(pending_.front().circuit);
    pending_.erase(pending_.begin());
    return true;
  }

 private:
  struct Received {
    std::string message;
    QTR1_ccb_t* circuit;
  };
  QTR1_server_t* server_ = nullptr;
  QTR1_stc_t status_ = QTR1_STC_OK;
  uint32_t endpoint_ = 0;
  std::vector<Received> pending_;
};

}  // namespace pipe_test
