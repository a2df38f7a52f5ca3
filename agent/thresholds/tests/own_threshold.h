// The situation's own threshold in the tests and the benchmark: VALUE greater than 10, as
// an array predicate holds it.
#pragma once

#include <cstdint>
#include <cstring>

#include "qgn/predicate.h"

namespace limitstest {

inline Novem_Predicate* OwnValueThreshold() {
  unsigned char entry[NOVEM_PRED_ENTRY] = {};
  uint16_t op = IntfGT;
  memcpy(entry, &op, 2);
  memcpy(entry + 2, "VALUE", 5);
  memcpy(entry + 14, "10", 2);
  return new Novem_PredicateArray(1, entry);
}

}  // namespace limitstest
