// Record-set rules: the NEW or END rule of a //RECORDSET statement, tested against lines.
#pragma once

struct TableEntry;
struct RecordSetCompareRule;

// The rule of the text "KEYWORD(offset,operator,string" (the closing parenthesis already
// removed), or, for a null text, the begin rule of the table's XML record tag; null with
// its traces when it cannot be built. A regular expression that does not compile still
// gives a rule, one that never matches.
RecordSetCompareRule* QAVP_FormatRecordSetRule(TableEntry* table, const char* ruleText);

// 1 when the line (zero-terminated UTF-8) satisfies the rule's comparison, else 0.
int QAVP_RecordSetRuleMatches(const RecordSetCompareRule* rule, const char* line);

// Frees the rule, its text and its expression; *rule becomes null.
void QAVP_FreeRecordSetRule(RecordSetCompareRule** rule);
