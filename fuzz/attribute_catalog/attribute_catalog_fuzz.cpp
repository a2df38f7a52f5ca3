// The monitoring-server double's reader of attribute files, and the rows it shows with
// what it read. The input is a file's text, then a NUL byte and the bytes of a row.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>

#include "attribute_catalog.h"
#include "row_report.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const uint8_t* nul = static_cast<const uint8_t*>(memchr(data, 0, size));
  size_t text_size = nul != nullptr ? static_cast<size_t>(nul - data) : size;
  std::string text(reinterpret_cast<const char*>(data), text_size);
  const uint8_t* row = nul != nullptr ? nul + 1 : data + size;
  size_t row_size = static_cast<size_t>(data + size - row);

  monitor::AttributeCatalog catalog;
  std::string error;
  if (!catalog.AddFile(text, &error)) return 0;
  // Every table the text names, shown from the row in both byte orders.
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    size_t at = line.find("tabl");
    if (at == std::string::npos || line.size() < at + 5) continue;
    const monitor::TableLayout* layout = catalog.Find(line.substr(at + 5));
    if (layout == nullptr) continue;
    monitor::DecodeRow(*layout, row, row_size, true);
    monitor::DecodeRow(*layout, row, row_size, false);
    monitor::RowReport report(&catalog, true);
    report.Expect(1, "S", layout->table, 1000);
    report.Rows(1, row, static_cast<uint32_t>(row_size), row_size > 0 ? 1 : 0, true);
  }
  return 0;
}
