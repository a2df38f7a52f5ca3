// End to end: the metric elements of a sample agent definition are read through the XML
// reader and the metric reader, and every formula is evaluated over the rows of two
// collections (so last, trend and count carry state) against a table written by hand.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "expression_fixture.h"
#include "gnxhost_runtime/xml_parser.h"

namespace gnxhost {
namespace {

// The metric elements of the Disk group, in order.
class DiskGroupReader : public XMLConfigParser {
 public:
  // The group flag has to be set before the metric elements inside the group arrive, so this
  // relies on the parser reporting elements in document order. A metric in another group is
  // skipped because in_disk_ is false by then.
  void startElement(const char* name, const StringHashtable& attributes) override {
    std::string element = name;
    if (element == "attributeGroup")
      in_disk_ = std::string(static_cast<const char*>(attributes.get("name"))) == "Disk";
    if (element == "metric" && in_disk_) {
      metrics.push_back(std::make_unique<Metric>());
      // The metric goes into the vector first, so the reader owns it before it is filled in.
      // Growing the vector moves the unique_ptr and not the Metric, so raw pointers taken later
      // stay valid.
      initializeMetric(metrics.back().get(), attributes);
    }
  }
  void endElement(const char* name) override {
    if (std::string(name) == "attributeGroup") in_disk_ = false;
  }
  void fatalError(const char* message) override { ADD_FAILURE() << message; }

  std::vector<std::unique_ptr<Metric>> metrics;

 private:
  bool in_disk_ = false;
};

struct Row {
  const char* name;
  const char* path;
  int64_t used;
  int32_t total;
};

TEST(AgentDefinition, FormulasOverTwoCollections) {
  std::ifstream in(std::string(GNX_TEST_FIXTURES) + "/sample_agent.xml", std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  // The parser gets a bare pointer with no length, so it depends on the terminating zero of this
  // string, which must outlive the call.
  std::string document = text.str();
  DiskGroupReader reader;
  ASSERT_TRUE(SimpleXMLParser(&reader).parse(document.data()));
  // Four collected attributes (Name, Path, Used, Total) and the twelve derived ones of the golden
  // table.
  ASSERT_EQ(reader.metrics.size(), 16u);

  std::map<std::string, Metric*> by_name;
  for (auto& m : reader.metrics) by_name[m->getName()] = m.get();
  EXPECT_EQ(by_name["Used"]->getRawMetricType(), NUMERIC_64BIT_DATA);
  EXPECT_TRUE(by_name["Name"]->getIsKey());
  EXPECT_STREQ(by_name["Label"]->getFormula(), "Name + \"-disk\"");
  EXPECT_STREQ(by_name["Broken"]->getFormula(), "-1");

  // Row C uses 50 and then 70 of 200, so Pct is 25 and then 35, and Free is 0.75 and then 0.65.
  // Trend has one sample at first and gives 0, then continues 50, 70 to 90. Avg for row D is 40
  // and then (40 + 50) / 2 = 45.
  const std::vector<std::vector<Row>> collections = {
      {{"C", "/mnt/c", 50, 200}, {"D", "/mnt/d", 10, 40}},
      {{"C", "/mnt/c", 70, 200}, {"D", "/mnt/d", 10, 50}},
  };
  // Golden values: collection, row, attribute -> value.
  const std::map<std::string, std::vector<std::vector<std::string>>> golden = {
      {"Pct", {{"dbl:25", "dbl:25"}, {"dbl:35", "dbl:20"}}},
      {"PctInt", {{"i64:25", "i64:25"}, {"i64:35", "i64:20"}}},
      {"Label", {{"str:C-disk", "str:D-disk"}, {"str:C-disk", "str:D-disk"}}},
      {"Trend", {{"dbl:0", "dbl:0"}, {"dbl:90", "dbl:10"}}},
      {"Seen", {{"i64:1", "i64:1"}, {"i64:2", "i64:2"}}},
      {"Avg", {{"dbl:200", "dbl:40"}, {"dbl:200", "dbl:45"}}},
      {"Missing", {{"i64:1", "i64:1"}, {"i64:1", "i64:1"}}},
      {"Broken", {{"i32:-1", "i32:-1"}, {"i32:-1", "i32:-1"}}},
      {"Leaf", {{"str:c", "str:d"}, {"str:c", "str:d"}}},
      {"Neg", {{"i32:-2499", "i32:-499"}, {"i32:-2499", "i32:-624"}}},
      {"Free", {{"dbl:0.75", "dbl:0.75"}, {"dbl:0.65", "dbl:0.8"}}},
      {"Text", {{"str:50/\xE2\x82\xAC", "str:10/\xE2\x82\xAC"}, {"str:70/\xE2\x82\xAC", "str:10/\xE2\x82\xAC"}}},
  };

  // One storage per derived attribute, kept across collections as the results manager does.
  std::map<std::string, std::unique_ptr<ExpressionStorage>> storages;
  for (auto& m : reader.metrics)
    if (m->isDerived()) storages[m->getName()] = std::make_unique<ExpressionStorage>();
  // golden.at() below throws for a derived attribute without an entry, and equal counts mean that
  // no golden entry goes unchecked.
  ASSERT_EQ(storages.size(), golden.size());

  // Collections must run in time order, since Trend, Seen and Avg in the second depend on what the
  // first left in the storages.
  for (size_t c = 0; c < collections.size(); ++c) {
    for (size_t r = 0; r < collections[c].size(); ++r) {
      const Row& values = collections[c][r];
      ResultInstance row("new row", 4);
      row.addMetric(std::make_unique<ResultMetric>(by_name["Name"], values.name));
      row.addMetric(std::make_unique<ResultMetric>(by_name["Path"], values.path));
      row.addMetric(std::make_unique<ResultMetric>(by_name["Used"], values.used));
      row.addMetric(std::make_unique<ResultMetric>(by_name["Total"], values.total));
      // The name given at construction gives way to the value of the key attribute. Rows C and D
      // share one storage per attribute, so this name is what keeps their states apart.
      EXPECT_STREQ(row.getInstanceName(), values.name);
      for (auto& m : reader.metrics) {
        if (!m->isDerived()) continue;
        // The expression belongs to the metric and is reused for each row, so its value must be
        // read before the next calculate() replaces it.
        Expression* e = m->getExpression();
        e->calculate(m.get(), &row, storages[m->getName()]->table());
        EXPECT_EQ(testing::describe(*e), golden.at(m->getName())[c][r])
            << m->getName() << " = " << m->getFormula() << ", collection " << c + 1 << ", row " << values.name;
      }
    }
  }
}

}  // namespace
}  // namespace gnxhost
