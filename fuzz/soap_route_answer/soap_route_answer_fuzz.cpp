// SOAP answers through the route request's body extraction, and the same bytes as an
// endpoint through its host check: the content lies inside the answer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "qsoap/route_request.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string answer(reinterpret_cast<const char*>(data), size);
  const std::string_view content = wsql::SoapBodyContent(answer);
  if (content.data() < answer.data() ||
      content.data() + content.size() > answer.data() + answer.size())
    std::abort();
  wsql::RouteAllowed(answer, "localhost 127.0.0.1 ::1");
  return 0;
}
