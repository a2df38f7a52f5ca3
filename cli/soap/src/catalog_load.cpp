// The process's catalog: made and filled from the attribute files once, kept to the end.
#include "qfn/bss1.h"
#include "qsoap/attribute_parser.h"
#include "qsoap/catalog.h"

namespace {

int32_t catalog_gate = 0;
WSQL_Catalog* catalog = nullptr;

void WSQL_loadCatalogOnce(void*) {
  auto* made = new WSQL_Catalog();
  WSQL_AttributeParser reader(made);
  reader.parseDir(nullptr);
  catalog = made;
}

}  // namespace

WSQL_Catalog* WSQL_getCatalog() {
  BSS1_InitializeOnce(&catalog_gate, &WSQL_loadCatalogOnce, nullptr, __FILE__, __LINE__);
  return catalog;
}
