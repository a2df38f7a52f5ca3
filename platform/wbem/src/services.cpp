// The locator, connections, enumerators, class objects, call results and contexts.
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "logon/logon.h"
#include "src/internal.h"
#include "src/object_path.h"
#include "wbem/provider.h"
#include "wbem/wbem.h"

namespace qwbem {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The account the process runs as: the identity of connections made without credentials
// by a thread that impersonates nobody.
std::string ProcessAccount() {
  struct passwd entry;
  struct passwd* found = nullptr;
  char buffer[1024];
  if (getpwuid_r(geteuid(), &entry, buffer, sizeof buffer, &found) == 0 && found)
    return found->pw_name;
  return std::to_string(geteuid());
}

VARIANT TextVariant(const std::string& utf8) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BSTR;
  v.bstrVal = SysAllocString(internal::Wide(utf8).c_str());
  return v;
}

// Where a connection leads: the host ("" for this machine), the server name objects
// report, and the namespace.
struct Where {
  std::string host;
  std::string server;
  std::string name_space;
};

class ClassObject : public IWbemClassObject {
 public:
  ClassObject(std::shared_ptr<const InstanceData> data, Where where)
      : data_(std::move(data)), where_(std::move(where)) {}

  HRESULT Get(const char16_t* name, LONG, VARIANT* value, CIMTYPE* type, LONG* flavor) override {
    if (!name || !value) return WBEM_E_INVALID_PARAMETER;
    VariantInit(value);
    if (flavor) *flavor = 0;
    std::string wanted = internal::Lower(internal::Utf8(name));
    std::string relative = data_->relativePath();
    std::optional<std::string> system;
    if (wanted == "__class") system = data_->className();
    if (wanted == "__relpath") system = relative;
    if (wanted == "__server") system = where_.server;
    if (wanted == "__namespace") system = where_.name_space;
    if (wanted == "__path")
      system = "\\\\" + where_.server + "\\" + where_.name_space + ":" + relative;
    if (system) {
      if (const InstanceData::Property* p = data_->find(wanted); p && FAILED(p->failure))
        return p->failure;
      *value = TextVariant(*system);
      if (type) *type = CIM_STRING;
      return WBEM_S_NO_ERROR;
    }
    const InstanceData::Property* property = data_->find(wanted);
    if (!property) return WBEM_E_NOT_FOUND;
    if (FAILED(property->failure)) return property->failure;
    HRESULT copied = VariantCopy(value, &property->value);
    if (FAILED(copied)) return WBEM_E_OUT_OF_MEMORY;
    if (type) *type = property->type;
    return WBEM_S_NO_ERROR;
  }

 private:
  std::shared_ptr<const InstanceData> data_;
  Where where_;
};

// Waits until the time, or for at most timeout milliseconds (WBEM_INFINITE: no limit);
// true when the time came.
bool WaitUntil(Clock::time_point ready, LONG timeout) {
  Clock::time_point now = Clock::now();
  if (now >= ready) return true;
  if (timeout != WBEM_INFINITE && now + milliseconds(timeout) < ready) {
    std::this_thread::sleep_for(milliseconds(timeout));
    return false;
  }
  std::this_thread::sleep_until(ready);
  return true;
}

class Enumerator : public IEnumWbemClassObject {
 public:
  Enumerator(std::vector<EnumStep> steps, Where where)
      : steps_(std::move(steps)), where_(std::move(where)) {}
  const std::string& host() const override { return where_.host; }
  const char* kind() const override { return "enumerator"; }

  HRESULT Next(LONG timeout, ULONG count, IWbemClassObject** objects, ULONG* returned) override {
    if (!objects || !returned || count == 0 || timeout < WBEM_INFINITE)
      return WBEM_E_INVALID_PARAMETER;
    std::lock_guard<std::mutex> hold(mutex_);
    *returned = 0;
    for (ULONG i = 0; i < count; ++i) objects[i] = nullptr;
    while (*returned < count) {
      if (next_ >= steps_.size()) return *returned ? WBEM_S_FALSE : WBEM_S_NO_MORE_DATA;
      if (!started_) {
        ready_ = Clock::now() + steps_[next_].delay;
        started_ = true;
      }
      if (!WaitUntil(ready_, timeout)) return WBEM_S_TIMEDOUT;
      const EnumStep& step = steps_[next_++];
      started_ = false;
      if (step.object) {
        objects[(*returned)++] = new ClassObject(step.object, where_);
        continue;
      }
      if (*returned) return WBEM_S_FALSE;
      return step.result;  // a failure, a time-out, or success without an object
    }
    return WBEM_S_NO_ERROR;
  }

 private:
  std::mutex mutex_;
  std::vector<EnumStep> steps_;
  size_t next_ = 0;
  bool started_ = false;
  Clock::time_point ready_;
  Where where_;
};

class CallResult : public IWbemCallResult {
 public:
  CallResult(Clock::time_point ready, HRESULT result, IWbemClassObject* object)
      : ready_(ready), result_(result), object_(object) {}
  ~CallResult() override {
    if (object_) object_->Release();
  }

  HRESULT GetCallStatus(LONG timeout, LONG* status) override {
    if (!status || timeout < WBEM_INFINITE) return WBEM_E_INVALID_PARAMETER;
    if (!WaitUntil(ready_, timeout)) return WBEM_S_TIMEDOUT;
    *status = result_;
    return WBEM_S_NO_ERROR;
  }
  HRESULT GetResultObject(LONG timeout, IWbemClassObject** object) override {
    if (!object || timeout < WBEM_INFINITE) return WBEM_E_INVALID_PARAMETER;
    *object = nullptr;
    if (!WaitUntil(ready_, timeout)) return WBEM_S_TIMEDOUT;
    if (FAILED(result_)) return result_;
    object_->AddRef();
    *object = object_;
    return WBEM_S_NO_ERROR;
  }

 private:
  Clock::time_point ready_;
  HRESULT result_;
  IWbemClassObject* object_;
};

class Context : public IWbemContext {
 public:
  ~Context() override {
    for (auto& [name, value] : values_) VariantClear(&value);
  }
  HRESULT SetValue(const char16_t* name, LONG, const VARIANT* value) override {
    if (!name || !value) return WBEM_E_INVALID_PARAMETER;
    std::lock_guard<std::mutex> hold(mutex_);
    VARIANT& slot = values_[internal::Lower(internal::Utf8(name))];
    VariantInit(&slot);
    return VariantCopy(&slot, value);
  }
  HRESULT GetValue(const char16_t* name, LONG, VARIANT* value) override {
    if (!name || !value) return WBEM_E_INVALID_PARAMETER;
    std::lock_guard<std::mutex> hold(mutex_);
    auto it = values_.find(internal::Lower(internal::Utf8(name)));
    VariantInit(value);
    if (it == values_.end()) return WBEM_E_NOT_FOUND;
    return VariantCopy(value, &it->second);
  }

 private:
  std::mutex mutex_;
  std::map<std::string, VARIANT> values_;
};

// "SELECT * FROM <class>", any letter case and spacing; the class name or nothing.
std::optional<std::string> QueriedClass(const std::string& query) {
  std::vector<std::string> words;
  size_t at = 0;
  while (at < query.size()) {
    while (at < query.size() && std::isspace(static_cast<unsigned char>(query[at]))) ++at;
    size_t start = at;
    while (at < query.size() && !std::isspace(static_cast<unsigned char>(query[at]))) ++at;
    if (at > start) words.push_back(query.substr(start, at - start));
  }
  if (words.size() != 4 || internal::Lower(words[0]) != "select" || words[1] != "*" ||
      internal::Lower(words[2]) != "from")
    return std::nullopt;
  return words[3];
}

class Services : public IWbemServices {
 public:
  explicit Services(Where where) : where_(std::move(where)) {}
  const std::string& host() const override { return where_.host; }
  const char* kind() const override { return "services"; }

  HRESULT ExecQuery(const char16_t* language, const char16_t* query, LONG, IWbemContext*,
                    IEnumWbemClassObject** enumerator) override {
    if (!language || !query || !enumerator) return WBEM_E_INVALID_PARAMETER;
    *enumerator = nullptr;
    std::string text = internal::Utf8(query);
    if (auto injected = internal::Injected(Call::kExecQuery, text)) return *injected;
    if (internal::Lower(internal::Utf8(language)) != "wql") return WBEM_E_INVALID_QUERY_TYPE;
    std::optional<std::string> class_name = QueriedClass(text);
    if (!class_name) return WBEM_E_INVALID_QUERY;
    auto provider = internal::FindProvider(where_.name_space, *class_name);
    if (!provider) return WBEM_E_INVALID_CLASS;
    *enumerator = new Enumerator(provider->Enumerate({where_.host, where_.name_space}), where_);
    return WBEM_S_NO_ERROR;
  }

  HRESULT GetObject(const char16_t* path, LONG flags, IWbemContext*, IWbemClassObject** object,
                    IWbemCallResult** call_result) override {
    if (!path) return WBEM_E_INVALID_PARAMETER;
    if (object) *object = nullptr;
    if (call_result) *call_result = nullptr;
    bool semisynchronous = (flags & WBEM_FLAG_RETURN_IMMEDIATELY) != 0 && call_result;
    if (!semisynchronous && !object) return WBEM_E_INVALID_PARAMETER;
    std::string text = internal::Utf8(path);
    if (auto injected = internal::Injected(Call::kGetObject, text)) return *injected;
    auto parsed = internal::ParseObjectPath(text);
    if (!parsed) return WBEM_E_INVALID_OBJECT_PATH;
    HRESULT result = WBEM_S_NO_ERROR;
    IWbemClassObject* found = nullptr;
    milliseconds delay{0};
    if (!parsed->server.empty() && parsed->server != "." &&
        internal::Lower(parsed->server) != internal::Lower(where_.server) &&
        !(where_.host.empty() && qlogon::IsOwnHost(parsed->server))) {
      result = WBEM_E_INVALID_OBJECT_PATH;  // another host: not through this connection
    } else if (!parsed->name_space.empty() &&
               internal::Lower(parsed->name_space) != internal::Lower(where_.name_space)) {
      result = WBEM_E_INVALID_NAMESPACE;
    } else if (auto provider = internal::FindProvider(where_.name_space, parsed->class_name)) {
      delay = provider->GetObjectDelay();
      result = WBEM_E_NOT_FOUND;
      std::string wanted = internal::Lower(parsed->relative);
      for (const EnumStep& step : provider->Enumerate({where_.host, where_.name_space})) {
        if (step.object && internal::Lower(step.object->relativePath()) == wanted) {
          found = new ClassObject(step.object, where_);
          result = WBEM_S_NO_ERROR;
          break;
        }
      }
    } else {
      result = WBEM_E_INVALID_CLASS;
    }
    if (semisynchronous) {
      *call_result = new CallResult(Clock::now() + delay, result, found);
      return WBEM_S_NO_ERROR;
    }
    *object = found;
    return result;
  }

 private:
  Where where_;
};

int32_t ContextInteger(IWbemContext* context, const char16_t* name, bool* present) {
  Variant value;
  *present = context && SUCCEEDED(context->GetValue(name, 0, &value));
  if (!*present) return 0;
  if (value.get().vt == VT_BOOL) return value.get().boolVal != 0;
  if (value.get().vt == VT_I4) return value.get().lVal;
  return 0;
}

class Locator : public IWbemLocator {
 public:
  HRESULT ConnectServer(const char16_t* name_space, const char16_t* user, const char16_t* password,
                        const char16_t*, LONG, const char16_t*, IWbemContext* context,
                        IWbemServices** services) override {
    if (!name_space || !services) return WBEM_E_INVALID_PARAMETER;
    *services = nullptr;
    ConnectRecord record;
    record.path = internal::Utf8(name_space);
    record.user = user && *user;
    record.password = password && *password;
    record.context = context != nullptr;
    bool present = false;
    record.provider_architecture = ContextInteger(context, u"__ProviderArchitecture", &present);
    record.required_architecture =
        ContextInteger(context, u"__RequiredArchitecture", &present) != 0;
    Where where;
    record.result = Connect(record.path, user, password, &where);
    internal::RecordConnection(record);
    if (SUCCEEDED(record.result)) *services = new Services(std::move(where));
    return record.result;
  }

 private:
  static HRESULT Connect(const std::string& path, const char16_t* user, const char16_t* password,
                         Where* where) {
    if (auto injected = internal::Injected(Call::kConnectServer, path)) return *injected;
    std::string host;
    std::string name_space = path;
    auto separator = [](char c) { return c == '\\' || c == '/'; };
    if (path.size() >= 2 && separator(path[0]) && separator(path[1])) {
      size_t end = 2;
      while (end < path.size() && !separator(path[end])) ++end;
      host = path.substr(2, end - 2);
      if (host.empty() || end + 1 >= path.size()) return WBEM_E_INVALID_NAMESPACE;
      name_space = path.substr(end + 1);
    }
    bool local = host.empty() || host == "." || qlogon::IsOwnHost(host);
    bool credentials = user && *user;
    if (local) {
      if (credentials) return WBEM_E_LOCAL_CREDENTIALS;
      host.clear();
    } else {
      uint32_t logon;
      if (credentials) {
        // "DOMAIN\user": the host knows the user part.
        const char16_t* name = user;
        for (const char16_t* p = user; *p; ++p)
          if (*p == u'\\') name = p + 1;
        logon = qlogon::CheckHostLogon(host, name, password ? password : u"");
      } else {
        std::string identity = qlogon::ThreadIdentity().value_or(ProcessAccount());
        logon = qlogon::CheckHostLogon(host, internal::Wide(identity).c_str(), nullptr);
      }
      if (logon == qlogon::ERROR_BAD_NETPATH) return HR_RPC_S_SERVER_UNAVAILABLE;
      if (logon != qlogon::ERROR_SUCCESS) return WBEM_E_ACCESS_DENIED;
    }
    for (char& c : name_space)
      if (c == '/') c = '\\';
    if (!internal::NamespaceExists(name_space)) return WBEM_E_INVALID_NAMESPACE;
    where->host = host;
    where->server = host.empty() ? internal::OwnHostName() : host;
    where->name_space = name_space;
    return WBEM_S_NO_ERROR;
  }
};

}  // namespace

HRESULT CoCreateInstance(ClassId id, Unknown*, DWORD, IWbemLocator** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!IsComStartedOnThread()) return CO_E_NOTINITIALIZED;
  if (id != CLSID_WbemLocator) return E_NOINTERFACE;
  if (auto injected = internal::Injected(Call::kCreateLocator, "")) return *injected;
  *out = new Locator;
  return S_OK;
}

HRESULT CoCreateInstance(ClassId id, Unknown*, DWORD, IWbemContext** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!IsComStartedOnThread()) return CO_E_NOTINITIALIZED;
  if (id != CLSID_WbemContext) return E_NOINTERFACE;
  if (auto injected = internal::Injected(Call::kCreateContext, "")) return *injected;
  *out = new Context;
  return S_OK;
}

}  // namespace qwbem
