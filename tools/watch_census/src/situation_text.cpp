#include "watch_census/situation_text.h"

#include <cctype>

namespace watch_census {

namespace {

bool IsBlank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

bool IsWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; }

bool EndsAttribute(const std::string& text, size_t end) {
  return end == text.size() || text[end] == ' ' || text[end] == '\n' || text[end] == '\r';
}

// Whether attribute starts at position at, on both boundaries, and the text there is not
// already the replacement.
bool MatchesAt(const std::string& text, size_t at, const std::string& attribute,
               const std::string& replacement) {
  if (attribute.empty() || text.compare(at, attribute.size(), attribute) != 0) return false;
  if (at > 0 && IsWordChar(text[at - 1])) return false;
  if (!EndsAttribute(text, at + attribute.size())) return false;
  return text.compare(at, replacement.size(), replacement) != 0;
}

constexpr const char* kCdataOpen = "<![CDATA[";
constexpr size_t kCdataOpenLength = 9;
constexpr size_t kCdataCloseLength = 3;

}  // namespace

std::string trimSpaces(const std::string& text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && IsBlank(text[begin])) ++begin;
  while (end > begin && IsBlank(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

std::string stripCDATA(const std::string& text) {
  if (text.size() <= kCdataOpenLength || text.compare(0, kCdataOpenLength, kCdataOpen) != 0)
    return text;
  // Shorter than the opening and a closing together: nothing lies between them.
  if (text.size() < kCdataOpenLength + kCdataCloseLength) return {};
  return text.substr(kCdataOpenLength, text.size() - kCdataOpenLength - kCdataCloseLength);
}

bool containsAttribute(const std::string& text, const std::string& attribute,
                       const std::string& replacement) {
  for (size_t at = text.find(attribute); at != std::string::npos && !attribute.empty();
       at = text.find(attribute, at + 1))
    if (MatchesAt(text, at, attribute, replacement)) return true;
  return false;
}

std::string searchNReplace(const std::string& text, const std::string& search,
                           const std::string& replacement) {
  std::string result;
  result.reserve(text.size());
  size_t at = 0;
  while (at < text.size()) {
    if (MatchesAt(text, at, search, replacement)) {
      result += replacement;
      at += search.size();
    } else {
      result += text[at++];
    }
  }
  return result;
}

std::string searchNReplaceChars(const std::string& text, const std::string& search,
                                const std::string& replacement) {
  if (search.empty()) return text;
  std::string result;
  size_t at = 0;
  for (size_t found; (found = text.find(search, at)) != std::string::npos;) {
    result.append(text, at, found - at);
    result += replacement;
    at = found + search.size();
  }
  return result.append(text, at, std::string::npos);
}

std::string fixCharsToRealVals(const std::string& text) {
  static const std::pair<const char*, char> kEntities[] = {
      {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&apos;", '\''}, {"&quot;", '"'}};
  std::string result;
  result.reserve(text.size());
  size_t at = 0;
  while (at < text.size()) {
    bool decoded = false;
    if (text[at] == '&') {
      for (const auto& [entity, character] : kEntities) {
        const std::string name = entity;
        if (text.compare(at, name.size(), name) != 0) continue;
        result += character;
        at += name.size();
        decoded = true;
        break;
      }
    }
    if (!decoded) result += text[at++];
  }
  return result;
}

parsedSitInfo getSitChangeInfo(const std::vector<std::string>& lines) {
  parsedSitInfo info;
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string tag = trimSpaces(lines[i]);
    std::string* field = nullptr;
    if (tag == "<PDT>")
      field = &info.PDTOrig;
    else if (tag == "<CMD>")
      field = &info.CMDOrig;
    else if (tag == "<TEXT>")
      field = &info.sitAgentType;
    if (field == nullptr || i + 1 >= lines.size()) continue;
    *field = stripCDATA(trimSpaces(lines[++i]));
  }
  return info;
}

void checkAndChangeSitInfo(ReportOutput& out, parsedSitInfo& info,
                           const std::vector<std::string>& attributes) {
  out.Entry("checkAndChangeSitInfo");
  std::string formula = info.PDTOrig;
  std::string action = info.CMDOrig;
  bool formulaChanged = false;
  bool actionChanged = false;
  for (const std::string& attribute : attributes) {
    const std::string replacement = attribute + "_U";
    if (containsAttribute(formula, attribute, replacement)) {
      out.Trace("checkAndChangeSitInfo: FOUND - attr [%s] in PDT [%s] - need to replace it\n",
                attribute.c_str(), formula.c_str());
      formula = searchNReplace(formula, attribute, replacement);
      formulaChanged = true;
    } else {
      out.Trace("checkAndChangeSitInfo: NOT FOUND - attr [%s] in PDT [%s] - skip\n",
                attribute.c_str(), formula.c_str());
    }
    if (containsAttribute(action, attribute, replacement)) {
      out.Trace("checkAndChangeSitInfo: FOUND - attr [%s] in CMD [%s] - need to replace it\n",
                attribute.c_str(), action.c_str());
      action = searchNReplace(action, attribute, replacement);
      actionChanged = true;
    }
  }
  if (formulaChanged) {
    out.Trace("checkAndChangeSitInfo: Save back the PDT\n");
    info.PDTMod = formula;
    info.PDTChanged = 1;
  }
  if (actionChanged) {
    out.Trace("checkAndChangeSitInfo: Save back the CMD\n");
    info.CMDMod = action;
    info.CMDChanged = 1;
  }
  out.Exit("checkAndChangeSitInfo");
}

std::optional<std::string> ListingName(const std::string& line) {
  const size_t first = line.find(',');
  if (first == std::string::npos) return std::nullopt;
  const size_t second = line.find(',', first + 1);
  std::string name =
      line.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
  if (name.empty()) return std::nullopt;
  return name;
}

bool UsableInFileName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string("/\0", 2)) == std::string::npos;
}

}  // namespace watch_census
