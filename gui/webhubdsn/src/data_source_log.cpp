/*
 * Keeps a run's log in one C stream and holds lines in memory while no stream is open. Open starts
 * the file with a date line, Reopen appends to the path Open stored, and the next Line call writes
 * the queued lines before its own text, so their order holds.
 */
#include "webhubdsn/data_source_log.h"

#include <ctime>
#include <filesystem>

#include "qfn/owner_only_file.h"
#include "qfn/path.h"

namespace webhubdsn {

std::string LogPath(const std::string& given, const std::string& programDirectory) {
  if (given.empty()) return programDirectory + "/PORTAVA_ODBC.log";
  return qfn::NativePath(given);
}

bool DataSourceLog::Open(const std::string& path) {
  Close();
  path_ = path;
  const std::filesystem::path directory = std::filesystem::path(path).parent_path();
  std::error_code error;
  if (!directory.empty() && !std::filesystem::exists(directory, error))
    std::filesystem::create_directories(directory, error);
  file_ = qfn::OpenOwnerOnly(path.c_str(), "w");
  if (file_ == nullptr) return false;
  const std::time_t now = std::time(nullptr);
  char date[64] = {};
  std::tm local{};
  localtime_r(&now, &local);
  // The C library's fixed form with its line end, as asctime gives it.
  std::strftime(date, sizeof date, "%a %b %e %H:%M:%S %Y\n", &local);
  std::fputs(date, file_);
  std::fputs("\n", file_);
  std::fflush(file_);
  return true;
}

bool DataSourceLog::Reopen() {
  if (file_ != nullptr) return true;
  file_ = qfn::OpenOwnerOnly(path_.c_str(), "a");
  return file_ != nullptr;
}

// Needs an open stream; Line calls it only after its null check.
void DataSourceLog::WriteQueued() {
  for (const std::string& line : queued_) std::fputs(line.c_str(), file_);
  queued_.clear();
}

void DataSourceLog::Line(const std::string& text) {
  if (file_ == nullptr) {
    // "FLUSH" is a command, not text: with a stream it writes out the queue, without one it is
    // dropped.
    if (text != "FLUSH") queued_.push_back(text);
    return;
  }
  WriteQueued();
  if (text != "FLUSH") std::fputs(text.c_str(), file_);
  std::fflush(file_);
}

void DataSourceLog::Close() {
  if (file_ == nullptr) return;
  std::fclose(file_);
  file_ = nullptr;
}

}  // namespace webhubdsn
