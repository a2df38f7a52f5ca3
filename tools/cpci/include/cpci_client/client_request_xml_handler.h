// What one message from the custom-provider server asked: the kind of request and its
// attributes, recorded while the XML reader walks the message.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "gnxhost_runtime/xml_parser.h"

namespace cpci {

struct RequestInfoEntry {
  std::optional<std::string> name;
  std::optional<std::string> value;
  std::optional<std::string> op;
  std::optional<std::string> logOp;
};

class ClientRequestXMLHandler : public gnxhost::XMLHandler {
 public:
  void startElement(const char* name, const gnxhost::StringHashtable& attributes) override;
  void endElement(const char* name) override {}
  void fatalError(const char* message) override;

  // Texts are null when the message did not carry them.
  const char* getAttrGroup() const { return text(attr_group_); }
  const char* getId() const { return text(id_); }
  const char* getRequestStartedID() const { return text(request_started_id_); }
  const char* getSubnode() const { return text(subnode_); }
  const char* getTaskCommand() const { return text(command_); }
  const char* getUser() const { return text(user_); }
  const std::vector<RequestInfoEntry>& getRequestInfo() const { return request_info_; }
  bool isDataRequest() const { return data_request_; }
  bool isTaskRequest() const { return task_request_; }
  bool isStartRequestInfo() const { return start_request_info_; }
  bool isStopRequestInfo() const { return stop_request_info_; }
  bool isShutdown() const { return shutdown_; }
  bool isShuttingDown() const { return shutting_down_; }

 private:
  static const char* text(const std::optional<std::string>& t) { return t ? t->c_str() : nullptr; }

  std::optional<std::string> attr_group_;
  std::optional<std::string> command_;
  std::optional<std::string> user_;
  std::optional<std::string> id_;
  std::optional<std::string> request_started_id_;
  std::optional<std::string> subnode_;
  std::vector<RequestInfoEntry> request_info_;
  bool data_request_ = false;
  bool task_request_ = false;
  bool start_request_info_ = false;
  bool stop_request_info_ = false;
  bool shutdown_ = false;
  bool shutting_down_ = false;
};

}  // namespace cpci
