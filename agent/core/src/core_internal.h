// Hooks between the framework core's parts that are not part of its public interface.
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

#include "qfn/fixed_field.h"
#include "qgn/request.h"

class TableManager;

// The diagnostic console's table list and discovery requests.
void QgnConsole_AddTable(TableManager* manager);
void QgnConsole_RemoveTable(TableManager* manager);
void QgnConsole_RequestCreated(vexo* request, const ContextInfo* context);

// The affinity string of a symbolic name in the agent's built-in affinity table, or null.
const char* Novem_AffinityTableLookup(const char* name);

// Copies at most size - 1 characters of a text that may fill its own field unterminated,
// and terminates.
inline void qgn_copy(char* target, size_t size, const char* source) {
  if (size == 0) return;
  qfn::CopyToField(target, size, source != nullptr ? qfn::FieldText(source, size - 1) : "");
}

// A blank-padded field of width bytes with at most length bytes of the text.
inline void qgn_field(char* field, size_t width, const char* text, size_t length = SIZE_MAX) {
  std::string_view cut = text != nullptr ? qfn::FieldText(text, width) : "";
  qfn::CopyToField(field, width, cut.substr(0, length), qfn::Pad::kBlank);
}
