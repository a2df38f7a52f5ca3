// The judgement of a seed log the console tool wrote: read up to kSeedLogCap bytes, in
// pieces of at most 4 095 characters as a 4 096-character line buffer reads them.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

namespace svcseed {

inline constexpr size_t kSeedLogCap = size_t{64} << 20;
inline constexpr size_t kSeedLogPiece = 4096;
inline constexpr char kTotalsText[] = "Total Errors  Encountered: ";

// The result of one file on this machine's server: code 1 partial, 2 not completed, 3
// completed, 4 system error; rc the last failing status, else the system error.
struct SeedResult {
  int code = 0;
  int rc = 0;
};

// The number after " status = " in the piece, when there is one.
bool FindStatus(const std::string& piece, int* status);

// Codes 1 to 4 from the log; rc is left as given unless a failing status (one other than
// 79 and 80) is found.
SeedResult JudgeLocalLog(std::FILE* log, int rc);

// The rc of a run against a server on another machine: an exit code from 1 on is the rc;
// exit code 0 reads the log (the totals line with 0 errors ends it with rc 0; the last
// status otherwise, 99 for none or 0, 0 for 79 after a "DELETE FROM" line).
int JudgeRemoteLog(std::FILE* log, int exitCode);

}  // namespace svcseed
