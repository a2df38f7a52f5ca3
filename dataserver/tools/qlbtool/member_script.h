// The member script: the statement loop over every matching member, the SQL statement
// gatherer and the directives.
#pragma once

#include <cstdint>

#include "driver_context.h"
#include "token_stream.h"

namespace qlbtool {

// Processes the members from the one ProcessNextMember opened first and prints the totals:
// 0 once the member list is exhausted, else the status that stopped it.
int32_t RunStatementLoop(TokenStream& stream, DriverContext& ctx);

// One directive, its keyword the current token: 0 or its failure.
int32_t RunDirective(TokenStream& stream, DriverContext& ctx);

// The code page or language a $CODEPAGE or $LANGUAGEID name stands for, else 0.
int32_t CodePageOfName(const std::string& name);
int32_t LanguageOfName(const std::string& name);

}  // namespace qlbtool
