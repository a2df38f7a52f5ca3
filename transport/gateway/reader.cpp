// The gateway document reader: drives the XML parser over the file, keeps
// the elements of the gateway namespace with their attributes and text,
// enforces which element may stand where, and reports what it rejects.

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gateway.h"
#include "qfn/regular_file.h"

namespace {

struct Kind {
  const char* name;
  bool text;
  uint32_t children;
};

const Kind kKinds[] = {
    {"connection", true, 0},
    {"bind", true, 1u << KIND_CONNECTION},
    {"interface", false, 1u << KIND_BIND | 1u << KIND_INTERFACE},
    {"zone", false, 1u << KIND_INTERFACE},
    {"portpool", true, 0},
    {"gateway", false, 1u << KIND_ZONE | 1u << KIND_PORTPOOL},
};

constexpr uint32_t kReadPiece = 1024;

void count_error(QTRBG_document_t* document, const char* format, ...) __attribute__((format(printf, 2, 3)));
void count_error(QTRBG_document_t* document, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  BSS1_ProcessFormat(document->target, format, arguments);
  va_end(arguments);
  BSS1_FlushFormat(document->target);
  ++document->errors;
}

const char* make_utf8_string(QTRBG_document_t* document, const char* bytes, uint32_t length) {
  uint32_t bucket = 0;
  for (uint32_t i = 0; i < length; ++i) bucket ^= static_cast<uint8_t>(bytes[i]);
  bucket %= 127;
  for (QTRBG_string_t* s = document->pool[bucket]; s; s = s->next)
    if (s->length == length && memcmp(s->bytes, bytes, length) == 0) return s->bytes;
  auto* s = static_cast<QTRBG_string_t*>(QTRBG_AllocHeap(&document->heap, length + 12 + sizeof(void*), true));
  if (s == nullptr) {
    count_error(document, "String pool space exhausted: %u\n", length + 12);
    return nullptr;
  }
  s->length = length;
  memcpy(s->bytes, bytes, length);
  s->bytes[length] = '\0';
  s->next = document->pool[bucket];
  document->pool[bucket] = s;
  return s->bytes;
}

void xml_error(QTRBG_document_t* document, const char* piece, uint32_t length) {
  XML1_Parser parser = document->parser;
  BSS1_PrintFormat(document->target, "XML Error\n%15s: %s\n%15s: %s\n%15s: 0x%lX\n%15s: %u\n%15s: %u\n", "Reason",
                   XML1_ErrorString(XML1_GetErrorCode(parser)), "File Name", document->file, "Byte Offset",
                   static_cast<unsigned long>(XML1_GetCurrentByteIndex(parser)), "Line Number",
                   static_cast<unsigned>(XML1_GetCurrentLineNumber(parser)), "Column Number",
                   static_cast<unsigned>(XML1_GetCurrentColumnNumber(parser)));
  if (piece) BSS1_Dump(document->target, piece, length, nullptr);
  BSS1_FlushFormat(document->target);
}

void XMLCALL open_element(void* data, const XML_Char* full_name, const XML_Char** attributes) {
  auto* document = static_cast<QTRBG_document_t*>(data);
  if (document->errors != 0) return;
  const char* local = full_name;
  bool ours = false;
  if (const char* separator = strchr(full_name, '\r')) {
    local = separator + 1;
    ours = static_cast<size_t>(separator - full_name) == strlen(kGatewayNamespace) &&
           memcmp(full_name, kGatewayNamespace, strlen(kGatewayNamespace)) == 0;
    if (!ours && document->gateway_depth > 0) {
      count_error(document, "Namespace not recognized: %.*s\n", static_cast<int>(separator - full_name), full_name);
      return;
    }
  }
  if (!ours && document->gateway_depth == 0) return;
  ++document->gateway_depth;
  auto* element = static_cast<QTRBG_element_t*>(QTRBG_AllocHeap(&document->heap, sizeof(QTRBG_element_t), true));
  if (element == nullptr) {
    count_error(document, "Unable to allocate XML element\n");
    return;
  }
  element->line = static_cast<uint32_t>(XML1_GetCurrentLineNumber(document->parser));
  element->column = static_cast<uint32_t>(XML1_GetCurrentColumnNumber(document->parser));
  element->name = make_utf8_string(document, local, static_cast<uint32_t>(strlen(local)));
  if (element->name == nullptr) return;
  for (int i = 0; attributes[i] != nullptr; i += 2) {
    auto* attribute = static_cast<QTRBG_attr_t*>(QTRBG_AllocHeap(&document->heap, sizeof(QTRBG_attr_t), true));
    if (attribute == nullptr) {
      count_error(document, "Unable to allocate XML attribute\n");
      break;
    }
    attribute->name = make_utf8_string(document, attributes[i], static_cast<uint32_t>(strlen(attributes[i])));
    attribute->value =
        attribute->name ? make_utf8_string(document, attributes[i + 1], static_cast<uint32_t>(strlen(attributes[i + 1])))
                        : nullptr;
    if (attribute->value == nullptr) break;
    attribute->next = element->attributes;
    element->attributes = attribute;
    ++element->attribute_count;
  }
  QTRBG_element_t* parent = document->open;
  if (parent == nullptr) {
    document->root = element;
  } else {
    element->parent = parent;
    ++parent->child_count;
    element->depth = parent->depth + 1;
    if (parent->children == nullptr) {
      element->sibling = element;
    } else {
      element->sibling = parent->children->sibling;
      parent->children->sibling = element;
    }
    parent->children = element;
  }
  if (document->last) document->last->next = element;
  document->last = element;
  document->open = element;
  element->text_length = document->characters_length;
  element->kind = KIND_UNKNOWN;
  for (uint32_t k = 0; k < KIND_UNKNOWN; ++k)
    if (strcmp(kKinds[k].name, element->name) == 0) element->kind = k;
  if (element->kind == KIND_UNKNOWN) count_error(document, "Element not recognized: %s\n", element->name);
  if (element->kind == KIND_UNKNOWN || !(document->allowed & (1u << element->kind))) {
    count_error(document, "Element %s not allowed at %s\n", element->name, parent ? parent->name : "ROOT");
    return;
  }
  element->saved_mask = document->allowed;
  element->text_allowed = kKinds[element->kind].text;
  document->allowed = kKinds[element->kind].children;
}

void XMLCALL close_element(void* data, const XML_Char*) {
  auto* document = static_cast<QTRBG_document_t*>(data);
  if (document->errors != 0 || document->gateway_depth == 0) return;
  --document->gateway_depth;
  QTRBG_element_t* element = document->open;
  if (element == nullptr) return;
  document->open = element->parent;
  document->allowed = element->saved_mask;
  if (element->children) {
    QTRBG_element_t* first = element->children->sibling;
    element->children->sibling = nullptr;
    element->children = first;
  }
  uint32_t start = element->text_length;
  element->text_length = 0;
  if (document->characters_length <= start) return;
  const char* text = document->characters + start;
  uint32_t length = document->characters_length - start;
  document->characters_length = start;
  while (length > 0 && isspace(static_cast<unsigned char>(*text))) ++text, --length;
  while (length > 0 && isspace(static_cast<unsigned char>(text[length - 1]))) --length;
  if (length == 0) return;
  element->text = static_cast<char*>(QTRBG_AllocHeap(&document->heap, length + 1, false));
  if (element->text == nullptr) {
    count_error(document, "Unable to allocate char space for element %s: %u\n", element->name, length + 1);
    return;
  }
  memcpy(element->text, text, length);
  element->text_length = length;
  if (!element->text_allowed)
    count_error(document, "data not allowed within %s near line %d, col %d\n", element->name,
                static_cast<int>(element->line), static_cast<int>(element->column));
}

void XMLCALL character_data(void* data, const XML_Char* bytes, int length) {
  auto* document = static_cast<QTRBG_document_t*>(data);
  if (document->errors != 0 || length <= 0) return;
  uint64_t need = static_cast<uint64_t>(document->characters_length) + static_cast<uint32_t>(length);
  if (need > document->characters_capacity) {
    uint64_t capacity = (need + 4095) / 4096 * 4096;
    char* grown = capacity <= UINT32_MAX ? static_cast<char*>(malloc(capacity)) : nullptr;
    if (grown == nullptr) {
      count_error(document, "unable to acquire character space: %u\n", static_cast<unsigned>(capacity));
      return;
    }
    if (document->characters_length) memcpy(grown, document->characters, document->characters_length);
    free(document->characters);
    document->characters = grown;
    document->characters_capacity = static_cast<uint32_t>(capacity);
  }
  memcpy(document->characters + document->characters_length, bytes, static_cast<size_t>(length));
  document->characters_length += static_cast<uint32_t>(length);
}

}  // namespace

QTR1_stc_t QTRBG_ConfigParser(const char* file, QTRBG_document_t** out, BSS1_Format* target) {
  QTRBG_block_t* heap = nullptr;
  auto* document = static_cast<QTRBG_document_t*>(QTRBG_AllocHeap(&heap, sizeof(QTRBG_document_t), true));
  char* name = document ? static_cast<char*>(QTRBG_AllocHeap(&heap, static_cast<uint32_t>(strlen(file) + 1), true))
                        : nullptr;
  if (name == nullptr) {
    BSS1_PrintFormat(target, "Parser memory unavailable\n");
    QTRBG_ReleaseHeap(heap);
    return QTR1_STC_NOMEMORY;
  }
  strcpy(name, file);
  document->heap = heap;
  document->file = name;
  document->target = target;
  document->allowed = 1u << KIND_GATEWAY;
  FILE* input = qfn::OpenRegularStream(file);
  if (input == nullptr) {
    BSS1_PrintFormat(target, "Unable to open gateway configuration file: %s\n", file);
    QTRBG_ReleaseHeap(document->heap);
    return QTR1_STC_GATEWAYCONFIGFILENOTFOUND;
  }
  document->parser = XML1_ParserCreateNS(BSS1_GetEnv("QTRBG_ENCODING", nullptr), '\r');
  if (document->parser == nullptr) {
    BSS1_PrintFormat(target, "Unable to create XML parser\n");
    fclose(input);
    QTRBG_ReleaseHeap(document->heap);
    return QTR1_STC_NOMEMORY;
  }
  XML1_SetUserData(document->parser, document);
  XML1_SetElementHandler(document->parser, open_element, close_element);
  XML1_SetCharacterDataHandler(document->parser, character_data);
  QTR1_stc_t status = QTR1_STC_OK;
  char piece[kReadPiece];
  while (fgets(piece, sizeof piece, input) != nullptr) {
    int length = static_cast<int>(strlen(piece));
    if (XML1_Parse(document->parser, piece, length, 0) != XML_STATUS_OK) {
      ++document->errors;
      xml_error(document, piece, static_cast<uint32_t>(length));
      status = QTR1_STC_XMLDOCUMENTERROR;
      break;
    }
  }
  if (status == QTR1_STC_OK) {
    if (document->errors != 0) {
      status = QTR1_STC_XMLDOCUMENTERROR;
    } else if (XML1_Parse(document->parser, nullptr, 0, 1) != XML_STATUS_OK) {
      xml_error(document, nullptr, 0);
      ++document->errors;
      status = QTR1_STC_XMLDOCUMENTERROR;
    } else if (document->root == nullptr) {
      BSS1_PrintFormat(target, "Document %s did not contain Portrim gateway elements\n", file);
      status = QTR1_STC_NOGATEWAYDEFINITIONS;
    }
  }
  BSS1_FlushFormat(target);
  XML1_ParserFree(document->parser);
  document->parser = nullptr;
  free(document->characters);
  document->characters = nullptr;
  fclose(input);
  if (status != QTR1_STC_OK) {
    QTRBG_ReleaseHeap(document->heap);
    return status;
  }
  *out = document;
  return QTR1_STC_OK;
}
