// The time limit of the calls a thread makes: one word per thread, set by the innermost
// CallTimeLimit that lowers it and given back when that ends.
#include "client.h"

namespace qrp {

namespace {
thread_local uint32_t t_limit = 0;
}

CallTimeLimit::CallTimeLimit(uint32_t seconds) : previous_(t_limit) {
  if (seconds != 0 && (t_limit == 0 || seconds < t_limit)) t_limit = seconds;
}

CallTimeLimit::~CallTimeLimit() { t_limit = previous_; }

uint32_t ThreadCallLimit() { return t_limit; }

}  // namespace qrp
