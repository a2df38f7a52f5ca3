// Masking of secrets in action parameters before they reach the trace.
#include "xdpudp/action_trace.h"

#include <algorithm>
#include <cctype>

#include "qfn/safety.h"

namespace {

constexpr std::string_view kSecretKeys[] = {"PASSWORD=", "PSWD=", "LOGONID="};

// Where the key begins at position, ignoring case; its length, or 0.
size_t KeyAt(std::string_view text, size_t position) {
  for (std::string_view key : kSecretKeys) {
    if (text.size() - position < key.size()) continue;
    bool same =
        std::equal(key.begin(), key.end(), text.begin() + static_cast<long>(position),
                   [](char a, char b) { return a == std::toupper(static_cast<unsigned char>(b)); });
    // A key is a word of its own: PSWD= inside OLDPSWD= still counts as secret, so no
    // boundary test is made.
    if (same) return key.size();
  }
  return 0;
}

}  // namespace

namespace xdpudp {

std::string MaskActionParameters(std::string_view parameters) {
  std::string out;
  out.reserve(parameters.size());
  size_t i = 0;
  while (i < parameters.size()) {
    size_t key = KeyAt(parameters, i);
    if (key == 0) {
      out.push_back(parameters[i++]);
      continue;
    }
    out.append(parameters.substr(i, key));
    i += key;
    size_t end = i;
    while (end < parameters.size() && parameters[end] != ' ') ++end;
    out.append(qfn::MaskSecret(parameters.substr(i, end - i)));
    i = end;
  }
  return out;
}

}  // namespace xdpudp
