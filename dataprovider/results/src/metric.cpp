/*
 * Holds the names, formula, operands and expression tree of a metric, and translates numeric
 * values through a table parsed from text. The raw type must already be NUMERIC_DATA when the map
 * text is set, otherwise the text is refused. Parsing fills the default value and the entries that
 * later look-ups search in order; a malformed text ends the process.
 */
#include "gnxhost_results/metric.h"

#include <cstdlib>

#include "gnxhost_results/expression.h"
#include "gnxhost_runtime/string_buffer.h"
#include "gnxhost_runtime/trace.h"
#include "numbers.h"

namespace gnxhost {

namespace {
constexpr size_t kMapGrowth = 10;

// The next token that is not empty (several blanks in a row give empty ones), or null.
const char* nextWord(StringBufferTokenizer& words) {
  const char* word;
  while ((word = words.nextToken()) != nullptr && *word == '\0') {
  }
  return word;
}
}  // namespace

Metric::Metric() = default;
Metric::~Metric() = default;

// A null name is replaced by a fixed text, so the assignment to name_ never sees a null pointer.
void Metric::setPortavaName(const char* name) {
  GNX_TRACE_BLOCK();
  if (!name) {
    GNX_TRACE(trace::kState, "error: Passed in null portava metric name. exiting\n");
    name = "Unknown Portava Name";
  }
  name_ = name;
}

void Metric::setMetricName(const char* name) {
  GNX_TRACE_BLOCK();
  if (!name) {
    GNX_TRACE(trace::kState, "Error: Passed in null metric name\n");
    name = "Unknown Metric Name";
  }
  metric_name_ = name;
}

void Metric::setExpression(std::unique_ptr<Expression> tree) { expression_ = std::move(tree); }

// Null removes the formula, whereas an empty text is stored as a formula.
void Metric::setFormula(const char* text) {
  if (text)
    formula_ = text;
  else
    formula_.reset();
}

// A null operand leaves the earlier one in place, but the operator is replaced on each call.
void Metric::setOperands(const char* first, const char* second, char op) {
  if (first) first_operand_ = first;
  if (second) second_operand_ = second;
  operator_ = op;
}

void Metric::setMapSourceData(const char* text) {
  GNX_TRACE_BLOCK();
  if (!text) return;
  if (raw_type_ != NUMERIC_DATA) {
    GNX_TRACE(trace::kError, "Error: metric is not of numeric type: %s %d\n", getMetricName(),
              metric_type_);
    return;
  }
  // Setting map_source_ also marks the metric as mapped for findMappedValue. Default and entries
  // are reset first, so a second call replaces the earlier map instead of adding to it.
  map_source_ = text;
  default_mapped_value_ = 0;
  map_entries_.clear();
  parseMapArgs(text);
}

// The text is a default followed by triples of op, match and result. "9 0 5 50" gives the default
// 9 and one entry that turns 5 into 50. A default alone is valid and leaves the table empty.
void Metric::parseMapArgs(const char* text) {
  GNX_TRACE_BLOCK();
  StringBufferTokenizer words(text, " ", true);
  const char* first = nextWord(words);
  if (!first) {
    GNX_TRACE(trace::kError, "Error in reading Mapped Data input: %s", text);
    std::exit(kExitMapMissingDefault);
  }
  default_mapped_value_ = LeadingInt32(first);
  map_entries_.reserve(kMapGrowth);
  while (const char* op_word = nextWord(words)) {
    MappedValue entry{LeadingInt32(op_word), 0, 0};
    // Each word is read before the next: the tokenizer reuses its token buffer.
    const char* match = nextWord(words);
    if (match) entry.match = LeadingInt32(match);
    const char* result = match ? nextWord(words) : nullptr;
    if (result) entry.result = LeadingInt32(result);
    // A triple cut short or an op outside 0 to 5 ends the process. A word without leading digits
    // is no error, since LeadingInt32 reads it as 0.
    if (!match || !result || entry.op < 0 || entry.op > 5) {
      GNX_TRACE(trace::kError, "Error in converting map data input: %s", text);
      std::exit(kExitMapBadEntry);
    }
    GNX_TRACE(trace::kDetail, "Parsed Values: %d %d %d", entry.op, entry.match, entry.result);
    if (map_entries_.size() == map_entries_.capacity())
      map_entries_.reserve(map_entries_.size() + kMapGrowth);
    map_entries_.push_back(entry);
  }
}

int32_t Metric::findMappedValue(int32_t value) const {
  GNX_TRACE_BLOCK();
  if (raw_type_ != NUMERIC_DATA || !map_source_) {
    GNX_TRACE(trace::kState, "error: calling findMappedValue on a non-MAP_DATA item\n");
    return default_mapped_value_;
  }
  // The first match in text order wins: with 5 mapped to 50 and later to 60, the value 5 gives 50.
  for (const MappedValue& entry : map_entries_) {
    bool equal = entry.match == value;
    GNX_TRACE(trace::kDetail, "%s: Comparing %d and %d = %d\n", getName(), entry.match, value,
              equal ? 1 : 0);
    if (equal) return entry.result;
  }
  return default_mapped_value_;
}

}  // namespace gnxhost
