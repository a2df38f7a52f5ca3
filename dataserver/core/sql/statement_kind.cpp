// Statement normalisation and kind: the keyword in ASCII at the start of the normalised
// text, or else in EBCDIC (code page 037) anywhere in the text as given.
#include <cstring>
#include <string>

#include "ebcdic_text.h"
#include "qfn/ras1.h"
#include "qlbcore/access_plan.h"

namespace {

bool IsBlankLike(char c) { return c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == ' '; }

struct Keyword {
  const char* text;
  int32_t kind;
};
// The order in which the keywords are searched for.
constexpr Keyword kKeywords[] = {{"SELECT", SQL1_STMT_SELECT},
                                 {"UPDATE", SQL1_STMT_UPDATE},
                                 {"DELETE", SQL1_STMT_DELETE},
                                 {"INSERT", SQL1_STMT_INSERT}};

}  // namespace

namespace qlbcore {

void NormaliseStatement(const char* text, uint32_t length, char* out) {
  bool inDouble = false;
  bool inSingle = false;
  bool inComment = false;
  uint32_t written = 0;
  for (uint32_t i = 0; i < length; ++i) {
    const char c = text[i];
    const char next = i + 1 < length ? text[i + 1] : '\0';
    const bool quoted = inDouble || inSingle;
    if (c == '/') {
      if (inComment) continue;
      if (!quoted && next == '*') {
        inComment = true;
        ++i;
        continue;
      }
      out[written++] = c;
    } else if (c == '*') {
      if (!inComment) {
        out[written++] = c;
      } else if (next == '/') {
        inComment = false;
        ++i;
      }
    } else if (c == '"' || c == '\'') {
      if (inComment) continue;
      bool& own = c == '"' ? inDouble : inSingle;
      const bool other = c == '"' ? inSingle : inDouble;
      out[written++] = c;
      if (other) continue;
      if (!own) {
        own = true;
      } else if (next == c) {
        out[written++] = next;  // a doubled quote stays inside the quoted part
        ++i;
      } else {
        own = false;
      }
    } else if (IsBlankLike(c)) {
      if (inComment || written == 0) continue;
      out[written++] = quoted ? c : ' ';
    } else if (!inComment) {
      out[written++] = c;
    }
  }
  out[written] = '\0';
}

}  // namespace qlbcore

extern "C" {

int32_t DetermineSqlType(SQL1_AccessPlan* plan) {
  static RAS1_EPB trace = RAS1_EPB_INIT("QLB");
  const uint32_t length = static_cast<uint32_t>(std::strlen(plan->text));
  qlbcore::NormaliseStatement(plan->text, length, plan->normalised);
  if (std::strlen(plan->normalised) >= 6) {
    for (const Keyword& keyword : kKeywords) {
      if (std::strncmp(plan->normalised, keyword.text, 6) != 0) continue;
      plan->kind = keyword.kind;
      plan->flags |= SQL1_PLAN_ASCII;
      return 0;
    }
    for (const Keyword& keyword : kKeywords) {
      const std::string wanted = qlbcore::ToEbcdic(std::string(keyword.text) + " ");
      const char* found = std::strstr(plan->text, wanted.c_str());
      if (found == nullptr) continue;
      plan->kind = keyword.kind;
      plan->flags |= SQL1_PLAN_EBCDIC;
      std::strcpy(plan->normalised, found);
      return 0;
    }
  }
  if (qfn::RAS1_Level(&trace) & RAS1_DETAIL) {
    RAS1_Printf(&trace, __LINE__, "Determine Query Type %d Not Found.  status %d", plan->kind,
                SQL1_TYPE_NOT_FOUND);
    RAS1_Dump(&trace, __LINE__, plan->text, static_cast<int>(length), "Statement");
  }
  return SQL1_TYPE_NOT_FOUND;
}

}  // extern "C"
