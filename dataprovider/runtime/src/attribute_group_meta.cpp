// Attribute-group metadata, its row layout and the process-wide table of groups.
#include "gnxhost_runtime/attribute_group_meta.h"

#include <cstdlib>
#include <cstring>
#include <utility>

#include "gnxhost_runtime/agent_definition.h"
#include "gnxhost_runtime/generic_agent.h"
#include "gnxhost_runtime/trace.h"
#include "gnxhost_runtime/zj_client_class.h"

namespace gnxhost {

int32_t alignAttributeOffset(int32_t offset, int32_t type, int32_t length, int* warning) {
  *warning = 0;
  if (type == 1 || type == 2) return offset;
  bool numeric = type == 0 || (type >= 3 && type <= 9);
  if (!numeric) {
    *warning = 1;
    return offset;
  }
  if (length == 2) return (offset + 1) & ~1;
  if (length == 4 || length == 8) return (offset + 3) & ~3;
  *warning = 2;
  return offset;
}

AttributeGroupMeta::AttributeGroupMeta(const char* application, const char* table)
    : application_(application != nullptr ? application : ""), table_(table != nullptr ? table : "") {}

// The table manager goes first: its last sampling pass still reads the metadata.
AttributeGroupMeta::~AttributeGroupMeta() { table_manager_.reset(); }

void AttributeGroupMeta::setQueryClass(ZJClientClass* query_class) {
  query_class_ = query_class;
  if (query_class != nullptr) query_class->setPureEventBased(pure_);
}

void AttributeGroupMeta::setTableManager(std::unique_ptr<GenericAgentManager> manager) {
  table_manager_ = std::move(manager);
}

void AttributeGroupMeta::setSubnodeType(const char* type) {
  if (type != nullptr) subnode_type_ = type;
  else subnode_type_.reset();
}

void AttributeGroupMeta::addReceiveRequest(const char* name) {
  if (name != nullptr) receive_requests_.emplace_back(name);
}

void AttributeGroupMeta::updateColumns(std::vector<std::unique_ptr<AttributeDescription>> attributes) {
  GNX_TRACE_FUNCTION();
  attributes_ = std::move(attributes);
  columns_.clear();
  for (const auto& a : attributes_)
    if (a->isVisible()) columns_.push_back(a.get());
  GNX_TRACE(trace::kState, "Counts for table %s: attributes=%d, visible=%d\n", table_.c_str(),
            getNumAttributes(), getNumColumns());
  if (GNX_TRACE_ON(trace::kState)) {
    GNX_TRACE_ALWAYS("Application : %s\n", application_.c_str());
    GNX_TRACE_ALWAYS("Table       : %s\n", table_.c_str());
    GNX_TRACE_ALWAYS("Row size    : %d\n", row_size_);
    GNX_TRACE_ALWAYS("Columns     : %d\n", getNumColumns());
    GNX_TRACE_ALWAYS("Attributes  : %d\n", getNumAttributes());
    for (int32_t i = 0; i < getNumAttributes(); ++i) {
      const AttributeDescription& a = *attributes_[i];
      GNX_TRACE_ALWAYS("[%d]\tName   : %s\n", i, a.name.c_str());
      GNX_TRACE_ALWAYS("\tType   : %d\n", a.type);
      GNX_TRACE_ALWAYS("\tLength : %d\n", a.length);
      GNX_TRACE_ALWAYS("\tOffset : %d\n", a.offset);
    }
    for (const AttributeDescription* c : columns_) GNX_TRACE_ALWAYS("\tColumn : %s\n", c->name.c_str());
  }
}

const AttributeDescription* AttributeGroupMeta::findColumn(const char* name) const {
  GNX_TRACE_BLOCK();
  for (const AttributeDescription* c : columns_)
    if (name != nullptr && c->name == name) return c;
  GNX_TRACE(trace::kError, "Column not found on table %s: %s\n", table_.c_str(), name ? name : "(null)");
  return nullptr;
}

bool AttributeGroupMeta::columnInfo(const char* name, int32_t* offset, int32_t* length,
                                    int32_t* type) const {
  const AttributeDescription* c = findColumn(name);
  if (c == nullptr) return false;
  *offset = c->offset;
  *length = c->length;
  *type = c->type;
  return true;
}

const AttributeDescription* AttributeGroupMeta::findAttribute(const char* name) const {
  GNX_TRACE_BLOCK();
  for (const auto& a : attributes_)
    if (name != nullptr && a->name == name) return a.get();
  GNX_TRACE(trace::kError, "Attribute not found on table %s: %s\n", table_.c_str(), name ? name : "(null)");
  return nullptr;
}

// ---- the metadata table -------------------------------------------------------------------

namespace {

using MetaTable = std::vector<std::pair<std::string, std::unique_ptr<AttributeGroupMeta>>>;

MetaTable& metaTable() {
  static MetaTable* table = new MetaTable();  // lives until the process ends
  return *table;
}

}  // namespace

AttributeGroupMeta* getAttributeGroupMeta(const char* group_name) {
  if (group_name == nullptr) return nullptr;
  for (auto& [name, meta] : metaTable())
    if (name == group_name) return meta.get();
  return nullptr;
}

void putAttributeGroupMeta(const char* group_name, std::unique_ptr<AttributeGroupMeta> meta) {
  for (auto& entry : metaTable())
    if (entry.first == group_name) {
      entry.second = std::move(meta);
      return;
    }
  metaTable().emplace_back(group_name, std::move(meta));
}

std::vector<std::string> attributeGroupMetaNames() {
  std::vector<std::string> names;
  for (const auto& entry : metaTable()) names.push_back(entry.first);
  return names;
}

void clearAttributeGroupMetaTable() { metaTable().clear(); }

}  // namespace gnxhost
