#include "qcltask/confirm.h"

#include <cstdio>

#include "qclcore/prompts.h"
#include "qfn/ras1.h"
#include "qfn/utf8.h"

namespace qcl::task {

bool Confirmed(const std::string& name, const char* catalogue, const char* messageId) {
  // The question shows the name up to the length its parameter takes.
  const std::string shown(qfn::Utf8Prefix(name, 63));
  const char answer = getUserReq(shown.c_str(), catalogue, messageId);
  std::fflush(stdout);
  if (answer == 'Y' || answer == 'y') return true;
  if (std::feof(stdin)) {
    RAS1_DECLARE("QCL");
    RAS1_TRACE(RAS1_ERROR, "The input ended at the confirmation: nothing was changed");
  }
  return false;
}

}  // namespace qcl::task
