// The request base's component-registration entries and the internal caller's
// credentials block.
#include "qbscore/cnt1.h"
#include "qlbcore/sql1.h"

namespace {

// Path creation knows the block by its address, so its bytes carry no secret: a user
// identifier that names the caller kind, no password, no resource.
const SQL1_Credentials kInternalCaller = {{'*', 'I', 'N', 'T', 'E', 'R', 'N', 'A', 'L'}, {}, {}};

}  // namespace

extern "C" {

uint32_t qlbcnmnt(const CNT1_component_t* component, CNT1_init_t option) {
  return qbscnmnt(component, option);
}

uint32_t qlbcndsp(void) { return CNT1_DisplayModules(); }

void qlbcnt1h(void) {}

const SQL1_Credentials* sql1cpli(void) { return &kInternalCaller; }

}  // extern "C"
