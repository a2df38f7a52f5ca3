/*
 * Fails runs whose timed call failed, and picks run lengths from the environment on each call.
 */
#include "qbench/bench_run.h"

#include <cstdlib>
#include <cstring>

namespace qbench {

bool Require(benchmark::State& state, bool succeeded, const char* what) {
  // The first message stays; later failures leave it.
  if (!succeeded && !state.error_occurred()) state.SkipWithError(what);
  return succeeded;
}

bool LongRuns() {
  const char* value = std::getenv("QUENDAL_BENCH_LONG");
  return value != nullptr && *value != '\0' && std::strcmp(value, "0") != 0;
}

int LoadSeconds() { return ShortOrLong(2, 5); }

}  // namespace qbench
