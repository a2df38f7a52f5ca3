// Attribute groups whose rows come from log files watched by the metafile engine library:
// the query class of the log_monitor element. The engine library is loaded at run time and
// shared by every log-monitor group of the process; each group hands it an MDL text and
// receives its rows through the engine's callbacks.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gnxhost_logmonitor/log_monitor_engine.h"
#include "gnxhost_results/results_manager.h"

namespace gnxhost {

class FormatSettings;
class OVXEmitter;
class UJXConfig;
class WinLogQueryList;

class LogMonitorQueryClass final : public ResultsManager {
 public:
  // The object type the status table shows for log-monitor groups.
  static constexpr int32_t kObjectType = 11;
  // A source's sample counts as complete when its last row is this many seconds old.
  static constexpr int64_t kSampleCompleteSeconds = 2;
  // Longest MDL name (the engine's table name) and //APPL application name.
  static constexpr size_t kMdlNameLength = 32;
  static constexpr size_t kApplLength = 20;

  // A group of the agent definition. The mapping attribute names may be null.
  LogMonitorQueryClass(const char* application, const char* group, const char* mdl_text,
                       const char* source_map_attr, const char* source_desc_map_attr);
  // The copy for one subnode; it starts at once.
  LogMonitorQueryClass(const LogMonitorQueryClass& source, const char* subnode_key);
  ~LogMonitorQueryClass() override;

  // ---- the query-class interface ----
  void collectDataIfNeeded(void* context) override;
  void collectData(void* context) override;
  void printResults() override;
  void start() override;
  // Leaves the registry, so that the engine's callbacks reach the group no more (each may
  // walk the process list of classes); waits for one still running.
  void stopReceiving() override;
  ZJClientClass* subnodeCopy(const char* subnode_key, void* subnode_list) override;
  bool isExpired() override;
  void setZombie(bool flag) override;
  void updateResults() override;
  void internalCollectData(void* context) override;
  const char* getPerfObjectName() override { return group_.c_str(); }
  int32_t getPerfObjectStatus() override { return object_status_; }
  int32_t getPerfErrorCode() override { return error_code_; }

  void setPerfObjectStatus(int32_t status);
  void setPerfErrorCode(int32_t code);

  // ---- compatibility mode (format files) ----
  // Reads the _CONF_FILE and _FORMAT_FILE properties (of the subnode with a key) and,
  // when both are set, builds the emitter and the format configuration.
  void initUJX(const char* subnode_key);
  // What initUJX does once its emitter is ready: the event-log feeder and the format
  // configuration, with their settings read from settings (owned from here on).
  void setupCompatibility(std::unique_ptr<FormatSettings> settings, const char* format_file);
  // Sets up the event-log feeder from the settings; the internal file name, or none.
  std::optional<std::string> setupWindowsEventLog(FormatSettings& settings);

  // ---- the engine ----
  // Loads and binds the engine library, and enters this group into the MDL-name registry.
  void registerCallbacks();
  bool isLibraryBound() const { return library_bound_; }
  // The MDL name of this group: the table name the engine reports its rows under.
  std::string getMdlName() const;
  // The application name written at an //APPL statement whose old name is text.
  std::string getAppl(const char* text) const;

  // ---- rows from the engine ----
  // One engine row; pairs may be null when count is 0.
  void setInstanceData(const char* source, const char* description, const QAVP_AttributePair* pairs,
                       int count);
  // A source came online (1) or went offline (0).
  void setSourceStatus(const char* source, int status);
  void clearResultSetOfChangedSources(bool lock);
  bool isNewResultInstanceListComplete(const char* source);

  // ---- what tests and the status table read ----
  const std::string& getMdlText() const { return mdl_text_; }
  const char* getSourceMapAttr() const {
    return source_map_attr_ ? source_map_attr_->c_str() : nullptr;
  }
  const char* getSourceDescMapAttr() const {
    return source_desc_map_attr_ ? source_desc_map_attr_->c_str() : nullptr;
  }
  bool sendsToServer() const { return send_to_server_; }
  bool sendsOvx() const { return send_ovx_; }
  UJXConfig* getUJXConfig() const { return ujx_config_.get(); }
  WinLogQueryList* getEventLogFeeder() const { return feeder_.get(); }
  // The internal event-log file of the feeder, or null.
  const char* getEventLogFile() const {
    return event_log_file_ ? event_log_file_->c_str() : nullptr;
  }

 private:
  struct SourceState {
    int32_t state = 0;        // 1: rows or offline since the last collection
    int64_t last_record = 0;  // seconds; 0 when the sample is complete
    // A new sample began, or the source went offline, since the last collection: the
    // source's rows in the current set are of an older sample. Without it the rows that
    // came since continue the sample a collection already showed a part of.
    bool new_sample = false;
  };

  void readSendFlags();
  // Moves the current set's rows of the sources whose sample began anew (or that went
  // offline) since the last collection into dropped and sets every source's state to 0;
  // under the results lock and the new-set mutex.
  void takeRowsOfRenewedSources(ResultList& dropped);
  void clearResultOfSource(const char* source, bool lock);
  void markSourceChanged(const char* source);
  void sourceFound(const char* source);
  // Without taking the new-set mutex.
  bool sampleComplete(const char* source);
  // The value that stands for the description: "EventLog" for the internal file.
  const char* descriptionValue(const char* description) const;
  // The prepared MDL text: substitution, normalisation, rewrite and checks; false stops.
  bool prepareMdlText();
  // The prepared text as the trace may show it: the secret values put into it masked.
  std::string shownMdlText() const;
  void startEngine();
  // Hands a pure-event row to the monitoring server and the emitter, as the flags say.
  void sendPureEvent(std::unique_ptr<ResultInstance> row);
  // Lets go of the shared provider (the last holder stops it).
  void releaseProvider();
  // Leaves the registry and the process list; waits for callbacks still running.
  void detach();

  bool library_bound_ = false;
  std::string group_;
  std::string mdl_text_;
  std::vector<std::string> secret_values_;  // substituted into mdl_text_
  std::string original_mdl_text_;
  std::string mdl_name_;
  std::optional<std::string> source_map_attr_;
  std::optional<std::string> source_desc_map_attr_;
  // Written by the engine's threads, read by the status table.
  std::atomic<int32_t> object_status_{1};
  std::atomic<int32_t> error_code_{23};
  std::map<std::string, SourceState> sources_;  // guarded by the base's new-set mutex
  std::unique_ptr<FormatSettings> format_settings_;
  std::unique_ptr<OVXEmitter> emitter_;
  std::unique_ptr<UJXConfig> ujx_config_;
  bool send_to_server_ = true;
  bool send_ovx_ = false;
  std::unique_ptr<WinLogQueryList> feeder_;
  bool feeder_listed_ = false;
  std::optional<std::string> event_log_file_;
  bool holds_provider_ = false;
  bool registered_ = false;
};

// The engine's callbacks (registered by start).
extern "C" int dataCallbackFunc(const char* application, const char* table, const char* source,
                                const char* description, const QAVP_AttributePair* pairs,
                                int count);
extern "C" int statusCallbackFunc(const char* application, const char* table, const char* source,
                                  int status);

}  // namespace gnxhost
