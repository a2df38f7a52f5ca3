// What traces show of headers and head lines: credentials, cookies and the values of headers
// of secret names masked, and the secret parameters of a request's query.
#include <optional>
#include <string>
#include <string_view>

#include "base_block.h"
#include "message.h"
#include "qfn/safety.h"

namespace qwb {

bool IsSecretHeader(uint32_t code) {
  return code == QWB1_HDR_AUTHORIZATION || code == QWB1_HDR_PROXYAUTHORIZATION ||
         code == QWB1_HDR_COOKIE || code == QWB1_HDR_COOKIE2 || code == QWB1_HDR_SETCOOKIE ||
         code == QWB1_HDR_PEGASUSAUTHORIZATION;
}

namespace {

// The line with the value after its ':' masked when the line is a header of a secret kind or
// name; nothing when it is not.
std::optional<std::string> MaskedHeaderLine(std::string_view line) {
  const size_t colon = line.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::string_view name = line.substr(0, colon);
  while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.remove_suffix(1);
  const int row = FindHeader(name);
  const bool secret =
      row > 0 ? IsSecretHeader(static_cast<uint32_t>(row)) : qfn::IsSecretName(name);
  if (!secret) return std::nullopt;
  return std::string(line.substr(0, colon + 1)) + " " + qfn::MaskSecret(line.substr(colon + 1));
}

}  // namespace

std::string ShownHeader(uint32_t code, std::string_view value) {
  if (IsSecretHeader(code)) return qfn::MaskSecret(value);
  if (code == QWB1_HDR_SYS_QUERY) return qfn::MaskSecretQuery(value, true);
  if (code == QWB1_HDR_SYS_RAWURI || code == QWB1_HDR_SYS_URI) return qfn::MaskSecretQuery(value);
  // An unknown header is stored as its whole line.
  if (code == QWB1_HDR_UNKNOWN) {
    if (std::optional<std::string> masked = MaskedHeaderLine(value)) return *masked;
  }
  return std::string(value);
}

std::string ShownHeadLine(std::string_view line, bool start) {
  if (!start) {
    if (std::optional<std::string> masked = MaskedHeaderLine(line)) return *masked;
  }
  return qfn::MaskSecretQuery(line);
}

}  // namespace qwb
