// Fuzz entry of the URI splitter the HTTP client and server share: the input is one URI
// text. The parts handed back must lie within the text, in order, and the client's
// interpretation of the same text (without a name look-up) must end in a status.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "client.h"
#include "qfn/ras1.h"
#include "qfuzz/silent_trace.h"
#include "uri_split.h"

namespace {

// Whether part is empty or a view into text.
bool Within(std::string_view part, std::string_view text) {
  return part.empty() ||
         (part.data() >= text.data() && part.data() + part.size() <= text.data() + text.size());
}

void Check(bool holds) {
  if (!holds) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qfuzz::SilenceTrace();
  std::string_view text(reinterpret_cast<const char*>(data), size);

  qwb::UriParts parts = qwb::SplitUri(text);
  Check(Within(parts.scheme, text) && Within(parts.authority, text) && Within(parts.path, text));
  if (!parts.path.empty()) Check(parts.path.front() == '/');
  qwb::HostPort split = qwb::SplitHostPort(parts.authority);
  Check(Within(split.host, parts.authority) && Within(split.port, parts.authority));
  Check(split.port.find(']') == std::string_view::npos);

  qwb::ProxyForm form;
  if (qwb::SplitProxyForm(text, &form)) {
    Check(!form.scheme.empty() && !form.host.empty() && !form.path.empty());
    Check(Within(form.host, text) && Within(form.port, text) && Within(form.path, text));
  }

  qwb::UriRecord record;
  (void)qwb::InterpretURI(&record, text, 0, nullptr, 0, false);
  return 0;
}
