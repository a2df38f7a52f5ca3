#include "gnxhost_custom/custom_query_class.h"

#include <cstring>

#include "gnxhost_custom/custom_provider_server.h"
#include "gnxhost_runtime/attribute_group_meta.h"
#include "gnxhost_runtime/trace.h"
#include "host_shutdown.h"

namespace gnxhost {

CustomQueryClass::CustomQueryClass(const char* application, const char* group,
                                   const char* client_name, const char* data_format,
                                   const char* perf_object_name)
    : ResultsManager(application, group, kObjectType),
      texts_(std::make_shared<const Texts>(Texts{client_name ? client_name : "",
                                                 data_format ? data_format : "",
                                                 perf_object_name ? perf_object_name : ""})),
      main_node_(true) {
  GNX_TRACE_FUNCTION();
  setSendRows(false);
  if (HostShuttingDown()) {
    GNX_TRACE(trace::kError, "CustomQueryClass::CustomQueryClass called while shutting down");
    return;
  }
  if (CustomProviderServer* server = CustomProviderServer::getCPS()) server->setQueryClass(this);
}

CustomQueryClass::CustomQueryClass(const CustomQueryClass& main_node, const char* subnode_key)
    : ResultsManager(main_node, subnode_key), texts_(main_node.texts_), main_node_(false) {
  can_send_ = true;
  setSendRows(true);
}

CustomQueryClass::~CustomQueryClass() {
  GNX_TRACE_FUNCTION();
  // The first main-node class to go stops the server and every client.
  if (main_node_ && !CustomProviderServer::shuttingDown()) CustomProviderServer::shutdown();
  clearResultSet();
}

void CustomQueryClass::printResults() {
  GNX_TRACE_BLOCK();
  if (!GNX_TRACE_ON(trace::kDetail)) return;
  GNX_TRACE(trace::kDetail, "Instances and Values for Custom Provider class");
  printResultInstances();
}

void CustomQueryClass::start() {
  GNX_TRACE_FUNCTION();
  can_send_ = true;
  setSendRows(true);
  if (isPureEventBased()) setUseThreadPool(false);
  static std::once_flag server_started;
  std::call_once(server_started, [] {
    if (HostShuttingDown()) {
      GNX_TRACE_BLOCK();
      GNX_TRACE(trace::kError, "MAC1_PUBLICAPI called while shutting down");
      return;
    }
    if (CustomProviderServer* server = CustomProviderServer::getCPS()) server->run();
  });
}

void CustomQueryClass::setRequestInfo(const char* name, std::unique_ptr<RequestInfo> info) {
  GNX_TRACE_FUNCTION();
  if (name == nullptr) return;
  std::vector<RequestInfoEntry> filters;
  {
    auto list = std::unique_ptr<RequestInfoList>(dynamic_cast<RequestInfoList*>(info.get()));
    if (list)
      info.release();
    else
      list = std::make_unique<RequestInfoList>();
    filters = list->entries;
    std::lock_guard lock(request_info_mutex_);
    outstanding_[name] = std::move(list);
  }
  if (HostShuttingDown()) {
    GNX_TRACE(trace::kError, "CustomQueryClass::setRequestInfo called while shutting down");
    return;
  }
  if (CustomProviderServer* server = CustomProviderServer::getCPS())
    server->setRequestInfo(getAttributeGroup(), name, &filters, getSubnodeKey());
}

void CustomQueryClass::removeRequestInfo(const char* name) {
  GNX_TRACE_FUNCTION();
  if (name == nullptr) return;
  {
    std::lock_guard lock(request_info_mutex_);
    outstanding_.erase(name);
  }
  if (HostShuttingDown()) {
    GNX_TRACE(trace::kError, "CustomQueryClass::removeRequestInfo called while shutting down");
    return;
  }
  if (CustomProviderServer* server = CustomProviderServer::getCPS())
    server->removeRequestInfo(this, name, getSubnodeKey());
}

std::optional<std::vector<RequestInfoEntry>> CustomQueryClass::requestInfo(
    const char* request_started_id) {
  if (request_started_id == nullptr) return std::nullopt;
  std::lock_guard lock(request_info_mutex_);
  auto found = outstanding_.find(request_started_id);
  if (found == outstanding_.end()) return std::nullopt;
  return found->second->entries;
}

ZJClientClass* CustomQueryClass::subnodeCopy(const char* subnode_key, void* /*ignored*/) {
  auto* copy = new CustomQueryClass(*this, subnode_key);
  copy->start();
  return copy;
}

bool CustomQueryClass::isExpired() {
  GNX_TRACE_BLOCK();
  AttributeGroupMeta* meta = getAttributeGroupMeta();
  if (meta != nullptr && !meta->getReceiveRequests().empty()) {
    GNX_TRACE(trace::kDetail, "not using cache for custom query with filter");
    return true;
  }
  return ZJClientClass::isExpired();
}

void CustomQueryClass::internalCollectData(void* context) {
  GNX_TRACE_FUNCTION();
  const char* request_started_id = static_cast<const char*>(context);
  std::optional<std::vector<RequestInfoEntry>> filters = requestInfo(request_started_id);
  if (HostShuttingDown()) {
    GNX_TRACE(trace::kError, "CustomQueryClass::internalCollectData called while shutting down");
    return;
  }
  if (CustomProviderServer* server = CustomProviderServer::getCPS())
    server->collectData(this, request_started_id ? request_started_id : "",
                        filters ? &*filters : nullptr);
}

void CustomQueryClass::setPerfObjectStatus(int32_t value) {
  GNX_TRACE_BLOCK();
  status_ = value;
  GNX_TRACE(trace::kDetail, "status for custom attr group %s set to %d.", getAttributeGroup(),
            value);
}

void CustomQueryClass::setPerfErrorCode(int32_t value) {
  GNX_TRACE_BLOCK();
  error_code_ = value;
  GNX_TRACE(trace::kDetail, "perf error code for custom attr group %s set to %d.",
            getAttributeGroup(), value);
}

}  // namespace gnxhost
