#include "src/sample_description.h"

#include <charconv>
#include <limits>
#include <string_view>

namespace qwdc {

namespace {

constexpr size_t kMaxCount = 100000;  // counters or columns of one sample

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

// Tokens separated by spaces, read one at a time.
class Tokens {
 public:
  explicit Tokens(std::u16string_view text) : text_(text) {}
  bool Next(std::u16string_view* token) {
    while (at_ < text_.size() && text_[at_] == u' ') ++at_;
    if (at_ >= text_.size()) return false;
    size_t end = text_.find(u' ', at_);
    if (end == std::u16string_view::npos) end = text_.size();
    *token = text_.substr(at_, end - at_);
    at_ = end;
    return true;
  }
  std::u16string_view Rest() {
    if (at_ < text_.size() && text_[at_] == u' ') ++at_;
    return text_.substr(at_);
  }

 private:
  std::u16string_view text_;
  size_t at_ = 0;
};

std::string Narrow(std::u16string_view token) {
  std::string out;
  for (char16_t c : token) out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
  return out;
}

bool ParseInt(std::u16string_view token, int32_t* value) {
  std::string text = Narrow(token);
  const char* begin = text.data();
  if (!text.empty() && text[0] == '+') ++begin;
  auto [end, error] = std::from_chars(begin, text.data() + text.size(), *value);
  return error == std::errc() && end == text.data() + text.size();
}

bool ParseDouble(std::u16string_view token, double* value) {
  std::string text = Narrow(token);
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), *value);
  return error == std::errc() && end == text.data() + text.size();
}

bool NextInt(Tokens* tokens, int32_t* value) {
  std::u16string_view token;
  return tokens->Next(&token) && ParseInt(token, value);
}

// Names separated by "," up to the end; a ")" ends a name as well when closeEnds is set,
// else only the last ")" of the text ends the last name.
std::vector<std::u16string> SplitNames(std::u16string_view text, bool closeEnds) {
  std::vector<std::u16string> names;
  if (!closeEnds) {
    size_t close = text.rfind(u')');
    if (close != std::u16string_view::npos) text = text.substr(0, close);
  }
  std::u16string current;
  for (char16_t c : text) {
    if (c == u',' || (closeEnds && c == u')')) {
      names.push_back(TrimBlanks(current));
      current.clear();
      if (c == u')') return names;
      continue;
    }
    current.push_back(c);
  }
  names.push_back(TrimBlanks(current));
  return names;
}

bool IsNumericOutput(int32_t type) { return type != kOutputAscii && type != kOutputUtf8; }

// A column must lie inside the row.
bool ColumnFits(const ColumnDescription& column, int32_t rowSize) {
  return column.length >= 0 && column.offset >= 0 &&
         static_cast<int64_t>(column.offset) + column.length <= rowSize;
}

HRESULT ParseCounterList(std::u16string_view text, SampleDescription* out, int32_t* named) {
  Tokens tokens(text);
  int32_t count = 0;
  std::u16string_view ignored;
  if (!NextInt(&tokens, &count) || count < 0 || static_cast<size_t>(count) > kMaxCount)
    return E_FAIL;
  if (!tokens.Next(&ignored) || !NextInt(&tokens, &out->collect)) return E_FAIL;
  std::u16string_view rest = tokens.Rest();
  size_t open = rest.find(u'(');
  if (open == std::u16string_view::npos) return E_FAIL;
  out->objectName = TrimBlanks(rest.substr(0, open));
  rest = rest.substr(open + 1);
  Tokens inner(rest);
  std::u16string_view namedToken;
  if (!inner.Next(&namedToken)) return E_FAIL;
  // "(0)": no names, the count closed at once.
  if (namedToken.size() > 1 && namedToken.back() == u')') namedToken.remove_suffix(1);
  if (!ParseInt(namedToken, named) || *named < 0 || *named > count) return E_FAIL;
  out->counters.assign(static_cast<size_t>(count), ColumnDescription{});
  if (*named == 0) return S_OK;
  std::vector<std::u16string> names = SplitNames(inner.Rest(), false);
  if (names.size() > static_cast<size_t>(*named)) return E_FAIL;
  if (names.size() < static_cast<size_t>(*named)) return E_FAIL;
  for (size_t i = 0; i < names.size(); ++i) out->counters[i].name = names[i];
  return S_OK;
}

}  // namespace

std::u16string TrimBlanks(std::u16string_view text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && IsBlank(text[begin])) ++begin;
  while (end > begin && IsBlank(text[end - 1])) --end;
  return std::u16string(text.substr(begin, end - begin));
}

HRESULT ParseSampleDescription(const char16_t* const texts[8], SampleDescription* out) {
  *out = SampleDescription{};
  if (!texts[0] || !*texts[0]) return E_INVALIDARG;
  int32_t named = 0;
  HRESULT result = ParseCounterList(texts[0], out, &named);
  if (result != S_OK) return result;
  for (int i = 1; i <= 4; ++i)
    if (!texts[i]) return E_FAIL;
  Tokens lengths(texts[1]);
  Tokens offsets(texts[2]);
  Tokens scales(texts[3]);
  Tokens types(texts[4]);
  if (!NextInt(&lengths, &out->rowSize) || out->rowSize < 0) return E_FAIL;
  for (auto& counter : out->counters) {
    std::u16string_view scale;
    if (!NextInt(&lengths, &counter.length) || !NextInt(&offsets, &counter.offset) ||
        !scales.Next(&scale) || !ParseDouble(scale, &counter.scale) ||
        !NextInt(&types, &counter.outputType))
      return E_FAIL;
    if (!ColumnFits(counter, out->rowSize)) return E_FAIL;
    if (IsNumericOutput(counter.outputType) && counter.length > kMaxNumericColumn) return E_FAIL;
  }
  if (!texts[5] || !*texts[5]) return S_OK;
  Tokens extraList(texts[5]);
  int32_t extraCount = 0;
  if (!NextInt(&extraList, &extraCount) || extraCount < 0 ||
      static_cast<size_t>(extraCount) > kMaxCount)
    return E_FAIL;
  if (extraCount == 0) return S_OK;
  std::vector<std::u16string> names = SplitNames(extraList.Rest(), true);
  if (names.size() != static_cast<size_t>(extraCount) || !texts[6] || !texts[7]) return E_FAIL;
  Tokens extraLengths(texts[6]);
  Tokens extraOffsets(texts[7]);
  for (auto& name : names) {
    ColumnDescription column;
    column.name = std::move(name);
    if (!NextInt(&extraLengths, &column.length) || !NextInt(&extraOffsets, &column.offset))
      return E_FAIL;
    if (!ColumnFits(column, out->rowSize)) return E_FAIL;
    out->extras.push_back(std::move(column));
  }
  return S_OK;
}

}  // namespace qwdc
