// Anchors and aliases.
#include <cstdlib>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "qfn/anc1.h"

namespace {

struct Anchor {
  void* address;
  size_t size;
};

class Anchors {
 public:
  static Anchors& Get() {
    static auto* anchors = new Anchors;  // never freed: anchor blocks live for ever
    return *anchors;
  }

  int LocateCreate(const std::string& name, size_t size, void** address) {
    std::lock_guard<std::mutex> hold(lock_);
    auto it = anchors_.find(name);
    if (it != anchors_.end()) {
      if (address) *address = it->second.address;
      return it->second.size < size ? ANC1_STATUS_SIZE : ANC1_STATUS_EXISTED;
    }
    void* block = std::calloc(1, size ? size : 1);
    if (!block) return ANC1_STATUS_NOMEMORY;
    anchors_.emplace(name, Anchor{block, size});
    if (address) *address = block;
    return ANC1_STATUS_CREATED;
  }

  int Locate(const std::string& name, void** address) {
    std::lock_guard<std::mutex> hold(lock_);
    auto it = anchors_.find(name);
    if (it == anchors_.end()) return ANC1_STATUS_NOTFOUND;
    if (address) *address = it->second.address;
    return 0;
  }

  int Forget(const std::string& name) {
    std::lock_guard<std::mutex> hold(lock_);
    // The block stays allocated: holders of its address may still use it.
    auto it = anchors_.find(name);
    if (it == anchors_.end()) return ANC1_STATUS_NOTFOUND;
    forgotten_.push_back(it->second.address);
    anchors_.erase(it);
    return 0;
  }

  void Initialize() {
    std::lock_guard<std::mutex> hold(lock_);
    ++users_;
  }

  // The last user's end forgets every name; the blocks stay for holders of their addresses.
  int Terminate() {
    std::lock_guard<std::mutex> hold(lock_);
    if (users_ == 0) return ANC1_STATUS_NOTFOUND;
    if (--users_ > 0) return 0;
    for (auto& [name, anchor] : anchors_) forgotten_.push_back(anchor.address);
    anchors_.clear();
    return 0;
  }

  int Reserve(uint32_t* alias, void* object) {
    std::lock_guard<std::mutex> hold(lock_);
    uint32_t next;
    do {
      next = ++last_alias_;
    } while (next == 0 || aliases_.count(next));
    aliases_.emplace(next, object);
    *alias = next;
    return 0;
  }

  int Convert(uint32_t alias, void** object) {
    std::lock_guard<std::mutex> hold(lock_);
    auto it = aliases_.find(alias);
    if (it == aliases_.end()) return ANC1_STATUS_NOTFOUND;
    if (object) *object = it->second;
    return 0;
  }

  int Release(uint32_t alias) {
    std::lock_guard<std::mutex> hold(lock_);
    return aliases_.erase(alias) ? 0 : ANC1_STATUS_NOTFOUND;
  }

 private:
  std::mutex lock_;
  std::unordered_map<std::string, Anchor> anchors_;
  std::vector<void*> forgotten_;  // blocks whose names were forgotten, kept for their users
  std::unordered_map<uint32_t, void*> aliases_;
  uint32_t last_alias_ = 0;
  uint32_t users_ = 0;  // ANC1_Initialize calls not yet ended by ANC1_Terminate
};

bool NameOf(const char* name, uint16_t length, std::string* out) {
  if (!name || length == 0) return false;
  *out = std::string(name, length);
  return true;
}

}  // namespace

extern "C" int ANC1_LocateCreateAnchor(const char* name, uint16_t length, size_t size,
                                       void** address) {
  std::string key;
  if (!NameOf(name, length, &key)) return ANC1_STATUS_BADNAME;
  return Anchors::Get().LocateCreate(key, size, address);
}

extern "C" int ANC1_LocateAnchorAddress(const char* name, uint16_t length, void** address) {
  std::string key;
  if (!NameOf(name, length, &key)) return ANC1_STATUS_BADNAME;
  return Anchors::Get().Locate(key, address);
}

extern "C" int ANC1_ForgetAnchorAddress(const char* name, uint16_t length) {
  std::string key;
  if (!NameOf(name, length, &key)) return ANC1_STATUS_BADNAME;
  return Anchors::Get().Forget(key);
}

extern "C" int ANC1_ReserveAlias(uint32_t* alias, void* object) {
  if (!alias) return ANC1_STATUS_BADNAME;
  return Anchors::Get().Reserve(alias, object);
}

extern "C" int ANC1_ConvertAlias(uint32_t alias, void** object) {
  return Anchors::Get().Convert(alias, object);
}

extern "C" int ANC1_ReleaseAlias(uint32_t alias) { return Anchors::Get().Release(alias); }

extern "C" int ANC1_Initialize(void) {
  Anchors::Get().Initialize();
  return 0;
}

extern "C" int ANC1_Terminate(void) { return Anchors::Get().Terminate(); }
