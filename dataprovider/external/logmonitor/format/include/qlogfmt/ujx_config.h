// The log formats of one format file and the MDL text generated from them: one
// application with one event table, a FILE source per monitored log and one attribute
// whose filter turns a matching record into an event text.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace gnxhost {

class FormatSettings;
class FormatStore;
class OVXEmitter;
class UJXFormatNode;
class UJXSlot;

class UJXConfig {
 public:
  // Values of getError.
  static constexpr int32_t kNoError = 0;
  static constexpr int32_t kFormatFileNotOpened = 3;
  static constexpr int32_t kFormatFileParseFailed = 5;

  // Reads the format file at once. application_part is the application name without its
  // first character, table_name the attribute group's name; event_log_file (or null)
  // names the internal file of event-log records, watched as one more source. The
  // settings object must outlive the configuration.
  UJXConfig(FormatSettings* settings, const char* format_file, const char* application_part,
            const char* table_name, const char* event_log_file);
  // The same with the settings of the emitter's configuration file; the emitter must
  // outlive the configuration.
  UJXConfig(OVXEmitter* emitter, const char* format_file, const char* application_part,
            const char* table_name, const char* event_log_file);
  ~UJXConfig();
  UJXConfig(const UJXConfig&) = delete;
  UJXConfig& operator=(const UJXConfig&) = delete;

  // 0, or 3 when the format file could not be opened, 5 when it failed to parse.
  int32_t getError() const { return error_; }
  const char* errorFile() const { return format_file_.c_str(); }

  // The whole MDL text.
  std::string mdlStream() const { return generateMdlFilters(); }
  std::string generateMdlFilters() const;
  // The filter of one block.
  std::string generateMdlFilter(const UJXFormatNode* block) const;

  // Used while the file is parsed: appends a block of that class, finds the first block
  // of a class (case-sensitive) or null, and makes a slot for a block to take (see
  // UJXSlot's constructors for the arguments). Blocks and slots are the configuration's.
  UJXFormatNode* addFormat(std::string_view class_name);
  UJXFormatNode* getFormat(std::string_view class_name) const;
  UJXSlot* newSlot(std::string_view name, std::string_view value, int32_t type,
                   FormatSettings* settings);
  UJXSlot* newSlot(std::string_view name, int32_t type, FormatSettings* settings);
  int32_t getNumFormats() const;
  UJXFormatNode* getFormatAt(int32_t index) const;

  // The text with a backslash before each of * ? + [ ( ) { } ^ $ | \ . /
  static std::string escapeRegexChars(const char* text);

 private:
  void parseFormat(const char* file_name, FormatSettings* settings);
  void appendMdlFilter(std::string& out, const UJXFormatNode* block, std::vector<UJXSlot*>& slots,
                       std::vector<const UJXFormatNode*>& chain) const;

  std::unique_ptr<FormatSettings> owned_settings_;
  std::unique_ptr<FormatStore> store_;  // the blocks in file order, and their slots
  int32_t error_ = kNoError;
  std::string format_file_;
  std::string application_part_;
  std::string table_name_;
  FormatSettings* settings_;
  std::string event_log_file_;
  bool has_event_log_file_ = false;
};

}  // namespace gnxhost
