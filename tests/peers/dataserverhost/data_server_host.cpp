// The data-server host stand-in: its service tables and what they answer.
#include "data_server_host.h"

#include <cstring>

// The exported word of the request base: the address of the cell holding the current
// context block, and its push and pop, through which another component makes the block.
extern "C" void** _ctx1ab;
extern "C" int32_t qlbcxini(void** previous);
extern "C" void qlbcxtrm(void* previous);

namespace dataserverhost {
namespace {

constexpr int kHostSlot = 54;

DataServerHost* current = nullptr;  // the one host of the process

template <typename F>
void (*AsEntry(F function))() {
  return reinterpret_cast<void (*)()>(function);
}

}  // namespace

DataServerHost::DataServerHost() {
  serviceTable_[3] = AsEntry(&DataServerHost::Environment);
  serviceTable_[5] = AsEntry(&DataServerHost::CompareSetting);
  serviceTable_[6] = AsEntry(&DataServerHost::ServerInformation);
  serviceTable_[8] = AsEntry(&DataServerHost::NumberedSetting);
  secondTable_[4] = AsEntry(&DataServerHost::StorageHook);
  serviceObject_[0] = serviceTable_;
  serviceObject_[1] = secondTable_;
  if (*_ctx1ab == nullptr) {
    void* previous = nullptr;
    if (qlbcxini(&previous) == 0) pushed_ = *_ctx1ab;
  }
  static_cast<void**>(*_ctx1ab)[kHostSlot] = serviceObject_;
  current = this;
}

DataServerHost::~DataServerHost() {
  current = nullptr;
  if (*_ctx1ab != nullptr) static_cast<void**>(*_ctx1ab)[kHostSlot] = nullptr;
  // The requester's termination may have popped the block already.
  if (pushed_ != nullptr && *_ctx1ab == pushed_) qlbcxtrm(nullptr);
}

void DataServerHost::SetEnvironment(const std::string& name, const std::string& value) {
  std::lock_guard<std::mutex> guard(lock_);
  environment_[name] = value;
}

void DataServerHost::SetSetting(const std::string& name, const std::string& value) {
  std::lock_guard<std::mutex> guard(lock_);
  settings_[name] = value;
}

void DataServerHost::SetNumberedSetting(int32_t number, const std::string& text) {
  std::lock_guard<std::mutex> guard(lock_);
  numbered_[number] = text;
}

void DataServerHost::SetServerIdentity(const std::string& identity, int32_t count) {
  std::lock_guard<std::mutex> guard(lock_);
  std::memset(information_.nodeIdentity, ' ', sizeof information_.nodeIdentity);
  std::memcpy(information_.nodeIdentity, identity.data(),
              identity.size() < sizeof information_.nodeIdentity
                  ? identity.size()
                  : sizeof information_.nodeIdentity);
  information_.count = count;
}

std::vector<HeapHandle> DataServerHost::HeapsReceived() const {
  std::lock_guard<std::mutex> guard(lock_);
  return heaps_;
}

std::vector<std::string> DataServerHost::InformationAsked() const {
  std::lock_guard<std::mutex> guard(lock_);
  return informationAsked_;
}

int32_t DataServerHost::Environment(const char* name, const char** value) {
  if (current == nullptr || name == nullptr || value == nullptr) return 1;
  std::lock_guard<std::mutex> guard(current->lock_);
  auto found = current->environment_.find(name);
  if (found == current->environment_.end()) return 1;
  *value = found->second.c_str();
  return 0;
}

int32_t DataServerHost::CompareSetting(const char* name, const char* value) {
  if (current == nullptr || name == nullptr || value == nullptr) return 1;
  std::lock_guard<std::mutex> guard(current->lock_);
  auto found = current->settings_.find(name);
  return found != current->settings_.end() && found->second == value ? 0 : 1;
}

int32_t DataServerHost::ServerInformation(const char* object, void** record, int32_t) {
  if (current == nullptr || record == nullptr) return 1;
  std::lock_guard<std::mutex> guard(current->lock_);
  current->informationAsked_.emplace_back(object != nullptr ? object : "");
  *record = &current->information_;
  return 0;
}

const char* DataServerHost::NumberedSetting(int32_t number) {
  if (current == nullptr) return nullptr;
  std::lock_guard<std::mutex> guard(current->lock_);
  auto found = current->numbered_.find(number);
  return found != current->numbered_.end() ? found->second.c_str() : nullptr;
}

void DataServerHost::StorageHook(HeapHandle heap) {
  if (current == nullptr) return;
  std::lock_guard<std::mutex> guard(current->lock_);
  current->heaps_.push_back(heap);
}

}  // namespace dataserverhost
