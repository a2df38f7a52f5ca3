#include "qclcore/soap_response.h"

#include <strings.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "qclcore/xml_document.h"
#include "qsoapstrings/dup_string.h"

namespace {

// The whole answer parsed into document; false when it is not well-formed (or too long
// for the parser's one call).
bool Parse(QOP_XML& document, const char* response) {
  size_t length = std::strlen(response);
  return length <= INT_MAX &&
         document.parseMessage(response, static_cast<int>(length)) == QOP_XML_OK;
}

// A column's text without its trailing blanks and tabs; "" for an element without text.
char* ColumnText(const QOP_DOMNode* column) {
  const char* text = column != nullptr && column->getValue() != nullptr ? column->getValue() : "";
  size_t length = column != nullptr && column->getValue() != nullptr ? column->getValueLength() : 0;
  while (length > 0 && (text[length - 1] == ' ' || text[length - 1] == '\t')) --length;
  auto* copy = static_cast<char*>(std::malloc(length + 1));
  if (copy == nullptr) return nullptr;
  std::memcpy(copy, text, length);
  copy[length] = '\0';
  return copy;
}

bool SameName(const char* tag, const char* name) {
  return tag != nullptr && name != nullptr && strcasecmp(tag, name) == 0;
}

void FreeRows(char** rows, size_t filled) {
  for (size_t i = 0; i < filled; ++i) std::free(rows[i]);
  std::free(rows);
}

}  // namespace

int parseSoapResponseIntoArray(const char* response, int* rowCount, int columns, char*** rows) {
  if (response == nullptr || columns < 0) return QOP_XML_PARSE_FAILED;
  QOP_XML document;
  if (!Parse(document, response)) return QOP_XML_PARSE_FAILED;
  int32_t count = 0;
  if (document.getArray("ROW", &count) != QOP_XML_OK || count == 0) return QOP_XML_NOT_FOUND;
  const size_t entries = static_cast<size_t>(count) * static_cast<size_t>(columns);
  auto** array = static_cast<char**>(std::calloc(entries != 0 ? entries : 1, sizeof(char*)));
  if (array == nullptr) return QOP_XML_NO_STORAGE;
  size_t filled = 0;
  for (QOP_DOMNode* row = document.getCursor(); row != nullptr;
       document.nextNode(), row = document.getCursor()) {
    QOP_DOMNode* column = row->getFirstChild();
    for (int c = 0; c < columns; ++c) {
      char* text = ColumnText(column);
      if (text == nullptr) {
        FreeRows(array, filled);
        return QOP_XML_NO_STORAGE;
      }
      array[filled++] = text;
      if (column != nullptr) column = row->getNextChild();
    }
  }
  *rowCount = count;
  *rows = array;
  return QOP_XML_OK;
}

int parseChildValueFromSoapResponse(const char* column, const char* inner, const char* response,
                                    char** value) {
  if (value == nullptr) return QOP_XML_PARSE_FAILED;
  *value = nullptr;
  if (response == nullptr) return QOP_XML_PARSE_FAILED;
  QOP_XML document;
  if (!Parse(document, response)) return QOP_XML_PARSE_FAILED;
  int32_t count = 0;
  if (document.getArray("ROW", &count) != QOP_XML_OK) return QOP_XML_OK;
  for (QOP_DOMNode* row = document.getCursor(); row != nullptr;
       document.nextNode(), row = document.getCursor()) {
    for (QOP_DOMNode* child = row->getFirstChild(); child != nullptr; child = row->getNextChild()) {
      if (!SameName(child->getTagname(), column)) continue;
      for (QOP_DOMNode* found = child->getFirstChild(); found != nullptr;
           found = child->getNextChild()) {
        if (!SameName(found->getTagname(), inner)) continue;
        *value = dupString(found->getValue() != nullptr ? found->getValue() : "", 0);
        return QOP_XML_OK;
      }
    }
  }
  return QOP_XML_OK;
}
