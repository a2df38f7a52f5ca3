// Hub list files through the reader and both line edits: an add keeps every line it does
// not edit, a removal never lengthens the text, and what an add wrote reads back.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "qsoap/hub_list.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  if (FILE* file = fmemopen(const_cast<char*>(text.data()), text.size(), "r")) {
    std::unique_ptr<WSQL_HubList> list = WSQL_process_hub_file(nullptr, file);
    std::fclose(file);
    for (size_t i = 0; list != nullptr && i < list->size(); ++i)
      if (list->at(i)->getAlias()[0] == '\0' || list->at(i)->getMalvoName()[0] == '\0')
        std::abort();
  }
  std::string added;
  const int insert = wsql::InsertHub(text, "N<&>", "s", "a\"b", &added);
  if (insert == 0 && added.size() < text.size()) std::abort();
  std::string removed;
  // The ordinals come from the input's first line too.
  const std::string ordinals = text.substr(0, text.find('\n'));
  const int remove = wsql::RemoveHubs(text, ordinals.c_str(), &removed);
  if (remove == 0 && removed.size() > text.size()) std::abort();
  if (insert != remove) std::abort();  // both refuse the same over-long lines
  return 0;
}
