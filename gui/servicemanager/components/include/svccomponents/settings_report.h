// The settings report of a component: a text file for support and browsing, built in
// memory section by section and written whole, owner-only, with CR LF line ends. Values
// that are secret are written masked.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace svccomponents {

// The report's size at most; text past it is left out, logged once.
inline constexpr size_t kSettingsReportCap = 64 * 1024 * 1024;
// Registry texts and environment-path values are written as read into a buffer of 260
// characters with its terminator.
inline constexpr size_t kReportValueCap = 259;

class SettingsReport {
 public:
  // Appends text, in which "\n" stands for one line end.
  void Add(std::string_view text);
  // "name" + separator + value + "\n", the value masked when the name is secret or the
  // value is enciphered.
  void AddValue(std::string_view name, std::string_view separator, std::string_view value);
  // A line of a settings file: a "NAME=value" line with its value masked as AddValue does.
  void AddFileLine(std::string_view line);
  const std::string& text() const { return text_; }
  bool truncated() const { return truncated_; }
  // Writes the report over path (mode 0600, CR LF); 0 or the errno of the failed step.
  int WriteTo(const std::string& path) const;

 private:
  std::string text_;
  bool truncated_ = false;
};

// Whether a value of this name is written masked: a secret name or an enciphered value.
bool IsReportSecret(std::string_view name, std::string_view value);

// The heading's date: "%A, %B %d, %Y, %H:%M" of the local time, in the C locale.
std::string ReportDate();

}  // namespace svccomponents
