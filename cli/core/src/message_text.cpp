// Variables, line breaks and tabs of a paragraph's text.
#include "message_text.h"

#include <optional>

namespace qcl {
namespace {

constexpr std::string_view kVariableStart = "<Variable";
constexpr std::string_view kVariableEnd = "</Variable>";

// The index written in a variable's start tag: ="N" or ="{N}".
std::optional<size_t> VariableIndex(std::string_view tag) {
  size_t at = tag.find('=');
  if (at == std::string_view::npos) return std::nullopt;
  ++at;
  if (at < tag.size() && tag[at] == '"') ++at;
  if (at < tag.size() && tag[at] == '{') ++at;
  size_t index = 0;
  size_t digits = 0;
  for (; at < tag.size() && tag[at] != '"' && tag[at] != '}'; ++at, ++digits) {
    if (tag[at] < '0' || tag[at] > '9') return std::nullopt;
    if (index > 1000000) return std::nullopt;  // names no parameter anyway
    index = index * 10 + static_cast<size_t>(tag[at] - '0');
  }
  if (digits == 0) return std::nullopt;
  return index;
}

void ReplaceAll(std::string& text, std::string_view from, std::string_view to) {
  for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
    text.replace(at, from.size(), to);
}

}  // namespace

std::string SubstituteVariables(std::string_view text, char** parameters, int count, int* done) {
  std::string out;
  size_t at = 0;
  while (*done < count) {
    const size_t start = text.find(kVariableStart, at);
    if (start == std::string_view::npos) break;
    const size_t end = text.find(kVariableEnd, start);
    if (start == std::string_view::npos || end == std::string_view::npos) break;
    size_t tagEnd = text.find('>', start);
    if (tagEnd == std::string_view::npos || tagEnd > end) tagEnd = end;
    const std::string_view tag = text.substr(start, tagEnd - start);
    const std::string_view content =
        tagEnd < end ? text.substr(tagEnd + 1, end - tagEnd - 1) : std::string_view();
    const std::optional<size_t> index = VariableIndex(tag);
    std::string replacement = " ";
    if (index && parameters != nullptr && *index < static_cast<size_t>(count) &&
        parameters[*index] != nullptr)
      replacement = parameters[*index];
    const size_t blank = content.find(' ');
    if (blank != std::string_view::npos) replacement.append(content.substr(blank));
    out.append(text.substr(at, start - at));
    out += replacement;
    at = end + kVariableEnd.size();
    ++*done;
  }
  if (at < text.size()) out.append(text.substr(at));
  return out;
}

std::string WithWhiteSpace(std::string_view text) {
  std::string out(text);
  ReplaceAll(out, "<BR/>", "\n");
  ReplaceAll(out, "<br/>", "\n");
  ReplaceAll(out, "<TAB/>", "\t");
  ReplaceAll(out, "<tab/>", "\t");
  return out;
}

}  // namespace qcl
