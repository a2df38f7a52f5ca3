// Reading a 1 MB agent definition (200 groups of 50 metrics with formulas) through the
// data provider's XML reader and metric reader, against expat parsing the same bytes;
// and formula evaluation per row against the same formulas written in C++. The ratio of
// each pair is printed from the same runs.
#include <benchmark/benchmark.h>
#include <expat.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "gnxhost_results/expression.h"
#include "gnxhost_results/metric.h"
#include "gnxhost_results/result_instance.h"
#include "gnxhost_results/result_metric.h"
#include "gnxhost_runtime/xml_parser.h"
#include "qbench/bench_run.h"
#include "qbench/peer_ratio.h"

namespace {

const char* const kFormulas[] = {
    "(Used + Free) * 100 / Total", "Used % Total", "max(Used, Free, Total)", "Name + \"-disk\"",
    "trend(last(Used, 5))",
};

const std::string& definition() {
  static const std::string document = [] {
    std::string d = "<?xml version=\"1.0\"?>\n<agent name=\"bench\">\n";
    for (int g = 0; g < 200; ++g) {
      d += "  <attributeGroup name=\"Group" + std::to_string(g) + "\">\n";
      for (int m = 0; m < 50; ++m) {
        std::string formula = kFormulas[m % 5];
        std::string escaped;
        for (char c : formula) escaped += c == '"' ? std::string("&quot;") : std::string(1, c);
        d += "    <metric name=\"M" + std::to_string(m) + "\" metricName=\"m" + std::to_string(m) +
             "\" type=\"NUMERIC_64BIT_DATA\" visible=\"true\" size=\"8\" formula=\"" + escaped + "\"/>\n";
      }
      d += "  </attributeGroup>\n";
    }
    d += "</agent>\n";
    return d;
  }();
  return document;
}

class MetricReader : public gnxhost::XMLConfigParser {
 public:
  void startElement(const char* name, const gnxhost::StringHashtable& attributes) override {
    if (std::strcmp(name, "metric") != 0) return;
    gnxhost::Metric metric;
    initializeMetric(&metric, attributes);
    ++metrics;
  }
  int metrics = 0;
};

int readWithReader() {
  std::string copy = definition();
  MetricReader reader;
  if (!gnxhost::SimpleXMLParser(&reader).parse(copy.data())) return -1;
  return reader.metrics;
}

int readWithExpat() {
  int metrics = 0;
  XML_Parser parser = XML_ParserCreate("UTF-8");
  XML_SetUserData(parser, &metrics);
  XML_SetStartElementHandler(parser, [](void* user, const XML_Char* name, const XML_Char** attributes) {
    if (std::strcmp(name, "metric") != 0) return;
    size_t bytes = 0;
    for (int i = 0; attributes[i]; ++i) bytes += std::strlen(attributes[i]);
    benchmark::DoNotOptimize(bytes);
    ++*static_cast<int*>(user);
  });
  const bool parsed = XML_Parse(parser, definition().data(), static_cast<int>(definition().size()),
                                1) == XML_STATUS_OK;
  XML_ParserFree(parser);
  if (!parsed) return -1;
  return metrics;
}

void BM_ReaderAndMetricReader(benchmark::State& state) {
  int metrics = 0;
  for (auto _ : state)
    if (!qbench::Require(state, (metrics = readWithReader()) > 0, "the definition did not parse"))
      break;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * definition().size()));
  state.counters["metrics"] = metrics;
}
BENCHMARK(BM_ReaderAndMetricReader)->Unit(benchmark::kMillisecond);

void BM_Expat(benchmark::State& state) {
  int metrics = 0;
  for (auto _ : state)
    if (!qbench::Require(state, (metrics = readWithExpat()) > 0, "the definition did not parse"))
      break;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * definition().size()));
  state.counters["metrics"] = metrics;
}
BENCHMARK(BM_Expat)->Unit(benchmark::kMillisecond);

// One row of the attributes the formulas name.
struct Row {
  gnxhost::Metric name, used, free, total;
  std::unique_ptr<gnxhost::ResultInstance> instance;
  Row() {
    struct {
      gnxhost::Metric* m;
      const char* n;
      int32_t type;
    } columns[] = {{&name, "Name", 1}, {&used, "Used", 9}, {&free, "Free", 9}, {&total, "Total", 0}};
    for (auto& c : columns) {
      c.m->setPortavaName(c.n);
      c.m->setMetricName(c.n);
      c.m->setRawMetricType(c.type);
    }
    name.setIsKey(true);
    instance = std::make_unique<gnxhost::ResultInstance>("row", 4);
    instance->addMetric(std::make_unique<gnxhost::ResultMetric>(&name, "C"));
    instance->addMetric(std::make_unique<gnxhost::ResultMetric>(&used, int64_t{700}));
    instance->addMetric(std::make_unique<gnxhost::ResultMetric>(&free, int64_t{300}));
    instance->addMetric(std::make_unique<gnxhost::ResultMetric>(&total, int32_t{1000}));
  }
};

void BM_FormulasPerRow(benchmark::State& state) {
  Row row;
  gnxhost::Metric derived;
  std::vector<std::unique_ptr<gnxhost::Expression>> trees;
  std::vector<std::unique_ptr<gnxhost::ExpressionStorage>> storages;
  for (const char* f : kFormulas) {
    trees.push_back(gnxhost::parseExpression(f).root);
    storages.push_back(std::make_unique<gnxhost::ExpressionStorage>());
  }
  for (auto _ : state) {
    for (size_t i = 0; i < trees.size(); ++i) {
      trees[i]->calculate(&derived, row.instance.get(), storages[i]->table());
      benchmark::DoNotOptimize(trees[i]->getDoubleValue());
    }
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FormulasPerRow);

// The same five formulas written in C++, reading the row's values by name.
void BM_FormulasPerRowInCpp(benchmark::State& state) {
  Row row;
  std::vector<double> samples;
  std::string label;
  for (auto _ : state) {
    const gnxhost::ResultInstance& r = *row.instance;
    int64_t used = r.getResultMetric("Used")->getMetricValue64();
    int64_t free = r.getResultMetric("Free")->getMetricValue64();
    int32_t total = r.getResultMetric("Total")->getMetricValue();
    double share = total ? static_cast<double>((used + free) * 100) / total : 0;
    double p = total ? used * 100.0 / total : 0;
    int64_t percent = static_cast<int64_t>(p < 100 ? p + 0.5 : p);
    double largest = std::max({static_cast<double>(used), static_cast<double>(free), static_cast<double>(total)});
    label.assign(r.getResultMetric("Name")->getStringValue()).append("-disk");
    samples.push_back(static_cast<double>(used));
    if (samples.size() > 5) samples.erase(samples.begin());
    double n = static_cast<double>(samples.size()), sx = 0, sy = 0, sxy = 0, sxx = 0;
    for (size_t i = 0; i < samples.size(); ++i) {
      double x = static_cast<double>(i + 1);
      sx += x;
      sy += samples[i];
      sxy += x * samples[i];
      sxx += x * x;
    }
    double divisor = n * sxx - sx * sx;
    double trend = divisor == 0 ? 0 : samples.back() + (n * sxy - sx * sy) / divisor;
    benchmark::DoNotOptimize(share + static_cast<double>(percent) + largest + trend);
    benchmark::DoNotOptimize(label.data());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FormulasPerRowInCpp);

}  // namespace

QBENCH_MAIN({{"bytes per second of a definition: reader with metric reader / expat", "BM_ReaderAndMetricReader",
              "BM_Expat", "bytes_per_second"},
             {"time per row: formulas / the same in C++", "BM_FormulasPerRow", "BM_FormulasPerRowInCpp"}})
