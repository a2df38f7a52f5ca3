#include "svcapplet/page_format.h"

#include <cctype>

#include "svccomponents/descriptor_file.h"

namespace svcapplet {

namespace {

constexpr char kQuoteEntity[] = "&quot;";

std::string DecodeQuotes(const std::string& text) {
  std::string decoded;
  for (size_t at = 0; at < text.size();) {
    if (text.compare(at, sizeof kQuoteEntity - 1, kQuoteEntity) == 0) {
      decoded += '"';
      at += sizeof kQuoteEntity - 1;
    } else {
      decoded += text[at++];
    }
  }
  return decoded;
}

std::string EncodeQuotes(const std::string& text) {
  std::string encoded;
  for (char c : text) {
    if (c == '"')
      encoded += kQuoteEntity;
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
