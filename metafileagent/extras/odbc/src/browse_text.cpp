#include "browse_text.h"

#include <strings.h>

#include "qfn/safety.h"

namespace qavengine::odbc {

std::string ConnectionValue(std::string_view value) {
  bool braces = value.find_first_of(";{}") != std::string_view::npos ||
                (!value.empty() && (value.front() == ' ' || value.back() == ' '));
  if (!braces) return std::string(value);
  std::string quoted = "{";
  for (char c : value) {
    quoted += c;
    if (c == '}') quoted += '}';
  }
  return quoted + "}";
}

std::string ServerFromAnswer(std::string_view answer) {
  constexpr std::string_view kMarker = "SERVER:Server=";
  size_t at = answer.find(kMarker);
  if (at == std::string_view::npos) return "";
  std::string_view rest = answer.substr(at + kMarker.size());
  bool braced = !rest.empty() && rest.front() == '{';
  if (braced) rest.remove_prefix(1);
  // The attribute ends at its ";" (inside a brace list only after the closing brace).
  size_t end = braced ? rest.find('}') : rest.find(';');
  if (end != std::string_view::npos) rest = rest.substr(0, braced ? end + 1 : end);
  size_t comma = rest.find(',');
  if (comma != std::string_view::npos) return std::string(rest.substr(0, comma));
  size_t close = rest.find('}');
  return std::string(close != std::string_view::npos ? rest.substr(0, close) : rest);
}

BrowseRequest DataSourceRequest(std::string_view dataSource) {
  std::string text = "DSN=" + ConnectionValue(dataSource) + ";";
  return {text, text};
}

BrowseRequest LogonRequest(std::string_view server, std::string_view user,
                           std::string_view password) {
  if (user.empty()) password = {};
  std::string head =
      "SERVER=" + ConnectionValue(server) + ";UID=" + ConnectionValue(user) + ";PWD=";
  return {head + ConnectionValue(password) + ";", head + qfn::MaskSecret(password) + ";"};
}

BrowseRequest DatabaseRequest(std::string_view database) {
  std::string text = "DATABASE=" + ConnectionValue(database) + ";";
  return {text, text};
}

std::string MaskedConnectionText(std::string_view text) {
  std::string masked;
  size_t at = 0;
  while (at < text.size()) {
    size_t found = std::string_view::npos;
    for (size_t i = at; i + 4 <= text.size(); ++i) {
      bool starts = i == 0 || text[i - 1] == ';' || text[i - 1] == ' ';
      if (starts && strncasecmp(text.data() + i, "PWD=", 4) == 0) {
        found = i;
        break;
      }
    }
    if (found == std::string_view::npos) break;
    masked.append(text.substr(at, found + 4 - at));
    size_t value = found + 4;
    size_t end;
    if (value < text.size() && text[value] == '{') {
      // A braced value ends at a "}" that is not doubled.
      end = value + 1;
      while (end < text.size()) {
        if (text[end] == '}') {
          if (end + 1 < text.size() && text[end + 1] == '}') {
            end += 2;
            continue;
          }
          ++end;
          break;
        }
        ++end;
      }
    } else {
      end = text.find(';', value);
      if (end == std::string_view::npos) end = text.size();
    }
    masked += qfn::MaskSecret(text.substr(value, end - value));
    at = end;
  }
  masked.append(text.substr(at));
  return masked;
}

}  // namespace qavengine::odbc
