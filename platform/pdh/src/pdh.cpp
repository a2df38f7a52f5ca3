/*
 * Implements the query calls on top of the catalogue: a query is opened, counters are added by
 * path, a collection stores raw items in the counters, and those are copied out and turned into
 * values. Handles are plain pointers, checked against the sets in OpenQueries under its mutex
 * before they are followed. Collecting samples an object once and shares the result among the
 * counters that use it. Calculating works on raw values the caller passes in, so it needs the
 * counter only for its type.
 */
#include "pdh/pdh.h"

#include <unicode/unistr.h>

#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "logon/logon.h"
#include "qfn/utf8.h"
#include "src/catalogue.h"
#include "src/counter_path.h"

// What a counter handle points to. The query owns it, so the handle ends when the query is closed.
struct PdhCounter {
  // Points back to the owner and does not keep it alive.
  PdhQuery* query = nullptr;
  std::string machine;  // empty: this machine
  // Refers into the static catalogue, so it needs no release.
  const qpdh::ObjectDefinition* object = nullptr;
  // Index into both the object's counters and the values of an instance.
  size_t position = 0;
  // "*" stands for all instances. Without a value the object has no instances, as PdhAddCounterW
  // sees to it.
  std::optional<std::string> instance;
  uintptr_t user_data = 0;

  struct Item {
    std::u16string name;
    PDH_RAW_COUNTER raw;
  };
  // Emptied and refilled by a collection, and left empty if the last one found nothing for this
  // counter.
  std::vector<Item> items;  // of the last collection
};

struct PdhQuery {
  uintptr_t user_data = 0;
  // Held by pointer so that the handles given out stay valid when the vector grows.
  std::vector<std::unique_ptr<PdhCounter>> counters;
};

namespace {

// The queries that are open, so that a closed or made-up handle is refused instead of
// being followed.
class OpenQueries {
 public:
  // One registry for the whole process, created on first use.
  static OpenQueries& Instance() {
    static OpenQueries queries;
    return queries;
  }
  // Has to be held while either set is read or changed; the accessors do not lock by themselves.
  std::mutex& mutex() { return mutex_; }
  std::set<PdhQuery*>& set() { return queries_; }
  // The counters of the open queries: values are calculated per instance, so the check
  // of a counter handle is a look-up, not a walk over every query.
  std::set<PdhCounter*>& counters() { return counters_; }

 private:
  std::mutex mutex_;
  std::set<PdhQuery*> queries_;
  std::set<PdhCounter*> counters_;
};

// Looks only at the pointer's value and never follows it, so a stale handle can be tested. The
// caller must hold the registry's mutex.
bool IsOpenCounter(PDH_HCOUNTER counter) {
  return counter && OpenQueries::Instance().counters().count(counter) > 0;
}

// Converts by length, so the input needs no closing NUL.
std::u16string Wide(std::string_view text) {
  icu::UnicodeString wide = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  return std::u16string(wide.getBuffer(), static_cast<size_t>(wide.length()));
}

// Needs a NUL-terminated string that is not null; callers test for null first.
std::string Utf8(const char16_t* text) { return qfn::Utf16ToUtf8(std::u16string_view(text)); }

// A machine argument: "host" or "\\host"; empty for this machine.
std::string MachineName(const char16_t* machine) {
  std::string name = machine ? Utf8(machine) : std::string();
  if (name.substr(0, 2) == "\\\\") name.erase(0, 2);
  return name;
}

// Whether the calling thread may reach the machine named in a path ("" and this
// machine's own names always).
bool MayReach(const std::string& machine) {
  return machine.empty() || qlogon::IsOwnHost(machine) || qlogon::ThreadMayReadHost(machine);
}

// Unlike MayReach it does not ask about the thread's rights, only whether the name means this
// machine.
bool IsLocal(const std::string& machine) { return machine.empty() || qlogon::IsOwnHost(machine); }

// The result of ResolvePath, complete only when that returned PDH_CSTATUS_VALID_DATA.
struct ResolvedPath {
  qpdh::CounterPath parts;
  const qpdh::ObjectDefinition* object = nullptr;
  int position = -1;
};

// Checks from the outside in and returns the status of the first part that fails. The machine
// comes before the object, so a caller without access to it learns nothing about the rest of the
// path.
PDH_STATUS ResolvePath(const char16_t* path, ResolvedPath* resolved) {
  if (!path) return PDH_INVALID_ARGUMENT;
  auto parts = qpdh::ParseCounterPath(Utf8(path));
  if (!parts) return PDH_CSTATUS_BAD_COUNTERNAME;
  if (!MayReach(parts->machine)) return PDH_CSTATUS_NO_MACHINE;
  resolved->object = qpdh::FindObject(parts->object);
  if (!resolved->object) return PDH_CSTATUS_NO_OBJECT;
  resolved->position = resolved->object->FindCounter(parts->counter);
  if (resolved->position < 0) return PDH_CSTATUS_NO_COUNTER;
  // Moved last, because the checks above still read the parts.
  resolved->parts = std::move(*parts);
  return PDH_CSTATUS_VALID_DATA;
}

// The items one counter takes from its object's sample.
void FillItems(PdhCounter* counter, const qpdh::ObjectSample& sample) {
  // Replaces the previous items. Several can match one named instance: three processes called
  // "bash" give three items of that name.
  counter->items.clear();
  for (const auto& instance : sample.instances) {
    std::string name = instance.name;
    if (counter->object->has_instances) {
      if (counter->instance != "*" && counter->instance != instance.name) continue;
    } else {
      // The one instance of an object without instances carries the path's text.
      name = counter->instance.value_or(std::string());
    }
    // The position fits because the catalogue builds the values in the order of the counters.
    const qpdh::RawPair& pair = instance.values[counter->position];
    PDH_RAW_COUNTER raw{};
    raw.CStatus = PDH_CSTATUS_VALID_DATA;
    raw.TimeStamp = sample.time_stamp;
    raw.FirstValue = pair.first;
    raw.SecondValue = pair.second;
    raw.MultiCount = 1;
    counter->items.push_back({Wide(name), raw});
  }
}

// Rounds up to the next multiple of the alignment, which must be a power of two for the mask to
// work: with 8, a size of 41 becomes 48 and 48 stays as it is.
size_t AlignUp(size_t size) {
  return (size + alignof(PDH_RAW_COUNTER_ITEM_W) - 1) & ~(alignof(PDH_RAW_COUNTER_ITEM_W) - 1);
}

}  // namespace

PDH_STATUS PdhOpenQueryA(const char* data_source, uintptr_t user_data, PDH_HQUERY* query) {
  // Only live data is offered, so a data source that is neither null nor empty is refused.
  if (!query || (data_source && *data_source)) return PDH_INVALID_ARGUMENT;
  auto created = std::make_unique<PdhQuery>();
  created->user_data = user_data;
  auto& open = OpenQueries::Instance();
  std::lock_guard<std::mutex> lock(open.mutex());
  *query = created.release();
  // From here on the registry knows the handle, and PdhCloseQuery is what frees the query.
  open.set().insert(*query);
  return PDH_CSTATUS_VALID_DATA;
}

PDH_STATUS PdhCloseQuery(PDH_HQUERY query) {
  auto& open = OpenQueries::Instance();
  std::lock_guard<std::mutex> lock(open.mutex());
  // Erasing is also the check: an unknown, null or already closed handle removes nothing and is
  // refused before it is followed.
  if (!open.set().erase(query)) return PDH_INVALID_HANDLE;
  // The counter handles must leave the registry before the delete frees the counters, or they
  // would still pass as open.
  for (const auto& counter : query->counters) open.counters().erase(counter.get());
  delete query;
  return PDH_CSTATUS_VALID_DATA;
}

PDH_STATUS PdhAddCounterW(PDH_HQUERY query, const char16_t* path, uintptr_t user_data,
                          PDH_HCOUNTER* counter) {
  // The handle is written only on success; on an error the caller's variable keeps its content.
  if (!counter) return PDH_INVALID_ARGUMENT;
  ResolvedPath resolved;
  PDH_STATUS status = ResolvePath(path, &resolved);
  if (status != PDH_CSTATUS_VALID_DATA) return status;
  // A named instance may come later (processes start); an object with instances needs
  // one named.
  if (resolved.object->has_instances && !resolved.parts.instance) return PDH_CSTATUS_NO_INSTANCE;
  auto& open = OpenQueries::Instance();
  std::lock_guard<std::mutex> lock(open.mutex());
  if (!open.set().count(query)) return PDH_INVALID_HANDLE;
  auto added = std::make_unique<PdhCounter>();
  added->query = query;
  // This machine's own names are stored as empty, so a collection does not look for a connection
  // to them.
  added->machine = IsLocal(resolved.parts.machine) ? std::string() : resolved.parts.machine;
  added->object = resolved.object;
  added->position = static_cast<size_t>(resolved.position);
  added->instance = resolved.parts.instance;
  added->user_data = user_data;
  *counter = added.get();
  // Registered before the move below, which empties added; the address itself stays the same.
  open.counters().insert(added.get());
  query->counters.push_back(std::move(added));
  return PDH_CSTATUS_VALID_DATA;
}

PDH_STATUS PdhCollectQueryData(PDH_HQUERY query) {
  {
    auto& open = OpenQueries::Instance();
    std::lock_guard<std::mutex> lock(open.mutex());
    if (!open.set().count(query)) return PDH_INVALID_HANDLE;
  }
  // Reading the machine's files takes a while: the lock only guards the handle check, and
  // a query is collected by one thread at a time, as its owner serialises its uses.
  // One sample per object, shared by its counters.
  std::map<const qpdh::ObjectDefinition*, std::unique_ptr<qpdh::ObjectSample>> samples;
  bool any = false;
  for (auto& counter : query->counters) {
    // Cleared before the connection is checked, so that a counter skipped here does not keep
    // values of an earlier collection.
    counter->items.clear();
    // A remote host is read over its connection, whichever thread collects.
    if (!counter->machine.empty() && !qlogon::IsHostConnected(counter->machine)) continue;
    auto& sample = samples[counter->object];
    if (!sample) {
      sample = std::make_unique<qpdh::ObjectSample>();
      // A failed reading leaves an empty sample in the map, so the object's other counters find it
      // there and do not try again.
      if (!counter->object->sample(sample.get())) sample->instances.clear();
    }
    FillItems(counter.get(), *sample);
    any = any || !counter->items.empty();
  }
  // One counter with at least one item makes the collection a success; the others may be empty.
  return any ? PDH_CSTATUS_VALID_DATA : PDH_NO_DATA;
}

// Meant to be called twice: first to learn the size, then with a buffer that large. The names lie
// behind the array in the same buffer, so they live as long as it does.
PDH_STATUS PdhGetRawCounterArrayW(PDH_HCOUNTER counter, uint32_t* buffer_size, uint32_t* item_count,
                                  PDH_RAW_COUNTER_ITEM_W* buffer) {
  if (!buffer_size || !item_count) return PDH_INVALID_ARGUMENT;
  auto& open = OpenQueries::Instance();
  std::lock_guard<std::mutex> lock(open.mutex());
  if (!IsOpenCounter(counter)) return PDH_INVALID_HANDLE;
  const auto& items = counter->items;
  if (items.empty()) {
    *item_count = 0;
    return PDH_NO_DATA;
  }
  size_t needed = AlignUp(items.size() * sizeof(PDH_RAW_COUNTER_ITEM_W));
  // Names are counted with their NULs: "0" and "_Total" need 2 + 7 characters, 18 bytes.
  for (const auto& item : items) needed += (item.name.size() + 1) * sizeof(char16_t);
  if (needed > UINT32_MAX) return PDH_INSUFFICIENT_BUFFER;
  // A null or short buffer is not written to; the size in bytes and the number of items are still
  // reported.
  if (!buffer || *buffer_size < needed) {
    *buffer_size = static_cast<uint32_t>(needed);
    *item_count = static_cast<uint32_t>(items.size());
    return PDH_MORE_DATA;
  }
  auto* names = reinterpret_cast<char16_t*>(reinterpret_cast<char*>(buffer) +
                                            AlignUp(items.size() * sizeof(*buffer)));
  for (size_t i = 0; i < items.size(); ++i) {
    buffer[i].szName = names;
    buffer[i].RawValue = items[i].raw;
    std::memcpy(names, items[i].name.c_str(), (items[i].name.size() + 1) * sizeof(char16_t));
    names += items[i].name.size() + 1;
  }
  *buffer_size = static_cast<uint32_t>(needed);
  *item_count = static_cast<uint32_t>(items.size());
  return PDH_CSTATUS_VALID_DATA;
}

PDH_STATUS PdhCalculateCounterFromRawValue(PDH_HCOUNTER counter, uint32_t format,
                                           const PDH_RAW_COUNTER* raw,
                                           const PDH_RAW_COUNTER* previous,
                                           PDH_FMT_COUNTERVALUE* value) {
  // previous may be null here, as some types do without it.
  if (!raw || !value) return PDH_INVALID_ARGUMENT;
  qpdh::CounterType type;
  {
    auto& open = OpenQueries::Instance();
    std::lock_guard<std::mutex> lock(open.mutex());
    if (!IsOpenCounter(counter)) return PDH_INVALID_HANDLE;
    // The type is copied out so that the calculation can run without the lock.
    type = counter->object->counters[counter->position].type;
  }
  // Set first, so that the early returns below leave the value marked as invalid.
  value->CStatus = PDH_CSTATUS_INVALID_DATA;
  if (qpdh::NeedsPreviousSample(type) && !previous) return PDH_CSTATUS_INVALID_DATA;
  double result = 0;
  switch (type) {
    case qpdh::CounterType::kRaw32:
      // Keeps the low 32 bits and reads them as a signed number.
      result = static_cast<int32_t>(raw->FirstValue);
      break;
    case qpdh::CounterType::kRaw64:
      result = static_cast<double>(raw->FirstValue);
      break;
    case qpdh::CounterType::kPerSecond: {
      int64_t elapsed = raw->TimeStamp - previous->TimeStamp;
      // Two samples with the same time stamp, or passed in the wrong order, have no rate.
      if (elapsed <= 0) return PDH_CALC_NEGATIVE_DENOMINATOR;
      int64_t delta = raw->FirstValue - previous->FirstValue;
      if (delta < 0) return PDH_CALC_NEGATIVE_VALUE;
      // The time is in 100-ns units, hence the factor: 500 events in 5000000 units, half a second,
      // give 1000 per second.
      result = static_cast<double>(delta) * 1e7 / static_cast<double>(elapsed);
      break;
    }
    case qpdh::CounterType::kTimer100ns:
    case qpdh::CounterType::kTimer100nsInverse: {
      int64_t base = raw->SecondValue - previous->SecondValue;
      if (base <= 0) return PDH_CALC_NEGATIVE_DENOMINATOR;
      int64_t delta = raw->FirstValue - previous->FirstValue;
      if (delta < 0) return PDH_CALC_NEGATIVE_VALUE;
      // A process that used 15000000 units of processor time in 10000000 units comes to 150 here;
      // the cap comes later.
      result = 100.0 * static_cast<double>(delta) / static_cast<double>(base);
      // Idle for 3000000 of 10000000 units gives 70. The lower bound keeps an idle share above 100
      // from yielding a negative value.
      if (type == qpdh::CounterType::kTimer100nsInverse) result = std::max(0.0, 100.0 - result);
      break;
    }
    case qpdh::CounterType::kRawFraction:
      // Happens when the denominator could not be read and was taken as 0.
      if (raw->SecondValue <= 0) return PDH_CALC_NEGATIVE_DENOMINATOR;
      result = 100.0 * static_cast<double>(raw->FirstValue) / static_cast<double>(raw->SecondValue);
      break;
  }
  // The 150 percent of a busy process becomes 100 unless PDH_FMT_NOCAP100 is set. Rates and plain
  // numbers are not capped.
  if (qpdh::IsPercentage(type) && !(format & PDH_FMT_NOCAP100)) result = std::min(result, 100.0);
  // If several format bits are set, double goes before large and large before long. The integer
  // formats cut the fraction, so 99.9 becomes 99.
  if (format & PDH_FMT_DOUBLE) {
    value->doubleValue = result;
  } else if (format & PDH_FMT_LARGE) {
    value->largeValue = static_cast<int64_t>(result);
  } else if (format & PDH_FMT_LONG) {
    // Limits the value before the cast, because converting a double outside the range of the
    // integer is undefined.
    value->longValue = static_cast<int32_t>(std::clamp(result, -2147483648.0, 2147483647.0));
  } else {
    return PDH_INVALID_ARGUMENT;
  }
  value->CStatus = PDH_CSTATUS_VALID_DATA;
  return PDH_CSTATUS_VALID_DATA;
}

// The length is in characters and includes the closing NUL. It is reported both on success and
// when the buffer is missing or too short.
PDH_STATUS PdhLookupPerfNameByIndexW(const char16_t* machine, uint32_t index, char16_t* buffer,
                                     uint32_t* chars) {
  if (!chars) return PDH_INVALID_ARGUMENT;
  if (!MayReach(MachineName(machine))) return PDH_CSTATUS_NO_MACHINE;
  const char* name = qpdh::NameOfIndex(index);
  if (!name) return PDH_INVALID_ARGUMENT;
  std::u16string wide = Wide(name);
  if (!buffer || *chars < wide.size() + 1) {
    *chars = static_cast<uint32_t>(wide.size() + 1);
    return PDH_MORE_DATA;
  }
  std::memcpy(buffer, wide.c_str(), (wide.size() + 1) * sizeof(char16_t));
  *chars = static_cast<uint32_t>(wide.size() + 1);
  return PDH_CSTATUS_VALID_DATA;
}

// Stricter than adding a counter: a named instance has to exist at this moment, so the object is
// sampled. "*" is accepted without sampling.
PDH_STATUS PdhValidatePathW(const char16_t* path) {
  ResolvedPath resolved;
  PDH_STATUS status = ResolvePath(path, &resolved);
  if (status != PDH_CSTATUS_VALID_DATA) return status;
  const auto& instance = resolved.parts.instance;
  if (!resolved.object->has_instances) return instance ? PDH_CSTATUS_NO_INSTANCE : status;
  if (!instance) return PDH_CSTATUS_NO_INSTANCE;
  if (*instance == "*") return status;
  qpdh::ObjectSample sample;
  if (!resolved.object->sample(&sample)) return PDH_CSTATUS_NO_INSTANCE;
  for (const auto& one : sample.instances)
    if (one.name == *instance) return status;
  return PDH_CSTATUS_NO_INSTANCE;
}

namespace qpdh {

// Returns system error codes instead of PDH statuses, with 0 for success, and measures in bytes
// rather than characters.
uint32_t RegQueryCounter009(const char16_t* machine, char16_t* buffer, uint32_t* bytes) {
  if (!bytes) return qlogon::ERROR_INVALID_PARAMETER;
  if (!MayReach(MachineName(machine))) return kErrorBadNetPath;
  std::u16string text = Counter009();
  size_t needed = text.size() * sizeof(char16_t);
  if (!buffer || *bytes < needed) {
    *bytes = static_cast<uint32_t>(needed);
    return kErrorMoreData;
  }
  // Copies by size, because the text holds NULs between its strings and a string copy would stop
  // at the first.
  std::memcpy(buffer, text.data(), needed);
  *bytes = static_cast<uint32_t>(needed);
  return 0;
}

}  // namespace qpdh
