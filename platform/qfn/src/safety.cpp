#include "qfn/safety.h"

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

}  // namespace qfn
