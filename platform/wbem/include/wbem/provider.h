// Class providers: what answers a query or an object path for one class of one namespace.
// This machine's process, operating-system and logical-disk classes are built in
// ("root\cimv2": Win32_Process, Win32_OperatingSystem, Win32_LogicalDisk); other
// providers (tests' fixtures) register themselves. A remote host known to the logon
// stand-in answers with the same providers, which see the host they serve.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "wbem/wbem.h"

namespace qwbem {

// One object: its class, its properties with their CIM types, and the key properties
// that name it ("Class.Key=\"value\"", or "Class=@" for a class without keys).
class InstanceData {
 public:
  explicit InstanceData(std::string class_name);
  InstanceData(const InstanceData&) = delete;
  InstanceData& operator=(const InstanceData&) = delete;
  ~InstanceData();

  // The value is copied. Keys are named in the order they are marked.
  void Set(const std::string& name, CIMTYPE type, const VARIANT& value, bool key = false);
  // Shorthands in the VARIANT forms WMI uses: 8-, 16- and 32-bit integers as VT_I4 (bytes
  // as VT_UI1), 64-bit integers, date-times and references as decimal or text BSTRs.
  void SetText(const std::string& name, const std::string& utf8, bool key = false);
  void SetUint32(const std::string& name, uint32_t value, bool key = false);
  void SetUint64(const std::string& name, uint64_t value);
  void SetSint64(const std::string& name, int64_t value);
  void SetReal64(const std::string& name, double value);
  void SetBool(const std::string& name, bool value);
  void SetDateTime(const std::string& name, const std::string& cim_text);
  void SetReference(const std::string& name, const std::string& path);
  void SetNull(const std::string& name, CIMTYPE type);
  // Get of the property answers with this failure (fixtures of unreadable properties).
  void FailGet(const std::string& name, HRESULT result);

  const std::string& className() const { return class_name_; }
  std::string relativePath() const;
  struct Property {
    CIMTYPE type = CIM_EMPTY;
    VARIANT value;
    HRESULT failure = S_OK;
  };
  const Property* find(const std::string& name) const;  // any letter case

 private:
  std::string class_name_;
  std::map<std::string, Property> properties_;  // by lower-case name
  std::vector<std::string> keys_;
  std::map<std::string, std::string> display_names_;  // lower case to given
};

// One step of an enumeration: an object, a failure, or neither ("no object this time");
// delay is how long the provider takes before the step is ready.
struct EnumStep {
  std::shared_ptr<const InstanceData> object;
  HRESULT result = WBEM_S_NO_ERROR;
  std::chrono::milliseconds delay{0};
};

// Where a provider is asked from.
struct ProviderCall {
  std::string host;  // as the connection named it; "" for this machine
  std::string name_space;
};

class ClassProvider {
 public:
  virtual ~ClassProvider() = default;
  // The steps of one "SELECT * FROM" of the class, in order.
  virtual std::vector<EnumStep> Enumerate(const ProviderCall& call) = 0;
  // How long an object by path takes to come (the semisynchronous GetObject).
  virtual std::chrono::milliseconds GetObjectDelay() const { return std::chrono::milliseconds(0); }
};

// Registers the provider for the class in the namespace (both any letter case), in place
// of an earlier one; a namespace exists while it has a provider.
void RegisterProvider(const std::string& name_space, const std::string& class_name,
                      std::shared_ptr<ClassProvider> provider);
void UnregisterProvider(const std::string& name_space, const std::string& class_name);

// A provider of fixed steps.
class FixedProvider : public ClassProvider {
 public:
  explicit FixedProvider(std::vector<EnumStep> steps) : steps_(std::move(steps)) {}
  std::vector<EnumStep> Enumerate(const ProviderCall&) override { return steps_; }

 private:
  std::vector<EnumStep> steps_;
};

// The CIM date-time text of a time: yyyymmddHHMMSS.mmmmmmsUUU in local time.
std::string CimDateTime(std::chrono::system_clock::time_point time);

}  // namespace qwbem
