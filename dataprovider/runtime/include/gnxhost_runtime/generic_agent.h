// The bridge to the agent framework: the table manager of one attribute group, which
// creates the requests of its table and pushes event rows into them, and the base of the
// data provider's request class, which describes the table's columns from its metadata
// and tests single columns against thresholds.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "gnxhost_runtime/attribute_group_meta.h"
#include "qgn/request.h"
#include "qgn/table_manager.h"

namespace gnxhost {

class GenericAgentManager;

// Makes the request object of a table (the request class of the sampling layer).
using RequestFactory =
    std::function<vexo*(StartDetail start, ContextInfo* context, GenericAgentManager* manager)>;

inline constexpr int kBadColumnStatus = 0x21060007;

class GenericAgentManager : public TableManager {
 public:
  GenericAgentManager(const char* application, const char* table, AttributeGroupMeta* meta,
                      RequestFactory factory);
  ~GenericAgentManager() override;

  vexo* CreateRequest(StartDetail start, ContextInfo* context) override;

  // Pushes one event row to every running request of the table; 1 without a remote
  // manager or metadata, 0 when the table is not registered.
  int EventArrived(char* row, int32_t row_size);
  // The per-request loop behind EventArrived: offer, dispatch once, clear.
  int AddDataToEvent(char* row, int32_t row_size);

  AttributeGroupMeta* getMetadata() const { return meta_; }

 private:
  AttributeGroupMeta* meta_;
  RequestFactory factory_;
};

// Creates the table manager of a group, registers it with the framework and gives it to
// the metadata, which owns it afterwards. Null without names.
GenericAgentManager* newGenericAgent(const char* application, const char* table,
                                     AttributeGroupMeta* meta, RequestFactory factory);

class GenericAgentBase : public vexo {
 public:
  GenericAgentBase(StartDetail start, ContextInfo* context, GenericAgentManager* manager);

  void PrintSelf() override;
  int NumColumns() override;
  int GetColumnInfo(ColumnInfo* info, int index) override;
  int ColumnIsException(char* row, const char* column, _IntfOper op, const char* value) override;
  // Tests the row against the request's thresholds and inserts it when it passes.
  virtual int AddData(char* row, int32_t row_size) = 0;

  GenericAgentManager* tableManager() const { return manager_; }

 protected:
  ~GenericAgentBase() override = default;

 private:
  AttributeGroupMeta* metadata() const { return manager_ != nullptr ? manager_->getMetadata() : nullptr; }

  GenericAgentManager* manager_;
};

// Writes the row's visible columns to the trace, one line each.
void dumpRow(const AttributeGroupMeta& meta, const char* row, int32_t row_size);
// The framework column type of a type code and length.
IntfDtype frameworkColumnType(int32_t type, int32_t length);
// Compares a 64-bit column value with a threshold read as a 64-bit decimal number.
int isException64(_IntfOper op, int64_t value, const char* threshold);

}  // namespace gnxhost
