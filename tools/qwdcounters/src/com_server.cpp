// The library as an in-process server: its class factory, the object with its
// non-delegating IUnknown (so that an outer object may aggregate it), the interface's
// slots over CQwdKounter, and the counts that tell whether the library may be unloaded.
#include <dlfcn.h>

#include <atomic>
#include <new>

#include "qwdcounters/qwdcounters.h"
#include "src/qwd_kounter.h"

namespace {

using qcom::GUID;
using qcom::HRESULT;

std::atomic<long> liveObjects{0};
std::atomic<long> serverLocks{0};
void* moduleHandle = nullptr;

// Kept when the library is loaded, as the system's loader hands it to a server.
__attribute__((constructor)) void AttachLibrary() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&AttachLibrary), &info) != 0) moduleHandle = info.dli_fbase;
}

class KounterObject {
 public:
  explicit KounterObject(qcom::IUnknown* outer) : inner_(this), interface_(this) {
    controlling_ = outer ? outer : &inner_;
    ++liveObjects;
  }
  ~KounterObject() {
    kounter_.Terminate();
    --liveObjects;
  }
  qcom::IUnknown* inner() { return &inner_; }

 private:
  // The object's own IUnknown: its references and its interfaces.
  struct Inner final : qcom::IUnknown {
    explicit Inner(KounterObject* self) : self(self) {}
    HRESULT QueryInterface(const GUID& iid, void** object) override {
      if (!object) return qcom::E_POINTER;
      if (iid == qcom::IID_IUnknown) {
        *object = static_cast<qcom::IUnknown*>(this);
        AddRef();
        return qcom::S_OK;
      }
      if (iid == IID_IQwdKounter) {
        *object = static_cast<IQwdKounter*>(&self->interface_);
        self->controlling_->AddRef();
        return qcom::S_OK;
      }
      *object = nullptr;
      return qcom::E_NOINTERFACE;
    }
    uint32_t AddRef() override { return ++references; }
    uint32_t Release() override {
      uint32_t left = --references;
      if (left == 0) delete self;
      return left;
    }
    KounterObject* self;
    std::atomic<uint32_t> references{1};
  };

  // The interface: its IUnknown slots go to the controlling IUnknown.
  struct Interface final : IQwdKounter {
    explicit Interface(KounterObject* self) : self(self) {}
    HRESULT QueryInterface(const GUID& iid, void** object) override {
      return self->controlling_->QueryInterface(iid, object);
    }
    uint32_t AddRef() override { return self->controlling_->AddRef(); }
    uint32_t Release() override { return self->controlling_->Release(); }
    HRESULT Initialize(int32_t interval, int32_t costly, const char* machine) override {
      return k().Initialize(interval, costly, machine);
    }
    HRESULT CreateSampleFromResources(uint32_t first, uint32_t second, int32_t r1, int32_t interval,
                                      int32_t r2, int32_t raw, uintptr_t* handle) override {
      return k().CreateSampleFromResources(first, second, r1, interval, r2, raw, handle);
    }
    HRESULT AddRawData(uintptr_t handle, const char* name, const void* data,
                       int32_t length) override {
      return k().AddRawData(handle, name, data, length);
    }
    HRESULT CreateSample(const char* t1, const char* t2, const char* t3, const char* t4,
                         const char* t5, const char* t6, const char* t7, const char* t8, int32_t r1,
                         int32_t interval, int32_t r2, int32_t raw, uintptr_t* handle) override {
      const char* texts[8] = {t1, t2, t3, t4, t5, t6, t7, t8};
      return k().CreateSample(texts, r1, interval, r2, raw, handle);
    }
    HRESULT LockSample(uintptr_t handle, int32_t mode) override {
      return k().LockSample(handle, mode);
    }
    HRESULT GetInstanceCount(uintptr_t handle, int32_t* count) override {
      return k().GetInstanceCount(handle, count);
    }
    HRESULT GetSampleData(uintptr_t handle, uint32_t size, uint32_t* needed,
                          uint8_t* buffer) override {
      return k().GetSampleData(handle, size, needed, buffer);
    }
    HRESULT GetLockedSampleData(uintptr_t handle, uint32_t size, uint32_t* needed,
                                uint8_t* buffer) override {
      return k().GetLockedSampleData(handle, size, needed, buffer);
    }
    HRESULT RemoveSample(uintptr_t handle) override { return k().RemoveSample(handle); }
    HRESULT Terminate() override { return k().Terminate(); }
    HRESULT GetSampleCount(int32_t* count) override { return k().GetSampleCount(count); }
    HRESULT Reserved14(int32_t, int32_t) override { return qwdc::E_NOTIMPL; }
    HRESULT RevalidateSample(uintptr_t handle) override { return k().RevalidateSample(handle); }
    HRESULT EnumObjects(int32_t* count, int32_t* size, uint32_t** indexes, int32_t** counters,
                        char*** names, char** text, int32_t refresh) override {
      return k().EnumObjects(count, size, indexes, counters, names, text, refresh);
    }
    HRESULT EnumCounters(uint32_t object, int32_t* count, int32_t* size, uint32_t** indexes,
                         char*** names, char** text) override {
      return k().EnumCounters(object, count, size, indexes, names, text);
    }
    HRESULT SetSampleInterval(uintptr_t handle, int32_t seconds) override {
      return k().SetSampleInterval(handle, seconds);
    }
    HRESULT SetGlobalInterval(int32_t seconds) override { return k().SetGlobalInterval(seconds); }
    HRESULT GetGlobalInterval(int32_t* seconds) override { return k().GetGlobalInterval(seconds); }
    HRESULT Pause() override { return k().Pause(); }
    HRESULT Resume() override { return k().Resume(); }
    HRESULT Reserved23(int32_t, int32_t) override { return qwdc::E_NOTIMPL; }
    HRESULT Reserved24() override { return qwdc::E_NOTIMPL; }
    HRESULT Reserved25(int32_t) override { return qwdc::E_NOTIMPL; }

    qwdc::CQwdKounter& k() { return self->kounter_; }
    KounterObject* self;
  };

  Inner inner_;
  Interface interface_;
  qcom::IUnknown* controlling_;
  qwdc::CQwdKounter kounter_;
};

class ClassFactory final : public qcom::IClassFactory {
 public:
  HRESULT QueryInterface(const GUID& iid, void** object) override {
    if (!object) return qcom::E_POINTER;
    if (iid == qcom::IID_IUnknown || iid == qcom::IID_IClassFactory) {
      *object = static_cast<qcom::IClassFactory*>(this);
      AddRef();
      return qcom::S_OK;
    }
    *object = nullptr;
    return qcom::E_NOINTERFACE;
  }
  uint32_t AddRef() override { return ++references_; }
  uint32_t Release() override {
    uint32_t left = --references_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT CreateInstance(qcom::IUnknown* outer, const GUID& iid, void** object) override {
    if (!object) return qcom::E_POINTER;
    *object = nullptr;
    if (outer && iid != qcom::IID_IUnknown) return qcom::CLASS_E_NOAGGREGATION;
    auto* created = new (std::nothrow) KounterObject(outer);
    if (!created) return qcom::E_OUTOFMEMORY;
    HRESULT status = created->inner()->QueryInterface(iid, object);
    created->inner()->Release();
    return status;
  }
  HRESULT LockServer(int32_t lock) override {
    if (lock)
      ++serverLocks;
    else
      --serverLocks;
    return qcom::S_OK;
  }

 private:
  std::atomic<uint32_t> references_{1};
};

}  // namespace

extern "C" __attribute__((visibility("default"))) HRESULT DllGetClassObject(const GUID& clsid,
                                                                            const GUID& iid,
                                                                            void** object) {
  if (!object) return qcom::E_POINTER;
  *object = nullptr;
  if (iid != qcom::IID_IUnknown && iid != qcom::IID_IClassFactory) return qcom::E_NOINTERFACE;
  if (clsid != CLSID_QwdKounter) return qcom::CLASS_E_CLASSNOTAVAILABLE;
  auto* factory = new (std::nothrow) ClassFactory;
  if (!factory) return qcom::E_OUTOFMEMORY;
  *object = static_cast<qcom::IClassFactory*>(factory);
  return qcom::S_OK;
}

extern "C" __attribute__((visibility("default"))) HRESULT DllCanUnloadNow() {
  return liveObjects > 0 || serverLocks > 0 ? qcom::S_FALSE : qcom::S_OK;
}
