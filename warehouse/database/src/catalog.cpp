#include "qysdb/catalog.h"

#include <cstring>

#include "qfn/ras1.h"

namespace {

std::string Bounded(const char* text) {
  if (text == nullptr) return {};
  return std::string(text, strnlen(text, QYS_WH_NAME_MAX));
}

int CopyOut(const std::string& text, char* destination) {
  if (destination != nullptr) memcpy(destination, text.c_str(), text.size() + 1);
  return 0;
}

}  // namespace

JQWhColumn::JQWhColumn(const char* name, const char* typeName, int16_t sqlType, int32_t size)
    : name_(Bounded(name)), size_(size), sqlType_(sqlType), typeName_(Bounded(typeName)) {}

int JQWhColumn::getWhColumnName(char* destination) const { return CopyOut(name_, destination); }
int JQWhColumn::getWhColumnType(char* destination) const { return CopyOut(typeName_, destination); }
void JQWhColumn::setName(const char* text) { name_ = Bounded(text); }
void JQWhColumn::setTypeName(const char* text) { typeName_ = Bounded(text); }

void JQWhColumn::PrintSelf() const {
  RAS1_DECLARE("QYS");
  RAS1_Printf(&RAS1__EPB_, __LINE__, "\t\t\t %-14s %-14s %14d %14d ", name_.c_str(),
              typeName_.c_str(), sqlType_, static_cast<int16_t>(size_));
}

JQWhColumn_List::~JQWhColumn_List() {
  RAS1_DECLARE("QYS");
  for (const auto& column : records_)
    RAS1_TRACE(RAS1_DETAIL, "Deleting column %s", column->name().c_str());
}

JQWhColumn* JQWhColumn_List::queryColumn(const char* name) const {
  RAS1_DECLARE("QYS");
  const char* wanted = name != nullptr ? name : "";
  for (const auto& column : records_) {
    if (column->name() == wanted) {
      RAS1_TRACE(RAS1_DETAIL, "\"%s\" - Column Found in Cache", wanted);
      return column.get();
    }
  }
  RAS1_TRACE(RAS1_FLOW, "\"%s\" - Column NOT Found in Cache", wanted);
  return nullptr;
}

void JQWhColumn_List::print() const {
  RAS1_DECLARE("QYS");
  RAS1_Printf(&RAS1__EPB_, __LINE__,
              "         COLUMN NAME    COLUMN TYPE    COLUMN SQLTYPE  COLUMN LENGTH    ");
  RAS1_Printf(&RAS1__EPB_, __LINE__,
              "         -------------- -------------- --------------  --------------   ");
  if (records_.empty()) RAS1_Printf(&RAS1__EPB_, __LINE__, "No column");
  for (const auto& column : records_) column->PrintSelf();
}

JQWhTable::JQWhTable(const char* schema, const char* name)
    : name_(Bounded(name)), schema_(Bounded(schema)) {}

int JQWhTable::getWhTableName(char* destination) const { return CopyOut(name_, destination); }
int JQWhTable::getWhTableSchema(char* destination) const { return CopyOut(schema_, destination); }
void JQWhTable::setName(const char* text) { name_ = Bounded(text); }
void JQWhTable::setSchema(const char* text) { schema_ = Bounded(text); }

void JQWhTable::PrintSelf() const {
  RAS1_DECLARE("QYS");
  RAS1_Printf(&RAS1__EPB_, __LINE__, "    %-14s %-14s ", schema_.c_str(), name_.c_str());
}

JQWhTable_List::~JQWhTable_List() {
  RAS1_DECLARE("QYS");
  for (auto& table : records_) {
    table->setColumnList(nullptr);
    RAS1_TRACE(RAS1_DETAIL, "Deleting table %s", table->name().c_str());
  }
}

JQWhTable* JQWhTable_List::queryTable(const char* name) const {
  RAS1_DECLARE("QYS");
  const char* wanted = name != nullptr ? name : "";
  for (const auto& table : records_) {
    if (table->name() == wanted) {
      RAS1_TRACE(RAS1_FLOW, "\"%s\" - Table Found in Cache", wanted);
      return table.get();
    }
  }
  RAS1_TRACE(RAS1_FLOW, "\"%s\" - Table NOT Found in Cache", wanted);
  return nullptr;
}

void JQWhTable_List::print() const {
  RAS1_DECLARE("QYS");
  RAS1_Printf(&RAS1__EPB_, __LINE__, "    TABLE SCHEMA   TABLE_NAME    ");
  RAS1_Printf(&RAS1__EPB_, __LINE__, "    -------------- --------------");
  if (records_.empty()) RAS1_Printf(&RAS1__EPB_, __LINE__, "The list is empty");
  for (const auto& table : records_) {
    table->PrintSelf();
    if (table->getColumnList() != nullptr) table->getColumnList()->print();
  }
}
