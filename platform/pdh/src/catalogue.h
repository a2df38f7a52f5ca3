// The objects and counters this machine offers, with their index numbers and the way
// each counter's raw values are read.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace qpdh {

// How a value comes from raw samples (N: FirstValue, B: SecondValue, T: TimeStamp).
enum class CounterType {
  kRaw32,              // N, 32 bits
  kRaw64,              // N
  kPerSecond,          // (N1 - N0) / seconds between T0 and T1
  kTimer100ns,         // 100 * (N1 - N0) / (B1 - B0): a share of a 100-ns time base
  kTimer100nsInverse,  // 100 * (1 - (N1 - N0) / (B1 - B0))
  kRawFraction,        // 100 * N / B
};

bool NeedsPreviousSample(CounterType type);
bool IsPercentage(CounterType type);

struct RawPair {
  int64_t first = 0;
  int64_t second = 0;
};

// One instance of an object at one moment: a raw pair per counter of the object.
struct InstanceSample {
  std::string name;
  // Its name in performance data blocks where that differs (a process whose command name
  // another process holds, process_names.h); empty otherwise.
  std::string block_name;
  std::vector<RawPair> values;
};

struct ObjectSample {
  int64_t time_stamp = 0;  // 100-ns units, monotonic
  std::vector<InstanceSample> instances;
};

struct CounterDefinition {
  const char* name;
  CounterType type;
};

struct ObjectDefinition {
  std::string name;
  bool has_instances = true;
  std::vector<CounterDefinition> counters;
  // Reads every instance now; false when the machine's files cannot be read.
  std::function<bool(ObjectSample*)> sample;

  // The counter's position, or -1.
  int FindCounter(std::string_view counter) const;
};

const std::vector<ObjectDefinition>& Objects();
const ObjectDefinition* FindObject(std::string_view name);

// Every English name with its index: objects first, then counters, each distinct name
// once, in even numbers from 2 on (numbering of ours).
uint32_t IndexOfName(std::string_view name);  // 0 when unknown
const char* NameOfIndex(uint32_t index);      // null when unknown
// The "Counter 009" text: pairs of index and name, each ending with a NUL, the first
// pair "1" and the highest index, and an empty string at the end.
std::u16string Counter009();

// Monotonic time in 100-ns units.
int64_t Now100ns();

}  // namespace qpdh
