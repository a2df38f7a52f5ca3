// The custom_provider_client_list element: the port, the connection checks, and one
// definition per custom_provider_client with its program, return codes and tasks.
#include <cstring>

#include "custom_settings.h"
#include "gnxhost_custom/custom_provider_server.h"
#include "gnxhost_runtime/return_code_list_element.h"
#include "gnxhost_runtime/trace.h"
#include "host_shutdown.h"
#include "qfn/bss1.h"

namespace gnxhost {
namespace {

const char* Attribute(const StringHashtable& attributes, const char* name) {
  return static_cast<const char*>(attributes.get(name));
}

int32_t NumberOr(const char* text, int32_t fallback) {
  std::optional<int32_t> n = cpci::ParseDecimal(text);
  return n ? *n : fallback;
}

}  // namespace

void ClientProviderXMLConfigParser::startElement(const char* name,
                                                 const StringHashtable& attributes) {
  GNX_TRACE_BLOCK();
  if (std::strcmp(name, "custom_provider_client_list") == 0) {
    if (HostShuttingDown()) {
      GNX_TRACE(trace::kError,
                "ClientProviderXMLConfigParser::startElement called while shutting down");
      return;
    }
    CustomProviderServer* server = CustomProviderServer::getCPS();
    if (server == nullptr) return;
    server->setProductCode(Attribute(attributes, "product_code"));
    server->setPort(NumberOr(Attribute(attributes, "port"), 0));
    server->setListenTime(NumberOr(Attribute(attributes, "listen_time"), 0));
  } else if (std::strcmp(name, "custom_provider_client") == 0) {
    const char* client = Attribute(attributes, "name");
    if (client == nullptr || *client == '\0') {
      GNX_TRACE(trace::kError, "custom_provider_client without a name ignored");
      current_.reset();
      return;
    }
    current_ = std::make_unique<ClientDefinition>();
    current_->name = client;
  } else if (!current_) {
    GNX_TRACE(trace::kError, "<%s> outside a custom_provider_client ignored", name);
  } else if (std::strcmp(name, "executable") == 0) {
    const char* value = Attribute(attributes, "value");
    current_->command = value ? value : "";
    current_->max_restarts = NumberOr(Attribute(attributes, "restart_count"), 3);
    if (BSS1_GetEnv(custom::kMaxRestarts.name, nullptr) != nullptr)
      current_->max_restarts = static_cast<int32_t>(qfn::ReadSetting(custom::kMaxRestarts));
  } else if (std::strcmp(name, "rc") == 0) {
    const char* rc = Attribute(attributes, "rc");
    if (rc == nullptr) return;
    const char* message = Attribute(attributes, "msg");
    current_->return_codes[rc] = ClientDefinition::ReturnCode{
        message ? message : "", statusOfReturnCodeKeyword(Attribute(attributes, "type"))};
  } else if (std::strcmp(name, "associated_task") == 0) {
    const char* task = Attribute(attributes, "name");
    if (task == nullptr) return;
    const char* code = Attribute(attributes, "cannotSendRC");
    current_->tasks[task] = code ? std::optional<std::string>(code) : std::nullopt;
  }
}

void ClientProviderXMLConfigParser::endElement(const char* name) {
  if (std::strcmp(name, "custom_provider_client") != 0 || !current_) return;
  if (HostShuttingDown()) {
    GNX_TRACE_BLOCK();
    GNX_TRACE(trace::kError,
              "ClientProviderXMLConfigParser::endElement called while shutting down");
    current_.reset();
    return;
  }
  if (CustomProviderServer* server = CustomProviderServer::getCPS())
    server->setClientDefinition(std::move(current_));
}

void ClientProviderXMLConfigParser::fatalError(const char* message) {
  GNX_TRACE_BLOCK();
  GNX_TRACE(trace::kError, "Custom client definition parse error found: %s", message);
}

// Registered when the program starts.
ClientProviderXMLConfigParser client_provider_parser;

}  // namespace gnxhost
