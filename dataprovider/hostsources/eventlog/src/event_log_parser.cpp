// The "event_log_list" element of the agent definition: one event-log group, each
// "event_log" child one log with its "source", "event_type" and "event_id" rules.
#include <cstring>
#include <memory>
#include <string>

#include "gnxhost_eventlog/win_log_query_class.h"
#include "gnxhost_eventlog/win_log_query_list.h"
#include "gnxhost_runtime/agent_definition.h"
#include "gnxhost_runtime/trace.h"
#include "gnxhost_runtime/xml_parser.h"
#include "gnxhost_runtime/zj_client_class.h"
#include "src/eventlog_settings.h"

namespace gnxhost {

namespace {

// Unset, or a value starting with "y" or "Y": the first collection reports every
// record already in the log.
bool GetAllFirstTime() {
  const char* value = qfn::ReadSetting(eventlog_settings::kGetAllEntriesFirstTime);
  return value == nullptr || value[0] == 'y' || value[0] == 'Y';
}

class EventLogXMLConfigParser : public RegisteredXMLConfigParser<> {
 public:
  EventLogXMLConfigParser() : RegisteredXMLConfigParser("event_log_list") {}

  void startElement(const char* name, const StringHashtable& attributes) override {
    GNX_TRACE_BLOCK();
    auto text = [&](const char* key) { return static_cast<const char*>(attributes.get(key)); };
    if (std::strcmp(name, "event_log_list") == 0) {
      const char* type = text("subnode_type");
      subnode_type_ = type ? std::optional<std::string>(type) : std::nullopt;
    } else if (std::strcmp(name, "event_log") == 0) {
      const char* log_name = text("name");
      if (!log_name) {
        GNX_TRACE(trace::kError, "event_log element without a name is ignored");
        log_ = nullptr;
        return;
      }
      if (!group_) {
        std::string group_name = subnode_type_ ? *subnode_type_ + "_Event_Log" : "Event_Log";
        auto made = std::make_unique<WinLogQueryList>(getApplicationName(), group_name.c_str());
        group_ = made.get();
        adoptGlobalQueryClass(std::move(made));
      }
      bool get_all = GetAllFirstTime();
      if (get_all)
        GNX_TRACE(trace::kState, "NT Event Log %s will get all entries first time through.",
                  log_name);
      else
        GNX_TRACE(trace::kState, "NT Event Log %s will ONLY get new entries from here forward.",
                  log_name);
      auto log = std::make_unique<WinLogQueryClass>(log_name, get_all, 0, group_);
      log_ = log.get();
      group_->addWinLogQuery(std::move(log));
    } else if (log_ && std::strcmp(name, "source") == 0) {
      if (const char* value = text("name")) log_->addEventSource(value);
    } else if (log_ && std::strcmp(name, "event_type") == 0) {
      if (const char* value = text("type")) log_->addEventType(value);
    } else if (log_ && std::strcmp(name, "event_id") == 0) {
      if (const char* value = text("id")) log_->addEventID(value);
    }
  }

  void endElement(const char* name) override {
    if (std::strcmp(name, "event_log_list") == 0) {
      group_ = nullptr;
      log_ = nullptr;
      subnode_type_.reset();
    }
  }

 private:
  std::optional<std::string> subnode_type_;
  WinLogQueryList* group_ = nullptr;  // kept by the global list
  WinLogQueryClass* log_ = nullptr;   // kept by the group
};

EventLogXMLConfigParser event_log_list_parser;

}  // namespace

}  // namespace gnxhost
