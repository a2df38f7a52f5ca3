/*
 * Formats messages and sends them to two places: Show and ShowText write to the console and the
 * results file, Trace to a log with a time stamp. SetInstallRoot has to come before
 * SetResultsName, which derives its path from the logs directory; until the paths are set, the
 * file part is skipped.
 */
#include "watch_census/report_output.h"

#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <memory>

#include "qfn/owner_only_file.h"
#include "qfn/path.h"

namespace watch_census {

namespace {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

std::tm LocalNow() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local;
}

// Opens and closes the file for each message, so nothing stays buffered between calls. A file that
// cannot be opened loses the message without an error.
void Append(const std::string& path, const std::string& text) {
  if (path.empty()) return;
  File file(qfn::OpenOwnerOnly(path.c_str(), "a"));
  if (file) std::fwrite(text.data(), 1, text.size(), file.get());
}

}  // namespace

std::string Format(const char* format, va_list arguments) {
  va_list copy;
  // Measuring the length uses up a va_list, so the first pass works on a copy and the second on
  // the original.
  va_copy(copy, arguments);
  const int length = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (length <= 0) return {};
  // One extra byte holds the terminator vsnprintf writes; the resize below removes it.
  std::string text(static_cast<size_t>(length) + 1, '\0');
  std::vsnprintf(text.data(), text.size(), format, arguments);
  text.resize(static_cast<size_t>(length));
  return text;
}

void ReportOutput::SetInstallRoot(const std::string& root) {
  logsDirectory_ = qfn::NativePath(root + "\\malvo\\logs");
  tracePath_ = qfn::NativePath(logsDirectory_ + "\\QJWRAS1.LOG");
}

void ReportOutput::SetResultsName(const std::string& name) {
  if (logsDirectory_.empty()) return;
  const std::tm t = LocalNow();
  char stamp[64];
  // tm_mon counts from 0 and tm_year from 1900, hence the additions. The stamp has no slashes or
  // colons because it becomes part of a file name.
  std::snprintf(stamp, sizeof stamp, "%02d-%02d-%04d-%02d%02d%02d", t.tm_mon + 1, t.tm_mday,
                t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec);
  resultsPath_ = qfn::NativePath(logsDirectory_ + "\\" + name + "_" + stamp + ".txt");
}

void ReportOutput::Show(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  const std::string text = Format(format, arguments);
  va_end(arguments);
  ShowText(text);
}

void ReportOutput::ShowText(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  // Flushed at once so the text keeps its place ahead of output from child processes.
  std::fflush(stdout);
  Append(resultsPath_, text);
}

void ReportOutput::Trace(const char* format, ...) {
  // Leaves before any formatting work when there is no log.
  if (tracePath_.empty()) return;
  va_list arguments;
  va_start(arguments, format);
  const std::string text = Format(format, arguments);
  va_end(arguments);
  const std::tm t = LocalNow();
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "%02d/%02d/%04d-%02d:%02d:%02d: ", t.tm_mon + 1, t.tm_mday,
                t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec);
  Append(tracePath_, stamp + text);
}

}  // namespace watch_census
