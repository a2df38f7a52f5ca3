// One table index of an SNMP polling group, as its "index" element declares it, with the
// value the latest answer's instance suffix decoded for it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "gnxhost/list_element.h"

namespace gnxhost {

enum : int32_t {
  SNMP_INDEX_INTEGER = 0,
  SNMP_INDEX_FIXED_STRING = 1,
  SNMP_INDEX_VARIABLE_STRING = 2,
  SNMP_INDEX_IP_ADDRESS = 5,
  SNMP_INDEX_OID = 6,
};

// The code of an "indexType" keyword (a missing or unknown one is INTEGER, the latter traced).
int32_t snmpIndexTypeFromKeyword(const char* keyword);

class SnmpIndex : public ListElement {
 public:
  SnmpIndex(int32_t index, int32_t length, int32_t type)
      : index_(index), length_(length), type_(type) {}

  int32_t getIndex() const { return index_; }
  int32_t getLen() const { return length_; }
  int32_t getType() const { return type_; }
  int32_t getIntVal() const { return int_value_; }
  void setIntVal(int32_t value) { int_value_ = value; }
  // The decoded text, or null when none was decoded.
  const char* getStringVal() const { return string_value_ ? string_value_->c_str() : nullptr; }
  void setStringVal(const char* text) {
    if (text) {
      string_value_ = text;
    } else {
      string_value_.reset();
    }
  }

 private:
  int32_t index_;
  int32_t length_;
  int32_t type_;
  int32_t int_value_ = 0;
  std::optional<std::string> string_value_;
};

}  // namespace gnxhost
