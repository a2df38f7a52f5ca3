// The COM layer the WMI sources call: results, BSTRs, VARIANTs, reference-counted objects,
// the start of COM on a thread, the process's security and the proxy blankets.
//
// A BSTR is UTF-16 text in char16_t with its length in bytes stored in the four bytes in
// front of the text and a terminator after it; SysAllocString makes one, SysFreeString
// frees it. Objects start with one reference; Release frees them at zero.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>

#include "qcom/com.h"

namespace qwbem {

// Results, their constants and the reference holder are those of in-process servers.
using qcom::HRESULT;
using DWORD = uint32_t;
using ULONG = uint32_t;
using LONG = int32_t;
using VARTYPE = uint16_t;
using VARIANT_BOOL = int16_t;
using BSTR = char16_t*;

using qcom::FAILED;
using qcom::Hr;
using qcom::SUCCEEDED;

using qcom::E_ACCESSDENIED;
using qcom::E_FAIL;
using qcom::E_INVALIDARG;
using qcom::E_NOINTERFACE;
using qcom::E_OUTOFMEMORY;
using qcom::E_POINTER;
using qcom::REGDB_E_CLASSNOTREG;
using qcom::S_FALSE;
using qcom::S_OK;

constexpr HRESULT CO_E_NOTINITIALIZED = Hr(0x800401F0);
constexpr HRESULT RPC_E_CHANGED_MODE = Hr(0x80010106);
constexpr HRESULT RPC_E_TOO_LATE = Hr(0x80010119);
// RPC_S_SERVER_UNAVAILABLE as a result: the host cannot be reached.
constexpr HRESULT HR_RPC_S_SERVER_UNAVAILABLE = Hr(0x800706BA);
// RPC_S_BINDING_HAS_NO_AUTH as a result: the proxy carries no authentication information.
constexpr HRESULT HR_RPC_S_BINDING_HAS_NO_AUTH = Hr(0x800706D2);

constexpr DWORD COINIT_MULTITHREADED = 0;
constexpr DWORD COINIT_APARTMENTTHREADED = 2;
using qcom::CLSCTX_INPROC_SERVER;

constexpr DWORD RPC_C_AUTHN_LEVEL_DEFAULT = 0;
constexpr DWORD RPC_C_AUTHN_LEVEL_NONE = 1;
constexpr DWORD RPC_C_AUTHN_LEVEL_CONNECT = 2;
constexpr DWORD RPC_C_AUTHN_LEVEL_CALL = 3;
constexpr DWORD RPC_C_AUTHN_LEVEL_PKT = 4;
constexpr DWORD RPC_C_AUTHN_LEVEL_PKT_INTEGRITY = 5;
constexpr DWORD RPC_C_AUTHN_LEVEL_PKT_PRIVACY = 6;
constexpr DWORD RPC_C_IMP_LEVEL_DEFAULT = 0;
constexpr DWORD RPC_C_IMP_LEVEL_ANONYMOUS = 1;
constexpr DWORD RPC_C_IMP_LEVEL_IDENTIFY = 2;
constexpr DWORD RPC_C_IMP_LEVEL_IMPERSONATE = 3;
constexpr DWORD RPC_C_IMP_LEVEL_DELEGATE = 4;
constexpr DWORD RPC_C_AUTHN_NONE = 0;
constexpr DWORD RPC_C_AUTHN_WINNT = 10;
constexpr DWORD RPC_C_AUTHN_DEFAULT = 0xFFFFFFFF;
constexpr DWORD RPC_C_AUTHZ_NONE = 0;
constexpr DWORD EOAC_NONE = 0;
constexpr ULONG SEC_WINNT_AUTH_IDENTITY_UNICODE = 2;

// The identity a proxy blanket may carry; lengths count characters without terminator.
struct SEC_WINNT_AUTH_IDENTITY_W {
  const char16_t* User = nullptr;
  ULONG UserLength = 0;
  const char16_t* Domain = nullptr;
  ULONG DomainLength = 0;
  const char16_t* Password = nullptr;
  ULONG PasswordLength = 0;
  ULONG Flags = 0;
};

// ---- objects ----

class Unknown {
 public:
  Unknown();
  Unknown(const Unknown&) = delete;
  Unknown& operator=(const Unknown&) = delete;
  ULONG AddRef();
  ULONG Release();

 protected:
  virtual ~Unknown();

 private:
  std::atomic<ULONG> references_{1};
};

// Objects of this layer still alive (tests check that a source released what it got).
long LiveObjectCount();

using qcom::ComPtr;

// ---- BSTR ----

BSTR SysAllocString(const char16_t* text);
BSTR SysAllocStringLen(const char16_t* text, uint32_t length);
void SysFreeString(BSTR text);
uint32_t SysStringLen(const char16_t* text);  // characters; 0 for null

// Owns one BSTR.
class Bstr {
 public:
  Bstr() = default;
  explicit Bstr(const char16_t* text) : text_(text ? SysAllocString(text) : nullptr) {}
  explicit Bstr(const std::u16string& text)
      : text_(SysAllocStringLen(text.data(), static_cast<uint32_t>(text.size()))) {}
  Bstr(const Bstr&) = delete;
  Bstr& operator=(const Bstr&) = delete;
  Bstr(Bstr&& other) noexcept : text_(std::exchange(other.text_, nullptr)) {}
  Bstr& operator=(Bstr&& other) noexcept {
    if (this != &other) {
      reset();
      text_ = std::exchange(other.text_, nullptr);
    }
    return *this;
  }
  ~Bstr() { reset(); }
  BSTR get() const { return text_; }
  explicit operator bool() const { return text_ != nullptr; }
  uint32_t length() const { return SysStringLen(text_); }
  // Overwrites the characters before freeing them (for passwords).
  void wipeAndReset();
  void reset() {
    if (text_) SysFreeString(std::exchange(text_, nullptr));
  }

 private:
  BSTR text_ = nullptr;
};

// ---- VARIANT ----

enum : VARTYPE {
  VT_EMPTY = 0,
  VT_NULL = 1,
  VT_I2 = 2,
  VT_I4 = 3,
  VT_R4 = 4,
  VT_R8 = 5,
  VT_CY = 6,
  VT_DATE = 7,
  VT_BSTR = 8,
  VT_DISPATCH = 9,
  VT_ERROR = 10,
  VT_BOOL = 11,
  VT_VARIANT = 12,
  VT_UNKNOWN = 13,
  VT_DECIMAL = 14,
  VT_I1 = 16,
  VT_UI1 = 17,
  VT_UI2 = 18,
  VT_UI4 = 19,
  VT_I8 = 20,
  VT_UI8 = 21,
  VT_INT = 22,
  VT_UINT = 23,
  VT_VECTOR = 0x1000,
  VT_ARRAY = 0x2000,
  VT_BYREF = 0x4000,
  VT_TYPEMASK = 0x0FFF,
};

constexpr VARIANT_BOOL VARIANT_TRUE = -1;
constexpr VARIANT_BOOL VARIANT_FALSE = 0;

struct VARIANT {
  VARTYPE vt;
  union {
    int8_t cVal;
    uint8_t bVal;
    int16_t iVal;
    uint16_t uiVal;
    int32_t lVal;
    uint32_t ulVal;
    int32_t intVal;
    uint32_t uintVal;
    int64_t llVal;
    uint64_t ullVal;
    float fltVal;
    double dblVal;
    VARIANT_BOOL boolVal;
    BSTR bstrVal;
    Unknown* punkVal;
    void* byref;
  };
};

void VariantInit(VARIANT* value);
// Frees a BSTR, releases an object, and leaves VT_EMPTY. Values with the array, vector or
// by-reference bits own nothing here.
HRESULT VariantClear(VARIANT* value);
// A deep copy (a new BSTR, another reference); the target is cleared first.
HRESULT VariantCopy(VARIANT* target, const VARIANT* source);

// Owns one VARIANT, cleared when it goes.
class Variant {
 public:
  Variant() { VariantInit(&value_); }
  Variant(const Variant&) = delete;
  Variant& operator=(const Variant&) = delete;
  ~Variant() { VariantClear(&value_); }
  VARIANT* operator&() { return &value_; }
  VARIANT& operator*() { return value_; }
  const VARIANT& get() const { return value_; }

 private:
  VARIANT value_;
};

// ---- COM on a thread, process security, proxies ----

// Starts COM on the calling thread (counted); RPC_E_CHANGED_MODE when the thread started
// it with another model.
HRESULT CoInitializeEx(void* reserved, DWORD model);
void CoUninitialize();
// True while the calling thread has COM started.
bool IsComStartedOnThread();

// The process's security, once: a second call gives RPC_E_TOO_LATE.
HRESULT CoInitializeSecurity(void* descriptor, LONG service_count, void* services, void* reserved1,
                             DWORD authentication_level, DWORD impersonation_level,
                             void* authentication_list, DWORD capabilities, void* reserved3);

// A proxy: an object that stands for a connection and carries a security blanket.
class Proxy : public Unknown {
 public:
  // The host the proxy talks to ("" for this machine).
  virtual const std::string& host() const = 0;
  virtual const char* kind() const = 0;

  struct Blanket {
    bool set = false;
    DWORD authentication_service = RPC_C_AUTHN_NONE;
    DWORD authorization_service = RPC_C_AUTHZ_NONE;
    DWORD authentication_level = RPC_C_AUTHN_LEVEL_NONE;
    DWORD impersonation_level = RPC_C_IMP_LEVEL_IDENTIFY;
    DWORD capabilities = EOAC_NONE;
    std::u16string user;  // of the identity, if one was given
  };
  Blanket blanket() const;
  void setBlanket(const Blanket& blanket);

 private:
  mutable std::mutex mutex_;
  Blanket blanket_;
};

HRESULT CoSetProxyBlanket(Unknown* proxy, DWORD authentication_service, DWORD authorization_service,
                          const char16_t* principal, DWORD authentication_level,
                          DWORD impersonation_level, const SEC_WINNT_AUTH_IDENTITY_W* identity,
                          DWORD capabilities);
// HR_RPC_S_BINDING_HAS_NO_AUTH for a proxy to this machine whose blanket was never set.
HRESULT CoQueryProxyBlanket(Unknown* proxy, DWORD* authentication_service,
                            DWORD* authorization_service, DWORD* authentication_level,
                            DWORD* impersonation_level, DWORD* capabilities);

}  // namespace qwbem
