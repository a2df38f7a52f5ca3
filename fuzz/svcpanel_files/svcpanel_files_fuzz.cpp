// Fuzz entry of the service manager's file readers: the input as a version file, as the
// show file beside the program, and as a configuration line taken apart with the
// tokenizer as the readers do.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "svcbase/file_version_info.h"
#include "svcbase/show_file.h"
#include "svcbase/string_tokenizer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  auto resource = svcbase::ParseVersionText(text);
  if (resource && (!resource->fixed || resource->fixed->signature != svcbase::kFixedInfoSignature))
    abort();
  svcbase::ShowFlags shown = svcbase::ParseShowText(text);
  // Only an entry line clears a flag, and it cannot hide more than it names.
  if (text.empty() && (!shown.showServer || !shown.showPortalServer)) abort();
  // Every call consumes text, so the walk ends; the tokens never hold a delimiter.
  svcbase::CStringTokenizer tokenizer(text, " =\t", size % 2 == 0);
  std::size_t left = text.size() + 1;
  for (std::string token = tokenizer.NextToken(); !token.empty(); token = tokenizer.NextToken()) {
    if (token.find_first_of(" =\t") != std::string::npos) abort();
    if (token.back() == '"') token += tokenizer.NextQuotedToken();
    std::size_t now = tokenizer.GetRemainder().size();
    if (now >= left) abort();
    left = now;
  }
  return 0;
}
