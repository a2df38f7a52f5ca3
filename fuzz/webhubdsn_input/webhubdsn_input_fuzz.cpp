// Fuzz entry of the portal data source program's readers: the input as a stored
// connection text and as a command line of NUL-separated parameters.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "webhubdsn/command_line.h"
#include "webhubdsn/stored_connection.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const webhubdsn::StoredDefaults stored = webhubdsn::ParseConnectionText(text);
  // Every field taken lies within the first 511 characters.
  for (const std::string* field : {&stored.dataSource, &stored.user, &stored.password})
    if (field->size() > 507 || field->find(';') != std::string::npos) abort();

  std::vector<std::string> parameters;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\0', start);
    if (end == std::string::npos) end = text.size();
    parameters.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  webhubdsn::DataSourceOptions options;
  const int helps = webhubdsn::CDataSourceCommandLine(&options).ParseAll(parameters);
  // The go-on flag is off exactly when the last parameter is "-?".
  if (options.goOn == (!parameters.empty() && parameters.back() == "-?")) abort();
  if (helps < 0 || static_cast<std::size_t>(helps) > parameters.size()) abort();
  return 0;
}
