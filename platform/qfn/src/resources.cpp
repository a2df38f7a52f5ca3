// Resource handles with holds.
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "qfn/res1.h"

namespace {

struct ResourceClass {
  std::string name;
  RES1_Destructor destructor;
};

struct Resource {
  RES1_Class cls;
  RES1_Handle owner;
  void* object;
  uint32_t holds;
  bool destroyed;
};

class Registry {
 public:
  static Registry& Get() {
    static auto* registry = new Registry;  // never freed: handles may be used until the end
    return *registry;
  }

  int Register(RES1_Class* cls, RES1_Destructor destructor, const char* name, size_t length) {
    std::lock_guard<std::mutex> hold(lock_);
    classes_.push_back({std::string(name ? name : "", name ? length : 0), destructor});
    *cls = static_cast<RES1_Class>(classes_.size());
    return 0;
  }

  int Create(RES1_Handle* handle, RES1_Class cls, RES1_Handle owner, void* object) {
    std::lock_guard<std::mutex> hold(lock_);
    if (cls == 0 || cls > classes_.size()) return RES1_STATUS_BADCLASS;
    // Handles count upwards and skip 0 and any still in use after a wrap.
    RES1_Handle next;
    do {
      next = ++last_handle_;
    } while (next == 0 || resources_.count(next));
    resources_.emplace(next, Resource{cls, owner, object, 1, false});
    *handle = next;
    return 0;
  }

  int Use(RES1_Handle handle, RES1_Class cls, void** object) {
    std::lock_guard<std::mutex> hold(lock_);
    auto it = resources_.find(handle);
    if (it == resources_.end() || (cls != 0 && it->second.cls != cls) ||
        (it->second.destroyed && it->second.holds == 0)) {
      if (object) *object = nullptr;
      return RES1_STATUS_BADHANDLE;
    }
    ++it->second.holds;
    if (object) *object = it->second.object;
    return 0;
  }

  int Drop(RES1_Handle handle) {
    Resource gone{};
    {
      std::lock_guard<std::mutex> hold(lock_);
      auto it = resources_.find(handle);
      if (it == resources_.end()) return RES1_STATUS_BADHANDLE;
      if (it->second.holds == 0) return RES1_STATUS_NOHOLD;
      if (--it->second.holds > 0 || !it->second.destroyed) return 0;
      gone = it->second;
      resources_.erase(it);
    }
    Finish(gone);
    return 0;
  }

  int Destroy(RES1_Handle handle) {
    Resource gone{};
    {
      std::lock_guard<std::mutex> hold(lock_);
      auto it = resources_.find(handle);
      if (it == resources_.end()) return RES1_STATUS_BADHANDLE;
      if (it->second.destroyed) return 0;
      it->second.destroyed = true;
      if (it->second.holds > 0) return 0;
      gone = it->second;
      resources_.erase(it);
    }
    Finish(gone);
    return 0;
  }

 private:
  // Runs the class destructor outside the lock: it may use other handles.
  void Finish(const Resource& resource) {
    RES1_Destructor destructor;
    {
      std::lock_guard<std::mutex> hold(lock_);
      destructor = classes_[resource.cls - 1].destructor;
    }
    if (destructor) destructor(resource.object);
  }

  std::mutex lock_;
  std::vector<ResourceClass> classes_;
  std::unordered_map<RES1_Handle, Resource> resources_;
  RES1_Handle last_handle_ = 0;
};

}  // namespace

extern "C" int RES1_Register(RES1_Class* cls, RES1_Destructor destructor, const char* name,
                             size_t length) {
  if (!cls) return RES1_STATUS_BADARG;
  return Registry::Get().Register(cls, destructor, name, length);
}

extern "C" int RES1_Create(RES1_Handle* handle, RES1_Class cls, RES1_Handle owner, void* object) {
  if (!handle) return RES1_STATUS_BADARG;
  return Registry::Get().Create(handle, cls, owner, object);
}

extern "C" int RES1_Use(RES1_Handle handle, RES1_Class cls, void** object) {
  return Registry::Get().Use(handle, cls, object);
}

extern "C" int RES1_Drop(RES1_Handle handle) { return Registry::Get().Drop(handle); }

extern "C" int RES1_Destroy(RES1_Handle handle) { return Registry::Get().Destroy(handle); }
