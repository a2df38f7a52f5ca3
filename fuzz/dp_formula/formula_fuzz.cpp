// Fuzz entry of the formula language: a mutated formula is parsed and, when it parses,
// evaluated over a fixed row in three collections, for a numeric, a text and a delta
// attribute.
//
// Input: one flag byte (bit 0: every trace level on; bits 1-2: the derived attribute's
// type), then the formula.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "gnxhost_results/expression.h"
#include "gnxhost_results/metric.h"
#include "gnxhost_results/result_instance.h"
#include "gnxhost_results/result_metric.h"
#include "qfn/ras1.h"
#include "qfuzz/silent_trace.h"

namespace {

// The metrics are members because row() hands out their addresses, so this object has to outlive
// the rows it makes.
struct FixedRow {
  gnxhost::Metric a, b, big, unsigned_big, ratio, text, name;
  // Indexed by raw metric type: derived[i] is registered with type i, which lets the entry point
  // pick a type by index.
  gnxhost::Metric derived[3];
  FixedRow() {
    struct {
      gnxhost::Metric* metric;
      const char* name;
      int32_t type;
    } columns[] = {{&a, "a", 0},     {&b, "b", 0},          {&big, "big", 9},
                   {&unsigned_big, "ubig", 9}, {&ratio, "ratio", 0}, {&text, "text", 1},
                   {&name, "name", 1}, {&derived[0], "d0", 0}, {&derived[1], "d1", 1},
                   {&derived[2], "d2", 2}};
    for (auto& c : columns) {
      c.metric->setPortavaName(c.name);
      c.metric->setMetricName(c.name);
      c.metric->setRawMetricType(c.type);
    }
    name.setIsKey(true);
  }
  // Builds a new row per collection; for 0, 1 and 2, a is 7, 8, 9 and ratio is 0, 0.25, 0.5.
  std::unique_ptr<gnxhost::ResultInstance> row(int collection) const {
    auto r = std::make_unique<gnxhost::ResultInstance>("row", 7);
    // The key value stays "disk" for collections 0 and 1, then changes to "other" in collection 2.
    r->addMetric(std::make_unique<gnxhost::ResultMetric>(&name, collection == 2 ? "other" : "disk"));
    r->addMetric(std::make_unique<gnxhost::ResultMetric>(&a, int32_t{7 + collection}));
    r->addMetric(std::make_unique<gnxhost::ResultMetric>(&b, int32_t{-3}));
    // The int64_t operand is needed: shifting a 32-bit int by 40 would be undefined.
    r->addMetric(std::make_unique<gnxhost::ResultMetric>(&big, int64_t{1} << 40));
    r->addMetric(std::make_unique<gnxhost::ResultMetric>(&unsigned_big, ~uint64_t{0}));
    r->addMetric(std::make_unique<gnxhost::ResultMetric>(&ratio, 0.25 * collection));
    r->addMetric(std::make_unique<gnxhost::ResultMetric>(&text, "a,b;c"));
    return r;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const FixedRow* fixed = [] {
    qfuzz::SilenceTrace();
    return new FixedRow;
  }();
  if (size < 1 || size > 4096) return 0;
  RAS1_Configure((data[0] & 1) ? "ALL" : "NONE");
  // Two bits give 0 to 3, and the remainder folds 3 onto 0: flag byte 0x06 picks derived[0], 0x04
  // picks derived[2].
  const gnxhost::Metric* derived = &fixed->derived[((data[0] >> 1) & 3) % 3];
  // Passed on as a C string, so the formula ends at its first NUL.
  std::string formula(reinterpret_cast<const char*>(data + 1), size - 1);
  gnxhost::ExpressionParse parse = gnxhost::parseExpression(formula.c_str());
  if (!parse.root) return 0;
  // Declared outside the loop so that all three collections share one table, while each input
  // starts with a new one.
  gnxhost::ExpressionStorage storage;
  for (int collection = 0; collection < 3; ++collection) {
    auto row = fixed->row(collection);
    parse.root->calculate(derived, row.get(), storage.table());
    (void)parse.root->getDoubleValue();
    (void)parse.root->getStringValue();
  }
  return 0;
}
