// Regular expressions over ICU: compiling a pattern, testing a record from an offset and
// replacing the first or every match with a replacement that refers to capture groups.
// Texts are in the process's default code page; offsets count UTF-16 units.
#pragma once

#include <unicode/uregex.h>

// Replace types of QAV0_RegExPatternReplace.
enum { QAV_REPLACE_FIRST = 1, QAV_REPLACE_ALL = 2 };

// The compiled pattern (close it with QAV0_CloseRegExPattern), or null; parse_error
// receives ICU's report. Every compiled pattern has a time and a backtrack-stack limit:
// a search that runs out of either counts as no match.
URegularExpression* QAV0_OpenRegExPattern(const char* pattern, UParseError* parse_error);
int QAV0_CloseRegExPattern(URegularExpression* expression);
// 1 when the expression matches text at or after offset (*match_offset: where), else 0.
int QAV0_IsRegExPatternMatch(URegularExpression* expression, const char* text, int offset,
                             int* match_offset);
// Replaces the first (QAV_REPLACE_FIRST) or every (QAV_REPLACE_ALL) match at or after
// offset: $N the text of group N, $#N the N-th group that took part, $@N that group's
// text in the pattern, \uXXXX and \UXXXXXXXX code points. The result goes to output in
// UTF-8 (at most output_size - 1 bytes and a terminator); without a match it is the
// input. 1 when the first search matched, else 0.
int QAV0_RegExPatternReplace(URegularExpression* expression, const char* text, int offset, int type,
                             const char* replacement, char* output, int output_size);
