// Resource handles with holds.
#include <atomic>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "qfn/bss1.h"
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

// Handles are spread over stripes, each with its own lock and table, so that threads
// using different objects (every condition signal and wait, every monitor) do not queue
// on one lock. Handles are numbered in one sequence, so a handle names one stripe.
class Registry {
 public:
  static Registry& Get() {
    static auto* registry = new Registry;  // never freed: handles may be used until the end
    return *registry;
  }

  int Register(RES1_Class* cls, RES1_Destructor destructor, const char* name, size_t length) {
    std::lock_guard<std::mutex> hold(class_lock_);
    classes_.push_back({std::string(name ? name : "", name ? length : 0), destructor});
    *cls = static_cast<RES1_Class>(classes_.size());
    return 0;
  }

  int Create(RES1_Handle* handle, RES1_Class cls, RES1_Handle owner, void* object) {
    {
      std::lock_guard<std::mutex> hold(class_lock_);
      if (cls == 0 || cls > classes_.size()) return RES1_STATUS_BADCLASS;
    }
    // Handles count upwards and skip 0 and any still in use after a wrap.
    for (;;) {
      RES1_Handle next = last_handle_.fetch_add(1, std::memory_order_relaxed) + 1;
      if (next == 0) continue;
      Stripe& stripe = StripeOf(next);
      std::lock_guard<qfn::Lock> hold(stripe.lock);
      if (!stripe.resources.emplace(next, Resource{cls, owner, object, 1, false}).second) continue;
      *handle = next;
      return 0;
    }
  }

  int Use(RES1_Handle handle, RES1_Class cls, void** object) {
    Stripe& stripe = StripeOf(handle);
    std::lock_guard<qfn::Lock> hold(stripe.lock);
    auto it = stripe.resources.find(handle);
    if (it == stripe.resources.end() || (cls != 0 && it->second.cls != cls)) {
      if (object) *object = nullptr;
      return RES1_STATUS_BADHANDLE;
    }
    // A destroyed object takes no new use; holds taken before run to their end.
    if (it->second.destroyed) {
      if (object) *object = nullptr;
      return RES1_STATUS_DESTROYED;
    }
    ++it->second.holds;
    if (object) *object = it->second.object;
    return 0;
  }

  int Drop(RES1_Handle handle) {
    Resource gone{};
    {
      Stripe& stripe = StripeOf(handle);
      std::lock_guard<qfn::Lock> hold(stripe.lock);
      auto it = stripe.resources.find(handle);
      if (it == stripe.resources.end()) return RES1_STATUS_BADHANDLE;
      if (it->second.holds == 0) return RES1_STATUS_NOHOLD;
      if (--it->second.holds > 0 || !it->second.destroyed) return 0;
      gone = it->second;
      stripe.resources.erase(it);
    }
    Finish(gone);
    return 0;
  }

  int Destroy(RES1_Handle handle) {
    Resource gone{};
    {
      Stripe& stripe = StripeOf(handle);
      std::lock_guard<qfn::Lock> hold(stripe.lock);
      auto it = stripe.resources.find(handle);
      if (it == stripe.resources.end()) return RES1_STATUS_BADHANDLE;
      if (it->second.destroyed) return 0;
      it->second.destroyed = true;
      if (it->second.holds > 0) return 0;
      gone = it->second;
      stripe.resources.erase(it);
    }
    Finish(gone);
    return 0;
  }

 private:
  static constexpr size_t kStripes = 64;

  struct alignas(64) Stripe {
    qfn::Lock lock;
    std::unordered_map<RES1_Handle, Resource> resources;
  };

  Stripe& StripeOf(RES1_Handle handle) { return stripes_[handle % kStripes]; }

  // Runs the class destructor outside the lock: it may use other handles.
  void Finish(const Resource& resource) {
    RES1_Destructor destructor;
    {
      std::lock_guard<std::mutex> hold(class_lock_);
      destructor = classes_[resource.cls - 1].destructor;
    }
    if (destructor) destructor(resource.object);
  }

  std::mutex class_lock_;
  std::vector<ResourceClass> classes_;
  Stripe stripes_[kStripes];
  std::atomic<RES1_Handle> last_handle_{0};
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
