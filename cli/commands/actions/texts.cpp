/*
 * Checks command texts against the length limit and converts texts to the form that update
 * statements embed.
 */
#include "qcltask/texts.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "qclcore/text_utilities.h"
#include "qcltask/hub.h"
#include "qfn/utf8.h"

namespace qcl::task {

bool CommandTextFits(const std::string& text) {
  if (text.size() > kTextLimit || !qfn::IsValidUtf8(text)) return false;
  // Each double quote counts twice: a"b takes four bytes of the limit.
  const size_t quotes = static_cast<size_t>(std::count(text.begin(), text.end(), '"'));
  return text.size() + quotes <= kTextLimit;
}

bool UpdateForm(const std::string& text, std::string* out) {
  char* copy = strndup(text.c_str(), text.size());
  if (copy == nullptr) return false;
  // The call receives the pointer's address and may replace the buffer, so copy is read and freed
  // only afterwards.
  convertSpecialChars(&copy, 0);
  const std::string converted = copy;
  std::free(copy);
  if (converted.size() > kTextLimit) return false;
  *out = converted;
  return true;
}

}  // namespace qcl::task
