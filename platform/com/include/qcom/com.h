// In-process servers: class and interface identifiers, the IUnknown and IClassFactory
// tables, the task memory callers and servers share, and the creation of an object by
// its class identifier through the server library the registry names for it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

namespace qcom {

using HRESULT = int32_t;
constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
constexpr bool FAILED(HRESULT hr) { return hr < 0; }
constexpr HRESULT Hr(uint32_t bits) { return static_cast<HRESULT>(bits); }
constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOINTERFACE = Hr(0x80004002);
constexpr HRESULT E_POINTER = Hr(0x80004003);
constexpr HRESULT E_FAIL = Hr(0x80004005);
constexpr HRESULT E_OUTOFMEMORY = Hr(0x8007000E);
constexpr HRESULT E_INVALIDARG = Hr(0x80070057);
constexpr HRESULT E_ACCESSDENIED = Hr(0x80070005);
constexpr HRESULT CLASS_E_NOAGGREGATION = Hr(0x80040110);
constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = Hr(0x80040111);
constexpr HRESULT REGDB_E_CLASSNOTREG = Hr(0x80040154);
constexpr HRESULT CO_E_DLLNOTFOUND = Hr(0x800401F8);
constexpr HRESULT CO_E_ERRORINDLL = Hr(0x800401F9);
constexpr uint32_t CLSCTX_INPROC_SERVER = 1;

struct GUID {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];
};
inline bool operator==(const GUID& a, const GUID& b) {
  if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
  for (int i = 0; i < 8; ++i)
    if (a.Data4[i] != b.Data4[i]) return false;
  return true;
}
inline bool operator!=(const GUID& a, const GUID& b) { return !(a == b); }

inline constexpr GUID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr GUID IID_IClassFactory = {
    0x00000001, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

// The tables of every interface begin with these three slots.
struct IUnknown {
  virtual HRESULT QueryInterface(const GUID& iid, void** object) = 0;
  virtual uint32_t AddRef() = 0;
  virtual uint32_t Release() = 0;

 protected:
  ~IUnknown() = default;
};

struct IClassFactory : IUnknown {
  virtual HRESULT CreateInstance(IUnknown* outer, const GUID& iid, void** object) = 0;
  virtual HRESULT LockServer(int32_t lock) = 0;

 protected:
  ~IClassFactory() = default;
};

// Holds one reference; put() hands out the place a call fills, releasing the old one.
template <class T>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(const ComPtr&) = delete;
  ComPtr& operator=(const ComPtr&) = delete;
  ComPtr(ComPtr&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  ComPtr& operator=(ComPtr&& other) noexcept {
    if (this != &other) {
      reset();
      p_ = std::exchange(other.p_, nullptr);
    }
    return *this;
  }
  ~ComPtr() { reset(); }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  T** put() {
    reset();
    return &p_;
  }
  void reset() {
    if (p_) std::exchange(p_, nullptr)->Release();
  }

 private:
  T* p_ = nullptr;
};

// "{9A487EC4-9A47-11D0-8F6E-F44D6C000000}" of a GUID.
std::string GuidText(const GUID& guid);

}  // namespace qcom

extern "C" {

// The string resources of the program's main module: a table of ids and texts the host
// program registers at start (the table stays the caller's and must outlive its use).
struct QCOM_StringResource {
  uint32_t id;
  const char* text;
};
void QCOM_RegisterMainModuleStrings(const QCOM_StringResource* table, size_t count);
// 1 with the text of id copied into buffer (at most size - 1 bytes and a NUL), 0 when the
// table has no such id, -1 when no table was registered (the main module cannot be found).
int QCOM_LoadMainModuleString(uint32_t id, char* buffer, size_t size);

void* CoTaskMemAlloc(size_t size);
void CoTaskMemFree(void* block);
// The identifier's text, in task memory the caller frees.
qcom::HRESULT StringFromCLSID(const qcom::GUID& clsid, char16_t** text);
// The server's entry point that CoCreateInstance calls.
typedef qcom::HRESULT (*DllGetClassObjectCall)(const qcom::GUID& clsid, const qcom::GUID& iid,
                                               void** object);
// Creates the class's object through the library named by the InprocServer32 key of the
// class under CLSID in the classes root, which must lie in the product's library
// directory: REGDB_E_CLASSNOTREG without that key, CO_E_DLLNOTFOUND for a library
// elsewhere or that does not load, CO_E_ERRORINDLL without DllGetClassObject. The
// library stays loaded.
qcom::HRESULT CoCreateInstance(const qcom::GUID& clsid, qcom::IUnknown* outer, uint32_t context,
                               const qcom::GUID& iid, void** object);

}  // extern "C"
