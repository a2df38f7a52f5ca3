// Fuzz entry of the CIM-XML response reader: a mutated body is read with a metric list of
// one string, one number and one derived column, and with no metrics at all. Every row
// carries no more values than the list has raw columns.
//
// Input: the body (a response, an error or an exported indication).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "gnxhost_cim/cim_xml_handler.h"
#include "gnxhost_results/metric.h"
#include "qfuzz/silent_trace.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qfuzz::SilenceTrace();
  if (size > (1 << 20)) return 0;
  gnxhost::Metric text, number, derived;
  text.setPortavaName("Text");
  text.setMetricName("Name");
  text.setRawMetricType(1);
  number.setPortavaName("Number");
  number.setMetricName("Handle");
  number.setRawMetricType(2);
  derived.setPortavaName("Sum");
  derived.setOperands("Number", "Number", '+');
  text.setNextElement(&number);
  number.setNextElement(&derived);
  gnxhost::ListCursor cursor(&text);

  std::string body(reinterpret_cast<const char*>(data), size);
  std::string again = body;
  gnxhost::CIMXMLHandler reader(&cursor, 3);
  reader.read(body.data());
  for (const auto& row : reader.getResultInstances())
    if (row->getActualMetricCount() > 2) std::abort();
  gnxhost::CIMXMLHandler bare(nullptr, 0);
  bare.read(again.data());
  return 0;
}
