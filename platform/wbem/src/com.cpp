// Objects, BSTRs, VARIANTs, COM on a thread, the process's security and proxy blankets.
#include "wbem/com.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "qfn/utf8.h"
#include "src/internal.h"
#include "wbem/records.h"

namespace qwbem {

namespace {

// Implements the layer's primitives inside the process: reference counts, length-prefixed strings,
// VARIANT ownership and the security calls. Those security calls store and report levels; a
// blanket is kept on its proxy and also logged. COM starts are counted per thread, while process
// security, logs and pending injected failures sit in one State behind one mutex. A thread calls
// CoInitializeEx before CoInitializeSecurity, whose levels then serve as defaults for proxy
// blankets. Calls that can be made to fail ask Injected before they change anything.
std::atomic<long> g_live_objects{0};

struct ThreadCom {
  int count = 0;
  // Means something only while count is above zero; the next first start overwrites it.
  DWORD model = COINIT_MULTITHREADED;
};
thread_local ThreadCom t_com;

struct Injection {
  Call call;
  HRESULT result;
  int times;
  // Held in lower case, because Injected compares it with a lowered subject.
  std::string match;
};

// Records and injections of the process, under one lock.
struct State {
  // Not recursive: code holding it must not call Injected, the Record functions or the Recorded
  // functions, which lock it themselves.
  std::mutex mutex;
  std::optional<ProcessSecurity> security;
  std::vector<BlanketRecord> blankets;
  std::vector<ConnectRecord> connections;
  std::vector<Injection> injections;
};
State& state() {
  static State* s = new State;  // lives as long as objects that may still record
  return *s;
}

// The longest BSTR this layer makes, in characters.
constexpr uint32_t kMaxBstrCharacters = 64u * 1024 * 1024;

}  // namespace

// ---- objects ----

Unknown::Unknown() { ++g_live_objects; }
Unknown::~Unknown() { --g_live_objects; }

ULONG Unknown::AddRef() { return ++references_; }

ULONG Unknown::Release() {
  // The result of the decrement itself decides, so just one thread sees zero. It is kept in a
  // local because the object may be gone by the return.
  ULONG left = --references_;
  if (left == 0) delete this;
  return left;
}

long LiveObjectCount() { return g_live_objects.load(); }

// ---- BSTR ----

BSTR SysAllocStringLen(const char16_t* text, uint32_t length) {
  // Checked before the size is computed: a length of 0xFFFFFFFF would make length + 1 wrap to 0
  // and the block far too small.
  if (length > kMaxBstrCharacters) return nullptr;
  auto* block = static_cast<char*>(std::malloc(4 + (length + 1) * sizeof(char16_t)));
  if (!block) return nullptr;
  // The stored length leaves out the terminator: "abc" stores 6 in a block of 4 + 8 = 12 bytes,
  // and the caller gets the address 4 bytes in.
  uint32_t bytes = length * sizeof(char16_t);
  std::memcpy(block, &bytes, 4);
  auto* out = reinterpret_cast<char16_t*>(block + 4);
  // Null text gives a zeroed string of the asked length for the caller to fill.
  if (text)
    std::memcpy(out, text, bytes);
  else
    std::memset(out, 0, bytes);
  out[length] = u'\0';
  return out;
}

BSTR SysAllocString(const char16_t* text) {
  if (!text) return nullptr;
  uint32_t length = 0;
  while (text[length]) ++length;
  return SysAllocStringLen(text, length);
}

void SysFreeString(BSTR text) {
  // Steps back to the address malloc returned, so only pointers from the SysAlloc functions may be
  // passed.
  if (text) std::free(reinterpret_cast<char*>(text) - 4);
}

uint32_t SysStringLen(const char16_t* text) {
  // The length comes from the prefix, so embedded nulls count. A plain literal has no prefix and
  // must not be passed, although the parameter type allows it.
  if (!text) return 0;
  uint32_t bytes;
  std::memcpy(&bytes, reinterpret_cast<const char*>(text) - 4, 4);
  return bytes / sizeof(char16_t);
}

void Bstr::wipeAndReset() {
  if (text_) {
    // Writing through volatile keeps the compiler from dropping stores to memory that is about to
    // be freed.
    volatile char16_t* p = text_;
    for (uint32_t i = 0, n = length(); i < n; ++i) p[i] = u'\0';
  }
  reset();
}

// ---- VARIANT ----

void VariantInit(VARIANT* value) {
  // Releases nothing, so it is for fresh memory or for a value whose contents are already freed or
  // moved elsewhere.
  std::memset(value, 0, sizeof *value);
  value->vt = VT_EMPTY;
}

HRESULT VariantClear(VARIANT* value) {
  if (!value) return E_INVALIDARG;
  if (value->vt == VT_BSTR) SysFreeString(value->bstrVal);
  if ((value->vt == VT_UNKNOWN || value->vt == VT_DISPATCH) && value->punkVal)
    value->punkVal->Release();
  // Resetting the type makes a second clear harmless; without it the same BSTR would be freed
  // twice.
  VariantInit(value);
  return S_OK;
}

HRESULT VariantCopy(VARIANT* target, const VARIANT* source) {
  if (!target || !source) return E_INVALIDARG;
  // The target is emptied before the source is read, so the two must be different VARIANTs.
  VariantClear(target);
  *target = *source;
  // After the plain copy both sides hold the same pointer, so the target needs its own string. A
  // null BSTR stays null and is no failure.
  if (source->vt == VT_BSTR && source->bstrVal) {
    target->bstrVal = SysAllocStringLen(source->bstrVal, SysStringLen(source->bstrVal));
    if (!target->bstrVal) {
      VariantInit(target);
      return E_OUTOFMEMORY;
    }
  }
  if ((source->vt == VT_UNKNOWN || source->vt == VT_DISPATCH) && source->punkVal)
    source->punkVal->AddRef();
  return S_OK;
}

// ---- COM on a thread ----

HRESULT CoInitializeEx(void*, DWORD model) {
  if (auto injected = internal::Injected(Call::kCoInitializeEx, "")) return *injected;
  if (t_com.count > 0 && t_com.model != model) return RPC_E_CHANGED_MODE;
  t_com.model = model;
  // The first start gives S_OK and a nested one S_FALSE; both count and need their own
  // CoUninitialize. A refused model change does not count.
  return t_com.count++ == 0 ? S_OK : S_FALSE;
}

void CoUninitialize() {
  if (t_com.count > 0) --t_com.count;
}

bool IsComStartedOnThread() { return t_com.count > 0; }

HRESULT CoInitializeSecurity(void*, LONG, void*, void*, DWORD authentication_level,
                             DWORD impersonation_level, void*, DWORD, void*) {
  if (!IsComStartedOnThread()) return CO_E_NOTINITIALIZED;
  // Asked before the lock below is taken, since Injected locks the same mutex.
  if (auto injected = internal::Injected(Call::kCoInitializeSecurity, "")) return *injected;
  State& s = state();
  std::lock_guard<std::mutex> hold(s.mutex);
  // Test and store happen under one lock, so of two threads racing here only one can succeed.
  if (s.security) return RPC_E_TOO_LATE;
  s.security = ProcessSecurity{authentication_level, impersonation_level};
  return S_OK;
}

// ---- proxies ----

Proxy::Blanket Proxy::blanket() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return blanket_;
}

void Proxy::setBlanket(const Blanket& blanket) {
  std::lock_guard<std::mutex> hold(mutex_);
  blanket_ = blanket;
}

HRESULT CoSetProxyBlanket(Unknown* proxy, DWORD authentication_service, DWORD authorization_service,
                          const char16_t*, DWORD authentication_level, DWORD impersonation_level,
                          const SEC_WINNT_AUTH_IDENTITY_W* identity, DWORD capabilities) {
  if (!proxy) return E_INVALIDARG;
  auto* target = dynamic_cast<Proxy*>(proxy);
  if (!target) return E_NOINTERFACE;
  if (auto injected = internal::Injected(Call::kSetProxyBlanket, target->host())) return *injected;
  if (authentication_level > RPC_C_AUTHN_LEVEL_PKT_PRIVACY ||
      impersonation_level > RPC_C_IMP_LEVEL_DELEGATE)
    return E_INVALIDARG;
  Proxy::Blanket blanket;
  blanket.set = true;
  blanket.authentication_service = authentication_service;
  blanket.authorization_service = authorization_service;
  // The default level is the process's.
  DWORD level = authentication_level;
  // With a process level of 6, a request for 0 is stored and logged as 6; with no process security
  // it becomes 2.
  if (level == RPC_C_AUTHN_LEVEL_DEFAULT) {
    auto security = RecordedProcessSecurity();
    level = security ? security->authentication_level : RPC_C_AUTHN_LEVEL_CONNECT;
  }
  blanket.authentication_level = level;
  blanket.impersonation_level = impersonation_level;
  blanket.capabilities = capabilities;
  // The text is taken by its given length, not up to a terminator. Of the identity only the user
  // name is kept on the proxy.
  if (identity && identity->User) blanket.user.assign(identity->User, identity->UserLength);
  target->setBlanket(blanket);
  internal::RecordBlanket({target->host(), target->kind(), authentication_service, level,
                           impersonation_level, identity != nullptr});
  return S_OK;
}

HRESULT CoQueryProxyBlanket(Unknown* proxy, DWORD* authentication_service,
                            DWORD* authorization_service, DWORD* authentication_level,
                            DWORD* impersonation_level, DWORD* capabilities) {
  if (!proxy) return E_INVALIDARG;
  auto* target = dynamic_cast<Proxy*>(proxy);
  if (!target) return E_NOINTERFACE;
  Proxy::Blanket blanket = target->blanket();
  // Defaults are filled into a local copy only, so the proxy stays unset and a later query reads
  // the process security afresh.
  if (!blanket.set) {
    if (target->host().empty()) return HR_RPC_S_BINDING_HAS_NO_AUTH;
    auto security = RecordedProcessSecurity();
    blanket.authentication_service = RPC_C_AUTHN_WINNT;
    blanket.authentication_level =
        security ? security->authentication_level : RPC_C_AUTHN_LEVEL_CONNECT;
    blanket.impersonation_level =
        security ? security->impersonation_level : RPC_C_IMP_LEVEL_IDENTIFY;
  }
  if (authentication_service) *authentication_service = blanket.authentication_service;
  if (authorization_service) *authorization_service = blanket.authorization_service;
  if (authentication_level) *authentication_level = blanket.authentication_level;
  if (impersonation_level) *impersonation_level = blanket.impersonation_level;
  if (capabilities) *capabilities = blanket.capabilities;
  return S_OK;
}

// ---- records and injections ----

std::optional<ProcessSecurity> RecordedProcessSecurity() {
  // The copy to return is made before the lock is released, so callers never share the guarded
  // state.
  std::lock_guard<std::mutex> hold(state().mutex);
  return state().security;
}

std::vector<BlanketRecord> RecordedBlankets() {
  std::lock_guard<std::mutex> hold(state().mutex);
  return state().blankets;
}

std::vector<ConnectRecord> RecordedConnections() {
  std::lock_guard<std::mutex> hold(state().mutex);
  return state().connections;
}

void ClearRecords() {
  std::lock_guard<std::mutex> hold(state().mutex);
  // Process security and pending injections stay; they have their own reset functions.
  state().blankets.clear();
  state().connections.clear();
}

void ResetProcessSecurity() {
  std::lock_guard<std::mutex> hold(state().mutex);
  state().security.reset();
}

void InjectFailure(Call call, HRESULT result, int times, const std::string& match) {
  std::lock_guard<std::mutex> hold(state().mutex);
  state().injections.push_back({call, result, times, internal::Lower(match)});
}

void ClearInjectedFailures() {
  std::lock_guard<std::mutex> hold(state().mutex);
  state().injections.clear();
}

namespace internal {

// The records keep the last calls only, so that a long run does not grow them for ever.
constexpr size_t kMaxRecords = 1000;

std::optional<HRESULT> Injected(Call call, const std::string& subject) {
  std::lock_guard<std::mutex> hold(state().mutex);
  auto& list = state().injections;
  std::string lower = Lower(subject);
  for (auto it = list.begin(); it != list.end(); ++it) {
    // An empty match fits every subject, while calls with an empty subject, such as
    // CoInitializeEx, are hit only by entries with an empty match.
    if (it->call != call || lower.find(it->match) == std::string::npos) continue;
    HRESULT result = it->result;
    // The first fitting entry is used up: with times 2, one call leaves 1 and the next removes it.
    // The result was copied out because erasing destroys the entry.
    if (--it->times <= 0) list.erase(it);
    return result;
  }
  return std::nullopt;
}

void RecordBlanket(const BlanketRecord& record) {
  std::lock_guard<std::mutex> hold(state().mutex);
  auto& list = state().blankets;
  // At 1000 entries the oldest goes first, so the list stays in call order and never exceeds the
  // limit.
  if (list.size() >= kMaxRecords) list.erase(list.begin());
  list.push_back(record);
}

void RecordConnection(const ConnectRecord& record) {
  std::lock_guard<std::mutex> hold(state().mutex);
  auto& list = state().connections;
  if (list.size() >= kMaxRecords) list.erase(list.begin());
  list.push_back(record);
}

std::string Lower(const std::string& text) {
  std::string out = text;
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string Utf8(const char16_t* text) {
  return text ? qfn::Utf16ToUtf8(std::u16string_view(text)) : std::string();
}

std::u16string Wide(const std::string& utf8) { return qfn::Utf8ToUtf16(utf8); }

std::string OwnHostName() {
  char name[256] = {};
  // The last byte is never offered to gethostname and stays zero, so even a cut-off name is
  // terminated.
  if (gethostname(name, sizeof name - 1) != 0) return "localhost";
  return name;
}

}  // namespace internal

}  // namespace qwbem
