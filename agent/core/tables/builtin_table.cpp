// The built-in tables' common request class and event push.
#include "qgn/builtin_table.h"

#include <string>

#include "qfn/ras1.h"
#include "qgn/status.h"

namespace {

// Character and UTF-8 columns alike hold text of their full width, never a number.
bool IsText(const BuiltinColumn& column) {
  return column.type == IntfChar || column.type == IntfUtf8;
}

}  // namespace

BuiltinRequest::BuiltinRequest(StartDetail start, ContextInfo* context, TableManager* manager,
                               const char* className, const BuiltinColumn* columns, int count,
                               uint32_t rowSize, uint32_t growth)
    : vexo(std::move(start), context, manager),
      className_(className),
      columns_(columns),
      count_(count) {
  SetRowSize(rowSize);
  SetAllocationDefault(growth);
}

int BuiltinRequest::GetColumnInfo(ColumnInfo* info, int index) {
  if (index < 0 || index >= count_) return VEXO_ST_NO_CLOSE;
  info->name = columns_[index].name;
  info->offset = columns_[index].offset;
  info->length = columns_[index].length;
  info->type = columns_[index].type;
  info->secret = columns_[index].secret;
  return 0;
}

int BuiltinRequest::ColumnIsException(char* row, const char* column, _IntfOper op,
                                      const char* value) {
  for (int i = 0; i < count_; ++i) {
    const BuiltinColumn& c = columns_[i];
    if (strcmp(c.upper, column) != 0) continue;
    const char* field = row + c.offset;
    if (IsText(c)) return IsException(op, field, value, c.length);
    if (c.type == IntfUlong) {
      uint32_t v;
      memcpy(&v, field, 4);
      return IsException(op, v, value);
    }
    int32_t v;
    memcpy(&v, field, 4);
    return IsException(op, v, value);
  }
  return 0;
}

int BuiltinRequest::AddData(char* rows, int count) {
  RAS1_DECLARE("QGN");
  int status = 0;
  for (int i = 0; i < count && status == 0; ++i) {
    char* row = rows + static_cast<size_t>(i) * DataSize();
    if (CheckForException(row)) {
      RAS1_TRACE(RAS1_DETAIL, "Passing row %d to InsertRow().", i);
      status = InsertRow(row);
    }
  }
  return status;
}

void BuiltinRequest::PrintSelf() {
  RAS1_DECLARE("QGN");
  if ((RAS1_Sync(&RAS1__EPB_) & RAS1_DETAIL) == 0) return;
  RAS1_Printf(&RAS1__EPB_, __LINE__, "%s @%p <%u,%u>\n", className_, static_cast<void*>(this),
              ProxyRequest(), Handle());
  RAS1_Printf(&RAS1__EPB_, __LINE__, "\t::appl=%s,table=%s,interval=%d,samptype=%d\n",
              ApplicationName(), TableName(), Interval(), _get_sampletype());
  DumpThresholds();
  RAS1_Printf(&RAS1__EPB_, __LINE__, "\t_data {\n");
  RAS1_Printf(&RAS1__EPB_, __LINE__, "\t\tcount=%d, allocated=%d, allocSize=%d\n", NumDataItems(),
              NumRowsAllocated(), AllocationDefault());
  for (uint32_t r = 0; r < NumDataItems(); ++r) {
    RAS1_Printf(&RAS1__EPB_, __LINE__, "\t\t{\n");
    const char* row = Data(static_cast<int>(r));
    for (int i = 0; i < count_; ++i) {
      const BuiltinColumn& c = columns_[i];
      if (c.secret) {
        int shown = c.length;
        while (shown > 0 && (row[c.offset + shown - 1] == ' ' || row[c.offset + shown - 1] == '\0'))
          --shown;
        RAS1_Printf(&RAS1__EPB_, __LINE__, "\t\t%s=(%d characters)\n", c.name, shown);
      } else if (IsText(c)) {
        RAS1_Printf(&RAS1__EPB_, __LINE__, "\t\t%s=\"%.*s\"\n", c.name, c.length, row + c.offset);
      } else if (c.type == IntfUlong) {
        uint32_t v;
        memcpy(&v, row + c.offset, 4);
        RAS1_Printf(&RAS1__EPB_, __LINE__, "\t\t%s=%u\n", c.name, v);
      } else {
        int32_t v;
        memcpy(&v, row + c.offset, 4);
        RAS1_Printf(&RAS1__EPB_, __LINE__, "\t\t%s=%d\n", c.name, v);
      }
    }
    RAS1_Printf(&RAS1__EPB_, __LINE__, "\t\t}\n");
  }
  RAS1_Printf(&RAS1__EPB_, __LINE__, "}\n");
}

int BuiltinEventArrived(TableManager* manager, char* rows, int count) {
  if (manager == nullptr) return 0;
  int remembered = 0;
  manager->lock();
  {
    VexoListIter iter(manager->EventList());
    while (vexo* listed = iter.Next()) {
      vexo* request = vexo::UseHandle(listed->Handle());
      if (request == nullptr) continue;
      static_cast<BuiltinRequest*>(request)->AddData(rows, count);
      int status = request->Dispatch();
      if (status != 0) remembered = status;
      request->ClearCount();
      request->Drop();
    }
  }
  manager->unlock();
  return remembered;
}
