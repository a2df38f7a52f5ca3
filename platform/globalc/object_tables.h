// GlobalC's object tables and the loading of code-page data.
#pragma once

#include <cstdint>
#include <string>

#include "globalc/globalc.h"

namespace globalc {

// An object of the tables; for code pages also the ICU converter and aliases.
struct TableObject {
  GCObject object;
  const char* icuName;       // code pages only
  const char* aliases[5];    // code pages only, null-terminated list
};

const TableObject* findById(int category, uint16_t id);
const TableObject* findByName(int category, const std::string& name);

// The code page with its data, loaded once; null and GC_CODEPAGE_UNAVAILABLE
// when ICU lacks the page.
const GCObject* loadCodepage(const TableObject* codepage, int* rc);

bool sameName(const std::string& a, const std::string& b);

}  // namespace globalc
