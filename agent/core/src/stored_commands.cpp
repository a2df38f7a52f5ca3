// Enciphering of automation commands in stored instruction texts.
#include "qgn/stored_commands.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "qbscore/cry.h"
#include "qfn/safety.h"

namespace {

struct CommandKeywords {
  const char* value;
  const char* length;
};
constexpr CommandKeywords kCommands[] = {{"CMD(", "CLEN("}, {"POST(", "PLEN("}};
constexpr char kAuto[] = "AUTO(";
// The automation reads a counted command into 512 characters: a count above 511 is 510.
constexpr long kLongestCount = 510;

struct Span {
  size_t start = 0;
  size_t length = 0;
};

// Length of a value up to the ")" that balances the option's opening one, or to the end.
size_t BalancedLength(std::string_view value) {
  int depth = 0;
  for (size_t n = 0; n < value.size(); ++n) {
    if (value[n] == '(') {
      ++depth;
    } else if (value[n] == ')') {
      if (depth == 0) return n;
      --depth;
    }
  }
  return value.size();
}

// The automation options: the text after "AUTO(", empty without the clause.
size_t OptionsStart(const std::string& text) {
  size_t at = text.find(kAuto);
  return at == std::string::npos ? std::string::npos : at + std::strlen(kAuto);
}

// Where the automation finds the command of the keywords in the clear text.
bool ClearCommand(const std::string& text, const CommandKeywords& keywords, Span* span) {
  size_t options = OptionsStart(text);
  if (options == std::string::npos) return false;
  size_t at = text.find(keywords.value, options);
  if (at == std::string::npos) return false;
  span->start = at + std::strlen(keywords.value);
  std::string_view rest = std::string_view(text).substr(span->start);
  size_t counted = text.find(keywords.length, options);
  if (counted == std::string::npos) {
    span->length = BalancedLength(rest);
  } else {
    long n = std::atol(text.c_str() + counted + std::strlen(keywords.length));
    n = std::clamp(n, 0L, kLongestCount);
    span->length = std::min(static_cast<size_t>(n), rest.size());
  }
  return true;
}

// Where a stored command in the cipher service's form stands: "{...}" and its Base64.
bool StoredCipher(const std::string& text, const CommandKeywords& keywords, Span* span) {
  size_t options = OptionsStart(text);
  if (options == std::string::npos) return false;
  size_t at = text.find(keywords.value, options);
  if (at == std::string::npos) return false;
  span->start = at + std::strlen(keywords.value);
  if (span->start >= text.size() || text[span->start] != '{') return false;
  size_t close = text.find('}', span->start);
  if (close == std::string::npos) return false;
  size_t end = text.find_first_not_of(
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=", close + 1);
  span->length = (end == std::string::npos ? text.size() : end) - span->start;
  return qfn::IsCipherTag(std::string_view(text).substr(span->start, span->length));
}

bool Encipher(std::string_view value, std::string* out) {
  char* text = nullptr;
  uint32_t textLength = 0;
  bool ok = CRY_Encrypt(reinterpret_cast<const unsigned char*>(value.data()),
                        static_cast<uint32_t>(value.size()), &text, &textLength, "AES256",
                        "keyfile") == CRY_OK;
  if (ok) out->assign(text, textLength);
  if (text != nullptr) CRY_Free(text);
  return ok;
}

bool Decipher(std::string_view value, std::string* out) {
  unsigned char* plain = nullptr;
  uint32_t plainLength = 0;
  bool ok = CRY_Decrypt(value.data(), static_cast<uint32_t>(value.size()), &plain, &plainLength) ==
            CRY_OK;
  if (ok) out->assign(reinterpret_cast<const char*>(plain), plainLength);
  if (plain != nullptr) {
    explicit_bzero(plain, plainLength);
    CRY_Free(plain);
  }
  return ok;
}

// The spans of both commands, an inner one (a "CMD(" inside a POST text) dropped, last
// first so that replacing one keeps the others' offsets.
std::vector<Span> Commands(const std::string& text,
                           bool (*find)(const std::string&, const CommandKeywords&, Span*)) {
  std::vector<Span> spans;
  for (const CommandKeywords& keywords : kCommands) {
    Span span;
    if (find(text, keywords, &span) && span.length != 0) spans.push_back(span);
  }
  std::sort(spans.begin(), spans.end(),
            [](const Span& a, const Span& b) { return a.start > b.start; });
  if (spans.size() == 2 && spans[1].start + spans[1].length >= spans[0].start)
    spans.erase(spans.begin());
  return spans;
}

}  // namespace

bool Novem_EncipherStoredCommands(const std::string& instructions, std::string* stored) {
  std::string result = instructions;
  for (const Span& span : Commands(instructions, &ClearCommand)) {
    std::string_view command = std::string_view(instructions).substr(span.start, span.length);
    std::string cipher;
    if (Encipher(command, &cipher)) {
      result.replace(span.start, span.length, cipher);
    } else if (qfn::HoldsSecret(command)) {
      qfn::WipeSecret(&result);
      return false;
    }
  }
  *stored = std::move(result);
  return true;
}

bool Novem_DecipherStoredCommands(const std::string& stored, std::string* instructions) {
  std::string result = stored;
  for (const Span& span : Commands(stored, &StoredCipher)) {
    std::string command;
    if (!Decipher(std::string_view(stored).substr(span.start, span.length), &command)) {
      qfn::WipeSecret(&result);
      return false;
    }
    result.replace(span.start, span.length, command);
    qfn::WipeSecret(&command);
  }
  *instructions = std::move(result);
  return true;
}
