// The metadata element of the agent definition: one attribute-group metadata per "ag"
// element, its columns laid out as the framework's rows expect them. A group whose name
// marks it as the performance-object status group gets its status query class here.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "gnxhost_host/perf_object_status.h"
#include "gnxhost_runtime/agent_definition.h"
#include "gnxhost_runtime/attribute_group_meta.h"
#include "gnxhost_runtime/trace.h"
#include "gnxhost_runtime/zj_client_class.h"

namespace gnxhost {

namespace {

class MetadataXMLConfigParser : public RegisteredXMLConfigParser<> {
 public:
  MetadataXMLConfigParser() : RegisteredXMLConfigParser("metadata") {}

  void startElement(const char* name, const StringHashtable& attributes) override {
    if (std::strcmp(name, "metadata") == 0) {
      // A definition cut inside a group leaves nothing behind for the next one.
      current_ = nullptr;
      list_.clear();
    } else if (std::strcmp(name, "ag") == 0)
      startGroup(attributes);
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
      auto status =
          std::make_unique<PerfObjectStatus>("QXB", group_name_.c_str(), nullptr, current_);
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
    GNX_TRACE(trace::kState, "AttributeGroup %s pure=%s", table ? table : "",
              pure ? "true" : "false");
    meta->setDiscoveryGroup(
        XMLConfigParser::getBooleanAttribute(attributes, "discovery_attribute_group"));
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
        GNX_TRACE_ALWAYS("WARNING: Attribute %s is an unknown type %s", a->name.c_str(),
                         type ? type : "");
      if (warning == 2)
        GNX_TRACE_ALWAYS("WARNING: Attribute %s has an unsupported length: %d", a->name.c_str(),
                         a->length);
      a->offset = offset_;
      // A row beyond what 16-bit column offsets hold cannot be described to the framework.
      if (a->length > 0 && offset_ <= kMaxRowSize - a->length)
        offset_ += a->length;
      else if (a->length > 0)
        offset_ = kMaxRowSize;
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
