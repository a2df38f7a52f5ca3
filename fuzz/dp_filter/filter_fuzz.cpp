// Fuzz entry of filter expressions: a mutated filter text is parsed and, when it parses,
// evaluated against a fixed row with text, numeric and missing attributes.
//
// Input: one flag byte (bit 0: every trace level on), then the filter text. The text is
// handed over without a terminating NUL, so a read past its end is seen.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "gnxhost_results/filter_expression.h"
#include "gnxhost_results/metric.h"
#include "gnxhost_results/result_instance.h"
#include "gnxhost_results/result_metric.h"
#include "qfn/ras1.h"

namespace {

void discard(void*, const char*, size_t) {}

struct FixedRow {
  gnxhost::Metric state, name, count;
  std::unique_ptr<gnxhost::ResultInstance> row;
  FixedRow() {
    struct {
      gnxhost::Metric* metric;
      const char* name;
      int32_t type;
    } columns[] = {{&state, "STATE", 1}, {&name, "NAME", 1}, {&count, "COUNT", 0}};
    for (auto& c : columns) {
      c.metric->setPortavaName(c.name);
      c.metric->setMetricName(c.name);
      c.metric->setRawMetricType(c.type);
    }
    row = std::make_unique<gnxhost::ResultInstance>("row", 3);
    row->addMetric(std::make_unique<gnxhost::ResultMetric>(&state, "Running"));
    row->addMetric(std::make_unique<gnxhost::ResultMetric>(&name, "it's"));
    row->addMetric(std::make_unique<gnxhost::ResultMetric>(&count, int32_t{5}));
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const FixedRow* fixed = [] {
    RAS1_SetWriter(discard, nullptr);
    return new FixedRow;
  }();
  if (size < 1 || size > 8192) return 0;
  RAS1_Configure((data[0] & 1) ? "ALL" : "NONE");
  // A copy of exactly the text's bytes, so that the sanitizer sees any read past them.
  std::vector<char> text(data + 1, data + size);
  gnxhost::FilterExpression expression(std::string_view(text.data(), text.size()));
  int32_t error = 0;
  (void)expression.evaluate(fixed->row.get(), &error);
  (void)expression.dump();
  return 0;
}
