// The agent interface as the double calls it: its identity, the requests of
// its four operations as encoded for an agent, and the replies as decoded.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "attribute_catalog.h"
#include "qrp/qrp.h"
#include "records.h"
#include "wire.h"

namespace monitor {

// 6f21b9a2eb62.02.c6.d2.23.0c.00.00.00, version 131, 4 operations.
extern const rpc__if_spec_t kAgentInterface;

enum AgentOp : uint32_t {
  kLaunchProbe = 0,
  kHaltProbe = 1,
  kLaunchProbeEx = 2,
  kRequestListCmp = 3,
};

// Size of one predicate entry: operator, column (12), compare value (64).
inline constexpr size_t kPredicateEntry = 78;
// Operator word flag of a threshold whose value is not text.
inline constexpr uint16_t kRawValue = 0x1000;

// A start of a situation, report or other request on one table.
struct StartRequest {
  uint32_t word = 0;
  ContextInfo context;
  std::string application;  // at most 11
  std::string table;        // at most 11
  std::string nodes;        // destination node list, at most 127
  int32_t sample_type = kSampleInterval;
  uint32_t interval_ms = 0;
  std::string situation;                   // at most 35
  std::optional<std::string> instructions;  // none: last index -1
  std::vector<Threshold> thresholds;       // a predicate array; empty: no filter
  // The table's columns, when known: thresholds whose values do not fit a predicate
  // entry (63 characters) then go as a filter plan with a literal pool.
  const TableLayout* layout = nullptr;
};

void EncodeLaunchProbe(Writer& out, const StartRequest& request);    // operation 0
void EncodeLaunchProbeEx(Writer& out, const StartRequest& request);  // operation 2
void EncodeHaltProbe(Writer& out, const ContextInfo& context);       // operation 1
void EncodeRequestListCmp(Writer& out, const std::string& node,
                          const std::vector<StoredRequest>& entries);  // operation 3

struct StartReply {
  ContextInfo context;
  uint32_t status = 0;
};
StartReply DecodeStartReply(Reader& in);  // operations 0 and 2
uint32_t DecodeStatusReply(Reader& in);   // operation 1

struct CompareReply {
  std::vector<StoredRequest> entries;
  uint32_t status = 0;
};
// Operation 3; more entries than were sent raise the bound fault.
CompareReply DecodeRequestListCmpReply(Reader& in, size_t sent);

}  // namespace monitor
