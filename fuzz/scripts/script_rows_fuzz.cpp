// Fuzz entry of the script output rows: a mutated output is handed over as a command's
// output and read through the line reader into rows of a group with a text, a number and
// a text attribute. Whatever the output, every row holds exactly the three values and there
// are no more rows than lines.
//
// Input: one byte for the separator length (1 to 3), the separator bytes, one byte whose
// low bit is the UTF-8 flag, then the output.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "gnxhost_commands/command_with_timeout.h"
#include "gnxhost_results/metric.h"
#include "gnxhost_results/result_instance.h"
#include "gnxhost_scripts/shell_query_class.h"
#include "qfuzz/silent_trace.h"

namespace {

class GivenOutput : public gnxhost::CommandOwner {
 public:
  explicit GivenOutput(std::string text) : text_(std::move(text)) {}
  int32_t executeScript(gnxhost::StringBuffer&, char** output) override {
    *output = strdup(text_.c_str());
    return 0;
  }

 private:
  std::string text_;
};

void Check(bool holds) {
  if (!holds) std::abort();
}

void AddMetric(gnxhost::ShellQueryClass& query, const char* name, int32_t raw_type) {
  auto* metric = new gnxhost::Metric();
  metric->setPortavaName(name);
  metric->setMetricName(name);
  metric->setRawMetricType(raw_type);
  query.addMetric(metric);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool silenced = [] {
    qfuzz::SilenceTrace();
    return true;
  }();
  (void)silenced;
  if (size < 3) return 0;
  size_t separator_length = 1 + data[0] % 3;
  if (size < 2 + separator_length) return 0;
  std::string separator;
  for (size_t i = 0; i < separator_length; ++i)
    separator += data[1 + i] != 0 ? static_cast<char>(data[1 + i]) : ',';
  bool utf8 = (data[1 + separator_length] & 1) != 0;
  size_t start = 2 + separator_length;
  std::string text(reinterpret_cast<const char*>(data + start), size - start);
  text = text.c_str();  // the output ends at its first NUL

  gnxhost::ShellQueryClass query("FUZ", "FUZZ_ROWS", "fuzz", separator.c_str(), "fuzz", utf8,
                                 false);
  AddMetric(query, "NAME", gnxhost::STRING_DATA);
  AddMetric(query, "COUNT", gnxhost::NUMERIC_64BIT_DATA);
  AddMetric(query, "NOTE", gnxhost::STRING_DATA);
  GivenOutput owner(text);
  gnxhost::CommandWithTimeout command(&owner, "fuzz", 10);
  Check(command.runCommand() == 0);
  int32_t rows = query.addRowsFromOutput(command);

  size_t lines = 1;
  for (char c : text) lines += c == '\n';
  Check(rows >= 0 && static_cast<size_t>(rows) <= lines);
  int32_t counted = 0;
  for (auto c = query.getNewResultInstanceCursor(); c.hasMoreElements(); c.setToNext()) {
    auto* row = static_cast<gnxhost::ResultInstance*>(c.getCurrentElement());
    Check(row->getActualMetricCount() == 3);
    ++counted;
  }
  Check(counted == rows);
  query.clearNewResultSet();
  return 0;
}
