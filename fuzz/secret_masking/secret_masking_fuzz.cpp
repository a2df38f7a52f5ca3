// Fuzz entry of the masking helper on any text, as commands, answers and records hand it
// over: the entries, the option, user/password and URL forms and the cipher texts. Every
// span masked is one of at least a character, so with a mask of one character the result
// is never longer than the text; and a text the helper finds free of secrets stays as it is.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "qfn/safety.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::string masked = qfn::MaskSecretEntries(text, "#");
  if (masked.size() > text.size()) std::abort();
  if (!qfn::HoldsSecret(text) && masked != text) std::abort();
  qfn::MaskSecretEntries(text, "");
  qfn::MaskSecretQuery(text);
  qfn::MaskSecretQuery(text, true);
  qfn::IsSecretName(text);
  return 0;
}
