// Records that cross the two interfaces between the monitoring server and an
// agent, in the double's own in-memory form.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace monitor {

// The pair that names one request on both sides.
struct ContextInfo {
  uint32_t proxy_id = 0;  // the server's number of the request
  uint32_t agent_id = 0;  // the agent's handle of the request
  bool operator==(const ContextInfo&) const = default;
};

// One situation request of a node's request list.
struct StoredRequest {
  uint32_t proxy_id = 0;
  uint32_t agent_id = 0;
  uint32_t state = 0;
  uint32_t sample_type = 0;
  uint32_t update_counter = 0;
  std::string application;  // at most 11 characters
  std::string table;        // at most 11
  std::string situation;    // at most 33
  std::string last_date;    // at most 16
  std::string rule_root;    // at most 33
  std::string rule_name;    // at most 33
  bool operator==(const StoredRequest&) const = default;
};

// The registration work buffer: its declared size and the bytes in use.
struct WorkBuffer {
  uint16_t size = 0;
  std::vector<uint8_t> bytes;  // length = bytes.size()
  bool operator==(const WorkBuffer&) const = default;
};

// Sample types of a start request.
inline constexpr int32_t kSampleException = 1;
inline constexpr int32_t kSampleInterval = 2;
inline constexpr int32_t kSampleDemand = 3;
inline constexpr int32_t kSampleEvent = 4;

// One threshold of a predicate array: column, operator (1 EQ, 2 NE, 3 GE,
// 4 LE, 5 LT, 6 GT) and the compare value as text. A raw value is sent as its
// bytes, never converted, and its operator word carries 0x1000.
struct Threshold {
  uint16_t op = 0;
  std::string column;  // at most 11 characters
  std::string value;   // at most 63 characters in a predicate entry
  bool raw = false;
  bool operator==(const Threshold&) const = default;
};

}  // namespace monitor
