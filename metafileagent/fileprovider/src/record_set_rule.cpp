// Building and testing the NEW and END rules of record sets.
#include "xdpudp/record_set_rule.h"

#include <unicode/parseerr.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fileprovider_trace.h"
#include "xdpudp/model.h"
#include "xdpudp/patterns.h"
#include "xdpudp/storage.h"
#include "xdpudp/threads.h"
#include "xdpudp/trace_component.h"

namespace {

RAS1_EPB rule_trace = {"record_set_rule", __FILE__, XDPUDP_TRACE_COMPONENT, 0, 0};

constexpr uint16_t kEqual = 1;
constexpr uint16_t kNotEqual = 2;
constexpr uint16_t kRegex = 3;

// The line from its offset-th character, or null when it is shorter.
const char* AtCharacter(const char* line, int offset) {
  if (offset <= 0) return line;
  const auto* p = reinterpret_cast<const unsigned char*>(line);
  for (int moved = 0; moved < offset; ++moved) {
    if (*p == '\0') return nullptr;
    ++p;
    while ((*p & 0xC0) == 0x80) ++p;
  }
  return reinterpret_cast<const char*>(p);
}

// "==" anywhere: the string is followed by the end of the line, ">" or white space, or
// itself ends with ">", so that <record matches <record> and <record id=1>, not <records>.
bool OccursAsTag(const RecordSetCompareRule* rule, const char* line) {
  const char* text = rule->pCompareString;
  size_t size = static_cast<size_t>(rule->RuleCompareStringSize);
  bool endsWithBracket = size > 0 && text[size - 1] == '>';
  for (const char* at = strstr(line, text); at != nullptr; at = strstr(at + 1, text)) {
    unsigned char after = static_cast<unsigned char>(at[size]);
    if (endsWithBracket || after == '\0' || after == '>' || isspace(after) != 0) return true;
  }
  return false;
}

bool RegexMatchesAt(const RecordSetCompareRule* rule, const char* line) {
  if (rule->pRegEx == nullptr || rule->RuleOffset < 0) return false;
  if (AtCharacter(line, rule->RuleOffset) == nullptr) return false;
  int where = -1;
  if (QAV0_IsRegExPatternMatch(rule->pRegEx, line, rule->RuleOffset, &where) == 0) return false;
  return where == rule->RuleOffset;
}

bool Fail(RecordSetCompareRule* rule, const char* table) {
  FILE_ERROR(rule_trace, "*****RECORDSET rule error in attribute group [%s]\n", table);
  QAVP_FreeRecordSetRule(&rule);
  return false;
}

bool Decode(RecordSetCompareRule* rule, TableEntry* table, const char* text) {
  const char* name = table->TableName;
  const char* open = strchr(text, '(');
  if (open == nullptr) {
    FILE_ERROR(rule_trace,
               "*****No open parenthesis found in RECORDSET input rule [%s] for attribute "
               "group [%s]\n",
               text, name);
    return false;
  }
  std::string keyword(text, open);
  for (char& c : keyword) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  if (keyword.rfind("NEW", 0) == 0) {
    rule->RuleType = 1;
  } else if (keyword.rfind("END", 0) == 0) {
    rule->RuleType = 2;
  } else {
    FILE_ERROR(rule_trace,
               "*****RECORDSET input rule [%s] in attribute group [%s] does not contain NEW or "
               "END parameter\n",
               text, name);
    return false;
  }
  const char* first = strchr(open + 1, ',');
  if (first == nullptr) {
    FILE_ERROR(rule_trace,
               "*****RECORDSET input rule [%s] in attribute group [%s] is missing the first "
               "comma separator\n",
               text, name);
    return false;
  }
  std::string offset(open + 1, first);
  rule->RuleOffset = offset == "-1" ? -1 : atoi(offset.c_str());
  const char* second = strchr(first + 1, ',');
  if (second == nullptr) {
    FILE_ERROR(rule_trace,
               "*****RECORDSET input rule [%s] in attribute group [%s] is missing the second "
               "comma separator\n",
               text, name);
    return false;
  }
  const char* op = first + 1;
  if (strncmp(op, "==", 2) == 0) {
    rule->RuleCompareOperator = kEqual;
  } else if (strncmp(op, "!=", 2) == 0) {
    rule->RuleCompareOperator = kNotEqual;
  } else if (strncmp(op, "regex", 5) == 0) {
    rule->RuleCompareOperator = kRegex;
  } else {
    FILE_ERROR(rule_trace,
               "*****RECORDSET input rule [%s] in attribute group [%s] does not contain == or "
               "!= comparison operator\n",
               text, name);
    return false;
  }
  const char* compare = second + 1;
  if (*compare == '\0') {
    FILE_ERROR(rule_trace,
               "*****RECORDSET input rule [%s] in attribute group [%s] does not contain a "
               "comparison string\n",
               text, name);
    return false;
  }
  rule->pCompareString = xdpudp::file::CopyText(compare);
  if (rule->pCompareString == nullptr) return false;
  rule->RuleCompareStringSize = static_cast<int32_t>(strlen(compare));
  return true;
}

void CompileExpression(RecordSetCompareRule* rule, TableEntry* table) {
  if (strstr(rule->pCompareString, "\\n") != nullptr) {
    for (SourceEntry* source = table->pSE; source != nullptr; source = source->pNext)
      source->RecordSetNewlineChecking = 1;
  }
  UParseError error{};
  rule->pRegEx = QAV0_OpenRegExPattern(rule->pCompareString, &error);
  if (rule->pRegEx == nullptr) {
    FILE_ERROR(rule_trace, "*****Regular expression parsing error in file pattern [%s]\n",
               rule->pCompareString);
    FILE_ERROR(rule_trace, "Line: %d Offset: %d\n", error.line, error.offset);
  }
}

}  // namespace

RecordSetCompareRule* QAVP_FormatRecordSetRule(TableEntry* table, const char* ruleText) {
  if (table == nullptr) return nullptr;
  const char* name = table->TableName;
  std::string text;
  if (ruleText != nullptr) {
    while (isspace(static_cast<unsigned char>(*ruleText)) != 0) ++ruleText;
    // The statement's text may keep the parenthesis that opened its rule.
    if (*ruleText == '(') ++ruleText;
    while (isspace(static_cast<unsigned char>(*ruleText)) != 0) ++ruleText;
    if (*ruleText == '\0') {
      FILE_ERROR(rule_trace, "*****Ignoring empty RECORDSET input rule for attribute group [%s]\n",
                 name);
      return nullptr;
    }
    text = ruleText;
  } else if (table->RecordSetInfo != nullptr && table->RecordSetInfo->pXMLrecordTag != nullptr) {
    text = std::string("NEW(-1,==,<") + table->RecordSetInfo->pXMLrecordTag;
  } else {
    FILE_ERROR(rule_trace, "*****No RECORDSET input rule was provided for attribute group [%s]\n",
               name);
    return nullptr;
  }
  auto* rule = static_cast<RecordSetCompareRule*>(QAV0_GetStorage(sizeof(RecordSetCompareRule)));
  if (rule == nullptr) return nullptr;
  if (!Decode(rule, table, text.c_str())) {
    Fail(rule, name);
    return nullptr;
  }
  if (rule->RuleCompareOperator == kRegex) CompileExpression(rule, table);
  FILE_DETAIL(rule_trace, "RECORDSET rule type %d offset %d operator %d string <%s>\n",
              rule->RuleType, rule->RuleOffset, rule->RuleCompareOperator, rule->pCompareString);
  return rule;
}

int QAVP_RecordSetRuleMatches(const RecordSetCompareRule* rule, const char* line) {
  if (rule == nullptr || line == nullptr || rule->pCompareString == nullptr) return 0;
  switch (rule->RuleCompareOperator) {
    case kEqual: {
      if (rule->RuleOffset < 0 && rule->RuleType == 1) return OccursAsTag(rule, line) ? 1 : 0;
      const char* at = AtCharacter(line, rule->RuleOffset);
      if (at == nullptr) return 0;
      return strncmp(at, rule->pCompareString, static_cast<size_t>(rule->RuleCompareStringSize)) ==
                     0
                 ? 1
                 : 0;
    }
    case kNotEqual: {
      const char* at = AtCharacter(line, rule->RuleOffset);
      if (at == nullptr) return 1;
      return strncmp(at, rule->pCompareString, static_cast<size_t>(rule->RuleCompareStringSize)) !=
                     0
                 ? 1
                 : 0;
    }
    case kRegex:
      return RegexMatchesAt(rule, line) ? 1 : 0;
    default:
      FILE_ERROR(rule_trace, "***** Invalid RuleCompareOperator <%d>\n", rule->RuleCompareOperator);
      return 0;
  }
}

void QAVP_FreeRecordSetRule(RecordSetCompareRule** rule) {
  if (rule == nullptr || *rule == nullptr) return;
  QAV0_FreeStorage(&(*rule)->pCompareString);
  if ((*rule)->pRegEx != nullptr) QAV0_CloseRegExPattern((*rule)->pRegEx);
  QAV0_FreeStorage(rule);
}
