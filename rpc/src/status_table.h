// The status table of the runtime, searched in order; an empty row closes it.
#pragma once

#include <cstdint>

namespace qrp {

struct StatusRow {
  uint32_t code;
  const char* text;
  const char* name;
};
extern const StatusRow kStatusTable[];
extern const unsigned kStatusRows;

}  // namespace qrp
