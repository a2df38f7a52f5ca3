// An XML handler that writes down every callback, for tests.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "gnxhost_runtime/xml_parser.h"

namespace gnxhost::testing {

// Turns parser callbacks into texts in events, in order of arrival, with S, E, C or F in front for
// element start, element end, characters and fatal error.
class RecordingHandler : public XMLHandler {
 public:
  void startElement(const char* name, const StringHashtable& attributes) override {
    // The map sorts attributes by name, so b="2" a="1" is recorded as {a=1;b=2;} whatever order
    // the hash table yields.
    std::map<std::string, std::string> sorted;
    for (StringHashtableIterator it = attributes.elements(); it.hasMoreElements();) {
      it.setToNext();
      sorted[it.getKey()] = static_cast<const char*>(it.getValue());
    }
    std::string event = "S:" + std::string(name);
    if (!sorted.empty()) {
      event += "{";
      for (const auto& [k, v] : sorted) event += k + "=" + v + ";";
      event += "}";
    }
    events.push_back(event);
  }
  void endElement(const char* name) override { events.push_back("E:" + std::string(name)); }
  void characters(const char* text) override { events.push_back("C:" + std::string(text)); }
  void fatalError(const char* message) override { events.push_back("F:" + std::string(message)); }

  std::vector<std::string> events;
};

}  // namespace gnxhost::testing
