#include "broker_entries.h"

#include <chrono>
#include <thread>

namespace {

constexpr const char* kTypes[] = {"5e3d780a8a39.02.81.00.e7.48.00.00.00",   // hub
                                  "5e3d78125901.02.81.00.e7.48.00.00.00"};  // enterprise
constexpr int kAttempts = 20;  // a broker that has just started may need a few tries

}  // namespace

BrokerEntries::BrokerEntries(const uuid__t& interface, const std::string& annotation, uint16_t port,
                             const uuid__t& object) {
  const std::string text = "ip:127.0.0.1[" + std::to_string(port) + "]";
  uint8_t address[104] = {};
  uint32_t length = sizeof address;
  socket__from_name(0, text.c_str(), static_cast<uint32_t>(text.size()), 0, address, &length,
                    &status_);
  for (const char* typeText : kTypes) {
    if (status_ != 0) return;
    uuid__t type{};
    uuid__decode(typeText, &type, &status_);
    lb__entry_t entry{};
    for (int attempt = 0; status_ == 0 && attempt < kAttempts; ++attempt) {
      lb__register(&object, &type, &interface, 0, annotation.c_str(), address, length, &entry,
                   &status_);
      if (status_ == 0) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(250));
      if (attempt + 1 < kAttempts) status_ = 0;
    }
    if (status_ == 0) entries_.push_back(entry);
  }
}

BrokerEntries::~BrokerEntries() {
  for (const lb__entry_t& entry : entries_) {
    status__t ignored = 0;
    lb__unregister(&entry, &ignored);
  }
}
