// Hooks between the framework core's parts that are not part of its public interface.
#pragma once

#include <cstddef>
#include <cstring>

#include "qgn/request.h"

class TableManager;

// The diagnostic console's table list and discovery requests.
void QgnConsole_AddTable(TableManager* manager);
void QgnConsole_RemoveTable(TableManager* manager);
void QgnConsole_RequestCreated(vexo* request, const RequestDetail* detail,
                               const ContextInfo* context);

// The affinity string of a symbolic name in the agent's built-in affinity table, or null.
const char* Novem_AffinityTableLookup(const char* name);

// Copies at most size - 1 characters and terminates (size > 0).
inline void qgn_copy(char* target, size_t size, const char* source) {
  if (size == 0) return;
  size_t n = source != nullptr ? strnlen(source, size - 1) : 0;
  if (n > 0) memcpy(target, source, n);
  target[n] = '\0';
}

// Fills a fixed-width field with blanks, then copies at most its width of the text.
inline void qgn_field(char* field, size_t width, const char* text, size_t length = SIZE_MAX) {
  memset(field, ' ', width);
  if (text == nullptr) return;
  size_t n = strnlen(text, width);
  if (length < n) n = length;
  memcpy(field, text, n);
}
