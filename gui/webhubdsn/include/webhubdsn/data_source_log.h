// The program's log: lines given before it is open wait in a queue and are written first,
// after the date line; the file is made readable by its owner only.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace webhubdsn {

class DataSourceLog {
 public:
  DataSourceLog() = default;
  DataSourceLog(const DataSourceLog&) = delete;
  DataSourceLog& operator=(const DataSourceLog&) = delete;
  ~DataSourceLog() { Close(); }

  // Opens path (native or Windows form; its missing directories are made), emptying it,
  // and writes the date line and an empty line. False with errno when it cannot.
  bool Open(const std::string& path);
  // Writes the line (queued while the log is closed); "FLUSH" only writes the queue.
  void Line(const std::string& text);
  // Reopens the log for appending (after it was shown).
  bool Reopen();
  void Close();
  bool IsOpen() const { return file_ != nullptr; }
  const std::string& path() const { return path_; }
  const std::vector<std::string>& queued() const { return queued_; }

 private:
  void WriteQueued();

  std::FILE* file_ = nullptr;
  std::string path_;
  std::vector<std::string> queued_;
};

// The log's path: the given one in native form, else the program directory's
// PORTAVA_ODBC.log.
std::string LogPath(const std::string& given, const std::string& programDirectory);

}  // namespace webhubdsn
