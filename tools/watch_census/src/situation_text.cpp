/*
 * Extracts formula, action and agent type from an exported situation and rewrites old attribute
 * names to their "_U" form. getSitChangeInfo fills the original fields, checkAndChangeSitInfo
 * derives the modified ones from them, and fixCharsToRealVals later decodes the result for the
 * driver. Finding and replacing share MatchesAt, so a name reported as found is also one that gets
 * replaced. The remaining functions check names taken from the server's listing.
 */
#include "watch_census/situation_text.h"

#include <cctype>
#include <utility>

namespace watch_census {

namespace {

bool IsBlank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

bool IsWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; }

// Only the end of the text, a space or a line break closes a name; a tab, bracket or operator
// directly behind it does not.
bool EndsAttribute(const std::string& text, size_t end) {
  return end == text.size() || text[end] == ' ' || text[end] == '\n' || text[end] == '\r';
}

// Whether attribute starts at position at, on both boundaries, and the text there is not
// already the replacement.
bool MatchesAt(const std::string& text, size_t at, const std::string& attribute,
               const std::string& replacement) {
  if (attribute.empty() || text.compare(at, attribute.size(), attribute) != 0) return false;
  // For attribute "Used", "a.Used " matches because a dot is no word character, while "UnUsed "
  // does not.
  if (at > 0 && IsWordChar(text[at - 1])) return false;
  if (!EndsAttribute(text, at + attribute.size())) return false;
  return text.compare(at, replacement.size(), replacement) != 0;
}

constexpr const char* kCdataOpen = "<![CDATA[";
constexpr const char* kCdataClose = "]]>";
constexpr size_t kCdataOpenLength = 9;
constexpr size_t kCdataCloseLength = 3;

// The value of an element from start to its closing tag, and the position after that tag;
// none without the closing tag or with an unterminated CDATA section. Text outside the
// sections loses its blanks at both ends.
std::optional<std::pair<std::string, size_t>> ElementValue(const std::string& text, size_t start,
                                                           const std::string& closing) {
  std::string value;
  size_t at = start;
  for (;;) {
    const size_t close = text.find(closing, at);
    if (close == std::string::npos) return std::nullopt;
    const size_t section = text.find(kCdataOpen, at);
    // A closing tag counts only if it comes before the next CDATA section. One inside a section is
    // content and is stepped over with it.
    if (section == std::string::npos || close < section) {
      value += trimSpaces(text.substr(at, close - at));
      return std::make_pair(value, close + closing.size());
    }
    value += trimSpaces(text.substr(at, section - at));
    const size_t end = text.find(kCdataClose, section + kCdataOpenLength);
    if (end == std::string::npos) return std::nullopt;
    // Section content keeps its blanks, unlike the text around it; the pieces are joined with
    // nothing in between.
    value += stripCDATA(text.substr(section, end + kCdataCloseLength - section));
    at = end + kCdataCloseLength;
  }
}

}  // namespace

std::string trimSpaces(const std::string& text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && IsBlank(text[begin])) ++begin;
  while (end > begin && IsBlank(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

// Expects one complete section and cuts 9 characters from the front and 3 from the back, without
// checking what those 3 are. Text that does not start with the opening, or is no longer than it,
// comes back unchanged.
std::string stripCDATA(const std::string& text) {
  if (text.size() <= kCdataOpenLength || text.compare(0, kCdataOpenLength, kCdataOpen) != 0)
    return text;
  // Shorter than the opening and a closing together: nothing lies between them.
  if (text.size() < kCdataOpenLength + kCdataCloseLength) return {};
  return text.substr(kCdataOpenLength, text.size() - kCdataOpenLength - kCdataCloseLength);
}

// A hit that fails the boundary test does not end the search: for "Used" in "xUsed Used", the hit
// at 1 is rejected and the one at 6 accepted.
bool containsAttribute(const std::string& text, const std::string& attribute,
                       const std::string& replacement) {
  for (size_t at = text.find(attribute); at != std::string::npos && !attribute.empty();
       at = text.find(attribute, at + 1))
    if (MatchesAt(text, at, attribute, replacement)) return true;
  return false;
}

// Boundaries are judged on the original text, not on the result being built, and inserted text is
// not scanned again. An empty search matches nowhere, which leaves a plain copy.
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

// Replaces every occurrence with no regard to word boundaries: "-" by "+" turns "a-b-c" into
// "a+b+c".
std::string searchNReplaceChars(const std::string& text, const std::string& search,
                                const std::string& replacement) {
  // An empty search would be found at the same position forever.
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

// Decodes in a single pass, so the output is not decoded twice: "&amp;lt;" becomes "&lt;" and goes
// no further. An unknown entity is copied as it stands.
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

// Walks from one "<" to the next and takes the value of each of the three elements wherever it is
// nested. Tags must match exactly, without attributes or blanks. If an element occurs twice, the
// later value replaces the earlier, and elements inside a captured value are not looked at
// separately.
parsedSitInfo getSitChangeInfo(const std::string& exportText) {
  parsedSitInfo info;
  const std::pair<std::string, std::string*> elements[] = {
      {"PDT", &info.PDTOrig}, {"CMD", &info.CMDOrig}, {"TEXT", &info.sitAgentType}};
  size_t at = 0;
  while ((at = exportText.find('<', at)) != std::string::npos) {
    // Skips sections outside the wanted elements, so text in them that looks like a tag is not
    // taken for one.
    if (exportText.compare(at, kCdataOpenLength, kCdataOpen) == 0) {
      const size_t end = exportText.find(kCdataClose, at + kCdataOpenLength);
      if (end == std::string::npos) break;
      at = end + kCdataCloseLength;
      continue;
    }
    std::string* field = nullptr;
    size_t valueStart = at;
    std::string closing;
    for (const auto& [name, target] : elements) {
      const std::string opening = "<" + name + ">";
      if (exportText.compare(at, opening.size(), opening) != 0) continue;
      field = target;
      valueStart = at + opening.size();
      closing = "</" + name + ">";
      break;
    }
    if (field == nullptr) {
      // Moves one character on instead of past the element, so wanted elements inside an unknown
      // one are still found.
      ++at;
      continue;
    }
    const auto value = ElementValue(exportText, valueStart, closing);
    // An unterminated element ends the scan; fields filled before it keep their values.
    if (!value) break;
    *field = value->first;
    at = value->second;
  }
  return info;
}

// Applies the attributes one after another to working copies, each seeing the changes of those
// before it. A name listed twice does no harm: after the first pass "Used" has become "Used_U",
// where the underscore stops a second match. The modified fields and flags are set only for a part
// that changed.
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

// Takes the text before the first comma, so "Abc,x" gives "Abc". A line with no comma, or starting
// with one, has no name.
std::optional<std::string> ListingName(const std::string& line) {
  const size_t end = line.find(',');
  if (end == std::string::npos || end == 0) return std::nullopt;
  return line.substr(0, end);
}

bool UsableInFileName(const std::string& name) {
  // The length 2 is needed to include the null character in the set; without it the string would
  // end after the slash.
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string("/\0", 2)) == std::string::npos;
}

}  // namespace watch_census
