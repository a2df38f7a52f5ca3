// The metadata of one attribute table: its columns and the fixed row layout the agent
// framework uses for it, and the process-wide table of metadata by group name.
//
// Row layout: ORIGINNODE (text, 32 bytes) at offset 0, then the declared attributes in
// order. 2-byte integers start at an even offset, 4- and 8-byte integers at a multiple of
// 4; texts are never moved; hidden attributes take no room (offset -1).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gnxhost_runtime/xml_parser.h"

namespace gnxhost {

class ZJClientClass;
class GenericAgentManager;

struct AttributeDescription {
  std::string name;
  std::optional<std::string> hint;
  int32_t type = 0;
  int32_t length = 0;
  int32_t offset = -1;  // -1: hidden
  bool isVisible() const { return offset != -1; }
};

// Running offset of the row layout: where an attribute of the type and length starts.
// Returns the aligned offset; sets *warning to the warning's kind (0 none, 1 unknown type,
// 2 unsupported length).
int32_t alignAttributeOffset(int32_t offset, int32_t type, int32_t length, int* warning);

class AttributeGroupMeta {
 public:
  AttributeGroupMeta(const char* application, const char* table);
  virtual ~AttributeGroupMeta();
  AttributeGroupMeta(const AttributeGroupMeta&) = delete;
  AttributeGroupMeta& operator=(const AttributeGroupMeta&) = delete;

  const char* getApplicationName() const { return application_.c_str(); }
  const char* getTableName() const { return table_.c_str(); }
  int32_t getRowSize() const { return row_size_; }
  void setRowSize(int32_t size) { row_size_ = size; }
  int32_t getNumColumns() const { return static_cast<int32_t>(columns_.size()); }
  // The visible column i (0 <= i < getNumColumns()).
  const AttributeDescription* getAttribute(int32_t i) const { return columns_[i]; }
  int32_t getNumAttributes() const { return static_cast<int32_t>(attributes_.size()); }
  const AttributeDescription* getAttributeAt(int32_t i) const { return attributes_[i].get(); }

  ZJClientClass* getQueryClass() const { return query_class_; }
  // Records the owner and gives it the pure-event flag of the table.
  void setQueryClass(ZJClientClass* query_class);
  GenericAgentManager* getTableManager() const { return table_manager_.get(); }
  void setTableManager(std::unique_ptr<GenericAgentManager> manager);

  bool isPureEvent() const { return pure_; }
  void setPureEvent(bool flag) { pure_ = flag; }
  bool isDiscoveryGroup() const { return discovery_; }
  void setDiscoveryGroup(bool flag) { discovery_ = flag; }
  const char* getSubnodeType() const { return subnode_type_ ? subnode_type_->c_str() : nullptr; }
  void setSubnodeType(const char* type);
  void addReceiveRequest(const char* name);
  // The request-information names, empty when the group wants none.
  const std::vector<std::string>& getReceiveRequests() const { return receive_requests_; }

  // Takes the attribute list over and builds the attribute and column arrays.
  void updateColumns(std::vector<std::unique_ptr<AttributeDescription>> attributes);
  // The visible column's offset, length and type code; false (outputs unchanged, error
  // trace) when the table has none of that name.
  bool columnInfo(const char* name, int32_t* offset, int32_t* length, int32_t* type) const;
  const AttributeDescription* findColumn(const char* name) const;
  // Among all attributes, hidden ones included.
  const AttributeDescription* findAttribute(const char* name) const;

 private:
  std::string application_;
  std::string table_;
  int32_t row_size_ = 0;
  std::vector<std::unique_ptr<AttributeDescription>> attributes_;
  std::vector<const AttributeDescription*> columns_;
  ZJClientClass* query_class_ = nullptr;
  std::unique_ptr<GenericAgentManager> table_manager_;
  bool pure_ = false;
  bool discovery_ = false;
  std::optional<std::string> subnode_type_;
  std::vector<std::string> receive_requests_;
};

// The process-wide metadata table, by attribute-group name.
AttributeGroupMeta* getAttributeGroupMeta(const char* group_name);
// Files the metadata under the name (replacing and deleting an earlier one).
void putAttributeGroupMeta(const char* group_name, std::unique_ptr<AttributeGroupMeta> meta);
// Names of the filed groups, in filing order.
std::vector<std::string> attributeGroupMetaNames();
// Deletes every entry (program end, tests and fuzzing).
void clearAttributeGroupMetaTable();

}  // namespace gnxhost
