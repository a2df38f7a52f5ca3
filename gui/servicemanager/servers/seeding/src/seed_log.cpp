/*
 * Judges a seeding run from the log its tool wrote. ForEachPiece feeds the log to a callback,
 * which looks for the totals text and, through FindStatus, for status numbers. JudgeLocalLog
 * condenses these into a code from 1 to 4 plus a return code, JudgeRemoteLog into a single number.
 */
#include "svcseed/seed_log.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <functional>

namespace svcseed {
namespace {

// Calls piece for each line of the log, a line longer than the buffer in pieces of
// kSeedLogPiece - 1 characters, until it answers false or kSeedLogCap bytes were read.
void ForEachPiece(std::FILE* log, const std::function<bool(const std::string&)>& piece) {
  // With no log nothing is visited, so JudgeLocalLog answers code 4 and JudgeRemoteLog, given exit
  // code 0, answers 99.
  if (log == nullptr) return;
  std::string buffer;
  std::string chunk(64 * 1024, '\0');
  size_t total = 0;
  while (total < kSeedLogCap) {
    const size_t got =
        std::fread(chunk.data(), 1, std::min(chunk.size(), kSeedLogCap - total), log);
    if (got == 0) break;
    total += got;
    for (size_t i = 0; i < got; ++i) {
      buffer.push_back(chunk[i]);
      if (chunk[i] == '\n' || buffer.size() == kSeedLogPiece - 1) {
        if (!piece(buffer)) return;
        buffer.clear();
      }
    }
  }
  // The last line may lack its newline and is still delivered.
  if (!buffer.empty()) piece(buffer);
}

}  // namespace

// Reads the number after the first " status = " of the piece, so "x status = -205" gives -205. On
// false *status is left as it was.
bool FindStatus(const std::string& piece, int* status) {
  static constexpr char kStatus[] = " status = ";
  const size_t at = piece.find(kStatus);
  if (at == std::string::npos) return false;
  // sizeof counts the terminating null, hence the - 1.
  size_t i = at + sizeof(kStatus) - 1;
  while (i < piece.size() && (piece[i] == ' ' || piece[i] == '\t')) ++i;
  bool negative = false;
  if (i < piece.size() && (piece[i] == '-' || piece[i] == '+')) negative = piece[i++] == '-';
  if (i >= piece.size() || !std::isdigit(static_cast<unsigned char>(piece[i]))) return false;
  long long value = 0;
  while (i < piece.size() && std::isdigit(static_cast<unsigned char>(piece[i]))) {
    value = value * 10 + (piece[i++] - '0');
    // Clamping after each digit keeps the next multiplication by ten within long long, however
    // many digits follow.
    if (value > INT_MAX) value = INT_MAX;
  }
  *status = static_cast<int>(negative ? -value : value);
  return true;
}

SeedResult JudgeLocalLog(std::FILE* log, int rc) {
  bool totals = false;
  bool failure = false;
  ForEachPiece(log, [&](const std::string& piece) {
    if (piece.find(kTotalsText) != std::string::npos) totals = true;
    int status = 0;
    // 79 and 80 do not count as failures. Of the others the last one wins, so 79 followed by 350
    // leaves rc at 350.
    if (FindStatus(piece, &status) && status != 79 && status != 80) {
      failure = true;
      rc = status;
    }
    return true;
  });
  SeedResult result;
  result.rc = rc;
  result.code = failure ? (totals ? 1 : 2) : (totals ? 3 : 4);
  return result;
}

int JudgeRemoteLog(std::FILE* log, int exitCode) {
  if (exitCode != 0) return exitCode;
  static const std::string kNoErrors = std::string(kTotalsText) + "0";
  bool noErrors = false;
  bool deleteSeen = false;
  bool anyStatus = false;
  int last = 0;
  ForEachPiece(log, [&](const std::string& piece) {
    // Only a piece that begins with this text counts, and it settles the result at 0 whatever
    // statuses came before it.
    if (piece.compare(0, kNoErrors.size(), kNoErrors) == 0) {
      noErrors = true;
      return false;
    }
    if (piece.find("DELETE FROM") != std::string::npos) {
      deleteSeen = true;
      return true;
    }
    int status = 0;
    if (FindStatus(piece, &status)) {
      anyStatus = true;
      last = status;
    }
    return true;
  });
  if (noErrors) return 0;
  // No status at all, or a final 0, without the zero-error totals line is reported as 99.
  if (!anyStatus || last == 0) return 99;
  // A final 79 is forgiven only if a DELETE FROM was seen somewhere in the log.
  if (last == 79 && deleteSeen) return 0;
  return last;
}

}  // namespace svcseed
