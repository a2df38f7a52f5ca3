// A log-monitor result row that remembers the source (monitored log) it came from, so
// that each source's rows can be replaced on their own.
#pragma once

#include <cstdint>
#include <string>

#include "gnxhost_results/result_instance.h"

namespace gnxhost {

class SourceResultInstance : public ResultInstance {
 public:
  SourceResultInstance(const char* instance_name, int32_t expected_count, const char* source)
      : ResultInstance(instance_name, expected_count), source_(source ? source : "") {}
  const char* getSource() const { return source_.c_str(); }

 private:
  std::string source_;
};

}  // namespace gnxhost
