// Fuzz entry of the deploy service's readers of installer output: the inventory program's
// output (first byte even) and an installer log's "RC_INFO:" text (odd).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "service_internal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 20)) return 0;
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  if (data[0] % 2 == 0) {
    const auto products = qpl_service::ReadInventory(text);
    for (size_t i = 0; i < products.size(); ++i) {
      const auto& p = products[i];
      // Every field comes from the output; no line end reaches a column.
      for (const std::string* field :
           {&p.product, &p.description, &p.platform, &p.version, &p.release})
        if (field->size() > text.size() + 1 || field->find('\n') != std::string::npos) abort();
      for (size_t j = 0; j < i; ++j)
        if (products[j].product == p.product && products[j].description == p.description &&
            products[j].platform == p.platform && products[j].version == p.version &&
            products[j].release == p.release)
          abort();
    }
  } else {
    const std::string info = qpl_service::ReadRcInfo(text);
    if (!info.empty() && (info.front() == ' ' || info.back() == ' ')) abort();
    if (!info.empty() && text.find("RC_INFO:") == std::string::npos) abort();
  }
  return 0;
}
