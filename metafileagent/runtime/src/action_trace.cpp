// Masking of secrets in action parameters before they reach the trace.
#include "xdpudp/action_trace.h"

#include <algorithm>
#include <cctype>

#include "qfn/safety.h"

namespace {

constexpr std::string_view kSecretKeys[] = {"PASSWORD=", "PSWD=", "LOGONID=", "COMMUNITY="};
// The SNMP agent list, whose items "{name community}" carry communities after their name.
constexpr std::string_view kAgentListKey = "AGENTINFO=";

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

bool KeyIs(std::string_view text, size_t position, std::string_view key) {
  return text.size() - position >= key.size() &&
         std::equal(
             key.begin(), key.end(), text.begin() + static_cast<long>(position),
             [](char a, char b) { return a == std::toupper(static_cast<unsigned char>(b)); });
}

// Copies the agent list from position to its closing parenthesis (or the end) into out,
// each braced item's words after its name masked; the position after it.
size_t MaskAgentList(std::string_view text, size_t position, std::string* out) {
  int depth = 0;
  bool inItem = false;
  bool named = false;
  size_t i = position;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '(') ++depth;
    if (c == ')' && --depth <= 0) {
      out->push_back(c);
      return i + 1;
    }
    if (c == '{') inItem = true, named = false;
    if (c == '}') inItem = false;
    if (inItem && c == ' ' && i > position && text[i - 1] != '{' && text[i - 1] != ' ')
      named = true;
    if (inItem && named && c != ' ' && c != '{') {
      size_t end = i;
      while (end < text.size() && text[end] != ' ' && text[end] != '}' && text[end] != ',') ++end;
      out->append(qfn::MaskSecret(text.substr(i, end - i)));
      i = end - 1;
      continue;
    }
    out->push_back(c);
    if (depth == 0 && c == ' ') return i + 1;
  }
  return i;
}

}  // namespace

namespace xdpudp {

std::string MaskActionParameters(std::string_view parameters) {
  std::string out;
  out.reserve(parameters.size());
  size_t i = 0;
  while (i < parameters.size()) {
    if (KeyIs(parameters, i, kAgentListKey)) {
      out.append(parameters.substr(i, kAgentListKey.size()));
      i = MaskAgentList(parameters, i + kAgentListKey.size(), &out);
      continue;
    }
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
