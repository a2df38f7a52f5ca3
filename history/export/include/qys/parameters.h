// Keyword/value parameters of one export and its option bits, from an exporter command
// line or from the warehouse instruction text ("TRIGGER(" list).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "qys/base.h"

inline constexpr uint32_t QYS_OPT_DELETE_BEFORE_INSERT = 1u << 31;  // P1
inline constexpr uint32_t QYS_OPT_REMOTE_NOTIFICATION = 1u << 30;   // P2
inline constexpr uint32_t QYS_OPT_QUERY_LAST_TIMESTAMP = 1u << 29;  // P3
// The whole option word equal to this keeps every row when a history file is trimmed.
inline constexpr uint32_t QYS_OPT_KEEP_ALL_ROWS = 0x00100000u;

class JQExporterParameters : public virtual JQExporterBase {
 public:
  JQExporterParameters() = default;
  ~JQExporterParameters() override = default;

  // target: 1 e-mail, 2 database, 3 spreadsheet, 5 server; mode 1, 5 or 6. 0, 23 or 24.
  JQXCode parseCommandLineParms(int argc, const char* const* argv, int* target, int* mode);
  JQXCode parseWarehouseParms(const char* text);

  const char* locateParameter(const char* keyword);
  int countParameter(const char* keyword) const;
  // The values of keyword in order; *count below 1 asks for all of them.
  std::vector<const char*> stackParameters(const char* keyword, int* count) const;

  uint32_t getOptions() const { return options_; }
  void setOptions(uint32_t options) { options_ = options; }
  bool isDeleteBeforeInsert() const { return options_ & QYS_OPT_DELETE_BEFORE_INSERT; }
  bool isQueryLastTimestamp() const { return options_ & QYS_OPT_QUERY_LAST_TIMESTAMP; }
  int count() const { return static_cast<int>(keywords_.size()); }
  const char* keyword(int i) const { return keywords_[i].c_str(); }
  const char* value(int i) const { return values_[i].c_str(); }
  const char* programName() const { return programName_.c_str(); }

 private:
  JQXCode add(std::string keyword, std::string value);

  std::vector<std::string> keywords_;
  std::vector<std::string> values_;
  std::vector<uint32_t> flags_;  // bit 31: looked up
  uint32_t options_ = 0;
  std::string text_;
  std::string programName_;
};

// True for keywords whose values are secrets and never traced.
bool isSecretKeyword(const char* keyword);
