// The request information a request hands to the query classes of its table: the
// request type, the filter text and the values of filter columns that the group asked
// for by name.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "gnxhost_runtime/zj_client_class.h"

namespace gnxhost {

struct RequestInfoEntry {
  std::string name;
  std::string value;
  std::optional<std::string> comparison;  // "EQ", "NE", ...
  std::optional<std::string> logical;     // "AND", "OR", ...
};

class RequestInfoList : public RequestInfo {
 public:
  std::vector<RequestInfoEntry> entries;
  // The value of the first entry of the name, or null.
  const RequestInfoEntry* find(const std::string& name) const {
    for (const RequestInfoEntry& e : entries)
      if (e.name == name) return &e;
    return nullptr;
  }
};

}  // namespace gnxhost
