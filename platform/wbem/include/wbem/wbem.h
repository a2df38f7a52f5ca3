// The WMI interfaces: the locator that connects to a namespace of this or a known remote
// host, the services of a connection (queries and objects by path), enumerators, class
// objects with their properties, call results of semisynchronous calls, and contexts.
//
// A namespace path is a namespace ("root\cimv2") or "\\host\namespace"; "." and this
// machine's names are this machine. Remote hosts are the ones the logon stand-in's table
// knows (logon/logon.h): credentials are checked against it, and a connection without
// credentials goes out as the thread's impersonated user or the process's own account.
// The only query is "SELECT * FROM <class>".
#pragma once

#include <cstdint>

#include "wbem/com.h"

namespace qwbem {

using CIMTYPE = int32_t;

enum : CIMTYPE {
  CIM_EMPTY = 0,
  CIM_SINT16 = 2,
  CIM_SINT32 = 3,
  CIM_REAL32 = 4,
  CIM_REAL64 = 5,
  CIM_STRING = 8,
  CIM_BOOLEAN = 11,
  CIM_OBJECT = 13,
  CIM_SINT8 = 16,
  CIM_UINT8 = 17,
  CIM_UINT16 = 18,
  CIM_UINT32 = 19,
  CIM_SINT64 = 20,
  CIM_UINT64 = 21,
  CIM_DATETIME = 101,
  CIM_REFERENCE = 102,
  CIM_CHAR16 = 103,
  CIM_FLAG_ARRAY = 0x2000,
};

constexpr LONG WBEM_FLAG_RETURN_IMMEDIATELY = 0x10;
constexpr LONG WBEM_FLAG_FORWARD_ONLY = 0x20;
constexpr LONG WBEM_INFINITE = -1;  // all bits set
constexpr LONG WBEM_NO_WAIT = 0;

constexpr HRESULT WBEM_S_NO_ERROR = 0;
constexpr HRESULT WBEM_S_FALSE = 1;
constexpr HRESULT WBEM_S_TIMEDOUT = 0x40004;
constexpr HRESULT WBEM_S_NO_MORE_DATA = 0x40005;
constexpr HRESULT WBEM_E_FAILED = Hr(0x80041001);
constexpr HRESULT WBEM_E_NOT_FOUND = Hr(0x80041002);
constexpr HRESULT WBEM_E_ACCESS_DENIED = Hr(0x80041003);
constexpr HRESULT WBEM_E_OUT_OF_MEMORY = Hr(0x80041006);
constexpr HRESULT WBEM_E_INVALID_PARAMETER = Hr(0x80041008);
constexpr HRESULT WBEM_E_INVALID_NAMESPACE = Hr(0x8004100E);
constexpr HRESULT WBEM_E_INVALID_CLASS = Hr(0x80041010);
constexpr HRESULT WBEM_E_INVALID_QUERY = Hr(0x80041017);
constexpr HRESULT WBEM_E_INVALID_QUERY_TYPE = Hr(0x80041018);
constexpr HRESULT WBEM_E_INVALID_OBJECT_PATH = Hr(0x8004103A);
constexpr HRESULT WBEM_E_LOCAL_CREDENTIALS = Hr(0x80041064);

class IWbemClassObject : public Unknown {
 public:
  // A property (or one of "__CLASS", "__RELPATH", "__PATH", "__SERVER", "__NAMESPACE")
  // as a new VARIANT the caller clears, with its CIM type; WBEM_E_NOT_FOUND for a name
  // the class does not have. type and flavor may be null.
  virtual HRESULT Get(const char16_t* name, LONG flags, VARIANT* value, CIMTYPE* type,
                      LONG* flavor) = 0;
};

class IEnumWbemClassObject : public Proxy {
 public:
  // Up to count objects, waiting at most timeout milliseconds (WBEM_INFINITE: no limit)
  // for each. WBEM_S_NO_ERROR when all came, WBEM_S_NO_MORE_DATA at the end,
  // WBEM_S_TIMEDOUT when the wait ran out (a later call may still get the object), or
  // the provider's failure.
  virtual HRESULT Next(LONG timeout, ULONG count, IWbemClassObject** objects, ULONG* returned) = 0;
};

class IWbemCallResult : public Unknown {
 public:
  // WBEM_S_TIMEDOUT while the call is still running after timeout milliseconds; else
  // WBEM_S_NO_ERROR with the call's own result in *status.
  virtual HRESULT GetCallStatus(LONG timeout, LONG* status) = 0;
  virtual HRESULT GetResultObject(LONG timeout, IWbemClassObject** object) = 0;
};

class IWbemContext : public Unknown {
 public:
  virtual HRESULT SetValue(const char16_t* name, LONG flags, const VARIANT* value) = 0;
  virtual HRESULT GetValue(const char16_t* name, LONG flags, VARIANT* value) = 0;
};

class IWbemServices : public Proxy {
 public:
  virtual HRESULT ExecQuery(const char16_t* language, const char16_t* query, LONG flags,
                            IWbemContext* context, IEnumWbemClassObject** enumerator) = 0;
  // With WBEM_FLAG_RETURN_IMMEDIATELY and a call-result place the outcome comes through
  // the call result; otherwise the object comes at once.
  virtual HRESULT GetObject(const char16_t* path, LONG flags, IWbemContext* context,
                            IWbemClassObject** object, IWbemCallResult** call_result) = 0;
};

class IWbemLocator : public Unknown {
 public:
  // WBEM_E_LOCAL_CREDENTIALS for a user given on a connection to this machine,
  // WBEM_E_INVALID_NAMESPACE for a namespace without classes, WBEM_E_ACCESS_DENIED for a
  // user the host does not let in, HR_RPC_S_SERVER_UNAVAILABLE for an unknown host.
  virtual HRESULT ConnectServer(const char16_t* name_space, const char16_t* user,
                                const char16_t* password, const char16_t* locale, LONG flags,
                                const char16_t* authority, IWbemContext* context,
                                IWbemServices** services) = 0;
};

enum class ClassId { kWbemLocator, kWbemContext };
constexpr ClassId CLSID_WbemLocator = ClassId::kWbemLocator;
constexpr ClassId CLSID_WbemContext = ClassId::kWbemContext;

// CO_E_NOTINITIALIZED on a thread without COM.
HRESULT CoCreateInstance(ClassId id, Unknown* outer, DWORD context, IWbemLocator** out);
HRESULT CoCreateInstance(ClassId id, Unknown* outer, DWORD context, IWbemContext** out);

}  // namespace qwbem
