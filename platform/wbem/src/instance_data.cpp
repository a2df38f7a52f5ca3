// Objects of the providers, and CIM date-time texts.
#include <ctime>
#include <string>

#include "src/internal.h"
#include "wbem/provider.h"

namespace qwbem {

InstanceData::InstanceData(std::string class_name) : class_name_(std::move(class_name)) {}

InstanceData::~InstanceData() {
  for (auto& [name, property] : properties_) VariantClear(&property.value);
}

void InstanceData::Set(const std::string& name, CIMTYPE type, const VARIANT& value, bool key) {
  std::string lower = internal::Lower(name);
  Property& property = properties_[lower];
  if (display_names_.count(lower) == 0) VariantInit(&property.value);
  property.type = type;
  VariantCopy(&property.value, &value);
  display_names_[lower] = name;
  if (key) keys_.push_back(lower);
}

namespace {

VARIANT Integer(VARTYPE vt, int64_t value) {
  VARIANT v;
  VariantInit(&v);
  v.vt = vt;
  if (vt == VT_UI1)
    v.bVal = static_cast<uint8_t>(value);
  else
    v.lVal = static_cast<int32_t>(value);
  return v;
}

// A VARIANT holding a new BSTR; the caller clears it.
VARIANT Text(const std::string& utf8) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BSTR;
  v.bstrVal = SysAllocString(internal::Wide(utf8).c_str());
  return v;
}

void SetTaking(InstanceData* data, const std::string& name, CIMTYPE type, VARIANT v, bool key) {
  data->Set(name, type, v, key);
  VariantClear(&v);
}

}  // namespace

void InstanceData::SetText(const std::string& name, const std::string& utf8, bool key) {
  SetTaking(this, name, CIM_STRING, Text(utf8), key);
}

void InstanceData::SetUint32(const std::string& name, uint32_t value, bool key) {
  SetTaking(this, name, CIM_UINT32, Integer(VT_I4, static_cast<int32_t>(value)), key);
}

void InstanceData::SetUint64(const std::string& name, uint64_t value) {
  SetTaking(this, name, CIM_UINT64, Text(std::to_string(value)), false);
}

void InstanceData::SetSint64(const std::string& name, int64_t value) {
  SetTaking(this, name, CIM_SINT64, Text(std::to_string(value)), false);
}

void InstanceData::SetReal64(const std::string& name, double value) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_R8;
  v.dblVal = value;
  SetTaking(this, name, CIM_REAL64, v, false);
}

void InstanceData::SetBool(const std::string& name, bool value) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BOOL;
  v.boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
  SetTaking(this, name, CIM_BOOLEAN, v, false);
}

void InstanceData::SetDateTime(const std::string& name, const std::string& cim_text) {
  SetTaking(this, name, CIM_DATETIME, Text(cim_text), false);
}

void InstanceData::SetReference(const std::string& name, const std::string& path) {
  SetTaking(this, name, CIM_REFERENCE, Text(path), false);
}

void InstanceData::SetNull(const std::string& name, CIMTYPE type) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_NULL;
  SetTaking(this, name, type, v, false);
}

void InstanceData::FailGet(const std::string& name, HRESULT result) {
  std::string lower = internal::Lower(name);
  Property& property = properties_[lower];
  if (display_names_.count(lower) == 0) {
    VariantInit(&property.value);
    display_names_[lower] = name;
  }
  property.failure = result;
}

const InstanceData::Property* InstanceData::find(const std::string& name) const {
  auto it = properties_.find(internal::Lower(name));
  return it == properties_.end() ? nullptr : &it->second;
}

std::string InstanceData::relativePath() const {
  if (keys_.empty()) return class_name_ + "=@";
  std::string path = class_name_ + ".";
  bool first = true;
  for (const std::string& key : keys_) {
    if (!first) path += ",";
    first = false;
    const Property& property = properties_.at(key);
    path += display_names_.at(key) + "=";
    const VARIANT& v = property.value;
    if (v.vt == VT_BSTR) {
      path += "\"";
      for (char c : internal::Utf8(v.bstrVal)) {
        if (c == '"' || c == '\\') path += '\\';
        path += c;
      }
      path += "\"";
    } else if (v.vt == VT_UI1) {
      path += std::to_string(v.bVal);
    } else if (property.type == CIM_UINT32) {
      path += std::to_string(v.ulVal);
    } else {
      path += std::to_string(v.lVal);
    }
  }
  return path;
}

std::string CimDateTime(std::chrono::system_clock::time_point time) {
  auto since = time.time_since_epoch();
  std::time_t seconds = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  long micros = static_cast<long>(
      std::chrono::duration_cast<std::chrono::microseconds>(since).count() % 1000000);
  if (micros < 0) micros += 1000000;
  std::tm local{};
  localtime_r(&seconds, &local);
  long offset = local.tm_gmtoff / 60;
  char text[32];
  std::snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02d.%06ld%c%03ld", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, micros,
                offset < 0 ? '-' : '+', offset < 0 ? -offset : offset);
  return text;
}

}  // namespace qwbem
