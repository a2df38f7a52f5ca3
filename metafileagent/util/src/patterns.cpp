// Regular expressions and replacements over ICU's uregex.
#include "xdpudp/patterns.h"

#include <unicode/uchar.h>
#include <unicode/ucnv.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "pattern_literal.h"
#include "qfn/ras1.h"
#include "xdpudp/trace_component.h"

namespace {

RAS1_EPB pattern_trace = {"patterns", __FILE__, XDPUDP_TRACE_COMPONENT, 0, 0};

// Bounds of every compiled pattern, so that no record can hold a thread in backtracking:
// ICU's match steps (each of the order of a millisecond at most) and backtrack stack.
constexpr int32_t kTimeLimitSteps = 1000;
constexpr int32_t kStackLimitBytes = 1 << 20;

// The default code page's converter, opened once per thread (and again when the default
// changes) rather than for every record, and whether it reads every ASCII byte as itself
// and never makes a printable ASCII character of other bytes: then ASCII text is widened
// without it, and a literal can be looked for in the bytes themselves.
struct DefaultCodePage {
  UConverter* converter;
  bool asciiTransparent;
};

DefaultCodePage DefaultConverter(UErrorCode* status) {
  struct Held {
    std::unique_ptr<UConverter, void (*)(UConverter*)> converter{nullptr, &ucnv_close};
    std::string name;
    bool asciiTransparent = false;
  };
  thread_local Held held;
  const char* name = ucnv_getDefaultName();
  if (!held.converter || name == nullptr || held.name != name) {
    held.converter.reset(ucnv_open(nullptr, status));
    held.name = name != nullptr ? name : "";
    if (U_FAILURE(*status)) return {nullptr, false};
    const UConverterType type = ucnv_getType(held.converter.get());
    held.asciiTransparent = type == UCNV_UTF8 || type == UCNV_US_ASCII || type == UCNV_LATIN_1;
  }
  return {held.converter.get(), held.asciiTransparent};
}

// Default code page text (length bytes) to UTF-16 into out; false when the converter
// fails (out is then empty). ASCII text under a code page that reads it as itself is
// widened directly (*ascii is then set).
bool ToUtf16(const DefaultCodePage& page, const char* text, size_t length, std::u16string* out,
             bool* ascii = nullptr) {
  out->clear();
  if (ascii != nullptr) *ascii = false;
  if (page.converter == nullptr) return false;
  if (page.asciiTransparent) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    out->resize(length);
    char16_t* units = out->data();
    unsigned seen = 0;
    for (size_t i = 0; i < length; ++i) {
      seen |= bytes[i];
      units[i] = bytes[i];
    }
    if (seen < 0x80) {
      if (ascii != nullptr) *ascii = true;
      return true;
    }
  }
  UErrorCode status = U_ZERO_ERROR;
  ucnv_reset(page.converter);
  out->resize(length + 1);
  int32_t units =
      ucnv_toUChars(page.converter, reinterpret_cast<UChar*>(out->data()),
                    static_cast<int32_t>(length) + 1, text, static_cast<int32_t>(length), &status);
  if (U_FAILURE(status)) {
    out->clear();
    return false;
  }
  out->resize(static_cast<size_t>(units));
  return true;
}

std::u16string ToUtf16(const char* text) {
  UErrorCode status = U_ZERO_ERROR;
  const DefaultCodePage page = DefaultConverter(&status);
  std::u16string out;
  if (U_SUCCESS(status)) ToUtf16(page, text, strlen(text), &out);
  return out;
}

// The leading literal of a pattern, as bytes of the default code page and in UTF-16.
struct Literal {
  std::string bytes;
  std::u16string units;
};

// The leading literal of the expression's pattern (see pattern_literal.h), read once per
// thread for each of the last few expressions it searched with. An entry is known by the
// expression and its pattern's text, so a closed expression whose address comes back
// with another pattern is read again.
const Literal& LeadingLiteralOf(URegularExpression* expression) {
  struct Entry {
    URegularExpression* expression = nullptr;
    uint32_t flags = 0;
    std::u16string pattern;
    Literal literal;
  };
  constexpr size_t kEntries = 8;
  thread_local Entry entries[kEntries];
  thread_local size_t next = 0;
  static const Literal kNone;
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = 0;
  const UChar* pattern = uregex_pattern(expression, &length, &status);
  const auto flags = static_cast<uint32_t>(uregex_flags(expression, &status));
  if (U_FAILURE(status) || pattern == nullptr) return kNone;
  const std::u16string_view text(reinterpret_cast<const char16_t*>(pattern),
                                 static_cast<size_t>(length));
  for (const Entry& entry : entries)
    if (entry.expression == expression && entry.flags == flags && entry.pattern == text)
      return entry.literal;
  Entry& entry = entries[next];
  next = (next + 1) % kEntries;
  entry.expression = expression;
  entry.flags = flags;
  entry.pattern.assign(text);
  entry.literal.bytes = xdpudp::LeadingLiteral(text, flags);
  entry.literal.units.assign(entry.literal.bytes.begin(), entry.literal.bytes.end());
  return entry.literal;
}

// The record's UTF-16 text, kept per thread from record to record; a long record's
// storage is given back after it.
class RecordText {
 public:
  RecordText() : text_(Storage()) {}
  ~RecordText() {
    if (text_.capacity() > kKeptUnits) std::u16string().swap(text_);
  }
  RecordText(const RecordText&) = delete;
  RecordText& operator=(const RecordText&) = delete;
  std::u16string& text() { return text_; }

 private:
  static constexpr size_t kKeptUnits = 1 << 16;
  static std::u16string& Storage() {
    thread_local std::u16string storage;
    return storage;
  }
  std::u16string& text_;
};

// UTF-16 to UTF-8 into output (at most size - 1 bytes, whole characters, terminated).
// False when the text had to be cut.
bool ToUtf8(const std::u16string& text, char* output, int size, int32_t* needed) {
  int32_t units = static_cast<int32_t>(text.size());
  UErrorCode status = U_ZERO_ERROR;
  u_strToUTF8(output, size - 1, needed, reinterpret_cast<const UChar*>(text.data()), units,
              &status);
  if (U_SUCCESS(status) && *needed <= size - 1) {
    output[*needed] = '\0';
    return true;
  }
  while (units > 0) {
    --units;
    if (units > 0 && U16_IS_TRAIL(text[static_cast<size_t>(units)]) &&
        U16_IS_LEAD(text[static_cast<size_t>(units) - 1]))
      --units;
    status = U_ZERO_ERROR;
    int32_t written = 0;
    u_strToUTF8(output, size - 1, &written, reinterpret_cast<const UChar*>(text.data()), units,
                &status);
    if (U_SUCCESS(status) && written <= size - 1) {
      output[written] = '\0';
      return false;
    }
  }
  output[0] = '\0';
  return false;
}

// The expression's pattern in UTF-8, for traces.
std::string PatternText(URegularExpression* expression) {
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = 0;
  const UChar* pattern = uregex_pattern(expression, &length, &status);
  if (U_FAILURE(status) || pattern == nullptr) return "";
  std::string text(static_cast<size_t>(length) * 3 + 1, '\0');
  int32_t written = 0;
  u_strToUTF8(text.data(), static_cast<int32_t>(text.size()), &written, pattern, length, &status);
  text.resize(U_SUCCESS(status) ? static_cast<size_t>(written) : 0);
  return text;
}

// Gives the expression its text (which resets it); false when it does not take it.
bool SetText(URegularExpression* expression, const std::u16string& text, const char* original) {
  UErrorCode status = U_ZERO_ERROR;
  uregex_setText(expression, reinterpret_cast<const UChar*>(text.data()),
                 static_cast<int32_t>(text.size()), &status);
  if (U_FAILURE(status)) {
    RAS1_Printf(&pattern_trace, __LINE__,
                "*****Error: uregex_setText failed for string <%s>, status %d <%s>\n", original,
                status, u_errorName(status));
    return false;
  }
  return true;
}

// Searches from start; a time-out or stack overflow is no match.
bool Find(URegularExpression* expression, int32_t start, const char* original) {
  UErrorCode status = U_ZERO_ERROR;
  UBool found = uregex_find(expression, start, &status);
  if (status == U_REGEX_TIME_OUT || status == U_REGEX_STACK_OVERFLOW) {
    RAS1_Printf(
        &pattern_trace, __LINE__,
        "*****Error: pattern search stopped by its %s limit for string <%s> starting offset %d\n",
        status == U_REGEX_TIME_OUT ? "time" : "stack", original, start);
    return false;
  }
  if (status == U_INDEX_OUTOFBOUNDS_ERROR) return false;
  if (U_FAILURE(status)) {
    RAS1_Printf(&pattern_trace, __LINE__,
                "*****Error: uregex_find failed for pattern %s string <%s> starting offset %d, "
                "status %d <%s>\n",
                PatternText(expression).c_str(), original, start, status, u_errorName(status));
    return false;
  }
  return found != 0;
}

// One replacement: the input of the pass with its replaced span rewritten.
class ReplacementPass {
 public:
  ReplacementPass(URegularExpression* expression, const std::u16string& input,
                  const std::u16string& replacement, size_t capacity)
      : expression_(expression), input_(input), replacement_(replacement), capacity_(capacity) {
    UErrorCode status = U_ZERO_ERROR;
    groups_ = uregex_groupCount(expression, &status);
    int32_t length = 0;
    const UChar* pattern = uregex_pattern(expression, &length, &status);
    if (U_SUCCESS(status) && pattern != nullptr)
      pattern_.assign(reinterpret_cast<const char16_t*>(pattern), static_cast<size_t>(length));
  }

  // The span a replacement rewrites: the whole match, or group 1 to the last group.
  void Span(int32_t* start, int32_t* end) const {
    *start = Start(groups_ == 0 ? 0 : 1);
    *end = End(groups_);
  }

  // The rewritten text, cut at the capacity; *after is where the inserted text ends.
  std::u16string Build(int32_t start, int32_t end, int32_t* after) {
    out_.assign(input_, 0, static_cast<size_t>(start));
    Expand();
    *after = static_cast<int32_t>(out_.size());
    if (static_cast<size_t>(end) < input_.size()) Append(input_.substr(static_cast<size_t>(end)));
    if (out_.size() > capacity_) out_.resize(capacity_);
    if (*after > static_cast<int32_t>(out_.size())) *after = static_cast<int32_t>(out_.size());
    return out_;
  }

 private:
  int32_t Start(int32_t group) const {
    UErrorCode status = U_ZERO_ERROR;
    int32_t at = uregex_start(expression_, group, &status);
    return U_SUCCESS(status) ? at : -1;
  }
  int32_t End(int32_t group) const {
    UErrorCode status = U_ZERO_ERROR;
    int32_t at = uregex_end(expression_, group, &status);
    return U_SUCCESS(status) ? at : -1;
  }

  void Append(const std::u16string& text) {
    size_t room = capacity_ > out_.size() ? capacity_ - out_.size() : 0;
    out_.append(text, 0, room);
  }
  void Append(char16_t unit) {
    if (out_.size() < capacity_) out_.push_back(unit);
  }

  std::u16string GroupText(int32_t group) const {
    int32_t start = Start(group);
    int32_t end = End(group);
    if (start < 0 || end < start) return u"";
    return input_.substr(static_cast<size_t>(start), static_cast<size_t>(end - start));
  }

  // The n-th group (1-based) that took part in the match, or 0.
  int32_t NthTakingPart(int32_t n) const {
    for (int32_t group = 1; group <= groups_; ++group)
      if (Start(group) >= 0 && --n == 0) return group;
    return 0;
  }

  // The group's text in the pattern: after its '(' up to the first ')'.
  std::u16string PatternPiece(int32_t group) const {
    if (pattern_.empty()) {
      RAS1_Printf(&pattern_trace, __LINE__, "Unable to retrieve Pattern %s\n", "");
      return u"";
    }
    size_t at = std::u16string::npos;
    size_t from = 0;
    for (int32_t n = 0; n < group; ++n) {
      at = pattern_.find(u'(', from);
      if (at == std::u16string::npos) return u"";
      from = at + 1;
    }
    std::u16string piece = pattern_.substr(from);
    return piece.substr(0, piece.find(u')'));
  }

  void Reference(int32_t number, char16_t mark) {
    if (mark == 0) {
      if (number > groups_) {
        RAS1_Printf(&pattern_trace, __LINE__,
                    "Invalid capture group #%d supplied, unable to substitute for replacement "
                    "text, status %d [%s]\n",
                    number, U_INDEX_OUTOFBOUNDS_ERROR, u_errorName(U_INDEX_OUTOFBOUNDS_ERROR));
        return;
      }
      Append(GroupText(number));
      return;
    }
    int32_t group = NthTakingPart(number);
    if (group == 0) {
      RAS1_Printf(&pattern_trace, __LINE__,
                  "Invalid capture group #%d supplied, unable to substitute for replacement text\n",
                  number);
      return;
    }
    Append(mark == u'#' ? GroupText(group) : PatternPiece(group));
  }

  static int HexValue(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
  }

  // \uXXXX or \UXXXXXXXX at i (the backslash); the units it took, 0 when invalid.
  size_t Escape(size_t i) {
    size_t digits = replacement_[i + 1] == u'u' ? 4 : replacement_[i + 1] == u'U' ? 8 : 0;
    if (digits == 0 || i + 2 + digits > replacement_.size()) return 0;
    UChar32 code = 0;
    for (size_t k = 0; k < digits; ++k) {
      int value = HexValue(replacement_[i + 2 + k]);
      if (value < 0) return 0;
      code = code * 16 + value;
    }
    if (code > 0x10FFFF) return 0;
    if (code > 0xFFFF) {
      Append(static_cast<char16_t>(U16_LEAD(code)));
      Append(static_cast<char16_t>(U16_TRAIL(code)));
    } else {
      Append(static_cast<char16_t>(code));
    }
    return 2 + digits;
  }

  void Expand() {
    const std::u16string& r = replacement_;
    size_t i = 0;
    while (i < r.size()) {
      char16_t c = r[i];
      if (c == u'\\') {
        if (i + 1 >= r.size()) return;  // a backslash at the very end
        size_t taken = Escape(i);
        if (taken > 0) {
          i += taken;
        } else {
          Append(r[i + 1]);
          i += 2;
        }
        continue;
      }
      if (c != u'$') {
        Append(c);
        ++i;
        continue;
      }
      // A group reference: digits, and at most one mark '#' or '@'.
      ++i;
      int32_t number = 0;
      int32_t digits = 0;
      char16_t mark = 0;
      int32_t most = groups_ > 0 ? groups_ : 1;
      while (i < r.size()) {
        int32_t digit = u_charDigitValue(r[i]);
        if (u_isdigit(r[i]) && digit >= 0) {
          number = number * 10 + digit;
          ++i;
          if (++digits >= most) break;
        } else if ((r[i] == u'#' || r[i] == u'@') && mark == 0) {
          mark = r[i];
          ++i;
        } else {
          break;
        }
      }
      if (digits == 0) {
        Append(u'$');
        if (mark != 0) Append(mark);
        continue;
      }
      Reference(number, mark);
    }
  }

  URegularExpression* expression_;
  const std::u16string& input_;
  const std::u16string& replacement_;
  size_t capacity_;
  int32_t groups_ = 0;
  std::u16string pattern_;
  std::u16string out_;
};

bool Missing(const void* a, const void* b, const void* c, const void* d) {
  if (a != nullptr && b != nullptr && c != nullptr && d != nullptr) return false;
  RAS1_Printf(&pattern_trace, __LINE__, "*****Error: not all parameters were supplied\n");
  return true;
}

}  // namespace

URegularExpression* QAV0_OpenRegExPattern(const char* pattern, UParseError* parse_error) {
  if (pattern == nullptr) return nullptr;
  if (parse_error != nullptr) parse_error->line = 0;
  std::u16string text = ToUtf16(pattern);
  UErrorCode status = U_ZERO_ERROR;
  URegularExpression* expression =
      uregex_open(reinterpret_cast<const UChar*>(text.data()), static_cast<int32_t>(text.size()), 0,
                  parse_error, &status);
  if (U_SUCCESS(status)) uregex_setTimeLimit(expression, kTimeLimitSteps, &status);
  if (U_SUCCESS(status)) uregex_setStackLimit(expression, kStackLimitBytes, &status);
  if (U_FAILURE(status)) {
    RAS1_Printf(&pattern_trace, __LINE__,
                "*****Error: unable to compile pattern <%s>, status %d <%s>\n", pattern, status,
                u_errorName(status));
    if (expression != nullptr) uregex_close(expression);
    return nullptr;
  }
  return expression;
}

int QAV0_CloseRegExPattern(URegularExpression* expression) {
  if (expression != nullptr) uregex_close(expression);
  return 1;
}

int QAV0_IsRegExPatternMatch(URegularExpression* expression, const char* text, int offset,
                             int* match_offset) {
  if (Missing(expression, text, match_offset, match_offset)) return 0;
  *match_offset = offset;
  // Every match begins with the pattern's leading literal, when it has one: a record
  // without it cannot match, and the search may start where it first stands.
  const Literal& literal = LeadingLiteralOf(expression);
  UErrorCode status = U_ZERO_ERROR;
  const DefaultCodePage page = DefaultConverter(&status);  // on failure: no converter
  // Under a code page that keeps ASCII as it is, the literal is looked for in the bytes.
  const size_t length = strlen(text);
  size_t seen = 0;
  if (!literal.bytes.empty() && page.asciiTransparent) {
    seen = std::string_view(text, length).find(literal.bytes);
    if (seen == std::string_view::npos) return 0;
  }
  RecordText record;
  std::u16string& text16 = record.text();
  bool ascii = false;
  ToUtf16(page, text, length, &text16, &ascii);
  int32_t start = offset;
  if (!literal.units.empty() && offset >= 0 && static_cast<size_t>(offset) <= text16.size()) {
    // In ASCII text a unit's offset is its byte's.
    size_t at = 0;
    if (ascii && seen >= static_cast<size_t>(offset))
      at = seen;
    else if (ascii)
      at = std::string_view(text, length).find(literal.bytes, static_cast<size_t>(offset));
    else
      at = text16.find(literal.units, static_cast<size_t>(offset));
    if (at == std::u16string::npos) return 0;
    start = static_cast<int32_t>(at);
  }
  // The expression keeps a pointer into the thread's record text: every use sets its own
  // text before it searches.
  if (!SetText(expression, text16, text)) return 0;
  bool found = Find(expression, start, text);
  if (found) {
    UErrorCode start_status = U_ZERO_ERROR;
    *match_offset = uregex_start(expression, 0, &start_status);
  }
  return found ? 1 : 0;
}

int QAV0_RegExPatternReplace(URegularExpression* expression, const char* text, int offset, int type,
                             const char* replacement, char* output, int output_size) {
  if (Missing(expression, text, replacement, output) || output_size <= 0) return 0;
  output[0] = '\0';
  if (type != QAV_REPLACE_FIRST && type != QAV_REPLACE_ALL) {
    RAS1_Printf(&pattern_trace, __LINE__,
                "*****Error: received unsupported REPLACE type %d for input string <%s>\n", type,
                text);
    return 0;
  }
  std::u16string current = ToUtf16(text);
  std::u16string replacement16 = ToUtf16(replacement);
  size_t capacity = static_cast<size_t>(output_size - 1);
  // A record without the pattern's leading literal has no match to replace.
  const Literal& literal = LeadingLiteralOf(expression);
  UErrorCode page_status = U_ZERO_ERROR;
  const bool may_match = literal.bytes.empty() ||
                         !DefaultConverter(&page_status).asciiTransparent ||
                         strstr(text, literal.bytes.c_str()) != nullptr;
  bool matched = may_match && SetText(expression, current, text) && Find(expression, offset, text);
  bool produced = false;
  if (matched) {
    int32_t next = -1;
    for (;;) {
      ReplacementPass pass(expression, current, replacement16, capacity);
      int32_t start = 0;
      int32_t end = 0;
      pass.Span(&start, &end);
      if (next >= 0 && start < next) break;  // the first group took no part: done
      if (start < 0 || end < start) {        // no group span in a first pass: the whole match
        UErrorCode status = U_ZERO_ERROR;
        start = uregex_start(expression, 0, &status);
        end = uregex_end(expression, 0, &status);
      }
      int32_t after = 0;
      std::u16string rewritten = pass.Build(start, end, &after);
      int32_t needed = 0;
      if (!ToUtf8(rewritten, output, output_size, &needed)) {
        RAS1_Printf(&pattern_trace, __LINE__,
                    "Warning: Replacement string size %d larger than available buffer, only copied "
                    "%d bytes to [%s]\n",
                    needed, static_cast<int>(strlen(output)), output);
        produced = output[0] != '\0';
        break;
      }
      produced = true;
      if (type != QAV_REPLACE_ALL) break;
      // The next search starts behind the inserted text, one character on after an empty
      // match, so that neither the replacement nor the same empty match is found again.
      next = after;
      if (start == end) {
        if (static_cast<size_t>(next) >= rewritten.size()) break;
        next += U16_IS_LEAD(rewritten[static_cast<size_t>(next)]) ? 2 : 1;
      }
      current = rewritten;
      if (static_cast<size_t>(next) > current.size()) break;
      if (!SetText(expression, current, text) || !Find(expression, next, text)) break;
    }
  }
  if (!matched || (!produced && !replacement16.empty())) {
    int32_t needed = 0;
    ToUtf8(ToUtf16(text), output, output_size, &needed);
    RAS1_Printf(&pattern_trace, __LINE__,
                "Replace failed for pattern [%s] using original input string [%s]\n",
                PatternText(expression).c_str(), text);
  }
  UErrorCode status = U_ZERO_ERROR;
  uregex_setText(expression, u"", 0, &status);  // the expression keeps no pointer into our texts
  return matched ? 1 : 0;
}
