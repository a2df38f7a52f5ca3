// Fuzz entry of the availability rules: a process rule and a service rule built from the
// input, matched against process texts and a service name from the input. Command lines
// and names are chosen by whoever starts a process or registers a service.
//
// Input: a flag byte (bit 0 full name, 1 argument, 2 whole argument, 3 argument with
// value, 4 part of the service name), then NUL-separated texts: process name, full-name
// filter, argument, value, base name, full name, command line, service name.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "gnxhost_availability/process_list_element.h"
#include "gnxhost_availability/service_list_element.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t flags = data[0];
  std::vector<std::string> texts(8);
  size_t field = 0;
  for (size_t i = 1; i < size && field < texts.size(); ++i) {
    if (data[i] == '\0')
      ++field;
    else
      texts[field].push_back(static_cast<char>(data[i]));
  }
  gnxhost::ProcessListElement process("fuzz", texts[0].c_str(), texts[1].c_str(), flags & 1,
                                      texts[2].c_str(), flags & 2, flags & 4, texts[3].c_str(),
                                      flags & 8, false, nullptr);
  process.isEqual(texts[4].c_str(), texts[5].c_str(), texts[6].c_str());
  gnxhost::ServiceListElement service("fuzz", texts[0].c_str(), texts[1].c_str(), flags & 16, false,
                                      nullptr, false);
  std::string name = texts[7];
  service.isEqual(name.data());
  return 0;
}
