// The filter text of an attribute line taken apart into filter elements.
#include "xdpudp/filters.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "model_support.h"
#include "xdpudp/entries.h"
#include "xdpudp/list.h"
#include "xdpudp/patterns.h"
#include "xdpudp/trace_component.h"
#include "xdpudp/validation.h"

namespace {

RAS1_EPB filter_trace = {"filters", __FILE__, XDPUDP_TRACE_COMPONENT, 0, 0};

enum class Kind { String, Regex, Number };

struct Keyword {
  const char* text;
  char type;
  Kind kind;
};
// The type letter ends up in FilterType, so the long and the short spelling of a keyword share one
// letter. The texts must be upper case, because Condition raises the keyword to upper case before
// the lookup.
constexpr Keyword kKeywords[] = {{"SCAN", 'S', Kind::String},      {"MATCH", 'M', Kind::String},
                                 {"SCANREGEX", 'X', Kind::Regex},  {"SRX", 'X', Kind::Regex},
                                 {"MATCHREGEX", 'Y', Kind::Regex}, {"MRX", 'Y', Kind::Regex},
                                 {"NUMBER=", 'E', Kind::Number},   {"NUMBER!=", 'N', Kind::Number},
                                 {"NUMBER>", '>', Kind::Number},   {"NUMBER<", '<', Kind::Number},
                                 {"NUMBER>=", 'G', Kind::Number},  {"NUMBER<=", 'L', Kind::Number}};

// How a condition's text may begin, for the missing-operator check.
constexpr const char* kConditionStarts[] = {"SCAN(",       "MATCH(", "SCANREGEX(", "SRX(",
                                            "MATCHREGEX(", "MRX(",   "NUMBER=",    "NUMBER!",
                                            "NUMBER>",     "NUMBER<"};
constexpr const char* kReplaceTails[] = {",REPLACEFIRST", ",REPLACEALL", ",RF", ",RA"};
constexpr const char* kUnlessTails[] = {",UNLESS", ",U"};

// Returns the first match at or after from. The bound adds the needle's length instead of
// subtracting it, so a needle longer than the text gives npos and no unsigned underflow.
size_t FindNoCase(std::string_view text, std::string_view needle, size_t from = 0) {
  for (size_t at = from; at + needle.size() <= text.size(); ++at)
    if (xdpudp::EqualNoCase(text.substr(at, needle.size()), needle)) return at;
  return std::string_view::npos;
}

template <size_t N>
bool StartsWithAny(std::string_view text, const char* const (&prefixes)[N]) {
  for (const char* prefix : prefixes)
    if (xdpudp::StartsNoCase(text, prefix)) return true;
  return false;
}

std::string_view SkipBlanks(std::string_view text) {
  size_t at = text.find_first_not_of(' ');
  return at == std::string_view::npos ? std::string_view() : text.substr(at);
}

// Compares the whole keyword, not a prefix, so NUMBER>= is not taken for NUMBER> whatever the
// table order.
const Keyword* FindKeyword(std::string_view upper) {
  for (const Keyword& keyword : kKeywords)
    if (upper == keyword.text) return &keyword;
  return nullptr;
}

// Where the parenthesised text that starts at from ends: the ")" after which the text
// allows an end, or npos. *extraBrace tells that a "}" right after it is to be skipped.
struct End {
  size_t close = std::string_view::npos;
  bool extraBrace = false;
  bool parameterFollows = false;  // ",REPLACE..." or ",UNLESS..." follows
};

// Walks the text between the outer braces as condition, operator, condition and so on. Parse
// drives the walk: Condition has FindEnd look for the closing parenthesis, checks the condition
// and appends an element to info_, then Operator reads the word that joins it to the next one. The
// views point into the caller's filter text, which must outlive the parse. A bad condition whose
// end can be found is reported and left out, and the walk goes on. Rejected elements are freed
// here; appended ones belong to info_.
class FilterParser {
 public:
  FilterParser(SourceEntry* source, AttributeEntry* attribute, AttrFilterInfo* info)
      : source_(source), attribute_(attribute), info_(info) {}

  void Parse(std::string_view list);
  bool AcceptedRegex() const { return accepted_regex_; }

 private:
  const char* Name() const { return attribute_->AttrName; }
  void Reject(int message, const std::string& insert) {
    QAVP_DisplayValidationMessage(message, insert.c_str());
  }
  End FindEnd(std::string_view rest, size_t from, char keywordType);
  // One condition from text (its keyword up to its ")"), with the parameters after it.
  // *next: where the parse goes on. False when the list ends here.
  bool Condition(std::string_view text, std::string_view* next);
  bool Parameters(std::string_view* rest, AttrFilter* filter, bool* rejected);
  bool Compile(const std::string& pattern, int offset, URegularExpression** out);
  bool Operator(std::string_view* rest);
  void Append(AttrFilter* filter) {
    // The list takes ownership here and FreeAttrFilterInfo releases the element. FilterCount must
    // grow with the list, because a count of zero makes the initializer throw the whole info away.
    QAVP_AppendListElement(&info_->FilterList, &filter->links, 1);
    ++info_->FilterCount;
  }

  SourceEntry* source_;
  AttributeEntry* attribute_;
  AttrFilterInfo* info_;
  bool accepted_regex_ = false;
  // Set at the first clash of AND and OR. From then on the operation stays OR and the clash is not
  // reported again.
  bool mixed_ = false;
};

bool IsRegexType(char type) { return type == 'X' || type == 'Y'; }

// Tries each closing parenthesis in turn and accepts the first whose following text could come
// after a condition, since patterns may hold parentheses of their own. In SCANREGEX(0,(a|b)c) OR
// SCAN(0,x) the parenthesis after b is followed by c and passed over; the next one is followed by
// OR and is the end. A keywordType of 0 turns off the check for misplaced parameters.
End FilterParser::FindEnd(std::string_view rest, size_t from, char keywordType) {
  End end;
  for (size_t close = rest.find(')', from); close != std::string_view::npos;
       close = rest.find(')', close + 1)) {
    std::string_view after = rest.substr(close + 1);
    end.close = close;
    if (after.empty()) return end;
    bool replace = StartsWithAny(after, kReplaceTails);
    if (replace || StartsWithAny(after, kUnlessTails)) {
      end.parameterFollows = true;
      // Only regular expression conditions take parameters. For other known keywords this is
      // reported, but the parenthesis still counts as the end, so the condition itself can still
      // be accepted.
      if (keywordType != 0 && !IsRegexType(keywordType)) {
        std::string parameter(after.substr(1, after.find('(')));
        MODEL_ERROR(filter_trace,
                    replace
                        ? "*****REPLACE parameter <%s> not specified for SCANREGEX or MATCHREGEX "
                          "filter in attribute <%s>\n"
                        : "*****UNLESS parameter <%s> not specified for SCANREGEX or MATCHREGEX "
                          "filter in attribute <%s>\n",
                    parameter.c_str(), Name());
        QAVP_DisplayValidationMessage(175, parameter.c_str());
      }
      return end;
    }
    // A list such as {SCAN(0,a)} OR SCAN(0,b)} arrives with the inner brace still in it, because
    // the initializer cuts at the last brace. If AND or OR follows ahead of any @, the brace is
    // marked for skipping; if not, it stays and Operator ends the list at it.
    if (after[0] == '}' && after.size() > 1 && after[1] == ' ') {
      size_t help = after.find('@');
      std::string_view more = after.substr(1, help == std::string_view::npos ? help : help - 1);
      if (FindNoCase(more, "OR") != std::string_view::npos ||
          FindNoCase(more, "AND") != std::string_view::npos) {
        MODEL_ERROR(filter_trace,
                    "Note: ignoring extra close brace in filter specification [%.*s] for attribute "
                    "<%s>\n",
                    static_cast<int>(rest.size()), rest.data(), Name());
        end.extraBrace = true;
      }
      return end;
    }
    std::string_view word = SkipBlanks(after);
    // The operator needs a blank behind it to count, so a pattern like (a)ORB does not end here.
    if (xdpudp::StartsNoCase(word, "AND ") || xdpudp::StartsNoCase(word, "OR ")) {
      // Equal sizes mean that no blank was skipped, as in SCAN(0,a)OR SCAN(0,b). The end is
      // accepted all the same.
      if (word.size() == after.size()) {
        bool isAnd = xdpudp::StartsNoCase(word, "AND ");
        MODEL_ERROR(filter_trace,
                    "Warning: %s operator not surrounded by single blank in filter %.*s for "
                    "attribute <%s>\n",
                    isAnd ? "AND" : "OR", static_cast<int>(rest.size()), rest.data(), Name());
        QAVP_DisplayValidationMessage(189, isAnd ? "AND" : "OR");
      }
      return end;
    }
    // Another condition behind the parenthesis, as in SCAN(0,a) SCAN(0,b), also proves the end, so
    // the first condition survives the missing operator.
    if (StartsWithAny(word, kConditionStarts)) {
      std::string next(word.substr(0, word.find(')') + 1));
      MODEL_ERROR(filter_trace,
                  "*****Missing logical AND/OR operator before next filter %s in attribute <%s>\n",
                  next.c_str(), Name());
      QAVP_DisplayValidationMessage(174, next.c_str());
      return end;
    }
  }
  // close still holds the last candidate that was turned down, so it has to be reset for the
  // caller to see the failure.
  end.close = std::string_view::npos;
  return end;
}

// Sets *out only on success; on failure the message has been shown and the caller just drops the
// element. The element owns the expression and FreeElement closes it.
bool FilterParser::Compile(const std::string& pattern, int offset, URegularExpression** out) {
  UParseError error = {};
  URegularExpression* expression = QAV0_OpenRegExPattern(pattern.c_str(), &error);
  if (expression == nullptr) {
    if (error.line != 0 || error.offset != 0) {
      std::string pre, post;
      for (const UChar* c = error.preContext; *c != 0 && pre.size() < U_PARSE_CONTEXT_LEN; ++c)
        pre += static_cast<char>(*c < 128 ? *c : '?');
      for (const UChar* c = error.postContext; *c != 0 && post.size() < U_PARSE_CONTEXT_LEN; ++c)
        post += static_cast<char>(*c < 128 ? *c : '?');
      MODEL_ERROR(filter_trace,
                  "*****Regular expression parsing error in pattern %s in attribute <%s>\n"
                  "Line: %d Offset: %d preContext: %s postContext: %s\n",
                  pattern.c_str(), Name(), error.line, error.offset, pre.c_str(), post.c_str());
    } else {
      MODEL_ERROR(filter_trace,
                  "*****Unable to construct URegularExpression object for pattern %s in "
                  "attribute <%s>\n",
                  pattern.c_str(), Name());
    }
    QAVP_DisplayValidationMessage(170, pattern.c_str());
    return false;
  }
  // Offset 5 together with ^abc draws a warning only; the expression is still handed back.
  if (offset > 0 && (pattern.starts_with("^") || pattern.starts_with("(^"))) {
    MODEL_ERROR(filter_trace,
                "Warning: Filter <%s> attribute <%s> specifies offset %d with ^ metacharacter that "
                "only matches at beginning of line\n",
                pattern.c_str(), Name(), offset);
    QAVP_DisplayValidationMessage(177, pattern.c_str());
  }
  *out = expression;
  return true;
}

// An offset of digits only, or -1.
int ParseOffset(std::string_view text) {
  text = SkipBlanks(text);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  // Nine digits reach at most 999999999, which fits an int, so atoi cannot overflow. A 12 with
  // blanks around it gives 12; an empty text, a sign or a blank between digits gives -1.
  if (text.empty() || text.size() > 9 ||
      text.find_first_not_of("0123456789") != std::string_view::npos)
    return -1;
  return atoi(std::string(text).c_str());
}

// The UNLESS and REPLACE parameters after a regular-expression condition; *rest moves
// past them. False (and *rejected) when one of them rejects the condition.
bool FilterParser::Parameters(std::string_view* rest, AttrFilter* filter, bool* rejected) {
  // UNLESS and REPLACE may come in either order. The first of each kind sets its flag; a second
  // one is reported and skipped without rejecting the condition.
  bool haveUnless = false, haveReplace = false;
  for (;;) {
    std::string_view text = *rest;
    bool unless = xdpudp::StartsNoCase(text, ",UNLESS(") || xdpudp::StartsNoCase(text, ",U(");
    int replaceType =
        xdpudp::StartsNoCase(text, ",REPLACEFIRST(") || xdpudp::StartsNoCase(text, ",RF(")
            ? QAV_REPLACE_FIRST
        : xdpudp::StartsNoCase(text, ",REPLACEALL(") || xdpudp::StartsNoCase(text, ",RA(")
            ? QAV_REPLACE_ALL
            : 0;
    if (!unless && replaceType == 0) return true;
    size_t open = text.find('(');
    // The same search as for a condition, so a pattern or replacement may contain parentheses.
    // Type 0 keeps a further parameter behind this one from being reported as misplaced.
    End end = FindEnd(text, open + 1, 0);
    if (end.close == std::string_view::npos) {
      MODEL_ERROR(filter_trace,
                  unless
                      ? "*****Invalid UNLESS parameter in filter <%.*s> for attribute <%s>, not "
                        "enclosed in ()\n"
                      : "*****Invalid REPLACE parameter in filter <%.*s> for attribute <%s>, not "
                        "enclosed in ()\n",
                  static_cast<int>(text.size()), text.data(), Name());
      // Without an end nothing tells where to resume, so *rest becomes empty, which makes
      // Condition end the list.
      QAVP_DisplayValidationMessage(172, std::string(text).c_str());
      *rejected = true;
      *rest = std::string_view();
      return false;
    }
    std::string inside(text.substr(open + 1, end.close - open - 1));
    *rest = text.substr(end.close + 1);
    // *rest now begins with the surplus brace; dropping it lets Operator see the AND or OR behind
    // it.
    if (end.extraBrace) rest->remove_prefix(1);
    if (unless) {
      if (haveUnless) {
        MODEL_ERROR(filter_trace,
                    "*****Invalid filter syntax for attribute <%s>, additional UNLESS parameter "
                    "<%s> ignored\n",
                    Name(), inside.c_str());
        QAVP_DisplayValidationMessage(173, inside.c_str());
        continue;
      }
      haveUnless = true;
      // The text 3,abc gives offset 3 and pattern abc. Only the first comma splits, so the pattern
      // may hold commas. A missing comma gives -1 and rejects the condition.
      size_t comma = inside.find(',');
      int offset =
          comma == std::string::npos ? -1 : ParseOffset(std::string_view(inside).substr(0, comma));
      if (offset < 0) {
        MODEL_ERROR(filter_trace, "*****Invalid offset specification %s for attribute <%s>\n",
                    inside.c_str(), Name());
        QAVP_DisplayValidationMessage(70, inside.c_str());
        *rejected = true;
        return false;
      }
      std::string pattern(SkipBlanks(std::string_view(inside).substr(comma + 1)));
      filter->UnlessOffset = offset;
      filter->AttrFilterReverseString = xdpudp::CopyText(pattern);
      if (!Compile(pattern, offset, &filter->UnlessRegEx)) {
        *rejected = true;
        return false;
      }
      continue;
    }
    if (haveReplace) {
      MODEL_ERROR(filter_trace,
                  "*****Invalid filter syntax for attribute <%s>, additional REPLACE parameter "
                  "<%s> ignored\n",
                  Name(), inside.c_str());
      QAVP_DisplayValidationMessage(173, inside.c_str());
      continue;
    }
    // Set before the check below, so a second REPLACE is reported as additional even where the
    // first was ignored.
    haveReplace = true;
    // AcceptFilter is 0 for a list that starts with a minus sign. REPLACE is dropped there, but
    // the condition stays valid.
    if (info_->AcceptFilter == 0) {
      MODEL_ERROR(filter_trace,
                  "*****REPLACE parameter not valid with -FILTER keyword, ignoring REPLACE "
                  "parameter in attribute <%s>\n",
                  Name());
      QAVP_DisplayValidationMessage(171, inside.c_str());
      continue;
    }
    filter->ReplaceType = replaceType;
    filter->AttrFilterReplaceString = xdpudp::CopyText(inside);
  }
}

// Also takes half-built elements, which relies on fields not yet set reading as null. The two
// expressions need their own close call before the element's storage goes. filter is a local copy,
// so the caller's pointer is not cleared and must not be used again.
void FreeElement(AttrFilter* filter) {
  QAV0_FreeStorage(&filter->AttrFilterString);
  QAV0_FreeStorage(&filter->AttrFilterReplaceString);
  QAV0_FreeStorage(&filter->AttrFilterReverseString);
  if (filter->FilterRegEx != nullptr) QAV0_CloseRegExPattern(filter->FilterRegEx);
  if (filter->UnlessRegEx != nullptr) QAV0_CloseRegExPattern(filter->UnlessRegEx);
  QAV0_FreeStorage(&filter);
}

// A true result does not mean that the condition was accepted, only that the parse may go on at
// *next. Storage is taken after the checks on syntax, keyword, offset and attribute type, so those
// early returns have nothing to free.
bool FilterParser::Condition(std::string_view text, std::string_view* next) {
  std::string_view whole = text;
  size_t open = text.find('(');
  std::string keywordText(open == std::string_view::npos ? text : text.substr(0, open));
  while (!keywordText.empty() && keywordText.back() == ' ') keywordText.pop_back();
  for (char& c : keywordText) c = xdpudp::UpperAscii(c);
  const Keyword* keyword = open == std::string_view::npos ? nullptr : FindKeyword(keywordText);
  End end = FindEnd(text, open == std::string_view::npos ? 0 : open + 1,
                    keyword != nullptr ? keyword->type : 0);
  if (end.close == std::string_view::npos) {
    std::string shown(whole);
    const char* what = FindNoCase(whole, ",REPLACEFIRST=") != std::string_view::npos ||
                               FindNoCase(whole, ",REPLACEALL=") != std::string_view::npos
                           ? "REPLACE parameter must be enclosed in ()"
                       : FindNoCase(whole, ",UNLESS=") != std::string_view::npos
                           ? "UNLESS parameter must be enclosed in ()"
                           : "not enclosed in ()";
    MODEL_ERROR(filter_trace, "*****Invalid filter syntax <%s> for attribute <%s>, %s\n",
                shown.c_str(), Name(), what);
    QAVP_DisplayValidationMessage(strcmp(what, "not enclosed in ()") == 0 ? 68 : 172,
                                  shown.c_str());
    return false;  // nothing tells where a next condition would begin
  }
  *next = text.substr(end.close + 1);
  if (end.extraBrace) next->remove_prefix(1);
  std::string condition(text.substr(0, end.close + 1));
  if (open == std::string_view::npos || open > end.close) {
    MODEL_ERROR(filter_trace,
                "*****Invalid filter syntax <%s> for attribute <%s>, not enclosed in ()\n",
                condition.c_str(), Name());
    QAVP_DisplayValidationMessage(68, condition.c_str());
    return true;
  }
  // The keyword is judged only after *next is set, so a misspelt one costs just its own condition
  // and the following ones are still read.
  if (keyword == nullptr) {
    MODEL_ERROR(filter_trace, "*****Invalid filter type <%s> in attribute <%s>\n",
                keywordText.c_str(), Name());
    std::string shown = keywordText.find_first_of("<>") != std::string::npos
                            ? keywordText
                            : "<" + keywordText + ">";
    QAVP_DisplayValidationMessage(69, shown.c_str());
    return true;
  }
  std::string definition(text.substr(open + 1, end.close - open - 1));
  // For SCAN(4,abc) the offset is 4 and the value abc; later commas belong to the value. Without a
  // comma the offset becomes -1 and the condition is rejected, number conditions included.
  size_t comma = definition.find(',');
  int offset =
      comma == std::string::npos ? -1 : ParseOffset(std::string_view(definition).substr(0, comma));
  if (offset < 0) {
    MODEL_ERROR(filter_trace, "*****Invalid filter offset specification %s for attribute <%s>\n",
                definition.c_str(), Name());
    QAVP_DisplayValidationMessage(70, definition.c_str());
    return true;
  }
  std::string value = definition.substr(comma + 1);
  if (size_t first = value.find_first_not_of(' '); first != std::string::npos)
    value.erase(0, first);
  else if (keyword->kind == Kind::Number)
    value.clear();  // all blanks: a string condition compares the blanks themselves

  bool numeric = QAVP_IsNumericAttributeType(attribute_->AttrType) != 0;
  // Attribute type and keyword kind must agree in both directions, because FilterValue is filled
  // only for numbers and the text and expression fields only for the rest.
  if (numeric && keyword->kind != Kind::Number) {
    MODEL_ERROR(filter_trace,
                "*****String filter <%s> in <%s> is invalid for numeric attribute type\n",
                condition.c_str(), Name());
    QAVP_DisplayValidationMessage(76, condition.c_str());
    return true;
  }
  if (!numeric && keyword->kind == Kind::Number) {
    MODEL_ERROR(filter_trace,
                "*****Numeric filter <%s> in <%s> is invalid for display type attribute\n",
                condition.c_str(), Name());
    QAVP_DisplayValidationMessage(77, condition.c_str());
    return true;
  }
  // A number condition has to name an offset too, as in NUMBER>(0,100), but whatever it names is
  // replaced by 0.
  if (numeric) offset = 0;
  // Offsets count from 0, so an attribute of size 32 takes 0 to 31.
  if (!numeric && offset >= attribute_->AttrSpecSize) {
    MODEL_ERROR(filter_trace,
                "*****Invalid filter offset %d exceeds maximum attribute size %lld minus 1 in "
                "attribute <%s>\n",
                offset, static_cast<long long>(attribute_->AttrSpecSize), Name());
    char insert[96];
    snprintf(insert, sizeof insert, "Offset %d Maximum attribute size %lld", offset,
             static_cast<long long>(attribute_->AttrSpecSize));
    QAVP_DisplayValidationMessage(71, insert);
    return true;
  }

  // From here on each way out either appends the element or frees it. Fields not set below count
  // on the storage being handed out zeroed.
  auto* filter = static_cast<AttrFilter*>(QAV0_GetStorage(sizeof(AttrFilter)));
  if (filter == nullptr) {
    MODEL_ERROR(filter_trace,
                "***** Unable to allocate a filter element for attribute <%s>, errno %d\n", Name(),
                errno);
    return false;
  }
  filter->FilterType = keyword->type;
  filter->FilterOffset = offset;
  if (keyword->kind == Kind::Number) {
    // Nine characters cannot exceed 999999999, which fits 32 bits, so only longer values need the
    // 64-bit reading. 4294967295 on an unsigned attribute has ten characters and keeps its value.
    bool wide =
        value.size() >= 10 && (attribute_->UnsignedInt != 0 || attribute_->MaxAttrValueSize == 24);
    int64_t number = wide ? strtoll(value.c_str(), nullptr, 10)
                          : static_cast<int32_t>(strtol(value.c_str(), nullptr, 10));
    // For numeric attributes AttrSpecSize serves as the largest value, for the others as a length.
    // With a maximum of 100, 100 passes and 101 is rejected.
    if (number > attribute_->AttrSpecSize) {
      MODEL_ERROR(filter_trace,
                  "*****Invalid filter compare value too large %lld Max %lld in attribute <%s>\n",
                  static_cast<long long>(number), static_cast<long long>(attribute_->AttrSpecSize),
                  Name());
      char insert[96];
      snprintf(insert, sizeof insert, "filter value %lld defined attribute max value %lld",
               static_cast<long long>(number), static_cast<long long>(attribute_->AttrSpecSize));
      QAVP_DisplayValidationMessage(72, insert);
      FreeElement(filter);
      return true;
    }
    filter->FilterValue = number;
    Append(filter);
    return true;
  }
  // A string exactly as long as the attribute passes. Regular expressions are exempt, since the
  // length of a pattern says nothing about the length of what it matches.
  if (keyword->kind == Kind::String &&
      static_cast<int64_t>(value.size()) > attribute_->AttrSpecSize) {
    MODEL_ERROR(filter_trace,
                "*****Invalid filter compare string <%s> is longer than maximum data size %lld in "
                "attribute <%s>\n",
                value.c_str(), static_cast<long long>(attribute_->AttrSpecSize), Name());
    char insert[96];
    snprintf(insert, sizeof insert, "string size %d defined attribute size %lld",
             static_cast<int>(value.size()), static_cast<long long>(attribute_->AttrSpecSize));
    QAVP_DisplayValidationMessage(72, insert);
    FreeElement(filter);
    return true;
  }
  if (keyword->kind == Kind::Regex) {
    bool rejected = false;
    // The parameters are read before the main pattern is compiled, so that *next stands behind
    // them even when the pattern is bad.
    if (!Parameters(next, filter, &rejected) || rejected ||
        !Compile(value, offset, &filter->FilterRegEx)) {
      FreeElement(filter);
      return !next->empty();
    }
    accepted_regex_ = true;
  }
  filter->AttrFilterString = xdpudp::CopyText(value);
  Append(filter);
  return true;
}

// The operator after a condition; false when the list ends.
bool FilterParser::Operator(std::string_view* rest) {
  std::string_view text = SkipBlanks(*rest);
  for (;;) {
    if (text.empty() || text[0] == '}') return false;
    bool all = xdpudp::StartsNoCase(text, ",REPLACEALL(");
    // Handles a REPLACE behind a string condition, as in SCAN(0,a),REPLACEALL(b) OR SCAN(0,c): it
    // is skipped with a note and the loop looks again, so OR is the next word.
    if (!all && !xdpudp::StartsNoCase(text, ",REPLACEFIRST(")) break;
    size_t close = text.find(')');
    if (close == std::string_view::npos) {
      MODEL_ERROR(
          filter_trace,
          "*****Invalid REPLACE parameter in filter <%.*s> for attribute <%s>, not enclosed "
          "in ()\n",
          static_cast<int>(text.size()), text.data(), Name());
      QAVP_DisplayValidationMessage(172, std::string(text).c_str());
      return false;
    }
    MODEL_ERROR(filter_trace, "Note: Ignoring extraneous %s parameter <%.*s> in attribute <%s>\n",
                all ? "REPLACEALL" : "REPLACEFIRST", static_cast<int>(close + 1), text.data(),
                Name());
    text = SkipBlanks(text.substr(close + 1));
  }
  size_t blank = text.find(' ');
  std::string word(text.substr(0, blank));
  char operation = '|';
  if (xdpudp::EqualNoCase(word, "AND")) {
    operation = '&';
  } else if (!xdpudp::EqualNoCase(word, "OR")) {
    MODEL_ERROR(filter_trace,
                "*****Invalid attribute filter operator %s in attribute <%s>. OR assumed\n",
                word.c_str(), Name());
    QAVP_DisplayValidationMessage(74, word.c_str());
  }
  // The whole list has one operation, and a blank means that none was read yet. For a AND b OR c
  // the first operator stores &, the second differs, so message 75 is shown and | is stored. A
  // further AND finds mixed_ set and leaves | in place without a message.
  if (info_->FilterOperation == ' ') {
    info_->FilterOperation = operation;
  } else if (info_->FilterOperation != operation || mixed_) {
    if (!mixed_) {
      MODEL_ERROR(filter_trace,
                  "*****Filter operator not the same %c %c in attribute <%s>. OR in effect\n",
                  info_->FilterOperation, operation, Name());
      char insert[8];
      snprintf(insert, sizeof insert, "%c %c", info_->FilterOperation, operation);
      QAVP_DisplayValidationMessage(75, insert);
    }
    mixed_ = true;
    info_->FilterOperation = '|';
  }
  // An operator with nothing behind it ends the list, though its operation has been recorded.
  if (blank == std::string_view::npos) return false;
  *rest = text.substr(blank + 1);
  return true;
}

void FilterParser::Parse(std::string_view list) {
  std::string_view rest = list;
  // Each pass takes at least one character, so the loop ends.
  for (size_t guard = 0; guard <= list.size(); ++guard) {
    rest = SkipBlanks(rest);
    if (rest.empty()) return;
    std::string_view next;
    if (!Condition(rest, &next)) return;
    if (next.size() >= rest.size()) return;
    rest = next;
    if (!Operator(&rest)) return;
  }
}

}  // namespace

namespace xdpudp {

// Accepts null. Only the local pointer is passed on for release, so the caller must drop its own.
void FreeAttrFilterInfo(AttrFilterInfo* info) {
  if (info == nullptr) return;
  while (QAVP_IsListEmpty(&info->FilterList, 1) == 0) {
    // The cast holds only while links is the first member of AttrFilter, as Append hands the
    // address of links to the list.
    auto* filter = reinterpret_cast<AttrFilter*>(QAVP_RemoveFirstListElement(&info->FilterList, 1));
    if (filter == nullptr) break;
    FreeElement(filter);
  }
  QAVP_DestroyList(&info->FilterList, 0);
  QAV0_FreeStorage(&info);
}

}  // namespace xdpudp

// The text has the form +{SCAN(0,a) OR SCAN(0,b)}; a minus sign in front sets AcceptFilter to 0.
// Returns null for missing arguments, for lack of storage and when no condition was accepted, and
// marks the source as filtering only if an info is returned. The caller owns the result and
// releases it with FreeAttrFilterInfo.
AttrFilterInfo* QAVP_InitializeAttrFilterInfo(DP_Anchor* /*anchor*/, SourceEntry* source,
                                              AttributeEntry* attribute, char* filterText) {
  if (filterText == nullptr || attribute == nullptr || source == nullptr) return nullptr;
  auto* info = static_cast<AttrFilterInfo*>(QAV0_GetStorage(sizeof(AttrFilterInfo)));
  if (info == nullptr) {
    MODEL_ERROR(
        filter_trace,
        "***** Unable to allocate %d bytes for AttrFilterInfo for attribute <%s>, errno %d\n",
        static_cast<int>(sizeof(AttrFilterInfo)), attribute->AttrName, errno);
    return nullptr;
  }
  QAVP_InitializeList(&info->FilterList);
  info->FilterOperation = ' ';
  std::string_view rest = SkipBlanks(filterText);
  info->AcceptFilter = 1;
  // The sign has to be settled before parsing, because Parameters reads AcceptFilter.
  if (rest.starts_with("-")) {
    info->AcceptFilter = 0;
  } else if (!rest.starts_with("+")) {
    MODEL_ERROR(filter_trace, "*****Invalid filter <%s> for attribute <%s>, assume accept filter\n",
                filterText, attribute->AttrName);
    QAVP_DisplayValidationMessage(66, filterText);
  }
  size_t open = rest.find('{');
  // Taking the last closing brace keeps braces of a pattern inside: +{SCANREGEX(0,a{2})} gives
  // SCANREGEX(0,a{2}).
  size_t close = rest.rfind('}');
  FilterParser parser(source, attribute, info);
  if (open == std::string_view::npos || close == std::string_view::npos || close < open) {
    MODEL_ERROR(filter_trace,
                "*****Invalid filter syntax <%s> for attribute <%s>, not enclosed in {}\n",
                filterText, attribute->AttrName);
    QAVP_DisplayValidationMessage(67, filterText);
  } else {
    parser.Parse(rest.substr(open + 1, close - open - 1));
  }
  if (info->FilterCount == 0) {
    xdpudp::FreeAttrFilterInfo(info);
    return nullptr;
  }
  source->UsingFilters = 1;
  TableEntry* table = source->pOwnTable;
  if (parser.AcceptedRegex() && table != nullptr && table->RecordSetInfo != nullptr)
    source->RecordSetNewlineChecking = 1;
  return info;
}
