/*
 * Obtains one socket from the RPC runtime, describes it in a record behind a count word, and
 * publishes that buffer in the requester context block. The constructor works in steps and stops
 * at the first failure with the reason in failure_, so the slot is set only when all of them
 * succeeded. The destructor runs after partial construction too: it withdraws the slot, then stops
 * the listener, then pops the block.
 */
#include "host_sockets.h"

#include <cstdio>
#include <cstring>

#include "qrp/qrp.h"

extern "C" void** _ctx1ab;
extern "C" int32_t qlbcxini(void** previous);
extern "C" void qlbcxtrm(void* previous);

namespace dataserverhost {
namespace {

constexpr int kSocketsSlot = 45;
constexpr size_t kAddress = 4;
constexpr size_t kAddressLength = 108;
constexpr size_t kName = 112;
constexpr size_t kNameSize = 100;
constexpr size_t kPort = 212;

}  // namespace

HostSockets::HostSockets(uint16_t family) {
  unsigned char* record = anchor_.data() + 4;
  // Goes in as 104 (108 - 4), the room between the address and its length field; the value after
  // the call is what the record stores.
  uint32_t length = kAddressLength - kAddress;
  status__t status = 0;
  rpc__use_family(family, record + kAddress, &length, &status);
  if (status != 0) {
    failure_ = "the runtime gave no socket of family " + std::to_string(family);
    return;
  }
  char name[kNameSize + 1] = {};
  uint32_t nameLength = kNameSize, port = 0;
  socket__to_numeric_name(record + kAddress, length, name, &nameLength, &port, &status);
  if (status != 0) {
    failure_ = "the socket has no printable name";
    return;
  }
  // The printable name ends in the port in brackets, as a host may name its sockets.
  char bracketed[16];
  // Port 135 becomes "[0135]" and 50123 becomes "[50123]".
  std::snprintf(bracketed, sizeof bracketed, "[%04u]", port);
  const std::string text = std::string(name, nameLength) + bracketed;
  // A text of 100 characters or more is refused, as the terminator must also fit in the 100-byte
  // field.
  if (text.size() >= kNameSize) {
    failure_ = "the socket's name is too long: " + text;
    return;
  }
  const uint32_t count = 1;
  std::memcpy(anchor_.data(), &count, 4);
  std::memcpy(record + kAddressLength, &length, 4);
  std::memcpy(record + kName, text.c_str(), text.size() + 1);
  std::memcpy(record + kPort, &port, 4);
  listener_ = std::thread([] {
    status__t listened = 0;
    rpc__listen(4, &listened);
  });
  if (*_ctx1ab == nullptr) {
    void* previous = nullptr;
    if (qlbcxini(&previous) == 0) pushed_ = *_ctx1ab;
  }
  if (*_ctx1ab == nullptr) {
    failure_ = "no context block";
    return;
  }
  static_cast<void**>(*_ctx1ab)[kSocketsSlot] = anchor_.data();
}

HostSockets::~HostSockets() {
  // The slot is cleared only while it still points at this anchor, so another owner's value
  // survives.
  if (*_ctx1ab != nullptr && static_cast<void**>(*_ctx1ab)[kSocketsSlot] == anchor_.data())
    static_cast<void**>(*_ctx1ab)[kSocketsSlot] = nullptr;
  // The thread may be running even when the constructor reported no context block; destroying it
  // unjoined would terminate the process.
  if (listener_.joinable()) {
    status__t status = 0;
    rpc__shutdown(&status);
    listener_.join();
  }
  // The requester's termination may have popped the block already.
  if (pushed_ != nullptr && *_ctx1ab == pushed_) qlbcxtrm(nullptr);
}

std::string HostSockets::Name() const {
  const unsigned char* record = anchor_.data() + 4;
  const char* name = reinterpret_cast<const char*>(record + kName);
  return std::string(name, strnlen(name, kNameSize));
}

}  // namespace dataserverhost
