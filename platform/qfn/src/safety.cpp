#include "qfn/safety.h"

#include <string.h>

#include "qfn/system_error.h"

namespace qfn {

std::string ShellQuote(std::string_view text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'')
      quoted += "'\\''";
    else
      quoted += c;
  }
  quoted += '\'';
  return quoted;
}

std::string MaskSecret(std::string_view secret) {
  return secret.empty() ? std::string() : std::string("********");
}

std::string SystemErrorText(int error) {
  char buffer[256];
  // The GNU form: the text may be the library's own rather than the buffer.
  return strerror_r(error, buffer, sizeof buffer);
}

}  // namespace qfn
