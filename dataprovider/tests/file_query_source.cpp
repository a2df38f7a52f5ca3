// A test-only data source for the host program: <test_file_query name="GROUP"
// file="PATH"> with metric children. Each collection reads the file again, one row a
// line, the values separated by '|' in metric order; a subnode's copy reads PATH.KEY
// instead. Tests change the rows by rewriting the files.
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

#include "gnxhost_results/metric.h"
#include "gnxhost_results/result_instance.h"
#include "gnxhost_results/result_metric.h"
#include "gnxhost_results/results_manager.h"
#include "gnxhost_runtime/agent_definition.h"

namespace {

using namespace gnxhost;

class FileQueryClass : public ResultsManager {
 public:
  FileQueryClass(const char* application, const char* group, std::string file)
      : ResultsManager(application, group, 98), file_(std::move(file)) {}
  // The key is appended to the source's own path: "rows.txt" with key "A" reads "rows.txt.A", and
  // a copy of that copy with key "B" reads "rows.txt.A.B".
  FileQueryClass(const FileQueryClass& source, const char* key)
      : ResultsManager(source, key), file_(source.file_ + "." + key) {}

  ZJClientClass* subnodeCopy(const char* key, void*) override {
    return new FileQueryClass(*this, key);
  }
  void printResults() override {}
  const char* getPerfObjectName() override { return "file"; }
  int32_t getPerfObjectStatus() override { return 0; }
  int32_t getPerfErrorCode() override { return 0; }

  void internalCollectData(void*) override {
    // A file that is missing or cannot be opened ends the loop at once: the collection has no
    // rows, and the status and error code stay 0.
    std::ifstream in(file_);
    std::string line;
    while (std::getline(in, line)) {
      if (line.empty()) continue;
      auto row = std::make_unique<ResultInstance>(nullptr, getMetricCount());
      size_t start = 0;
      // The <= keeps an empty last value: in "a|" the second value starts at 2, the line's length,
      // and becomes "". After the last value start is one past the length, so metrics left over
      // are not added to the row. Values beyond the last metric are ignored.
      for (ListCursor c = getMetricCursor(); c.hasMoreElements() && start <= line.size();
           c.setToNext()) {
        auto* metric = static_cast<Metric*>(c.getCurrentElement());
        size_t end = line.find('|', start);
        if (end == std::string::npos) end = line.size();
        std::string value = line.substr(start, end - start);
        start = end + 1;
        // Numbers are read leniently: "12x" gives 12, and an empty or non-numeric value gives 0.
        // Metrics of other types take the text as it stands.
        if (metric->getRawMetricType() == NUMERIC_64BIT_DATA)
          row->addMetric(std::make_unique<ResultMetric>(
              metric, static_cast<int64_t>(std::strtoll(value.c_str(), nullptr, 10))));
        else if (metric->getRawMetricType() == NUMERIC_DATA)
          row->addMetric(std::make_unique<ResultMetric>(
              metric, static_cast<int32_t>(std::strtol(value.c_str(), nullptr, 10))));
        else
          row->addMetric(std::make_unique<ResultMetric>(metric, value.c_str()));
      }
      addResultInstance(std::move(row));
    }
  }

 private:
  std::string file_;
};

class FileQueryParser : public RegisteredXMLConfigParser<> {
 public:
  FileQueryParser() : RegisteredXMLConfigParser("test_file_query") {}
  void startElement(const char* name, const StringHashtable& attributes) override {
    // A missing name or file attribute becomes an empty string, because the class stores the path
    // as a std::string, which cannot be built from null.
    if (std::strcmp(name, "test_file_query") == 0) {
      const char* group = static_cast<const char*>(attributes.get("name"));
      const char* file = static_cast<const char*>(attributes.get("file"));
      current_ = std::make_unique<FileQueryClass>(getApplicationName(), group ? group : "",
                                                  file ? file : "");
    } else if (std::strcmp(name, "metric") == 0 && current_) {
      auto* metric = new Metric();
      initializeMetric(metric, attributes);
      current_->addMetric(metric);
    }
  }
  void endElement(const char* name) override {
    // Adoption waits for the end tag so that the class is handed over with its metrics in place.
    // The move empties current_, and metrics outside the element are then skipped.
    if (std::strcmp(name, "test_file_query") == 0 && current_)
      adoptGlobalQueryClass(std::move(current_));
  }

 private:
  std::unique_ptr<FileQueryClass> current_;
};

// Nothing refers to this object by name; constructing it at program start passes the element name
// to the registering base class.
FileQueryParser file_query_parser;

}  // namespace
