#include "qfn/safety.h"

#include <string.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <initializer_list>
#include <mutex>
#include <set>

#include "qfn/system_error.h"

namespace qfn {
namespace {

// The names of settings stored enciphered, as the configuration loaders found them.
class EncipheredNames {
 public:
  static EncipheredNames& Get() {
    static auto* names = new EncipheredNames;  // never freed: masking may run until exit
    return *names;
  }
  void Add(std::string_view name) {
    std::lock_guard<std::mutex> hold(lock_);
    names_.emplace(Upper(name));
  }
  bool Has(std::string_view name) {
    std::lock_guard<std::mutex> hold(lock_);
    return !names_.empty() && names_.count(Upper(name)) != 0;
  }
  static std::string Upper(std::string_view text) {
    std::string upper(text);
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return upper;
  }

 private:
  std::mutex lock_;
  std::set<std::string, std::less<>> names_;
};

bool IsNameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }
bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Past the quoted run that opens at 'at' (its closing quote; the end of the text when it has
// none). In double quotes a backslash keeps the next character inside.
size_t PastQuoted(std::string_view text, size_t at) {
  const char quote = text[at];
  for (size_t i = at + 1; i < text.size(); ++i) {
    if (quote == '"' && text[i] == '\\') {
      ++i;
    } else if (text[i] == quote) {
      return i + 1;
    }
  }
  return text.size();
}

// Past the group that opens at 'at' with '(', '{' or '[' (its matching close, groups of the
// same kind nested; the end of the text when it has none).
size_t PastGroup(std::string_view text, size_t at) {
  const char open = text[at];
  const char close = open == '(' ? ')' : open == '{' ? '}' : ']';
  int depth = 0;
  for (size_t i = at; i < text.size(); ++i) {
    if (text[i] == open) {
      ++depth;
    } else if (text[i] == close && --depth == 0) {
      return i + 1;
    }
  }
  return text.size();
}

// Where a value that begins at 'at' ends. Quoted runs ('...', "...", a doubled quote being
// two runs side by side), groups in parentheses, braces or (outside brackets) brackets and
// backslash escapes are part of it, so a blank, bracket or quote inside them cannot end it
// early. A value inside brackets or braces ends at the entry's closing one ('close'),
// blanks included; any other at the first blank or ']' outside them.
size_t ValueEnd(std::string_view text, size_t at, char close) {
  size_t i = at;
  while (i < text.size()) {
    const char c = text[i];
    if (close != 0 ? c == close : (c == ']' || IsBlank(c))) break;
    if (c == '\'' || c == '"') {
      i = PastQuoted(text, i);
    } else if (c == '(' || c == '{' || (c == '[' && close == 0)) {
      i = PastGroup(text, i);
    } else if (c == '\\' && close == 0) {
      i = std::min(i + 2, text.size());
    } else {
      ++i;
    }
  }
  return i;
}

// Where the value of an entry quoted whole ("NAME=a b") ends: at the entry's closing quote,
// which stays shown, a doubled quote being part of the value (the end of the text when it
// has no closing quote).
size_t EntryQuotedValueEnd(std::string_view text, size_t at, char quote) {
  for (size_t close = text.find(quote, at); close != std::string_view::npos;
       close = text.find(quote, close + 2)) {
    if (close + 1 >= text.size() || text[close + 1] != quote) return close;
  }
  return text.size();
}

// Whether the word that begins at 'at' is an entry of its own ("NAME=..."): a name of its own
// before an '=', so that "TOKEN= USER=ops" leaves USER's entry to itself.
bool IsEntry(std::string_view text, size_t at) {
  size_t i = at;
  while (i < text.size() && IsNameChar(text[i])) ++i;
  return i > at && i < text.size() && text[i] == '=';
}

// The close of the brackets or braces the entry whose name begins at 'at' sits in (']' for
// "[NAME=a b]", '}' for "{ NAME=a b }"), or 0 when the nearest one before it opens none.
char EnclosingClose(std::string_view text, size_t at) {
  const size_t nearest = text.substr(0, at).find_last_of("[]{}");
  if (nearest == std::string_view::npos) return 0;
  if (text[nearest] == '[') return ']';
  if (text[nearest] == '{') return '}';
  return 0;
}

}  // namespace

std::string ShellQuote(std::string_view text) { return "'" + ShellQuoteWithinSingle(text) + "'"; }

std::string ShellQuoteWithinSingle(std::string_view text) {
  std::string quoted;
  for (char c : text) {
    if (c == '\'')
      quoted += "'\\''";
    else
      quoted += c;
  }
  return quoted;
}

std::string ShellQuoteWithinDouble(std::string_view text) {
  std::string quoted;
  for (char c : text) {
    if (c == '$' || c == '`' || c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted;
}

std::string MaskSecret(std::string_view secret) {
  return secret.empty() ? std::string() : std::string("********");
}

void WipeSecret(std::string* text) {
  // Growing to the capacity never moves the storage, and makes every byte of it the text's.
  text->resize(text->capacity());
  explicit_bzero(text->data(), text->size());
  text->clear();
}

void WipeSecret(std::u16string* text) {
  text->resize(text->capacity());
  explicit_bzero(text->data(), text->size() * sizeof(char16_t));
  text->clear();
}

namespace {

bool IsOneOf(std::string_view text, std::initializer_list<std::string_view> choices) {
  for (std::string_view choice : choices)
    if (text == choice) return true;
  return false;
}

bool IsBase64Digit(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '/';
}

}  // namespace

bool IsCipherTag(std::string_view text) {
  if (text.empty() || text[0] != '{') return false;
  const size_t close = text.find('}');
  if (close == std::string_view::npos) return false;
  std::string_view fields = text.substr(1, close - 1);
  const size_t first = fields.find(':');
  const size_t second = first == std::string_view::npos ? first : fields.find(':', first + 1);
  if (second == std::string_view::npos) return false;
  if (!IsOneOf(fields.substr(0, first), {"DES", "AES128", "AES256"}) ||
      !IsOneOf(fields.substr(first + 1, second - first - 1), {"keyfile", "fixed", "none"}) ||
      !IsOneOf(fields.substr(second + 1), {"a", "b", "e"}))
    return false;
  std::string_view base64 = text.substr(close + 1);
  if (base64.empty() || base64.size() % 4 != 0) return false;
  size_t padding = 0;
  while (padding < 2 && base64[base64.size() - 1 - padding] == '=') ++padding;
  for (size_t i = 0; i < base64.size() - padding; ++i)
    if (!IsBase64Digit(base64[i])) return false;
  return true;
}

bool IsSecretName(std::string_view name) {
  const std::string upper = EncipheredNames::Upper(name);
  for (const char* word : {"PASSWORD", "PASSWD", "PASSPHRASE", "PSWD", "PWD", "SECRET", "TOKEN",
                           "KEY", "CRED", "COMMUNITY", "LOGONID"})
    if (upper.find(word) != std::string::npos) return true;
  // The short words only at the end of the name's last part ("DB_PASS", "storepass",
  // "AGENTPW", "CIM_AUTH"), so that "PASSIVE", "UPWARD" or "AUTH_TYPE" stay plain.
  size_t last = upper.size();
  while (last > 0 && !IsNameChar(upper[last - 1])) --last;
  size_t first = last;
  while (first > 0 && std::isalnum(static_cast<unsigned char>(upper[first - 1]))) --first;
  const std::string_view part = std::string_view(upper).substr(first, last - first);
  auto endsWith = [&](std::string_view end) {
    return part.size() >= end.size() && part.substr(part.size() - end.size()) == end;
  };
  if (endsWith("PASS") || endsWith("PW") || part == "AUTH") return true;
  return IsNotedEnciphered(name);
}

void NoteEnciphered(std::string_view name) {
  if (!name.empty()) EncipheredNames::Get().Add(name);
}

bool IsNotedEnciphered(std::string_view name) { return EncipheredNames::Get().Has(name); }

namespace {

// The end of a text in the cipher service's form that begins at the '{' at 'at': past the
// run of Base64 digits and padding after its tag; npos when none begins there.
size_t CipherTextEnd(std::string_view text, size_t at) {
  const size_t close = text.find('}', at);
  if (close == std::string_view::npos || close - at > 32) return std::string_view::npos;
  size_t digits = 0;
  while (close + 1 + digits < text.size() && IsBase64Digit(text[close + 1 + digits])) ++digits;
  size_t padding = 0;
  while (padding < 2 && close + 1 + digits + padding < text.size() &&
         text[close + 1 + digits + padding] == '=')
    ++padding;
  // The whole run is masked, whole groups or not: a cut one is still the secret's text.
  const std::string tagged = std::string(text.substr(at, close + 1 - at)) + "AAAA";
  if (digits == 0 || !IsCipherTag(tagged)) return std::string_view::npos;
  return close + 1 + digits + padding;
}

// The text with every cipher text in it replaced by the mask, whatever name it stands under.
std::string MaskCipherTexts(std::string text, std::string_view mask) {
  for (size_t open = text.find('{'); open != std::string::npos; open = text.find('{', open)) {
    const size_t end = CipherTextEnd(text, open);
    if (end == std::string_view::npos) {
      ++open;
      continue;
    }
    text.replace(open, end - open, mask);
    open += mask.size();
  }
  return text;
}

}  // namespace

namespace {

// A word of a command text: a run without blanks.
struct Word {
  size_t start = 0, end = 0;
};

std::vector<Word> Words(std::string_view text) {
  std::vector<Word> words;
  for (size_t i = 0; i < text.size();) {
    if (IsBlank(text[i])) {
      ++i;
      continue;
    }
    Word word{i, i};
    while (word.end < text.size() && !IsBlank(text[word.end])) ++word.end;
    words.push_back(word);
    i = word.end;
  }
  return words;
}

// The span of a word's text that is a password in one of the forms that carry no secret
// name: "scheme://user:password@host" and "user/password@database". Empty when none.
Word PasswordInWord(std::string_view text, Word word) {
  std::string_view body = text.substr(word.start, word.end - word.start);
  const size_t scheme = body.find("://");
  if (scheme != std::string_view::npos) {
    const size_t authority = scheme + 3;
    const size_t authorityEnd = std::min(body.find_first_of("/?#", authority), body.size());
    const size_t at = body.rfind('@', authorityEnd == 0 ? 0 : authorityEnd - 1);
    const size_t colon = body.find(':', authority);
    if (at == std::string_view::npos || at < authority || colon >= at) return {};
    return {word.start + colon + 1, word.start + at};
  }
  // A user name (after an entry's '=' or ';', or a quote), '/', the password, '@'.
  const size_t slash = body.find('/');
  const size_t at = body.rfind('@');
  if (slash == std::string_view::npos || at == std::string_view::npos || at <= slash + 1) return {};
  const size_t user = body.find_last_of("=;'\"(", slash);
  const size_t userStart = user == std::string_view::npos ? 0 : user + 1;
  const std::string_view name = body.substr(userStart, slash - userStart);
  if (name.empty() || name.find_first_of("@:/") != std::string_view::npos) return {};
  if (body.substr(slash + 1, at - slash - 1).find('/') != std::string_view::npos) return {};
  return {word.start + slash + 1, word.start + at};
}

// The spans of the option forms of a password: the value of "-p" written on to it or as
// the next word, and the next word after a long option whose name is secret ("--pass",
// "-storepass"), "=" forms being entries of their own.
std::vector<Word> PasswordOptions(std::string_view text, const std::vector<Word>& words) {
  std::vector<Word> spans;
  for (size_t w = 0; w < words.size(); ++w) {
    size_t start = words[w].start;
    while (start < words[w].end && (text[start] == '\'' || text[start] == '"')) ++start;
    const std::string_view word = text.substr(start, words[w].end - start);
    if (word.size() < 2 || word[0] != '-') continue;
    const bool next = w + 1 < words.size();
    auto nextValue = [&]() {
      spans.push_back({words[w + 1].start, ValueEnd(text, words[w + 1].start, 0)});
    };
    if (word == "-p") {
      if (next) nextValue();
      continue;
    }
    if (word[1] == 'p') spans.push_back({start + 2, ValueEnd(text, start + 2, 0)});
    const size_t dashes = word[1] == '-' ? 2 : 1;
    const std::string_view name = word.substr(dashes);
    if (next && name.size() > 1 && name.find('=') == std::string_view::npos && IsSecretName(name))
      nextValue();
  }
  return spans;
}

// The text with the password of every option, URL and "user/password@database" form
// replaced by the mask.
std::string MaskPasswordForms(std::string_view text, std::string_view mask) {
  const std::vector<Word> words = Words(text);
  std::vector<Word> spans = PasswordOptions(text, words);
  for (const Word& word : words)
    if (const Word span = PasswordInWord(text, word); span.end > span.start) spans.push_back(span);
  std::sort(spans.begin(), spans.end(),
            [](const Word& a, const Word& b) { return a.start < b.start; });
  std::string shown;
  size_t at = 0;
  for (const Word& span : spans) {
    if (span.end <= span.start || span.end <= at) continue;
    shown.append(text.substr(at, std::max(span.start, at) - at));
    shown.append(mask);
    at = span.end;
  }
  shown.append(text.substr(at));
  return shown;
}

}  // namespace

std::string MaskSecretEntries(std::string_view text, std::string_view mask) {
  std::string shown;
  size_t at = 0;  // what is not yet copied
  for (size_t equals = text.find('=', at); equals != std::string_view::npos;
       equals = text.find('=', at)) {
    // The name: the word before the '=' (blanks between them allowed), after a blank, a
    // bracket, an '=' or the ';' that joins ODBC-style entries.
    size_t name_end = equals;
    while (name_end > at && IsBlank(text[name_end - 1])) --name_end;
    size_t name_start = name_end;
    while (name_start > at && !IsBlank(text[name_start - 1]) &&
           std::strchr("[]{}=;", text[name_start - 1]) == nullptr)
      --name_start;
    shown.append(text.substr(at, equals + 1 - at));
    at = equals + 1;
    if (name_start == name_end || !IsSecretName(text.substr(name_start, name_end - name_start)))
      continue;
    size_t end = 0;
    const char entryQuote =
        text[name_start] == '\'' || text[name_start] == '"' ? text[name_start] : 0;
    if (entryQuote != 0) {
      end = EntryQuotedValueEnd(text, at, entryQuote);
    } else {
      // Blanks after the '=' come before the value, not in its place.
      const char close = EnclosingClose(text, name_start);
      size_t value = at;
      while (value < text.size() && IsBlank(text[value])) ++value;
      if (close == 0 && value > at && IsEntry(text, value)) continue;
      end = ValueEnd(text, value, close);
      if (end == value) end = at;  // nothing given stays visible
    }
    if (end > at) shown.append(mask);
    at = end;
  }
  shown.append(text.substr(at));
  return MaskCipherTexts(MaskPasswordForms(shown, mask), mask);
}

bool HoldsSecret(std::string_view text) {
  // A span masked with one mask may read as before only when it was that mask's text.
  return MaskSecretEntries(text, "a") != text || MaskSecretEntries(text, "b") != text;
}

std::string MaskSecretValues(std::string_view text, std::vector<std::string> values,
                             std::string_view mask) {
  std::sort(values.begin(), values.end(),
            [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  std::string shown(text);
  for (const std::string& value : values) {
    if (value.empty()) continue;
    for (size_t at = shown.find(value); at != std::string::npos;
         at = shown.find(value, at + mask.size()))
      shown.replace(at, value.size(), mask);
  }
  return shown;
}

bool CommandNames(std::string_view command, std::string_view name) {
  if (name.empty()) return false;
  for (size_t at = command.find(name); at != std::string_view::npos;
       at = command.find(name, at + 1)) {
    const bool starts = at == 0 || !IsNameChar(command[at - 1]);
    const size_t after = at + name.size();
    const bool ends = after >= command.size() || !IsNameChar(command[after]);
    if (starts && ends) return true;
  }
  return false;
}

bool IsInstanceName(std::string_view instance) {
  constexpr size_t kMaxInstanceName = 64;
  if (instance.size() > kMaxInstanceName) return false;
  for (char c : instance) {
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                         (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!allowed) return false;
  }
  return true;
}

std::string SystemErrorText(int error) {
  char buffer[256];
  // The GNU form: the text may be the library's own rather than the buffer.
  return strerror_r(error, buffer, sizeof buffer);
}

namespace {

bool HoldsControl(std::string_view text) {
  for (unsigned char c : text)
    if (c < 0x20 || c == 0x7f) return true;
  return false;
}

// The text enclosed in quote, each embedded quote doubled.
std::string Quoted(std::string_view text, char quote) {
  std::string quoted;
  quoted.reserve(text.size() + 2);
  quoted += quote;
  for (char c : text) {
    quoted += c;
    if (c == quote) quoted += quote;
  }
  quoted += quote;
  return quoted;
}

}  // namespace

std::optional<std::string> SqlIdentifier(std::string_view name, char quote, size_t maxLength) {
  if (name.empty() || (maxLength > 0 && name.size() > maxLength)) return std::nullopt;
  if (HoldsControl(name)) return std::nullopt;
  if (quote == ' ' || quote == '\0') {
    if (std::isdigit(static_cast<unsigned char>(name.front()))) return std::nullopt;
    for (unsigned char c : name)
      if (!std::isalnum(c) && c != '_' && c != '$' && c != '#' && c != '@' && c < 0x80)
        return std::nullopt;
    return std::string(name);
  }
  return Quoted(name, quote);
}

std::optional<std::string> SqlLiteral(std::string_view value) {
  if (HoldsControl(value)) return std::nullopt;
  return Quoted(value, '\'');
}

namespace {

int QueryHexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string QueryDecoded(std::string_view text) {
  std::string decoded;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      decoded += ' ';
    } else if (text[i] == '%' && i + 2 < text.size() && QueryHexValue(text[i + 1]) >= 0 &&
               QueryHexValue(text[i + 2]) >= 0) {
      decoded += static_cast<char>(QueryHexValue(text[i + 1]) * 16 + QueryHexValue(text[i + 2]));
      i += 2;
    } else {
      decoded += text[i];
    }
  }
  return decoded;
}

}  // namespace

std::string MaskSecretQuery(std::string_view text, bool whole_is_query) {
  size_t begin = 0;
  if (!whole_is_query) {
    begin = text.find('?');
    if (begin == std::string_view::npos) return std::string(text);
    ++begin;
  }
  size_t end = whole_is_query ? text.size() : text.find_first_of(" #", begin);
  if (end == std::string_view::npos) end = text.size();
  std::string shown(text.substr(0, begin));
  std::string_view query = text.substr(begin, end - begin);
  while (true) {
    const size_t next = query.find('&');
    std::string_view pair = query.substr(0, next);
    const size_t equals = pair.find('=');
    if (equals != std::string_view::npos && IsSecretName(QueryDecoded(pair.substr(0, equals)))) {
      shown.append(pair.substr(0, equals + 1));
      shown.append(MaskSecret(pair.substr(equals + 1)));
    } else {
      shown.append(pair);
    }
    if (next == std::string_view::npos) break;
    shown += '&';
    query.remove_prefix(next + 1);
  }
  shown.append(text.substr(end));
  return shown;
}

}  // namespace qfn
