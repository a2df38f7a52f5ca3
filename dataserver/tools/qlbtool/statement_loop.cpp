/*
 * Drives the tokens of the members into executed SQL. RunStatementLoop skips to a keyword, hands
 * "$" words to RunDirective, and gathers other statements up to ";" for ExecuteStatement. Request
 * settings live in ctx and stay in force until planCount statements have succeeded, then they
 * return to their defaults. The stream's "EOF" token moves the loop to the next member and "EOP"
 * ends it.
 */
#include <cstring>

#include "execute.h"
#include "member_script.h"
#include "output.h"

namespace qlbtool {

namespace {

const char* const kKeywords[] = {
    "SELECT",    "UPDATE",    "INSERT",    "DELETE",    "$ASYNCH",     "$REPEAT",   "$OFFSET",
    "$BOUNDARY", "$SUPPRESS", "$INTERVAL", "$CODEPAGE", "$LANGUAGEID", "$PARM",     "$PARMS",
    "$PLANS",    "$SETUP",    "$TEARDOWN", "$NOPRINT",  "$PAUSE",      "$SINGLECOL"};

// The comparison is exact, so a lower-case "select" is no keyword and the loop skips it. A quoted
// 'SELECT' keeps its quotes in the token and does not match either.
bool IsKeyword(const std::string& token) {
  for (const char* keyword : kKeywords)
    if (token == keyword) return true;
  return false;
}

int StatementType(const std::string& keyword) {
  if (keyword == "SELECT") return 1;
  if (keyword == "INSERT") return 2;
  if (keyword == "UPDATE") return 3;
  if (keyword == "DELETE") return 4;
  return 0;
}

// A string token as the statement must carry it: the tokenizer made each doubled quote
// one, so they are doubled again and the server reads the string that was written.
std::string StatementString(const std::string& token) {
  // With an N prefix the opening quote is at index 1. The source text 'it''s' arrives as the token
  // 'it's' and leaves as 'it''s' again; without the doubling the string would end after "it".
  const size_t open = token[0] == 'N' ? 1 : 0;
  const char quote = token[open];
  if (token.size() < open + 2 || token.back() != quote) return token;
  std::string text = token.substr(0, open + 1);
  for (size_t i = open + 1; i + 1 < token.size(); ++i) {
    text += token[i];
    if (token[i] == quote) text += quote;
  }
  return text + quote;
}

// Collects the statement up to ";" into ctx.statement: 0, or a failure already counted.
int32_t GatherStatement(TokenStream& stream, DriverContext& ctx) {
  ctx.statementType = StatementType(stream.token());
  ctx.statement = stream.token();
  bool overflow = false;
  for (;;) {
    // A nonzero status here means the member ended, or a token was too long, before ";". The error
    // is counted here because the caller counts only failures of ExecuteStatement on this path.
    const int32_t status = stream.Next();
    if (status != 0) {
      Message(ctx, "';' is missing at the end of the SQL statement");
      ++ctx.errors;
      return status;
    }
    if (stream.token() == ";") break;
    if (overflow) {
      overflow = true;
      PrintAlways(ctx, "\nMaximum SQL length exceeded.\n");
      ++ctx.errors;
      continue;
    }
    const std::string piece =
        stream.type() == kString ? StatementString(stream.token()) : stream.token();
    // The 1 is the blank put before the piece: 10 characters plus a piece of 5 need 16. A total of
    // exactly kStatementMax still fits.
    if (ctx.statement.size() + 1 + piece.size() > kStatementMax) {
      overflow = true;
      PrintAlways(ctx, "\nMaximum SQL length exceeded.\n");
      ++ctx.errors;
      continue;
    }
    ctx.statement += ' ';
    ctx.statement += piece;
  }
  return overflow ? 1 : 0;
}

void ReleaseParameterSets(DriverContext& ctx) {
  ctx.sets.clear();
  ctx.lastSet = -1;
  ctx.markers = 0;
  ctx.setCount = 0;
}

}  // namespace

// Leaves a request of one plan, run once. Clearing planHeader lets ReadRecord print the "PLAN n
// SQL:" lines again for the next group. Markers and parameter sets are not touched; the loop
// handles them.
void ResetRequestSettings(DriverContext& ctx) {
  ctx.asynch = false;
  ctx.interval = 0;
  ctx.suppress = 0;
  ctx.attributeCount = 0;
  ctx.planCount = 1;
  ctx.planIndex = 0;
  ctx.repeat = 1;
  ctx.setup = false;
  ctx.setupId.clear();
  ctx.fewer = false;
  ctx.firstPrepareFailure = 0;
  std::memset(ctx.planHeader, 0, sizeof ctx.planHeader);
}

int32_t RunStatementLoop(TokenStream& stream, DriverContext& ctx) {
  ResetRequestSettings(ctx);
  ctx.markers = 0;
  ctx.setCount = 0;
  ctx.lastStatus = 0;
  int32_t status = 0;
  while (status == 0 && !stream.AtEndOfMembers()) {
    ctx.statement.clear();
    if (!IsKeyword(stream.token())) {
      while (status == 0 && !IsKeyword(stream.token())) status = stream.Next();
      if (status != 0) {
        if (ctx.planCount > 1 && ctx.planIndex > 0) {
          // The request runs with the plans it has.
          ctx.planCount = ctx.planIndex;
          ctx.planIndex = static_cast<uint16_t>(ctx.planCount - 1);
          ctx.fewer = true;
        } else {
          status = kEndOfMember;
        }
      }
    }
    if (status == 0 || ctx.fewer) {
      const std::string& token = stream.token();
      bool executed = false;
      if (ctx.fewer) {
        status = ExecuteStatement(ctx, ctx.statement.data(), ctx.statement.size());
        executed = true;
        if (status != 0) ++ctx.errors;
      } else if (token[0] == '$') {
        status = RunDirective(stream, ctx);
        if (status != 0) ++ctx.errors;
      } else {
        status = GatherStatement(stream, ctx);
        if (status == 0) {
          status = ExecuteStatement(ctx, ctx.statement.data(), ctx.statement.size());
          executed = true;
          if (status != 0) ++ctx.errors;
        }
      }
      ctx.lastStatus = status;
      if (executed && status == 0) {
        ++ctx.statements;
        // With planCount 2, the first success gives index 1 and keeps the settings; the second
        // gives 2 and resets them. A failed statement does not advance the index.
        if (++ctx.planIndex >= ctx.planCount) {
          ResetRequestSettings(ctx);
          if (ctx.markers != 0) ReleaseParameterSets(ctx);
        }
      }
    }
    // At "EOF" the status of the finished member is replaced by that of opening the next, so a
    // failure that used up its member does not stop the loop. Other failures do.
    if (stream.AtEndOfMember()) status = stream.ProcessNextMember();
  }
  PrintAlways(ctx, "Total Libraries Processed: %d\n", stream.libraries());
  PrintAlways(ctx, "Total Members   Processed: %d\n", stream.members());
  PrintAlways(ctx, "Total SQLs      Processed: %d\n", ctx.statements);
  PrintAlways(ctx, "Total Errors  Encountered: %d\n", ctx.errors);
  PrintAlways(ctx, "  \n");
  return stream.AtEndOfMembers() ? 0 : status;
}

}  // namespace qlbtool
