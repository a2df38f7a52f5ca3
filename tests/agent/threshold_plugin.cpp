// A threshold-override plug-in for the agent tests, loaded by the framework under the
// name "qgnlimits". Its file (named by VEXO_THRESHOLDS) holds lines
// "SITUATION COLUMN OPERATOR VALUE" (operator 1 to 6); a request of a situation named
// there gets that single threshold in place of its own.
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "qgn/predicate.h"
#include "qgn/request.h"

namespace {

struct Override {
  std::string column;
  uint16_t oper = 0;
  std::string value;
};
std::map<std::string, Override> g_overrides;

}  // namespace

extern "C" int QGN_InitializePredicateParser() {
  const char* file = getenv("VEXO_THRESHOLDS");
  std::ifstream in(file != nullptr ? file : "");
  if (!in) return 1;
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string situation;
    Override o;
    int oper = 0;
    if (words >> situation >> o.column >> oper >> o.value) {
      o.oper = static_cast<uint16_t>(oper);
      g_overrides[situation] = o;
    }
  }
  return 0;
}

extern "C" Novem_Predicate* QGN_GetPredicate(void* request, Novem_Predicate* predicate) {
  auto found = g_overrides.find(static_cast<vexo*>(request)->SituationName());
  if (found == g_overrides.end()) return predicate;
  const Override& o = found->second;
  std::vector<unsigned char> entry(NOVEM_PRED_ENTRY, 0);
  memcpy(entry.data(), &o.oper, 2);
  memcpy(entry.data() + 2, o.column.c_str(), std::min<size_t>(o.column.size(), 11));
  memcpy(entry.data() + 14, o.value.c_str(), std::min<size_t>(o.value.size(), 63));
  delete predicate;  // replaced: the request keeps only what is returned
  return new Novem_PredicateArray(1, entry.data());
}
