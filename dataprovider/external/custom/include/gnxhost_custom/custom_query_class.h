// The query class of an attribute group whose rows come from a custom-provider client
// program (the custom, jdbc, vistrel_jms, vistrel_rest and jmx elements of the agent
// definition), and the take-action handler of the JMX tasks.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "gnxhost_host/request_info.h"
#include "gnxhost_results/results_manager.h"
#include "gnxhost_runtime/agent_definition.h"
#include "gnxhost_runtime/task_handler.h"

namespace gnxhost {

class CustomQueryClass : public ResultsManager {
 public:
  static constexpr int32_t kObjectType = 8;

  // Registers with the custom-provider server under its group. Any text may be null.
  CustomQueryClass(const char* application, const char* group, const char* client_name,
                   const char* data_format, const char* perf_object_name);
  // A subnode's copy: shares the main node's texts and can send at once.
  CustomQueryClass(const CustomQueryClass& main_node, const char* subnode_key);
  ~CustomQueryClass() override;

  void printResults() override;
  void start() override;
  void setRequestInfo(const char* name, std::unique_ptr<RequestInfo> info) override;
  void removeRequestInfo(const char* name) override;
  ZJClientClass* subnodeCopy(const char* subnode_key, void* ignored) override;
  bool isExpired() override;
  // context: the request-start identifier (a text) or null.
  void internalCollectData(void* context) override;
  const char* getPerfObjectName() override { return texts_->perf_object_name.c_str(); }
  int32_t getPerfObjectStatus() override { return status_; }
  int32_t getPerfErrorCode() override { return error_code_; }

  bool canSend() const { return can_send_; }
  const char* getClientName() const { return texts_->client_name.c_str(); }
  const char* getDataFormat() const { return texts_->data_format.c_str(); }
  int32_t getCustomMetricCount() const { return getMetricCount(); }
  void setPerfObjectStatus(int32_t value);
  void setPerfErrorCode(int32_t value);
  // The filters stored for a request-start identifier (a copy), or nothing.
  std::optional<std::vector<RequestInfoEntry>> requestInfo(const char* request_started_id);

 private:
  struct Texts {
    std::string client_name, data_format, perf_object_name;
  };
  std::shared_ptr<const Texts> texts_;  // shared with the subnode copies
  bool main_node_;
  std::atomic<int32_t> status_{0};
  std::atomic<int32_t> error_code_{0};
  std::atomic<bool> can_send_{false};
  std::mutex request_info_mutex_;
  std::map<std::string, std::unique_ptr<RequestInfoList>> outstanding_;
};

// The element parsers; one of each is registered when the program starts.
class BaseCustomXMLConfigParser : public XMLConfigParser {
 public:
  explicit BaseCustomXMLConfigParser(const char* element_name);
  void startElement(const char* name, const StringHashtable& attributes) override;
  void endElement(const char* name) override;

 protected:
  // The performance-object name of the element (null for none).
  virtual std::optional<std::string> perfObjectName(const StringHashtable& attributes) const;

 private:
  std::string element_;
  std::unique_ptr<CustomQueryClass> current_;
};

// For "jmx": the text after the first "=" of name, up to the next ";"; otherwise name.
std::optional<std::string> JmxPerfObjectName(const char* name);

// Sends the six JMX tasks to the client "javaClient" when one is defined, else "jmxClient".
class JmxTasks : public TaskHandler {
 public:
  JmxTasks();
  int32_t handleTaskRequest(const char* task_name, const char* command, const char* node,
                            const char* subnode_key, const char* user, PtrVector* instances,
                            PtrVector* output) override;
};

}  // namespace gnxhost
