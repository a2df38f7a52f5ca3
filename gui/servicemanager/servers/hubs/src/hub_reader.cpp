// The reader of the hub definition file: one element (or one start or end tag of Access,
// Query or Update) a line, each value on the line of its start tag. The hub's name comes
// in two forms: the dialog's Malvo_Name, "protocol:host[port]", and the SOAP engine's own
// adds, MALVO_Name with the name as given (no protocol part); both are kept.
#include <algorithm>
#include <string_view>
#include <utility>

#include "svccomponents/text_file.h"
#include "svchubs/hub_editor.h"

namespace svchubs {

namespace {

enum Flag : unsigned {
  kHub = 1,
  kMalvoName = 2,
  kServiceName = 4,
  kAlias = 8,
  kAccess = 16,
  kQuery = 32,
  kUser = 64,
  kUpdate = 128,
};

struct Element {
  const char* name;
  Flag flag;
};

constexpr Element kElements[] = {
    {"HUB", kHub},
    {"Malvo_Name", kMalvoName},
    {"MALVO_Name", kMalvoName},
    {"Service_Name", kServiceName},
    {"Alias", kAlias},
    {"Access", kAccess},
    {"Query", kQuery},
    {"User", kUser},
    {"Update", kUpdate},
};

std::string Trim(const std::string& text) {
  const char* blanks = " \t\r\n\f\v";
  const size_t first = text.find_first_not_of(blanks);
  if (first == std::string::npos) return std::string();
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// The predefined entities back into their characters ("&quot;" and "&apos;" too, which
// the engine writes); any other "&" stays.
std::string Unescape(std::string_view text) {
  static constexpr std::pair<std::string_view, char> kEntities[] = {
      {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    bool replaced = false;
    if (text[i] == '&') {
      for (const auto& [entity, character] : kEntities) {
        if (text.substr(i, entity.size()) != entity) continue;
        out += character;
        i += entity.size() - 1;
        replaced = true;
        break;
      }
    }
    if (!replaced) out += text[i];
  }
  return out;
}

// The text of rest before the next "<" into value, rest keeping the "<" on; false without.
bool TakeBeforeTag(std::string* rest, std::string* value) {
  const size_t at = rest->find('<');
  if (at == std::string::npos) return false;
  *value = Unescape(std::string_view(*rest).substr(0, at));
  rest->erase(0, at);
  return true;
}

// An SNA address "network.lu.logmode.tp" cut at its first three dots: the TP name may
// hold dots of its own.
void SplitSnaAddress(const std::string& address, HubRecord* record) {
  std::string* parts[] = {&record->network, &record->lu, &record->logMode};
  size_t from = 0;
  for (std::string* part : parts) {
    const size_t dot = address.find('.', from);
    if (dot == std::string::npos) {
      *part = address.substr(std::min(from, address.size()));
      from = address.size() + 1;
      continue;
    }
    *part = address.substr(from, dot - from);
    from = dot + 1;
  }
  record->tp = from <= address.size() ? address.substr(from) : std::string();
}

}  // namespace

bool HubEditor::ParseValue(std::string* rest) {
  const size_t first = rest->find_first_not_of(" \t");
  rest->erase(0, first == std::string::npos ? rest->size() : first);
  if (rest->empty()) return true;
  if (flags_ & kUser) {
    std::string user;
    if (!TakeBeforeTag(rest, &user)) return false;
    if (flags_ & kQuery) {
      record_.query.push_back(user);
    } else if (flags_ & kUpdate) {
      record_.update.push_back(user);
    } else {
      return false;
    }
    return true;
  }
  if (flags_ & (kQuery | kUpdate | kAccess)) return true;
  if (flags_ & kAlias) return TakeBeforeTag(rest, &record_.alias);
  if (flags_ & kServiceName) return TakeBeforeTag(rest, &record_.service);
  if (flags_ & kMalvoName) {
    // "protocol:host[port]" when the value has that shape before its end tag; any other
    // value is a name as the engine keeps it, whole, with no protocol.
    const size_t end = rest->find('<');
    const size_t colon = rest->find(':');
    const size_t open = colon == std::string::npos ? colon : rest->find('[', colon + 1);
    const size_t close = open == std::string::npos ? open : rest->find(']', open + 1);
    if (close == std::string::npos || close > end) {
      record_.protocol.clear();
      record_.port.clear();
      return TakeBeforeTag(rest, &record_.host);
    }
    record_.protocol = Unescape(std::string_view(*rest).substr(0, colon));
    record_.host = Unescape(std::string_view(*rest).substr(colon + 1, open - colon - 1));
    record_.port = Unescape(std::string_view(*rest).substr(open + 1, close - open - 1));
    rest->erase(0, close + 1);
    return true;
  }
  return !((flags_ & kHub) && (*rest)[0] != '<');
}

// 0, or -6 for an element out of place or a value that cannot be parsed.
int HubEditor::HandleTag(const std::string& tag, std::string* rest) {
  const bool end = tag[1] == '/';
  const std::string name = tag.substr(end ? 2 : 1, tag.size() - (end ? 3 : 2));
  Flag flag = kHub;
  for (const Element& element : kElements) {
    if (name == element.name) flag = element.flag;
  }
  const bool open = (flags_ & flag) != 0;
  if (end != open) return kBadElement;
  if (!end) {
    flags_ |= flag;
    switch (flag) {
      case kHub:
        record_.protocol.clear();
        record_.host.clear();
        record_.port.clear();
        record_.service.clear();
        record_.alias.clear();
        record_.hasAccess = false;
        record_.query.clear();
        record_.update.clear();
        return 0;
      case kAccess:
        record_.hasAccess = true;
        return 0;
      default:
        return ParseValue(rest) ? 0 : kBadElement;
    }
  }
  flags_ &= ~flag;
  switch (flag) {
    case kHub:
      rest->clear();
      if (record_.host.empty()) return 0;
      if (IsSnaProtocol(record_.protocol)) {
        SplitSnaAddress(record_.host, &record_);
        record_.port = "135";
      }
      return AddHubToTree() ? 0 : kBadElement;
    case kMalvoName:
    case kServiceName:
      rest->clear();
      return 0;
    default:
      return 0;
  }
}

int HubEditor::LoadHubFile(const std::string& path) {
  if (path.empty()) return kNoPath;
  svccomponents::TextFile file;
  if (svccomponents::ReadTextFile(path, &file) != svccomponents::TextRead::kRead) {
    return kNotOpened;
  }
  return LoadHubLines(file.lines);
}

int HubEditor::LoadHubLines(const std::vector<std::string>& lines) {
  flags_ = 0;
  for (const std::string& raw : lines) {
    std::string line = Trim(raw);
    if (line.empty()) continue;
    if (line[0] != '<') return kNotATag;
    if (line.size() > 1 && line[1] == '?') continue;
    while (!line.empty()) {
      const size_t close = line.find('>');
      if (close == std::string::npos) break;  // no tag left: the rest is ignored
      const std::string tag = line.substr(0, close + 1);
      if (tag[0] != '<') break;
      const std::string_view inner(tag.data() + 1, tag.size() - 2);
      const std::string_view name = inner.substr(0, 1) == "/" ? inner.substr(1) : inner;
      bool counts = false;
      for (const Element& element : kElements) counts = counts || name == element.name;
      if (!counts) break;
      line.erase(0, close + 1);
      if (HandleTag(tag, &line) != 0) return kBadElement;
    }
  }
  HubItem* root = tree_.root();
  if (root != nullptr && root->children.size() == 1) tree_.Select(root->children[0].get());
  if (root != nullptr && root->children.empty()) tree_.Select(root);
  return kLoaded;
}

}  // namespace svchubs
