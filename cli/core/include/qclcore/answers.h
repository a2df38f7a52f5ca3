// The hub's answers as the action, bulk and deploy commands read them: what kind of answer
// came, and its rows as texts.
#pragma once

#include <string>
#include <vector>

namespace qcl {

// An answer holding "<ROW>" has rows; one holding "</TABLE>" but no bare "<TABLE>" is an
// empty result or the acknowledgement of an insert, update or delete; anything else
// (none at all included) is a server exception.
enum class AnswerKind { kRows, kEmpty, kException };
AnswerKind ReadAnswerKind(const char* response);

using AnswerRows = std::vector<std::vector<std::string>>;
// The answer's rows, columns texts each, appended to rows; the parser's status
// (parseSoapResponseIntoArray): 0, 5 without a row, 6 for text that is not XML, 7 without
// storage; rows is left as it was unless 0.
int ReadAnswerRows(const char* response, int columns, AnswerRows* rows);

}  // namespace qcl
