// The directives of the member script: keyword, "(", value, ")", ";" unless a directive's
// own form says otherwise.
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "execute.h"
#include "member_script.h"
#include "output.h"
#include "qbsmem/tmr1.h"

namespace qlbtool {

namespace {

constexpr int32_t kSyntax = 5;
constexpr int32_t kValue = 1;
constexpr int32_t kAttributesFull = 4;
constexpr int32_t kNoStorage = 7;
constexpr size_t kMaxParameterSets = 65535;
constexpr size_t kMaxParameterValues = 255;

struct Named {
  const char* name;
  int32_t value;
};

const Named kCodePages[] = {{"ASCII", 367}, {"LATIN1", 819},    {"UTF_8", 1208}, {"CP037", 37},
                            {"EBCDIC", 37}, {"JAPAN_EUC", 954}, {"EUC_JP", 954}, {"CP932", 932},
                            {"CP939", 939}, {"CP930", 930}};
const Named kLanguages[] = {
    {"ENGLISH_US", 55050241}, {"CHINESE_CHINA", 10223630}, {"CHINESE_TAIWAN", 10354701},
    {"FRENCH", 16384003},     {"ITALIAN", 24903685},       {"GERMAN", 18087938},
    {"JAPANESE", 25690123},   {"KOREAN", 26869788},        {"RUSSIAN", 42139681},
    {"SPANISH", 47448068},    {"SPANISH_MEXICO", 31719428}};

int32_t Lookup(const Named* table, size_t count, const std::string& name) {
  for (size_t i = 0; i < count; ++i)
    if (name == table[i].name) return table[i].value;
  return 0;
}

// An integer token's value within [min, max], else false.
bool IntegerValue(const std::string& text, long long min, long long max, long long* value) {
  errno = 0;
  char* end = nullptr;
  const long long v = std::strtoll(text.c_str(), &end, 10);
  if (errno != 0 || end == text.c_str() || *end != '\0' || v < min || v > max) return false;
  *value = v;
  return true;
}

// What the table directives share: the three syntax messages and their status.
class Directive {
 public:
  Directive(TokenStream& stream, DriverContext& ctx, const char* name)
      : stream_(stream), ctx_(ctx), name_(name) {}
  // "(" then the value token: 0, or the failure (a message when the token is wrong).
  int32_t Open() {
    int32_t status = stream_.Next();
    if (status != 0) return status;
    if (stream_.token() != "(") return Fail("'(' is missing in the %s statement");
    return stream_.Next();
  }
  // ")" then ";".
  int32_t Close() {
    int32_t status = stream_.Next();
    if (status != 0) return status;
    if (stream_.token() != ")") return Fail("')' is missing in the %s statement");
    status = stream_.Next();
    if (status != 0) return status;
    if (stream_.token() != ";") return Fail("';' is missing at the end of the %s statement");
    return 0;
  }
  int32_t Fail(const char* format) {
    Message(ctx_, format, name_);
    return kSyntax;
  }
  int32_t ValueFail(const char* text) {
    Message(ctx_, "%s", text);
    return kSyntax;
  }

 private:
  TokenStream& stream_;
  DriverContext& ctx_;
  const char* name_;
};

int32_t AddAttribute(DriverContext& ctx, int32_t type, int32_t value, const char* full) {
  if (ctx.attributeCount >= kMaxAttributes) {
    Message(ctx, "%s", full);
    return kAttributesFull;
  }
  ctx.attributes[ctx.attributeCount++] = SQL1_AttributePair{type, value};
  return 0;
}

// $ASYNCH, $REPEAT, $INTERVAL, $OFFSET, $BOUNDARY, $SUPPRESS, $CODEPAGE, $LANGUAGEID,
// $SINGLECOL.
int32_t TableDirective(TokenStream& stream, DriverContext& ctx, const std::string& keyword) {
  const std::string name = keyword.substr(1);
  Directive d(stream, ctx, name.c_str());
  int32_t status = d.Open();
  if (status != 0) return status;
  const std::string value = stream.token();
  const TokenType type = stream.type();
  long long number = 0;
  auto integer = [&](long long min, long long max) {
    return type == kInteger && IntegerValue(value, min, max, &number);
  };
  // The effect waits until the value was read well; the attribute list is checked first.
  if (keyword == "$ASYNCH" || keyword == "$SINGLECOL") {
    if (type != kWord)
      return d.ValueFail(keyword == "$ASYNCH" ? "ASYNCH parameter must be YES or NO"
                                              : "SINGLECOL parameter must be YES or NO");
    status = d.Close();
    if (status != 0) return status;
    const bool yes = value[0] == 'Y';
    if (keyword == "$ASYNCH")
      ctx.asynch = yes;
    else
      ctx.singleColumn = yes ? -1 : 1;
    return 0;
  }
  if (keyword == "$REPEAT") {
    if (!integer(0, 65535)) return d.ValueFail("REPEAT number must be an integer");
    status = d.Close();
    if (status == 0) ctx.repeat = static_cast<uint16_t>(number);
    return status;
  }
  if (keyword == "$INTERVAL") {
    if (!integer(INT32_MIN, INT32_MAX)) return d.ValueFail("INTERVAL number must be an integer");
    status = d.Close();
    if (status == 0) ctx.interval = static_cast<int32_t>(number);
    return status;
  }
  if (keyword == "$OFFSET" || keyword == "$BOUNDARY") {
    const bool offset = keyword == "$OFFSET";
    if (!integer(INT32_MIN, INT32_MAX))
      return d.ValueFail(offset ? "OFFSET number must be an integer"
                                : "BOUNDARY number must be an integer");
    status = d.Close();
    if (status != 0) return status;
    return AddAttribute(ctx, offset ? 2 : 1, static_cast<int32_t>(number),
                        offset ? "Attribute Count exceeded. Processing Offset."
                               : "Attribute Count exceeded. Processing Boundary.");
  }
  if (keyword == "$SUPPRESS") {
    if (!integer(INT32_MIN, INT32_MAX)) return d.ValueFail("SUPPRESS timeout must be an integer");
    status = d.Close();
    if (status != 0) return status;
    ctx.suppress = static_cast<int32_t>(number);
    return AddAttribute(ctx, 8, ctx.suppress > 0 ? 1 : 0,
                        "Attribute Count exceeded; processing Suppress");
  }
  // $CODEPAGE and $LANGUAGEID: a name of the table or an integer other than 0.
  const bool codePage = keyword == "$CODEPAGE";
  int32_t id = 0;
  if (type == kInteger && integer(INT32_MIN, INT32_MAX))
    id = static_cast<int32_t>(number);
  else if (type == kWord)
    id = codePage ? CodePageOfName(value) : LanguageOfName(value);
  if (id == 0)
    return d.ValueFail(
        codePage ? "CODEPAGE Value not recognized. Must be an integer or recognize NLS name."
                 : "LANGUAGEID Value not recognized. Must be an integer or recognize NLS name.");
  status = d.Close();
  if (status != 0) return status;
  return AddAttribute(ctx, codePage ? 9 : 10, id,
                      codePage ? "Attribute Count exceeded. Processing CODEPAGE."
                               : "Attribute Count exceeded. Processing LANGUAGEID.");
}

int32_t NoPrint(TokenStream& stream, DriverContext& ctx) {
  int32_t status = stream.Next();
  if (status != 0) return status;
  if (stream.token() == ";") {
    ctx.noprint = true;
    return 0;
  }
  if (stream.token() != "(") {
    Message(ctx, "'(' is missing in the NOPRINT statement");
    return kSyntax;
  }
  if ((status = stream.Next()) != 0) return status;
  const bool on = stream.type() != kWord || stream.token()[0] == 'Y';
  if ((status = stream.Next()) != 0) return status;
  if (stream.token() != ")") {
    Message(ctx, "')' is missing at the end of the NOPRINT statement");
    return kSyntax;
  }
  if ((status = stream.Next()) != 0) return status;
  if (stream.token() != ";") {
    Message(ctx, "';' is missing at the end of the NOPRINT statement");
    return kSyntax;
  }
  ctx.noprint = on;
  return 0;
}

// The messages of a directive whose member may end anywhere inside it.
struct EndingTexts {
  const char* noValue;     // the member ends after the keyword
  const char* noOpen;      // not "("
  const char* premature;   // the member ends after "(" or after ")"
  const char* afterValue;  // the member ends after the value (status 1)
  const char* noClose;     // not ")"
  const char* noEnd;       // not ";"
};

// keyword "(" value ")" ";" with a check of the value: 0 with the value read.
int32_t ReadSingle(TokenStream& stream, DriverContext& ctx, const EndingTexts& texts,
                   std::string* value, TokenType* type) {
  if (stream.Next() != 0) {
    Message(ctx, "%s", texts.noValue);
    return kSyntax;
  }
  if (stream.token() != "(") {
    Message(ctx, "%s", texts.noOpen);
    return kSyntax;
  }
  if (stream.Next() != 0) {
    Message(ctx, "%s", texts.premature);
    return kSyntax;
  }
  *value = stream.token();
  *type = stream.type();
  return 0;
}

int32_t CloseSingle(TokenStream& stream, DriverContext& ctx, const EndingTexts& texts) {
  if (stream.Next() != 0) {
    Message(ctx, "%s", texts.afterValue);
    return kValue;
  }
  if (stream.token() != ")") {
    Message(ctx, "%s", texts.noClose);
    return kSyntax;
  }
  if (stream.Next() != 0) {
    Message(ctx, "%s", texts.premature);
    return kSyntax;
  }
  if (stream.token() != ";") {
    Message(ctx, "%s", texts.noEnd);
    return kSyntax;
  }
  return 0;
}

int32_t Plans(TokenStream& stream, DriverContext& ctx) {
  static const EndingTexts texts{"The PLANS statement has no plan count",
                                 "'(' is missing in the PLANS statement",
                                 "The PLANS statement ends incorrectly or prematurely",
                                 "PLANS statement doesn't end with ');'",
                                 "')' is missing at the end of the PLANS statement",
                                 "';' is missing at the end of the PLANS statement"};
  std::string value;
  TokenType type;
  int32_t status = ReadSingle(stream, ctx, texts, &value, &type);
  if (status != 0) return status;
  long long number = 0;
  if (type != kInteger || value[0] == '-' || !IntegerValue(value, 1, 65535, &number)) {
    Message(ctx, "PLANS value must be a positive integer");
    return kValue;
  }
  if (number > kMaxPlans) {
    Message(ctx, "PLANS value exceeds maximum plans/request limit of %d", kMaxPlans);
    return kValue;
  }
  status = CloseSingle(stream, ctx, texts);
  if (status == 0) ctx.planCount = static_cast<uint16_t>(number);
  return status;
}

int32_t Pause(TokenStream& stream, DriverContext& ctx) {
  static const EndingTexts texts{"PAUSE syntax:  $PAUSE(n);  (n = milliseconds).",
                                 "'(' is missing in the PAUSE statement.",
                                 "PAUSE syntax:  $PAUSE(n);  (n = milliseconds).",
                                 "')' is missing in the PAUSE statement.",
                                 "')' is missing in the PAUSE statement.",
                                 "';' is missing at the end of the PAUSE statement."};
  std::string value;
  TokenType type;
  int32_t status = ReadSingle(stream, ctx, texts, &value, &type);
  if (status != 0) return status;
  long long number = 0;
  if (type != kInteger || !IntegerValue(value, 0, INT32_MAX, &number)) {
    Message(ctx, "PAUSE value must be an integer (milliseconds).");
    return kValue;
  }
  status = CloseSingle(stream, ctx, texts);
  if (status != 0) return status;
  if (number > 0) {
    int32_t reason = 0;
    status = qbstmp(static_cast<int32_t>(number), TMR1_UNIT_MILLISECOND, &reason);
    if (status != 0) {
      Message(ctx, "TMR1_Pause failed, status: %d, reason: %d", status, reason);
      return status;
    }
  }
  Message(ctx, "Execution delayed for %d milliseconds by PAUSE statement.",
          static_cast<int>(number));
  return 0;
}

int32_t Parms(TokenStream& stream, DriverContext& ctx) {
  auto premature = [&](const char* first) {
    if (first != nullptr) Message(ctx, "%s", first);
    Message(ctx, "The PARM/PARMS statement ends incorrectly or prematurely");
    return kSyntax;
  };
  if (stream.Next() != 0) {
    Message(ctx, "The PARM/PARMS statement has no parameter list");
    return kSyntax;
  }
  if (stream.token() != "(") {
    Message(ctx, "'(' is missing in the PARM/PARMS statement");
    return kSyntax;
  }
  ParameterSet* set = nullptr;
  for (;;) {
    if (stream.Next() != 0) return premature(nullptr);
    const TokenType type = stream.type();
    if (type != kString && type != kInteger && type != kHex) {
      Message(ctx, "PARM/PARMS value must be a constant: integer, string or hex");
      return kValue;
    }
    if (set == nullptr) {
      // A request takes at most 65535 samples, and an input area 255 values.
      if (ctx.sets.size() >= kMaxParameterSets) {
        Message(ctx, "No storage for parameter set list element");
        return kNoStorage;
      }
      ctx.sets.emplace_back();
      ++ctx.setCount;
      set = &ctx.sets.back();
    }
    if (set->size() >= kMaxParameterValues) {
      Message(ctx, "No storage for parameter list element");
      return kNoStorage;
    }
    ParameterValue value;
    value.kind = static_cast<ValueKind>(type);
    const std::string& token = stream.token();
    if (type == kString) {
      // A national string is a string too: its N goes with the quotes.
      const size_t from = token[0] == 'N' ? 2 : 1;
      value.text = token.size() > from ? token.substr(from, token.size() - from - 1) : "";
    } else {
      value.text = token;
    }
    set->push_back(std::move(value));
    if (stream.Next() != 0) return premature(nullptr);
    if (stream.token() == ",") continue;
    if (stream.token() != ")") return premature("No terminating ')' in PARM/PARMS parameter list");
    if (stream.Next() != 0 || stream.token() != ";")
      return premature("PARM/PARMS statement does not end with ';'");
    return 0;
  }
}

int32_t SetupOrTeardown(TokenStream& stream, DriverContext& ctx, bool setup) {
  static const EndingTexts setupTexts{"The SETUP statement has no request identifier",
                                      "'(' is missing in the SETUP statement",
                                      "The SETUP statement ends incorrectly or prematurely",
                                      "');' missing from the end of the SETUP statement",
                                      "')' is missing at the end of the SETUP statement",
                                      "';' is missing at the end of the SETUP statement"};
  static const EndingTexts teardownTexts{"The TEARDOWN statement has no request identifier",
                                         "'(' is missing in the TEARDOWN statement",
                                         "The TEARDOWN statement ends incorrectly or prematurely",
                                         "');' missing from the end of the TEARDOWN statement",
                                         "')' is missing at the end of the TEARDOWN statement",
                                         "';' is missing at the end of the TEARDOWN statement"};
  const EndingTexts& texts = setup ? setupTexts : teardownTexts;
  std::string id;
  TokenType type;
  int32_t status = ReadSingle(stream, ctx, texts, &id, &type);
  if (status != 0) return status;
  if (type != kWord && type != kString) {
    Message(ctx, "%s",
            setup ? "SETUP value must be a string constant or an identifier"
                  : "TEARDOWN value must be a string constant or an identifier");
    return kValue;
  }
  if (setup && id.size() > kSetupIdMax) {
    Message(ctx, "Persistent request ID must be <= 32 characters MAC1_i32_t");
    return kValue;
  }
  status = CloseSingle(stream, ctx, texts);
  if (status != 0) return status;
  if (setup) {
    ctx.setupId = id;
    ctx.setup = true;
    return 0;
  }
  if (ctx.persistent.empty()) {
    Message(ctx, "There are no (more) persistent requests to destroy");
    return 6;
  }
  for (auto entry = ctx.persistent.begin(); entry != ctx.persistent.end(); ++entry)
    if (entry->id == id) return TeardownRequest(ctx, entry);
  Message(ctx, "There is no persistent request with the ID %s", id.c_str());
  return kValue;
}

}  // namespace

int32_t CodePageOfName(const std::string& name) {
  return Lookup(kCodePages, sizeof kCodePages / sizeof kCodePages[0], name);
}

int32_t LanguageOfName(const std::string& name) {
  return Lookup(kLanguages, sizeof kLanguages / sizeof kLanguages[0], name);
}

int32_t RunDirective(TokenStream& stream, DriverContext& ctx) {
  const std::string keyword = stream.token();
  if (keyword == "$NOPRINT") return NoPrint(stream, ctx);
  if (keyword == "$PLANS") return Plans(stream, ctx);
  if (keyword == "$PAUSE") return Pause(stream, ctx);
  if (keyword == "$PARM" || keyword == "$PARMS") return Parms(stream, ctx);
  if (keyword == "$SETUP") return SetupOrTeardown(stream, ctx, true);
  if (keyword == "$TEARDOWN") return SetupOrTeardown(stream, ctx, false);
  return TableDirective(stream, ctx, keyword);
}

}  // namespace qlbtool
