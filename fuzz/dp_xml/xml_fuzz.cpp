// Fuzz entry of the data provider's XML reader: mutated documents go through the parser
// with a handler that reads every callback, metric elements included, and without one.
//
// Input: one flag byte (bit 0: the trace levels on, all but detail, whose parser steps go to
// the standard error stream), then the document.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "gnxhost_results/metric.h"
#include "gnxhost_runtime/xml_parser.h"
#include "qfn/ras1.h"
#include "qfuzz/silent_trace.h"

namespace {

class Reader : public gnxhost::XMLConfigParser {
 public:
  void startElement(const char* name, const gnxhost::StringHashtable& attributes) override {
    bytes_ += std::strlen(name);
    for (gnxhost::StringHashtableIterator it = attributes.elements(); it.hasMoreElements();) {
      it.setToNext();
      bytes_ += std::strlen(it.getKey()) + std::strlen(static_cast<const char*>(it.getValue()));
    }
    // A malformed value map ends the process by design; such elements are read without it.
    if (std::strcmp(name, "metric") == 0 && !attributes.containsKey("map")) {
      gnxhost::Metric metric;
      initializeMetric(&metric, attributes);
    }
  }
  void endElement(const char* name) override { bytes_ += std::strlen(name); }
  void characters(const char* text) override { bytes_ += std::strlen(text); }
  void fatalError(const char* message) override { bytes_ += std::strlen(message); }

 private:
  size_t bytes_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qfuzz::SilenceTrace();
  if (size < 1 || size > (1 << 20)) return 0;
  RAS1_Configure((data[0] & 1) ? "ERROR STATE FLOW OUTPUT ENTRY" : "NONE");
  std::string document(reinterpret_cast<const char*>(data + 1), size - 1);
  std::string again = document;
  Reader reader;
  gnxhost::SimpleXMLParser(&reader).parse(document.data());
  gnxhost::SimpleXMLParser(nullptr).parse(again.data());
  return 0;
}
