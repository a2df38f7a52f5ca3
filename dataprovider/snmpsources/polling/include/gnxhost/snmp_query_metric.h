// An attribute of an SNMP polling group: its value comes from a base OID, or from the
// decoded value of one of the group's table indexes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "gnxhost/metric.h"

namespace gnxhost {

class SNMPQueryMetric : public Metric {
 public:
  // The attribute reads the column under this base OID (dotted decimal text).
  void init(const char* oid) {
    oid_ = oid ? std::optional<std::string>(oid) : std::nullopt;
    is_index_ = false;
  }
  // The attribute takes the value of the index at this position.
  void init(int32_t index) {
    index_ = index;
    is_index_ = true;
  }
  const char* getOID() const { return oid_ ? oid_->c_str() : nullptr; }
  int32_t getIndex() const { return index_; }
  bool isIndex() const { return is_index_; }

 private:
  std::optional<std::string> oid_;
  int32_t index_ = -1;
  bool is_index_ = false;
};

}  // namespace gnxhost
