// Attribute files through the reader into a catalog: every stored column lies in a table
// of the catalog, with names no longer than the catalog keeps.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "qsoap/attribute_parser.h"
#include "qsoap/catalog.h"

namespace {

const std::string& Directory() {
  static const std::string directory = [] {
    char pattern[] = "/tmp/soap_attributes_fuzz.XXXXXX";
    const char* made = mkdtemp(pattern);
    if (made == nullptr) std::abort();
    return std::string(made);
  }();
  return directory;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = Directory() + "/input.atr";
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) std::abort();
  if (size > 0 && std::fwrite(data, 1, size, file) != size) std::abort();
  std::fclose(file);
  WSQL_Catalog catalog;
  WSQL_AttributeParser reader(&catalog);
  if (reader.parseFile(Directory().c_str(), "input.atr") != 0) std::abort();
  for (const std::string& name : catalog.TableNames()) {
    const WSQL_Table* table = catalog.GetTable(name.c_str());
    if (table == nullptr || name.size() > 21) std::abort();
    if (std::strlen(table->getObjectName()) > 79) std::abort();
    for (size_t i = 0; i < table->columnCount(); ++i) {
      const WSQL_Column* column = table->columnAt(i);
      if (std::strlen(column->getName()) > 11 || column->getAttributeName() == nullptr ||
          std::strlen(column->getAttributeName()) > 79)
        std::abort();
      if (const WSQL_EnumList* list = column->getEnumerationList())
        for (const WSQL_Enum& pair : *list)
          if (pair.getVale().size() > 79 || pair.getVali().size() > 79) std::abort();
    }
  }
  return 0;
}
