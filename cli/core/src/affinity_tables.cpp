// The offline translations over the built-in tables that the affinity service publishes.
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "builtin_rows.h"
#include "qclcore/affinity.h"
#include "qfn/ras1.h"

namespace {

using MapRow = BuiltinMapRow;
using ProductRow = BuiltinProductRow;
using TextRow = BuiltinTextRow;

// The row of all managed systems comes first: the map's own rows end with the empty row.
constexpr MapRow kAffinityTable[] = {
#include "builtin_all_systems.inc"
// then the products
#include "builtin_affinity_map.inc"
};
constexpr ProductRow kProductTable[] = {
#include "builtin_product_codes.inc"
};
constexpr TextRow kTextTable[] = {
#include "builtin_texts.inc"
};

constexpr size_t kStaticLength = 32;
constexpr size_t kDynamicLength = 24;
constexpr size_t kDynamicZeros = 19;

bool IsDynamic(const char* affinity) { return affinity[0] == '%' || affinity[0] == '&'; }

char* Copy(const std::string& text) {
  char* copy = static_cast<char*>(std::malloc(text.size() + 1));
  if (copy != nullptr) std::memcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

const TextRow* TextOf(int text_id) {
  for (const TextRow* row = kTextTable; row->key != nullptr; ++row)
    if (row->text_id == text_id) return row;
  return nullptr;
}

}  // namespace

char* getTypeName(const char* affinity) {
  RAS1_DECLARE("QCL");
  if (affinity == nullptr || IsDynamic(affinity)) return nullptr;
  for (const MapRow* row = kAffinityTable; row->name[0] != '\0'; ++row) {
    if (std::strncmp(row->affinity, affinity, kStaticLength) != 0) continue;
    const TextRow* text = TextOf(row->text_id);
    return text != nullptr ? Copy(text->text) : nullptr;
  }
  RAS1_TRACE(RAS1_DETAIL, "Affinity[%s] is not valid.", affinity);
  return nullptr;
}

char* getAffinityFromType(const char* typeName) {
  RAS1_DECLARE("QCL");
  if (typeName == nullptr) return nullptr;
  if (IsDynamic(typeName)) {
    std::string affinity(typeName, strnlen(typeName, kDynamicLength));
    affinity.resize(kDynamicLength, ' ');
    affinity.append(kDynamicZeros, '0');
    return Copy(affinity);
  }
  for (const TextRow* text = kTextTable; text->key != nullptr; ++text) {
    if (text->kind == 0 || std::strcmp(text->text, typeName) != 0) continue;
    for (const MapRow* row = kAffinityTable; row->name[0] != '\0'; ++row)
      if (row->text_id == text->text_id) return Copy(row->affinity);
    return nullptr;
  }
  RAS1_TRACE(RAS1_DETAIL, "Type Name [%s] is not valid.", typeName);
  return nullptr;
}

char* getProductAffinity(const char* productCode) {
  RAS1_DECLARE("QCL");
  if (productCode == nullptr) return nullptr;
  std::string code = "Q";
  for (size_t i = 0; i < 2 && productCode[i] != '\0'; ++i)
    code += static_cast<char>(std::toupper(static_cast<unsigned char>(productCode[i])));
  for (const ProductRow* row = kProductTable; row->affinity[0] != '\0'; ++row)
    if (code == row->code) return Copy(row->affinity);
  RAS1_TRACE(RAS1_DETAIL, "Product Code [%s] is not valid.", productCode);
  return nullptr;
}

char* getTwoDigitType(const char* affinity) {
  RAS1_DECLARE("QCL");
  if (affinity == nullptr) return nullptr;
  for (const ProductRow* row = kProductTable; row->affinity[0] != '\0'; ++row)
    if (std::strncmp(row->affinity, affinity, kStaticLength) == 0) return Copy(row->code + 1);
  RAS1_TRACE(RAS1_DETAIL, "Affinity [%s] is not valid.", affinity);
  return nullptr;
}

int affinityCmp(const char* first, const char* second) {
  if (first == nullptr) first = "";
  if (second == nullptr) second = "";
  const bool firstDynamic = IsDynamic(first);
  if (firstDynamic != IsDynamic(second)) return -1;
  const int order = std::strncmp(first, second, firstDynamic ? kDynamicLength : kStaticLength);
  return order < 0 ? -1 : order > 0 ? 1 : 0;
}
