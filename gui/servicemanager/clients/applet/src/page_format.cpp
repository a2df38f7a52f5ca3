#include "svcapplet/page_format.h"

#include <cctype>

#include "svccomponents/descriptor_file.h"

namespace svcapplet {

namespace {

// What a value may hold that its attribute cannot: the quote would end it, a line break
// would split the PARAM line. Each is written as the character reference the page's HTML
// reads back as the character.
constexpr struct {
  char character;
  const char* reference;
} kReferences[] = {{'"', "&quot;"}, {'\r', "&#13;"}, {'\n', "&#10;"}};

std::string DecodeQuotes(const std::string& text) {
  std::string decoded;
  for (size_t at = 0; at < text.size();) {
    bool replaced = false;
    for (const auto& [character, reference] : kReferences) {
      const std::string_view entity(reference);
      if (text.compare(at, entity.size(), entity) != 0) continue;
      decoded += character;
      at += entity.size();
      replaced = true;
      break;
    }
    if (!replaced) decoded += text[at++];
  }
  return decoded;
}

std::string EncodeQuotes(const std::string& text) {
  std::string encoded;
  for (char c : text) {
    const char* reference = nullptr;
    for (const auto& entry : kReferences)
      if (entry.character == c) reference = entry.reference;
    if (reference != nullptr)
      encoded += reference;
    else
      encoded += c;
  }
  return encoded;
}

bool Has(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

}  // namespace

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

bool IsRegionEnd(std::string_view text) {
  return StartsWith(text, "generateIORParam();") || StartsWith(text, "<!--END OF PARAMS");
}

bool IsRegionBegin(std::string_view text) { return StartsWith(text, kRegionBegin); }

std::string_view TrimFront(std::string_view text) {
  size_t at = 0;
  while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
  return text.substr(at);
}

void ForEachRegionLine(const std::vector<std::string>& lines, bool trimmed,
                       const std::function<void(const std::string&)>& visit) {
  bool region = false;
  for (const std::string& line : lines) {
    if (line.empty()) continue;
    std::string_view marker = trimmed ? TrimFront(line) : std::string_view(line);
    if (IsRegionBegin(marker))
      region = true;
    else if (IsRegionEnd(marker))
      region = false;
    else if (region)
      visit(line);
  }
}

bool ParseParamLine(const std::string& line, ParamLine* param) {
  if (line.empty() || !Has(line, "PARAM NAME") || !Has(line, "VALUE") ||
      StartsWith(TrimFront(line), "<!--"))
    return false;
  size_t quote[4];
  size_t from = 0;
  for (size_t& at : quote) {
    at = line.find('"', from);
    if (at == std::string::npos) return false;
    from = at + 1;
  }
  std::string prefix = line.substr(0, quote[0]);
  prefix.erase(prefix.find_last_not_of(' ') + 1);
  param->prefix = std::move(prefix);
  param->name = line.substr(quote[0] + 1, quote[1] - quote[0] - 1);
  param->value = DecodeQuotes(line.substr(quote[2] + 1, quote[3] - quote[2] - 1));
  param->suffix = line.substr(quote[3]);
  return true;
}

std::string FormatParamLine(const std::string& prefix, const std::string& name,
                            const std::string& value, const std::string& suffix) {
  return prefix + " \"" + name + "\" VALUE=\"" + EncodeQuotes(value) + suffix;
}

void ParamForm::Take(const ParamLine& param) {
  parsed = true;
  prefix = param.prefix;
  suffix = param.suffix;
}

std::string ParamForm::Format(const std::string& name, const std::string& value) const {
  if (parsed) return FormatParamLine(prefix, name, value, suffix);
  return "<PARAM NAME=\"" + name + "\" VALUE=\"" + EncodeQuotes(value) + "\">";
}

bool IsArchiveLine(const std::string& line) {
  return Has(line, "CACHE_ARCHIVE") && Has(line, "VALUE=");
}

bool IsVersionLine(const std::string& line) {
  return Has(line, "CACHE_VERSION") && Has(line, "VALUE=");
}

size_t JarExtension(std::string_view text) {
  for (const char* extension : {".jar", ".zip", ".jks"}) {
    size_t at = text.find(extension);
    if (at != std::string_view::npos) return at;
  }
  return std::string_view::npos;
}

bool IsParamName(const std::string& name) {
  return name.find_first_of(std::string_view("\"\r\n\0", 4)) == std::string::npos;
}

std::string TrimmedFrom(const std::string& line, size_t at) {
  return at >= line.size() ? std::string() : svccomponents::TrimLine(line.substr(at));
}

bool ParseInfLine(const std::string& line, std::string* name, std::string* version) {
  size_t extension = JarExtension(line);
  if (extension == std::string::npos) return false;
  *name = svccomponents::TrimLine(line.substr(0, extension + kJarExtensionSize));
  *version = TrimmedFrom(line, extension + kJarExtensionSize + 1);
  return true;
}

}  // namespace svcapplet
