/*
 * Substitutes bytes of a caller's buffer in place, using one of two fixed pairs of strings chosen
 * by scheme number 1 or 2. Both exported calls share one loop and differ only in which string of
 * the pair is searched and which supplies the replacement. Bytes that the searched string lacks
 * stay as they are, and the length never changes.
 */
#include "qbscore/egg1.h"

#include <cstring>

#include "qbs_trace.h"

using qbs::kTraceError;

namespace {

#include "scramble_tables.inc"

struct Scheme {
  const char* plain;
  const char* scrambled;
  std::size_t length;
};

const Scheme* scheme_of(int32_t number) {
  static const Scheme kSchemes[] = {
      {kPlain1, kScrambled1, sizeof kPlain1 - 1},
      {kPlain2, kScrambled2, sizeof kPlain2 - 1},
  };
  // An offset found in one string indexes the other, so both must have the same length; the 1
  // taken off is the terminator.
  static_assert(sizeof kPlain1 == sizeof kScrambled1 && sizeof kPlain1 - 1 == 63);
  static_assert(sizeof kPlain2 == sizeof kScrambled2 && sizeof kPlain2 - 1 == 62);
  return number == 1 || number == 2 ? &kSchemes[number - 1] : nullptr;
}

// Replaces every byte found in `from` by the byte at the same place of `to`.
int32_t substitute(char* buffer, uint32_t length, int32_t number, bool scramble) {
  if (!buffer || length == 0) {
    QBS_TRACE(kTraceError, "No source string specified");
    return 1;
  }
  const Scheme* scheme = scheme_of(number);
  if (!scheme) {
    QBS_TRACE(kTraceError, "Inavlid cipher type %d", number);
    return 1;
  }
  const char* from = scramble ? scheme->plain : scheme->scrambled;
  const char* to = scramble ? scheme->scrambled : scheme->plain;
  for (uint32_t i = 0; i < length; ++i) {
    // memchr, not strchr: a terminator byte must not match the table's end.
    const void* hit = std::memchr(from, static_cast<unsigned char>(buffer[i]), scheme->length);
    if (hit) buffer[i] = to[static_cast<const char*>(hit) - from];
  }
  return 0;
}

}  // namespace

int32_t EGG1_Scramble(char* buffer, uint32_t length, int32_t scheme) { return substitute(buffer, length, scheme, true); }

int32_t EGG1_UnScramble(char* buffer, uint32_t length, int32_t scheme) {
  return substitute(buffer, length, scheme, false);
}
