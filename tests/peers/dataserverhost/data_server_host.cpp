// The data-server host stand-in: its service tables and what they answer.
#include "data_server_host.h"

#include <algorithm>
#include <cstring>

// The exported word of the request base: the address of the cell holding the current
// context block, and its push and pop, through which another component makes the block.
extern "C" void** _ctx1ab;
extern "C" int32_t qlbcxini(void** previous);
extern "C" void qlbcxtrm(void* previous);

namespace dataserverhost {
namespace {

constexpr int kHostSlot = 54;
constexpr int kModuleListSlot = 58;
constexpr size_t kModuleNameSize = 33;

std::vector<unsigned char> ModuleList(const std::vector<std::string>& names) {
  std::vector<unsigned char> list(sizeof(int32_t) + (names.size() + 1) * kModuleNameSize, 0);
  const int32_t count = static_cast<int32_t>(names.size());
  std::memcpy(list.data(), &count, sizeof count);
  for (size_t i = 0; i < names.size(); ++i)
    std::memcpy(list.data() + sizeof count + i * kModuleNameSize, names[i].data(),
                std::min(names[i].size(), kModuleNameSize));
  return list;
}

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
  serviceTable_[10] = AsEntry(&DataServerHost::AddCommand);
  serviceTable_[11] = AsEntry(&DataServerHost::RemoveCommand);
  serviceTable_[12] = AsEntry(&DataServerHost::Role);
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
  if (*_ctx1ab != nullptr) {
    static_cast<void**>(*_ctx1ab)[kHostSlot] = nullptr;
    if (static_cast<void**>(*_ctx1ab)[kModuleListSlot] == &moduleLists_)
      static_cast<void**>(*_ctx1ab)[kModuleListSlot] = nullptr;
  }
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

void DataServerHost::SetOperatorInformation(const std::string& object, uint32_t features) {
  std::lock_guard<std::mutex> guard(lock_);
  OperatorInformation block{};
  block.words[1] = features;
  operatorInformation_[object] = block;
}

void DataServerHost::SetModuleLists(const std::vector<std::string>& first,
                                    const std::vector<std::string>& second) {
  std::lock_guard<std::mutex> guard(lock_);
  firstList_ = ModuleList(first);
  secondList_ = ModuleList(second);
  moduleLists_ = ModuleLists{firstList_.data(), secondList_.data()};
  if (*_ctx1ab != nullptr) static_cast<void**>(*_ctx1ab)[kModuleListSlot] = &moduleLists_;
}

bool DataServerHost::HasCommand(const std::string& name) const {
  std::lock_guard<std::mutex> guard(lock_);
  return commands_.count(name) != 0;
}

int32_t DataServerHost::CommandValue(const std::string& name) const {
  std::lock_guard<std::mutex> guard(lock_);
  auto found = commands_.find(name);
  return found != commands_.end() ? found->second.value : -1;
}

int32_t DataServerHost::RunCommand(const std::string& name, const char* operand,
                                   int32_t length) const {
  CommandHandler handler = nullptr;
  {
    std::lock_guard<std::mutex> guard(lock_);
    auto found = commands_.find(name);
    if (found == commands_.end()) return -1;
    handler = found->second.handler;
  }
  return handler(operand, length);
}

int32_t DataServerHost::AddCommand(const char* name, int32_t length, int32_t value,
                                   CommandHandler handler) {
  if (current == nullptr || name == nullptr || length <= 0 || handler == nullptr) return 1;
  std::lock_guard<std::mutex> guard(current->lock_);
  current->commands_[std::string(name, static_cast<size_t>(length))] = Command{value, handler};
  return 0;
}

void DataServerHost::SetRole(int32_t role) {
  std::lock_guard<std::mutex> guard(lock_);
  role_ = role;
}

int32_t DataServerHost::Role() {
  if (current == nullptr) return 0;
  std::lock_guard<std::mutex> guard(current->lock_);
  return current->role_;
}

int32_t DataServerHost::RemoveCommand(const char* name, int32_t length) {
  if (current == nullptr || name == nullptr || length <= 0) return 1;
  std::lock_guard<std::mutex> guard(current->lock_);
  return current->commands_.erase(std::string(name, static_cast<size_t>(length))) != 0 ? 0 : 1;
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
  auto found =
      object ? current->operatorInformation_.find(object) : current->operatorInformation_.end();
  if (found != current->operatorInformation_.end()) {
    *record = &found->second;
    return 0;
  }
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
