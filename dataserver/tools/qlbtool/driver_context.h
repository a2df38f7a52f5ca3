// The driver context: one block per run of the SQL test driver, made on the main
// routine's stack and handed to every routine of the driver.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "qlbcore/sql1.h"

namespace qlbtool {

constexpr int kMaxPlans = 16;
constexpr int kMaxAttributes = 5;
constexpr size_t kStatementMax = 8096;
constexpr size_t kSetupIdMax = 32;
constexpr size_t kPathTextMax = 255;
constexpr size_t kSocketSpecMax = 123;
constexpr size_t kRemoteCommandMax = 81;
constexpr size_t kMessageSize = 8192 + 256;

// The status the member loop gives when the operator ended it with "end".
constexpr int32_t kOperatorEnd = 9002;
// The status of a remote shutdown.
constexpr int32_t kServerShutDown = 101;

enum class ValueKind { kString = 0, kInteger = 2, kHex = 3 };

// One constant of a $PARM set; converted into an 8-byte value on its first use.
struct ParameterValue {
  ValueKind kind = ValueKind::kString;
  std::string text;
  unsigned char converted[8] = {};
  bool isConverted = false;
};
using ParameterSet = std::vector<ParameterValue>;

// The plans of the current request: one slot per statement of it.
struct PlanTable {
  SQL1_HANDLE cursors[kMaxPlans] = {};
  SQL1_HANDLE plans[kMaxPlans] = {};
  int32_t prepareStatus[kMaxPlans] = {};
  int32_t types[kMaxPlans] = {};
};

// A request kept under $SETUP until $TEARDOWN names it or the member loop ends.
struct PersistentRequest {
  SQL1_HANDLE request{};
  std::vector<SQL1_HANDLE> plans;
  std::string id;
};

enum class Mode { kInteractive = 0, kArguments = 2 };

struct DriverContext {
  // Where the driver writes; standard output in the program, a memory stream in tests.
  std::FILE* out = stdout;
  std::FILE* input = stdin;

  // Parameter sets of the current request and the one the last sample used (-1: none).
  std::list<ParameterSet> sets;
  int lastSet = -1;

  std::list<PersistentRequest> persistent;

  int statements = 0;
  int errors = 0;
  int32_t lastStatus = 0;

  std::string argumentMember;
  std::unique_ptr<PlanTable> planTable;
  SQL1_HANDLE path{};
  std::string pathText;
  std::string socketSpec;

  int markers = 0;
  int setCount = 0;
  bool asynch = false;
  int32_t interval = 0;
  uint16_t repeat = 1;
  uint16_t planCount = 1;
  int statementType = 0;
  std::string statement;

  // Read by the sample-ready exit on a requester thread.
  std::atomic<bool> noprint{false};
  int singleColumn = 1;
  Mode mode = Mode::kInteractive;

  int attributeCount = 0;
  SQL1_AttributePair attributes[kMaxAttributes] = {};
  int32_t suppress = 0;
  bool setup = false;
  std::string setupId;
  uint16_t planIndex = 0;
  uint16_t sampleIndex = 0;
  bool fewer = false;
  int32_t firstPrepareFailure = 0;
  bool planHeader[kMaxPlans] = {};

  // The last message the main thread formatted.
  char message[kMessageSize] = {};
};

// Resets what a request's directives set (the statement loop's start and the end of a
// request).
void ResetRequestSettings(DriverContext& ctx);

}  // namespace qlbtool
