#include "cpci_client/client_request_xml_handler.h"

#include <cctype>
#include <cstring>

#include "cpci_trace.h"

namespace cpci {

namespace {

std::optional<std::string> Attribute(const gnxhost::StringHashtable& attributes, const char* name) {
  const char* value = static_cast<const char*>(attributes.get(name));
  if (!value) return std::nullopt;
  return std::string(value);
}

bool IsTrue(const char* value) {
  if (!value) return false;
  std::string upper(value);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return upper == "TRUE";
}

}  // namespace

void ClientRequestXMLHandler::startElement(const char* name,
                                           const gnxhost::StringHashtable& attributes) {
  CPCI_TRACE_BLOCK();
  if (auto subnode = Attribute(attributes, "subnode")) subnode_ = std::move(subnode);
  if (std::strcmp(name, "dataRequest") == 0) {
    data_request_ = true;
    id_ = Attribute(attributes, "id");
    if (!id_) CPCI_TRACE(trace::kError, "id is null");
    request_started_id_ = Attribute(attributes, "requestStartedID");
    if (!request_started_id_) CPCI_TRACE(trace::kDetail, "requestStartedID is null");
  } else if (std::strcmp(name, "taskRequest") == 0) {
    CPCI_TRACE(trace::kDetail, "received task request");
    task_request_ = true;
    id_ = Attribute(attributes, "id");
    if (!id_) CPCI_TRACE(trace::kError, "id is null");
  } else if (std::strcmp(name, "attrGroup") == 0) {
    attr_group_ = Attribute(attributes, "name");
  } else if (std::strcmp(name, "task") == 0) {
    command_ = Attribute(attributes, "command");
    if (auto user = Attribute(attributes, "user")) user_ = std::move(user);
  } else if (std::strcmp(name, "startRequestInfo") == 0) {
    CPCI_TRACE(trace::kDetail, "request started");
    start_request_info_ = true;
    request_started_id_ = Attribute(attributes, "requestStartedID");
    if (!request_started_id_)
      CPCI_TRACE(trace::kDetail, "request started - requestStartedID is null");
    attr_group_ = Attribute(attributes, "ag");
  } else if (std::strcmp(name, "stopRequestInfo") == 0) {
    CPCI_TRACE(trace::kDetail, "request stopped");
    stop_request_info_ = true;
    request_started_id_ = Attribute(attributes, "requestStartedID");
    attr_group_ = Attribute(attributes, "ag");
    shutting_down_ = IsTrue(static_cast<const char*>(attributes.get("shuttingDown")));
  } else if (std::strcmp(name, "requestInfo") == 0) {
    CPCI_TRACE(trace::kDetail, "request filter info");
    RequestInfoEntry entry{Attribute(attributes, "name"), Attribute(attributes, "value"),
                           Attribute(attributes, "op"), Attribute(attributes, "logOp")};
    if (!entry.name) CPCI_TRACE(trace::kDetail, "request filter info - name is null");
    if (!entry.value) CPCI_TRACE(trace::kDetail, "request filter info - value is null");
    CPCI_TRACE(trace::kDetail, "received requestInfo %s, val %s",
               entry.name ? entry.name->c_str() : "(null)",
               entry.value ? entry.value->c_str() : "(null)");
    request_info_.push_back(std::move(entry));
  } else if (std::strcmp(name, "shutdown") == 0) {
    shutdown_ = true;
    shutting_down_ = true;
  } else {
    CPCI_TRACE(trace::kDetail, "unknown element:<%s>", name);
  }
}

void ClientRequestXMLHandler::fatalError(const char* message) {
  CPCI_TRACE_BLOCK();
  CPCI_TRACE(trace::kError, "Client request parse error found: %s\n", message);
}

}  // namespace cpci
