// Dynamic affinity of applications; aggregation, option and XML parameters of attributes.
#include "xdpudp/aggregation.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "model_support.h"
#include "xdpudp/entries.h"
#include "xdpudp/keywords.h"
#include "xdpudp/trace_component.h"
#include "xdpudp/validation.h"

namespace {

RAS1_EPB aggregation_trace = {"aggregation", __FILE__, XDPUDP_TRACE_COMPONENT, 0, 0};

// The value after keyword: quoted up to the next quote (unclosed: empty), else up to the
// next blank. *quoted tells which.
bool AffinityValue(const char* record, const char* keyword, std::string* value, bool* quoted) {
  // The keyword is found in any case. For "AFFTEXT=" and a record holding AFFTEXT='CPU load', the
  // value is the eight characters CPU load with *quoted true; without the quotes it would end at
  // the blank and be CPU.
  const char* at = QAVP_strstrNoCase(record, keyword, 1);
  if (at == nullptr) return false;
  at += strlen(keyword);
  *quoted = *at == '\'';
  if (*quoted) {
    const char* close = strchr(at + 1, '\'');
    *value = close == nullptr ? "" : std::string(at + 1, static_cast<size_t>(close - at - 1));
  } else {
    *value = std::string(at, strcspn(at, " "));
  }
  return true;
}

// Letters and digits pass in addition to the characters in extra. An empty text passes too, so the
// callers test the length first.
bool AllOf(const std::string& text, const char* extra) {
  for (unsigned char c : text)
    if (isalnum(c) == 0 && strchr(extra, c) == nullptr) return false;
  return true;
}

std::string Upper(std::string text) {
  for (char& c : text) c = xdpudp::UpperAscii(c);
  return text;
}

bool BeginsWithOneOf(const std::string& text, std::initializer_list<const char*> prefixes) {
  for (const char* p : prefixes)
    if (text.starts_with(p)) return true;
  return false;
}

// Takes the pointer by reference because QAV0_FreeStorage wants the address of the caller's own
// pointer, not of a copy.
void Free(char*& text) { QAV0_FreeStorage(&text); }

// The normalised OPTION list, or "" when the whole OPTION is dropped.
std::string NormaliseOptions(AttributeEntry* attribute, const std::string& option) {
  std::vector<std::string> parts;
  // Splits at runs of blanks, so "TYPE=A  FONT=B" gives two parts and no empty one. For the last
  // part end is npos: substr then takes the rest of the text, and the next search from npos ends
  // the loop.
  for (size_t at = option.find_first_not_of(' '); at != std::string::npos;
       at = option.find_first_not_of(' ', at)) {
    size_t end = option.find(' ', at);
    parts.push_back(option.substr(at, end - at));
    at = end;
  }
  std::string result;
  auto add = [&result](const std::string& part) { result += (result.empty() ? "" : " ") + part; };
  for (std::string part : parts) {
    bool valued = false;
    // Options with a value: the keyword is written back in upper case while the value keeps its
    // case, so "type=Abc" becomes "TYPE=Abc".
    for (const char* keyword : {"TYPE=", "FONT=", "PRIMARYKEY="}) {
      if (!xdpudp::StartsNoCase(part, keyword)) continue;
      valued = true;
      std::string value = part.substr(strlen(keyword));
      // A closing brace ends the value: "TYPE=abc}" gives abc, while "TYPE=}" leaves nothing and
      // counts as an empty value.
      if (size_t brace = value.find('}'); brace != std::string::npos) value.resize(brace);
      if (value.empty()) {
        MODEL_ERROR(aggregation_trace,
                    "***** Option specification <%s> is invalid for attribute <%s>\n",
                    option.c_str(), attribute->AttrName);
        // An empty value drops the whole list, including the parts already accepted. The caller
        // sees "" and keeps the OPTION text the attribute had before.
        QAVP_DisplayValidationMessage(155, nullptr);
        return "";
      }
      add(keyword + value);
    }
    if (valued) continue;
    std::string upper = Upper(part);
    if (upper == "NONUMBERGROUPING" || upper == "ALIGNLEFT" || upper == "ALIGNRIGHT" ||
        upper == "ALIGNCENTER") {
      add(upper);
    } else if (upper == "HISTORICALTIMESTAMP") {
      // Only a Time attribute (type 'T') may be the historical timestamp. For other types this one
      // word is left out and the rest of the list goes on.
      if (attribute->AttrType == 'T') {
        add(upper);
      } else {
        MODEL_ERROR(aggregation_trace,
                    "***** HISTORICALTIMESTAMP specification is invalid for non-Time type <%c> in "
                    "attribute <%s>\n",
                    attribute->AttrType, attribute->AttrName);
        QAVP_DisplayValidationMessage(162, nullptr);
      }
    } else {
      // An unknown word is reported and left out, but unlike an empty value it does not end the
      // loop, so the valid options around it survive.
      MODEL_ERROR(aggregation_trace,
                  "***** Option specification <%s> is invalid for attribute <%s>\n", option.c_str(),
                  attribute->AttrName);
      QAVP_DisplayValidationMessage(155, nullptr);
    }
  }
  if (result.starts_with("PRIMARYKEY=")) {
    std::string value = result.substr(strlen("PRIMARYKEY="));
    if (value.empty() || isdigit(static_cast<unsigned char>(value[0])) == 0) {
      MODEL_ERROR(aggregation_trace, "***** Non-Numeric PRIMARYKEY value <%s> in attribute <%s>\n",
                  value.c_str(), attribute->AttrName);
      QAVP_DisplayValidationMessage(160, nullptr);
      return "";
    }
    // value still holds the rest of the list, and strtol stops at the first character that is no
    // digit: "3 FONT=A" reads as 3. A number too long for a long saturates and is refused by the
    // range check below.
    long key = strtol(value.c_str(), nullptr, 10);
    int limit = QAVP_MaxAttributesPerGroup();
    // The limit is 0 until QAVP_DetermineMaxAttributesPerGroup has run, and 127 stands in for it
    // then. The bounds are inclusive: with a limit of 64, keys 0 to 64 pass and 65 is refused.
    if (key < 0 || key > (limit > 0 ? limit : 127)) {
      MODEL_ERROR(aggregation_trace,
                  "***** PRIMARYKEY value <%ld> in attribute <%s> is outside range of valid keys\n",
                  key, attribute->AttrName);
      QAVP_DisplayValidationMessage(161, nullptr);
      return "";
    }
  }
  return result;
}

}  // namespace

// Each parameter is checked on its own, then AFFDEF is checked against AFFTEXT. An output is
// written only for an accepted parameter and is otherwise left untouched, so the caller must set
// its pointers beforehand. The strings handed out are new copies. The result is always 1; problems
// show only as messages.
int QAVP_GetDynamicAffinityParameters(const char* record, char** definition, char** symbol,
                                      char** text) {
  if (record == nullptr) return 1;
  std::string def, sym, txt;
  bool quoted = false, haveDef = false, haveSym = false, haveTxt = false;
  if (AffinityValue(record, "AFFDEF=", &def, &quoted)) {
    if (def.empty()) {
      MODEL_DETAIL(aggregation_trace,
                   "Note: Ignoring empty AFFDEF parameter in metafile record [%s]\n", record);
    } else if (def[0] != '%' && def[0] != '&') {
      MODEL_ERROR(aggregation_trace,
                  "***** AFFDEF parameter in metafile record [%s] does not begin with a %% or &, "
                  "ignoring\n",
                  record);
      QAVP_DisplayValidationMessage(182, nullptr);
    } else if (def.size() < 4) {
      MODEL_ERROR(aggregation_trace,
                  "***** AFFDEF parameter in metafile record [%s] is less than minimum length of "
                  "%d, ignoring\n",
                  record, 4);
      QAVP_DisplayValidationMessage(190, nullptr);
    } else {
      // Too long is not fatal, unlike too short. The cut comes before the character check, so only
      // the 24 characters that are kept can cause a refusal; a bad character in position 25 is cut
      // off unseen.
      if (def.size() > 24) {
        MODEL_ERROR(aggregation_trace,
                    "Warning: AFFDEF parameter in metafile record [%s] exceeds maximum length of "
                    "%d, truncating\n",
                    record, 24);
        QAVP_DisplayValidationMessage(191, nullptr);
        def.resize(24);
      }
      if (!AllOf(def, "_%&.*")) {
        MODEL_ERROR(aggregation_trace,
                    "***** Unsupported character found in AFFDEF parameter in metafile record "
                    "[%s], ignoring parameter\n",
                    record);
        QAVP_DisplayValidationMessage(194, nullptr);
      } else {
        haveDef = true;
      }
    }
  }
  if (AffinityValue(record, "AFFSYMBOL=", &sym, &quoted)) {
    if (sym.empty()) {
      MODEL_DETAIL(aggregation_trace,
                   "Note: Ignoring empty AFFSYMBOL parameter in metafile record [%s]\n", record);
    } else if (sym.size() < 3) {
      QAVP_DisplayValidationMessage(192, nullptr);
    } else {
      // Same order as for AFFDEF: the symbol is cut to 31 characters first, and only what remains
      // must be letters, digits or underscores.
      if (sym.size() > 31) {
        QAVP_DisplayValidationMessage(193, nullptr);
        sym.resize(31);
      }
      if (!AllOf(sym, "_"))
        QAVP_DisplayValidationMessage(195, nullptr);
      else
        haveSym = true;
    }
  }
  // AFFTEXT is the one parameter for which the quotes are required. An opening quote without a
  // closing one yields an empty value, which ends as an ignored empty parameter rather than as
  // message 196.
  if (AffinityValue(record, "AFFTEXT=", &txt, &quoted)) {
    if (!quoted) {
      MODEL_ERROR(aggregation_trace,
                  "***** AFFTEXT parameter not surrounded by single quotes in metafile record "
                  "[%s], ignoring\n",
                  record);
      QAVP_DisplayValidationMessage(196, nullptr);
    } else {
      // Trims blanks at both ends: for "  CPU load " the first kept index is 2 and the last 9, so
      // 8 characters remain. Trimming before the length check keeps outer blanks from counting
      // towards the 256.
      size_t first = txt.find_first_not_of(' ');
      txt = first == std::string::npos ? ""
                                       : txt.substr(first, txt.find_last_not_of(' ') - first + 1);
      if (txt.empty()) {
        MODEL_DETAIL(aggregation_trace,
                     "Note: Ignoring empty AFFTEXT parameter in metafile record [%s]\n", record);
      } else {
        if (txt.size() > 256) {
          QAVP_DisplayValidationMessage(197, nullptr);
          txt.resize(256);
        }
        haveTxt = true;
      }
    }
  }
  // A definition is of use only with its text, so without a valid AFFTEXT both the definition and
  // the symbol are dropped. The reverse does not hold: a text or a symbol without any AFFDEF is
  // still handed out.
  if (haveDef && !haveTxt) {
    MODEL_ERROR(aggregation_trace,
                "***** Required AFFTEXT parameter missing or invalid for AFFDEF [%s], ignoring "
                "AFFDEF parameter\n",
                def.c_str());
    QAVP_DisplayValidationMessage(198, def.c_str());
    haveDef = haveSym = false;
  }
  if (haveDef && definition != nullptr) *definition = xdpudp::CopyText(def);
  if (haveSym && symbol != nullptr) *symbol = xdpudp::CopyText(sym);
  if (haveTxt && text != nullptr) *text = xdpudp::CopyText(txt);
  return 1;
}

// Takes ownership of the six strings on every path: whsc is stored as it is, the others are freed
// once a normalised copy has been made or the value refused. A refused value is reported and
// leaves the attribute's earlier one in place, and the result is still 1; 0 is given only for a
// null attribute or when no storage is left.
int QAVP_GetAggregationParameters(AttributeEntry* attribute, char* whsc, char* whkey, char* agtyp,
                                  char* agprf, int agtim, int deprecated, char* option,
                                  char* behav) {
  // Captures the parameters by reference; used by the early exits, where none of the strings has
  // been stored yet.
  auto freeAll = [&] {
    for (char** t : {&whsc, &whkey, &agtyp, &agprf, &option, &behav}) Free(*t);
  };
  if (attribute == nullptr) {
    freeAll();
    return 0;
  }
  AttrAggregationInfo* info = attribute->AttrAggregationInfo;
  if (info == nullptr) {
    info = static_cast<AttrAggregationInfo*>(QAV0_GetStorage(sizeof(AttrAggregationInfo)));
    if (info == nullptr) {
      MODEL_ERROR(aggregation_trace,
                  "***** Unable to allocate %d bytes for AttrAggregationInfo for attribute <%s>, "
                  "errno %d\n",
                  static_cast<int>(sizeof(AttrAggregationInfo)), attribute->AttrName, errno);
      freeAll();
      return 0;
    }
    // -1 keeps "no WHKEY given" apart from key 0. No other field is set here although the code
    // below frees the old strings in them, so it depends on QAV0_GetStorage handing out zeroed
    // storage.
    info->WHKEY = -1;
    attribute->AttrAggregationInfo = info;
  }
  if (whsc != nullptr) {
    // The entry takes over the string itself, which is why whsc, unlike the other parameters, is
    // not freed afterwards. A repeated call replaces the earlier text.
    Free(info->pWHSC);
    info->pWHSC = whsc;
  }
  if (whkey != nullptr) {
    long key = strtol(whkey, nullptr, 10);
    if (key > 99) {
      MODEL_ERROR(aggregation_trace,
                  "***** WHKEY specification <%ld> too large for attribute <%s>. Ignoring WHKEY "
                  "specification.\n",
                  key, attribute->AttrName);
      // The message shows whkey, so the text may be freed only after this point. 99 is the largest
      // key accepted; 100 leaves info->WHKEY as it was.
      QAVP_DisplayValidationMessage(151, whkey);
    } else {
      info->WHKEY = static_cast<int16_t>(key);
    }
    Free(whkey);
  }
  if (agtyp != nullptr) {
    std::string upper = Upper(agtyp);
    bool valid = !upper.empty();
    // Every blank-separated word must begin with a known type, and one bad word refuses the list.
    // "AVG MAX" is checked as AVG (at 0) and MAX (at 4). The "<=" lets a trailing blank count: for
    // "AVG " the last round starts at 4, the size, finds an empty word and refuses it, as it does
    // for two blanks in a row.
    for (size_t at = 0; valid && at <= upper.size();) {
      size_t end = upper.find(' ', at);
      std::string part = upper.substr(at, end - at);
      valid = BeginsWithOneOf(part, {"AVG", "MIN", "MAX", "SUM", "CNT", "EAR", "LAT"});
      if (end == std::string::npos) break;
      at = end + 1;
    }
    if (valid) {
      Free(info->pAGTYP);
      info->pAGTYP = xdpudp::CopyText(upper);
    } else {
      MODEL_ERROR(aggregation_trace,
                  "***** AGTYP specification <%s> is invalid for attribute <%s>\n", agtyp,
                  attribute->AttrName);
      QAVP_DisplayValidationMessage(152, nullptr);
    }
    Free(agtyp);
  }
  if (agprf != nullptr) {
    std::string upper = Upper(agprf);
    // A single value, not a list, and only its beginning is compared: "highest" passes through HI
    // and is stored whole as HIGHEST.
    if (BeginsWithOneOf(upper, {"AVG", "MIN", "MAX", "SUM", "TOT", "EAR", "LAT", "HI", "LOW"})) {
      Free(info->pAGPRF);
      info->pAGPRF = xdpudp::CopyText(upper);
    } else {
      MODEL_ERROR(aggregation_trace,
                  "***** Agprf specification <%s> is invalid for attribute <%s>\n", agprf,
                  attribute->AttrName);
      QAVP_DisplayValidationMessage(153, nullptr);
    }
    Free(agprf);
  }
  if (agtim != 0) {
    // The flag is only ever set here; a later call with agtim 0 leaves it on. DEPRECATED below
    // behaves the same way.
    if (attribute->AttrType == 'T') {
      info->AGTIM = 1;
    } else {
      MODEL_ERROR(aggregation_trace,
                  "***** AGTIM specification is invalid for non-Time type <%c> in attribute <%s>\n",
                  attribute->AttrType, attribute->AttrName);
      QAVP_DisplayValidationMessage(159, nullptr);
    }
  }
  if (deprecated != 0) info->DEPRECATED = 1;
  if (option != nullptr) {
    std::string normalised = NormaliseOptions(attribute, option);
    // Empty means that the OPTION was dropped as a whole or that no word in it was accepted; the
    // earlier pOPTION then stays.
    if (!normalised.empty()) {
      Free(info->pOPTION);
      info->pOPTION = xdpudp::CopyText(normalised);
    }
    Free(option);
  }
  if (behav != nullptr) {
    std::string upper = Upper(behav);
    // The word is checked before the attribute's type, so a value wrong in both ways gets message
    // 156 alone. As only the beginning counts, "counter" passes through COUNT.
    if (!BeginsWithOneOf(
            upper, {"GAUGE", "STATE", "COUNT", "PROPERTY", "SAMPLECOUNT", "PDEL", "PEAK", "LOW"})) {
      MODEL_ERROR(aggregation_trace,
                  "***** BEHAV specification <%s> is invalid for attribute <%s>\n", behav,
                  attribute->AttrName);
      QAVP_DisplayValidationMessage(156, nullptr);
    } else if (QAVP_IsNumericAttributeType(attribute->AttrType) == 0) {
      MODEL_ERROR(
          aggregation_trace,
          "***** BEHAV specification is invalid for non-numeric type <%c> in attribute <%s>\n",
          attribute->AttrType, attribute->AttrName);
      QAVP_DisplayValidationMessage(158, nullptr);
    } else {
      Free(info->pBEHAV);
      info->pBEHAV = xdpudp::CopyText(upper);
    }
    Free(behav);
  }
  return 1;
}

// name and depth are only read and stay the caller's; each may be null and is then skipped.
// Problems are traced without a validation message, and the result is always 1.
int QAVP_GetXMLparameters(AttributeEntry* attribute, const char* name, const char* depth) {
  if (attribute == nullptr) return 1;
  if (name != nullptr) {
    const char* value = strchr(name, '=');
    // Without "=" the value points at the terminator and so counts as empty. For "XMLNAME=Cpu
    // XMLDEPTH=2" the value starts at Cpu and the blank ends it after 3 characters, so text
    // following the parameter does no harm.
    value = value != nullptr ? value + 1 : name + strlen(name);
    size_t length = strcspn(value, " \t\r\n");
    if (length == 0) {
      MODEL_DETAIL(aggregation_trace, "Note: Ignoring empty XMLNAME parameter for attribute <%s>\n",
                   attribute->AttrName);
    } else {
      QAV0_FreeStorage(&attribute->AttrXMLname);
      attribute->AttrXMLname = xdpudp::CopyText(std::string_view(value, length));
    }
  }
  if (depth != nullptr) {
    const char* value = strchr(depth, '=');
    value = value != nullptr ? value + 1 : depth + strlen(depth);
    // Only the first character decides: a blank or the end means empty, a sign or letter means
    // non-numeric, and both leave AttrXMLdepth as it was. After a digit, atoi reads up to the
    // first character that is no digit.
    if (*value == '\0' || isspace(static_cast<unsigned char>(*value)) != 0)
      MODEL_DETAIL(aggregation_trace,
                   "Note: Ignoring empty XMLDEPTH parameter for attribute <%s>\n",
                   attribute->AttrName);
    else if (isdigit(static_cast<unsigned char>(*value)) == 0)
      MODEL_DETAIL(aggregation_trace,
                   "Note: Ignoring non-numeric XMLDEPTH parameter for attribute <%s>\n",
                   attribute->AttrName);
    else
      attribute->AttrXMLdepth = static_cast<int16_t>(atoi(value));
  }
  return 1;
}
