// The pattern every built-in table follows: a request class that knows the row layout,
// a table manager whose only addition is its factory, and the event push.
#pragma once

#include <cstdint>
#include <cstring>
#include <new>

#include "qgn/request.h"
#include "qgn/table_manager.h"

struct BuiltinColumn {
  const char* name;   // lower case, as described to the server
  const char* upper;  // as thresholds name it
  int16_t offset;
  int16_t length;
  IntfDtype type;
  bool secret = false;  // may carry passwords: the state dump shows only its length
};

class BuiltinRequest : public vexo {
 public:
  BuiltinRequest(StartDetail start, ContextInfo* context, TableManager* manager,
                 const char* className, const BuiltinColumn* columns, int count, uint32_t rowSize,
                 uint32_t growth);

  void PrintSelf() override;
  int NumColumns() override { return count_; }
  int GetColumnInfo(ColumnInfo* info, int index) override;
  int ColumnIsException(char* row, const char* column, _IntfOper op, const char* value) override;
  // Offers rows to the request: those passing its distribution list and thresholds are kept.
  int AddData(char* rows, int count);

 private:
  const char* className_;
  const BuiltinColumn* columns_;
  int count_;
};

template <class Request>
class BuiltinManager : public TableManager {
 public:
  BuiltinManager(const char* application, const char* table) : TableManager(application, table) {}
  vexo* CreateRequest(StartDetail start, ContextInfo* context) override {
    return new (std::nothrow) Request(std::move(start), context, this);
  }
};

// Offers rows to every event request of the table; the last failing dispatch status.
int BuiltinEventArrived(TableManager* manager, char* rows, int count);

// Creates and registers a table's manager, keeping it in *slot.
template <class Request>
uint32_t BuiltinRegister(TableManager** slot, const char* application, const char* table) {
  auto* manager = new (std::nothrow) BuiltinManager<Request>(application, table);
  if (manager == nullptr) return 0x21060002;
  uint32_t status = static_cast<uint32_t>(TableManager::RegisterWithManager(manager));
  if (status != 0) {
    delete manager;
    return status;
  }
  *slot = manager;
  return 0;
}

// Fills a field with the pad byte and copies at most its width of the text.
inline void FillField(char* row, const BuiltinColumn& column, const char* text, char pad) {
  memset(row + column.offset, pad, static_cast<size_t>(column.length));
  if (text != nullptr)
    memcpy(row + column.offset, text, strnlen(text, static_cast<size_t>(column.length)));
}
