// Attribute-group metadata, its row layout and the metadata element of the agent definition.
#include "gnxhost/attribute_group_meta.h"

#include <cstdlib>
#include <cstring>
#include <utility>

#include "gnxhost/agent_definition.h"
#include "gnxhost/generic_agent.h"
#include "gnxhost/perf_object_status.h"
#include "gnxhost/trace.h"
#include "gnxhost/zj_client_class.h"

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

// ---- the metadata element -------------------------------------------------------------------

namespace {

class MetadataXMLConfigParser : public RegisteredXMLConfigParser<> {
 public:
  MetadataXMLConfigParser() : RegisteredXMLConfigParser("metadata") {}

  void startElement(const char* name, const StringHashtable& attributes) override {
    if (std::strcmp(name, "metadata") == 0) {
      // A definition cut inside a group leaves nothing behind for the next one.
      current_ = nullptr;
      list_.clear();
    } else if (std::strcmp(name, "ag") == 0) startGroup(attributes);
    else if (std::strcmp(name, "receive_req") == 0) {
      if (current_ != nullptr) current_->addReceiveRequest(text(attributes, "name"));
    } else if (std::strcmp(name, "attr") == 0) {
      if (current_ != nullptr) addAttribute(attributes);
    }
  }

  void endElement(const char* name) override {
    if (std::strcmp(name, "ag") != 0 || current_ == nullptr) return;
    current_->setRowSize(offset_);
    current_->updateColumns(std::move(list_));
    list_.clear();
    if (group_name_.find("_Performance_Object_Status") != std::string::npos) {
      auto status = std::make_unique<PerfObjectStatus>("QXB", group_name_.c_str(), nullptr, current_);
      current_->setQueryClass(status.get());
      status->setAttributeGroupMeta(current_);
      adoptGlobalQueryClass(std::move(status));
    }
    current_ = nullptr;
  }

 private:
  static const char* text(const StringHashtable& attributes, const char* name) {
    return static_cast<const char*>(attributes.get(name));
  }

  void startGroup(const StringHashtable& attributes) {
    GNX_TRACE_BLOCK();
    offset_ = 32;
    const char* group = text(attributes, "name");
    const char* table = text(attributes, "table");
    auto meta = std::make_unique<AttributeGroupMeta>(getApplicationName(), table);
    bool pure = XMLConfigParser::getBooleanAttribute(attributes, "pure");
    meta->setPureEvent(pure);
    GNX_TRACE(trace::kState, "AttributeGroup %s pure=%s", table ? table : "", pure ? "true" : "false");
    meta->setDiscoveryGroup(XMLConfigParser::getBooleanAttribute(attributes, "discovery_attribute_group"));
    meta->setSubnodeType(text(attributes, "subnode_type"));
    group_name_ = group != nullptr ? group : "";
    list_.clear();
    auto origin = std::make_unique<AttributeDescription>();
    origin->name = "ORIGINNODE";
    origin->type = 1;
    origin->length = 32;
    origin->offset = 0;
    list_.push_back(std::move(origin));
    current_ = meta.get();
    putAttributeGroupMeta(group_name_.c_str(), std::move(meta));
  }

  void addAttribute(const StringHashtable& attributes) {
    GNX_TRACE_BLOCK();
    auto a = std::make_unique<AttributeDescription>();
    const char* name = text(attributes, "name");
    bool hidden = name != nullptr && name[0] == '-';
    a->name = name == nullptr ? "" : hidden ? name + 1 : name;
    if (const char* hint = text(attributes, "hint")) {
      a->hint = hint;
      GNX_TRACE(trace::kState, "Read in a display hint: %s", hint);
    }
    const char* type = text(attributes, "type");
    const char* size = text(attributes, "size");
    a->type = type != nullptr ? static_cast<int32_t>(std::strtol(type, nullptr, 10)) : 0;
    a->length = size != nullptr ? static_cast<int32_t>(std::strtol(size, nullptr, 10)) : 0;
    if (hidden) {
      a->offset = -1;
    } else {
      int warning = 0;
      offset_ = alignAttributeOffset(offset_, a->type, a->length, &warning);
      if (warning == 1)
        GNX_TRACE_ALWAYS("WARNING: Attribute %s is an unknown type %s", a->name.c_str(), type ? type : "");
      if (warning == 2)
        GNX_TRACE_ALWAYS("WARNING: Attribute %s has an unsupported length: %d", a->name.c_str(), a->length);
      a->offset = offset_;
      // A row beyond what 16-bit column offsets hold cannot be described to the framework.
      if (a->length > 0 && offset_ <= kMaxRowSize - a->length) offset_ += a->length;
      else if (a->length > 0) offset_ = kMaxRowSize;
    }
    list_.push_back(std::move(a));
  }

  static constexpr int32_t kMaxRowSize = 32767;
  AttributeGroupMeta* current_ = nullptr;
  std::string group_name_;
  int32_t offset_ = 32;
  std::vector<std::unique_ptr<AttributeDescription>> list_;
};

MetadataXMLConfigParser metadata_parser;

}  // namespace

}  // namespace gnxhost
