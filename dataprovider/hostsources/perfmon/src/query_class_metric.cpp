/*
 * Handles one performance counter, from its English name to a formatted value. init() translates
 * the name through the index dictionary and builds the path under which QueryClass adds the
 * counter to its query. On each collection updateValues() reads the raw values of all instances
 * and keeps the sample before. getInstanceNames() and calculate() then read those two arrays by
 * position, so updateValues() has to run first.
 */
#include "gnxhost_perfmon/query_class_metric.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "gnxhost_perfmon/index_dictionary.h"
#include "gnxhost_runtime/trace.h"
#include "gnxhost_runtime/utilities.h"

namespace gnxhost {

namespace {

// The candidate path buffer holds 2,048 wide characters with the terminator.
constexpr size_t kMaxPathChars = 2047;
// A name looked up by index fits 1,024 wide characters with the terminator.
constexpr uint32_t kNameChars = 1025;
// No counter of this machine has so many instances; a larger answer is refused.
constexpr uint64_t kMaxRawArrayBytes = 256u * 1024 * 1024;
// PDH answers a size request with the size it needs; a few rounds settle any change.
constexpr int kMaxSizeRounds = 16;

}  // namespace

// Puts the PDH path together from its parts. Host "winbox", object "Process", instance "*" and
// counter "ID Process" give \\winbox\Process(*)\ID Process. A null host leaves out the machine
// part, and a null instance leaves out the parentheses.
std::u16string QueryClassMetric::BuildPath(const char16_t* host, const char16_t* object,
                                           const char16_t* instance,
                                           const std::u16string& counter) const {
  std::u16string path;
  if (host) path = u"\\\\" + std::u16string(host);
  path += u"\\" + std::u16string(object ? object : u"");
  if (instance) path += u"(" + std::u16string(instance) + u")";
  path += u"\\" + counter;
  return path;
}

PDH_STATUS QueryClassMetric::ValidateCandidate(const std::u16string& path) {
  // An overlong path is refused without asking PDH, and init() goes on to the next index.
  if (path.size() > kMaxPathChars) return PDH_CSTATUS_BAD_COUNTERNAME;
  return PdhValidatePathW(path.c_str());
}

bool QueryClassMetric::getTranslatedPDHClassName(int32_t index, const char16_t* host) {
  GNX_TRACE_FUNCTION();
  char16_t name[kNameChars] = {};
  uint32_t chars = kNameChars;
  PDH_STATUS status = PdhLookupPerfNameByIndexW(host, static_cast<uint32_t>(index), name, &chars);
  if (status != 0) {
    GNX_TRACE(trace::kError, "Error on PdhLookupPerfNameByIndex %08X\n", status);
    GNX_TRACE(trace::kError, "Metric with index %d does not exist on host %s?\n", index,
              host ? Utilities::wideToUtf8(host).c_str() : "localhost");
    return false;
  }
  if (name[0] == u'\0') {
    GNX_TRACE(trace::kError,
              "PdhLookupPerfNameByIndexW() returned empty string, this is a known PDH bug on "
              "some versions of Windows.\n");
    return false;
  }
  translated_ = std::u16string(name);
  return true;
}

// Tries the indexes of the English name one by one, because one name can have several. For "230
// 232" it looks up 230 and checks the resulting path, and goes on to 232 only if that fails.
// Without any usable index the English name is taken.
void QueryClassMetric::init(const char16_t* host, const char16_t* translated_object,
                            const char16_t* instance, QueryClass* group,
                            IndexDictionary* dictionary) {
  GNX_TRACE_FUNCTION();
  group_ = group;
  dictionary_ = dictionary;
  const char* english = getMetricName() ? getMetricName() : "";
  const char* indexes = dictionary ? dictionary->lookupIndexValue(english) : nullptr;
  if (!indexes) {
    GNX_TRACE(trace::kError, "%s\n", std::string(60, '*').c_str());
    GNX_TRACE(trace::kError, "Invalid index value for metric %s.\n", english);
    GNX_TRACE(trace::kError, "This means the class was never installed.\n");
    GNX_TRACE(trace::kError, "Will try and continue on with the English metric name.\n");
    GNX_TRACE(trace::kError, "%s\n", std::string(60, '*').c_str());
    translated_ = Utilities::utf8ToWide(english);
  } else {
    const char* cursor = indexes;
    while (*cursor) {
      char* end = nullptr;
      long index = std::strtol(cursor, &end, 10);
      // No digits were read, so the cursor would never move on; leaving the loop is what ends it.
      if (end == cursor) break;
      cursor = *end == ' ' ? end + 1 : end;
      // Cleared for each index, so that a failed lookup does not leave the name of an earlier
      // index behind. A name that was found but did not validate stays if it was the last one
      // tried.
      translated_.reset();
      if (!getTranslatedPDHClassName(static_cast<int32_t>(index), host)) continue;
      std::u16string candidate = BuildPath(host, translated_object, instance, *translated_);
      PDH_STATUS status = ValidateCandidate(candidate);
      if (status == 0) break;
      if (status == PDH_CSTATUS_NO_INSTANCE) {
        // An object without instances validates without the instance part.
        status = ValidateCandidate(BuildPath(host, translated_object, nullptr, *translated_));
        if (status == 0) break;
      }
      GNX_TRACE(trace::kError, "Error is %08x\n", status);
    }
    if (!translated_) {
      GNX_TRACE(trace::kError, "%s\n", std::string(44, '*').c_str());
      GNX_TRACE(trace::kError,
                "A translated name was not found for index %s metric (%s).  Continuing with "
                "English Name.\n",
                indexes, english);
      GNX_TRACE(trace::kError, "%s\n", std::string(44, '*').c_str());
      translated_ = Utilities::utf8ToWide(english);
    }
  }
  // Always with the instance part, also when only the form without it validated.
  if (!path_) path_ = BuildPath(host, translated_object, instance, *translated_);
}

// Replaces the buffer with one of at least the given number of bytes. The size is rounded up to
// whole items because PDH stores the instance names behind the items, so it need not be a multiple
// of the item size. When the size is refused the old buffer stays as it is.
bool QueryClassMetric::Allocate(RawArray* array, uint64_t bytes, bool keep) {
  // This limit also ensures that the size fits the 32-bit capacity below.
  if (bytes > kMaxRawArrayBytes) return false;
  size_t items = static_cast<size_t>((bytes + sizeof(PDH_RAW_COUNTER_ITEM_W) - 1) /
                                     sizeof(PDH_RAW_COUNTER_ITEM_W));
  auto fresh = std::make_unique<PDH_RAW_COUNTER_ITEM_W[]>(items == 0 ? 1 : items);
  if (keep && array->items)
    std::memcpy(fresh.get(), array->items.get(), std::min<uint64_t>(array->capacity, bytes));
  array->items = std::move(fresh);
  array->capacity = static_cast<uint32_t>(bytes);
  return true;
}

void QueryClassMetric::updateValues() {
  GNX_TRACE_FUNCTION();
  // Swapping saves a copy: the last sample becomes the previous one, and the older buffer is
  // reused for the new sample.
  std::swap(previous_, current_);
  current_.count = 0;
  // The buffer kept for reuse is offered at its full allocation.
  current_.size = current_.items ? current_.capacity : 0;

  uint32_t size = current_.size;
  uint32_t count = 0;
  // On the first call there is no buffer and the size is 0, so PDH answers with the size it needs.
  PDH_STATUS status = PdhGetRawCounterArrayW(counter_, &size, &count, current_.items.get());
  int rounds = 0;
  while ((status == PDH_MORE_DATA || size > current_.capacity) && rounds++ < kMaxSizeRounds) {
    bool allocated = true;
    // If PDH asks for 1000 bytes, 1200 are allocated. The sum is done in 64 bits so that a large
    // request cannot wrap round.
    if (size > current_.capacity) {
      // A fifth more than asked for, so that a few new instances still fit next time.
      allocated = Allocate(&current_, uint64_t{size} + size / 5, false);
    } else if (size == current_.capacity) {
      // PDH wants more although the buffer already has the size it names, so the buffer is
      // doubled.
      allocated = Allocate(&current_, uint64_t{size} * 2, true);
    }
    // A smaller size is simply asked with again.
    if (!allocated) break;
    // Offers the whole buffer in the next call, not just the size PDH asked for.
    size = std::max(size, current_.capacity);
    status = PdhGetRawCounterArrayW(counter_, &size, &count, current_.items.get());
  }
  if (status == 0 && size <= current_.capacity) {
    current_.size = size;
    current_.count = count;
  } else {
    GNX_TRACE(trace::kError, "Error retrieving raw counter array %08x\n", status);
    // With a count of 0 this sample yields no names and no values, and the next collection finds
    // no earlier values in it.
    current_.count = 0;
  }
}

// Appends one name per item in array order, so a name's index is also the position that
// calculate() expects. In numeric mode the raw value becomes the name: a process with identifier
// 1234 is called "1234".
void QueryClassMetric::getInstanceNames(std::vector<std::string>* names, bool numeric) const {
  if (!current_.items) return;
  for (uint32_t i = 0; i < current_.count; ++i) {
    const PDH_RAW_COUNTER_ITEM_W& item = current_.items[i];
    if (numeric) {
      // The longest 64-bit number takes 20 characters with its sign, so 32 leave room for the
      // terminator.
      char text[32];
      std::snprintf(text, sizeof text, "%" PRId64, item.RawValue.FirstValue);
      names->push_back(text);
    } else {
      names->push_back(Utilities::wideToUtf8(item.szName ? item.szName : u""));
    }
  }
}

std::unique_ptr<ResultMetric> QueryClassMetric::calculate(int32_t position, int32_t old) const {
  GNX_TRACE_BLOCK();
  const PDH_RAW_COUNTER* now = nullptr;
  if (current_.items && position >= 0 && static_cast<uint32_t>(position) < current_.count)
    now = &current_.items[position].RawValue;
  // An old index of -1, for an instance not seen before, leaves this null. Rate counters need two
  // samples, so PDH reports an error for them and the value becomes 0.
  const PDH_RAW_COUNTER* before = nullptr;
  if (previous_.items && old >= 0 && static_cast<uint32_t>(old) < previous_.count)
    before = &previous_.items[old].RawValue;
  if (!now) {
    GNX_TRACE(trace::kDetail, "Metric %s No current value found\n", getName() ? getName() : "");
    return std::make_unique<ResultMetric>(this, int32_t{0});
  }
  // Both scale and precision must be set for a floating-point result; otherwise the value is a
  // 64-bit integer.
  bool as_double = getScale() != 0 && getPrecision() != 0;
  // The flag lifts PDH's cap at 100, which a process busy on several processors can exceed.
  uint32_t format = (as_double ? PDH_FMT_DOUBLE : PDH_FMT_LARGE) | PDH_FMT_NOCAP100;
  PDH_FMT_COUNTERVALUE value{};
  PDH_STATUS status = PdhCalculateCounterFromRawValue(counter_, format, now, before, &value);
  if (status != 0) {
    GNX_TRACE(trace::kDetail, "Error formatting counter value %s %08x\n",
              getMetricName() ? getMetricName() : "", status);
    return std::make_unique<ResultMetric>(this, int32_t{0});
  }
  if (as_double) return std::make_unique<ResultMetric>(this, value.doubleValue);
  return std::make_unique<ResultMetric>(this, int64_t{value.largeValue});
}

}  // namespace gnxhost
