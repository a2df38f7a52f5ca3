// Raw query strings through the split and decode, and the masking that traces them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "qfn/safety.h"
#include "qsoap/query_string.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  text = text.c_str();
  std::string copy = text;
  WSQL_QueryParameter pairs[WSQL_MAX_PARAMETERS] = {};
  const int count = WSQL_splitQuery(copy.data(), pairs, WSQL_MAX_PARAMETERS);
  if (count < 0 || count > WSQL_MAX_PARAMETERS) std::abort();
  const char* begin = copy.data();
  const char* end = begin + copy.size();
  for (int i = 0; i < count; ++i) {
    // Every name and value lies inside the split copy and ends there.
    if (pairs[i].name < begin || pairs[i].name > end || pairs[i].value < begin ||
        pairs[i].value > end)
      std::abort();
    if (pairs[i].value + std::strlen(pairs[i].value) > end) std::abort();
  }
  // Decoding never lengthens a text.
  std::string decoded = text;
  WSQL_urlDecode(decoded.data());
  if (std::strlen(decoded.c_str()) > text.size()) std::abort();
  (void)qfn::MaskSecretQuery(text, true);
  (void)qfn::MaskSecretQuery(text);
  return 0;
}
