// A stand-in threshold-override plug-in: its initialiser's result comes from a setting.
#include <cstdlib>

class Novem_Predicate;

extern "C" int QGN_InitializePredicateParser() {
  const char* result = getenv("QGN_TEST_PARSER_RESULT");
  return result != nullptr ? atoi(result) : 0;
}

extern "C" Novem_Predicate* QGN_GetPredicate(void*, Novem_Predicate* predicate) {
  return predicate;
}
